// Every command carried out once: the owner's messages known by their ids, so one that comes
// again (sent anew after a resumed stream, or twice by the client) is not run again, and which
// messages are taken at all (those get a delivery receipt when they ask for one).
#include "bot/core/handled_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

namespace {

using Intake = Tamberlin::Intake;
using Replies = std::vector<std::string>;

MessageFacts withIds(const std::string& id, const std::string& originId = "") {
  MessageFacts facts;
  facts.id = id;
  facts.originId = originId;
  facts.receiptRequested = true;
  return facts;
}

TEST(HandledMessagesTest, KeysTellMessagesApartAsTheirIdsPromise) {
  struct Case {
    const char* what;
    const char* firstSender;
    MessageFacts first;
    const char* secondSender;
    MessageFacts second;
    bool same;
  };
  const Case cases[] = {
      {"the same stanza id from the same client", "o@h/phone", withIds("m1"), "o@h/phone",
       withIds("m1"), true},
      // Stanza ids are unique within one client's stream only.
      {"the same stanza id from another client", "o@h/phone", withIds("m1"), "o@h/laptop",
       withIds("m1"), false},
      // An origin-id is unique for the account, and kept when sent again from a new resource.
      {"the same origin-id from another resource", "o@h/phone", withIds("a", "o1"), "o@h/phone2",
       withIds("b", "o1"), true},
      {"another origin-id under the same stanza id", "o@h/phone", withIds("m1", "o1"), "o@h/phone",
       withIds("m1", "o2"), false},
      {"an origin-id that is another message's stanza id", "o@h/phone", withIds("x"), "o@h/phone",
       withIds("y", "x"), false},
      {"the same origin-id from another account", "o@h/phone", withIds("a", "o1"), "p@h/phone",
       withIds("a", "o1"), false},
      {"different stanza ids", "o@h/phone", withIds("m1"), "o@h/phone", withIds("m2"), false},
  };
  for (const Case& c : cases) {
    HandledMessages handled;
    handled.remember(HandledMessages::keyOf(c.firstSender, c.first.id, c.first.originId), 0);
    EXPECT_EQ(
        handled.contains(HandledMessages::keyOf(c.secondSender, c.second.id, c.second.originId), 1),
        c.same)
        << c.what;
  }
  // Without any id nothing can be recognised.
  EXPECT_EQ(HandledMessages::keyOf("o@h/phone", "", ""), "");
  HandledMessages handled;
  handled.remember("", 0);
  EXPECT_FALSE(handled.contains("", 0));
  EXPECT_EQ(handled.size(), 0u);
}

TEST(HandledMessagesTest, MemoryIsBoundedInTimeCountAndKeyLength) {
  HandledMessages handled;
  handled.remember("early", 0);
  handled.remember("later", HandledMessages::kKeepMillis / 2);
  EXPECT_TRUE(handled.contains("early", HandledMessages::kKeepMillis - 1));
  EXPECT_FALSE(handled.contains("early", HandledMessages::kKeepMillis));
  EXPECT_TRUE(handled.contains("later", HandledMessages::kKeepMillis));
  EXPECT_EQ(handled.size(), 1u);

  // The oldest give way first.
  HandledMessages full;
  for (size_t i = 0; i <= HandledMessages::kCapacity; ++i) full.remember(std::to_string(i), 0);
  EXPECT_EQ(full.size(), HandledMessages::kCapacity);
  EXPECT_FALSE(full.contains("0", 0));
  EXPECT_TRUE(full.contains("1", 0));
  EXPECT_TRUE(full.contains(std::to_string(HandledMessages::kCapacity), 0));

  // A long id is kept short, and still told apart from one that differs only at its end.
  const std::string longId(100000, 'x');
  const std::string key = HandledMessages::keyOf("o@h/phone", longId + "1", "");
  EXPECT_LE(key.size(), HandledMessages::kMaxKeyBytes);
  HandledMessages longOnes;
  longOnes.remember(key, 0);
  EXPECT_TRUE(longOnes.contains(HandledMessages::keyOf("o@h/phone", longId + "1", ""), 0));
  EXPECT_FALSE(longOnes.contains(HandledMessages::keyOf("o@h/phone", longId + "2", ""), 0));
}

class CarriedOutOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
  }
  Intake send(const char* sender, const char* body, const MessageFacts& facts) {
    return harness.bot.handleChatText(sender, body, facts);
  }
  size_t noteCount() { return noteRows(harness.bot.database()).size(); }

  BotHarness harness;
};

TEST_F(CarriedOutOnceTest, AMessageSentTwiceIsStoredOnce) {
  EXPECT_EQ(send("owner@localhost/phone", "todo:milk", withIds("m1")), Intake::kHandled);
  EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 1)"});
  EXPECT_EQ(send("owner@localhost/phone", "todo:milk", withIds("m1")), Intake::kRepeated);
  EXPECT_EQ(harness.replies(), Replies{});
  EXPECT_EQ(noteCount(), 1u);

  // Sent again from the client's new resource under its origin-id: still once.
  EXPECT_EQ(send("owner@localhost/phone", "todo:bread", withIds("m2", "o2")), Intake::kHandled);
  EXPECT_EQ(send("owner@localhost/tablet", "todo:bread", withIds("m9", "o2")), Intake::kRepeated);
  EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 2)"});

  // Without ids, or under new ones, each message is a new command.
  EXPECT_EQ(send("owner@localhost/phone", "todo:eggs", {}), Intake::kHandled);
  EXPECT_EQ(send("owner@localhost/phone", "todo:eggs", {}), Intake::kHandled);
  EXPECT_EQ(send("owner@localhost/phone", "todo:eggs", withIds("m3")), Intake::kHandled);
  EXPECT_EQ(harness.replies().size(), 3u);
  EXPECT_EQ(noteCount(), 5u);
}

// The server sends again what the bot never acknowledged, possibly after the window closed;
// within the hour it is recognised (and its receipt given again), after that it is a stale
// message outside the window.
TEST_F(CarriedOutOnceTest, ARepeatAfterTheWindowClosedIsRecognisedNotRun) {
  EXPECT_EQ(send("owner@localhost/phone", "todo:milk", withIds("m1")), Intake::kHandled);
  harness.replies();
  harness.advanceSeconds(Tamberlin::kWindowSeconds + 1);
  EXPECT_EQ(send("owner@localhost/phone", "todo:milk", withIds("m1")), Intake::kRepeated);
  harness.advanceSeconds(HandledMessages::kKeepMillis / 1000);
  EXPECT_EQ(send("owner@localhost/phone", "todo:milk", withIds("m1")), Intake::kIgnored);
  EXPECT_EQ(harness.replies(), Replies{});
  EXPECT_EQ(noteCount(), 1u);
}

// The phrase and quit are taken like commands: a repeated phrase says nothing more.
TEST_F(CarriedOutOnceTest, ThePhraseAndQuitAreTakenOnceToo) {
  EXPECT_EQ(send("owner@localhost/phone", BotHarness::kPhrase, withIds("p1")), Intake::kHandled);
  EXPECT_EQ(send("owner@localhost/phone", BotHarness::kPhrase, withIds("p1")), Intake::kRepeated);
  EXPECT_EQ(harness.replies(), Replies{"Listening..."});
  EXPECT_EQ(send("owner@localhost/phone", "quit", withIds("q1")), Intake::kHandled);
  // After quit nothing is taken, a repeat neither.
  EXPECT_EQ(send("owner@localhost/phone", "quit", withIds("q1")), Intake::kIgnored);
}

// Which messages are taken, and so get a receipt when they ask for one.
TEST(ReceiptDecisionTest, OnlyTheOwnersTakenMessages) {
  struct Step {
    const char* what;
    const char* sender;
    const char* body;
    bool encrypted;
    int64_t advanceSeconds;
    Intake intake;
  };
  const Step steps[] = {
      {"the owner before the phrase", "owner@localhost/phone", "todo:early", false, 0,
       Intake::kIgnored},
      {"a stranger's phrase", "stranger@localhost/x", BotHarness::kPhrase, false, 0,
       Intake::kIgnored},
      {"the owner's phrase", "owner@localhost/phone", BotHarness::kPhrase, false, 0,
       Intake::kHandled},
      {"a stranger in the window", "stranger@localhost/x", "todo:theirs", false, 0,
       Intake::kIgnored},
      {"the owner in the window", "owner@localhost/phone", "todo:mine", false, 0, Intake::kHandled},
      {"the owner encrypted", "owner@localhost/phone", "fallback", true, 0, Intake::kIgnored},
      {"the owner after the window", "owner@localhost/phone", "todo:late", false,
       Tamberlin::kWindowSeconds + 1, Intake::kIgnored},
  };
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  int serial = 0;
  for (const Step& step : steps) {
    harness.advanceSeconds(step.advanceSeconds);
    MessageFacts facts = withIds("s" + std::to_string(++serial));
    facts.encrypted = step.encrypted;
    EXPECT_EQ(harness.bot.handleChatText(step.sender, step.body, facts), step.intake) << step.what;
  }
  EXPECT_EQ(noteRows(harness.bot.database()).size(), 1u);
}

}  // namespace
