// BenchBot: a Tamberlin on a given database file, driven without a server, as the benchmarks
// and the memory check use it.
//
// Contract
// - Owns the bot, its FakeEnv (tests/support/fake_env.h) and a private temporary folder for its
//   downloads, removed with the object.
// - ok() is false when the bot could not be initialised (the database did not open).
// - command() runs one command through Tamberlin::processCommand and returns every reply it
//   queued, in order, leaving the outbox empty. Single thread.
#ifndef TAMBERLIN_BENCH_BENCH_BOT_H_
#define TAMBERLIN_BENCH_BENCH_BOT_H_

#include <deque>
#include <string>

#include "bot/core/bot.h"
#include "tests/support/fake_env.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

class BenchBot {
 public:
  explicit BenchBot(const std::string& databasePath);
  BenchBot(const BenchBot&) = delete;
  BenchBot& operator=(const BenchBot&) = delete;

  bool ok() const { return initialised_; }
  std::deque<std::string> command(const char* text);

 private:
  TempFolder folder_;
  FakeEnv env_;  // the real clocks at the start, standing still; declared before the bot
  Tamberlin bot_{&env_};
  bool initialised_ = false;
};

#endif  // TAMBERLIN_BENCH_BENCH_BOT_H_
