// Resident memory of a bot after 100 commands and after 10,000 (and 20,000, to tell a leak from
// warm-up), in one process that does nothing else. The bot works on a copy of the 1e5-note
// database; the commands cycle through storing, searching, listing, deleting and the question
// dialogue, each answering as much at the end of the run as at its start.
// Prints one JSON object on standard output; exit status 0 when RSS after 10,000 commands is at
// most 1.05 times RSS after 100, 1 when not, 2 when the run could not be made.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_bot.h"
#include "bench/note_corpus.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kNotes = 100000;
constexpr int kCheckpoints[] = {100, 10000, 20000};
constexpr double kAllowedGrowth = 1.05;

// VmRSS of this process in KiB, or -1.
long residentKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

// Command number `n` of the cycle.
std::string commandText(int n, const std::vector<int32_t>& ids) {
  switch (n % 8) {
    case 0:
      return "todo:memory check note number " + std::to_string(n);
    case 1:
      return std::string("search:") + corpus::kTenHitWord;
    case 2:
      return "show:" + std::to_string(ids[static_cast<size_t>(n) % ids.size()]);
    case 3:
      return std::string("show:") + corpus::kListedAction;
    case 4:
      return std::string("search:") + corpus::kThousandHitWord;
    case 5:
      return "call the plumber " + std::to_string(n);  // names no action: the question
    case 6:
      return "no";
    default:
      // Not show:today: the notes stored here are today's, so its answer would grow with the run.
      return "delete:" + std::to_string(ids[static_cast<size_t>(n / 8) % ids.size()]);
  }
}

}  // namespace

int main() {
  std::string error;
  const std::string source = corpus::ensureDatabase(kNotes, &error);
  TempFolder folder;
  if (source.empty() || !folder.ok()) {
    std::fprintf(stderr, "no database: %s\n", error.c_str());
    return 2;
  }
  const std::string copy = folder.file("notes.db");
  std::error_code fileError;
  std::filesystem::copy_file(source, copy, fileError);
  if (fileError) {
    std::fprintf(stderr, "could not copy %s: %s\n", source.c_str(), fileError.message().c_str());
    return 2;
  }
  const std::vector<int32_t> ids = corpus::sampleIds(kNotes, 64);

  long rss[sizeof kCheckpoints / sizeof kCheckpoints[0]] = {};
  {
    BenchBot bot(copy);
    if (!bot.ok()) {
      std::fprintf(stderr, "the bot could not open %s\n", copy.c_str());
      return 2;
    }
    int done = 0;
    size_t replies = 0;
    for (size_t checkpoint = 0; checkpoint < sizeof kCheckpoints / sizeof kCheckpoints[0];
         ++checkpoint) {
      for (; done < kCheckpoints[checkpoint]; ++done) {
        replies += bot.command(commandText(done, ids).c_str()).size();
      }
      rss[checkpoint] = residentKib();
    }
    std::fprintf(stderr, "%d commands, %zu replies\n", done, replies);
  }
  const double ratio = static_cast<double>(rss[1]) / static_cast<double>(rss[0]);
  const bool holds = rss[0] > 0 && ratio <= kAllowedGrowth;
  std::printf(
      "{\"notes\": %d, \"rss_kib_after_100\": %ld, \"rss_kib_after_10000\": %ld, "
      "\"rss_kib_after_20000\": %ld, \"ratio_10000_to_100\": %.4f, \"target\": %.2f, "
      "\"holds\": %s}\n",
      kNotes, rss[0], rss[1], rss[2], ratio, kAllowedGrowth, holds ? "true" : "false");
  return holds ? 0 : 1;
}
