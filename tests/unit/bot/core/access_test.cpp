// Who may command the bot, and when: the owner's account, the phrase, the 900-second window,
// the quit command, and bounced messages.
#include <gloox/message.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"

namespace {

using Replies = std::vector<std::string>;

TEST(SenderTest, OnlyTheOwnersAccountWithAnyResource) {
  struct Case {
    const char* sender;
    bool accepted;
  };
  const Case cases[] = {
      {"owner@localhost", true},
      {"owner@localhost/phone", true},
      {"owner@localhost/", true},
      {"owner@localhostx", false},
      {"owner@localhost.evil", false},
      {"owner@localhos", false},
      {"stranger@localhost/owner@localhost", false},
      {"", false},
      // Compared in normalised form, as the server sends JIDs.
      {"Owner@LocalHost/Phone", true},
      {"owner@LOCALHOST", true},
      {"@localhost/owner", false},
  };
  for (const Case& c : cases) {
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    harness.bot.handleChatText(c.sender, BotHarness::kPhrase);
    EXPECT_EQ(harness.replies(), c.accepted ? Replies{"Listening..."} : Replies{}) << c.sender;
  }
}

// The command account as given (-g) and the senders it takes: compared as normalised bare JIDs;
// an account given with a resource takes that resource only.
TEST(SenderTest, CommandAccountIsNormalisedToo) {
  struct Case {
    const char* account;
    const char* sender;
    bool accepted;
  };
  const Case cases[] = {
      {"Owner@Example.org", "owner@example.org/phone", true},
      {"OWNER@EXAMPLE.ORG", "owner@example.org", true},
      {"owner@example.org/phone", "owner@example.org/phone", true},
      {"owner@example.org/phone", "owner@example.org/laptop", false},
      {"owner@example.org/phone", "owner@example.org", false},
      {"owner@example.org", "owner@example.org.evil/x", false},
      {"commander", "commander", false},  // no account: nobody commands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " <- " + c.sender);
    TempFolder folder;
    Options* options = BotHarness::newOptions(folder);
    options->commandAccount.assign(c.account);
    FakeEnv env;
    Tamberlin bot(&env);
    ASSERT_TRUE(bot.initialise(options));
    bot.handleChatText(c.sender, BotHarness::kPhrase);
    EXPECT_EQ(bot.replyQueue()->takeAll().size(), c.accepted ? 1u : 0u);
  }
}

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

TEST(Quit, OnlyTheExactWordInsideTheWindow) {
  for (const char* notQuit : {"Quit", "quit ", "quit:", " quit"}) {
    BotHarness harness;
    harness.unlock();
    harness.fromOwner(notQuit);
    EXPECT_FALSE(harness.replies().empty()) << notQuit << " goes to the interpreter";
  }
  BotHarness harness;
  harness.fromOwner("quit");  // outside the window: ignored
  harness.unlock();
  harness.fromOwner("quit");
  EXPECT_TRUE(harness.replies().empty()) << "quit sends no reply";
}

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

TEST(Initialise, DatabaseInAMissingFolderFails) {
  TempFolder folder;
  auto* options = new Options;
  options->databasePath.assign((folder.path() + "/missing/notes.db").c_str());
  options->downloadDir.assign((folder.path() + "/downloads/").c_str());
  FakeEnv env;
  Tamberlin bot(&env);
  EXPECT_FALSE(bot.initialise(options));  // options are released by the bot: ASan checks it
  EXPECT_EQ(bot.options(), nullptr);
}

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
  FakeEnv env;
  Tamberlin bot(&env);
  EXPECT_FALSE(bot.initialise(nullptr));
}

constexpr char kEncryptedRefused[] =
    "I read only unencrypted messages. Please turn encryption off for this chat and send it again.";
constexpr char kDelayedQuitIgnored[] = "Ignored a quit sent while I was offline.";
constexpr char kFallback[] =
    "I sent you an OMEMO encrypted message but your client doesn't seem "
    "to support that.";

MessageFacts encrypted() {
  MessageFacts facts;
  facts.encrypted = true;
  return facts;
}

// A message the owner's server held, sent `secondsAgo` before the harness's wall clock says now.
MessageFacts sentAgo(BotHarness& harness, int64_t secondsAgo) {
  MessageFacts facts;
  facts.delayed = true;
  facts.delays.push_back({"localhost", harness.env.wallMillis() - secondsAgo * 1000});
  return facts;
}

// An encrypted message is never a phrase, a command, a note or the pending text; inside the
// window the owner is told why, once per message; outside it nothing happens.
TEST(Encrypted, NeverCommandsAndIsExplainedInsideTheWindow) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.bot.handleChatText("owner@localhost/phone", kFallback, encrypted());
  harness.bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase, encrypted());
  EXPECT_TRUE(harness.replies().empty()) << "outside the window, and no phrase";

  harness.unlock();
  for (const char* body : {kFallback, "todo:secret", "quit", BotHarness::kPhrase}) {
    SCOPED_TRACE(body);
    harness.bot.handleChatText("owner@localhost/phone", body, encrypted());
    EXPECT_EQ(harness.replies(), Replies{kEncryptedRefused});
  }
  harness.bot.handleChatText("stranger@localhost/x", kFallback, encrypted());
  harness.bot.handleChatText("owner@localhost/phone", "", encrypted());  // a key exchange
  EXPECT_TRUE(harness.replies().empty());
  EXPECT_EQ(harness.bot.messages().pendingText(), "");
  EXPECT_FALSE(harness.bot.messages().awaitingAnswer());
  harness.fromOwner("todo:plain");
  EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 1)"}) << "nothing was stored before";
}

// Messages held while the bot was offline are judged by when they were sent.
TEST(Delayed, WindowFollowsTheStampsAndAQuitIsNotObeyed) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int64_t>> sent;  // body, seconds before now
    Replies replies;
  };
  const Case cases[] = {
      {"phrase, note and quit sent a minute ago",
       {{BotHarness::kPhrase, 60}, {"todo:held", 50}, {"quit", 40}, {"quit", 30}},
       {"Listening...", "Stored. (messageId: 1)", kDelayedQuitIgnored}},
      {"a note 901 s after its phrase", {{BotHarness::kPhrase, 2000}, {"todo:late", 1099}}, {}},
      {"a note 900 s after its phrase, then one chained to it",
       {{BotHarness::kPhrase, 2000}, {"todo:in time", 1100}, {"todo:chained", 300}},
       {"Stored. (messageId: 1)", "Stored. (messageId: 2)"}},
      {"a quit outside its window", {{"quit", 10}}, {}},
      {"a note stamped before the phrase",
       {{BotHarness::kPhrase, 60}, {"todo:early", 70}},
       {"Listening..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    for (const auto& [body, secondsAgo] : c.sent) {
      harness.bot.handleChatText("owner@localhost/phone", body, sentAgo(harness, secondsAgo));
    }
    EXPECT_EQ(harness.replies(), c.replies);
  }
}

TEST(Delayed, OldPhraseOpensNoWindowForNow) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // Sent an hour ago: no "Listening...", and a command sent now finds the window closed.
  harness.bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase, sentAgo(harness, 3600));
  harness.fromOwner("show:1");
  EXPECT_TRUE(harness.replies().empty());

  // A stamp from the future counts as now: the window opens, and stays open for 900 s.
  harness.bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase, sentAgo(harness, -600));
  EXPECT_EQ(harness.replies(), Replies{"Listening..."});
  harness.advanceSeconds(900);
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});

  // A delayed message older than the last accepted one leaves the window where it is.
  harness.bot.handleChatText("owner@localhost/phone", "show:1", sentAgo(harness, 800));
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
  harness.advanceSeconds(900);
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), Replies{"Show finished."});
}

// A live quit is still obeyed after a delayed one was ignored (the interpreter would have asked
// "Apply action?" about it).
TEST(Delayed, LiveQuitAfterAnIgnoredOneIsObeyed) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.advanceSeconds(10);
  harness.bot.handleChatText("owner@localhost/phone", "quit", sentAgo(harness, 5));
  EXPECT_EQ(harness.replies(), Replies{kDelayedQuitIgnored});
  harness.fromOwner("quit");
  EXPECT_TRUE(harness.replies().empty());
}

}  // namespace
