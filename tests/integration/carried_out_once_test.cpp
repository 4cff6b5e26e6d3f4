// Every command carried out once, and delivery receipts, through the real server: the owner's
// client sends a message twice under one id (as after a resumed stream), asks for receipts, and
// looks up the bot's features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

class CarriedOutOnceTest : public BotAndOwnerTest {
 protected:
  void openWindow() {
    ASSERT_TRUE(owner->writeLine(kPhrase));
    ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  }

  // Quits the bot and gives the number of notes in its database file.
  size_t quitAndCountNotes() { return quitAndReadNotes().size(); }
};

TEST_F(CarriedOutOnceTest, TheSameStanzaTwiceIsStoredOnceAndReceiptedTwice) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_TRUE(owner->writeLine("/id twice-1 todo:sent twice"));
  ASSERT_TRUE(owner->writeLine("/id twice-1 todo:sent twice"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  // The bot answers in order: a second "Stored." would come before this.
  ASSERT_NO_FATAL_FAILURE(openWindow());
  // The client still waits for a receipt of the message it sent again: it gets one.
  EXPECT_EQ(owner->countLines("= received twice-1"), 2u);
  EXPECT_EQ(quitAndCountNotes(), 1u);
}

// Sent again under a new stanza id, as a client does after a reconnect of its own: the origin-id
// tells it is the same message.
TEST_F(CarriedOutOnceTest, TheSameOriginIdTwiceIsStoredOnce) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_TRUE(owner->writeLine("/origin origin-7 first-7 todo:with an origin-id"));
  ASSERT_TRUE(owner->writeLine("/origin origin-7 again-7 todo:with an origin-id"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  ASSERT_NO_FATAL_FAILURE(openWindow());
  EXPECT_EQ(owner->countLines("= received first-7"), 1u);
  EXPECT_EQ(owner->countLines("= received again-7"), 1u);
  EXPECT_EQ(quitAndCountNotes(), 1u);
}

TEST_F(CarriedOutOnceTest, ReceiptsOnlyForTheOwnersMessagesInTheWindow) {
  ChildProcess& stranger = startPeerTalkingToBot(stranger_);
  ASSERT_TRUE(waitLoggedIn(stranger));
  ASSERT_TRUE(owner->writeLine("/id before-1 todo:before the phrase"));
  ASSERT_TRUE(owner->writeLine("/id phrase-1 " + std::string(kPhrase)));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(stranger.writeLine("/id stranger-1 todo:from the stranger"));
  ASSERT_TRUE(barrier(stranger, botJid()));
  ASSERT_TRUE(owner->writeLine("/id inside-1 todo:inside"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(owner->countLines("= received before-1"), 0u);
  EXPECT_EQ(owner->countLines("= received phrase-1"), 1u);
  EXPECT_EQ(owner->countLines("= received inside-1"), 1u);
  stranger.closeStdin();
  EXPECT_EQ(stranger.waitExit(kExitTimeout), 0);
  EXPECT_EQ(stranger.countLinesStartingWith("= received"), 0u);
  EXPECT_EQ(quitAndCountNotes(), 1u);
}

TEST_F(CarriedOutOnceTest, ServiceDiscoveryOffersReceipts) {
  ASSERT_TRUE(owner->writeLine("/disco " + botJid()));
  ASSERT_TRUE(owner->waitForLine("= disco done", kReplyTimeout));
  EXPECT_EQ(owner->countLines("= feature urn:xmpp:receipts"), 1u);
}

}  // namespace
}  // namespace rig
