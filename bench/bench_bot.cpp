/*
 * Sets up the bot on a database file with test options rooted in its temporary folder, then runs
 * commands and returns the replies each queued.
 */
#include "bench/bench_bot.h"

#include <memory>
#include <new>

#include "tests/support/test_options.h"

BenchBot::BenchBot(const std::string& databasePath) {
  // Without the folder, initialised_ stays false, so ok() reports failure.
  if (!folder_.ok()) return;
  std::unique_ptr<Options> options(newTestOptions(folder_.path(), databasePath));
  initialised_ = bot_.initialise(options.release());
}

std::deque<std::string> BenchBot::command(const char* text) {
  bot_.messages().processCommand(text);
  return bot_.replyQueue()->takeAll();
}
