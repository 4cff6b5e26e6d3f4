// The stanzas that carry the bot's OMEMO device over XMPP, as gloox extensions: publishing its
// device list and bundle on PEP (XEP-0163) with an open access model (XEP-0060 publish-options),
// asking for a peer's device list or bundle, the notification of a changed device list, and the
// <encrypted> element of a message. Nothing registers or sends them yet: the bot does not speak
// OMEMO so far.
//
// Contract
// - OmemoPubSub is the <pubsub/> child of an IQ. Made by publish() it publishes one item with id
//   "current" on a node, asking for the open access model, so any contact can read the keys
//   without a subscription; made by fetch() it asks for the latest item of a node. Read from an
//   IQ result (once registered), node() and payload() give what the item holds.
// - OmemoEvent is a PEP notification (<event/> of pubsub#event) of a message: node() and the
//   item's payload(); only notifications of OMEMO nodes are valid.
// - OmemoMessageElement is a message's <encrypted/> element: read from a received message, or
//   made to add one to a message being sent.
// - Payloads are copies owned by the extension; they are plain data (omemo_elements.h reads and
//   makes them). All of this is only built and read: sending stays with the chat thread.
#ifndef TAMBERLIN_CHAT_OMEMO_STANZAS_H_
#define TAMBERLIN_CHAT_OMEMO_STANZAS_H_

#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/omemo/omemo_elements.h"

namespace tamberlin {

constexpr char kPubSubNamespace[] = "http://jabber.org/protocol/pubsub";
constexpr char kPubSubEventNamespace[] = "http://jabber.org/protocol/pubsub#event";
// The feature a client announces (entity capabilities) to get device list notifications.
constexpr char kOmemoDeviceListNotify[] = "eu.siacs.conversations.axolotl.devicelist+notify";

class OmemoPubSub : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 50;

  // The factory instance to register, and what a parsed IQ gives.
  explicit OmemoPubSub(const gloox::Tag* tag = nullptr);
  static std::unique_ptr<OmemoPubSub> publishDeviceList(const std::vector<uint32_t>& deviceIds);
  static std::unique_ptr<OmemoPubSub> publishBundle(uint32_t deviceId, const OmemoBundle& bundle);
  static std::unique_ptr<OmemoPubSub> publish(const std::string& node,
                                              std::unique_ptr<gloox::Tag> payload);
  static std::unique_ptr<OmemoPubSub> fetch(const std::string& node);

  bool valid() const { return m_valid; }
  const std::string& node() const { return node_; }
  // The item's payload of a result; null when there is none.
  const gloox::Tag* payload() const { return payload_.get(); }

  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  enum class Kind { kNone, kPublish, kFetch, kResult };
  OmemoPubSub(Kind kind, std::string node, std::unique_ptr<gloox::Tag> payload);

  Kind kind_ = Kind::kNone;
  std::string node_;
  std::unique_ptr<gloox::Tag> payload_;
};

class OmemoEvent : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 51;

  explicit OmemoEvent(const gloox::Tag* tag = nullptr);

  bool valid() const { return m_valid; }
  const std::string& node() const { return node_; }
  const gloox::Tag* payload() const { return payload_.get(); }

  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  std::string node_;
  std::unique_ptr<gloox::Tag> payload_;
};

class OmemoMessageElement : public gloox::StanzaExtension {
 public:
  static constexpr int kType = gloox::ExtUser + 52;

  explicit OmemoMessageElement(const gloox::Tag* tag = nullptr);
  explicit OmemoMessageElement(const OmemoEncrypted& message);

  bool valid() const { return m_valid; }
  const gloox::Tag* encrypted() const { return encrypted_.get(); }

  const std::string& filterString() const override;
  gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override;
  gloox::Tag* tag() const override;
  gloox::StanzaExtension* clone() const override;

 private:
  std::unique_ptr<gloox::Tag> encrypted_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_STANZAS_H_
