/*
 * Reads reactions, reply fallbacks and out-of-band links from incoming message elements into plain
 * values, and cuts code-point ranges out of a body. Each constructor sets m_valid only when its
 * element names something: an id, a readable reply fallback or a URL. Element children are matched
 * with isChild. Fallback indexes go through readRange and readIndex before withoutCodePointRanges
 * uses them against the body.
 */
#include "chat/message_extensions.h"

#include <gloox/tag.h>

#include <algorithm>

#include "base/trimmed.h"
#include "base/utf8.h"

namespace tamberlin {

namespace {

// A child element named `name` in its parent's namespace `xmlns`. The library gives a child that
// declares no namespace of its own an empty one rather than its parent's.
bool isChild(const gloox::Tag* child, const char* name, const char* xmlns) {
  // A child named `name` in its parent's namespace, or one that declares none, matches.
  if (child->name() != name) return false;
  const std::string own = child->xmlns();
  return own.empty() || own == xmlns;
}

// A code point index: decimal digits only; no value for anything else or a huge number.
bool readIndex(const std::string& text, size_t* value) {
  // Nine digits at most is at most 999999999, so the sum below cannot overflow a size_t even on
  // 32-bit platforms.
  if (text.empty() || text.size() > 9) return false;
  size_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // For "42": 0*10+4 = 4, then 4*10+2 = 42.
    number = number * 10 + static_cast<size_t>(c - '0');
  }
  *value = number;
  return true;
}

// The child <body> of a fallback as a range; false when an index given cannot be read.
bool readRange(const gloox::Tag* body, CodePointRange* range) {
  // A missing attribute leaves that end unset, which means the matching edge of the body. The
  // first letter tells which end is being read.
  for (const char* name : {"start", "end"}) {
    if (!body->hasAttribute(name)) continue;
    size_t index = 0;
    // An index that is present but unreadable fails the whole range rather than being dropped.
    if (!readIndex(body->findAttribute(name), &index)) return false;
    (name[0] == 's' ? range->start : range->end) = index;
  }
  return true;
}

}  // namespace

std::string messageIdOf(const gloox::Tag* tag) {
  std::string id = tag->findAttribute("id");
  // Too long counts the same as missing: both give "".
  return id.size() <= kMaxIdBytes ? id : std::string();
}

std::string messageElementFilter(const char* name, const char* xmlns) {
  // For ("x", "jabber:x:oob") this gives "/message/x[@xmlns='jabber:x:oob']".
  return std::string("/message/") + name + "[@xmlns='" + xmlns + "']";
}

Reactions::Reactions(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr) return;
  id_ = messageIdOf(tag);
  // Without an id the reactions are not read at all and the instance stays invalid.
  m_valid = !id_.empty();
  if (!m_valid) return;
  for (const gloox::Tag* child : tag->children()) {
    // Stops once kMaxReactions distinct reactions are kept, however many children follow.
    if (reactions_.size() == kMaxReactions) break;
    if (!isChild(child, "reaction", kReactionsNamespace)) continue;
    std::string reaction = trimmed(child->cdata());
    if (reaction.empty() || reaction.size() > kMaxReactionBytes) continue;
    // Duplicates are skipped, keeping the first occurrence and the sender's order.
    if (std::find(reactions_.begin(), reactions_.end(), reaction) != reactions_.end()) continue;
    reactions_.push_back(std::move(reaction));
  }
}

const std::string& Reactions::filterString() const {
  // Built once on first use and shared by every instance.
  static const std::string filter = messageElementFilter("reactions", kReactionsNamespace);
  return filter;
}

gloox::StanzaExtension* Reactions::newInstance(const gloox::Tag* tag) const {
  return new Reactions(tag);
}

gloox::StanzaExtension* Reactions::clone() const {
  return new Reactions(*this);
}

ReplyFallback::ReplyFallback(const gloox::Tag* tag) : StanzaExtension(kType) {
  // A fallback for anything but replies leaves forReply_ and m_valid false.
  if (tag == nullptr || tag->findAttribute("for") != kReplyNamespace) return;
  forReply_ = true;
  m_valid = true;
  size_t bodies = 0;
  for (const gloox::Tag* child : tag->children()) {
    // <subject/> ranges and foreign elements say nothing about the body.
    if (!isChild(child, "body", kFallbackNamespace)) continue;
    CodePointRange range;
    // Too many bodies or one bad index clears every range and leaves usable_ false, while
    // forReply_ stays true.
    if (++bodies > kMaxFallbackRanges || !readRange(child, &range)) {
      ranges_.clear();
      return;
    }
    ranges_.push_back(range);
  }
  // No <body> at all: the whole body is the fallback.
  if (bodies == 0) ranges_.push_back(CodePointRange{});
  // Reached only when every <body> was read, or when there was none.
  usable_ = true;
}

const std::string& ReplyFallback::filterString() const {
  static const std::string filter = messageElementFilter("fallback", kFallbackNamespace);
  return filter;
}

gloox::StanzaExtension* ReplyFallback::newInstance(const gloox::Tag* tag) const {
  return new ReplyFallback(tag);
}

gloox::StanzaExtension* ReplyFallback::clone() const {
  return new ReplyFallback(*this);
}

OutOfBandLink::OutOfBandLink(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr) return;
  const gloox::Tag* url = nullptr;
  for (const gloox::Tag* child : tag->children()) {
    // Only the first <url> child is read.
    if (isChild(child, "url", kOutOfBandNamespace)) {
      url = child;
      break;
    }
  }
  if (url == nullptr) return;
  std::string text = trimmed(url->cdata());
  // A URL over kMaxUrlBytes is dropped entirely, leaving url_ empty and the instance invalid.
  if (text.size() > kMaxUrlBytes) return;
  url_ = std::move(text);
  m_valid = !url_.empty();
}

const std::string& OutOfBandLink::filterString() const {
  static const std::string filter = messageElementFilter("x", kOutOfBandNamespace);
  return filter;
}

gloox::StanzaExtension* OutOfBandLink::newInstance(const gloox::Tag* tag) const {
  return new OutOfBandLink(tag);
}

gloox::StanzaExtension* OutOfBandLink::clone() const {
  return new OutOfBandLink(*this);
}

std::optional<std::string> withoutCodePointRanges(const std::string& text,
                                                  const std::vector<CodePointRange>& ranges) {
  // Byte offset of every code point, and of the end.
  std::vector<size_t> offsets;
  // For "aé" (bytes 61 C3 A9) the offsets become {0, 1}.
  for (size_t at = 0; at < text.size();) {
    offsets.push_back(at);
    uint32_t codePoint = 0;
    const size_t length = utf8SequenceLength(std::string_view(text).substr(at), &codePoint);
    // A byte that starts no valid sequence gives length 0 and is stepped over as one code point.
    at += length == 0 ? 1 : length;
  }
  const size_t count = offsets.size();
  // The end offset lets offsets[i + 1] mark the end of the last code point; "aé" ends with {0, 1,
  // 3}.
  offsets.push_back(text.size());

  std::vector<bool> cut(count, false);
  for (const CodePointRange& range : ranges) {
    const size_t start = range.start.value_or(0);
    const size_t end = range.end.value_or(count);
    // An empty range (start == end) is accepted and cuts nothing.
    if (start > end || end > count) return std::nullopt;
    // Ranges only set marks, so overlapping ranges cut each code point once.
    std::fill(cut.begin() + static_cast<std::ptrdiff_t>(start),
              cut.begin() + static_cast<std::ptrdiff_t>(end), true);
  }
  std::string kept;
  for (size_t i = 0; i < count; ++i) {
    // With a range {0, 1}, "aé" keeps bytes 1 to 3, that is "é".
    if (!cut[i]) kept.append(text, offsets[i], offsets[i + 1] - offsets[i]);
  }
  return kept;
}

}  // namespace tamberlin
