// What the bot reads from a message's other elements: the encryption markers (as the chat library
// finds them in a stanza's XML), delay stamps, and the corrections, reactions, replies with their
// fallback and out-of-band links of stanzas handed to a gloox client as text, through its own
// parsing and dispatch (Client::handleTag), as a server would send them.
#include "chat/message_facts.h"

#include <gloox/client.h>
#include <gloox/delayeddelivery.h>
#include <gloox/disco.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/parser.h>
#include <gloox/receipt.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/one_tag.h"

using namespace tamberlin;

namespace {

// The chat library attaches an extension for each element its filter finds in a stanza.
size_t markersIn(const gloox::Tag& stanza) {
  // Counts the stanza's elements that match the marker's filter, which is the number of markers
  // gloox would attach; the tests use it to learn which element and namespace pairs the filter
  // covers and how deep it looks.
  return stanza.findTagList(EncryptionMarker().filterString()).size();
}

TEST(MessageFactsTest, EveryEncryptionElementIsFound) {
  struct Case {
    const char* name;
    const char* xmlns;
    bool marks;
  };
  // Each pair sits beside a body, and `marks` says whether the filter must find it; close
  // neighbours such as urn:xmpp:omemo:1 and jabber:x:signed pin down that name and namespace must
  // both match exactly.
  const Case cases[] = {
      {"encrypted", "eu.siacs.conversations.axolotl", true},
      {"encrypted", "urn:xmpp:omemo:2", true},
      {"openpgp", "urn:xmpp:openpgp:0", true},
      {"x", "jabber:x:encrypted", true},
      {"encryption", "urn:xmpp:eme:0", true},
      {"encrypted", "urn:xmpp:omemo:1", false},
      {"x", "jabber:x:signed", false},
      {"delay", "urn:xmpp:delay", false},
      {"active", "http://jabber.org/protocol/chatstates", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.xmlns);
    gloox::Tag stanza("message");
    // A gloox Tag made with a parent is added to that parent and freed with it, so the stack-held
    // stanza owns these children.
    new gloox::Tag(&stanza, "body", "I sent you an OMEMO encrypted message");
    new gloox::Tag(&stanza, c.name, "xmlns", c.xmlns);
    EXPECT_EQ(markersIn(stanza), c.marks ? 1u : 0u);

    // The element nested deeper is not the message's own.
    gloox::Tag forwarded("message");
    // The same element one level down, inside forwarded, must not count: the filter looks only at
    // the message's direct children.
    gloox::Tag* inner = new gloox::Tag(&forwarded, "forwarded", "xmlns", "urn:xmpp:forward:0");
    new gloox::Tag(inner, c.name, "xmlns", c.xmlns);
    EXPECT_EQ(markersIn(forwarded), 0u);
  }
}

TEST(MessageFactsTest, MarkerMadeForSendingIsTheElement) {
  // A marker built with a name and namespace serialises to that bare element; a default-made one
  // yields no tag, so it adds nothing to an outgoing stanza.
  const EncryptionMarker marker("encrypted", "eu.siacs.conversations.axolotl");
  std::unique_ptr<gloox::Tag> tag(marker.tag());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->xml(), "<encrypted xmlns='eu.siacs.conversations.axolotl'/>");
  EXPECT_EQ(EncryptionMarker().tag(), nullptr);
}

TEST(MessageFactsTest, ReadFromAMessage) {
  // A message with no extensions reads as neither encrypted nor delayed, with no delay entries.
  gloox::Message plain(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  MessageFacts facts = readMessageFacts(plain);
  EXPECT_FALSE(facts.encrypted);
  EXPECT_FALSE(facts.delayed);
  EXPECT_TRUE(facts.delays.empty());

  gloox::Message held(gloox::Message::Chat, gloox::JID("bot@localhost"), "fallback");
  held.addExtension(new EncryptionMarker("openpgp", "urn:xmpp:openpgp:0"));
  // 2026-12-17T05:05:01Z is 1797483901000 ms after the epoch, and the delay's `from` is kept as
  // its writer.
  held.addExtension(new gloox::DelayedDelivery(gloox::JID("localhost"), "2026-12-17T05:05:01Z"));
  facts = readMessageFacts(held);
  EXPECT_TRUE(facts.encrypted);
  EXPECT_TRUE(facts.delayed);
  ASSERT_EQ(facts.delays.size(), 1u);
  EXPECT_EQ(facts.delays[0].from, "localhost");
  EXPECT_EQ(facts.delays[0].stampMillis, std::optional<int64_t>(1797483901000));

  // A stamp that cannot be read still marks the message as delayed.
  gloox::Message unreadable(gloox::Message::Chat, gloox::JID("bot@localhost"), "quit");
  // The unreadable stamp still gives one delay entry, so `delayed` is set while `stampMillis`
  // stays empty.
  unreadable.addExtension(new gloox::DelayedDelivery(gloox::JID("localhost"), "yesterday"));
  facts = readMessageFacts(unreadable);
  EXPECT_TRUE(facts.delayed);
  ASSERT_EQ(facts.delays.size(), 1u);
  EXPECT_FALSE(facts.delays[0].stampMillis.has_value());
}

TEST(MessageFactsTest, IdsAndReceiptRequest) {
  gloox::Message plain(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  MessageFacts facts = readMessageFacts(plain);
  EXPECT_EQ(facts.originId, "");
  EXPECT_FALSE(facts.receiptRequested);

  gloox::Message asking(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  // The id comes from the stanza's own id attribute, while originId comes from the separate
  // OriginId extension.
  asking.setID("m1");
  asking.addExtension(new OriginId("o1"));
  asking.addExtension(new gloox::Receipt(gloox::Receipt::Request));
  facts = readMessageFacts(asking);
  EXPECT_EQ(facts.id, "m1");
  EXPECT_EQ(facts.originId, "o1");
  EXPECT_TRUE(facts.receiptRequested);

  // A receipt is no request for one.
  gloox::Message receipt(gloox::Message::Chat, gloox::JID("bot@localhost"));
  // Only a Request sets receiptRequested; this Received receipt leaves it false.
  receipt.addExtension(new gloox::Receipt(gloox::Receipt::Received, "m0"));
  EXPECT_FALSE(readMessageFacts(receipt).receiptRequested);
}

// The origin-id as the chat library finds it in a stanza, and as the peer sends it.
TEST(MessageFactsTest, OriginIdElement) {
  gloox::Tag stanza("message");
  gloox::Tag* origin = new gloox::Tag(&stanza, "origin-id", "xmlns", "urn:xmpp:sid:0");
  origin->addAttribute("id", "de305d54");
  // The urn:xmpp:sid:1 element is left out by the filter, so exactly one element is found.
  new gloox::Tag(&stanza, "origin-id", "xmlns", "urn:xmpp:sid:1");
  const gloox::ConstTagList found = stanza.findTagList(OriginId().filterString());
  ASSERT_EQ(found.size(), 1u);
  // newInstance parses the found element and returns the base type, hence the cast to read the id.
  std::unique_ptr<gloox::StanzaExtension> parsed(OriginId().newInstance(found.front()));
  EXPECT_EQ(static_cast<OriginId*>(parsed.get())->id(), "de305d54");

  std::unique_ptr<gloox::Tag> made(OriginId("de305d54").tag());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->xml(), "<origin-id xmlns='urn:xmpp:sid:0' id='de305d54'/>");
  // A default OriginId has no id and makes no tag.
  EXPECT_EQ(OriginId().tag(), nullptr);
}

TEST(MessageFactsTest, StampsInBothForms) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  };
  // Offsets are applied to reach UTC, so 06:05:01+01:00 and 00:35:01-04:30 are the same instant as
  // 05:05:01Z. Fractions are cut to milliseconds (.123456 gives 123). The legacy compact form is
  // read as UTC without a zone, while the modern form without one is refused. An offset without a
  // colon, hour 24, a dot without digits and trailing text are all refused.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-17T05:05:01Z", 1797483901000},
      {"2026-12-17T05:05:01.250Z", 1797483901250},
      {"2026-12-17T05:05:01.123456Z", 1797483901123},
      {"2026-12-17T06:05:01+01:00", 1797483901000},
      {"2026-12-17T00:35:01-04:30", 1797483901000},
      {"20261217T05:05:01", 1797483901000},  // the legacy jabber:x:delay form, UTC
      {"2000-02-29T12:00:00Z", 951825600000},
      {"2026-12-17T05:05:01", std::nullopt},  // no zone
      {"2026-12-17 05:05:01Z", std::nullopt},
      {"2026-13-17T05:05:01Z", std::nullopt},
      {"2026-12-17T24:05:01Z", std::nullopt},
      {"2026-12-17T05:05:01.Z", std::nullopt},
      {"2026-12-17T05:05:01Zjunk", std::nullopt},
      {"2026-12-17T05:05:01+0100", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseXmppStamp(c.text), c.millis);
  }
}

// A client that was never connected: stanzas handed to it are parsed and dispatched as if the
// server had sent them, and the facts of each message are kept.
class FactsReader : public gloox::MessageHandler {
 public:
  // A client that never connects; the fact extensions are registered before any stanza is handed
  // to it, so gloox parses them while dispatching.
  FactsReader() : client_(gloox::JID("bot@localhost/tamberlin"), "secret") {
    registerMessageFactExtensions(&client_);
    client_.registerMessageHandler(this);
  }
  // Unregisters itself before the member client_ is destroyed along with this reader.
  ~FactsReader() override { client_.removeMessageHandler(this); }

  // Each dispatched message adds exactly one entry to read_, which read() counts on to tell that
  // its stanza arrived.
  void handleMessage(const gloox::Message& message, gloox::MessageSession*) override {
    read_.push_back(readMessageFacts(message));
    bodies_.push_back(message.body());
  }

  // The facts of a message from the owner with `body` (escaped XML) and `children`.
  MessageFacts read(const std::string& body, const std::string& children) {
    // Sender, recipient and id 'm2' are fixed; AReplyWithEverything checks that id as facts.id.
    std::string xml =
        "<message type='chat' from='owner@localhost/phone' "
        "to='bot@localhost/tamberlin' id='m2'>";
    // An empty body leaves the body element out altogether, as the reaction cases need.
    if (!body.empty()) xml += "<body>" + body + "</body>";
    xml += children + "</message>";
    OneTag tag(xml);
    // If the XML does not parse or the message is not dispatched, the expectation fails and a
    // default MessageFacts is returned, so the case fails without reading a missing entry.
    EXPECT_NE(tag.get(), nullptr) << xml;
    if (tag.get() == nullptr) return MessageFacts();
    const size_t before = read_.size();
    client_.handleTag(tag.get());
    EXPECT_EQ(read_.size(), before + 1) << xml;
    return read_.size() == before + 1 ? read_.back() : MessageFacts();
  }

  gloox::Client& client() { return client_; }

 private:
  gloox::Client client_;
  std::vector<MessageFacts> read_;
  std::vector<std::string> bodies_;
};

// The Corrections cases fix 256 characters as the longest id taken and 257 as refused; the same
// long id is reused for reactions and replies.
const std::string kLongId(257, 'a');
const std::string kLongestId(256, 'a');

TEST(MessageFactsTest, Corrections) {
  struct Case {
    std::string children;
    std::string correctsId;
  };
  // correctsId stays empty for a missing, empty or too long id, another namespace or none. Among
  // repeated elements the first that names a message wins, so the id-less first one is skipped and
  // m0 after m1 is ignored.
  const Case cases[] = {
      {"<replace id='m1' xmlns='urn:xmpp:message-correct:0'/>", "m1"},
      {"<replace xmlns='urn:xmpp:message-correct:0'/>", ""},
      {"<replace id='' xmlns='urn:xmpp:message-correct:0'/>", ""},
      {"<replace id='" + kLongestId + "' xmlns='urn:xmpp:message-correct:0'/>", kLongestId},
      {"<replace id='" + kLongId + "' xmlns='urn:xmpp:message-correct:0'/>", ""},
      {"<replace id='m1' xmlns='urn:xmpp:message-correct:1'/>", ""},
      {"<replace id='m1'/>", ""},
      // A repeated element: the first that names a message.
      {"<replace xmlns='urn:xmpp:message-correct:0'/>"
       "<replace id='m1' xmlns='urn:xmpp:message-correct:0'/>"
       "<replace id='m0' xmlns='urn:xmpp:message-correct:0'/>",
       "m1"},
      // Nested deeper, it is some other message's.
      {"<forwarded xmlns='urn:xmpp:forward:0'>"
       "<replace id='m1' xmlns='urn:xmpp:message-correct:0'/></forwarded>",
       ""},
      {"", ""},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children.substr(0, 120));
    const MessageFacts facts = reader.read("todo:buy milk", c.children);
    EXPECT_EQ(facts.correctsId, c.correctsId);
    // A correction is read as neither a reaction nor a reply.
    EXPECT_FALSE(facts.isReaction);
    EXPECT_EQ(facts.replyToId, "");
  }
}

// Builds a reactions element for message `id`; an empty id leaves the attribute out entirely
// rather than empty.
std::string reactionsOf(const std::vector<std::string>& reactions, const std::string& id = "m1") {
  std::string xml =
      "<reactions " + (id.empty() ? "" : "id='" + id + "' ") + "xmlns='urn:xmpp:reactions:0'>";
  for (const std::string& reaction : reactions) xml += "<reaction>" + reaction + "</reaction>";
  return xml + "</reactions>";
}

TEST(MessageFactsTest, Reactions) {
  const std::string thumbs = "\xF0\x9F\x91\x8D";  // 👍
  const std::string check = "\xE2\x9C\x85";       // ✅
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
      "\xF0\x9F\x91\xA7";  // 👨‍👩‍👧, joined
  // Forty reactions r0 to r39, of which only r0 to r31 are expected to be kept.
  std::vector<std::string> forty;
  std::vector<std::string> firstThirtyTwo;
  for (int i = 0; i < 40; ++i) {
    forty.push_back("r" + std::to_string(i));
    if (i < 32) firstThirtyTwo.push_back(forty.back());
  }
  struct Case {
    std::string name;
    std::string children;
    bool isReaction;
    std::string reactionTo;
    std::vector<std::string> reactions;
  };
  // Each reaction is trimmed, and empty or blank ones are skipped. A repeat is kept once and its
  // first place kept. An empty set still counts as a reaction, taking all back. A reaction of 65
  // bytes is dropped while 64 is kept. Only plain <reaction> children without another namespace
  // count. With no id, or one too long, the element is not a reaction at all.
  const Case cases[] = {
      {"one", reactionsOf({thumbs}), true, "m1", {thumbs}},
      {"several, trimmed",
       reactionsOf({thumbs, " " + check + "\n", family}),
       true,
       "m1",
       {thumbs, check, family}},
      {"empty set: all taken back", reactionsOf({}), true, "m1", {}},
      {"no id", reactionsOf({thumbs}, ""), false, "", {}},
      {"id too long", reactionsOf({thumbs}, kLongId), false, "", {}},
      {"empty and blank reactions skipped", reactionsOf({"", "  ", thumbs}), true, "m1", {thumbs}},
      {"repeated reaction once", reactionsOf({thumbs, check, thumbs}), true, "m1", {thumbs, check}},
      {"too many: the first 32", reactionsOf(forty), true, "m1", firstThirtyTwo},
      {"reaction too long skipped",
       reactionsOf({std::string(65, 'x'), std::string(64, 'y')}),
       true,
       "m1",
       {std::string(64, 'y')}},
      {"other children ignored",
       "<reactions id='m1' xmlns='urn:xmpp:reactions:0'><emoji>" + thumbs +
           "</emoji><reaction xmlns='urn:example'>" + check + "</reaction><reaction>" + check +
           "</reaction></reactions>",
       true,
       "m1",
       {check}},
      {"other namespace",
       "<reactions id='m1' xmlns='urn:xmpp:reactions:1'><reaction>" + thumbs +
           "</reaction></reactions>",
       false,
       "",
       {}},
      {"repeated element: the first with an id",
       reactionsOf({thumbs}, "") + reactionsOf({check}),
       true,
       "m1",
       {check}},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is empty, so these stanzas carry no body element.
    const MessageFacts facts = reader.read("", c.children);
    EXPECT_EQ(facts.isReaction, c.isReaction);
    EXPECT_EQ(facts.reactionTo, c.reactionTo);
    EXPECT_EQ(facts.reactions, c.reactions);
  }
}

TEST(MessageFactsTest, Replies) {
  struct Case {
    std::string children;
    std::string replyToId;
  };
  // An id is required and `to` is not; a too long id or another namespace gives no reply, and
  // among repeated elements the first with an id wins.
  const Case cases[] = {
      {"<reply to='bot@localhost/tamberlin' id='b7' xmlns='urn:xmpp:reply:0'/>", "b7"},
      {"<reply id='b7' xmlns='urn:xmpp:reply:0'/>", "b7"},  // to is optional
      {"<reply to='bot@localhost' xmlns='urn:xmpp:reply:0'/>", ""},
      {"<reply to='bot@localhost' id='" + kLongId + "' xmlns='urn:xmpp:reply:0'/>", ""},
      {"<reply id='b7' xmlns='urn:xmpp:reply:1'/>", ""},
      {"<reply xmlns='urn:xmpp:reply:0'/><reply id='b8' xmlns='urn:xmpp:reply:0'/>", "b8"},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children.substr(0, 120));
    EXPECT_EQ(reader.read("done", c.children).replyToId, c.replyToId);
  }
}

// Wraps the given ranges in a fallback for the reply namespace, placed after a reply element
// naming b7.
std::string replyFallback(const std::string& bodies) {
  return "<reply to='bot@localhost' id='b7' xmlns='urn:xmpp:reply:0'/>"
         "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'>" +
         bodies + "</fallback>";
}

TEST(MessageFactsTest, ReplyFallbackIsCutFromTheBody) {
  // "> 👍 Stored as 12.\n" is 18 code points and 21 bytes.
  const std::string quoteWithEmoji = "&gt; \xF0\x9F\x91\x8D Stored as 12.\n";
  // "> Café\n" is 7 code points and 8 bytes.
  const std::string quoteWithAccent = "&gt; Caf\xC3\xA9\n";
  struct Case {
    std::string name;
    std::string body;  // as XML
    std::string children;
    std::optional<std::string> withoutFallback;
  };
  // Ranges count code points of the unescaped body, so "&gt; Stored.\n" is "> Stored.\n", 10 code
  // points. In "emoji before the range", 👍 is one code point, so 2 to 6 cuts "> x\n" and keeps "👍
  // ok". Without start the cut begins at 0, and without end it runs to the body's end. Overlapping
  // or separate ranges, even in several fallback elements, are all cut, and subject ranges are
  // ignored. Any bad range, such as 24 against the 22 code points of quoteWithEmoji plus "done",
  // makes the result nullopt. So do a fallback for another namespace, one for nothing, or no
  // fallback at all.
  const Case cases[] = {
      {"plain", "&gt; Stored.\ndone", replyFallback("<body start='0' end='10'/>"), "done"},
      {"emoji inside the range", quoteWithEmoji + "done",
       replyFallback("<body start='0' end='18'/>"), "done"},
      {"accent inside the range", quoteWithAccent + "snooze 1h",
       replyFallback("<body start='0' end='7'/>"), "snooze 1h"},
      {"emoji before the range", "\xF0\x9F\x91\x8D &gt; x\nok",
       replyFallback("<body start='2' end='6'/>"), "\xF0\x9F\x91\x8D ok"},
      {"accent after the range", "&gt; x\nd\xC3\xA9j\xC3\xA0", replyFallback("<body end='4'/>"),
       "d\xC3\xA9j\xC3\xA0"},
      {"range up to the very end", "done" + quoteWithAccent,
       replyFallback("<body start='4' end='11'/>"), "done"},
      {"start only: to the end", "done&gt; x", replyFallback("<body start='4'/>"), "done"},
      {"no range: the whole body", "&gt; x", replyFallback("<body/>"), ""},
      {"no body element: the whole body", "&gt; x", replyFallback(""), ""},
      {"empty range", "done", replyFallback("<body start='2' end='2'/>"), "done"},
      {"several ranges", "&gt; a\ndone&gt; b\n",
       replyFallback("<body start='0' end='4'/><body start='8' end='12'/>"), "done"},
      {"overlapping ranges", "&gt; a\ndone",
       replyFallback("<body start='0' end='3'/><body start='1' end='4'/>"), "done"},
      {"several fallback elements", "&gt; a\ndone&gt; b\n",
       replyFallback("<body start='0' end='4'/>") +
           "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'>"
           "<body start='8' end='12'/></fallback>",
       "done"},
      {"subject range ignored", "&gt; a\ndone",
       replyFallback("<subject start='0' end='2'/><body start='0' end='4'/>"), "done"},
      {"end past the body", "&gt; a\ndone", replyFallback("<body start='0' end='9'/>"),
       std::nullopt},
      {"bytes are no code points", quoteWithEmoji + "done",
       replyFallback("<body start='0' end='24'/>"), std::nullopt},
      {"start after end", "&gt; a\ndone", replyFallback("<body start='4' end='2'/>"), std::nullopt},
      {"start past the body", "done", replyFallback("<body start='5'/>"), std::nullopt},
      {"negative", "&gt; a\ndone", replyFallback("<body start='-1' end='4'/>"), std::nullopt},
      {"not a number", "&gt; a\ndone", replyFallback("<body start='zero' end='4'/>"), std::nullopt},
      {"empty number", "&gt; a\ndone", replyFallback("<body start='' end='4'/>"), std::nullopt},
      {"huge number", "&gt; a\ndone",
       replyFallback("<body start='0' end='99999999999999999999999'/>"), std::nullopt},
      {"one bad range spoils all", "&gt; a\ndone",
       replyFallback("<body start='0' end='4'/><body start='0' end='40'/>"), std::nullopt},
      {"fallback for something else", "&gt; a\ndone",
       "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reactions:0'>"
       "<body start='0' end='4'/></fallback>",
       std::nullopt},
      {"fallback for nothing", "&gt; a\ndone",
       "<fallback xmlns='urn:xmpp:fallback:0'><body start='0' end='4'/></fallback>", std::nullopt},
      {"no fallback", "&gt; a\ndone", "<reply id='b7' xmlns='urn:xmpp:reply:0'/>", std::nullopt},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader.read(c.body, c.children).bodyWithoutFallback, c.withoutFallback);
  }

  // More ranges than any quote has are no fallback to trust.
  std::string many;
  // 33 copies of a range that would cut fine alone are refused as a whole.
  for (int i = 0; i < 33; ++i) many += "<body start='0' end='1'/>";
  EXPECT_EQ(reader.read("&gt; a\ndone", replyFallback(many)).bodyWithoutFallback, std::nullopt);
}

TEST(MessageFactsTest, OutOfBandLinks) {
  // Percent escapes in the link are kept as they stand, not decoded.
  const std::string url = "https://upload.localhost/abc/photo%20caf%C3%A9.jpg";
  struct Case {
    std::string name;
    std::string children;
    std::string oobUrl;
  };
  // The url is trimmed, and one that is empty, in another namespace or over the length limit gives
  // "". Only jabber:x:oob elements count, even when another x carries a url, and among repeated
  // ones the first with a url wins.
  const Case cases[] = {
      {"link", "<x xmlns='jabber:x:oob'><url>" + url + "</url></x>", url},
      {"with description", "<x xmlns='jabber:x:oob'><url>" + url + "</url><desc>A photo</desc></x>",
       url},
      {"trimmed", "<x xmlns='jabber:x:oob'><url>\n  " + url + " \n</url></x>", url},
      {"no url", "<x xmlns='jabber:x:oob'><desc>A photo</desc></x>", ""},
      {"url of another namespace",
       "<x xmlns='jabber:x:oob'><url xmlns='urn:example'>" + url + "</url></x>", ""},
      {"empty url", "<x xmlns='jabber:x:oob'><url/></x>", ""},
      {"url too long",
       "<x xmlns='jabber:x:oob'><url>https://h/" + std::string(5000, 'a') + "</url></x>", ""},
      {"other x elements ignored",
       "<x xmlns='jabber:x:data' type='form'><url>" + url +
           "</url></x><x xmlns='jabber:x:conference' jid='room@muc.localhost'/>",
       ""},
      {"the oob one among others",
       "<x xmlns='jabber:x:conference' jid='room@muc.localhost'/><x xmlns='jabber:x:oob'><url>" +
           url + "</url></x>",
       url},
      {"repeated: the first with a url",
       "<x xmlns='jabber:x:oob'/><x xmlns='jabber:x:oob'><url>" + url +
           "</url></x><x xmlns='jabber:x:oob'><url>https://other/</url></x>",
       url},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body repeats the url, as clients send a shared file.
    EXPECT_EQ(reader.read(url, c.children).oobUrl, c.oobUrl);
  }
}

// What a client such as Conversations sends with a reply: every element at once.
// Every delay stamp is kept with who wrote it: the bot believes only its server's.
TEST(MessageFactsTest, DelaysWithTheirWriters) {
  using Delays = std::vector<std::pair<std::string, std::optional<int64_t>>>;
  struct Case {
    std::string children;
    Delays delays;
  };
  // Each stamp keeps its writer: "" when there is no from, and the JID normalised, so LocalHost
  // becomes localhost. The legacy jabber:x:delay form is read too, and stamps keep their order in
  // the stanza. An unreadable stamp is kept with no time, while a delay nested in forwarded is
  // ignored. 978307200000 is 2001-01-01T00:00:00Z in ms.
  const Case cases[] = {
      {"", {}},
      // Offline storage, as prosody writes it.
      {"<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2026-12-17T05:05:01Z'/>",
       {{"localhost", 1797483901000}}},
      // A client's own stamp, forged or not: no writer.
      {"<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>", {{"", 978307200000}}},
      {"<delay xmlns='urn:xmpp:delay' from='owner@localhost/phone' stamp='2001-01-01T00:00:00Z'/>",
       {{"owner@localhost/phone", 978307200000}}},
      // The writer's JID is normalised as any other.
      {"<delay xmlns='urn:xmpp:delay' from='LocalHost' stamp='2026-12-17T05:05:01Z'/>",
       {{"localhost", 1797483901000}}},
      // The client's stamp first, the server's after it: both, in order.
      {"<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>"
       "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2026-12-17T05:05:01Z'/>",
       {{"", 978307200000}, {"localhost", 1797483901000}}},
      {"<x xmlns='jabber:x:delay' from='localhost' stamp='20261217T05:05:01'/>",
       {{"localhost", 1797483901000}}},
      {"<delay xmlns='urn:xmpp:delay' from='localhost' stamp='yesterday'/>",
       {{"localhost", std::nullopt}}},
      // Nested deeper, it is some other message's.
      {"<forwarded xmlns='urn:xmpp:forward:0'>"
       "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2026-12-17T05:05:01Z'/></forwarded>",
       {}},
  };
  FactsReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const MessageFacts facts = reader.read("show:1", c.children);
    Delays delays;
    for (const MessageFacts::Delay& delay : facts.delays) {
      delays.emplace_back(delay.from, delay.stampMillis);
    }
    EXPECT_EQ(delays, c.delays);
    // delayed is set exactly when at least one delay element was read.
    EXPECT_EQ(facts.delayed, !c.delays.empty());
  }
  // A hostile sender's thousand stamps: a few are kept.
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    many += "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2026-12-17T05:05:01Z'/>";
  }
  // A thousand delay elements are cut to kMaxDelays entries, and the message still counts as
  // delayed.
  const MessageFacts facts = reader.read("show:1", many);
  EXPECT_TRUE(facts.delayed);
  EXPECT_EQ(facts.delays.size(), MessageFacts::kMaxDelays);
}

TEST(MessageFactsTest, AReplyWithEverything) {
  FactsReader reader;
  // Every extension in one stanza: the range 0 to 10 cuts "> Stored.\n" from the body, leaving
  // "done", while the other facts come out as each would alone.
  const MessageFacts facts =
      reader.read("&gt; Stored.\ndone", "<origin-id xmlns='urn:xmpp:sid:0' id='o2'/>" +
                                            replyFallback("<body start='0' end='10'/>") +
                                            "<request xmlns='urn:xmpp:receipts'/>");
  EXPECT_EQ(facts.id, "m2");
  EXPECT_EQ(facts.originId, "o2");
  EXPECT_TRUE(facts.receiptRequested);
  EXPECT_EQ(facts.replyToId, "b7");
  EXPECT_EQ(facts.bodyWithoutFallback, std::optional<std::string>("done"));
  EXPECT_EQ(facts.correctsId, "");
  EXPECT_FALSE(facts.isReaction);
  EXPECT_EQ(facts.oobUrl, "");
}

TEST(MessageFactsTest, FeaturesAdvertisedOnceEach) {
  FactsReader reader;
  const char* features[] = {"urn:xmpp:message-correct:0", "urn:xmpp:reactions:0",
                            "urn:xmpp:reply:0", "urn:xmpp:fallback:0", "jabber:x:oob"};
  gloox::Disco* disco = reader.client().disco();
  // None of these features is advertised before the call, so the counts below show that the call
  // itself added them.
  for (const char* feature : features) {
    const gloox::StringList before = disco->features();
    EXPECT_EQ(std::count(before.begin(), before.end(), feature), 0) << feature;
  }
  advertiseMessageFeatures(&reader.client());
  // Called twice on purpose: each feature must still be listed once, not once per call.
  advertiseMessageFeatures(&reader.client());
  const gloox::StringList after = disco->features();
  for (const char* feature : features) {
    EXPECT_EQ(std::count(after.begin(), after.end(), feature), 1) << feature;
  }
}

}  // namespace
