/*
 * Gathers what the bot reads from an incoming message into MessageFacts: whether it is encrypted
 * or delayed, its ids, whether a receipt is asked for, and what it corrects, reacts to, replies to
 * or links. registerMessageFactExtensions must run on the client first, because findExtension and
 * extensions() hold only types the client has registered. advertiseMessageFeatures adds the
 * matching namespaces to service discovery. parseXmppStamp turns delay stamps, in both the dashed
 * form and the compact legacy form, into milliseconds since the epoch, in UTC.
 */
#include "chat/message_facts.h"

#include <gloox/clientbase.h>
#include <gloox/delayeddelivery.h>
#include <gloox/disco.h>
#include <gloox/message.h>
#include <gloox/receipt.h>
#include <gloox/tag.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "chat/message_extensions.h"

namespace tamberlin {

namespace {

struct Element {
  const char* name;
  const char* xmlns;
};

// Any one of these elements directly under <message> marks it encrypted; EncryptionMarker records
// which one it was.
constexpr Element kEncryptionElements[] = {
    {"encrypted", "eu.siacs.conversations.axolotl"},
    {"encrypted", "urn:xmpp:omemo:2"},
    {"openpgp", "urn:xmpp:openpgp:0"},
    {"x", "jabber:x:encrypted"},
    {"encryption", "urn:xmpp:eme:0"},
};

// The entries are joined with "|", so one filter matches any of them.
std::string encryptionFilter() {
  std::string filter;
  for (const Element& element : kEncryptionElements) {
    if (!filter.empty()) filter += "|";
    filter += std::string("/message/") + element.name + "[@xmlns='" + element.xmlns + "']";
  }
  return filter;
}

// Reads `count` digits at `text[*at]` into `value`; false when they are not all digits.
bool readNumber(const std::string& text, size_t* at, size_t count, int* value) {
  // Checks the bounds before reading, so a short text fails instead of reading past its end.
  if (*at + count > text.size()) return false;
  int number = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[*at + i]);
    // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
    if (!std::isdigit(c)) return false;
    number = number * 10 + (c - '0');
  }
  *at += count;
  *value = number;
  return true;
}

bool expect(const std::string& text, size_t* at, char c) {
  // Consumes the character only when it matches, so a failed expect leaves *at where it was.
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// The first extension of `T` that names something; the library makes one per element found, so a
// hostile sender may repeat an element.
template <typename T, typename Names>
const T* firstOf(const gloox::Message& message, Names names) {
  // Extensions are searched in stanza order, so the first instance that names something wins and
  // later copies are ignored.
  for (const gloox::StanzaExtension* extension : message.extensions()) {
    if (extension->extensionType() != T::kType) continue;
    // The type tag matched above is what makes this downcast valid.
    const T* found = static_cast<const T*>(extension);
    if (names(*found)) return found;
  }
  return nullptr;
}

// The body without the ranges of every fallback for the reply; no value when there is no such
// fallback or one of them does not fit the body.
std::optional<std::string> bodyWithoutReplyFallback(const gloox::Message& message) {
  std::vector<CodePointRange> ranges;
  bool any = false;
  for (const gloox::StanzaExtension* extension : message.extensions()) {
    if (extension->extensionType() != ReplyFallback::kType) continue;
    const auto* fallback = static_cast<const ReplyFallback*>(extension);
    if (!fallback->forReply()) continue;
    // One reply fallback that could not be read voids the whole cut, rather than leaving part of
    // the quote in the text.
    if (!fallback->usable()) return std::nullopt;
    any = true;
    ranges.insert(ranges.end(), fallback->ranges().begin(), fallback->ranges().end());
    // The cap counts ranges across all fallbacks: two fallbacks of 20 ranges each make 40, which
    // is over kMaxFallbackRanges, so nothing is cut.
    if (ranges.size() > kMaxFallbackRanges) return std::nullopt;
  }
  if (!any) return std::nullopt;
  // This can still give no value when a range reaches past the body.
  return withoutCodePointRanges(message.body(), ranges);
}

void readReferences(const gloox::Message& message, MessageFacts* facts) {
  if (const auto* correction =
          firstOf<Correction>(message, [](const Correction& c) { return !c.id().empty(); })) {
    facts->correctsId = correction->id();
  }
  if (const auto* reactions =
          firstOf<Reactions>(message, [](const Reactions& r) { return !r.id().empty(); })) {
    // Set even when the list is empty, since an empty set means all reactions were taken back.
    facts->isReaction = true;
    facts->reactionTo = reactions->id();
    facts->reactions = reactions->reactions();
  }
  if (const auto* reply =
          firstOf<ReplyTo>(message, [](const ReplyTo& r) { return !r.id().empty(); })) {
    facts->replyToId = reply->id();
  }
  // Left without a value when the message carries no reply fallback.
  facts->bodyWithoutFallback = bodyWithoutReplyFallback(message);
  if (const auto* link = firstOf<OutOfBandLink>(
          message, [](const OutOfBandLink& l) { return !l.url().empty(); })) {
    facts->oobUrl = link->url();
  }
}

}  // namespace

EncryptionMarker::EncryptionMarker(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr) return;
  name_ = tag->name();
  xmlns_ = tag->xmlns();
  // An incoming element counts as valid merely by being present; only its name and namespace are
  // kept.
  m_valid = true;
}

// Builds a marker for sending, with the element given by name and namespace.
EncryptionMarker::EncryptionMarker(std::string name, std::string xmlns)
    : StanzaExtension(kType), name_(std::move(name)), xmlns_(std::move(xmlns)) {
  m_valid = true;
}

const std::string& EncryptionMarker::filterString() const {
  static const std::string filter = encryptionFilter();
  return filter;
}

gloox::StanzaExtension* EncryptionMarker::newInstance(const gloox::Tag* tag) const {
  return new EncryptionMarker(tag);
}

gloox::Tag* EncryptionMarker::tag() const {
  // A default-constructed marker has no name and gives no element.
  if (name_.empty()) return nullptr;
  return new gloox::Tag(name_, "xmlns", xmlns_);
}

gloox::StanzaExtension* EncryptionMarker::clone() const {
  return new EncryptionMarker(*this);
}

constexpr char kOriginIdNamespace[] = "urn:xmpp:sid:0";

OriginId::OriginId(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr) return;
  id_ = tag->findAttribute("id");
  // Valid only when the id attribute is non-empty.
  m_valid = !id_.empty();
}

OriginId::OriginId(std::string id) : StanzaExtension(kType), id_(std::move(id)) {
  m_valid = !id_.empty();
}

const std::string& OriginId::filterString() const {
  static const std::string filter =
      std::string("/message/origin-id[@xmlns='") + kOriginIdNamespace + "']";
  return filter;
}

gloox::StanzaExtension* OriginId::newInstance(const gloox::Tag* tag) const {
  return new OriginId(tag);
}

gloox::Tag* OriginId::tag() const {
  if (id_.empty()) return nullptr;
  // Produces an origin-id element in the urn:xmpp:sid:0 namespace carrying the id.
  gloox::Tag* element = new gloox::Tag("origin-id", "xmlns", kOriginIdNamespace);
  element->addAttribute("id", id_);
  return element;
}

gloox::StanzaExtension* OriginId::clone() const {
  return new OriginId(*this);
}

void registerMessageFactExtensions(gloox::ClientBase* client) {
  client->registerStanzaExtension(new EncryptionMarker());
  client->registerStanzaExtension(new OriginId());
  // The cast picks the Receipt constructor that takes a Tag.
  client->registerStanzaExtension(new gloox::Receipt(static_cast<const gloox::Tag*>(nullptr)));
  // Registering a type again replaces the earlier one, so this is safe whatever the library did.
  client->registerStanzaExtension(new gloox::DelayedDelivery());
  client->registerStanzaExtension(new Correction());
  client->registerStanzaExtension(new Reactions());
  client->registerStanzaExtension(new ReplyTo());
  client->registerStanzaExtension(new ReplyFallback());
  client->registerStanzaExtension(new OutOfBandLink());
}

void advertiseMessageFeatures(gloox::ClientBase* client) {
  gloox::Disco* disco = client->disco();
  for (const char* feature : {kCorrectionNamespace, kReactionsNamespace, kReplyNamespace,
                              kFallbackNamespace, kOutOfBandNamespace}) {
    // The library lists a feature as often as it is added.
    const gloox::StringList features = disco->features();
    // Checks first, so a second call leaves each feature listed once.
    if (std::find(features.begin(), features.end(), feature) == features.end()) {
      disco->addFeature(feature);
    }
  }
}

MessageFacts readMessageFacts(const gloox::Message& message) {
  MessageFacts facts;
  // Any one registered encryption element is enough.
  facts.encrypted = message.findExtension(EncryptionMarker::kType) != nullptr;
  for (const gloox::StanzaExtension* extension : message.extensions()) {
    if (extension->extensionType() != gloox::ExtDelay) continue;
    // Set before the cap check, so a delay past kMaxDelays still marks the message delayed without
    // being stored.
    facts.delayed = true;
    if (facts.delays.size() == MessageFacts::kMaxDelays) break;
    const auto* delay = static_cast<const gloox::DelayedDelivery*>(extension);
    // A stamp that does not parse is kept as an entry with no time.
    facts.delays.push_back({delay->from().full(), parseXmppStamp(delay->stamp())});
  }
  facts.id = message.id();
  if (const auto* origin = message.findExtension<OriginId>(OriginId::kType)) {
    facts.originId = origin->id();
  }
  const auto* receipt = message.findExtension<gloox::Receipt>(gloox::ExtReceipt);
  // Only a request counts; a receipt confirming delivery of another message does not.
  facts.receiptRequested = receipt != nullptr && receipt->rcpt() == gloox::Receipt::Request;
  readReferences(message, &facts);
  return facts;
}

std::optional<int64_t> parseXmppStamp(const std::string& text) {
  std::tm parts = {};
  size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The legacy form YYYYMMDDThh:mm:ss has its 'T' at index 8; in YYYY-MM-DDThh:mm:ss that index is
  // a digit of the day.
  const bool legacy = text.size() > 8 && text[8] == 'T';
  if (!readNumber(text, &at, 4, &year)) return std::nullopt;
  if (!legacy && !expect(text, &at, '-')) return std::nullopt;
  if (!readNumber(text, &at, 2, &month)) return std::nullopt;
  if (!legacy && !expect(text, &at, '-')) return std::nullopt;
  if (!readNumber(text, &at, 2, &day) || !expect(text, &at, 'T') ||
      !readNumber(text, &at, 2, &hour) || !expect(text, &at, ':') ||
      !readNumber(text, &at, 2, &minute) || !expect(text, &at, ':') ||
      !readNumber(text, &at, 2, &second)) {
    return std::nullopt;
  }
  // The day is checked as 1 to 31 for every month; a second of 60 is let through.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  int millis = 0;
  // Each fraction digit has one tenth the weight of the one before: ".25" gives 200+50 = 250 ms,
  // and ".1234" gives 100+20+3+0 = 123, since the scale reaches 0 after three digits.
  if (at < text.size() && text[at] == '.') {
    ++at;
    int scale = 100;
    const size_t first = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A dot with no digits after it rejects the stamp.
    if (at == first) return std::nullopt;
  }
  int offsetMinutes = 0;
  // A legacy stamp carries no zone and is read as UTC; anything after the seconds or the fraction
  // rejects it.
  if (legacy) {
    if (at != text.size()) return std::nullopt;
  } else if (expect(text, &at, 'Z')) {
    if (at != text.size()) return std::nullopt;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offsetHours = 0;
    int offsetRest = 0;
    // The offset must be exactly ±hh:mm and must end the text.
    if (!readNumber(text, &at, 2, &offsetHours) || !expect(text, &at, ':') ||
        !readNumber(text, &at, 2, &offsetRest) || at != text.size() || offsetHours > 23 ||
        offsetRest > 59) {
      return std::nullopt;
    }
    // "-05:30" gives -330 minutes.
    offsetMinutes = sign * (offsetHours * 60 + offsetRest);
  } else {
    return std::nullopt;
  }
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC. For 12:00:00+02:00, offsetMinutes is 120, so 7200 seconds are
  // subtracted, giving the same instant as 10:00:00Z.
  const std::time_t seconds = timegm(&parts);
  // A local time ahead of UTC (+hh:mm) was reached earlier in UTC.
  return (static_cast<int64_t>(seconds) - offsetMinutes * 60) * 1000 + millis;
}

}  // namespace tamberlin
