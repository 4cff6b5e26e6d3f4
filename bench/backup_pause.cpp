// The cost of a backup at a given number of notes (1,000,000 unless given): how long backup:
// takes, and how long a command sent meanwhile waits. The bot copies a few pages per turn of its
// chat thread; a command that arrives during a turn waits for the rest of that turn and then
// runs. So the longest pause is at most the longest turn plus the command's own time; both are
// measured here, through MessageCommands::processCommand and BackupsFeature::backupTurn, as the
// chat thread calls them.
//
// Two runs on the cached note database (bench/note_corpus.h): one with a command (show:N, then
// search:kumquat, alternately) after every turn, one with turns only. Each backup is written
// into backups/ beside the cached database and removed afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/note_corpus.h"
#include "bot/backups/backups_feature.h"
#include "bot/common/backups.h"
#include "bot/core/bot.h"
#include "tests/support/fake_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_options.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double totalMillis = 0;
  int turns = 0;
  double longestTurnMillis = 0;
  double medianTurnMillis = 0;
  double p99TurnMillis = 0;
  double finalTurnMillis = 0;  // the turn that copied the last pages
  double checkMillis = 0;      // from then until the reply (sync, check and rename)
  double longestCommandMillis = 0;
  double medianCommandMillis = 0;
  double longestPauseMillis = 0;  // a turn and the command after it
  std::string reply;
};

// The value below which `share` of `values` lie.
double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

double median(const std::vector<double>& values) {
  return quantile(values, 0.5);
}

// The backup named in a "Backup written: NAME (...)" reply, removed.
void removeBackup(const std::string& databasePath, const std::string& reply) {
  const std::string prefix = "Backup written: ";
  if (reply.rfind(prefix, 0) != 0) return;
  const std::string name =
      reply.substr(prefix.size(), reply.find(' ', prefix.size()) - prefix.size());
  std::error_code ignored;
  std::filesystem::remove(backupFolderFor(databasePath) + "/" + name, ignored);
}

bool measure(const std::string& databasePath, int notes, bool withCommands, Figures* figures) {
  TempFolder folder;
  FakeEnv env;
  Tamberlin bot(&env);
  if (!folder.ok() || !bot.initialise(newTestOptions(folder.path(), databasePath))) return false;
  const std::vector<int32_t> ids = corpus::sampleIds(notes, 1000);
  std::vector<double> turns;
  std::vector<double> commands;
  size_t next = 0;

  const Clock::time_point start = Clock::now();
  Clock::time_point turnStart = Clock::now();
  bot.messages().processCommand("backup:");
  for (;;) {
    const double turn = millisSince(turnStart);
    turns.push_back(turn);
    if (!bot.feature<BackupsFeature>()->backupCopying()) {
      figures->finalTurnMillis = turn;
      break;
    }
    if (withCommands) {
      const std::string command = next % 2 == 0
                                      ? "show:" + std::to_string(ids[(next / 2) % ids.size()])
                                      : std::string("search:") + corpus::kTenHitWord;
      ++next;
      const Clock::time_point commandStart = Clock::now();
      bot.messages().processCommand(command.c_str());
      const double took = millisSince(commandStart);
      commands.push_back(took);
      figures->longestPauseMillis = std::max(figures->longestPauseMillis, turn + took);
    }
    turnStart = Clock::now();
    bot.feature<BackupsFeature>()->backupTurn();
  }
  // The check runs on its own thread; the chat thread looks for its end on its turns.
  const Clock::time_point checkStart = Clock::now();
  while (bot.feature<BackupsFeature>()->backupInProgress()) {
    usleep(1000);
    bot.feature<BackupsFeature>()->backupTurn();
  }
  figures->checkMillis = millisSince(checkStart);
  figures->totalMillis = millisSince(start);
  figures->turns = static_cast<int>(turns.size());
  figures->longestTurnMillis = *std::max_element(turns.begin(), turns.end());
  // A command that arrives during the last turn waits for it too.
  figures->longestPauseMillis =
      std::max(figures->longestPauseMillis, figures->finalTurnMillis + median(commands));
  figures->medianTurnMillis = median(turns);
  figures->p99TurnMillis = quantile(turns, 0.99);
  if (!commands.empty()) {
    figures->longestCommandMillis = *std::max_element(commands.begin(), commands.end());
    figures->medianCommandMillis = median(commands);
  }
  // Only the backup's reply is of interest; the commands' replies are dropped on the way.
  std::string reply;
  for (const std::string& text : bot.replyQueue()->takeAll()) {
    if (text.rfind("Backup ", 0) == 0) reply = text;
  }
  figures->reply = reply;
  removeBackup(databasePath, reply);
  return reply.rfind("Backup written: ", 0) == 0;
}

void print(const char* run, const Figures& f) {
  std::printf(
      "{\"run\": \"%s\", \"total_ms\": %.1f, \"turns\": %d, \"turn_median_ms\": %.3f, "
      "\"turn_p99_ms\": %.3f, \"turn_max_ms\": %.3f, \"final_turn_ms\": %.3f, \"check_ms\": %.1f, "
      "\"command_median_ms\": %.3f, "
      "\"command_max_ms\": %.3f, \"pause_max_ms\": %.3f, \"reply\": \"%s\"}\n",
      run, f.totalMillis, f.turns, f.medianTurnMillis, f.p99TurnMillis, f.longestTurnMillis,
      f.finalTurnMillis, f.checkMillis, f.medianCommandMillis, f.longestCommandMillis,
      f.longestPauseMillis, f.reply.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  std::string error;
  const std::string path = corpus::ensureDatabase(notes, &error);
  if (path.empty()) {
    std::fprintf(stderr, "no database: %s\n", error.c_str());
    return 1;
  }
  std::printf("# %d notes, %d pages per turn\n", notes, BackupsFeature::kBackupPagesPerTurn);
  Figures interleaved;
  Figures alone;
  if (!measure(path, notes, true, &interleaved) || !measure(path, notes, false, &alone)) {
    std::fprintf(stderr, "the backup failed: %s%s\n", interleaved.reply.c_str(),
                 alone.reply.c_str());
    return 1;
  }
  print("with a command after every turn", interleaved);
  print("turns only", alone);
  return 0;
}
