// The tamberlin binary's connection life against a real server: login and identity, the ways a
// run ends, and what it does when it can't log in.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using BotConnectionTest = RigTest;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST_F(BotConnectionTest, LogsInAndAnswersVersionAndDiscoveryQueries) {
  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));

  // Any account may ask; the answers come from the bot's own resource.
  ChildProcess& peer = startPeer(stranger_, {"--version-of", botJid(), "--disco-of", botJid()});
  peer.closeStdin();
  ASSERT_EQ(peer.waitExit(kExitTimeout), 0);
  const std::vector<std::string>& answers = peer.lines();
  auto has = [&](const std::string& line) {
    return std::find(answers.begin(), answers.end(), line) != answers.end();
  };
  EXPECT_TRUE(has("= version name=Tamberlin"));
  EXPECT_TRUE(has("= version version=0.1"));
  EXPECT_TRUE(has("= version os=Linux"));
  EXPECT_EQ(peer.countLinesStartingWith("= identity category=client type=bot "), 1u);
  EXPECT_EQ(peer.countLinesStartingWith("= identity "), 1u);
  EXPECT_TRUE(has("= feature http://jabber.org/protocol/chatstates"));
  EXPECT_TRUE(has("= disco done"));
  EXPECT_TRUE(bot.running());
}

TEST_F(BotConnectionTest, ServerSettingTakesAPortAndAnIpv6Address) {
  // The rig's server listens on 127.0.0.1 and ::1; its certificate names both.
  for (const char* server : {"localhost:5222", "127.0.0.1", "[::1]:5222", "::1"}) {
    SCOPED_TRACE(server);
    BotSettings settings = botSettings();
    settings.server = server;
    ChildProcess& bot = startBot(settings);
    EXPECT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
    bot.signal(SIGTERM);
    bot.waitExit(kExitTimeout);
  }
}

TEST_F(BotConnectionTest, WrongPasswordEndsTheRunWithoutReconnecting) {
  BotSettings settings = botSettings();
  settings.password = "wrong-password";
  ChildProcess& bot = startBot(settings);
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  EXPECT_EQ(bot.lines(),
            (std::vector<std::string>{"Disconnected: 16", "Authentication failed, reason: 7"}));
}

TEST_F(BotConnectionTest, ServerCertificateFromAnUntrustedCaGetsNoLogin) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer(ServerMode::kUntrustedCertificate));
  ChildProcess& bot = startBot();
  // A refused certificate is a lost connection like any other: the bot waits to try again.
  EXPECT_TRUE(bot.waitForLine(
      [](const std::string& line) { return startsWith(line, "Disconnected: "); }, kLoginTimeout));
  EXPECT_TRUE(bot.waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  EXPECT_EQ(bot.countLines("Connected."), 0u);
  EXPECT_TRUE(bot.running());
}

TEST_F(BotConnectionTest, DatabaseInAMissingFolderStopsBeforeConnecting) {
  BotSettings settings = botSettings();
  settings.databasePath = dir() + "/no-such-folder/notes.db";
  ChildProcess& bot = startBot(settings);
  EXPECT_EQ(bot.waitExit(kExitTimeout), 255);
  EXPECT_EQ(bot.lines(),
            (std::vector<std::string>{"Could not create a new Tamberlin, quitting..."}));
}

TEST_F(BotConnectionTest, QuitFromTheOwnerEndsTheRunWithoutReplyOrReconnect) {
  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  EXPECT_EQ(bot.countLinesStartingWith("Disconnected: "), 1u);
  EXPECT_EQ(bot.countLinesStartingWith("Reconnecting"), 0u);
  owner.closeStdin();
  EXPECT_EQ(owner.waitExit(kExitTimeout), 0);
  EXPECT_EQ(owner.countLinesStartingWith("< "), 1u) << "quit got a reply";
}

}  // namespace
}  // namespace rig
