// Who may command the running bot, and when: through the real server, with the owner and a
// stranger as separate logged-in accounts. A reply that should not exist would arrive before
// the one the test waits for, because the bot answers the owner in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

class BotAccessTest : public BotAndOwnerTest {};

TEST_F(BotAccessTest, OwnerCommandsWaitForThePhrase) {
  // Before the phrase: a note and even quit are ignored.
  ASSERT_TRUE(owner->writeLine("todo:before the phrase"));
  ASSERT_TRUE(owner->writeLine("quit"));
  // Text after the phrase doesn't matter, and isn't run as a command.
  ASSERT_TRUE(owner->writeLine(std::string(kPhrase) + " todo:not a command"));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(owner->writeLine("todo:inside the window"));
  const std::optional<std::string> stored = nextMessageLine(*owner);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rfind("< Stored. (messageId: 1)", 0), 0u) << *stored;
  EXPECT_TRUE(bot->running());
}

TEST_F(BotAccessTest, StrangerCanNeitherOpenTheWindowNorCommand) {
  ChildProcess& stranger = startPeerTalkingToBot(stranger_);
  ASSERT_TRUE(waitLoggedIn(stranger));

  ASSERT_TRUE(stranger.writeLine(kPhrase));
  ASSERT_TRUE(barrier(stranger, botJid()));
  // Had the stranger's phrase opened the window, this note would be stored and answered.
  ASSERT_TRUE(owner->writeLine("todo:while closed"));
  ASSERT_TRUE(owner->writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");

  // The window is open now, but not for the stranger.
  ASSERT_TRUE(stranger.writeLine("todo:from the stranger"));
  ASSERT_TRUE(stranger.writeLine("quit"));
  ASSERT_TRUE(barrier(stranger, botJid()));
  ASSERT_TRUE(owner->writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");
  EXPECT_TRUE(bot->running());
  EXPECT_EQ(bot->countLinesStartingWith("Disconnected: "), 0u);

  stranger.closeStdin();
  EXPECT_EQ(stranger.waitExit(kExitTimeout), 0);
  EXPECT_EQ(stranger.countLinesStartingWith("< "), 0u) << "the stranger got a reply";
}

// A message that the owner's client encrypted in a way the bot cannot read carries only a
// fallback body: never the phrase, never a command; inside the window the owner is told. With
// encryption off, the owner is asked to send it unencrypted.
TEST_F(BotAccessTest, EncryptedMessagesAreExplainedAndNeverRun) {
  struct Mode {
    std::vector<std::string> arguments;
    const char* answer;
  };
  const Mode modes[] = {
      {{},
       "< I could not read that encrypted message, so I did not run it. I read OMEMO as "
       "Conversations, Dino, Gajim and Profanity send it."},
      {{"--encryption", "off"},
       "< I read only unencrypted messages. Please turn encryption off for this chat and send it "
       "again."},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.answer);
    if (!mode.arguments.empty()) {
      // The same owner, with a bot started again with the other setting.
      ASSERT_TRUE(owner->writeLine("quit"));
      ASSERT_EQ(bot->waitExit(kExitTimeout), 0);
      BotSettings settings = botSettings();
      settings.leadingArguments = mode.arguments;
      bot = &startBot(settings);
      ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    }
    ASSERT_TRUE(owner->writeLine(std::string("/encrypted ") + kPhrase));
    ASSERT_TRUE(owner->writeLine(kPhrase));
    EXPECT_EQ(nextMessageLine(*owner), "< Listening...") << "the encrypted phrase was answered";
    for (const char* body : {"/encrypted todo:secret", "/encrypted quit"}) {
      ASSERT_TRUE(owner->writeLine(body));
      EXPECT_EQ(nextMessageLine(*owner), mode.answer);
    }
    ASSERT_TRUE(owner->writeLine("todo:plain"));
    EXPECT_EQ(nextMessageLine(*owner),
              "< Stored. (messageId: " + std::to_string(mode.arguments.empty() ? 1 : 2) + ")");
    EXPECT_TRUE(bot->running());
  }
}

// The server passes a client's delay stamps on as they were written. Inside the window, one
// that claims the server's domain and a time before the phrase is not believed to be inside it;
// one without a writer counts as sent now.
TEST_F(BotAccessTest, ForgedStampsThroughTheServer) {
  ASSERT_TRUE(owner->writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");
  const std::string to = bot_.jid();
  ASSERT_TRUE(owner->writeLine("/raw <message to='" + to +
                               "' type='chat' id='forged1'><body>todo:stamped in 2001</body>"
                               "<delay xmlns='urn:xmpp:delay' from='localhost' "
                               "stamp='2001-01-01T00:00:00Z'/></message>"));
  ASSERT_TRUE(owner->writeLine("/raw <message to='" + to +
                               "' type='chat' id='forged2'><body>todo:counts as now</body>"
                               "<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>"
                               "</message>"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(quitAndReadNotes(), std::vector<std::string>{"1|counts as now|todo"});
}

// Not an assertion: reports how long the phrase takes from the owner's peer to the reply.
TEST_F(BotAccessTest, PhraseRoundTrip) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> millis;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    ASSERT_TRUE(owner->writeLine(kPhrase));
    ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::cout << "phrase round trip over 10 runs (ms): min " << millis.front() << ", median "
            << millis[millis.size() / 2] << ", max " << millis.back() << "\n";
  RecordProperty("round_trip_median_ms", static_cast<int>(millis[millis.size() / 2]));
}

}  // namespace
}  // namespace rig
