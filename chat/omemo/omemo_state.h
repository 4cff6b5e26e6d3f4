// OmemoState: everything the account's OMEMO device keeps (its identity, signed and one-time
// prekeys, sessions, and the devices of its peers with their trust), and the state file that
// holds it in the bot's state folder, apart from the note database.
//
// Contract
// - OmemoState is plain data; the device (omemo_device.h) keeps it consistent. Key material
//   (identity, prekeys, sessions) is held in SecretBytes: out of core dumps, wiped when freed.
// - loadOmemoState() reads `folder`/omemo.state. It answers kMissing when there is no file and
//   kDamaged when the file cannot be read or fails its checks (its own SHA-256 line, its form);
//   in both cases `state` is left empty and nothing is changed on disk. It never crashes on any
//   content, and it puts no key material in `problem`.
// - saveOmemoState() writes the whole state to a temporary file beside the old one (mode 0600),
//   syncs it, renames it over the old file and syncs the folder: a reader sees the old state or
//   the new one, never a mix. On failure it returns false with the reason in `problem`, the old
//   file untouched, and the temporary file removed. It creates `folder` (0700) when missing.
//   Not `durable`, it leaves out the two syncs: the new state is safe from the program's end at
//   once (the system has it), and from a power loss only once a durable save followed.
// - setAsideDamagedState() renames a damaged file to omemo.state.damaged, so that a new device
//   starts from nothing and the old keys are never silently used again.
#ifndef TAMBERLIN_CHAT_OMEMO_OMEMO_STATE_H_
#define TAMBERLIN_CHAT_OMEMO_OMEMO_STATE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chat/omemo/secret_bytes.h"

namespace tamberlin {

// How far the bot trusts one of a peer's devices. Blind trust is given to devices first seen
// while none of that peer's devices is verified; after a verification a new device waits.
enum class DeviceTrust { kBlind, kVerified, kUndecided, kDistrusted };

const char* deviceTrustName(DeviceTrust trust);

struct PeerDevice {
  std::string jid;  // bare
  uint32_t id = 0;
  std::vector<uint8_t> identityKey;  // serialized public key; empty until a session shows it
  DeviceTrust trust = DeviceTrust::kBlind;
  bool listed = true;  // in the peer's latest published device list
};

struct SignedPreKey {
  uint32_t id = 0;
  int64_t createdSeconds = 0;  // Unix time
  SecretBytes record;          // the library's serialized record
};

struct OmemoState {
  uint32_t deviceId = 0;
  uint32_t registrationId = 0;
  SecretBytes identityKeyPair;              // the library's serialized key pair
  std::vector<SignedPreKey> signedPreKeys;  // oldest first; the last one is published
  std::map<uint32_t, SecretBytes> preKeys;  // one-time prekeys by id
  uint32_t nextPreKeyId = 1;
  std::map<std::pair<std::string, uint32_t>, SecretBytes> sessions;  // by (bare jid, device)
  std::vector<PeerDevice> devices;

  bool empty() const { return identityKeyPair.empty(); }
  PeerDevice* findDevice(const std::string& jid, uint32_t id);
};

enum class StateLoad { kLoaded, kMissing, kDamaged };

std::string omemoStatePath(const std::string& folder);
StateLoad loadOmemoState(const std::string& folder, OmemoState& state, std::string& problem);
bool saveOmemoState(const std::string& folder, const OmemoState& state, std::string& problem,
                    bool durable = true);
bool setAsideDamagedState(const std::string& folder);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_OMEMO_STATE_H_
