/*
 * Runs the archiving job end to end and checks its results. Each test builds files in a scratch
 * folder and configures a job through makeJob. It runs the job on a CVNOperationQueue until the
 * queue is empty, then checks the archive path, the zip entries read back from disk, the log rows
 * and the counters. HookedArchiveOperation lets a test run code on the worker thread just before
 * firstPass, secondPass or close, or whenever the worker asks about cancellation. The cancellation
 * and vanishing-item tests use these hooks to cancel the job or change the disk partway through a
 * run.
 */
#include "jobs/CVNArchiveOperation.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JobsTestSupport.h"
#include "engine/CVNPathComponentEncoder.h"
#include "engine/CVNZipFileWriter.h"
#include "engine/io/RVException.h"
#include "engine/io/RVFileSystem.h"
#include "jobs/CVNLocalization.h"
#include "jobs/CVNLogModel.h"
#include "jobs/CVNOperationQueue.h"
#include "support/TestSupport.h"
#include "support/TestZipArchive.h"

namespace {

using corvana_test::exists;
using corvana_test::TempDir;
using corvana_test::writeFile;

// A job whose steps the test may interrupt: a hook runs on the worker thread
// just before the step.
class HookedArchiveOperation : public CVNArchiveOperation {
 public:
  using CVNArchiveOperation::CVNArchiveOperation;
  // Each hook, when set, runs before the base step of the same name and gets the job itself, so it
  // can cancel the job, touch the disk or install another hook.
  std::function<void(HookedArchiveOperation&)> beforeFirstPass, beforeSecondPass, beforeClose;
  // Runs each time the worker asks whether the job is cancelled; set it before
  // the job is queued or from the worker.
  std::function<void(HookedArchiveOperation&)> onWorkerQuestion;

  // Only calls from a thread other than the application's run the hook, so checks made by the test
  // body never fire it. The const_cast hands the hook a mutable job from this const override, and
  // the base answer is read after the hook, so a cancel made by the hook is seen by this same
  // question.
  bool isCancelled() const override {
    if (QThread::currentThread() != qApp->thread() && onWorkerQuestion)
      onWorkerQuestion(const_cast<HookedArchiveOperation&>(*this));
    return CVNArchiveOperation::isCancelled();
  }

 protected:
  // The hook cannot change the count firstPass returns; the base result is passed through
  // unchanged.
  uint64_t firstPass() override {
    if (beforeFirstPass) beforeFirstPass(*this);
    return CVNArchiveOperation::firstPass();
  }
  void secondPass() override {
    if (beforeSecondPass) beforeSecondPass(*this);
    CVNArchiveOperation::secondPass();
  }
  void close() override {
    if (beforeClose) beforeClose(*this);
    CVNArchiveOperation::close();
  }
};

// "(U+%04X)" escapes; code page 1252 without fullwidth forms, or code page 932
// with them (the settings sheet's default level).
std::shared_ptr<CVNPathComponentEncoder> encoderFor(bool japanese = false) {
  // Every job built here gets its own encoder, so a test that swaps in the Japanese one through
  // setEncoder changes no other job.
  auto encoder = std::make_shared<CVNPathComponentEncoder>();
  encoder->setEncoding(japanese ? CVNStringEncoding::WindowsJapanese
                                : CVNStringEncoding::WindowsLatin1);
  // Fullwidth conversion is on only for code page 932. Under 1252 a "?" therefore becomes the
  // eight-byte "(U+003F)" escape, which the Names and Naming expectations count on.
  encoder->setTriesConvertingToFullwidth(japanese);
  encoder->setCharacterEscapeFormat("(U+%04X)");
  return encoder;
}

// A job as the settings sheet makes it, every row reported.
std::shared_ptr<HookedArchiveOperation> makeJob(
    std::vector<std::string> items,
    CVNSymbolicLinkBehavior links = CVNSymbolicLinkBehaviorExcludes) {
  // setIndeterminately(false) picks the mode that has a separate first pass, so the job knows its
  // totals before writing. OnePassModeWritesTheSameArchive and the OnePass cancellation case
  // switch it back.
  auto job = std::make_shared<HookedArchiveOperation>(std::move(items), links);
  job->setIndeterminately(false);
  job->setEncoder(encoderFor());
  // These two settings differ from the job's own defaults (see DefaultsAreTheJobsOwn): Mac-only
  // items vanish without a row and empty folders are archived. A test that wants warnings sets
  // them itself.
  job->setEntrySpecificToMacBehavior(CVNEntrySpecificToMacBehaviorExcludes);
  job->setEmptyFolderBehavior(CVNEmptyFolderBehaviorIncludesInArchive);
  return job;
}

// An ASSERT inside a void helper returns only from the helper, so a test whose queue never empties
// still goes on to its own checks, which then fail.
void run(const std::shared_ptr<HookedArchiveOperation>& job) {
  CVNOperationQueue queue(2);
  queue.addOperation(job);
  ASSERT_TRUE(CVNSpinUntil([&] { return queue.operations().empty(); }));
}

// "<message key> <argument>" per row, start and end rows left out.
std::vector<std::string> rowsOf(const CVNArchiveOperation& job) {
  std::vector<std::string> rows;
  // The model is read only after run, when the queue has let go of the job.
  const CVNLogModel& log = *job.logModel();
  for (int i = 0; i < log.count(); ++i) {
    const CVNLogRow& row = log.row(i);
    // The first key is the start row and "Finished" the end row. Dropping both leaves only the
    // per-item rows, so a single missing file gives a one-row list.
    if (row.messageKey == "Log:圧縮開始" || row.messageKey == "Finished") continue;
    // A row without an argument gives its key plus a trailing space, because value_or supplies an
    // empty string.
    rows.push_back((row.messageKey + " " + row.argument.value_or(QString())).toStdString());
  }
  return rows;
}

// The entry names in archive order, as their bytes.
std::vector<std::string> entriesOf(const std::string& archive) {
  std::vector<std::string> names;
  // Names are copied byte for byte into std::string, so single bytes from code page 1252, such as
  // 0xE9 for an accented e, compare exactly against the expected literals.
  for (const auto& entry : corvana_test::parseZipArchive(archive, false).entries)
    names.emplace_back(entry.name.begin(), entry.name.end());
  return names;
}

// Takes the vector by value, so callers can still pass the unsorted archive order to
// expectFoldersAfterContents.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every folder entry comes after all the entries inside it.
void expectFoldersAfterContents(const std::vector<std::string>& entries) {
  // A trailing "/" marks a folder entry; any later entry that starts with that prefix lies inside
  // it and fails. For ["f/a.txt", "f/"] the folder is last and nothing follows it; for ["f/",
  // "f/a.txt"] the check fails at j = 1.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].ends_with("/")) continue;
    for (size_t j = i + 1; j < entries.size(); ++j)
      EXPECT_FALSE(entries[j].starts_with(entries[i])) << entries[j] << " after " << entries[i];
  }
}

// The mkdir result is asserted here, so a clash with an existing path shows the path that failed.
void makeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// --- The archive's name and place ---

struct NamingCase {
  const char* title;
  std::vector<std::string> folders;  // made first, relative to the scratch folder
  std::vector<std::string> files;
  std::vector<std::string> items;   // handed to the job
  std::string archive;              // expected, relative
  // Defaults to archive, which is declared before it and so already set. Only
  // SecondRunTakesAFreeName differs: archivePath still answers "report.zip" while the finished job
  // writes "report 2.zip".
  std::string requested = archive;  // before a free name is taken
};

class Naming : public testing::TestWithParam<NamingCase> {};

// archivePath is static and is asked before the job runs, so it gives the name the job starts
// from. outputPath, read after the run, gives the name actually used once any taken name has been
// skipped.
TEST_P(Naming, BaseItemNamesTheArchiveBesideIt) {
  const NamingCase& c = GetParam();
  TempDir dir;
  for (const auto& folder : c.folders) makeFolder(dir / folder);
  for (const auto& file : c.files) writeFile(dir / file, "data");
  std::vector<std::string> items;
  for (const auto& item : c.items) items.push_back(dir / item);
  EXPECT_EQ(CVNArchiveOperation::archivePath(items, *encoderFor()), dir / c.requested);
  auto job = makeJob(items);
  run(job);
  EXPECT_TRUE(job->succeeded()) << job->result().toStdString();
  EXPECT_EQ(job->outputPath(), dir / c.archive);
  EXPECT_TRUE(exists(dir / c.archive));
}

// Cases in order: of items in a/b and a, the one whose parent path is shorter names the archive;
// with equal parents the first item wins; a folder keeps its dotted suffix; a file loses its
// extension; an existing report.zip pushes the job to "report 2.zip"; a "?" is escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Naming,
    testing::Values(
        NamingCase{"ShortestParentWins",
                   {"a", "a/b"},
                   {"a/b/x.txt", "a/y.txt"},
                   {"a/b/x.txt", "a/y.txt"},
                   "a/y.zip"},
        NamingCase{
            "FirstAmongEquals", {"a"}, {"a/x.txt", "a/y.txt"}, {"a/x.txt", "a/y.txt"}, "a/x.zip"},
        NamingCase{"FolderKeepsItsWholeName",
                   {"photos.2024"},
                   {"photos.2024/p.jpg"},
                   {"photos.2024"},
                   "photos.2024.zip"},
        NamingCase{"FileLosesItsExtension", {}, {"report.txt"}, {"report.txt"}, "report.zip"},
        NamingCase{"SecondRunTakesAFreeName",
                   {},
                   {"report.txt", "report.zip"},
                   {"report.txt"},
                   "report 2.zip",
                   "report.zip"},
        NamingCase{"NameEncodedForWindows", {}, {"a?b.txt"}, {"a?b.txt"}, "a(U+003F)b.zip"}),
    [](const auto& info) { return std::string(info.param.title); });

// --- Archive names longer than the file system takes ---

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct LongNameCase {
  const char* title;
  // A trailing "/" is stripped before the folder is made, and one file goes inside so the folder
  // is not empty.
  std::string item;     // made in the scratch folder; a folder when it ends in "/"
  bool japanese;        // code page 932, else 1252
  std::string archive;  // expected
  std::vector<std::string> existing = {};  // files already beside it
};

// Lets gtest print a failing case by its title instead of dumping the long multibyte strings.
void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.title; }

class LongNames : public testing::TestWithParam<LongNameCase> {};

// The archive is cut at whole characters of the item's name, keeps ".zip", and
// leaves room within the folder's 255 bytes for a free-name number.
TEST_P(LongNames, AreCutToTheFolderLimitWithRoomForANumber) {
  const LongNameCase& c = GetParam();
  TempDir dir;
  // Every expected cut below assumes a 255-byte name limit, so on other file systems the whole
  // suite is skipped rather than failed.
  if (RVMaximumNameLength(dir.path()) != 255)
    GTEST_SKIP() << "the scratch folder's names are not limited to 255 bytes";
  std::string item = dir / c.item;
  if (item.ends_with("/")) {
    item.pop_back();
    makeFolder(item);
    writeFile(item + "/x.txt", "x");
  } else {
    writeFile(item, "x");
  }
  for (const auto& name : c.existing) writeFile(dir / name, "taken");
  auto job = makeJob({item});
  job->setEncoder(encoderFor(c.japanese));
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  EXPECT_EQ(job->outputPath(), dir / c.archive);
  EXPECT_TRUE(exists(dir / c.archive));
  // A folder item gives two entries, the folder and its x.txt; a file item gives one.
  EXPECT_EQ(entriesOf(dir / c.archive).size(), c.item.ends_with("/") ? 2u : 1u);
}

// Every character becomes an eight-byte escape: 35 make 284 bytes with ".zip";
// 30 make 244, and " 9999" still fits.
const std::string kLongReport = repeated("営業報告書", 7) + ".docx";
// Code page 1252 has none of these characters, so each becomes an eight-byte escape: five per
// repeat make 40 bytes. Six repeats make 30 characters, and the ".docx" extension is dropped as a
// file's extension.
const std::string kReportCut = repeated("(U+55B6)(U+696D)(U+5831)(U+544A)(U+66F8)", 6);

// In every case the cut name with ".zip" stays at or below 250 bytes, 255 less the five of "
// 9999". 82 kanji give 250 and 246 "n" give 250; 30 escapes give 244, because 31 would give 252.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongNames,
    testing::ValuesIn(std::vector<LongNameCase>{
        {"EscapedInCodePage1252", kLongReport, false, kReportCut + ".zip"},
        {"NumberedBesideTheCutName",
         kLongReport,
         false,
         kReportCut + " 2.zip",
         {kReportCut + ".zip"}},
        // 84 kanji of three bytes and ".zip" make 256 bytes; 82 make 250.
        {"FolderInCodePage932", repeated("漢", 84) + "/", true, repeated("漢", 82) + ".zip"},
        // A decomposed accent is one character: the cut never leaves its "e"
        // behind without the escape of the composed letter.
        {"DecomposedAccentsStayWhole", repeated("e\xcc\x81", 80) + ".txt", true,
         repeated("(U+00E9)", 30) + ".zip"},
        // Bytes that are not UTF-8 are one character each, shown as U+FFFD.
        {"NotUTF8", std::string(200, '\xff') + ".txt", false, repeated("(U+FFFD)", 30) + ".zip"},
        // A name that fits, but not with a number beside it.
        {"PlainNameNearTheLimit", std::string(250, 'n') + ".txt", false,
         std::string(246, 'n') + ".zip"}}),
    [](const auto& info) { return std::string(info.param.title); });

// A missing item does not fail the job. The archive is still named from it, comes out empty, and
// the single row counts as one warning.
TEST(CVNArchiveOperation, VanishedItemGivesAnEmptyArchiveAndAWarning) {
  TempDir dir;
  auto job = makeJob({dir / "gone.txt"});
  run(job);
  EXPECT_TRUE(job->succeeded());
  EXPECT_EQ(job->outputPath(), dir / "gone.zip");
  EXPECT_EQ(rowsOf(*job), std::vector<std::string>{"Log:存在しないパス gone.txt"});
  EXPECT_TRUE(entriesOf(dir / "gone.zip").empty());
  EXPECT_EQ(job->warningCount(), 1u);
}

// --- What the walk hands on ---

struct WalkCase {
  const char* title;
  CVNEmptyFolderBehavior emptyFolders;
  CVNEntrySpecificToMacBehavior macOnly;
  std::vector<std::string> entries;  // sorted
  std::vector<std::string> rows;
};

class MacOnlyFolder : public testing::TestWithParam<WalkCase> {};

// f holds only .DS_Store. With Mac-only items left out, f counts as empty and the empty-folder
// behaviour decides its fate. Once .DS_Store is kept, f has content and appears even though
// emptyFolders says to exclude empty folders.
TEST_P(MacOnlyFolder, FollowsTheBehaviours) {
  const WalkCase& c = GetParam();
  TempDir dir;
  makeFolder(dir / "f");
  writeFile(dir / "f/.DS_Store", "mac");
  auto job = makeJob({dir / "f"});
  job->setEmptyFolderBehavior(c.emptyFolders);
  job->setEntrySpecificToMacBehavior(c.macOnly);
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  EXPECT_EQ(sorted(entriesOf(dir / "f.zip")), c.entries);
  EXPECT_EQ(rowsOf(*job), c.rows);
}

// In MacOnlyKept the row for f follows the row for its content, the same folder-last order the
// archive entries keep.
INSTANTIATE_TEST_SUITE_P(Cases, MacOnlyFolder,
                         testing::Values(WalkCase{"SheetIgnoringEmptyFolders",
                                                  CVNEmptyFolderBehaviorExcludes,
                                                  CVNEntrySpecificToMacBehaviorExcludes,
                                                  {},
                                                  {}},
                                         WalkCase{"EmptyFolderWarned",
                                                  CVNEmptyFolderBehaviorExcludesWithWarning,
                                                  CVNEntrySpecificToMacBehaviorExcludes,
                                                  {},
                                                  {"Skipped f"}},
                                         WalkCase{"EmptyFolderKept",
                                                  CVNEmptyFolderBehaviorIncludesInArchive,
                                                  CVNEntrySpecificToMacBehaviorExcludes,
                                                  {"f/"},
                                                  {"Log:追加した f"}},
                                         WalkCase{"MacOnlyWarned",
                                                  CVNEmptyFolderBehaviorExcludes,
                                                  CVNEntrySpecificToMacBehaviorExcludesWithWarning,
                                                  {},
                                                  {"Skipped f/.DS_Store"}},
                                         WalkCase{"MacOnlyKept",
                                                  CVNEmptyFolderBehaviorExcludes,
                                                  CVNEntrySpecificToMacBehaviorIncludesInArchive,
                                                  {"f/", "f/.DS_Store"},
                                                  {"Log:追加した f/.DS_Store", "Log:追加した f"}}),
                         [](const auto& info) { return std::string(info.param.title); });

// The dropped path ends in "/", yet the row names ".Trashes" without it. The folder is left out
// with its content, so the archive holds no entries at all.
TEST(CVNArchiveOperation, DroppedMacOnlyFolderIsLeftOutWithAFinalSlash) {
  TempDir dir;
  makeFolder(dir / ".Trashes");
  writeFile(dir / ".Trashes/x", "x");
  auto job = makeJob({dir / ".Trashes/"});
  job->setEntrySpecificToMacBehavior(CVNEntrySpecificToMacBehaviorExcludesWithWarning);
  run(job);
  ASSERT_TRUE(job->succeeded());
  EXPECT_EQ(rowsOf(*job), std::vector<std::string>{"Skipped .Trashes"});
  EXPECT_TRUE(entriesOf(job->outputPath()).empty());
}

// Two levels of folders, each with one file, check that both nested and outer folders follow their
// contents in the archive and in the rows.
TEST(CVNArchiveOperation, FolderComesAfterItsContents) {
  TempDir dir;
  makeFolder(dir / "f");
  makeFolder(dir / "f/g");
  writeFile(dir / "f/a.txt", "a");
  writeFile(dir / "f/g/b.txt", "b");
  auto job = makeJob({dir / "f"});
  run(job);
  ASSERT_TRUE(job->succeeded());
  const auto entries = entriesOf(dir / "f.zip");
  EXPECT_EQ(sorted(entries), (std::vector<std::string>{"f/", "f/a.txt", "f/g/", "f/g/b.txt"}));
  expectFoldersAfterContents(entries);
  const auto rows = rowsOf(*job);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back(), "Log:追加した f");
  const auto g = std::find(rows.begin(), rows.end(), "Log:追加した f/g");
  const auto b = std::find(rows.begin(), rows.end(), "Log:追加した f/g/b.txt");
  // Row order follows writing order, so b.txt's row comes before its folder g's row.
  EXPECT_LT(b, g);
  // Here currentValue and maxValue both come to 2, the number of files, while four entries are
  // written.
  EXPECT_EQ(job->numberOfDirectories(), 2u);
  EXPECT_EQ(job->numberOfFiles(), 2u);
  EXPECT_EQ(job->currentValue(), 2u);
  EXPECT_EQ(job->maxValue(), 2u);
}

// --- Symbolic links ---

struct LinkCase {
  const char* title;
  CVNSymbolicLinkBehavior behavior;
  std::vector<std::string> entries;  // sorted
};

class Links : public testing::TestWithParam<LinkCase> {};

// d/ holds t.txt, s/u.txt, a link l to t.txt and a link m to s.
TEST_P(Links, FollowTheBehaviour) {
  const LinkCase& c = GetParam();
  TempDir dir;
  makeFolder(dir / "d");
  makeFolder(dir / "d/s");
  writeFile(dir / "d/t.txt", "target");
  writeFile(dir / "d/s/u.txt", "u");
  // l's target is relative and is resolved against d, while m points at s by its absolute path.
  ASSERT_EQ(::symlink("t.txt", (dir / "d/l").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "d/s").c_str(), (dir / "d/m").c_str()), 0);
  auto job = makeJob({dir / "d"}, c.behavior);
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  const auto entries = entriesOf(dir / "d.zip");
  EXPECT_EQ(sorted(entries), c.entries);
  expectFoldersAfterContents(entries);
  // Excluded drops both links. OwnPath writes l and an entry d/m/ with nothing under it. Resolved
  // also follows m, so s's u.txt appears a second time as d/m/u.txt.
  if (c.behavior != CVNSymbolicLinkBehaviorExcludes) {
    // The link's entry holds the target's data.
    const auto parsed = corvana_test::parseZipArchive(dir / "d.zip", false);
    for (const auto& entry : parsed.entries)
      if (std::string(entry.name.begin(), entry.name.end()) == "d/l") {
        // 6 is the length of "target", the contents of t.txt, so the entry holds the link's target
        // rather than the link text.
        EXPECT_EQ(entry.uncompressedSize, 6u);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Links,
    testing::Values(LinkCase{"Excluded",
                             CVNSymbolicLinkBehaviorExcludes,
                             {"d/", "d/s/", "d/s/u.txt", "d/t.txt"}},
                    LinkCase{"OwnPath",
                             CVNSymbolicLinkBehaviorIncludesInArchive,
                             {"d/", "d/l", "d/m/", "d/s/", "d/s/u.txt", "d/t.txt"}},
                    LinkCase{"Resolved",
                             CVNSymbolicLinkBehaviorResolves,
                             {"d/", "d/l", "d/m/", "d/m/u.txt", "d/s/", "d/s/u.txt", "d/t.txt"}}),
    [](const auto& info) { return std::string(info.param.title); });

struct BadLinkCase {
  const char* title;
  std::string target;  // relative to the scratch folder; "" for a dangling link
};

class UnresolvableLinks : public testing::TestWithParam<BadLinkCase> {};

// The link d/e/loop is dangling, points at its own folder e, or points at the dropped folder d. In
// each case the job fails with the localized text naming the link's path, logs it as the last row,
// and leaves no d.zip behind.
TEST_P(UnresolvableLinks, FailTheJobAndRemoveTheArchive) {
  TempDir dir;
  makeFolder(dir / "d");
  makeFolder(dir / "d/e");
  writeFile(dir / "d/e/x.txt", "x");
  const std::string target = GetParam().target.empty() ? dir / "nowhere" : dir / GetParam().target;
  ASSERT_EQ(::symlink(target.c_str(), (dir / "d/e/loop").c_str()), 0);
  auto job = makeJob({dir / "d"}, CVNSymbolicLinkBehaviorResolves);
  run(job);
  EXPECT_FALSE(job->succeeded());
  const std::string reason =
      CVNLocalizedStringWithFormat("Unable to resolve symbolic link %@",
                                   {QString::fromStdString(dir / "d/e/loop")})
          .toStdString();
  EXPECT_EQ(job->result().toStdString(), reason);
  EXPECT_EQ(rowsOf(*job).back(), "Error " + reason);
  EXPECT_FALSE(exists(dir / "d.zip"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnresolvableLinks,
                         testing::Values(BadLinkCase{"Dangling", ""},
                                         BadLinkCase{"LoopToItsOwnFolder", "d/e"},
                                         BadLinkCase{"LoopToTheDroppedFolder", "d"}),
                         [](const auto& info) { return std::string(info.param.title); });

// b points at a sibling rather than at a folder above it. Following it only copies a's contents
// under d/b/, which counts as no loop.
TEST(CVNArchiveOperation, LinkToASiblingFolderIsNoLoop) {
  TempDir dir;
  makeFolder(dir / "d");
  makeFolder(dir / "d/a");
  writeFile(dir / "d/a/x.txt", "x");
  ASSERT_EQ(::symlink((dir / "d/a").c_str(), (dir / "d/b").c_str()), 0);
  auto job = makeJob({dir / "d"}, CVNSymbolicLinkBehaviorResolves);
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  EXPECT_EQ(sorted(entriesOf(dir / "d.zip")),
            (std::vector<std::string>{"d/", "d/a/", "d/a/x.txt", "d/b/", "d/b/x.txt"}));
}

// --- Names ---

struct NameCase {
  const char* title;
  std::string name;  // of the item inside folder p
  bool isFolder;
  std::string entry;              // expected below "p/", without a folder's "/"
  // The row for p itself is appended by the test, since p is always the last entry.
  std::vector<std::string> rows;  // before the row of p itself
};

class Names : public testing::TestWithParam<NameCase> {};

// The item lies in the dropped folder p, so that the archive is p.zip whatever
// the item's name.
TEST_P(Names, AreEncodedCutAndReported) {
  const NameCase& c = GetParam();
  TempDir dir;
  makeFolder(dir / "p");
  if (c.isFolder) {
    makeFolder(dir / ("p/" + c.name));
  } else {
    writeFile(dir / ("p/" + c.name), "x");
  }
  auto job = makeJob({dir / "p"});
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  // Archive order has the item first and the folder p/ last.
  EXPECT_EQ(entriesOf(job->outputPath()),
            (std::vector<std::string>{"p/" + c.entry + (c.isFolder ? "/" : ""), "p/"}));
  auto rows = c.rows;
  rows.push_back("Log:追加した p");
  EXPECT_EQ(rowsOf(*job), rows);
}

const std::string k40Questions(40, '?');
const std::string kEscaped40 = repeated("(U+003F)", 40);
// kEscaped40 is 320 bytes long. Its first 254 bytes are 31 whole escapes (248 bytes) plus the six
// bytes "(U+003", so the file cut falls in the middle of an escape: "a" plus these makes 255.
const std::string kFileCut = "a" + kEscaped40.substr(0, 254);

// DecomposedIsNoChange composes the accent into the single 1252 byte 0xE9 without an adjusted row.
// In FileCutTo255 the too-long row names the cut entry, while the adjusted and added rows name the
// original. In FolderCutTo244, "p/", 244 units and "/" make 247, so no too-long row appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    testing::Values(
        NameCase{"Plain", "plain.txt", false, "plain.txt", {"Log:追加した p/plain.txt"}},
        NameCase{"Adjusted",
                 "a:b.txt",
                 false,
                 "a(U+003A)b.txt",
                 {"Log:Windows向けにパスを修正した p/a:b.txt", "Log:追加した p/a:b.txt"}},
        // Decomposed as a Mac stores it, composed by the encoder: no change.
        NameCase{"DecomposedIsNoChange",
                 "cafe\xcc\x81.txt",
                 false,
                 "caf\xe9.txt",
                 {"Log:追加した p/cafe\xcc\x81.txt"}},
        // 40 "?" become 320 units: the file's name is cut to 255, its extension
        // lost, and "p/" makes the entry 257 units long.
        NameCase{"FileCutTo255",
                 "a" + k40Questions + ".txt",
                 false,
                 kFileCut,
                 {"Log:Windows向けにパスを修正した p/a" + k40Questions + ".txt",
                  "Log:追加した p/a" + k40Questions + ".txt", "Log:パスが長すぎる p/" + kFileCut}},
        NameCase{"FolderCutTo244",
                 "a" + k40Questions,
                 true,
                 "a" + kEscaped40.substr(0, 243),
                 {"Log:Windows向けにパスを修正した p/a" + k40Questions,
                  "Log:追加した p/a" + k40Questions}}),
    [](const auto& info) { return std::string(info.param.title); });

// The entry is "d/" + the name: 254 units make 256 (accepted), 255 make 257.
TEST(CVNArchiveOperation, EntryNamesFrom257UnitsAreReported) {
  // Each length gets its own scratch folder. The too-long row follows the file's added row and
  // comes before the folder's row.
  for (size_t length : {254u, 255u}) {
    TempDir dir;
    makeFolder(dir / "d");
    const std::string name(length, 'n');
    writeFile(dir / ("d/" + name), "x");
    auto job = makeJob({dir / "d"});
    run(job);
    ASSERT_TRUE(job->succeeded());
    std::vector<std::string> expected{"Log:追加した d/" + name};
    if (length == 255) expected.push_back("Log:パスが長すぎる d/" + name);
    expected.push_back("Log:追加した d");
    EXPECT_EQ(rowsOf(*job), expected) << length;
  }
}

// --- Reports, status and summary ---

TEST(CVNArchiveOperation, OnlyWarningsLeaveOutTheAddedRowsButCountEverything) {
  // d/b?.txt is the only name that needs adjusting. With only warnings reported, its adjusted row
  // is the sole row left, yet the counts still include both files and the folder.
  TempDir dir;
  makeFolder(dir / "d");
  writeFile(dir / "d/a.txt", "aa");
  writeFile(dir / "d/b?.txt", "bbb");
  auto job = makeJob({dir / "d"});
  job->setReportsOnlyWarnings(true);
  // isWarned is false before the run and true after, once the adjusted row has been logged.
  EXPECT_FALSE(job->isWarned());
  run(job);
  ASSERT_TRUE(job->succeeded());
  EXPECT_EQ(rowsOf(*job), std::vector<std::string>{"Log:Windows向けにパスを修正した d/b?.txt"});
  EXPECT_TRUE(job->isWarned());
  EXPECT_EQ(job->numberOfFiles(), 2u);
  EXPECT_EQ(job->numberOfDirectories(), 1u);
  // 5 B is the contents' size: two bytes of "aa" and three of "bbb".
  EXPECT_EQ(job->result(), QStringLiteral("5 B (2 files, 1 folder)"));
  // After success the status names the archive; after a cancellation (see Cancellation) it names
  // the first item again.
  EXPECT_EQ(job->status().toStdString(), dir / "d.zip");
}

TEST(CVNArchiveOperation, StatusNamesTheFirstItemAndHowManyFollow) {
  // Status is read without running the job; the count after the first item takes a plural "items"
  // from 2 on.
  CVNArchiveOperation two({"/x/a", "/b"}, CVNSymbolicLinkBehaviorExcludes);
  EXPECT_EQ(two.status(), QStringLiteral("/x/a and 1 more item"));
  CVNArchiveOperation three({"/x/a", "/b", "/c"}, CVNSymbolicLinkBehaviorExcludes);
  EXPECT_EQ(three.status(), QStringLiteral("/x/a and 2 more items"));
  CVNArchiveOperation single({"/x/\xff"}, CVNSymbolicLinkBehaviorExcludes);
  // The byte 0xFF is not UTF-8 and shows as U+FFFD; the log window takes the status as its title.
  EXPECT_EQ(single.status(), QStringLiteral(u"/x/\uFFFD"));
  EXPECT_EQ(single.logWindow()->windowTitle(), single.status());
}

TEST(CVNArchiveOperation, DefaultsAreTheJobsOwn) {
  CVNArchiveOperation job({"/a"}, CVNSymbolicLinkBehaviorResolves);
  EXPECT_EQ(job.compressionLevel(), -1);
  EXPECT_EQ(job.splitSize(), 0u);
  EXPECT_EQ(job.entrySpecificToMacBehavior(), CVNEntrySpecificToMacBehaviorExcludesWithWarning);
  EXPECT_EQ(job.emptyFolderBehavior(), CVNEmptyFolderBehaviorExcludesWithWarning);
  EXPECT_TRUE(job.reportsAdjustingEntryNameToWindows());
  EXPECT_FALSE(job.reportsOnlyWarnings());
  EXPECT_TRUE(job.indeterminately());
  EXPECT_EQ(job.symbolicLinkBehavior(), CVNSymbolicLinkBehaviorResolves);
  // Setting the empty-folder behaviour to the raw value 3 raises an internal inconsistency
  // exception instead of being stored.
  EXPECT_EQ(corvana_test::raisedName(
                [&] { job.setEmptyFolderBehavior(static_cast<CVNEmptyFolderBehavior>(3)); }),
            RVInternalInconsistencyException);
}

// One-pass mode writes the same archive order, file before folder, and the same summary; the 2 B
// are the contents "aa".
TEST(CVNArchiveOperation, OnePassModeWritesTheSameArchive) {
  TempDir dir;
  makeFolder(dir / "d");
  writeFile(dir / "d/a.txt", "aa");
  auto job = makeJob({dir / "d"});
  job->setIndeterminately(true);
  run(job);
  ASSERT_TRUE(job->succeeded());
  EXPECT_EQ(entriesOf(dir / "d.zip"), (std::vector<std::string>{"d/a.txt", "d/"}));
  EXPECT_EQ(job->result(), QStringLiteral("2 B (1 file, 1 folder)"));
}

TEST(CVNArchiveOperation, CommentInTheCodePage) {
  TempDir dir;
  writeFile(dir / "a.txt", "a");
  auto job = makeJob({dir / "a.txt"});
  job->setZipComment(QStringLiteral(u"caf\u00e9"));
  run(job);
  ASSERT_TRUE(job->succeeded());
  const auto archive = corvana_test::readFile(dir / "a.zip");
  // A zip ends with the end-of-central-directory record, whose last field is the comment. So the
  // last four bytes are the comment, with the accented e as the single code-page byte 0xE9.
  const std::string tail(archive.end() - 4, archive.end());
  EXPECT_EQ(tail, "caf\xe9");
}

// --- Failures ---

enum class Interrupt { FirstPass, SecondPass, Close, OnePass };

struct CancelCase {
  const char* title;
  Interrupt at;
};

class Cancellation : public testing::TestWithParam<CancelCase> {};

// Three 1000-byte files give the second-pass and one-pass cases more than one entry to cancel
// between. Every interruption point must leave the result "Cancelled" in red, a final "Failed"
// row, the status back on the dropped folder, and no archive on disk.
TEST_P(Cancellation, RemovesTheArchive) {
  TempDir dir;
  makeFolder(dir / "d");
  for (const char* name : {"a", "b", "c"})
    writeFile(dir / (std::string("d/") + name), std::string(1000, 'x'));
  auto job = makeJob({dir / "d"});
  const Interrupt at = GetParam().at;
  // Only the OnePass case runs in single-pass mode; the others keep the two-pass mode that makeJob
  // sets.
  job->setIndeterminately(at == Interrupt::OnePass);
  auto cancel = [](HookedArchiveOperation& j) { j.cancel(); };
  if (at == Interrupt::FirstPass) job->beforeFirstPass = cancel;
  if (at == Interrupt::Close) job->beforeClose = cancel;
  if (at == Interrupt::SecondPass || at == Interrupt::OnePass) {
    // After the first entry has gone into the archive.
    job->onWorkerQuestion = [&dir](HookedArchiveOperation& j) {
      // The cancel happens inside isCancelled, before the base answer is read. The worker stops at
      // the same question once the archive file exists and one file has been counted.
      if (exists(dir / "d.zip") && j.numberOfFiles() == 1) j.cancel();
    };
  }
  run(job);
  EXPECT_FALSE(job->succeeded());
  EXPECT_EQ(job->result(), CVNLocalizedString("Cancelled"));
  EXPECT_EQ(job->resultTextColor(), QColor(Qt::red));
  EXPECT_EQ(rowsOf(*job).back(), "Failed " + CVNLocalizedString("Cancelled").toStdString());
  EXPECT_EQ(job->status().toStdString(), dir / "d");
  EXPECT_FALSE(exists(dir / "d.zip"));
  // Apart from the first-pass case, at least one file is counted before the cancel takes effect.
  if (at != Interrupt::FirstPass) {
    EXPECT_GE(job->numberOfFiles(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cancellation,
                         testing::Values(CancelCase{"FirstPass", Interrupt::FirstPass},
                                         CancelCase{"SecondPass", Interrupt::SecondPass},
                                         CancelCase{"Closing", Interrupt::Close},
                                         CancelCase{"OnePass", Interrupt::OnePass}),
                         [](const auto& info) { return std::string(info.param.title); });

// a.txt is counted in the first pass and deleted before the second. The second pass then fails
// with the system's text for ENOENT and removes the partial archive.
TEST(CVNArchiveOperation, ItemVanishingAfterTheFirstPassFailsTheJob) {
  TempDir dir;
  makeFolder(dir / "d");
  writeFile(dir / "d/a.txt", "a");
  auto job = makeJob({dir / "d"});
  job->beforeSecondPass = [&](HookedArchiveOperation&) { ::unlink((dir / "d/a.txt").c_str()); };
  run(job);
  EXPECT_FALSE(job->succeeded());
  EXPECT_EQ(rowsOf(*job).back(), "Error No such file or directory (errno = 2)");
  EXPECT_FALSE(exists(dir / "d.zip"));
}

// The item is still there when the job reads its status, gone when the writer
// opens it: the writer's "source missing" is no failure and no row.
TEST(CVNArchiveOperation, ItemVanishingBeforeTheWriterIsCountedAndLogsNothing) {
  TempDir dir;
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  auto job = makeJob({dir / "a.txt", dir / "b.txt"});
  // Set once a.txt has been deleted, so the test can confirm the hook actually ran.
  bool vanished = false;
  // The second pass's first question comes between a.txt's status and its writing.
  job->beforeSecondPass = [&](HookedArchiveOperation& j) {
    // Installed only when the second pass begins, so questions during the first pass leave a.txt
    // in place.
    j.onWorkerQuestion = [&](HookedArchiveOperation&) {
      // std::exchange returns the old flag and sets it to true, so the unlink runs at the first
      // question only.
      if (!std::exchange(vanished, true)) ::unlink((dir / "a.txt").c_str());
    };
  };
  run(job);
  ASSERT_TRUE(job->succeeded()) << job->result().toStdString();
  EXPECT_TRUE(vanished);
  EXPECT_EQ(entriesOf(job->outputPath()), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(rowsOf(*job), std::vector<std::string>{"Log:追加した b.txt"});
  EXPECT_EQ(job->warningCount(), 0u);
  // Two files come from the first-pass count, while "1 B" is only b.txt's one byte, the only data
  // written.
  EXPECT_EQ(job->numberOfFiles(), 2u);
  EXPECT_EQ(job->result().toStdString(), "1 B (2 files, 0 folders)");
}

// The item's parent is a regular file, so making the archive beside it fails with ENOTDIR. That
// Error row is the only row: no start row comes before it.
TEST(CVNArchiveOperation, ArchiveThatCannotBeMadeFailsBeforeTheStartRow) {
  TempDir dir;
  writeFile(dir / "file", "not a folder");
  auto job = makeJob({dir / "file/x.txt"});
  run(job);
  EXPECT_FALSE(job->succeeded());
  ASSERT_EQ(job->logModel()->count(), 1);
  EXPECT_EQ(job->logModel()->row(0).messageKey, QStringLiteral("Error"));
  EXPECT_EQ(job->result(), QStringLiteral("Not a directory (errno = 20)"));
}

// Root reads every folder, so the walk runs with an unprivileged file-system
// identity on the job's own thread (setfsuid drops the file capabilities too).
TEST(CVNArchiveOperation, UnreadableFolderFailsWithTheSystemsText) {
  TempDir dir;
  // With the scratch folder open to all, the lowered identity can still create and remove the
  // archive there, so the only access denied is to d/locked.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  makeFolder(dir / "d");
  makeFolder(dir / "d/locked");
  writeFile(dir / "d/locked/x", "x");
  // Mode 0 makes the locked folder unreadable, which a non-root user cannot get past.
  ASSERT_EQ(::chmod((dir / "d/locked").c_str(), 0), 0);
  auto job = makeJob({dir / "d"});
  const bool root = ::geteuid() == 0;
  // A non-root run is already unprivileged and needs no switch.
  bool dropped = !root;
  // The queue's worker thread ends with the queue, identity and all.
  if (root) {
    job->beforeFirstPass = [&dropped](HookedArchiveOperation&) {
      ::setfsuid(65534);
      dropped = static_cast<int>(::setfsuid(static_cast<uid_t>(-1))) == 65534;
    };
  }
  run(job);
  // Checked after the run because the hook can only report success once the worker has executed
  // it.
  if (!dropped) GTEST_SKIP() << "cannot take an unprivileged file-system identity here";
  EXPECT_FALSE(job->succeeded());
  EXPECT_EQ(job->result(), QStringLiteral("Permission denied"));
  EXPECT_EQ(rowsOf(*job).back(), "Error Permission denied");
  EXPECT_FALSE(exists(dir / "d.zip"));
}

// --- The log window ---

class LogWindow : public testing::TestWithParam<const char*> {
 protected:
  // Switches back to English after each language, so later tests that compare English texts are
  // unaffected.
  void TearDown() override { CVNInstallLocalization(QStringLiteral("en")); }
};

// Screenshots in both languages, for a look at the texts in their columns.
TEST_P(LogWindow, ShowsTheRowsAndToggles) {
  const QString language = QString::fromLatin1(GetParam());
  CVNInstallLocalization(language);
  TempDir dir;
  makeFolder(dir / "d");
  writeFile(dir / "d/a:b.txt", "x");
  writeFile(dir / "d/plain.txt", "y");
  // The missing "gone" adds a second item, which gives the "and 1 more item" title; the summary
  // counts d's two files and d itself.
  auto job = makeJob({dir / "d", dir / "gone"});
  run(job);
  ASSERT_TRUE(job->succeeded());
  QWidget* window = job->logWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  // showLogWindow toggles: this first call shows the hidden window, and the second call below
  // hides it again.
  job->showLogWindow();
  EXPECT_TRUE(window->isVisible());
  const QString first = QString::fromStdString(dir / "d");
  const bool ja = language == u"ja";
  EXPECT_EQ(window->windowTitle(),
            first + (ja ? QStringLiteral(" ほか 1 項目") : QStringLiteral(" and 1 more item")));
  EXPECT_EQ(job->result(), ja ? QStringLiteral("2 B（ファイル 2 個、フォルダ 1 個）")
                              : QStringLiteral("2 B (2 files, 1 folder)"));
  window->resize(640, 240);
  // The screenshot is saved under a name that carries the language, and it must load back as a
  // real image.
  const QString shot =
      CVNSaveScreenshot(window, QStringLiteral("CVNArchiveOperation_log_") + language);
  EXPECT_FALSE(QImage(shot).isNull());
  job->showLogWindow();
  EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, LogWindow, testing::Values("en", "ja"));

}  // namespace
