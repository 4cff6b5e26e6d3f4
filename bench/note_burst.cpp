// A burst of notes: BURST `todo:` handed to the bot at once, as a one-shot client or a resumed
// session delivers them, each answered as the chat thread answers (its replies taken for sending
// right after it, so each "Stored." gets its id), beside raw SQLite storing the same notes with
// one transaction each. Both write into fresh copies of the same cached database, in the same
// temporary folder (the same disk); rounds alternate the sides, and each side's median counts.
// Usage: tamberlin-bench-burst [NOTES_IN_DATABASE (100000)] [BURST (500)] [ROUNDS (3)]
// Prints one line per round and side, then the medians in notes per second.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/note_corpus.h"
#include "bot/common/sql_text.h"
#include "bot/core/bot.h"
#include "tests/support/fake_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_options.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string noteText(int i) {
  return "burst note " + std::to_string(i) + " about the plumber and the kumquat";
}

bool copyDatabase(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::remove(to, error);
  return std::filesystem::copy_file(from, to, error);
}

// Seconds the bot takes for the burst, the last ids written included; negative on failure.
double botBurst(const std::string& database, const TempFolder& folder, int burst) {
  FakeEnv env;
  Tamberlin bot(&env);
  if (!bot.initialise(newTestOptions(folder.path(), database))) return -1;
  const std::string owner = std::string(kTestOwner) + "/bench";
  const auto drop = [](std::deque<Reply>& replies) { replies.clear(); };
  bot.handleChatText(owner.c_str(), kTestPhrase);
  bot.deliverReplies(drop);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < burst; ++i) {
    MessageFacts facts;
    facts.id = "burst-" + std::to_string(i);
    const std::string text = "todo:" + noteText(i);
    bot.handleChatText(owner.c_str(), text.c_str(), facts);
    bot.deliverReplies(drop);
  }
  bot.messages().flushSentNotes();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bot.cleanup();
  return seconds;
}

// Seconds raw SQLite takes for the same notes, one transaction each; negative on failure.
double rawBurst(const std::string& database, int burst) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  const auto run = [&](const std::string& statement) {
    return sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  bool ok = true;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < burst && ok; ++i) {
    ok = run("BEGIN") && run(sql::insertNote(noteText(i).c_str())) &&
         run(sql::insertBookkeeping(static_cast<int32_t>(sqlite3_last_insert_rowid(db)), 0)) &&
         run("COMMIT");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close(db);
  return ok ? seconds : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int burst = argc > 2 ? std::atoi(argv[2]) : 500;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  std::string error;
  const std::string cached = corpus::ensureDatabase(notes, &error);
  TempFolder folder;
  if (cached.empty() || !folder.ok() || burst <= 0 || rounds <= 0) {
    std::fprintf(stderr, "cannot run: %s\n", error.empty() ? "bad arguments" : error.c_str());
    return 1;
  }
  const std::string copy = folder.file("burst.db");
  std::vector<double> bot;
  std::vector<double> raw;
  for (int round = 1; round <= rounds; ++round) {
    if (!copyDatabase(cached, copy)) return 1;
    const double botSeconds = botBurst(copy, folder, burst);
    if (!copyDatabase(cached, copy)) return 1;
    const double rawSeconds = rawBurst(copy, burst);
    if (botSeconds <= 0 || rawSeconds <= 0) {
      std::fprintf(stderr, "round %d failed\n", round);
      return 1;
    }
    bot.push_back(burst / botSeconds);
    raw.push_back(burst / rawSeconds);
    std::printf("round %d: bot %.0f notes/s, raw SQLite %.0f notes/s\n", round, bot.back(),
                raw.back());
  }
  std::printf(
      "%d todo: at once into %d notes, median of %d rounds: bot %.0f notes/s, raw SQLite "
      "(one transaction per note) %.0f notes/s, bot/raw %.2f\n",
      burst, notes, rounds, median(bot), median(raw), median(bot) / median(raw));
  return 0;
}
