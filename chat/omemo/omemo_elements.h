// The OMEMO elements as they travel in XMPP (the `eu.siacs.conversations.axolotl` namespace that
// today's clients speak): a device's bundle, an account's device list and an encrypted message,
// as plain data, made into gloox Tags and read back from them.
//
// Contract
// - The make* functions return a new Tag that the caller owns; they never fail.
// - The parse* functions read what a peer sent, checking names, namespace, numbers and base64;
//   they return false on anything malformed, leaving `out` unspecified, and never throw. They
//   bound what they take (kMaxElements children, kMaxBytes of decoded data each).
// - Tags are plain XML data here: building or reading them sends nothing, so any thread may.
#ifndef TAMBERLIN_CHAT_OMEMO_OMEMO_ELEMENTS_H_
#define TAMBERLIN_CHAT_OMEMO_OMEMO_ELEMENTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gloox {
class Tag;
}

namespace tamberlin {

constexpr char kOmemoNamespace[] = "eu.siacs.conversations.axolotl";
constexpr char kOmemoDeviceListNode[] = "eu.siacs.conversations.axolotl.devicelist";
constexpr size_t kMaxElements = 1000;
constexpr size_t kMaxBytes = 1u << 20;

// The PEP node holding the bundle of one device.
std::string omemoBundleNode(uint32_t deviceId);

struct OmemoBundle {
  uint32_t signedPreKeyId = 0;
  std::vector<uint8_t> signedPreKeyPublic;  // serialized public keys: 33 bytes, 0x05 first
  std::vector<uint8_t> signedPreKeySignature;
  std::vector<uint8_t> identityKey;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> preKeys;  // (id, public key)
};

struct OmemoKeyElement {
  uint32_t recipientDevice = 0;
  bool preKey = false;  // the key starts a session (a prekey message)
  std::vector<uint8_t> data;
};

struct OmemoEncrypted {
  uint32_t senderDevice = 0;
  std::vector<OmemoKeyElement> keys;
  std::vector<uint8_t> iv;
  bool hasPayload = false;  // without one the message only carries key material
  std::vector<uint8_t> payload;
};

std::unique_ptr<gloox::Tag> makeBundleTag(const OmemoBundle& bundle);
bool parseBundle(const gloox::Tag& tag, OmemoBundle& out);

std::unique_ptr<gloox::Tag> makeDeviceListTag(const std::vector<uint32_t>& deviceIds);
bool parseDeviceList(const gloox::Tag& tag, std::vector<uint32_t>& out);

std::unique_ptr<gloox::Tag> makeEncryptedTag(const OmemoEncrypted& message);
bool parseEncrypted(const gloox::Tag& tag, OmemoEncrypted& out);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_OMEMO_ELEMENTS_H_
