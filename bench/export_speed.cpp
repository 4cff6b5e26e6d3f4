// How fast the notes are exported, per format, at 1,000,000 notes (or the sizes given as
// arguments): the whole `tamberlin --export` path (snapshot, writing, fsync, rename) into a file
// of a temporary folder, and separately the snapshot alone. The database is the benchmarks' note
// corpus with one link recorded for every tenth note and kPages indexed pages (on a private
// copy). Then, per format, two more exports, each in a child process of its own: its peak
// resident memory (less that of a child that exports nothing), while a writer in this process
// stores a note every kWriterPauseMillis (then kStressPauseMillis) through its own connection,
// as a running bot would; the longest any of those stores took is how long the export held the
// bot's writes up.
// Prints one JSON object on standard output; exit status 0 when JSON and CSV reach
// kTargetNotesPerSecond at every size, 1 when not, 2 when the run could not be made.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/note_corpus.h"
#include "bot/common/sql_text.h"
#include "bot/exports/export_file.h"
#include "db/database.h"
#include "db/database_snapshot.h"
#include "db/schema.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultNotes = 1000000;
constexpr double kTargetNotesPerSecond = 100000;
constexpr int kRuns = 3;  // the best of three: the machine is shared
constexpr int kPages = 10000;
constexpr int kPageTextBytes = 20000;  // about a long article's text
// A store a second, as the bot's turns make them at most while it indexes pages; and a store
// every 20 ms, far more than one owner's bot makes, to show the worst case.
constexpr int kWriterPauseMillis = 1000;
constexpr int kStressPauseMillis = 20;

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
  // The pages of the first kPages links, each downloaded and indexed: words of random letters.
  bool ok = database.execute(kDownloadTableStatement);
  for (const char* const* statement = kPageTableStatements; ok && *statement != nullptr;
       ++statement) {
    ok = database.execute(*statement);
  }
  const std::string pages = std::to_string(kPages);
  const std::string half = std::to_string(kPageTextBytes / 2);
  ok = ok && database.execute(
                 ("BEGIN;"
                  "INSERT INTO download(messageId, urlId, link, listFile, folder, state) SELECT "
                  "messageId, id, url, '', '', 'succeeded' FROM url ORDER BY id LIMIT " +
                  pages +
                  ";"
                  "INSERT INTO page(rowid, title, body) SELECT id, 'Page ' || id, "
                  "replace(replace(hex(randomblob(" +
                  half +
                  ")), '0', ' '), '1', ' ') FROM download;"
                  "INSERT INTO pageFile(id, downloadId, messageId, link, file) SELECT id, id, "
                  "messageId, link, '/downloads/' || id || '/index.html' FROM download;"
                  "INSERT INTO pageDone(downloadId, outcome) SELECT id, 'indexed' FROM download;"
                  "COMMIT;")
                     .c_str());
  if (!ok) *error = database.lastError();
  return ok;
}

struct ChildRun {
  long peakKilobytes = -1;
  double writerMaxWaitMillis = 0;
  int writes = 0;
};

// Runs `work` in a child process and, meanwhile, a writer storing notes into `database`; the
// child's peak resident memory and the writer's longest store.
template <typename Work>
ChildRun runInChild(const std::string& database, int writerPauseMillis, Work work) {
  ChildRun result;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) ::_exit(work() ? 0 : 1);
  std::atomic<bool> childDone{false};
  std::thread writer([&] {
    if (writerPauseMillis <= 0) return;
    Database connection;
    if (!connection.open(database.c_str(), false)) return;
    while (!childDone) {
      const Clock::time_point start = Clock::now();
      Transaction transaction(&connection);
      const bool stored =
          transaction.ok() && connection.execute(sql::insertNote("written meanwhile").c_str()) &&
          connection.execute(
              sql::insertBookkeeping(static_cast<int32_t>(connection.lastInsertId()), 0).c_str()) &&
          transaction.commit();
      if (!stored) std::fprintf(stderr, "writer: %s\n", connection.lastError());
      result.writerMaxWaitMillis = std::max(result.writerMaxWaitMillis, secondsSince(start) * 1000);
      ++result.writes;
      // Short naps, so the writer ends soon after the export does.
      for (int slept = 0; slept < writerPauseMillis && !childDone; slept += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, writerPauseMillis)));
      }
    }
  });
  int status = 0;
  struct rusage usage {};
  const pid_t ended = ::wait4(child, &status, 0, &usage);
  childDone = true;
  writer.join();
  if (ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.peakKilobytes = usage.ru_maxrss;
  }
  return result;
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
      if (!snapshot.take(database.c_str(), folder.path(), &error)) {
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
      const uintmax_t bytes = std::filesystem::file_size(target);
      const ChildRun idle = runInChild(database, 0, [] { return true; });
      const ChildRun measured = runInChild(database, kWriterPauseMillis, [&] {
        std::string childError;
        return exportToFile({database, format, 0}, target, &childError);
      });
      const ChildRun stressed = runInChild(database, kStressPauseMillis, [&] {
        std::string childError;
        return exportToFile({database, format, 0}, target, &childError);
      });
      if (idle.peakKilobytes < 0 || measured.peakKilobytes < 0 || stressed.peakKilobytes < 0) {
        std::fprintf(stderr, "export in a child failed\n");
        return 2;
      }
      std::printf(
          "%s\n      {\"format\": \"%s\", \"seconds\": %.3f, \"notes_per_second\": %.0f, "
          "\"bytes\": %ju, \"peak_rss_kb\": %ld, \"writes_meanwhile\": %d, "
          "\"writer_max_wait_ms\": %.1f, \"stress_writes_meanwhile\": %d, "
          "\"stress_writer_max_wait_ms\": %.1f}",
          formatSeparator, extensionOf(format), best, rate, bytes,
          measured.peakKilobytes - idle.peakKilobytes, measured.writes,
          measured.writerMaxWaitMillis, stressed.writes, stressed.writerMaxWaitMillis);
      formatSeparator = ",";
      std::fflush(stdout);
    }
    std::printf("\n    ]}");
  }
  std::printf("\n  ],\n  \"target_met\": %s\n}\n", allMet ? "true" : "false");
  return allMet ? 0 : 1;
}
