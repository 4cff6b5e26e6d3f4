/*
 * Turns OMEMO bundles, device lists and encrypted messages into gloox Tags in the axolotl
 * namespace, and reads them back. The make functions attach every child with `new
 * gloox::Tag(parent, ...)`, so the root they return holds the whole tree. The parse functions
 * reset `out` and check the element's name and namespace. They read ids with parseId and byte
 * fields with decode. A malformed repeated child (a prekey, a device or a key) is skipped, while a
 * malformed required one fails the whole element, and each list stops after kMaxElements children.
 */
#include "chat/omemo/omemo_elements.h"

#include <gloox/tag.h>

#include <charconv>
#include <string_view>

#include "chat/omemo/omemo_crypto.h"

namespace tamberlin {
namespace {

std::string encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(bytes.data(), bytes.size());
}

// Fails on a missing element, on bad base64 and on empty data. It also fails on text longer than
// 1048576 / 3 * 4 + 64 = 1398164 characters, checked before any decoding, so every byte field
// parsed is non-empty and bounded.
bool decode(const gloox::Tag* tag, std::vector<uint8_t>& out) {
  if (tag == nullptr) return false;
  const std::string text = tag->cdata();
  return text.size() <= kMaxBytes / 3 * 4 + 64 && base64Decode(text, out) && !out.empty();
}

// The whole text must be one decimal uint32_t, so "", "12a", "-1", " 7" and "4294967296" (out of
// range) all fail.
bool parseId(const std::string& text, uint32_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Both the local name and the namespace must match, so an element of the same name from another
// namespace is refused.
bool isOurs(const gloox::Tag& tag, const char* name) {
  return tag.name() == name && tag.xmlns() == kOmemoNamespace;
}

}  // namespace

// Device 42 gives "eu.siacs.conversations.axolotl.bundles:42".
std::string omemoBundleNode(uint32_t deviceId) {
  return std::string(kOmemoNamespace) + ".bundles:" + std::to_string(deviceId);
}

std::unique_ptr<gloox::Tag> makeBundleTag(const OmemoBundle& bundle) {
  auto tag = std::make_unique<gloox::Tag>("bundle");
  tag->setXmlns(kOmemoNamespace);
  auto* signedKey =
      new gloox::Tag(tag.get(), "signedPreKeyPublic", encode(bundle.signedPreKeyPublic));
  signedKey->addAttribute("signedPreKeyId", std::to_string(bundle.signedPreKeyId));
  new gloox::Tag(tag.get(), "signedPreKeySignature", encode(bundle.signedPreKeySignature));
  new gloox::Tag(tag.get(), "identityKey", encode(bundle.identityKey));
  auto* preKeys = new gloox::Tag(tag.get(), "prekeys");
  for (const auto& [id, key] : bundle.preKeys) {
    auto* preKey = new gloox::Tag(preKeys, "preKeyPublic", encode(key));
    preKey->addAttribute("preKeyId", std::to_string(id));
  }
  return tag;
}

bool parseBundle(const gloox::Tag& tag, OmemoBundle& out) {
  out = OmemoBundle();
  if (!isOurs(tag, "bundle")) return false;
  const gloox::Tag* signedKey = tag.findChild("signedPreKeyPublic");
  if (signedKey == nullptr ||
      !parseId(signedKey->findAttribute("signedPreKeyId"), out.signedPreKeyId) ||
      !decode(signedKey, out.signedPreKeyPublic) ||
      !decode(tag.findChild("signedPreKeySignature"), out.signedPreKeySignature) ||
      !decode(tag.findChild("identityKey"), out.identityKey)) {
    return false;
  }
  const gloox::Tag* preKeys = tag.findChild("prekeys");
  if (preKeys == nullptr) return false;
  for (const gloox::Tag* preKey : preKeys->findChildren("preKeyPublic")) {
    // At most kMaxElements prekeys are kept; any after that are ignored rather than failing the
    // bundle.
    if (out.preKeys.size() >= kMaxElements) break;
    uint32_t id = 0;
    std::vector<uint8_t> key;
    // A prekey with a bad id or key is skipped; the bundle fails only when no prekey at all is
    // left.
    if (!parseId(preKey->findAttribute("preKeyId"), id) || !decode(preKey, key)) continue;
    out.preKeys.emplace_back(id, std::move(key));
  }
  return !out.preKeys.empty();
}

std::unique_ptr<gloox::Tag> makeDeviceListTag(const std::vector<uint32_t>& deviceIds) {
  auto tag = std::make_unique<gloox::Tag>("list");
  tag->setXmlns(kOmemoNamespace);
  for (const uint32_t id : deviceIds) {
    auto* device = new gloox::Tag(tag.get(), "device");
    device->addAttribute("id", std::to_string(id));
  }
  return tag;
}

bool parseDeviceList(const gloox::Tag& tag, std::vector<uint32_t>& out) {
  out.clear();
  if (!isOurs(tag, "list")) return false;
  for (const gloox::Tag* device : tag.findChildren("device")) {
    uint32_t id = 0;
    if (out.size() >= kMaxElements) break;
    // Id 0 and malformed ids are dropped. A list whose devices are all dropped, or that has none,
    // still returns true with `out` empty.
    if (parseId(device->findAttribute("id"), id) && id != 0) out.push_back(id);
  }
  return true;
}

std::unique_ptr<gloox::Tag> makeEncryptedTag(const OmemoEncrypted& message) {
  auto tag = std::make_unique<gloox::Tag>("encrypted");
  tag->setXmlns(kOmemoNamespace);
  auto* header = new gloox::Tag(tag.get(), "header");
  header->addAttribute("sid", std::to_string(message.senderDevice));
  for (const OmemoKeyElement& key : message.keys) {
    auto* keyTag = new gloox::Tag(header, "key", encode(key.data));
    keyTag->addAttribute("rid", std::to_string(key.recipientDevice));
    // The attribute is written only on keys that start a session; a missing attribute is read back
    // as false.
    if (key.preKey) keyTag->addAttribute("prekey", "true");
  }
  new gloox::Tag(header, "iv", encode(message.iv));
  // Without a payload the element carries only key material (hasPayload stays false when it is
  // read back).
  if (message.hasPayload) new gloox::Tag(tag.get(), "payload", encode(message.payload));
  return tag;
}

bool parseEncrypted(const gloox::Tag& tag, OmemoEncrypted& out) {
  out = OmemoEncrypted();
  if (!isOurs(tag, "encrypted")) return false;
  const gloox::Tag* header = tag.findChild("header");
  if (header == nullptr || !parseId(header->findAttribute("sid"), out.senderDevice) ||
      !decode(header->findChild("iv"), out.iv)) {
    return false;
  }
  for (const gloox::Tag* key : header->findChildren("key")) {
    if (out.keys.size() >= kMaxElements) break;
    OmemoKeyElement element;
    if (!parseId(key->findAttribute("rid"), element.recipientDevice) ||
        !decode(key, element.data)) {
      continue;
    }
    const std::string& preKey = key->findAttribute("prekey");
    // Both "true" and "1" mark a prekey message; any other value, or no attribute, marks a normal
    // one.
    element.preKey = preKey == "true" || preKey == "1";
    out.keys.push_back(std::move(element));
  }
  if (const gloox::Tag* payload = tag.findChild("payload")) {
    out.hasPayload = true;
    // A payload element that is present but empty or bad fails the whole message, rather than
    // letting it pass as key transport.
    if (!decode(payload, out.payload)) return false;
  }
  // A message whose key elements were all skipped still returns true, with `keys` empty.
  return true;
}

}  // namespace tamberlin
