// How the core takes messages by the way they came (plain, or OMEMO encrypted and read from a
// device of the owner's) under each encryption setting, and which way its replies go.
#include <gtest/gtest.h>

#include "tests/unit/bot_harness.h"

namespace {

using Replies = std::vector<std::string>;

constexpr char kOwnerPhone[] = "owner@localhost/phone";
constexpr char kRequiredLine[] =
    "I take only OMEMO encrypted messages. Please turn OMEMO encryption on for this chat and send "
    "your message again.";
constexpr char kUnreadLine[] =
    "I could not read that encrypted message, so I did not run it. I read OMEMO as Conversations, "
    "Dino, Gajim and Profanity send it.";

MessageFacts readFromDevice(uint32_t device) {
  MessageFacts facts;
  facts.encrypted = true;
  facts.omemoDevice = device;
  return facts;
}

MessageFacts unread() {
  MessageFacts facts;
  facts.encrypted = true;
  return facts;
}

// The harness's bot again, with `encryption` set.
void setEncryption(BotHarness& harness, const char* encryption) {
  Options* options = BotHarness::newOptions(harness.folder);
  options->encryption.assign(encryption);
  ASSERT_TRUE(harness.bot.initialise(options));
}

TEST(EncryptionPolicy, RequiredRunsOnlyEncryptedMessagesAndSaysSoOnceInClear) {
  BotHarness harness;
  setEncryption(harness, "required");
  harness.fromOwner(BotHarness::kPhrase);
  harness.fromOwner("todo:plain");
  std::vector<Reply> replies = BotHarness::deliverReplies(harness.bot);
  ASSERT_EQ(replies.size(), 1u) << "told once, whatever comes plain";
  EXPECT_EQ(replies[0].text, kRequiredLine);
  EXPECT_TRUE(replies[0].inClear);
  EXPECT_FALSE(harness.bot.mayUseMenu(kOwnerPhone)) << "the menu's forms cannot be encrypted";

  // The phrase may come encrypted, and then commands do.
  harness.bot.handleChatText(kOwnerPhone, BotHarness::kPhrase, readFromDevice(7));
  harness.bot.handleChatText(kOwnerPhone, "todo:encrypted", readFromDevice(7));
  harness.fromOwner("todo:plain again");
  replies = BotHarness::deliverReplies(harness.bot);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].text, "Listening...");
  EXPECT_EQ(replies[1].text, "Stored. (messageId: 1)") << "the plain notes were never stored";
  EXPECT_FALSE(replies[0].inClear || replies[1].inClear);
  EXPECT_TRUE(harness.bot.repliesEncrypted());
}

TEST(EncryptionPolicy, OptionalAnswersTheWayTheLastCommandCame) {
  BotHarness harness;
  setEncryption(harness, "optional");
  EXPECT_TRUE(harness.bot.mayUseMenu(kOwnerPhone));
  harness.unlock();
  EXPECT_FALSE(harness.bot.repliesEncrypted());
  harness.bot.handleChatText(kOwnerPhone, "todo:encrypted", readFromDevice(7));
  EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 1)"});
  EXPECT_TRUE(harness.bot.repliesEncrypted());
  harness.fromOwner("todo:plain");
  EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 2)"});
  EXPECT_FALSE(harness.bot.repliesEncrypted());
  // Encrypted in a form the bot does not read: never run, and said inside the window.
  harness.bot.handleChatText(kOwnerPhone, "I sent you an OMEMO encrypted message", unread());
  EXPECT_EQ(harness.replies(), Replies{kUnreadLine});
  // A stranger's message read from a device (it cannot be, but the core must not care) is
  // still a stranger's.
  harness.bot.handleChatText("stranger@localhost/x", "todo:stranger", readFromDevice(9));
  EXPECT_TRUE(harness.replies().empty());
}

TEST(EncryptionPolicy, TrustCommandsSayEncryptionIsOffWithoutADevice) {
  BotHarness harness;
  harness.unlock();
  for (const char* command : {"devices:", "trust:05ab cdef", "distrust:05ab"}) {
    SCOPED_TRACE(command);
    harness.fromOwner(command);
    EXPECT_EQ(harness.replies(),
              Replies{"Encryption is off (encryption = off), so I keep no devices and no trust."});
  }
}

}  // namespace
