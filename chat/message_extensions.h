// The elements by which a modern client's message points at another message or at a file: a
// last-message correction (XEP-0308), reactions (XEP-0444), a reply (XEP-0461) with the quoted
// fallback in its body (XEP-0428), and an out-of-band link (XEP-0066), each as a chat library
// extension.
//
// Contract
// - Parsing only: each class reads its element from an incoming message (the chat library makes
//   one instance per element its filter finds, directly under <message>) and keeps no link to the
//   stanza. None of them builds an element for sending (tag() gives nullptr).
// - The peer is not trusted. Ids longer than kMaxIdBytes are treated as absent; texts are read
//   trimmed of ASCII white space; an element missing what it needs gives an instance that names
//   nothing (an empty id, no URL), never a guess.
// - Reactions keeps the first kMaxReactions distinct non-empty reactions of at most
//   kMaxReactionBytes each; longer ones are skipped. An empty set is a real answer: the sender took
//   back all reactions.
// - ReplyFallback keeps the body ranges of a <fallback for='urn:xmpp:reply:0'>; fallbacks for
//   anything else name no range. withoutCodePointRanges() cuts such ranges out of a body.
#ifndef TAMBERLIN_CHAT_MESSAGE_EXTENSIONS_H_
#define TAMBERLIN_CHAT_MESSAGE_EXTENSIONS_H_

#include <gloox/stanzaextension.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gloox {
class Tag;
}  // namespace gloox

namespace tamberlin {

inline constexpr char kCorrectionNamespace[] = "urn:xmpp:message-correct:0";
inline constexpr char kReactionsNamespace[] = "urn:xmpp:reactions:0";
inline constexpr char kReplyNamespace[] = "urn:xmpp:reply:0";
inline constexpr char kFallbackNamespace[] = "urn:xmpp:fallback:0";
inline constexpr char kOutOfBandNamespace[] = "jabber:x:oob";

// Message ids are short tokens; a longer one is no id of ours or of any sane client.
inline constexpr size_t kMaxIdBytes = 256;
inline constexpr size_t kMaxReactions = 32;
// An emoji with modifiers and joiners fits easily.
inline constexpr size_t kMaxReactionBytes = 64;
inline constexpr size_t kMaxUrlBytes = 4096;
// More ranges than this in one fallback is no quote a client made.
inline constexpr size_t kMaxFallbackRanges = 32;

// The id attribute of `tag`, or "" when it is missing or longer than kMaxIdBytes.
std::string messageIdOf(const gloox::Tag* tag);
// The library's filter for the element `name` of namespace `xmlns` right under <message>.
std::string messageElementFilter(const char* name, const char* xmlns);

// An element that points at one message by its id, and says nothing else the bot reads.
template <int Type, const char* Name, const char* Xmlns>
class MessagePointer : public gloox::StanzaExtension {
 public:
  static constexpr int kType = Type;

  explicit MessagePointer(const gloox::Tag* tag = nullptr) : StanzaExtension(kType) {
    if (tag == nullptr) return;
    id_ = messageIdOf(tag);
    m_valid = !id_.empty();
  }

  const std::string& id() const { return id_; }
  const std::string& filterString() const override {
    static const std::string filter = messageElementFilter(Name, Xmlns);
    return filter;
  }
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override {
    return new MessagePointer(tag);
  }
  gloox::Tag* tag() const override { return nullptr; }
  gloox::StanzaExtension* clone() const override { return new MessagePointer(*this); }

 private:
  std::string id_;
};

inline constexpr char kCorrectionElement[] = "replace";
inline constexpr char kReplyElement[] = "reply";

// <replace id='...' xmlns='urn:xmpp:message-correct:0'/>: this message corrects message `id`.
using Correction = MessagePointer<gloox::ExtUser + 25, kCorrectionElement, kCorrectionNamespace>;
// <reply to='jid' id='...' xmlns='urn:xmpp:reply:0'/>: this message answers message `id`.
using ReplyTo = MessagePointer<gloox::ExtUser + 27, kReplyElement, kReplyNamespace>;

// <reactions id='...' xmlns='urn:xmpp:reactions:0'><reaction>..</reaction>...</reactions>: the
// whole set of reactions the sender now has on message `id`.
class Reactions : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 26;

  explicit Reactions(const gloox::Tag* tag = nullptr);

  const std::string& id() const { return id_; }
  const std::vector<std::string>& reactions() const { return reactions_; }
  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override { return nullptr; }
  gloox::StanzaExtension* clone() const override;

 private:
  std::string id_;
  std::vector<std::string> reactions_;
};

// A range of a body in code points, [start, end); no value at an end means that end of the body.
struct CodePointRange {
  std::optional<size_t> start;
  std::optional<size_t> end;
};

// <fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='N'/>
// </fallback>: the part of the body that only quotes the message replied to, for clients without
// replies. No <body> child, or one without start and end, is the whole body.
class ReplyFallback : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 28;

  explicit ReplyFallback(const gloox::Tag* tag = nullptr);

  // A fallback for replies, and whether its ranges could all be read.
  bool forReply() const { return forReply_; }
  bool usable() const { return usable_; }
  const std::vector<CodePointRange>& ranges() const { return ranges_; }
  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override { return nullptr; }
  gloox::StanzaExtension* clone() const override;

 private:
  bool forReply_ = false;
  bool usable_ = false;
  std::vector<CodePointRange> ranges_;
};

// <x xmlns='jabber:x:oob'><url>https://...</url></x>: a link to a file sent with the message.
class OutOfBandLink : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 29;

  explicit OutOfBandLink(const gloox::Tag* tag = nullptr);

  const std::string& url() const { return url_; }
  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override { return nullptr; }
  gloox::StanzaExtension* clone() const override;

 private:
  std::string url_;
};

// `text` without the code points in `ranges` (overlapping ranges are cut once). No value when a
// range starts after it ends or reaches past the end of `text`. A byte that starts no valid UTF-8
// sequence counts as one code point.
std::optional<std::string> withoutCodePointRanges(const std::string& text,
                                                  const std::vector<CodePointRange>& ranges);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_MESSAGE_EXTENSIONS_H_
