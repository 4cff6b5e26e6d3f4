// OwnerPresence: who may see the bot online. The owner's presence subscription is approved, so
// the owner's client shows the bot online and can ask it what it offers; anyone else's is
// refused. The bot's own presence goes out as the library sends it after login.
//
// Contract
// - Registered on the roster manager of each new client (chat thread); answers a subscription
//   request at once: approved when its sender's bare JID is the owner account's (normalised as
//   ChatEngine::isAccount does, any resource of the setting ignored), refused otherwise.
// - An unsubscription is let be (the library acknowledges it); nothing else is acted on.
#ifndef TAMBERLIN_CHAT_OWNER_PRESENCE_H_
#define TAMBERLIN_CHAT_OWNER_PRESENCE_H_

#include <gloox/rosterlistener.h>

#include <string>

namespace tamberlin {

class OwnerPresence : public gloox::RosterListener {
 public:
  explicit OwnerPresence(std::string ownerAccount) : ownerAccount_(std::move(ownerAccount)) {}

  // True when `jid` may subscribe to the bot's presence.
  bool mayFollow(const gloox::JID& jid) const;

  bool handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
  bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  void handleItemAdded(const gloox::JID&) override {}
  void handleItemSubscribed(const gloox::JID&) override {}
  void handleItemRemoved(const gloox::JID&) override {}
  void handleItemUpdated(const gloox::JID&) override {}
  void handleItemUnsubscribed(const gloox::JID&) override {}
  void handleRoster(const gloox::Roster&) override {}
  void handleRosterPresence(const gloox::RosterItem&, const std::string&,
                            gloox::Presence::PresenceType, const std::string&) override {}
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  void handleNonrosterPresence(const gloox::Presence&) override {}
  void handleRosterError(const gloox::IQ&) override {}

 private:
  std::string ownerAccount_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OWNER_PRESENCE_H_
