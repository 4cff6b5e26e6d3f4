/*
 * Defines three gloox stanza extensions for OMEMO traffic. OmemoPubSub covers pubsub IQs: a
 * publish with open-access options, a fetch of one item, or a parsed result. OmemoEvent covers PEP
 * notifications carried in messages, and OmemoMessageElement the encrypted element of a message.
 * gloox picks an extension by its filterString(), builds it through newInstance(), and calls tag()
 * to serialize one for sending. Parsing keeps only nodes named with the OMEMO namespace followed
 * by a dot, and only the first child of the first item, copied so it outlives the stanza.
 */
#include "chat/omemo_stanzas.h"

#include <string_view>

namespace tamberlin {
namespace {

// Every published item carries this one id, so a new publish replaces the old item.
constexpr char kItemId[] = "current";
constexpr char kDataFormsNamespace[] = "jabber:x:data";
constexpr char kPublishOptionsForm[] = "http://jabber.org/protocol/pubsub#publish-options";

std::unique_ptr<gloox::Tag> copyOf(const gloox::Tag* tag) {
  return std::unique_ptr<gloox::Tag>(tag != nullptr ? tag->clone() : nullptr);
}

// A node is the namespace, a dot and more. With namespace N, "N.x" passes, while "N" and "Nx.y" do
// not.
bool isOmemoNode(const std::string& node) {
  const std::string_view prefix(kOmemoNamespace);
  return node.compare(0, prefix.size(), prefix) == 0 && node.size() > prefix.size() &&
         node[prefix.size()] == '.';
}

// The first child of an <item/> under `items`, with the node's name.
std::unique_ptr<gloox::Tag> firstItemPayload(const gloox::Tag* items) {
  if (items == nullptr) return nullptr;
  // Only the first <item/> and its first child are used; an empty item gives null.
  const gloox::Tag* item = items->findChild("item");
  if (item == nullptr || item->children().empty()) return nullptr;
  return copyOf(item->children().front());
}

// Adds one data-form field with its value; the type attribute is written only when given.
void addField(gloox::Tag* form, const std::string& var, const std::string& value,
              const char* type = nullptr) {
  auto* field = new gloox::Tag(form, "field");
  field->addAttribute("var", var);
  if (type != nullptr) field->addAttribute("type", type);
  new gloox::Tag(field, "value", value);
}

}  // namespace

OmemoPubSub::OmemoPubSub(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr || tag->xmlns() != kPubSubNamespace) return;
  const gloox::Tag* items = tag->findChild("items");
  // Any other node leaves the extension invalid with kind kNone, so tag() writes nothing.
  if (items == nullptr || !isOmemoNode(items->findAttribute("node"))) return;
  kind_ = Kind::kResult;
  node_ = items->findAttribute("node");
  // Unlike OmemoEvent, a result stays valid without a payload (an empty node), so callers check
  // payload() for null.
  payload_ = firstItemPayload(items);
  m_valid = true;
}

OmemoPubSub::OmemoPubSub(Kind kind, std::string node, std::unique_ptr<gloox::Tag> payload)
    : StanzaExtension(kType), kind_(kind), node_(std::move(node)), payload_(std::move(payload)) {
  // Extensions built here are valid by construction.
  m_valid = true;
}

std::unique_ptr<OmemoPubSub> OmemoPubSub::publishDeviceList(const std::vector<uint32_t>& ids) {
  return publish(kOmemoDeviceListNode, makeDeviceListTag(ids));
}

std::unique_ptr<OmemoPubSub> OmemoPubSub::publishBundle(uint32_t deviceId,
                                                        const OmemoBundle& bundle) {
  return publish(omemoBundleNode(deviceId), makeBundleTag(bundle));
}

std::unique_ptr<OmemoPubSub> OmemoPubSub::publish(const std::string& node,
                                                  std::unique_ptr<gloox::Tag> payload) {
  return std::unique_ptr<OmemoPubSub>(new OmemoPubSub(Kind::kPublish, node, std::move(payload)));
}

std::unique_ptr<OmemoPubSub> OmemoPubSub::fetch(const std::string& node) {
  return std::unique_ptr<OmemoPubSub>(new OmemoPubSub(Kind::kFetch, node, nullptr));
}

const std::string& OmemoPubSub::filterString() const {
  static const std::string filter = std::string("/iq/pubsub[@xmlns='") + kPubSubNamespace + "']";
  return filter;
}

gloox::StanzaExtension* OmemoPubSub::newInstance(const gloox::Tag* tag) const {
  return new OmemoPubSub(tag);
}

gloox::Tag* OmemoPubSub::tag() const {
  // An extension that failed to parse is never written.
  if (kind_ == Kind::kNone) return nullptr;
  auto* pubsub = new gloox::Tag("pubsub");
  pubsub->setXmlns(kPubSubNamespace);
  if (kind_ == Kind::kFetch) {
    auto* items = new gloox::Tag(pubsub, "items");
    items->addAttribute("node", node_);
    // Fetches ask for the latest item only.
    items->addAttribute("max_items", "1");
    return pubsub;
  }
  // A parsed result is written back as items, a publish as publish followed by its options.
  auto* publish = new gloox::Tag(pubsub, kind_ == Kind::kResult ? "items" : "publish");
  publish->addAttribute("node", node_);
  auto* item = new gloox::Tag(publish, "item");
  item->addAttribute("id", kItemId);
  if (payload_) item->addChild(payload_->clone());
  if (kind_ == Kind::kPublish) {
    // Open access, so that the owner's clients (and any contact) can read the keys; a single
    // item, as the keys are only ever read in their latest form.
    auto* options = new gloox::Tag(pubsub, "publish-options");
    auto* form = new gloox::Tag(options, "x");
    form->setXmlns(kDataFormsNamespace);
    form->addAttribute("type", "submit");
    // The hidden FORM_TYPE field names the publish-options form, so the server knows which options
    // follow.
    addField(form, "FORM_TYPE", kPublishOptionsForm, "hidden");
    addField(form, "pubsub#access_model", "open");
    addField(form, "pubsub#max_items", "1");
  }
  return pubsub;
}

gloox::StanzaExtension* OmemoPubSub::clone() const {
  auto* copy = new OmemoPubSub(kind_, node_, copyOf(payload_.get()));
  // The constructor always sets valid, so the source's flag is copied over it.
  copy->m_valid = m_valid;
  return copy;
}

OmemoEvent::OmemoEvent(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr || tag->xmlns() != kPubSubEventNamespace) return;
  const gloox::Tag* items = tag->findChild("items");
  if (items == nullptr || !isOmemoNode(items->findAttribute("node"))) return;
  node_ = items->findAttribute("node");
  payload_ = firstItemPayload(items);
  // Valid only with a payload, which tag() relies on when it clones payload_.
  m_valid = payload_ != nullptr;
}

const std::string& OmemoEvent::filterString() const {
  static const std::string filter =
      std::string("/message/event[@xmlns='") + kPubSubEventNamespace + "']";
  return filter;
}

gloox::StanzaExtension* OmemoEvent::newInstance(const gloox::Tag* tag) const {
  return new OmemoEvent(tag);
}

gloox::Tag* OmemoEvent::tag() const {
  if (!m_valid) return nullptr;
  auto* event = new gloox::Tag("event");
  event->setXmlns(kPubSubEventNamespace);
  auto* items = new gloox::Tag(event, "items");
  items->addAttribute("node", node_);
  auto* item = new gloox::Tag(items, "item");
  item->addAttribute("id", kItemId);
  item->addChild(payload_->clone());
  return event;
}

gloox::StanzaExtension* OmemoEvent::clone() const {
  auto* copy = new OmemoEvent();
  copy->node_ = node_;
  copy->payload_ = copyOf(payload_.get());
  copy->m_valid = m_valid;
  return copy;
}

OmemoMessageElement::OmemoMessageElement(const gloox::Tag* tag) : StanzaExtension(kType) {
  if (tag == nullptr || tag->name() != "encrypted" || tag->xmlns() != kOmemoNamespace) return;
  // The whole encrypted element is kept as a copy; reading its content is left to
  // parseEncrypted().
  encrypted_ = copyOf(tag);
  m_valid = true;
}

OmemoMessageElement::OmemoMessageElement(const OmemoEncrypted& message)
    : StanzaExtension(kType), encrypted_(makeEncryptedTag(message)) {
  m_valid = true;
}

const std::string& OmemoMessageElement::filterString() const {
  static const std::string filter =
      std::string("/message/encrypted[@xmlns='") + kOmemoNamespace + "']";
  return filter;
}

gloox::StanzaExtension* OmemoMessageElement::newInstance(const gloox::Tag* tag) const {
  return new OmemoMessageElement(tag);
}

gloox::Tag* OmemoMessageElement::tag() const {
  return encrypted_ ? encrypted_->clone() : nullptr;
}

gloox::StanzaExtension* OmemoMessageElement::clone() const {
  // The copy parses the kept tag again; with no tag, it comes out invalid.
  return new OmemoMessageElement(encrypted_.get());
}

}  // namespace tamberlin
