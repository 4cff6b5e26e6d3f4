// Messages that a server with offline storage held while the bot was away, and delivers with a
// delay stamp when it logs in: judged by when they were sent, and a held quit is not obeyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "tests/rig/rig_test.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace rig {
namespace {

using DelayedMessagesTest = RigTest;

TEST_F(DelayedMessagesTest, HeldCommandsRunByTheirStampsAndAHeldQuitIsIgnored) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kOfflineStorage}));
  ChildProcess& owner = startPeerTalkingToBot(owner_);
  ASSERT_TRUE(waitLoggedIn(owner));
  for (const char* line : {kPhrase, "todo:sent while you were away", "quit"}) {
    ASSERT_TRUE(owner.writeLine(line));
  }
  // The bot is offline, so the query fails; its answer comes once the server has stored the three.
  ASSERT_TRUE(barrier(owner, botJid()));

  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(owner), "< Listening...");
  EXPECT_EQ(nextMessageLine(owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(nextMessageLine(owner), "< Ignored a quit sent while I was offline.");

  // Still running, and the window the held phrase opened is open.
  ASSERT_TRUE(owner.writeLine("show:1"));
  EXPECT_EQ(nextMessageLine(owner), "< sent while you were away");
  EXPECT_EQ(nextMessageLine(owner), "< Show finished.");
  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  EXPECT_EQ(bot.countLinesStartingWith("Reconnecting"), 0u);

  Database notes;
  ASSERT_TRUE(notes.open(botSettings().databasePath.c_str(), false));
  EXPECT_EQ(noteRows(notes), std::vector<std::string>{"1|sent while you were away|todo|0"});
}

}  // namespace
}  // namespace rig
