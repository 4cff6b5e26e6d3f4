/*
 * Approves a presence subscription only from the owner account, comparing bare JIDs through
 * ChatEngine::isAccount.
 */
#include "chat/owner_presence.h"

#include <gloox/jid.h>

#include "chat/chat_engine.h"

namespace tamberlin {

bool OwnerPresence::mayFollow(const gloox::JID& jid) const {
  const std::string owner = gloox::JID(ownerAccount_).bare();
  // With no owner account set, every request is refused.
  return !owner.empty() && ChatEngine::isAccount(jid.bare(), owner.c_str());
}

bool OwnerPresence::handleSubscriptionRequest(const gloox::JID& jid, const std::string&) {
  return mayFollow(jid);
}

}  // namespace tamberlin
