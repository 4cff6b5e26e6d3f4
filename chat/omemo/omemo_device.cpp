/*
 * Runs one OMEMO device on top of the Signal protocol library: it creates or reloads the device's
 * keys, builds sessions from peers' bundles, and encrypts and decrypts messages whose AES-GCM key
 * travels through per-device Signal sessions. All persistent data lives in one OmemoState, and the
 * library's store reads and writes reach it through OmemoStoreCallbacks, which find the device
 * through the user-data pointer registered in start(). open() is the entry point: it loads or
 * generates state, and start() must succeed before any session, encrypt or decrypt call, since
 * those use store_ and identity_. Public methods that change sessions, keys or trust call save(),
 * whose writes may be held, flushed by saveHeld() or made durable by syncState(), which the
 * destructor also runs.
 */
#include "chat/omemo/omemo_device.h"

#include <curve.h>
#include <key_helper.h>
#include <protocol.h>
#include <session_builder.h>
#include <session_cipher.h>
#include <session_pre_key.h>
#include <signal_protocol.h>

#include <algorithm>
#include <cctype>

#include "chat/omemo/omemo_crypto.h"

namespace tamberlin {
namespace {

// Owns one reference of a library object.
template <class T>
struct Ref {
  // Null until a library call fills it through out(); clearing it by hand passes ownership
  // elsewhere, as generate() does, so the destructor then releases nothing.
  T* object = nullptr;
  Ref() = default;
  explicit Ref(T* o) : object(o) {}
  ~Ref() {
    if (object != nullptr) signal_type_unref(reinterpret_cast<signal_type_base*>(object));
  }
  // Copying is forbidden so one reference is never released twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Handed to library functions that create an object into a T** out-parameter; the Ref then owns
  // that new reference.
  T** out() { return &object; }
  T* get() const { return object; }
};

// Owns a library buffer that may hold key material: wiped when freed.
struct Buffer {
  // Filled by library serialize calls through out(); freed with signal_buffer_bzero_free so key
  // bytes are zeroed before the memory is released.
  signal_buffer* buffer = nullptr;
  ~Buffer() { signal_buffer_bzero_free(buffer); }
  signal_buffer** out() { return &buffer; }
  const uint8_t* data() const { return signal_buffer_const_data(buffer); }
  size_t size() const { return signal_buffer_len(buffer); }
  // secret() copies into SecretBytes for key material kept in state_; bytes() gives a plain vector
  // for public data such as the keys placed in a bundle.
  SecretBytes secret() const { return secretBytes(data(), size()); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size()); }
};

// Frees the session cipher at scope end on every return path of encryptKeyMaterial and decrypt.
struct SessionCipher {
  session_cipher* cipher = nullptr;
  ~SessionCipher() {
    if (cipher != nullptr) session_cipher_free(cipher);
  }
};

// The library's address name carries an explicit length, so the JID is built from name and
// name_len rather than read up to a terminator.
std::string jidOf(const signal_protocol_address* address) {
  return std::string(address->name, address->name_len);
}

// Keeps only hex digits, lowercased, so spacing, separators and case do not matter when
// fingerprints are compared: "AB CD:ef" becomes "abcdef".
std::string normalizedFingerprint(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

// A bare JID as the state file keeps it: one word (addresses with blanks or controls are none
// that XMPP gives, and would spoil the file).
bool storableJid(const std::string& jid) {
  // Rejects an empty JID, one longer than 3071 bytes, and any byte at or below space or equal to
  // DEL; bytes above 0x7f pass, so UTF-8 JIDs are kept.
  return !jid.empty() && jid.size() <= 3071 && std::none_of(jid.begin(), jid.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
  });
}

// Draws 31-bit ids until one is nonzero, because 0 is the failure value that generate() checks.
// The mask clears the top bit: a draw of 0x80000000 masks to 0 and another draw follows. Returns 0
// only when randomBytes fails.
uint32_t randomDeviceId() {
  uint32_t id = 0;
  while (id == 0) {
    if (!randomBytes(reinterpret_cast<uint8_t*>(&id), sizeof id)) return 0;
    id &= 0x7fffffff;
  }
  return id;
}

}  // namespace

// The library's store interface, read and written in the device's OmemoState.
struct OmemoStoreCallbacks {
  // Turns the user-data pointer, which start() sets to the OmemoDevice for every store, back into
  // the device whose state_ each callback reads.
  static OmemoDevice& device(void* userData) { return *static_cast<OmemoDevice*>(userData); }

  // Returns 1 when a record was copied out and 0 when there is no session; the user-record
  // out-parameter is left untouched. Sessions are keyed by the (JID, device id) pair.
  static int loadSession(signal_buffer** record, signal_buffer**,
                         const signal_protocol_address* address, void* userData) {
    const auto& sessions = device(userData).state_.sessions;
    const auto found = sessions.find({jidOf(address), static_cast<uint32_t>(address->device_id)});
    if (found == sessions.end()) return 0;
    *record = signal_buffer_create(found->second.data(), found->second.size());
    return *record != nullptr ? 1 : SG_ERR_NOMEM;
  }

  // Lists the device ids that hold a session for this JID and returns how many; the list is handed
  // over even when empty.
  static int subDeviceSessions(signal_int_list** sessions, const char* name, size_t nameLen,
                               void* userData) {
    signal_int_list* list = signal_int_list_alloc();
    if (list == nullptr) return SG_ERR_NOMEM;
    const std::string jid(name, nameLen);
    int count = 0;
    for (const auto& entry : device(userData).state_.sessions) {
      if (entry.first.first != jid) continue;
      signal_int_list_push_back(list, static_cast<int>(entry.first.second));
      ++count;
    }
    *sessions = list;
    return count;
  }

  // Replaces any earlier record for the address; the user-record arguments are ignored. Nothing is
  // written to disk here: the public method that drove the library calls save() afterward.
  static int storeSession(const signal_protocol_address* address, uint8_t* record, size_t recordLen,
                          uint8_t*, size_t, void* userData) {
    device(userData).state_.sessions[{jidOf(address), static_cast<uint32_t>(address->device_id)}] =
        secretBytes(record, recordLen);
    return SG_SUCCESS;
  }

  static int containsSession(const signal_protocol_address* address, void* userData) {
    return device(userData).state_.sessions.count(
               {jidOf(address), static_cast<uint32_t>(address->device_id)}) > 0
               ? 1
               : 0;
  }

  // Returns 1 only when a record was removed, 0 when there was none.
  static int deleteSession(const signal_protocol_address* address, void* userData) {
    return device(userData).state_.sessions.erase(
               {jidOf(address), static_cast<uint32_t>(address->device_id)}) > 0
               ? 1
               : 0;
  }

  // Walks every session, erasing those of the JID through the iterator erase returns, and reports
  // how many went.
  static int deleteAllSessions(const char* name, size_t nameLen, void* userData) {
    auto& sessions = device(userData).state_.sessions;
    const std::string jid(name, nameLen);
    int count = 0;
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (it->first.first == jid) {
        it = sessions.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    return count;
  }

  // A missing id reports SG_ERR_INVALID_KEY_ID rather than 0.
  static int loadPreKey(signal_buffer** record, uint32_t id, void* userData) {
    const auto& preKeys = device(userData).state_.preKeys;
    const auto found = preKeys.find(id);
    if (found == preKeys.end()) return SG_ERR_INVALID_KEY_ID;
    *record = signal_buffer_create(found->second.data(), found->second.size());
    return *record != nullptr ? SG_SUCCESS : SG_ERR_NOMEM;
  }

  static int storePreKey(uint32_t id, uint8_t* record, size_t recordLen, void* userData) {
    device(userData).state_.preKeys[id] = secretBytes(record, recordLen);
    return SG_SUCCESS;
  }

  static int containsPreKey(uint32_t id, void* userData) {
    return device(userData).state_.preKeys.count(id) > 0 ? 1 : 0;
  }

  // Erasing shrinks state_.preKeys, which decrypt() compares with its count from before decryption
  // to learn that a one-time prekey was used.
  static int removePreKey(uint32_t id, void* userData) {
    device(userData).state_.preKeys.erase(id);
    return SG_SUCCESS;
  }

  // Linear search over a list addSignedPreKey keeps short; the pointer stays valid only until the
  // vector changes.
  static const SignedPreKey* findSigned(void* userData, uint32_t id) {
    for (const SignedPreKey& key : device(userData).state_.signedPreKeys) {
      if (key.id == id) return &key;
    }
    return nullptr;
  }

  static int loadSignedPreKey(signal_buffer** record, uint32_t id, void* userData) {
    const SignedPreKey* key = findSigned(userData, id);
    if (key == nullptr) return SG_ERR_INVALID_KEY_ID;
    *record = signal_buffer_create(key->record.data(), key->record.size());
    return *record != nullptr ? SG_SUCCESS : SG_ERR_NOMEM;
  }

  // Overwrites the record of an existing id in place and otherwise appends, so the newest key from
  // addSignedPreKey stays last, where bundle() and rotation read it.
  static int storeSignedPreKey(uint32_t id, uint8_t* record, size_t recordLen, void* userData) {
    auto& keys = device(userData).state_.signedPreKeys;
    for (SignedPreKey& key : keys) {
      if (key.id == id) {
        key.record = secretBytes(record, recordLen);
        return SG_SUCCESS;
      }
    }
    SignedPreKey key;
    key.id = id;
    key.record = secretBytes(record, recordLen);
    keys.push_back(std::move(key));
    return SG_SUCCESS;
  }

  static int containsSignedPreKey(uint32_t id, void* userData) {
    return findSigned(userData, id) != nullptr ? 1 : 0;
  }

  // Erase-remove drops every entry with this id; an unknown id is not an error.
  static int removeSignedPreKey(uint32_t id, void* userData) {
    auto& keys = device(userData).state_.signedPreKeys;
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [id](const SignedPreKey& key) { return key.id == id; }),
               keys.end());
    return SG_SUCCESS;
  }

  // Serializes the in-memory identity_ pair on each call; fails while no identity has been set up.
  static int identityKeyPair(signal_buffer** publicData, signal_buffer** privateData,
                             void* userData) {
    ratchet_identity_key_pair* identity = device(userData).identity_;
    if (identity == nullptr) return SG_ERR_UNKNOWN;
    if (ec_public_key_serialize(publicData, ratchet_identity_key_pair_get_public(identity)) < 0 ||
        ec_private_key_serialize(privateData, ratchet_identity_key_pair_get_private(identity)) <
            0) {
      return SG_ERR_NOMEM;
    }
    return SG_SUCCESS;
  }

  static int localRegistrationId(void* userData, uint32_t* registrationId) {
    *registrationId = device(userData).state_.registrationId;
    return SG_SUCCESS;
  }

  // A device seen for the first time gets an entry with the trust trustForNewDevice gives, then
  // its key is recorded, replacing any earlier one. The pointer is taken from back() after
  // push_back, so it never refers to storage the push reallocated.
  static int saveIdentity(const signal_protocol_address* address, uint8_t* keyData, size_t keyLen,
                          void* userData) {
    OmemoDevice& self = device(userData);
    const std::string jid = jidOf(address);
    const uint32_t id = static_cast<uint32_t>(address->device_id);
    PeerDevice* peer = self.state_.findDevice(jid, id);
    if (peer == nullptr) {
      PeerDevice added;
      added.jid = jid;
      added.id = id;
      added.trust = self.trustForNewDevice(jid);
      self.state_.devices.push_back(std::move(added));
      peer = &self.state_.devices.back();
    }
    if (keyData != nullptr) peer->identityKey.assign(keyData, keyData + keyLen);
    return SG_SUCCESS;
  }

  // Trust on first use: an unknown device or one with no recorded key is accepted. A distrusted
  // device is refused whatever its key, and a recorded key must match byte for byte, so a changed
  // identity key is refused until the user acts.
  static int isTrustedIdentity(const signal_protocol_address* address, uint8_t* keyData,
                               size_t keyLen, void* userData) {
    const PeerDevice* peer = device(userData).state_.findDevice(
        jidOf(address), static_cast<uint32_t>(address->device_id));
    if (peer == nullptr) return 1;
    if (peer->trust == DeviceTrust::kDistrusted) return 0;
    if (peer->identityKey.empty()) return 1;
    return peer->identityKey == std::vector<uint8_t>(keyData, keyData + keyLen) ? 1 : 0;
  }
};

// No state file gives a new device with kNew; a readable file whose keys start gives kLoaded; a
// damaged file, or a loaded one whose keys do not deserialize, is set aside and replaced, giving
// kReplacedDamaged. On any failure the result has no device and problem says why.
OmemoDevice::Opened OmemoDevice::open(const std::string& folder, int64_t nowSeconds) {
  Opened opened;
  OmemoState state;
  const StateLoad load = loadOmemoState(folder, state, opened.problem);
  if (load == StateLoad::kLoaded) {
    std::unique_ptr<OmemoDevice> device(new OmemoDevice(folder, std::move(state)));
    if (device->start()) {
      opened.device = std::move(device);
      opened.start = DeviceStart::kLoaded;
      return opened;
    }
    // Overwrites the loader's message and falls through: load is kLoaded, not kMissing, so this
    // state counts as damaged below.
    opened.problem = "its keys cannot be read";
  }
  const bool damaged = load != StateLoad::kMissing;
  // The damaged file is moved away before a fresh state could be saved over it; if that fails,
  // nothing new is made.
  if (damaged && !setAsideDamagedState(folder)) {
    opened.problem += "; it cannot be set aside";
    return opened;
  }
  std::unique_ptr<OmemoDevice> device(new OmemoDevice(folder, OmemoState()));
  if (!device->generate(nowSeconds) || !device->start()) {
    opened.problem = "new keys cannot be made";
    return opened;
  }
  // The first save of new keys is durable, so a crash right after cannot lose the new identity.
  device->save(true);
  if (!device->saveProblem_.empty()) {
    opened.problem = "the new state cannot be saved: " + device->saveProblem_;
    return opened;
  }
  opened.device = std::move(device);
  opened.start = damaged ? DeviceStart::kReplacedDamaged : DeviceStart::kNew;
  return opened;
}

// The device itself is the context's user data. generate() and start() both check context_ for
// null before using it.
OmemoDevice::OmemoDevice(std::string folder, OmemoState state)
    : folder_(std::move(folder)), state_(std::move(state)) {
  if (signal_context_create(&context_, this) == 0) {
    signal_context_set_crypto_provider(context_, &omemoCryptoProvider());
  }
}

// Writes any non-durable or held state durably first, then releases the identity, the store
// context and finally the library context both were created from.
OmemoDevice::~OmemoDevice() {
  syncState();
  if (identity_ != nullptr) signal_type_unref(reinterpret_cast<signal_type_base*>(identity_));
  if (store_ != nullptr) signal_protocol_store_context_destroy(store_);
  if (context_ != nullptr) signal_context_destroy(context_);
}

bool OmemoDevice::generate(int64_t nowSeconds) {
  if (context_ == nullptr) return false;
  Ref<ratchet_identity_key_pair> identity;
  Buffer serialized;
  state_.deviceId = randomDeviceId();
  // The 0 given to the registration-id helper is its extended-range flag, left off.
  if (state_.deviceId == 0 ||
      signal_protocol_key_helper_generate_identity_key_pair(identity.out(), context_) < 0 ||
      signal_protocol_key_helper_generate_registration_id(&state_.registrationId, 0, context_) <
          0 ||
      ratchet_identity_key_pair_serialize(serialized.out(), identity.get()) < 0) {
    return false;
  }
  state_.identityKeyPair = serialized.secret();
  // Ownership moves from the Ref to identity_: clearing the Ref's pointer stops its destructor
  // from unreferencing. identity_ must be set before addSignedPreKey, which signs with it.
  identity_ = identity.object;
  identity.object = nullptr;
  return addSignedPreKey(nowSeconds) && replenishPreKeys();
}

bool OmemoDevice::start() {
  // Runs after either a load or generate(); the store context is created here.
  if (context_ == nullptr || signal_protocol_store_context_create(&store_, context_) < 0) {
    return false;
  }
  // After generate() identity_ is already set and deserialization is skipped; after a load it
  // comes from the saved serialized pair. The pointer is reset on failure so the destructor does
  // not unref a partial value.
  if (identity_ == nullptr &&
      ratchet_identity_key_pair_deserialize(&identity_, state_.identityKeyPair.data(),
                                            state_.identityKeyPair.size(), context_) < 0) {
    identity_ = nullptr;
    return false;
  }
  // Each stored signed prekey is deserialized and dropped only to prove its record readable; a bad
  // record makes open() treat the state as damaged.
  for (const SignedPreKey& key : state_.signedPreKeys) {
    Ref<session_signed_pre_key> signedKey;
    if (session_signed_pre_key_deserialize(signedKey.out(), key.record.data(), key.record.size(),
                                           context_) < 0) {
      return false;
    }
  }
  // An empty list fails too, since bundle() and rotateSignedPreKeyIfDue() read back() without
  // checking.
  if (state_.signedPreKeys.empty()) return false;
  using C = OmemoStoreCallbacks;
  // Every store gets this device as user data and no destroy function, since the state stays owned
  // by the device.
  const signal_protocol_session_store sessions = {
      C::loadSession,   C::subDeviceSessions, C::storeSession, C::containsSession,
      C::deleteSession, C::deleteAllSessions, nullptr,         this};
  const signal_protocol_pre_key_store preKeys = {C::loadPreKey,   C::storePreKey, C::containsPreKey,
                                                 C::removePreKey, nullptr,        this};
  const signal_protocol_signed_pre_key_store signedPreKeys = {C::loadSignedPreKey,
                                                              C::storeSignedPreKey,
                                                              C::containsSignedPreKey,
                                                              C::removeSignedPreKey,
                                                              nullptr,
                                                              this};
  const signal_protocol_identity_key_store identities = {C::identityKeyPair,
                                                         C::localRegistrationId,
                                                         C::saveIdentity,
                                                         C::isTrustedIdentity,
                                                         nullptr,
                                                         this};
  // Stops at the first store the library refuses; all four must be set for start() to succeed.
  return signal_protocol_store_context_set_session_store(store_, &sessions) == 0 &&
         signal_protocol_store_context_set_pre_key_store(store_, &preKeys) == 0 &&
         signal_protocol_store_context_set_signed_pre_key_store(store_, &signedPreKeys) == 0 &&
         signal_protocol_store_context_set_identity_key_store(store_, &identities) == 0;
}

bool OmemoDevice::addSignedPreKey(int64_t nowSeconds) {
  // Ids count up from 1 and wrap within 1..0xFFFFFF: after id 5 comes 6, after 0xFFFFFF comes 1.
  // The timestamp handed to the library is in milliseconds.
  const uint32_t id =
      state_.signedPreKeys.empty() ? 1 : state_.signedPreKeys.back().id % 0xFFFFFF + 1;
  Ref<session_signed_pre_key> signedKey;
  Buffer serialized;
  if (signal_protocol_key_helper_generate_signed_pre_key(
          signedKey.out(), identity_, id, static_cast<uint64_t>(nowSeconds) * 1000, context_) < 0 ||
      session_signed_pre_key_serialize(serialized.out(), signedKey.get()) < 0) {
    return false;
  }
  SignedPreKey key;
  key.id = id;
  key.createdSeconds = nowSeconds;
  key.record = serialized.secret();
  state_.signedPreKeys.push_back(std::move(key));
  // The previous key stays for messages sent to the old bundle; older ones go.
  while (state_.signedPreKeys.size() > 2) state_.signedPreKeys.erase(state_.signedPreKeys.begin());
  return true;
}

bool OmemoDevice::replenishPreKeys() {
  // Fills the one-time prekey map back up to kPreKeyCount. Ids start at nextPreKeyId, skip 0 and
  // ids still present, and wrap after PRE_KEY_MEDIUM_MAX_VALUE to 1: if nextPreKeyId is 7 and 7 is
  // still held, 8 is tried. nextPreKeyId then points past the id just used.
  while (state_.preKeys.size() < kPreKeyCount) {
    uint32_t id = state_.nextPreKeyId;
    while (id == 0 || state_.preKeys.count(id) > 0) id = id % PRE_KEY_MEDIUM_MAX_VALUE + 1;
    Ref<ec_key_pair> pair;
    Ref<session_pre_key> preKey;
    Buffer serialized;
    if (curve_generate_key_pair(context_, pair.out()) < 0 ||
        session_pre_key_create(preKey.out(), id, pair.get()) < 0 ||
        session_pre_key_serialize(serialized.out(), preKey.get()) < 0) {
      // Keys made before the failure stay in the map, which may remain below kPreKeyCount.
      return false;
    }
    state_.preKeys[id] = serialized.secret();
    state_.nextPreKeyId = id % PRE_KEY_MEDIUM_MAX_VALUE + 1;
  }
  return true;
}

// While saves are held, only durable saves go through; others set pendingSave_ for saveHeld() or
// syncState(). On a failed write saveProblem_ holds the reason and the flags stay as they were, so
// a later call retries. A successful non-durable write sets unsynced_ so syncState() writes it
// durably later.
void OmemoDevice::save(bool durable) {
  if (holdSaves_ && !durable) {
    pendingSave_ = true;
    return;
  }
  if (!saveOmemoState(folder_, state_, saveProblem_, durable)) return;
  saveProblem_.clear();
  unsynced_ = !durable;
  pendingSave_ = false;
}

// Flushes a held save non-durably by lifting the hold for that one call and restoring it
// afterward, so later saves are still held.
void OmemoDevice::saveHeld() {
  if (!pendingSave_) return;
  const bool held = holdSaves_;
  holdSaves_ = false;
  save(false);
  holdSaves_ = held;
}

// Makes the state durable when the last write was not, or when a held save never ran.
void OmemoDevice::syncState() {
  if (unsynced_ || pendingSave_) save(true);
}

// If the user has verified any device of this JID, a newly seen one waits as kUndecided, which
// encryptKeyMaterial skips; otherwise it is trusted blindly with kBlind.
DeviceTrust OmemoDevice::trustForNewDevice(const std::string& jid) const {
  for (const PeerDevice& device : state_.devices) {
    if (device.jid == jid && device.trust == DeviceTrust::kVerified) return DeviceTrust::kUndecided;
  }
  return DeviceTrust::kBlind;
}

std::string OmemoDevice::fingerprintOf(const std::vector<uint8_t>& identityKey) {
  static const char kHex[] = "0123456789abcdef";
  // The serialized key starts with its type byte (0x05), which clients leave out.
  const size_t skip = identityKey.size() == 33 ? 1 : 0;
  // Groups of four bytes, eight hex digits, are separated by spaces: a 33-byte key 05 12 34 56 78
  // 9a ... gives "12345678 9a...", 64 digits in eight groups.
  std::string out;
  for (size_t i = skip; i < identityKey.size(); ++i) {
    if (i > skip && (i - skip) % 4 == 0) out.push_back(' ');
    out.push_back(kHex[identityKey[i] >> 4]);
    out.push_back(kHex[identityKey[i] & 15]);
  }
  return out;
}

// Empty when no identity is loaded or serializing fails.
std::string OmemoDevice::fingerprint() const {
  Buffer serialized;
  if (identity_ == nullptr ||
      ec_public_key_serialize(serialized.out(), ratchet_identity_key_pair_get_public(identity_)) <
          0) {
    return "";
  }
  return fingerprintOf(serialized.bytes());
}

// The advertised signed prekey is the newest, back() of the list. If the identity or that key
// cannot be serialized, the bundle comes back default-constructed; a one-time prekey that cannot
// be read is left out rather than failing the whole bundle.
OmemoBundle OmemoDevice::bundle() const {
  OmemoBundle bundle;
  Buffer identityKey;
  Ref<session_signed_pre_key> signedKey;
  Buffer signedPublic;
  const SignedPreKey& current = state_.signedPreKeys.back();
  if (ec_public_key_serialize(identityKey.out(), ratchet_identity_key_pair_get_public(identity_)) <
          0 ||
      session_signed_pre_key_deserialize(signedKey.out(), current.record.data(),
                                         current.record.size(), context_) < 0 ||
      ec_public_key_serialize(
          signedPublic.out(),
          ec_key_pair_get_public(session_signed_pre_key_get_key_pair(signedKey.get()))) < 0) {
    return bundle;
  }
  bundle.identityKey = identityKey.bytes();
  bundle.signedPreKeyId = current.id;
  bundle.signedPreKeyPublic = signedPublic.bytes();
  const uint8_t* signature = session_signed_pre_key_get_signature(signedKey.get());
  bundle.signedPreKeySignature.assign(
      signature, signature + session_signed_pre_key_get_signature_len(signedKey.get()));
  for (const auto& [id, record] : state_.preKeys) {
    Ref<session_pre_key> preKey;
    Buffer preKeyPublic;
    if (session_pre_key_deserialize(preKey.out(), record.data(), record.size(), context_) < 0 ||
        ec_public_key_serialize(
            preKeyPublic.out(),
            ec_key_pair_get_public(session_pre_key_get_key_pair(preKey.get()))) < 0) {
      continue;
    }
    bundle.preKeys.emplace_back(id, preKeyPublic.bytes());
  }
  return bundle;
}

bool OmemoDevice::rotateSignedPreKeyIfDue(int64_t nowSeconds) {
  // Rotates once the newest key is at least kSignedPreKeyRotationSeconds old, e.g. created at 1000
  // with now at 1000 plus the period. Returns true only when a new key was made and save() was
  // called, meaning bundle() now gives a different signed prekey.
  if (nowSeconds - state_.signedPreKeys.back().createdSeconds < kSignedPreKeyRotationSeconds) {
    return false;
  }
  if (!addSignedPreKey(nowSeconds)) return false;
  save();
  return true;
}

// Unstorable JIDs are ignored. Each known device of the JID gets listed set by whether its id is
// in the new list, so dropped devices keep their trust and key but are marked unlisted. Unknown
// ids are added with new-device trust; a repeated id is added once, since findDevice then sees the
// first. The state is saved in every other case.
void OmemoDevice::followDeviceList(const std::string& jid, const std::vector<uint32_t>& deviceIds) {
  if (!storableJid(jid)) return;
  for (PeerDevice& device : state_.devices) {
    if (device.jid == jid) {
      device.listed = std::find(deviceIds.begin(), deviceIds.end(), device.id) != deviceIds.end();
    }
  }
  for (const uint32_t id : deviceIds) {
    if (state_.findDevice(jid, id) != nullptr) continue;
    PeerDevice device;
    device.jid = jid;
    device.id = id;
    device.trust = trustForNewDevice(jid);
    state_.devices.push_back(std::move(device));
  }
  save();
}

// Returns copies, so later changes to state_ do not show in the result.
std::vector<PeerDevice> OmemoDevice::devicesOf(const std::string& jid) const {
  std::vector<PeerDevice> devices;
  for (const PeerDevice& device : state_.devices) {
    if (device.jid == jid) devices.push_back(device);
  }
  return devices;
}

bool OmemoDevice::setTrust(const std::string& jid, std::string_view fingerprint,
                           DeviceTrust trust) {
  // Matches by fingerprint, not device id: every device of the JID whose recorded key gives this
  // fingerprint is changed, and a device with no key yet cannot match. Saves only when something
  // matched.
  const std::string wanted = normalizedFingerprint(fingerprint);
  bool found = false;
  for (PeerDevice& device : state_.devices) {
    if (device.jid == jid && !device.identityKey.empty() &&
        normalizedFingerprint(fingerprintOf(device.identityKey)) == wanted) {
      device.trust = trust;
      found = true;
    }
  }
  if (found) save();
  return found;
}

bool OmemoDevice::hasSession(const OmemoAddress& address) const {
  return state_.sessions.count({address.jid, address.device}) > 0;
}

bool OmemoDevice::buildSession(const OmemoAddress& address, const OmemoBundle& bundle,
                               std::string& problem) {
  // Device id 0 is refused; randomDeviceId never issues it.
  if (!storableJid(address.jid) || address.device == 0) {
    problem = "the address is not one of a device";
    return false;
  }
  if (bundle.preKeys.empty()) {
    problem = "the bundle has no prekeys";
    return false;
  }
  // One one-time prekey of the bundle is picked at random, by an index below their count.
  int pick = 0;
  if (signal_protocol_key_helper_get_random_sequence(&pick, static_cast<int>(bundle.preKeys.size()),
                                                     context_) < 0) {
    problem = "no random number";
    return false;
  }
  const auto& preKey = bundle.preKeys[static_cast<size_t>(pick)];
  Ref<ec_public_key> preKeyPublic;
  Ref<ec_public_key> signedPublic;
  Ref<ec_public_key> identityKey;
  if (curve_decode_point(preKeyPublic.out(), preKey.second.data(), preKey.second.size(), context_) <
          0 ||
      curve_decode_point(signedPublic.out(), bundle.signedPreKeyPublic.data(),
                         bundle.signedPreKeyPublic.size(), context_) < 0 ||
      curve_decode_point(identityKey.out(), bundle.identityKey.data(), bundle.identityKey.size(),
                         context_) < 0) {
    problem = "the bundle's keys cannot be read";
    return false;
  }
  Ref<session_pre_key_bundle> libraryBundle;
  // The remote registration id is given as 0; the device id and the chosen prekey id go in with
  // the three decoded keys.
  if (session_pre_key_bundle_create(libraryBundle.out(), 0, static_cast<int>(address.device),
                                    preKey.first, preKeyPublic.get(), bundle.signedPreKeyId,
                                    signedPublic.get(), bundle.signedPreKeySignature.data(),
                                    bundle.signedPreKeySignature.size(), identityKey.get()) < 0) {
    problem = "the bundle cannot be used";
    return false;
  }
  const signal_protocol_address libraryAddress = {address.jid.data(), address.jid.size(),
                                                  static_cast<int32_t>(address.device)};
  session_builder* builder = nullptr;
  if (session_builder_create(&builder, store_, &libraryAddress, context_) < 0) {
    problem = "no session builder";
    return false;
  }
  // Processing checks the signed prekey's signature, consults isTrustedIdentity and saveIdentity,
  // and stores the new session through storeSession. The builder is freed before the result is
  // examined, so every path releases it.
  const int result = session_builder_process_pre_key_bundle(builder, libraryBundle.get());
  session_builder_free(builder);
  if (result < 0) {
    problem = result == SG_ERR_UNTRUSTED_IDENTITY
                  ? "the device's identity key changed or is distrusted"
              : result == SG_ERR_INVALID_KEY ? "the bundle's signature does not verify"
                                             : "the session cannot be built";
    return false;
  }
  // Persists the new session and any newly recorded identity key.
  save();
  return true;
}

bool OmemoDevice::encrypt(std::string_view text, const std::vector<OmemoAddress>& recipients,
                          OmemoEncrypted& out, std::vector<OmemoAddress>& skipped) {
  // out and skipped are reset first, so on failure the caller sees an empty message.
  out = OmemoEncrypted();
  skipped.clear();
  // Each message gets a fresh 16-byte AES key and 12-byte IV; the text is encrypted once into the
  // payload shared by all recipients.
  SecretBytes key(kGcmKeySize);
  SecretBytes tag;
  OmemoEncrypted message;
  message.iv.resize(kGcmIvSize);
  message.hasPayload = true;
  if (!randomBytes(key.data(), key.size()) || !randomBytes(message.iv.data(), message.iv.size()) ||
      !aesGcmEncrypt(key, message.iv, text, message.payload, tag)) {
    return false;
  }
  // The 16-byte key followed by the 16-byte tag, 32 bytes, is what each recipient's session
  // encrypts; decrypt() splits it back at 16.
  SecretBytes keyAndTag(key);
  keyAndTag.insert(keyAndTag.end(), tag.begin(), tag.end());
  if (!encryptKeyMaterial(keyAndTag, recipients, message, skipped)) return false;
  out = std::move(message);
  return true;
}

bool OmemoDevice::encryptKeyTransport(const std::vector<OmemoAddress>& recipients,
                                      OmemoEncrypted& out, std::vector<OmemoAddress>& skipped) {
  out = OmemoEncrypted();
  skipped.clear();
  // No payload is made: 32 random bytes go to each recipient as key material alone.
  SecretBytes keyMaterial(kGcmKeySize + kGcmTagSize);
  OmemoEncrypted message;
  message.iv.resize(kGcmIvSize);
  if (!randomBytes(keyMaterial.data(), keyMaterial.size()) ||
      !randomBytes(message.iv.data(), message.iv.size()) ||
      !encryptKeyMaterial(keyMaterial, recipients, message, skipped)) {
    return false;
  }
  out = std::move(message);
  return true;
}

bool OmemoDevice::encryptKeyMaterial(const SecretBytes& keyMaterial,
                                     const std::vector<OmemoAddress>& recipients,
                                     OmemoEncrypted& message, std::vector<OmemoAddress>& skipped) {
  // Recipients are handled one by one; any that cannot be served land in skipped while the rest
  // still get keys.
  message.senderDevice = state_.deviceId;
  for (const OmemoAddress& recipient : recipients) {
    const PeerDevice* peer = state_.findDevice(recipient.jid, recipient.device);
    // An unknown device, a blind-trusted one and a verified one are encrypted to; kUndecided and
    // kDistrusted devices are skipped, as are devices without a session, which buildSession must
    // create first.
    const bool trusted = peer == nullptr || peer->trust == DeviceTrust::kBlind ||
                         peer->trust == DeviceTrust::kVerified;
    if (!trusted || !hasSession(recipient)) {
      skipped.push_back(recipient);
      continue;
    }
    const signal_protocol_address address = {recipient.jid.data(), recipient.jid.size(),
                                             static_cast<int32_t>(recipient.device)};
    SessionCipher cipher;
    Ref<ciphertext_message> encrypted;
    if (session_cipher_create(&cipher.cipher, store_, &address, context_) < 0 ||
        session_cipher_encrypt(cipher.cipher, keyMaterial.data(), keyMaterial.size(),
                               encrypted.out()) < 0) {
      skipped.push_back(recipient);
      continue;
    }
    const signal_buffer* serialized = ciphertext_message_get_serialized(encrypted.get());
    OmemoKeyElement element;
    element.recipientDevice = recipient.device;
    // The recipient's decrypt() parses data as a prekey message when this flag is set.
    element.preKey = ciphertext_message_get_type(encrypted.get()) == CIPHERTEXT_PREKEY_TYPE;
    element.data.assign(signal_buffer_const_data(serialized),
                        signal_buffer_const_data(serialized) + signal_buffer_len(serialized));
    message.keys.push_back(std::move(element));
  }
  // Fails when no recipient got a key, even though the payload was already made.
  if (message.keys.empty()) return false;
  // Saved before the message leaves: a message key is never used twice, even after a crash.
  save();
  return true;
}

Decrypted OmemoDevice::decrypt(const std::string& senderJid, const OmemoEncrypted& message) {
  Decrypted result;
  result.senderDevice = message.senderDevice;
  const OmemoKeyElement* ours = nullptr;
  for (const OmemoKeyElement& key : message.keys) {
    // If several key elements name this device id, the last one is used.
    if (key.recipientDevice == state_.deviceId) ours = &key;
  }
  if (ours == nullptr) {
    result.status = DecryptStatus::kNotForUs;
    return result;
  }
  // These checks come after the not-for-us test, so a message meant only for other devices is
  // reported as kNotForUs.
  if (!storableJid(senderJid) || message.senderDevice == 0) {
    result.status = DecryptStatus::kUndecryptable;
    return result;
  }
  const PeerDevice* peer = state_.findDevice(senderJid, message.senderDevice);
  // Distrust is checked before any session work, so no session state changes for a distrusted
  // sender.
  if (peer != nullptr && peer->trust == DeviceTrust::kDistrusted) {
    result.status = DecryptStatus::kUntrustedIdentity;
    return result;
  }
  const signal_protocol_address address = {senderJid.data(), senderJid.size(),
                                           static_cast<int32_t>(message.senderDevice)};
  SessionCipher cipher;
  Buffer keyMaterial;
  int outcome = SG_ERR_UNKNOWN;
  // The count before decrypting shows whether the library removed a one-time prekey through
  // removePreKey.
  const size_t preKeysBefore = state_.preKeys.size();
  if (session_cipher_create(&cipher.cipher, store_, &address, context_) == 0) {
    // The element's preKey flag chooses which format ours->data is parsed as; either way the
    // library decrypts into keyMaterial.
    if (ours->preKey) {
      Ref<pre_key_signal_message> signalMessage;
      outcome = pre_key_signal_message_deserialize(signalMessage.out(), ours->data.data(),
                                                   ours->data.size(), context_);
      if (outcome == 0) {
        outcome = session_cipher_decrypt_pre_key_signal_message(cipher.cipher, signalMessage.get(),
                                                                nullptr, keyMaterial.out());
      }
    } else {
      Ref<signal_message> signalMessage;
      outcome = signal_message_deserialize(signalMessage.out(), ours->data.data(),
                                           ours->data.size(), context_);
      if (outcome == 0) {
        outcome = session_cipher_decrypt_signal_message(cipher.cipher, signalMessage.get(), nullptr,
                                                        keyMaterial.out());
      }
    }
  }
  // outcome stays SG_ERR_UNKNOWN if no cipher could be made, which maps to kUndecryptable; only
  // the three named library errors get their own status.
  if (outcome < 0) {
    result.status = outcome == SG_ERR_DUPLICATE_MESSAGE    ? DecryptStatus::kDuplicate
                    : outcome == SG_ERR_NO_SESSION         ? DecryptStatus::kNoSession
                    : outcome == SG_ERR_UNTRUSTED_IDENTITY ? DecryptStatus::kUntrustedIdentity
                                                           : DecryptStatus::kUndecryptable;
    return result;
  }
  result.usedPreKey = ours->preKey;
  // A used one-time prekey is replaced at once and the caller is told the bundle changed.
  if (state_.preKeys.size() < preKeysBefore) {
    replenishPreKeys();
    result.bundleChanged = true;
  }
  // Saved before the payload is checked, so the advanced session is kept even when the payload
  // then fails.
  save();
  // Today's clients send the key and the payload's tag together; older ones append the tag to
  // the payload and send the key alone.
  SecretBytes key;
  SecretBytes tag;
  std::vector<uint8_t> ciphertext = message.payload;
  // 32 bytes split into key and tag. With 16 bytes and a 40-byte payload, the tag is the last 16
  // payload bytes and the ciphertext the first 24. Any other length fails when there is a payload.
  if (keyMaterial.size() == kGcmKeySize + kGcmTagSize) {
    key = secretBytes(keyMaterial.data(), kGcmKeySize);
    tag = secretBytes(keyMaterial.data() + kGcmKeySize, kGcmTagSize);
  } else if (keyMaterial.size() == kGcmKeySize && ciphertext.size() >= kGcmTagSize) {
    key = keyMaterial.secret();
    tag = secretBytes(ciphertext.data() + ciphertext.size() - kGcmTagSize, kGcmTagSize);
    ciphertext.resize(ciphertext.size() - kGcmTagSize);
  } else if (message.hasPayload) {
    result.status = DecryptStatus::kUndecryptable;
    return result;
  }
  // Without a payload the message carried key material only, whatever its length, and reports
  // kKeyTransport.
  if (!message.hasPayload) {
    result.status = DecryptStatus::kKeyTransport;
    return result;
  }
  // aesGcmDecrypt writes nothing on a tag mismatch, so result.text stays empty for kBadTag.
  if (!aesGcmDecrypt(key, message.iv, ciphertext, tag, result.text)) {
    result.status = DecryptStatus::kBadTag;
    return result;
  }
  result.status = DecryptStatus::kText;
  return result;
}

}  // namespace tamberlin
