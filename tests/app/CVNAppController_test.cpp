/*
 * Tests of the application controller, run against real extraction jobs and held jobs on its
 * queue. They cover the automatic quit after a launch with files, attention requests, which
 * handed-over paths become an extraction job rather than the settings sheet, how preferences
 * become extraction behaviours, the queue's limit of two running jobs, quitting and its
 * confirmation, keys in each window, clearing finished tiles and raising the window. The AppTest
 * fixture supplies the controller, the menu and its window, the job list, writers for Zip and text
 * files under dir_, held jobs that run until released, and the counter terminations_. Jobs end on
 * worker threads and reach the controller through the event loop, so the tests wait with
 * CVNSpinUntil, which keeps that loop turning.
 */
#include "app/CVNAppController.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "AppTestFixture.h"
#include "app/CVNPreferencesWindow.h"
#include "engine/io/RVException.h"
#include "jobs/CVNUnarchiveOperation.h"

namespace {

using corvana_test::exists;

// Upper bound for a real extraction or a released held job to finish. The shorter waits elsewhere
// are expected to run out, and only give late signals time to arrive.
constexpr int kJobTimeoutMs = 20000;

// --- Launching with files --------------------------------------------------

struct LaunchCase {
  const char* name;
  bool damaged;         // the archive's one entry fails its check: a warning
  bool launchedBefore;  // the files arrive after launch has finished
  // Whether the application is expected to end itself once the job has finished.
  bool quits;
};

// One run per LaunchCase. Each writes a one-entry archive, opens it and waits for its job.
class LaunchTest : public AppTest, public ::testing::WithParamInterface<LaunchCase> {};

// Only a launch that received files before finishing, and whose job ends without a warning, quits.
// Clean: files first, no warning, one termination. Warned: the failed check gives a warning, so no
// quit. OpenedAfterLaunch: launch finishes first, so terminatesAutomatically stays false.
TEST_P(LaunchTest, QuitsByItselfOnlyAfterAWarningFreeLaunchJob) {
  const LaunchCase& c = GetParam();
  const std::string zip = writeZip("t.zip", {{"a.txt", "payload"}}, c.damaged);
  // In this case applicationDidFinishLaunching runs twice. The second call must not turn the
  // automatic quit back on.
  if (c.launchedBefore) controller()->applicationDidFinishLaunching();
  controller()->openFiles({zip});
  controller()->applicationDidFinishLaunching();
  ASSERT_EQ(list()->count(), 1);
  ASSERT_TRUE(CVNSpinUntil([&] { return job(0)->isFinished(); }, kJobTimeoutMs));
  // A wait that is allowed to time out. A quit sent after the job's finish has time to arrive
  // before it is counted.
  CVNSpinUntil([&] { return terminations_ > 0; }, 300);
  EXPECT_EQ(terminations_, c.quits ? 1 : 0);
  EXPECT_EQ(controller()->terminatesAutomatically(), !c.launchedBefore);
  // The damaged entry is still written in every case, because by default the job continues past
  // failed data and checks with a warning.
  EXPECT_TRUE(exists(dir_ / "t/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchTest,
                         ::testing::Values(LaunchCase{"Clean", false, false, true},
                                           LaunchCase{"Warned", true, false, false},
                                           LaunchCase{"OpenedAfterLaunch", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// bad.zip is written as text, so it is no Zip archive and its job stops with a warning. The held
// job then finishes last without one, and only that last job decides the quit.
TEST_F(AppTest, AutomaticQuitWaitsForTheLastJobAndAsksOnlyIt) {
  // First a job that ends with a warning, then one without: the second ends it.
  controller()->openFiles({writeText("bad.zip")});
  controller()->applicationDidFinishLaunching();
  auto held = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return job(0)->isFinished(); }, kJobTimeoutMs));
  EXPECT_GT(job(0)->warningCount(), 0u);
  // Proves that no quit follows the warned job while the held job still runs.
  CVNSpinUntil([&] { return terminations_ > 0; }, 200);
  EXPECT_EQ(terminations_, 0);
  held->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return terminations_ > 0; }, kJobTimeoutMs));
  EXPECT_EQ(terminations_, 1);
}

// The reverse order. The clean launch job finishes first, and the held job, released with a
// warning, ends last, so nothing ever quits.
TEST_F(AppTest, AutomaticQuitWaitsWhileAnotherJobRuns) {
  controller()->openFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
  controller()->applicationDidFinishLaunching();
  auto held = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return job(0)->isFinished(); }, kJobTimeoutMs));
  CVNSpinUntil([&] { return terminations_ > 0; }, 200);
  EXPECT_EQ(terminations_, 0);
  held->release(/*warn=*/true);
  ASSERT_TRUE(CVNSpinUntil([&] { return held->isFinished(); }, kJobTimeoutMs));
  CVNSpinUntil([&] { return terminations_ > 0; }, 200);
  EXPECT_EQ(terminations_, 0);
}

// Items handed over or dropped while the launch's job runs open the settings
// sheet; the automatic quit waits until that sheet has ended, so that its items
// are not lost, and then quits once no job is left.
class SheetHoldsTheQuitTest : public AppTest, public ::testing::WithParamInterface<bool> {};

// Parameter true presses the sheet's create button, false its cancel button. The text file handed
// over while the launch job runs opens the settings sheet. After both jobs have finished, the
// sheet still keeps the application alive, and ending it either way lets the quit through.
TEST_P(SheetHoldsTheQuitTest, AnOpenSettingsSheetHoldsTheAutomaticQuit) {
  const bool submits = GetParam();
  controller()->openFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
  controller()->applicationDidFinishLaunching();
  auto held = addHeld();
  controller()->acceptFiles({writeText("b.txt")});
  ASSERT_TRUE(CVNSpinUntil([] { return visibleSheet() != nullptr; }));
  held->release();
  // Every job is done here, yet the open sheet keeps the quit waiting.
  ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
  CVNSpinUntil([&] { return terminations_ > 0; }, 200);
  EXPECT_EQ(terminations_, 0);
  QDialog* sheet = visibleSheet();
  ASSERT_NE(sheet, nullptr);
  // The buttons are found by object name, so renaming them in the sheet's interface breaks this
  // test.
  auto* button = sheet->findChild<QPushButton*>(
      QString::fromLatin1(submits ? "archiveButton" : "cancelButton"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(CVNSpinUntil([&] { return terminations_ > 0; }, kJobTimeoutMs));
  EXPECT_EQ(terminations_, 1);
  // Creating adds a third job, for b.txt, behind the launch job and the held job.
  EXPECT_EQ(list()->count(), submits ? 3 : 2);
  EXPECT_TRUE(allFinished());
  if (submits) {
    EXPECT_TRUE(job(2)->succeeded());
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, SheetHoldsTheQuitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Create" : "Cancel"; });

// Without files at launch, terminatesAutomatically stays false, so even a clean job leaves the
// application running.
TEST_F(AppTest, StartedWithoutFilesNeverQuitsByItself) {
  controller()->applicationDidFinishLaunching();
  controller()->acceptFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
  ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
  CVNSpinUntil([&] { return terminations_ > 0; }, 200);
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(job(0)->succeeded());
}

// --- Attention -------------------------------------------------------------

TEST_F(AppTest, AttentionForEveryFinishedJobButACancelledOne) {
  QSignalSpy attention(controller(), &CVNAppController::attentionRequested);
  auto done = addHeld();
  auto cancelled = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return done->isExecuting() && cancelled->isExecuting(); }));
  cancelled->cancel();
  ASSERT_TRUE(CVNSpinUntil([&] { return cancelled->isFinished(); }));
  // A predicate that is never true makes this a plain 100 ms turn of the event loop. A late
  // attention signal would arrive during it.
  CVNSpinUntil([] { return false; }, 100);
  EXPECT_EQ(attention.count(), 0);
  done->release();
  // The job that finished on its own asks for attention exactly once. The cancelled one above did
  // not ask.
  ASSERT_TRUE(CVNSpinUntil([&] { return attention.count() == 1; }));
  CVNSpinUntil([] { return false; }, 100);
  EXPECT_EQ(attention.count(), 1);
}

// --- What the files become -------------------------------------------------

struct AcceptCase {
  const char* name;
  std::vector<const char*> files;  // "name/" is a folder
  bool extracts;                   // else the settings sheet opens
};

class AcceptTest : public AppTest, public ::testing::WithParamInterface<AcceptCase> {};

// Only a single path whose name ends in .zip, in any letter case, becomes an extraction job, and a
// folder named x.zip counts too: the choice goes by name alone. Two archives, a plain folder,
// a.zip.txt or a name without an extension open the settings sheet instead, and no job is made.
TEST_P(AcceptTest, OneZipIsExtractedAnythingElseOpensTheSheet) {
  std::vector<std::string> paths;
  for (const char* file : GetParam().files) {
    std::string name(file);
    // A trailing '/' makes a folder, created through the shell. A name containing ".txt" makes a
    // text file. Anything else, "zip" included, is written as a real Zip archive.
    if (name.back() == '/') {
      name.pop_back();
      ASSERT_EQ(corvana_test::runCommand("mkdir " + corvana_test::shellQuote(dir_ / name)), 0);
      paths.push_back(dir_ / name);
    } else if (name.find(".txt") != std::string::npos) {
      paths.push_back(writeText(name));
    } else {
      paths.push_back(writeZip(name, {{"a.txt", "payload"}}));
    }
  }
  controller()->acceptFiles(paths);
  if (GetParam().extracts) {
    ASSERT_EQ(list()->count(), 1);
    auto* extraction = dynamic_cast<CVNUnarchiveOperation*>(job(0).get());
    ASSERT_NE(extraction, nullptr);
    EXPECT_EQ(extraction->path(), paths.front());
    EXPECT_FALSE(extraction->indeterminately());
    // The extraction job's password sheet is carried by the main window rather than shown as a
    // dialog of its own.
    EXPECT_EQ(extraction->mainWindow(), menu_->window());
    EXPECT_EQ(visibleSheet(), nullptr);
    ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
  } else {
    // Not at once: on the next turn of the event loop.
    EXPECT_EQ(visibleSheet(), nullptr);
    ASSERT_TRUE(CVNSpinUntil([] { return visibleSheet() != nullptr; }));
    EXPECT_EQ(list()->count(), 0);
    // Rejecting the sheet closes it, so that no sheet is left open when the test ends.
    visibleSheet()->reject();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AcceptTest,
                         ::testing::Values(AcceptCase{"Lower", {"a.zip"}, true},
                                           AcceptCase{"Capitals", {"A.ZIP"}, true},
                                           AcceptCase{"Mixed", {"b.Zip"}, true},
                                           AcceptCase{"FolderNamedZip", {"x.zip/"}, true},
                                           AcceptCase{"ZipTxt", {"a.zip.txt"}, false},
                                           AcceptCase{"TwoArchives", {"a.zip", "b.zip"}, false},
                                           AcceptCase{"Folder", {"folder/"}, false},
                                           AcceptCase{"NoExtension", {"zip"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty path list raises RVInternalInconsistencyException. raisedName catches it and reports
// its name for the comparison.
TEST_F(AppTest, AnEmptyListIsAProgrammingError) {
  EXPECT_EQ(corvana_test::raisedName([&] { controller()->acceptFiles({}); }),
            std::string(RVInternalInconsistencyException));
}

// The three preference values written before the job is made, the expected reportsOnlyWarnings,
// and the four behaviour values expected from the job's getters, compared as raw numbers.
struct PreferencesCase {
  const char* name;
  int reportsOnlyWarnings, extractsWindows, continues;
  bool expectReports;
  uint64_t windows, unrecognizable, incorrect, verification;
};

class PreferencesTest : public AppTest, public ::testing::WithParamInterface<PreferencesCase> {};

// The job's behaviours are read right after acceptFiles returns, before it runs. They are
// therefore fixed when the job is made, not when it starts.
TEST_P(PreferencesTest, ExtractionJobsTakeTheirBehavioursFromThePreferences) {
  const PreferencesCase& c = GetParam();
  CVNUserDefaults& defaults = CVNUserDefaults::standardUserDefaults();
  defaults.setObject(c.reportsOnlyWarnings, QStringLiteral("ReportsOnlyWarningsForExtraction"));
  defaults.setObject(c.extractsWindows, QStringLiteral("ExtractsEntriesSpecificToWindows"));
  defaults.setObject(c.continues,
                     QStringLiteral("ContinuesExtractionAsMuchAsPossibleEvenIfThereAreWarnings"));
  controller()->acceptFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
  auto* extraction = dynamic_cast<CVNUnarchiveOperation*>(job(0).get());
  ASSERT_NE(extraction, nullptr);
  EXPECT_EQ(extraction->reportsOnlyWarnings(), c.expectReports);
  EXPECT_EQ(extraction->entrySpecificToWindowsBehavior(), c.windows);
  EXPECT_EQ(extraction->unrecognizableFileNameBehavior(), c.unrecognizable);
  EXPECT_EQ(extraction->incorrectFileDataBehavior(), c.incorrect);
  EXPECT_EQ(extraction->verificationErrorBehavior(), c.verification);
  ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
}

// AllOne expects windows 2, unrecognizable 1, incorrect 0, verification 0. AllZero and AllTwo both
// expect 0, 2, 1, 1, because a value of 2 counts as off. The cases change all three preferences
// together.
INSTANTIATE_TEST_SUITE_P(Cases, PreferencesTest,
                         ::testing::Values(PreferencesCase{"AllOne", 1, 1, 1, true, 2, 1, 0, 0},
                                           PreferencesCase{"AllZero", 0, 0, 0, false, 0, 2, 1, 1},
                                           // Only 1 counts as on.
                                           PreferencesCase{"AllTwo", 2, 2, 2, false, 0, 2, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// One preference key and value, the archive's entries and whether it is damaged, then the expected
// outcome: success, the paths that must and must not exist under t, and the warning count.
struct BehaviourCase {
  const char* name;
  const char* key;
  int value;
  bool damaged;
  std::vector<const char*> entries;
  bool succeeds;
  std::vector<const char*> extracted;  // under the output folder "t"
  std::vector<const char*> absent;
  uint64_t warnings;
};

class BehaviourTest : public AppTest, public ::testing::WithParamInterface<BehaviourCase> {};

TEST_P(BehaviourTest, ThePreferenceDecidesWhatIsExtracted) {
  const BehaviourCase& c = GetParam();
  CVNUserDefaults::standardUserDefaults().setObject(c.value, QString::fromLatin1(c.key));
  std::vector<std::pair<std::string, std::string>> entries;
  // Each entry's content is "data of " followed by its name, e.g. "data of a.txt".
  for (const char* entry : c.entries) entries.emplace_back(entry, std::string("data of ") + entry);
  controller()->acceptFiles({writeZip("t.zip", entries, c.damaged)});
  ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
  // On a mismatch, the job's result text is printed with the failure.
  EXPECT_EQ(job(0)->succeeded(), c.succeeds) << job(0)->result().toStdString();
  EXPECT_EQ(job(0)->warningCount(), c.warnings);
  for (const char* name : c.extracted) EXPECT_TRUE(exists(dir_ / "t/" + name)) << name;
  for (const char* name : c.absent) EXPECT_FALSE(exists(dir_ / "t/" + name)) << name;
}

// The preference that lets extraction go on past warnings.
constexpr const char* kContinues = "ContinuesExtractionAsMuchAsPossibleEvenIfThereAreWarnings";
// The preference that extracts entries specific to Windows.
constexpr const char* kWindows = "ExtractsEntriesSpecificToWindows";

// clang-format off
const BehaviourCase kBehaviourCases[] = {
    {"ContinuesPastADamagedEntry", kContinues, 1, true, {"a.txt", "b.txt"},
     true, {"a.txt", "b.txt"}, {}, 1},
    // The job stops at the first failed check and removes its folder.
    {"StopsAtADamagedEntry", kContinues, 0, true, {"a.txt", "b.txt"},
     false, {}, {"a.txt", "b.txt", ""}, 2},
    {"ExtractsWindowsFiles", kWindows, 1, false, {"Thumbs.db", "Desktop.ini", "a.txt"},
     true, {"Thumbs.db", "Desktop.ini", "a.txt"}, {}, 0},
    // Skipped without a row.
    {"SkipsWindowsFiles", kWindows, 0, false, {"Thumbs.db", "Desktop.ini", "a.txt"},
     true, {"a.txt"}, {"Thumbs.db", "Desktop.ini"}, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, BehaviourTest, ::testing::ValuesIn(kBehaviourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The queue -------------------------------------------------------------

TEST_F(AppTest, AThirdJobWaitsUntilOneOfTwoHasFinished) {
  // Three held jobs queued at once. Only two run, and the third starts when one of them finishes.
  auto first = addHeld(QStringLiteral("/tmp/first"));
  auto second = addHeld(QStringLiteral("/tmp/second"));
  auto third = addHeld(QStringLiteral("/tmp/third"));
  ASSERT_TRUE(CVNSpinUntil([&] { return first->isExecuting() && second->isExecuting(); }));
  // Gives the queue 200 ms to start the third job too early.
  CVNSpinUntil([] { return false; }, 200);
  EXPECT_FALSE(third->isExecuting());
  EXPECT_FALSE(third->isFinished());
  EXPECT_EQ(list()->count(), 3);
  second->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return third->isExecuting(); }));
  EXPECT_TRUE(first->isExecuting());
}

// --- Quitting --------------------------------------------------------------

TEST_F(AppTest, QuittingWithoutJobsAsksNothing) {
  // A released job finishes and leaves the queue, so quitting afterwards shows no alert and
  // terminates at once.
  auto finished = addHeld();
  finished->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return controller()->operationQueue()->operations().empty(); }));
  menu_->quitAction()->trigger();
  EXPECT_EQ(controller()->terminateAlert(), nullptr);
  EXPECT_EQ(terminations_, 1);
}

TEST_F(AppTest, QuittingWithJobsAsksAndNoKeepsThemRunning) {
  auto running = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return running->isExecuting(); }));
  menu_->quitAction()->trigger();
  QMessageBox* alert = controller()->terminateAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
  // No must be the default button, so that Return keeps the jobs.
  EXPECT_EQ(static_cast<QAbstractButton*>(alert->defaultButton()), buttonNamed(alert, "No"));
  // The alert's title and message come from the localized strings under these keys.
  EXPECT_EQ(alert->text(), CVNLocalizedString("ダイアログタイトル:アプリケーション終了"));
  EXPECT_EQ(alert->informativeText(),
            CVNLocalizedString("ダイアログメッセージ:アプリケーション終了"));
  EXPECT_EQ(alert->buttons().size(), 2);
  QTest::mouseClick(buttonNamed(alert, "No"), Qt::LeftButton);
  CVNSpinUntil([] { return false; }, 100);
  EXPECT_EQ(controller()->terminateAlert(), nullptr);
  EXPECT_EQ(terminations_, 0);
  EXPECT_TRUE(running->isExecuting());
  EXPECT_FALSE(running->isCancelled());
}

// After Yes, every job is cancelled, the running ones and the queued one alike. The termination
// comes only once the queue has drained.
TEST_F(AppTest, YesCancelsEveryJobAndQuitsOnceTheQueueHasDrained) {
  auto first = addHeld(QStringLiteral("/tmp/first"));
  auto second = addHeld(QStringLiteral("/tmp/second"));
  auto waiting = addHeld(QStringLiteral("/tmp/waiting"));
  ASSERT_TRUE(CVNSpinUntil([&] { return first->isExecuting() && second->isExecuting(); }));
  controller()->terminate();
  ASSERT_NE(controller()->terminateAlert(), nullptr);
  QTest::mouseClick(buttonNamed(controller()->terminateAlert(), "Yes"), Qt::LeftButton);
  // A job that arrives while the queue drains never starts.
  auto late = addHeld(QStringLiteral("/tmp/late"));
  ASSERT_TRUE(CVNSpinUntil([&] { return terminations_ > 0; }, kJobTimeoutMs));
  EXPECT_TRUE(late->isCancelled());
  // This text is the result of a job that never started.
  EXPECT_EQ(late->result(), CVNLocalizedString("Please wait..."));
  EXPECT_EQ(terminations_, 1);
  // Set by the fixture from the queue's state when the termination handler ran.
  EXPECT_TRUE(queueEmptyAtTermination_);
  for (const auto& held : {first, second, waiting}) {
    EXPECT_TRUE(held->isCancelled());
    EXPECT_TRUE(held->isFinished());
    EXPECT_FALSE(held->succeeded());
  }
  // The waiting job never ran.
  EXPECT_EQ(waiting->result(), CVNLocalizedString("Please wait..."));
}

TEST_F(AppTest, AJobThatFinishesDuringTeardownNeitherQuitsNorAsksForAttention) {
  // Started with a file: a warning-free last job would end the application.
  controller()->openFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
  controller()->applicationDidFinishLaunching();
  auto held = addHeld();
  // Determined, the held job needs the main thread no more: the loop below may block it.
  ASSERT_TRUE(CVNSpinUntil([&] { return job(0)->isFinished() && !held->isIndeterminate(); }));
  // Replaces the fixture's handler, so a termination during teardown is counted here instead.
  int terminations = 0;
  controller()->setTerminationHandler([&] { ++terminations; });
  QSignalSpy attention(controller(), &CVNAppController::attentionRequested);
  // The job finishes cleanly while its finish still waits for the event loop,
  // which next turns inside the controller's teardown.
  held->release();
  // Sleeping instead of spinning keeps the event loop still. The job's finish on the main thread
  // therefore stays queued until the teardown.
  for (int i = 0; i < 20000 && !held->isFinished(); ++i) QThread::msleep(1);
  ASSERT_TRUE(held->isFinished());
  // Destroying the menu tears the controller down, and the queued finish is delivered inside it.
  menu_.reset();
  EXPECT_EQ(terminations, 0);
  EXPECT_EQ(attention.count(), 0);
}

TEST_F(AppTest, ASignalTakesTheYesPathWithoutAsking) {
  auto running = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return running->isExecuting(); }));
  // The path taken on a signal: no alert, running jobs cancelled, and the termination waits for
  // the queue to drain.
  controller()->terminateWithoutAsking();
  EXPECT_EQ(controller()->terminateAlert(), nullptr);
  EXPECT_EQ(terminations_, 0);  // not before the job has finished
  ASSERT_TRUE(CVNSpinUntil([&] { return terminations_ > 0; }, kJobTimeoutMs));
  EXPECT_TRUE(queueEmptyAtTermination_);
  EXPECT_TRUE(running->isCancelled());
}

struct CloseCase {
  const char* name;
  bool withJob;
};

class CloseTest : public AppTest, public ::testing::WithParamInterface<CloseCase> {};

// Closing the main window is refused either way. When idle it quits at once. When busy it shows
// the quit alert and the window stays open.
TEST_P(CloseTest, ClosingTheWindowIsAQuitRequest) {
  std::shared_ptr<HeldOperation> running;
  if (GetParam().withJob) {
    running = addHeld();
    ASSERT_TRUE(CVNSpinUntil([&] { return running->isExecuting(); }));
  }
  EXPECT_FALSE(menu_->window()->close());
  EXPECT_TRUE(menu_->window()->isVisible());
  EXPECT_EQ(terminations_, GetParam().withJob ? 0 : 1);
  EXPECT_EQ(controller()->terminateAlert() != nullptr, GetParam().withJob);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest,
                         ::testing::Values(CloseCase{"Idle", false}, CloseCase{"Busy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The keyboard in every window ------------------------------------------

// The windows a user can type in besides the sheets: the main window, the
// preferences and a job's log window.
class KeyboardTest : public AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Shows the window named by the parameter and makes it the active one.
  QWidget* activeWindow() {
    // Any name starting with "preferences", including the open-list case, shows the preferences
    // window. "log" makes an extraction job and shows the log window of the newest job.
    const std::string name = GetParam();
    QWidget* window = menu_->window();
    if (name.starts_with("preferences")) {
      menu_->preferencesAction()->trigger();
      window = menu_->preferencesWindow();
    } else if (name == "log") {
      controller()->acceptFiles({writeZip("t.zip", {{"a.txt", "payload"}})});
      const auto& extraction = job(list()->count() - 1);
      extraction->showLogWindow();
      window = extraction->logWindow();
    }
    EXPECT_NE(window, nullptr);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
  }
};

// Run from the main window, the preferences and a log window. With a job running, Ctrl+Q asks and
// Escape answers No. Once all jobs have finished, Ctrl+Q quits without asking.
TEST_P(KeyboardTest, CtrlQAsksTheQuitConfirmationEscapeAnswersNoAndCtrlQQuits) {
  auto running = addHeld();
  ASSERT_TRUE(CVNSpinUntil([&] { return running->isExecuting(); }));
  QWidget* window = activeWindow();
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  QPointer<QMessageBox> alert = controller()->terminateAlert();
  ASSERT_NE(alert, nullptr);
  QTest::keyClick(alert, Qt::Key_Escape);
  EXPECT_TRUE(CVNSpinUntil([&] { return !alert || !alert->isVisible(); }));
  EXPECT_EQ(controller()->terminateAlert(), nullptr);
  EXPECT_FALSE(running->isCancelled());
  EXPECT_EQ(terminations_, 0);
  running->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return allFinished(); }, kJobTimeoutMs));
  // The alert took the focus, so the window is activated again before the second Ctrl+Q.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(terminations_, 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, KeyboardTest, ::testing::Values("main", "preferences", "log"));

class CloseKeyTest : public KeyboardTest {};

TEST_P(CloseKeyTest, EscapeAndCtrlWCloseTheWindowButNotItsOpenList) {
  // Every binding of the platform's close shortcut, Ctrl+W among them.
  std::vector<QKeyCombination> keys = {QKeyCombination(Qt::Key_Escape)};
  for (const QKeySequence& close : QKeySequence::keyBindings(QKeySequence::Close)) {
    keys.push_back(close[0]);
  }
  ASSERT_NE(std::find(keys.begin(), keys.end(), QKeyCombination(Qt::CTRL | Qt::Key_W)), keys.end());
  // With the compression list open, the keys go to the list instead of the preferences window.
  const bool withList = std::string(GetParam()) == "preferences with an open list";
  for (const QKeyCombination key : keys) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    // Called for each key, because the previous key closed the window. This reopens and activates
    // it.
    QWidget* window = activeWindow();
    ASSERT_TRUE(window->isVisible());
    QComboBox* combo = menu_->preferencesWindow()->compressionComboBox();
    if (withList) combo->showPopup();
    // The combo box's popup list is a top-level window of its own.
    QWidget* list = combo->view()->window();
    ASSERT_EQ(list->isVisible(), withList);
    // The key goes to the native window, the list's when it is open, so that it passes through the
    // platform's normal key handling.
    QTest::keyClick((withList ? list : window)->windowHandle(), key.key(), key.keyboardModifiers());
    // With a list open, no close key closes the window, and Escape closes the list.
    EXPECT_EQ(window->isVisible(), withList);
    EXPECT_FALSE(key == QKeyCombination(Qt::Key_Escape) && list->isVisible());
    // Closes a list left open, so that each key starts from the same state.
    combo->hidePopup();
  }
  EXPECT_TRUE(menu_->window()->isVisible());
  EXPECT_EQ(terminations_, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, CloseKeyTest,
                         ::testing::Values("preferences", "log", "preferences with an open list"));

// --- Clearing --------------------------------------------------------------

TEST_F(AppTest, ClearRemovesFinishedTilesOnlyWhereverTheyAre) {
  // With two jobs running at once, releasing a lets c start, and releasing c lets d start. That
  // leaves finished tiles at both ends of the list: a at the front and c in the middle.
  auto a = addHeld(QStringLiteral("/tmp/a"));
  auto b = addHeld(QStringLiteral("/tmp/b"));
  auto c = addHeld(QStringLiteral("/tmp/c"));
  auto d = addHeld(QStringLiteral("/tmp/d"));
  a->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return a->isFinished() && c->isExecuting(); }));
  c->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return c->isFinished() && d->isExecuting(); }));
  // a and c finished, b and d running.
  QTest::mouseClick(menu_->clearButton(), Qt::LeftButton);
  ASSERT_EQ(list()->count(), 2);
  EXPECT_EQ(job(0), b);
  EXPECT_EQ(job(1), d);
  ASSERT_EQ(menu_->collectionView()->items().size(), 2u);
  EXPECT_EQ(menu_->collectionView()->items()[0]->representedObject(), b);
  EXPECT_EQ(menu_->collectionView()->items()[1]->representedObject(), d);
  b->release();
  ASSERT_TRUE(CVNSpinUntil([&] { return b->isFinished(); }));
  menu_->clearAction()->trigger();
  ASSERT_EQ(list()->count(), 1);
  EXPECT_EQ(job(0), d);
}

// --- The window ------------------------------------------------------------

// Counts the raises of the window it watches.
struct RaiseCounter : QObject {
  // Watches the window through an event filter. A change of stacking order counts as one raise.
  explicit RaiseCounter(QWidget* window) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    raises += event->type() == QEvent::ZOrderChange;
    // Returning false lets every event reach the window unchanged.
    return false;
  }
  int raises = 0;
};

TEST_F(AppTest, TheWindowStartsAtItsSmallestSizeAndAJobRaisesIt) {
  QMainWindow* window = menu_->window();
  EXPECT_TRUE(window->isVisible());
  // The window opens at its minimum size.
  EXPECT_EQ(window->minimumSize(), QSize(400, 183));
  EXPECT_EQ(window->size(), QSize(400, 183));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvana"));
  EXPECT_TRUE(menu_->collectionView()->emptyHint()->isVisible());
  RaiseCounter counter(window);
  addHeld();
  // Adding a job raises the window exactly once and hides the empty-list hint.
  EXPECT_EQ(counter.raises, 1);
  EXPECT_FALSE(menu_->collectionView()->emptyHint()->isVisible());
  EXPECT_EQ(menu_->collectionView()->items().size(), 1u);
}

TEST_F(AppTest, UntitledOpenShowsRaisesAndActivatesTheWindowAndNotificationsAnswerTrue) {
  QMainWindow* window = menu_->window();
  // The window is first hidden, then only behind another window. Opening untitled must show it,
  // raise it once and make it active in both cases.
  for (const bool hidden : {true, false}) {  // else shown behind another window
    SCOPED_TRACE(hidden ? "hidden" : "behind");
    QWidget other;
    other.show();
    other.activateWindow();
    if (hidden) window->hide();
    ASSERT_TRUE(CVNSpinUntil([&] { return QApplication::activeWindow() == &other; }));
    RaiseCounter counter(window);
    EXPECT_TRUE(controller()->applicationOpenUntitledFile());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(counter.raises, 1);
    EXPECT_TRUE(CVNSpinUntil([&] { return QApplication::activeWindow() == window; }, 2000));
  }
  // The controller asks for notifications to be presented even while the application is active.
  EXPECT_TRUE(controller()->userNotificationCenterShouldPresentNotification());
}

}  // namespace
