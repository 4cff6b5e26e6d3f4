// HandledMessages: the owner's messages the bot has taken, known by their ids, so that one that
// comes again is recognised and not carried out a second time. A message comes again when the
// server sends anew what the bot had not acknowledged before its stream was resumed, or when the
// owner's client, unsure whether it got through, sends it twice.
//
// Contract
// - A message is known by its key (keyOf()). With an origin-id (XEP-0359), the key is that id
//   with the sender's bare JID: the sending client makes it unique for its account and keeps it
//   when it sends the message again, also from a new resource after a reconnect of its own.
//   Else the stanza id with the sender's full JID: a client keeps its ids apart only within its
//   own stream, so two clients of one account may well use the same id. A message with neither
//   has no key ("") and is never recognised.
// - remember() keeps a key for kKeepMillis on the monotonic clock it is given, and at most
//   kCapacity keys: the oldest give way first. A key longer than kMaxKeyBytes is kept as its
//   start and a hash of the whole, so memory stays bounded by kCapacity * kMaxKeyBytes (plus
//   the containers' own).
// - contains() is true for a key remembered less than kKeepMillis ago and not given way since.
// - The empty key is never remembered nor contained.
// - Not thread-safe: the bot uses it on the chat thread only.
#ifndef TAMBERLIN_BOT_CORE_HANDLED_MESSAGES_H_
#define TAMBERLIN_BOT_CORE_HANDLED_MESSAGES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

namespace tamberlin {

class HandledMessages {
 public:
  // A server holds a broken session for resumption for minutes (prosody: 10 by default), and a
  // client sends again what it was not sure of once it is back: an hour covers both, with room.
  static constexpr int64_t kKeepMillis = 60 * 60 * 1000;
  // Far more commands than an owner sends in that hour.
  static constexpr size_t kCapacity = 1000;
  static constexpr size_t kMaxKeyBytes = 256;

  // `sender`: the full JID text; `stanzaId`, `originId`: "" when the message has none.
  static std::string keyOf(const std::string& sender, const std::string& stanzaId,
                           const std::string& originId);

  bool contains(const std::string& key, int64_t nowMillis);
  void remember(const std::string& key, int64_t nowMillis);
  size_t size() const { return order_.size(); }

 private:
  struct Entry {
    std::string key;
    int64_t takenMillis;
  };
  static std::string bounded(const std::string& key);
  void forgetExpired(int64_t nowMillis);

  std::deque<Entry> order_;  // oldest first
  std::unordered_set<std::string> keys_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_HANDLED_MESSAGES_H_
