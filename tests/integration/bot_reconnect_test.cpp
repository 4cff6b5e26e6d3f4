// The bot outlives its server: a lost connection is retried after the 65-second wait. The test
// sits out that wait, hence "Slow" in its name (ctest label `slow`).
#include <gtest/gtest.h>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using BotReconnectTest = RigTest;

TEST_F(BotReconnectTest, SlowLogsInAgainAfterTheServerRestarts) {
  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));

  ASSERT_TRUE(server().stop());
  EXPECT_TRUE(bot.waitForLine(
      [](const std::string& line) { return line.rfind("Disconnected: ", 0) == 0; }, kReplyTimeout));
  EXPECT_TRUE(bot.waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  ASSERT_NO_FATAL_FAILURE(startServer());

  expectSecondLoginThenQuit(bot);
}

}  // namespace
}  // namespace rig
