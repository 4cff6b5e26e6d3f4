// What the owner's client adds to a message: a correction edits the note its message stored, a
// reaction or a reply to a message of the bot acts on the note that message names. Only for the
// owner inside the window; the map of messages to notes outlives a restart.
#include "bot/core/message_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/download_support.h"
#include "tests/unit/stanza_feeder.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kThumbsUp[] = "\U0001F44D";

class MessageNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
  }
  // The owner's message `body` with the stanza id `id`; the replies as sent, with their ids.
  std::vector<Reply> send(const std::string& body, MessageFacts facts = {},
                          const char* sender = "owner@localhost/phone") {
    bot().handleChatText(sender, body.c_str(), facts);
    return BotHarness::deliverReplies(bot());
  }
  static Lines texts(const std::vector<Reply>& replies) {
    Lines out;
    for (const Reply& reply : replies) out.push_back(reply.text);
    return out;
  }
  // Stores `text` from message `id`; the id the bot gave its "Stored." answer.
  std::string store(const std::string& text, const std::string& id) {
    MessageFacts facts;
    facts.id = id;
    const std::vector<Reply> replies = send(text, facts);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? "" : replies[0].id;
  }
  static MessageFacts reaction(const std::string& to, std::vector<std::string> reactions) {
    MessageFacts facts;
    facts.isReaction = true;
    facts.reactionTo = to;
    facts.reactions = std::move(reactions);
    return facts;
  }
  static MessageFacts correction(const std::string& of) {
    MessageFacts facts;
    facts.correctsId = of;
    return facts;
  }
  static MessageFacts replyTo(const std::string& to, const std::string& withoutFallback) {
    MessageFacts facts;
    facts.replyToId = to;
    facts.bodyWithoutFallback = withoutFallback;
    return facts;
  }
  Tamberlin& bot() { return restarted ? *restarted : harness.bot; }
  Lines notes() { return noteRows(bot().database()); }

  BotHarness harness;
  std::unique_ptr<Tamberlin> restarted;
};

TEST_F(MessageNotesTest, ACorrectionEditsTheNoteItsMessageStored) {
  store("todo:buy milk", "m1");
  EXPECT_EQ(texts(send("todo:buy oat milk", correction("m1"))), Lines{"Corrected note 1."});
  EXPECT_EQ(notes(), Lines{"1|buy oat milk|todo|0"});
  // A correction of a message that stored nothing is a new message.
  EXPECT_EQ(texts(send("idea:a bench", correction("unknown"))), Lines{"Stored. (messageId: 2)"});
  // The correction of a text answered by the question keeps all of it.
  send("a text", correction(""));
  EXPECT_EQ(notes().size(), 2u);
}

TEST_F(MessageNotesTest, ReactionsActOnTheNoteTheMessageNames) {
  const std::string stored = store("todo:renew the passport", "m1");
  ASSERT_FALSE(stored.empty());
  struct Case {
    std::vector<std::string> reactions;
    Lines replies;
  };
  const Case cases[] = {
      {{"\U0001F389"}, {}},                             // a party popper means nothing
      {{}, {}},                                         // all reactions taken back
      {{kThumbsUp}, {"Note 1 done."}},                  // thumbs up
      {{"\U0001F44D\U0001F3FD"}, {"Note 1 done."}},     // with a skin tone
      {{"\u2705\uFE0F", kThumbsUp}, {"Note 1 done."}},  // two that mean the same act once
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(send("", reaction(stored, c.reactions))), c.replies)
        << (c.reactions.empty() ? "none" : c.reactions[0]);
    send("", reaction(stored, {}));  // taken back: the next set is all new
  }
  EXPECT_EQ(notes(), Lines{"1|renew the passport|done|0"});
  EXPECT_EQ(texts(send("", reaction("not-ours", {kThumbsUp}))),
            Lines{"That message names no note."});
  send("delete:1");
  EXPECT_EQ(texts(send("", reaction(stored, {kThumbsUp}))), Lines{"Note 1 is deleted."});
}

TEST_F(MessageNotesTest, ChainedCorrectionsEditTheSameNote) {
  // profanity 0.13 names the previous correction in <replace>, not the first message:
  //   <message id='c1'><body>buy milk</body><replace id='m1' xmlns='urn:xmpp:message-correct:0'/>
  //   <message id='c2'><body>buy oat milk</body><replace id='c1'
  //   xmlns='urn:xmpp:message-correct:0'/>
  store("todo:buy mlk", "m1");
  MessageFacts first = correction("m1");
  first.id = "c1";
  EXPECT_EQ(texts(send("buy milk", first)), Lines{"Corrected note 1."});
  MessageFacts second = correction("c1");
  second.id = "c2";
  EXPECT_EQ(texts(send("buy oat milk", second)), Lines{"Corrected note 1."});
  // poezio names the first message each time: the same note as well.
  MessageFacts third = correction("m1");
  third.id = "c3";
  EXPECT_EQ(texts(send("buy soy milk", third)), Lines{"Corrected note 1."});
  EXPECT_EQ(notes(), Lines{"1|buy soy milk|todo|0"});
}

TEST_F(MessageNotesTest, ProfanityChainsItsCorrections) {
  // The stanzas in profanity 0.13's form: `/correct` names the message it corrects last, which
  // after the first correction is the correction itself.
  StanzaFeeder feeder(&bot());
  const std::string head =
      "<message from='owner@localhost/profanity' to='bot@localhost' "
      "type='chat' id='";
  feeder.feed(head + "p1'><body>todo:buy mlk</body><request xmlns='urn:xmpp:receipts'/>" +
              "<origin-id xmlns='urn:xmpp:sid:0' id='p1'/></message>");
  feeder.feed(head + "p2'><body>buy milk</body><request xmlns='urn:xmpp:receipts'/>" +
              "<replace xmlns='urn:xmpp:message-correct:0' id='p1'/>" +
              "<origin-id xmlns='urn:xmpp:sid:0' id='p2'/></message>");
  feeder.feed(head + "p3'><body>buy oat milk</body><request xmlns='urn:xmpp:receipts'/>" +
              "<replace xmlns='urn:xmpp:message-correct:0' id='p2'/>" +
              "<origin-id xmlns='urn:xmpp:sid:0' id='p3'/></message>");
  EXPECT_EQ(texts(BotHarness::deliverReplies(bot())),
            (Lines{"Stored. (messageId: 1)", "Corrected note 1.", "Corrected note 1."}));
  EXPECT_EQ(notes(), Lines{"1|buy oat milk|todo|0"});
}

TEST_F(MessageNotesTest, ACorrectedAnswerChangesTheTagNeverTheText) {
  const std::string refused =
      "Note 1 keeps its tag: an answer can only be corrected to yes:store, yes:todo, yes:idea, "
      "yes:buy or custom:<name>.";
  struct Case {
    const char* correction;
    Lines replies;
    const char* note;
  };
  const Case cases[] = {
      {"yes:buy", {"Note 1 is now tagged buy."}, "1|buy milk|buy|0"},
      {"custom:groceries", {"Note 1 is now tagged groceries."}, "1|buy milk|groceries|0"},
      {"yes:store", {"Note 1 is now tagged store."}, "1|buy milk|store|0"},
      {"yes:remind", {refused}, "1|buy milk|todo|0"},
      {"yes:download", {refused}, "1|buy milk|todo|0"},
      {"yes:delete", {refused}, "1|buy milk|todo|0"},
      {"no", {refused}, "1|buy milk|todo|0"},
  };
  // Each case answers the question for a note of its own: case i stores note i.
  int32_t note = 0;
  for (const Case& c : cases) {
    const std::string number = std::to_string(++note);
    const std::string answer = "a" + number;
    send("buy milk");
    MessageFacts answered;
    answered.id = answer;
    ASSERT_EQ(texts(send("yes:todo", answered)), Lines{"Stored. (messageId: " + number + ")"});
    Lines replies = c.replies;
    for (std::string& line : replies) line.replace(0, 6, "Note " + number);
    std::string row = c.note;
    row.replace(0, 1, number);
    EXPECT_EQ(texts(send(c.correction, correction(answer))), replies) << c.correction;
    EXPECT_EQ(notes().back(), row) << c.correction;
  }
}

TEST_F(MessageNotesTest, OnlyTheReactionsAddedSinceTheLastSetAct) {
  // XEP-0444 sends the whole set each time.
  send("store:renew the passport");
  const std::vector<Reply> stored = send("store:pay the rent");
  ASSERT_EQ(stored.size(), 1u);
  const std::string on = stored[0].id;
  struct Case {
    std::vector<std::string> reactions;
    Lines replies;
  };
  const Case cases[] = {
      {{"\u23F0"}, {"Note 2 has no reminder."}},  // the alarm clock: snooze
      {{"\u23F0", kThumbsUp}, {"Note 2 done."}},  // the thumbs up added: only it acts
      {{kThumbsUp}, {}},                          // the alarm clock taken back
      {{"\u2705", kThumbsUp}, {}},                // another way to say done: nothing new
      {{}, {}},                                   // all taken back
      {{"\u274C"}, {"Note 2 has no reminder."}},  // cancel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(send("", reaction(on, c.reactions))), c.replies)
        << (c.reactions.empty() ? "none" : c.reactions.back());
  }
  // Another resource of the owner's account is the same sender.
  EXPECT_TRUE(send("", reaction(on, {"\u274C"}), "owner@localhost/laptop").empty());
}

TEST_F(MessageNotesTest, AReactionDeliveredTwiceActsOnce) {
  const std::string stored = store("todo:water the plants", "m1");
  MessageFacts facts = reaction(stored, {kThumbsUp});
  facts.id = "r1";
  EXPECT_EQ(bot().handleChatText("owner@localhost/phone", "", facts), Tamberlin::Intake::kHandled);
  EXPECT_EQ(bot().handleChatText("owner@localhost/phone", "", facts), Tamberlin::Intake::kRepeated);
  EXPECT_EQ(texts(BotHarness::deliverReplies(bot())), Lines{"Note 1 done."});
}

TEST_F(MessageNotesTest, ABurstOfNotesCostsOneCommitEach) {
  // SQLite counts the commits of a file in its header (offset 24, big-endian): the ids of the
  // "Stored." answers ride on the next note's commit rather than one of their own.
  const auto commits = [&] {
    std::ifstream file(harness.folder.file("notes.db"), std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return uint32_t{header[24]} << 24 | uint32_t{header[25]} << 16 | uint32_t{header[26]} << 8 |
           uint32_t{header[27]};
  };
  store("todo:warm up", "m0");
  const uint32_t before = commits();
  std::vector<std::string> answers;
  for (int i = 1; i <= 10; ++i)
    answers.push_back(store("todo:note " + std::to_string(i), "m" + std::to_string(i)));
  EXPECT_LE(commits() - before, 10u);
  // Each answer still names its note, written or not yet.
  EXPECT_EQ(texts(send("", reaction(answers.back(), {kThumbsUp}))), Lines{"Note 11 done."});
  EXPECT_EQ(texts(send("", reaction(answers.front(), {kThumbsUp}))), Lines{"Note 2 done."});
}

TEST_F(MessageNotesTest, SearchRowsAndRemindersNameTheirNotes) {
  store("store:alpha one", "m1");
  store("store:alpha two", "m2");
  const std::vector<Reply> rows = send("search:alpha");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].note, 1);
  EXPECT_EQ(rows[1].note, 2);
  EXPECT_TRUE(rows[2].id.empty()) << "Search finished. names no note";
  EXPECT_EQ(texts(send("", reaction(rows[1].id, {"\u2705"}))), Lines{"Note 2 done."});
}

TEST_F(MessageNotesTest, RepliesActWithTheFallbackLeftOut) {
  const std::string stored = store("todo:call mum", "m1");
  EXPECT_EQ(texts(send("> Stored. (messageId: 1)\ndone", replyTo(stored, "done"))),
            Lines{"Note 1 done."});
  EXPECT_EQ(texts(send("undone", replyTo(stored, " undone "))), Lines{"Note 1 is open again."});
  EXPECT_EQ(texts(send("show", replyTo(stored, "show"))), (Lines{"call mum", "Show finished."}));
  EXPECT_EQ(texts(send("get", replyTo(stored, "get"))),
            Lines{"Note 1 keeps no file: it is no download and no shared file."});
  // Any other text is a command as usual, without the quote.
  EXPECT_EQ(texts(send("> Stored.\nidea:tea", replyTo(stored, "idea:tea"))),
            Lines{"Stored. (messageId: 2)"});
  EXPECT_EQ(notes(), (Lines{"1|call mum|todo|0", "2|tea|idea|0"}));
}

TEST_F(MessageNotesTest, AFileSharedByItsLinkIsKeptAndFetched) {
  // The downloader's run is stood in for: it fails at once, so no worker outlives the test.
  harness.env.setProgramRunner([](const ProgramRun&) {
    ProgramOutcome failed;
    failed.end = ProgramOutcome::End::kExited;
    failed.code = 4;
    return failed;
  });
  MessageFacts shared;
  shared.oobUrl = "https://upload.localhost/abc/photo.jpg";
  // The failed run may be reported before the answer is taken or after: both arrive, once each.
  Lines answers = texts(send(shared.oobUrl, shared));
  const Lines outcomes =
      answers.size() > 1 ? Lines{} : download_test::waitForOutcomes(*bot().replyQueue(), 1);
  answers.insert(answers.end(), outcomes.begin(), outcomes.end());
  EXPECT_EQ(
      download_test::sorted(answers),
      (Lines{"Download failed: https://upload.localhost/abc/photo.jpg", "Stored. (messageId: 1)"}));
  EXPECT_EQ(notes(), Lines{"1|https://upload.localhost/abc/photo.jpg|file|0"});
  EXPECT_EQ(queryRows(bot().database(), "SELECT messageId, link FROM download"),
            Lines{"1|https://upload.localhost/abc/photo.jpg"});
  // Another scheme is refused and stores nothing; a body that is more than the link is a text.
  MessageFacts other;
  other.oobUrl = "file:///etc/passwd";
  EXPECT_EQ(texts(send(other.oobUrl, other)),
            Lines{"Only files at http or https links can be kept."});
  EXPECT_EQ(texts(send("idea:look " + shared.oobUrl, shared)), Lines{"Stored. (messageId: 2)"});
  EXPECT_EQ(notes().size(), 2u);
}

TEST_F(MessageNotesTest, AnEncryptedFileSharedByItsLinkIsKeptWithItsKeyAndFetchedWithout) {
  // The downloader's run is stood in for: it notes what it was given and fails at once.
  std::vector<std::string> given;
  std::mutex givenMutex;
  harness.env.setProgramRunner([&](const ProgramRun& run) {
    std::lock_guard<std::mutex> lock(givenMutex);
    for (const std::string& argument : run.arguments) given.push_back(argument);
    for (const std::string& argument : run.arguments) {
      if (const auto list = download_test::readFile(argument)) given.push_back(*list);
    }
    ProgramOutcome failed;
    failed.end = ProgramOutcome::End::kExited;
    failed.code = 4;
    return failed;
  });
  const std::string key(88, 'a');
  MessageFacts shared;
  shared.oobUrl = "aesgcm://upload.localhost/abc/photo.jpg#" + key;
  Lines answers = texts(send(shared.oobUrl, shared));
  const Lines outcomes =
      answers.size() > 1 ? Lines{} : download_test::waitForOutcomes(*bot().replyQueue(), 1);
  answers.insert(answers.end(), outcomes.begin(), outcomes.end());
  EXPECT_EQ(download_test::sorted(answers),
            (Lines{"Download failed: aesgcm://upload.localhost/abc/photo.jpg",
                   "Stored. (messageId: 1)"}));
  // The note keeps what the owner sent; the downloader sees the https link alone.
  EXPECT_EQ(notes(), Lines{"1|" + shared.oobUrl + "|file|0"});
  std::lock_guard<std::mutex> lock(givenMutex);
  ASSERT_FALSE(given.empty());
  EXPECT_NE(std::find(given.begin(), given.end(), "https://upload.localhost/abc/photo.jpg"),
            given.end());
  for (const std::string& text : given) EXPECT_EQ(text.find(key), std::string::npos) << text;
}

TEST_F(MessageNotesTest, StrangersAndAClosedWindowChangeNothing) {
  const std::string stored = store("todo:water the plants", "m1");
  EXPECT_TRUE(send("", reaction(stored, {kThumbsUp}), "stranger@localhost/x").empty());
  EXPECT_TRUE(send("todo:hacked", correction("m1"), "stranger@localhost/x").empty());
  harness.advanceSeconds(Tamberlin::kWindowSeconds + 1);
  EXPECT_TRUE(send("", reaction(stored, {kThumbsUp})).empty());
  EXPECT_TRUE(send("todo:changed", correction("m1")).empty());
  MessageFacts shared;
  shared.oobUrl = "https://upload.localhost/x.jpg";
  EXPECT_TRUE(send(shared.oobUrl, shared).empty());
  EXPECT_EQ(notes(), Lines{"1|water the plants|todo|0"});
}

TEST_F(MessageNotesTest, TheMapOutlivesARestartAndForgetsAfterThirtyDays) {
  const std::string stored = store("todo:book the train", "m1");
  bot().cleanup();
  restarted = std::make_unique<Tamberlin>(&harness.env);
  ASSERT_TRUE(restarted->initialise(BotHarness::newOptions(harness.folder)));
  bot().handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  BotHarness::deliver(bot());
  EXPECT_EQ(texts(send("", reaction(stored, {kThumbsUp}))), Lines{"Note 1 done."});

  // The last set of reactions too: the same set once more is nothing new.
  bot().cleanup();
  restarted = std::make_unique<Tamberlin>(&harness.env);
  ASSERT_TRUE(restarted->initialise(BotHarness::newOptions(harness.folder)));
  bot().handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  BotHarness::deliver(bot());
  EXPECT_TRUE(send("", reaction(stored, {kThumbsUp})).empty());

  // Entries older than the keeping time go when a database is opened.
  bot().cleanup();
  harness.advanceSeconds(MessageNotes::kKeepSeconds + 60);
  restarted = std::make_unique<Tamberlin>(&harness.env);
  ASSERT_TRUE(restarted->initialise(BotHarness::newOptions(harness.folder)));
  EXPECT_TRUE(queryRows(bot().database(), "SELECT * FROM messageNote").empty());
}

}  // namespace
