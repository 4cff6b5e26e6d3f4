// Who may command the bot, and when: the owner's account, the phrase, the 900-second window,
// the quit command, and bounced messages.
#include <gloox/message.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot_harness.h"

namespace {

using Replies = std::vector<std::string>;

// Each case gets a new harness, so a phrase accepted in one case cannot open the window for a
// later case. Only the bare owner address, with or without a resource after the slash, gets the
// listen reply.
TEST(SenderTest, OnlyTheOwnersAccountWithAnyResource) {
  struct Case {
    const char* sender;
    bool accepted;
  };
  // The near misses cover a longer domain, a shortened domain, a suffixed domain, and the owner's
  // address hidden inside a stranger's resource.
  const Case cases[] = {
      {"owner@localhost", true},
      {"owner@localhost/phone", true},
      {"owner@localhost/", true},
      {"owner@localhostx", false},
      {"owner@localhost.evil", false},
      {"owner@localhos", false},
      {"stranger@localhost/owner@localhost", false},
      {"", false},
  };
  for (const Case& c : cases) {
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    harness.bot.handleChatText(c.sender, BotHarness::kPhrase);
    EXPECT_EQ(harness.replies(), c.accepted ? Replies{"Listening..."} : Replies{}) << c.sender;
  }
}

// A command sent before the phrase gets no reply. A message carrying the phrase followed by more
// text still opens the window.
TEST(Window, ClosedUntilThePhrase) {
  BotHarness harness;
  harness.fromOwner("show:1");
  EXPECT_TRUE(harness.replies().empty());
  harness.fromOwner("open sesame, and more");
  EXPECT_EQ(harness.replies(), Replies{"Listening..."});
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
}

TEST(Window, StrangersPhraseChangesNothing) {
  BotHarness harness;
  harness.bot.handleChatText("stranger@localhost/x", BotHarness::kPhrase);
  harness.fromOwner("show:1");
  EXPECT_TRUE(harness.replies().empty());
}

// At 900 s the window is still open, and the accepted show restarts it. Another 901 s then closes
// it. The rejected show does not restart the window, so it stays closed a second later.
TEST(Window, OpenAt900SecondsClosedAt901) {
  BotHarness harness;
  harness.unlock();
  harness.advanceSeconds(900);
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
  harness.advanceSeconds(901);
  harness.fromOwner("show:1");
  EXPECT_TRUE(harness.replies().empty());
  harness.advanceSeconds(1);
  harness.fromOwner("show:1");
  EXPECT_TRUE(harness.replies().empty()) << "stays closed until the phrase";
  harness.unlock();
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
}

// The two advances add up to 800 + 800 = 1600 s, which is past the 900-second window. The reply
// therefore shows that the empty message at 800 s restarted the window.
TEST(Window, AnyAcceptedMessageRestartsIt) {
  BotHarness harness;
  harness.unlock();
  harness.advanceSeconds(800);
  harness.fromOwner("");  // an empty body does nothing but restart the window
  EXPECT_TRUE(harness.replies().empty());
  harness.advanceSeconds(800);
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
}

// Each variant in case, spacing or punctuation must draw some reply, which proves it reached the
// interpreter instead of quitting.
TEST(Quit, OnlyTheExactWordInsideTheWindow) {
  for (const char* notQuit : {"Quit", "quit ", "quit:", " quit"}) {
    BotHarness harness;
    harness.unlock();
    harness.fromOwner(notQuit);
    EXPECT_FALSE(harness.replies().empty()) << notQuit << " goes to the interpreter";
  }
  // The same harness takes a quit before and after unlock, and neither of them may produce a
  // reply.
  BotHarness harness;
  harness.fromOwner("quit");  // outside the window: ignored
  harness.unlock();
  harness.fromOwner("quit");
  EXPECT_TRUE(harness.replies().empty()) << "quit sends no reply";
}

// Both messages share sender, recipient and body, and only the Error type differs. That type alone
// keeps the bounce out of the interpreter.
TEST(Bounces, AreNeverCommands) {
  BotHarness harness;
  harness.unlock();
  gloox::Message bounce(gloox::Message::Error, gloox::JID("bot@localhost"), "show:1");
  bounce.setFrom(gloox::JID("owner@localhost/phone"));
  harness.bot.handleMessage(bounce, nullptr);
  EXPECT_TRUE(harness.replies().empty());

  gloox::Message chat(gloox::Message::Chat, gloox::JID("bot@localhost"), "show:1");
  chat.setFrom(gloox::JID("owner@localhost/phone"));
  harness.bot.handleMessage(chat, nullptr);
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
}

// The database's parent folder is never created, so initialise fails and options() stays null.
TEST(Initialise, DatabaseInAMissingFolderFails) {
  TempFolder folder;
  auto* options = new Options;
  options->databasePath.assign((folder.path() + "/missing/notes.db").c_str());
  options->downloadDir.assign((folder.path() + "/downloads/").c_str());
  Tamberlin bot;
  EXPECT_FALSE(bot.initialise(options));  // options are released by the bot: ASan checks it
  EXPECT_EQ(bot.options(), nullptr);
}

// The harness bot is already initialised. The second call must adopt the new options and create
// their database file and download folder.
TEST(Initialise, ASecondCallReleasesTheFirstOptions) {
  BotHarness harness;
  auto* options = new Options;
  options->databasePath.assign(harness.folder.file("other.db").c_str());
  options->downloadDir.assign(harness.folder.file("d2/").c_str());
  options->commandAccount.assign("someone@localhost");
  options->commandPhrase.assign("x");
  EXPECT_TRUE(harness.bot.initialise(options));
  EXPECT_EQ(harness.bot.options(), options);
  EXPECT_TRUE(std::filesystem::exists(harness.folder.file("other.db")));
  EXPECT_TRUE(std::filesystem::is_directory(harness.folder.file("d2")));
}

TEST(Initialise, NoOptionsFails) {
  Tamberlin bot;
  EXPECT_FALSE(bot.initialise(nullptr));
}

}  // namespace
