#include "bench/bench_bot.h"

#include <memory>
#include <new>

BenchBot::BenchBot(const std::string& databasePath) {
  if (!folder_.ok()) return;
  std::unique_ptr<Options> options(new (std::nothrow) Options);
  if (!options) return;
  options->username.assign("bot@localhost");
  options->password.assign("unused");
  options->server.assign("");
  options->downloadDir.assign((folder_.path() + "/downloads/").c_str());
  options->databasePath.assign(databasePath.c_str());
  options->commandAccount.assign("owner@localhost");
  options->commandPhrase.assign("unused");
  options->listenReply.assign("Listening...");
  initialised_ = bot_.initialise(options.release());
}

std::deque<std::string> BenchBot::command(const char* text) {
  bot_.processCommand(text);
  return bot_.outbox()->takeAll();
}
