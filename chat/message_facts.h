// MessageFacts: what the bot learns about an incoming message besides its sender and its text,
// read from the stanza's child elements: whether it was end-to-end encrypted, whether (and
// when) the server delayed it, e.g. from offline storage, the ids it is known by, and whether its
// sender asks for a delivery receipt.
//
// Contract
// - The chat library only parses the child elements it has an extension for:
//   registerMessageFactExtensions() gives it one for every encryption element below, and the
//   delayed-delivery one, the origin-id (XEP-0359, urn:xmpp:sid:0), the delivery receipt
//   (XEP-0184, urn:xmpp:receipts) and the elements of chat/message_extensions.h (correction,
//   reactions, reply, its fallback, out-of-band link). Call it on each new client, on the chat
//   thread.
// - A repeated element counts once: the first that names something. Delay stamps are the
//   exception: each is kept with who wrote it (up to a few), so that the bot can tell the
//   server's from a client's. The fallback ranges of every
//   <fallback for='urn:xmpp:reply:0'> are cut from the body; if one of them cannot be read or does
//   not fit the body, bodyWithoutFallback has no value (the body is then read whole).
// - readMessageFacts() reads a parsed message; it keeps nothing. The facts type itself needs no
//   chat library, so the bot's decisions can be tested without a server.
// - The encryption elements: OMEMO (eu.siacs.conversations.axolotl and urn:xmpp:omemo:2
//   `encrypted`), OpenPGP for XMPP (urn:xmpp:openpgp:0 `openpgp`), legacy PGP (jabber:x:encrypted
//   `x`) and explicit encryption (urn:xmpp:eme:0 `encryption`). A client that encrypts sends a
//   plain fallback body ("I sent you an OMEMO encrypted message..."), which is never the owner's
//   words.
// - parseXmppStamp() reads the stamps of delayed delivery: "CCYY-MM-DDThh:mm:ss[.s+](Z|+hh:mm|
//   -hh:mm)" and the legacy "CCYYMMDDThh:mm:ss" (UTC); no value for anything else.
#ifndef TAMBERLIN_CHAT_MESSAGE_FACTS_H_
#define TAMBERLIN_CHAT_MESSAGE_FACTS_H_

#include <gloox/stanzaextension.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gloox {
class ClientBase;
class Message;
class Tag;
}  // namespace gloox

namespace tamberlin {

struct MessageFacts {
  static constexpr size_t kMaxDelays = 4;

  bool encrypted = false;
  // The message came OMEMO encrypted and was read: the sending device of the owner (its text is
  // the decrypted one). 0: it came plain, or encrypted and could not be read.
  uint32_t omemoDevice = 0;
  // One delay stamp (XEP-0203, or the legacy jabber:x:delay): who wrote it (the `from`
  // attribute as a normalised JID, "" when none) and its time in milliseconds since 1970, UTC,
  // when it could be read. Offline storage writes the server's domain as `from`; a client may
  // write anything.
  struct Delay {
    std::string from;
    std::optional<int64_t> stampMillis;
  };
  // The message carries a delay stamp; delays has each of them in order (at most kMaxDelays).
  bool delayed = false;
  std::vector<Delay> delays;
  // The stanza's id attribute and the id of its origin-id element; "" when it has none.
  std::string id;
  std::string originId;
  // The message carries <request xmlns='urn:xmpp:receipts'/> (and an id to answer it with).
  bool receiptRequested = false;

  // Last message correction (XEP-0308): the id of the message this one replaces; "" when none.
  std::string correctsId;
  // Reactions (XEP-0444): the message carries <reactions id=...>; reactionTo is that id and
  // reactions the whole set the sender now has on it, each an emoji as sent (may be empty).
  bool isReaction = false;
  std::string reactionTo;
  std::vector<std::string> reactions;
  // Replies (XEP-0461): the id of the message this one answers; "" when none. When the body
  // starts with a quoted fallback for the reply (XEP-0428), bodyWithoutFallback is the body
  // without it (code point ranges, checked; a range that does not fit leaves no value).
  std::string replyToId;
  std::optional<std::string> bodyWithoutFallback;
  // Out-of-band data (XEP-0066, jabber:x:oob): the URL of its <url> element; "" when none.
  std::string oobUrl;
};

// The child element of one encryption scheme, as a chat library extension. Parsing gives one per
// element found; a constructed one (name and namespace) adds that element to an outgoing message.
class EncryptionMarker : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 23;

  explicit EncryptionMarker(const gloox::Tag* tag = nullptr);
  EncryptionMarker(std::string name, std::string xmlns);

  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  std::string name_;
  std::string xmlns_;
};

// The origin-id element (XEP-0359): the id its sending client gave the message, which stays the
// same when the message is sent again. Parsing gives it from a message; a constructed one adds it
// to an outgoing message.
class OriginId : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 24;

  explicit OriginId(const gloox::Tag* tag = nullptr);
  explicit OriginId(std::string id);

  const std::string& id() const { return id_; }
  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  std::string id_;
};

void registerMessageFactExtensions(gloox::ClientBase* client);
// Lists correction, reactions, reply, fallback and out-of-band data among the client's service
// discovery features; again is harmless. Only for a bot that acts on them.
void advertiseMessageFeatures(gloox::ClientBase* client);
MessageFacts readMessageFacts(const gloox::Message& message);
std::optional<int64_t> parseXmppStamp(const std::string& text);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_MESSAGE_FACTS_H_
