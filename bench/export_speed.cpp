// How fast the notes are exported, per format, at 1,000,000 notes (or the sizes given as
// arguments): the whole `tamberlin --export` path (snapshot, writing, fsync, rename) into a file
// of a temporary folder, and separately the snapshot alone, which is as long as a running bot's
// stores may have to wait. The database is the benchmarks' note corpus with one link recorded
// for every tenth note (on a private copy).
// Prints one JSON object on standard output; exit status 0 when JSON and CSV reach
// kTargetNotesPerSecond at every size, 1 when not, 2 when the run could not be made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/note_corpus.h"
#include "bot/export_file.h"
#include "db/database.h"
#include "db/database_snapshot.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultNotes = 1000000;
constexpr double kTargetNotesPerSecond = 100000;
constexpr int kRuns = 3;  // the best of three: the machine is shared

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A copy of the corpus with a link under every tenth note, as a bot would have recorded it.
bool prepareCopy(int notes, const std::string& copy, std::string* error) {
  const std::string source = corpus::ensureDatabase(notes, error);
  if (source.empty()) return false;
  std::error_code failure;
  std::filesystem::copy_file(source, copy, failure);
  if (failure) {
    *error = failure.message();
    return false;
  }
  Database database;
  if (!database.open(copy.c_str(), false) ||
      !database.execute("INSERT INTO url(messageId, url, visitedCount, added) SELECT id, "
                        "'https://example.org/page/' || id, 0, added FROM message WHERE id % 10 "
                        "= 0")) {
    *error = database.lastError();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(kDefaultNotes);

  bool allMet = true;
  std::printf("{\n  \"target_notes_per_second\": %.0f,\n  \"runs\": [", kTargetNotesPerSecond);
  const char* separator = "";
  for (int notes : sizes) {
    TempFolder folder("tamberlin-bench-export");
    const std::string database = folder.file("notes.db");
    std::string error;
    if (!folder.ok() || !prepareCopy(notes, database, &error)) {
      std::fprintf(stderr, "cannot prepare %d notes: %s\n", notes, error.c_str());
      return 2;
    }
    double snapshotSeconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      const Clock::time_point start = Clock::now();
      DatabaseSnapshot snapshot;
      if (!snapshot.take(database.c_str(), &error)) {
        std::fprintf(stderr, "snapshot: %s\n", error.c_str());
        return 2;
      }
      snapshotSeconds = std::min(snapshotSeconds, secondsSince(start));
    }
    std::printf(
        "%s\n    {\"notes\": %d, \"database_bytes\": %ju, \"snapshot_seconds\": %.3f, "
        "\"formats\": [",
        separator, notes, static_cast<uintmax_t>(std::filesystem::file_size(database)),
        snapshotSeconds);
    separator = ",";
    const char* formatSeparator = "";
    for (ExportFormat format : {ExportFormat::kJson, ExportFormat::kCsv, ExportFormat::kMarkdown}) {
      const std::string target = folder.file(std::string("out.") + extensionOf(format));
      double best = 1e9;
      for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        if (!exportToFile({database, format, 0}, target, &error)) {
          std::fprintf(stderr, "export: %s\n", error.c_str());
          return 2;
        }
        best = std::min(best, secondsSince(start));
      }
      const double rate = notes / best;
      if (format != ExportFormat::kMarkdown && rate < kTargetNotesPerSecond) allMet = false;
      std::printf(
          "%s\n      {\"format\": \"%s\", \"seconds\": %.3f, \"notes_per_second\": %.0f, "
          "\"bytes\": %ju}",
          formatSeparator, extensionOf(format), best, rate,
          static_cast<uintmax_t>(std::filesystem::file_size(target)));
      formatSeparator = ",";
      std::fflush(stdout);
    }
    std::printf("\n    ]}");
  }
  std::printf("\n  ],\n  \"target_met\": %s\n}\n", allMet ? "true" : "false");
  return allMet ? 0 : 1;
}
