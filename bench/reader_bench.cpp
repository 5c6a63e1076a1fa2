// Extraction of many entries that share one name: every entry after the first
// takes a free name, so the cost per entry must not grow with the number of
// names already handed out. The headline extracts 65,535 stored entries all
// named "x.txt" (the most one archive holds without Zip64 counts).
//
// Entries that fail (an unsupported method) give their name back; the search
// for the next one must still not walk the names taken before them:
// failing_repeats_vs_succeeding= is the time of an archive of "x", "x 2" ...
// "x 3000" and 3,000 more "x" that fail, over the same archive whose repeats
// succeed (at most 2).
//
//   build/bench/reader_bench    prints repeated_names_entries_per_s=N and
//                               failing_repeats_vs_succeeding=R after the table
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/CVNZipCentralFileHeader.h"
#include "engine/CVNZipFileReader.h"
#include "engine/CVNZipFileWriter.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder removed with everything in it.
struct Scratch {
  std::string path;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/reader_bench.XXXXXX";
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// An archive of `count` stored one-byte entries, all named "x.txt".
std::string repeatedNameArchive(const Scratch& scratch, int count) {
  const std::string source = scratch.path + "/source.txt", archive = scratch.path + "/x.zip";
  std::FILE* file = std::fopen(source.c_str(), "w");
  std::fputc('x', file);
  std::fclose(file);
  CVNZipFileWriter writer(archive);
  for (int i = 0; i < count; ++i) writer.writeFileName(u"x.txt", source, 0);
  writer.closeFile();
  return archive;
}

// Extracts every entry into a new folder; the number of entries that succeeded.
int extractAll(const std::string& archive, const std::string& folder) {
  fs::create_directory(folder);
  auto reader = CVNZipFileReader::withZipFileAtPath(archive);
  reader->setDirectoryPath(folder);
  int succeeded = 0;
  while (auto header = reader->readCentralFileHeader())
    succeeded += reader->decompressFileDataRelativeToCentralFileHeader(*header) == 0;
  return succeeded;
}

// "x", "x 2" ... "x `count`", then `count` entries "x", whose method is 99
// when `failing`.
std::string numberedThenRepeatedArchive(const Scratch& scratch, int count, bool failing) {
  const std::string source = scratch.path + "/source", archive = scratch.path + "/n.zip";
  std::FILE* file = std::fopen(source.c_str(), "w");
  std::fputc('x', file);
  std::fclose(file);
  {
    CVNZipFileWriter writer(archive);
    writer.writeFileName(u"x", source, 0);
    for (int i = 2; i <= count; ++i) {
      const std::string name = "x " + std::to_string(i);
      writer.writeFileName(std::u16string(name.begin(), name.end()), source, 0);
    }
    for (int i = 0; i < count; ++i) writer.writeFileName(u"x", source, 0);
    writer.closeFile();
  }
  if (failing) {
    std::FILE* f = std::fopen(archive.c_str(), "r+b");
    std::vector<unsigned char> bytes(std::filesystem::file_size(archive));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    auto le = [&](size_t at, int width) {
      size_t v = 0;
      for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes[at + i];
      return v;
    };
    // The central records of the repeats: the last `count` of them.
    std::vector<size_t> records;
    for (size_t at = le(bytes.size() - 6, 4); le(at, 4) == 0x02014B50;
         at += 46 + le(at + 28, 2) + le(at + 30, 2) + le(at + 32, 2))
      records.push_back(at);
    for (size_t i = records.size() - size_t(count); i < records.size(); ++i) {
      std::fseek(f, long(records[i] + 10), SEEK_SET);
      std::fputc(99, f);
    }
    std::fclose(f);
  }
  return archive;
}

double secondsToExtract(const std::string& archive, const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  extractAll(archive, folder);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three rounds each.
double failingRepeatsVsSucceeding() {
  constexpr int kCount = 3000;
  Scratch failing, succeeding;
  const std::string bad = numberedThenRepeatedArchive(failing, kCount, true);
  const std::string good = numberedThenRepeatedArchive(succeeding, kCount, false);
  double badSeconds = 1e9, goodSeconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    const std::string folder = "/out" + std::to_string(round);
    badSeconds = std::min(badSeconds, secondsToExtract(bad, failing.path + folder));
    goodSeconds = std::min(goodSeconds, secondsToExtract(good, succeeding.path + folder));
  }
  return badSeconds / goodSeconds;
}

void BM_ExtractRepeatedNames(benchmark::State& state) {
  Scratch scratch;
  const std::string archive = repeatedNameArchive(scratch, static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(extractAll(archive, scratch.path + "/" + std::to_string(round++)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtractRepeatedNames)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

double repeatedNamesEntriesPerSecond() {
  constexpr int kEntries = 65535;
  Scratch scratch;
  const std::string archive = repeatedNameArchive(scratch, kEntries);
  const auto start = std::chrono::steady_clock::now();
  const int succeeded = extractAll(archive, scratch.path + "/out");
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (succeeded != kEntries) std::fprintf(stderr, "only %d entries succeeded\n", succeeded);
  return kEntries / seconds.count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("repeated_names_entries_per_s=%.0f\n", repeatedNamesEntriesPerSecond());
  std::printf("failing_repeats_vs_succeeding=%.2f\n", failingRepeatsVsSucceeding());
  return 0;
}
