#include "bot/core/handled_messages.h"

#include <functional>

namespace tamberlin {

namespace {

// Everything before the resource: the bare JID.
std::string bareOf(const std::string& jid) {
  return jid.substr(0, jid.find('/'));
}

}  // namespace

std::string HandledMessages::keyOf(const std::string& sender, const std::string& stanzaId,
                                   const std::string& originId) {
  // The kinds of key are told apart, so an origin-id never meets a stanza id of the same text.
  // A NUL cannot occur in a JID or in an XML attribute.
  if (!originId.empty())
    return bounded("origin" + std::string(1, '\0') + bareOf(sender) + '\0' + originId);
  if (!stanzaId.empty()) return bounded("id" + std::string(1, '\0') + sender + '\0' + stanzaId);
  return "";
}

std::string HandledMessages::bounded(const std::string& key) {
  if (key.size() <= kMaxKeyBytes) return key;
  const std::string hash = std::to_string(std::hash<std::string>{}(key));
  return key.substr(0, kMaxKeyBytes - hash.size() - 1) + '\0' + hash;
}

bool HandledMessages::contains(const std::string& key, int64_t nowMillis) {
  forgetExpired(nowMillis);
  return !key.empty() && keys_.count(key) > 0;
}

void HandledMessages::remember(const std::string& key, int64_t nowMillis) {
  forgetExpired(nowMillis);
  if (key.empty() || keys_.count(key) > 0) return;
  if (order_.size() >= kCapacity) {
    keys_.erase(order_.front().key);
    order_.pop_front();
  }
  order_.push_back({key, nowMillis});
  keys_.insert(key);
}

void HandledMessages::forgetExpired(int64_t nowMillis) {
  while (!order_.empty() && nowMillis - order_.front().takenMillis >= kKeepMillis) {
    keys_.erase(order_.front().key);
    order_.pop_front();
  }
}

}  // namespace tamberlin
