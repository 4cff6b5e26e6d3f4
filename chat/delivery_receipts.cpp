#include "chat/delivery_receipts.h"

#include <gloox/clientbase.h>
#include <gloox/disco.h>
#include <gloox/message.h>
#include <gloox/receipt.h>

namespace tamberlin {

void offerDeliveryReceipts(gloox::ClientBase* client) {
  if (client != nullptr) client->disco()->addFeature(gloox::XMLNS_RECEIPTS);
}

bool sendDeliveryReceipt(gloox::ClientBase* client, const std::string& to,
                         const std::string& messageId) {
  if (client == nullptr || messageId.empty()) return false;
  // Of the type the owner's messages have, so the owner's other clients (carbons) learn it too.
  gloox::Message receipt(gloox::Message::Chat, gloox::JID(to));
  receipt.setID(client->getID());
  receipt.addExtension(new gloox::Receipt(gloox::Receipt::Received, messageId));
  client->send(receipt);
  return true;
}

}  // namespace tamberlin
