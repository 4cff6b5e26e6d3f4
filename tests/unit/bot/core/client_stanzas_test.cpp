// Stanzas written as the clients (and a forger) send them, parsed by the chat library and handed
// to the bot as a server would deliver them: the stamps that must not open the window, and the
// line break go-sendxmpp puts after every text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/stanza_feeder.h"

namespace {

using Replies = std::vector<std::string>;

// show:1 from the owner's phone with `delay` among its children.
std::string showWith(const std::string& delay) {
  return "<message from='owner@localhost/phone' to='bot@localhost/tamberlin' type='chat' "
         "id='f1'><body>show:1</body>" +
         delay + "</message>";
}

// Once the window closed, no stamp opens it, whoever claims to have written it.
TEST(Stamps, NoStampOpensAClosedWindow) {
  const std::string delays[] = {
      "<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>",
      "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2001-01-01T00:00:00Z'/>",
      "<delay xmlns='urn:xmpp:delay' from='owner@localhost/phone' stamp='2001-01-01T00:00:00Z'/>",
      "<x xmlns='jabber:x:delay' stamp='20010101T00:00:00'/>",
      "<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>"
      "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2001-01-01T00:00:00Z'/>",
  };
  for (const std::string& delay : delays) {
    SCOPED_TRACE(delay);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    StanzaFeeder feeder(&harness.bot);
    harness.unlock();
    harness.fromOwner("todo:the secret");
    EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 1)"});
    // An hour after the window closed.
    harness.advanceSeconds(Tamberlin::kWindowSeconds + 3600);
    feeder.feed(showWith(delay));
    EXPECT_EQ(harness.replies(), Replies{});
  }
}

// Inside the window a client's own stamp changes nothing: the message counts as sent now.
TEST(Stamps, AClientsStampInsideTheWindowCountsAsNow) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  StanzaFeeder feeder(&harness.bot);
  harness.unlock();
  harness.fromOwner("todo:the note");
  harness.replies();
  feeder.feed(showWith("<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>"));
  EXPECT_EQ(harness.replies(), (Replies{"the note", "Show finished."}));
}

// go-sendxmpp sends each text with a line break after it, written as a character reference.
// The server adds the sender's full JID.
std::string goSendxmpp(const std::string& escapedBody, const std::string& id = "6b8b4567327b23c6") {
  return "<message to='bot@localhost' type='chat' id='" + id +
         "' xml:lang='en' from='owner@localhost/go-sendxmpp.4a3f'><body>" + escapedBody +
         "</body></message>";
}

TEST(GoSendxmpp, ATrailingLineBreakIsNoPartOfTheNote) {
  struct Case {
    const char* body;  // as go-sendxmpp writes it
    const char* note;  // the note stored
  };
  const Case cases[] = {
      {"todo:buy milk&#xA;", "buy milk"},
      {"todo:buy milk&#xA;&#xA;", "buy milk"},
      {"todo:buy milk&#xD;&#xA;", "buy milk"},
      // Blanks and inner line breaks stay as sent.
      {"todo:buy milk &#xA;", "buy milk "},
      {"todo:buy milk&#xA;and oats&#xA;", "buy milk\nand oats"},
      {"todo:buy milk&#x9;&#xA;", "buy milk\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    StanzaFeeder feeder(&harness.bot);
    harness.unlock();
    feeder.feed(goSendxmpp(c.body));
    EXPECT_EQ(harness.replies(), Replies{"Stored. (messageId: 1)"});
    EXPECT_EQ(queryRows(harness.bot.database(), "SELECT contents FROM messages"), Replies{c.note});
  }
}

// A text without a command waits for the answer to "Apply action?" without its line break, and a
// quit sent the same way is obeyed.
TEST(GoSendxmpp, PendingTextAndQuitWithoutTheLineBreak) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  StanzaFeeder feeder(&harness.bot);
  harness.unlock();
  feeder.feed(goSendxmpp("buy milk&#xA;"));
  EXPECT_EQ(harness.bot.messages().pendingText(), "buy milk");
  harness.replies();
  feeder.feed(goSendxmpp("quit&#xA;", "643c986966334873"));
  EXPECT_TRUE(harness.bot.isQuitting());
}

}  // namespace
