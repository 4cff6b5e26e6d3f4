// Only the owner's account may follow the bot's presence: a table of who asks.
#include "chat/owner_presence.h"

#include <gloox/jid.h>
#include <gtest/gtest.h>

namespace {

using tamberlin::OwnerPresence;

TEST(OwnerPresence, ApprovesTheOwnersAccountOnly) {
  struct Case {
    const char* owner;
    const char* asking;
    bool approved;
  };
  const Case cases[] = {
      {"owner@localhost", "owner@localhost", true},
      {"owner@localhost", "owner@localhost/phone", true},
      {"owner@localhost", "Owner@LocalHost", true},
      {"owner@localhost/laptop", "owner@localhost", true},  // the setting's resource is no bar
      {"owner@localhost", "stranger@localhost", false},
      {"owner@localhost", "owner@localhost.evil", false},
      {"owner@localhost", "localhost", false},
      {"", "owner@localhost", false},
  };
  for (const Case& c : cases) {
    OwnerPresence presence(c.owner);
    EXPECT_EQ(presence.mayFollow(gloox::JID(c.asking)), c.approved) << c.owner << " / " << c.asking;
    EXPECT_EQ(presence.handleSubscriptionRequest(gloox::JID(c.asking), "hi"), c.approved);
  }
}

}  // namespace
