// Delivery receipts (XEP-0184) on the chat library: the feature offered in service discovery, and
// the receipt for one message. Which messages get a receipt is the bot's decision.
//
// Contract
// - offerDeliveryReceipts() adds urn:xmpp:receipts to the client's disco#info features; call it
//   on each new client before it connects.
// - sendDeliveryReceipt() sends <received xmlns='urn:xmpp:receipts' id='ID'/> in a chat message
//   of its own to `to` (the full JID the message came from). False (nothing sent) without a
//   client or an id to answer.
// - Chat thread only.
#ifndef TAMBERLIN_CHAT_DELIVERY_RECEIPTS_H_
#define TAMBERLIN_CHAT_DELIVERY_RECEIPTS_H_

#include <string>

namespace gloox {
class ClientBase;
}  // namespace gloox

namespace tamberlin {

void offerDeliveryReceipts(gloox::ClientBase* client);
bool sendDeliveryReceipt(gloox::ClientBase* client, const std::string& to,
                         const std::string& messageId);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_DELIVERY_RECEIPTS_H_
