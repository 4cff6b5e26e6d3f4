// The tamberlin binary's connection life against a real server: login and identity, the ways a
// run ends, and what it does when it can't log in.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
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
  EXPECT_TRUE(has(std::string("= version version=") + TAMBERLIN_VERSION));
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
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kUntrustedCertificate}));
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

// A setting that can never work ends the run at once, with one line that names it: no prompt,
// no database file, no connection (the server is up, so a run would show "Connected.").
TEST_F(BotConnectionTest, InvalidSettingEndsTheRunBeforeConnecting) {
  struct Case {
    std::string BotSettings::*field;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      {&BotSettings::commandAccount, "commander",
       "Invalid setting -g: 'commander' is not an account (name@server)."},
      {&BotSettings::user, "bot@", "Invalid setting -u: 'bot@' is not an account (name@server)."},
      {&BotSettings::user, "@localhost",
       "Invalid setting -u: '@localhost' is not an account (name@server)."},
      {&BotSettings::server, "localhost:99999",
       "Invalid setting -s: 'localhost:99999' is not a server (host, host:port or [v6addr]:port, "
       "with a port from 1 to 65535)."},
      {&BotSettings::databasePath, "",
       "Invalid setting -d: an empty path would be a temporary database whose notes vanish at "
       "exit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BotSettings settings = botSettings();
    settings.*c.field = c.value;
    ChildProcess& bot = startBot(settings);
    EXPECT_EQ(bot.waitExit(kExitTimeout), 255);
    EXPECT_EQ(bot.lines(), std::vector<std::string>{c.line});
    EXPECT_FALSE(std::filesystem::exists(botSettings().databasePath));
  }
}

// The server sends the owner's JID in its normalised form; the setting may be written otherwise.
TEST_F(BotConnectionTest, CommandAccountInAnyCaseIsObeyed) {
  BotSettings settings = botSettings();
  settings.commandAccount = "Owner@LocalHost";
  ChildProcess& bot = startBot(settings);
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
}

}  // namespace
}  // namespace rig
