// OmemoDevice: the bot's own OMEMO device for its account, on the Signal protocol library
// libomemo-c (the axolotl form every common client speaks), with its state in a folder of its
// own in the bot's state folder (omemo_state.h).
//
// Contract
// - open() loads the state from `folder`, or makes a new device when there is none or it is
//   damaged (a damaged file is set aside as omemo.state.damaged, never used again); the answer
//   says which, so the bot can tell the owner once. It fails (no device) only when the new state
//   cannot be saved: a device that could not keep its identity would change it at every start.
// - Every call that changes the state (a session built, a message encrypted or decrypted, a key
//   used or rotated, a trust changed) saves it before it returns (so no key is used twice, even
//   when the program ends right after), synced to the disk by syncState(); saveProblem() tells a
//   failed save (the device goes on in memory). Texts it returns never hold key material.
// - Trust: a peer's device first seen while none of that peer's devices is verified is trusted
//   blindly; once one is verified, a new device is kUndecided until trusted by its fingerprint.
//   encrypt() encrypts only to blind or verified devices; a distrusted device's messages and a
//   device whose identity key changed are refused.
// - decrypt() never returns text whose GCM tag does not verify, nor a message it has already
//   decrypted once (kDuplicate). A message that used one of the device's one-time prekeys makes
//   a new one, and sets bundleChanged so the caller republishes the bundle.
// - Peers are named by bare JID; an address with blanks or control characters is refused (it
//   is none that XMPP gives) and never kept.
// - One thread at a time; the object is not copyable.
#ifndef TAMBERLIN_CHAT_OMEMO_OMEMO_DEVICE_H_
#define TAMBERLIN_CHAT_OMEMO_OMEMO_DEVICE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/omemo/omemo_elements.h"
#include "chat/omemo/omemo_state.h"
#include "chat/omemo/secret_bytes.h"

struct signal_context;
struct signal_protocol_store_context;
struct ratchet_identity_key_pair;

namespace tamberlin {

constexpr size_t kPreKeyCount = 100;
constexpr int64_t kSignedPreKeyRotationSeconds = 7 * 24 * 3600;

struct OmemoAddress {
  std::string jid;  // bare
  uint32_t device = 0;
};

enum class DeviceStart { kLoaded, kNew, kReplacedDamaged, kFailed };

enum class DecryptStatus {
  kText,               // `text` holds the message
  kKeyTransport,       // a message without payload: only a session's key material (no text)
  kNotForUs,           // no key for this device in it
  kNoSession,          // a normal message from a device without a session here
  kDuplicate,          // decrypted before: not to be run again
  kUntrustedIdentity,  // the device is distrusted or its identity key changed
  kUndecryptable,      // the key could not be decrypted (a broken or stale session, bad data)
  kBadTag,             // the payload's tag did not verify
};

struct Decrypted {
  DecryptStatus status = DecryptStatus::kUndecryptable;
  SecretText text;
  uint32_t senderDevice = 0;
  bool usedPreKey = false;     // the message built a session with one of our prekeys
  bool bundleChanged = false;  // publish bundle() again
};

class OmemoDevice {
 public:
  struct Opened {
    std::unique_ptr<OmemoDevice> device;
    DeviceStart start = DeviceStart::kFailed;
    std::string problem;  // why the old state was not used, or why none could be kept
  };
  static Opened open(const std::string& folder, int64_t nowSeconds);

  ~OmemoDevice();
  OmemoDevice(const OmemoDevice&) = delete;
  OmemoDevice& operator=(const OmemoDevice&) = delete;

  uint32_t deviceId() const { return state_.deviceId; }
  // The identity key as clients show it: 64 hex digits in groups of eight.
  std::string fingerprint() const;
  static std::string fingerprintOf(const std::vector<uint8_t>& identityKey);
  OmemoBundle bundle() const;
  const std::string& saveProblem() const { return saveProblem_; }
  // Makes the saves since the last one that synced durable (a power loss keeps them). The
  // owner of the device calls it now and then (the channel: every tick) and it runs when the
  // device goes.
  void syncState();
  // While held, a change is kept in memory until saveHeld() (or syncState()) writes it: the
  // caller then saves once for several changes, and must before anything encrypted with them
  // leaves the program.
  void holdSaves(bool hold) { holdSaves_ = hold; }
  void saveHeld();

  // Rotates the signed prekey when the current one is older than kSignedPreKeyRotationSeconds,
  // keeping the previous one for messages in flight. True when the bundle changed.
  bool rotateSignedPreKeyIfDue(int64_t nowSeconds);

  // A peer's published device list: new devices get their trust, missing ones are unlisted.
  void followDeviceList(const std::string& jid, const std::vector<uint32_t>& deviceIds);
  std::vector<PeerDevice> devicesOf(const std::string& jid) const;
  // Sets the trust of every device of `jid` with this fingerprint (spaces and case ignored).
  // False when none has it.
  bool setTrust(const std::string& jid, std::string_view fingerprint, DeviceTrust trust);

  bool hasSession(const OmemoAddress& address) const;
  bool buildSession(const OmemoAddress& address, const OmemoBundle& bundle, std::string& problem);

  // Encrypts `text` to each recipient that is trusted and has a session; the others are listed
  // in `skipped`. False (and `out` empty) when no recipient could be encrypted to.
  bool encrypt(std::string_view text, const std::vector<OmemoAddress>& recipients,
               OmemoEncrypted& out, std::vector<OmemoAddress>& skipped);
  // The same without a payload: a message that only carries fresh key material, to start or
  // heal a session (the answer to a message that could not be read) without saying anything.
  bool encryptKeyTransport(const std::vector<OmemoAddress>& recipients, OmemoEncrypted& out,
                           std::vector<OmemoAddress>& skipped);
  Decrypted decrypt(const std::string& senderJid, const OmemoEncrypted& message);

 private:
  OmemoDevice(std::string folder, OmemoState state);
  bool start();
  bool generate(int64_t nowSeconds);
  bool addSignedPreKey(int64_t nowSeconds);
  bool replenishPreKeys();
  bool encryptKeyMaterial(const SecretBytes& keyMaterial,
                          const std::vector<OmemoAddress>& recipients, OmemoEncrypted& message,
                          std::vector<OmemoAddress>& skipped);
  // Every change is saved at once without a sync (safe from the program's end); a durable save
  // follows from syncState().
  void save(bool durable = false);
  DeviceTrust trustForNewDevice(const std::string& jid) const;

  std::string folder_;
  OmemoState state_;
  std::string saveProblem_;
  bool unsynced_ = false;  // saved since the last durable save
  bool holdSaves_ = false;
  bool pendingSave_ = false;  // a change not yet saved (while held)
  signal_context* context_ = nullptr;
  signal_protocol_store_context* store_ = nullptr;
  ratchet_identity_key_pair* identity_ = nullptr;

  friend struct OmemoStoreCallbacks;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_OMEMO_DEVICE_H_
