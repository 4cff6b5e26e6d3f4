// A server that goes silent without closing the connection: prosody frozen with SIGSTOP keeps
// the bot's TCP connection open, so only the bot's own ping can tell that it is dead. The bot
// must notice within a ping interval plus the ping's time-out, enter the reconnect ladder, and
// log in again once the server is back. It sits out those waits and the 65-second reconnect
// wait, hence "Slow" in its name (ctest label `slow`).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>

#include "chat/chat_engine.h"
#include "tests/rig/rig_test.h"

using namespace tamberlin;

namespace rig {
namespace {

using DeadConnectionTest = RigTest;

// One ping interval of silence, the ping's time-out, the one-second tick and a margin for a
// loaded machine.
constexpr Millis kNoticeTimeout{
    (ChatEngine::kPingIntervalSeconds + ChatEngine::kPingTimeoutSeconds + 30) * 1000};

bool isDisconnectLine(const std::string& line) {
  return line.rfind("Disconnected: ", 0) == 0;
}

TEST_F(DeadConnectionTest, SlowFrozenServerIsNoticedAndTheBotLogsInAgain) {
  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));

  using Clock = std::chrono::steady_clock;
  const auto frozenAt = Clock::now();
  server().signal(SIGSTOP);
  std::string disconnect;
  const bool noticed = bot.waitForLine(isDisconnectLine, kNoticeTimeout, &disconnect);
  const double seconds = std::chrono::duration<double>(Clock::now() - frozenAt).count();
  server().signal(SIGCONT);
  ASSERT_TRUE(noticed) << "the bot did not notice the frozen server";
  std::cout << "frozen server noticed after " << seconds << " s (" << disconnect << ")\n";
  RecordProperty("frozen_server_noticed_ms", static_cast<int>(seconds * 1000));
  ASSERT_TRUE(bot.waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));

  expectSecondLoginThenQuit(bot);
  // One for the frozen server, one for quit: nothing else dropped the connection.
  EXPECT_EQ(bot.countLinesStartingWith("Disconnected: "), 2u);
}

}  // namespace
}  // namespace rig
