// What the bot reads from a message's other elements: the encryption markers (as the chat library
// finds them in a stanza's XML) and delay stamps.
#include "chat/message_facts.h"

#include <gloox/delayeddelivery.h>
#include <gloox/message.h>
#include <gloox/receipt.h>
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace tamberlin;

namespace {

// The chat library attaches an extension for each element its filter finds in a stanza.
size_t markersIn(const gloox::Tag& stanza) {
  return stanza.findTagList(EncryptionMarker().filterString()).size();
}

TEST(MessageFactsTest, EveryEncryptionElementIsFound) {
  struct Case {
    const char* name;
    const char* xmlns;
    bool marks;
  };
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
    new gloox::Tag(&stanza, "body", "I sent you an OMEMO encrypted message");
    new gloox::Tag(&stanza, c.name, "xmlns", c.xmlns);
    EXPECT_EQ(markersIn(stanza), c.marks ? 1u : 0u);

    // The element nested deeper is not the message's own.
    gloox::Tag forwarded("message");
    gloox::Tag* inner = new gloox::Tag(&forwarded, "forwarded", "xmlns", "urn:xmpp:forward:0");
    new gloox::Tag(inner, c.name, "xmlns", c.xmlns);
    EXPECT_EQ(markersIn(forwarded), 0u);
  }
}

TEST(MessageFactsTest, MarkerMadeForSendingIsTheElement) {
  const EncryptionMarker marker("encrypted", "eu.siacs.conversations.axolotl");
  std::unique_ptr<gloox::Tag> tag(marker.tag());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->xml(), "<encrypted xmlns='eu.siacs.conversations.axolotl'/>");
  EXPECT_EQ(EncryptionMarker().tag(), nullptr);
}

TEST(MessageFactsTest, ReadFromAMessage) {
  gloox::Message plain(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  MessageFacts facts = readMessageFacts(plain);
  EXPECT_FALSE(facts.encrypted);
  EXPECT_FALSE(facts.delayed);
  EXPECT_FALSE(facts.sentAtMillis.has_value());

  gloox::Message held(gloox::Message::Chat, gloox::JID("bot@localhost"), "fallback");
  held.addExtension(new EncryptionMarker("openpgp", "urn:xmpp:openpgp:0"));
  held.addExtension(new gloox::DelayedDelivery(gloox::JID("localhost"), "2026-12-17T05:05:01Z"));
  facts = readMessageFacts(held);
  EXPECT_TRUE(facts.encrypted);
  EXPECT_TRUE(facts.delayed);
  EXPECT_EQ(facts.sentAtMillis, std::optional<int64_t>(1797483901000));

  // A stamp that cannot be read still marks the message as delayed.
  gloox::Message unreadable(gloox::Message::Chat, gloox::JID("bot@localhost"), "quit");
  unreadable.addExtension(new gloox::DelayedDelivery(gloox::JID("localhost"), "yesterday"));
  facts = readMessageFacts(unreadable);
  EXPECT_TRUE(facts.delayed);
  EXPECT_FALSE(facts.sentAtMillis.has_value());
}

TEST(MessageFactsTest, IdsAndReceiptRequest) {
  gloox::Message plain(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  MessageFacts facts = readMessageFacts(plain);
  EXPECT_EQ(facts.originId, "");
  EXPECT_FALSE(facts.receiptRequested);

  gloox::Message asking(gloox::Message::Chat, gloox::JID("bot@localhost"), "todo:x");
  asking.setID("m1");
  asking.addExtension(new OriginId("o1"));
  asking.addExtension(new gloox::Receipt(gloox::Receipt::Request));
  facts = readMessageFacts(asking);
  EXPECT_EQ(facts.id, "m1");
  EXPECT_EQ(facts.originId, "o1");
  EXPECT_TRUE(facts.receiptRequested);

  // A receipt is no request for one.
  gloox::Message receipt(gloox::Message::Chat, gloox::JID("bot@localhost"));
  receipt.addExtension(new gloox::Receipt(gloox::Receipt::Received, "m0"));
  EXPECT_FALSE(readMessageFacts(receipt).receiptRequested);
}

// The origin-id as the chat library finds it in a stanza, and as the peer sends it.
TEST(MessageFactsTest, OriginIdElement) {
  gloox::Tag stanza("message");
  gloox::Tag* origin = new gloox::Tag(&stanza, "origin-id", "xmlns", "urn:xmpp:sid:0");
  origin->addAttribute("id", "de305d54");
  new gloox::Tag(&stanza, "origin-id", "xmlns", "urn:xmpp:sid:1");
  const gloox::ConstTagList found = stanza.findTagList(OriginId().filterString());
  ASSERT_EQ(found.size(), 1u);
  std::unique_ptr<gloox::StanzaExtension> parsed(OriginId().newInstance(found.front()));
  EXPECT_EQ(static_cast<OriginId*>(parsed.get())->id(), "de305d54");

  std::unique_ptr<gloox::Tag> made(OriginId("de305d54").tag());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->xml(), "<origin-id xmlns='urn:xmpp:sid:0' id='de305d54'/>");
  EXPECT_EQ(OriginId().tag(), nullptr);
}

TEST(MessageFactsTest, StampsInBothForms) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  };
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

}  // namespace
