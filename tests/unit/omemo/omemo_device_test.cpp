// Two OMEMO devices of ours talking through the XML elements as clients exchange them: the first
// message with a prekey, the answers both ways, a restart between them, and what must be refused
// (a changed payload, tag or key, a message seen before, a device the owner has not trusted).
#include "chat/omemo/omemo_device.h"

#include <set>

#include "chat/omemo/omemo_elements.h"
#include "omemo_test_support.h"

namespace tamberlin {
namespace {

// A fixed clock in seconds, passed to every open so that signed prekey due times depend on nothing
// but the test's own arithmetic.
constexpr int64_t kNow = 1'800'000'000;
// decrypt takes the sender's JID and addresses pair a JID with a device id, so these two strings
// name the bot and the owner on both sides.
constexpr char kBotJid[] = "bot@example.org";
constexpr char kOwnerJid[] = "owner@example.org";

// The elements cross as XML text and are parsed back, as a client would receive them.
OmemoBundle bundleOverTheWire(const OmemoDevice& device) {
  // Builds the bot's bundle element, prints it to text and parses it back. The session is then
  // built from what a client would read, not from the in-memory bundle.
  OneTag tag(xmlOf(makeBundleTag(device.bundle())));
  OmemoBundle bundle;
  EXPECT_TRUE(tag.get() != nullptr && parseBundle(*tag.get(), bundle));
  return bundle;
}

// Sends the same XML round trip for messages, so every decrypt below also checks that
// makeEncryptedTag and parseEncrypted agree.
OmemoEncrypted messageOverTheWire(const OmemoEncrypted& message) {
  OneTag tag(xmlOf(makeEncryptedTag(message)));
  OmemoEncrypted parsed;
  EXPECT_TRUE(tag.get() != nullptr && parseEncrypted(*tag.get(), parsed));
  return parsed;
}

// Keeps the two devices' state in separate subfolders of one temporary folder, so either can be
// dropped and reopened from its own saved state.
class OmemoDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bot_ = open(botFolder());
    owner_ = open(ownerFolder());
  }
  std::string botFolder() const { return folder_ / "bot"; }
  std::string ownerFolder() const { return folder_ / "owner"; }
  // Returns the opened device, or null with a test failure recorded that carries the device's
  // problem text.
  static std::unique_ptr<OmemoDevice> open(const std::string& path) {
    OmemoDevice::Opened opened = OmemoDevice::open(path, kNow);
    EXPECT_TRUE(opened.device) << opened.problem;
    return std::move(opened.device);
  }
  OmemoAddress botAddress() const { return {kBotJid, bot_->deviceId()}; }
  OmemoAddress ownerAddress() const { return {kOwnerJid, owner_->deviceId()}; }

  // Encrypts for one recipient and expects none left out; skipped lists the recipients encrypt
  // passed over, as the trust test shows for an unverified tablet.
  OmemoEncrypted send(OmemoDevice& from, const OmemoAddress& to, const std::string& text) {
    OmemoEncrypted message;
    std::vector<OmemoAddress> skipped;
    EXPECT_TRUE(from.encrypt(text, {to}, message, skipped));
    EXPECT_TRUE(skipped.empty());
    return messageOverTheWire(message);
  }
  // The owner's first message: a session from the bot's published bundle.
  OmemoEncrypted ownerStarts(const std::string& text) {
    // Builds the session from the bot's parsed bundle. The first message then carries a prekey key
    // element, which the bot consumes on decrypt.
    std::string problem;
    EXPECT_TRUE(owner_->buildSession(botAddress(), bundleOverTheWire(*bot_), problem)) << problem;
    return send(*owner_, botAddress(), text);
  }
  static std::string textOf(const Decrypted& decrypted) {
    return std::string(decrypted.text.data(), decrypted.text.size());
  }

  TemporaryFolder folder_;
  std::unique_ptr<OmemoDevice> bot_;
  std::unique_ptr<OmemoDevice> owner_;
};

TEST_F(OmemoDeviceTest, PrekeyAndNormalMessagesBothWaysAcrossARestart) {
  const OmemoEncrypted first = ownerStarts("remember: milk");
  ASSERT_EQ(first.keys.size(), 1u);
  EXPECT_TRUE(first.keys[0].preKey);
  // Snapshot of the bot's prekey ids taken before it reads the prekey message, to compare with the
  // ids after the used one is replaced.
  const std::set<uint32_t> preKeysBefore = [&] {
    std::set<uint32_t> ids;
    for (const auto& key : bot_->bundle().preKeys) ids.insert(key.first);
    return ids;
  }();

  // bundleChanged is set because reading a prekey message consumed one of the bot's prekeys, so
  // its published bundle is out of date.
  Decrypted received = bot_->decrypt(kOwnerJid, first);
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "remember: milk");
  EXPECT_EQ(received.senderDevice, owner_->deviceId());
  EXPECT_TRUE(received.usedPreKey);
  EXPECT_TRUE(received.bundleChanged);
  // The used prekey is gone from the bundle and another took its place.
  const OmemoBundle after = bot_->bundle();
  // The count is back at kPreKeyCount while the id set differs: one id left and a new one was
  // added.
  EXPECT_EQ(after.preKeys.size(), kPreKeyCount);
  std::set<uint32_t> preKeysAfter;
  for (const auto& key : after.preKeys) preKeysAfter.insert(key.first);
  EXPECT_NE(preKeysAfter, preKeysBefore);

  // The bot now holds the session, so its reply is an ordinary message without a prekey.
  const OmemoEncrypted reply = send(*bot_, ownerAddress(), "Stored note 1");
  EXPECT_FALSE(reply.keys[0].preKey);
  Decrypted read = owner_->decrypt(kBotJid, reply);
  ASSERT_EQ(read.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(read), "Stored note 1");

  // Both restart; the sessions are kept.
  bot_.reset();
  owner_.reset();
  // Reopening from the same folders reloads the saved sessions; no new bundle exchange happens
  // before the next messages.
  bot_ = open(botFolder());
  owner_ = open(ownerFolder());

  const OmemoEncrypted second = send(*owner_, botAddress(), "show:1");
  EXPECT_FALSE(second.keys[0].preKey) << "the bot's answer confirmed the session";
  received = bot_->decrypt(kOwnerJid, second);
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "show:1");
  EXPECT_FALSE(received.usedPreKey);

  read = owner_->decrypt(kBotJid, send(*bot_, ownerAddress(), "1: remember: milk"));
  ASSERT_EQ(read.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(read), "1: remember: milk");
}

TEST_F(OmemoDeviceTest, ChangedOrRepeatedMessagesAreRefused) {
  const OmemoEncrypted first = ownerStarts("first");
  ASSERT_EQ(bot_->decrypt(kOwnerJid, first).status, DecryptStatus::kText);
  // Completes the exchange both ways first, so every later owner message is an ordinary one, as
  // checked for each change.
  ASSERT_EQ(owner_->decrypt(kBotJid, send(*bot_, ownerAddress(), "ok")).status,
            DecryptStatus::kText);

  // One tampering case: a name for the trace, a function that alters the message in place, and the
  // status decrypt must report.
  struct Change {
    const char* name;
    void (*apply)(OmemoEncrypted& message);
    DecryptStatus expected;
  };
  const Change changes[] = {
      {"payload", [](OmemoEncrypted& m) { m.payload[0] ^= 0x01; }, DecryptStatus::kBadTag},
      {"iv", [](OmemoEncrypted& m) { m.iv[0] ^= 0x01; }, DecryptStatus::kBadTag},
      {"payload cut", [](OmemoEncrypted& m) { m.payload.pop_back(); }, DecryptStatus::kBadTag},
      // The key element carries the key and the payload's tag under the session's MAC.
      {"key and tag", [](OmemoEncrypted& m) { m.keys[0].data[m.keys[0].data.size() - 12] ^= 0x01; },
       DecryptStatus::kUndecryptable},
      {"key for another device", [](OmemoEncrypted& m) { m.keys[0].recipientDevice += 1; },
       DecryptStatus::kNotForUs},
      {"from a device without a session", [](OmemoEncrypted& m) { m.senderDevice += 1; },
       DecryptStatus::kNoSession},
  };
  // Each case alters a freshly sent message, so only one field differs from a valid message at a
  // time.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    OmemoEncrypted changed = send(*owner_, botAddress(), "a command");
    ASSERT_FALSE(changed.keys[0].preKey);
    change.apply(changed);
    const Decrypted result = bot_->decrypt(kOwnerJid, changed);
    EXPECT_EQ(result.status, change.expected);
    // A refused message never yields any text, whatever the status.
    EXPECT_TRUE(result.text.empty());
  }

  // Each message is read once, even after a restart.
  const OmemoEncrypted third = send(*owner_, botAddress(), "third");
  // A second read of the same message gives kDuplicate, and so does a read after a restart. The
  // seen-message record is saved, and it also covers the earlier prekey message.
  EXPECT_EQ(bot_->decrypt(kOwnerJid, third).status, DecryptStatus::kText);
  EXPECT_EQ(bot_->decrypt(kOwnerJid, third).status, DecryptStatus::kDuplicate);
  bot_.reset();
  bot_ = open(botFolder());
  EXPECT_EQ(bot_->decrypt(kOwnerJid, third).status, DecryptStatus::kDuplicate);
  EXPECT_EQ(bot_->decrypt(kOwnerJid, first).status, DecryptStatus::kDuplicate);
}

TEST_F(OmemoDeviceTest, KeyMaterialAloneStartsASessionWithoutText) {
  std::string problem;
  // The bot starts this time, from the owner's bundle, so the owner's prekey is the one consumed.
  ASSERT_TRUE(bot_->buildSession(ownerAddress(), bundleOverTheWire(*owner_), problem)) << problem;
  OmemoEncrypted heal;
  std::vector<OmemoAddress> skipped;
  ASSERT_TRUE(bot_->encryptKeyTransport({ownerAddress()}, heal, skipped));
  const Decrypted received = owner_->decrypt(kBotJid, messageOverTheWire(heal));
  // The message has no payload, so decrypt reports kKeyTransport rather than kText, with no text,
  // while still using the owner's prekey.
  EXPECT_EQ(received.status, DecryptStatus::kKeyTransport);
  EXPECT_TRUE(received.usedPreKey);
  EXPECT_TRUE(received.text.empty());

  // The owner's answer on that session is an ordinary message.
  const OmemoEncrypted answer = send(*owner_, botAddress(), "thanks");
  // The owner now holds a session from the bot's prekey message, so its answer needs no prekey.
  EXPECT_FALSE(answer.keys[0].preKey);
  const Decrypted read = bot_->decrypt(kOwnerJid, answer);
  ASSERT_EQ(read.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(read), "thanks");
}

TEST_F(OmemoDeviceTest, MessageToThePreviousSignedPrekeyStillReadsAfterRotation) {
  std::string problem;
  ASSERT_TRUE(owner_->buildSession(botAddress(), bundleOverTheWire(*bot_), problem)) << problem;
  // The rotation is due at exactly kNow plus the period, so this rotates. The owner's session was
  // built on the old signed prekey, and the message still reads because the previous signed prekey
  // is kept.
  ASSERT_TRUE(bot_->rotateSignedPreKeyIfDue(kNow + kSignedPreKeyRotationSeconds));
  const Decrypted received = bot_->decrypt(kOwnerJid, send(*owner_, botAddress(), "in flight"));
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "in flight");
}

TEST_F(OmemoDeviceTest, TrustIsBlindUntilTheOwnerVerifiesADevice) {
  ASSERT_EQ(bot_->decrypt(kOwnerJid, ownerStarts("hello")).status, DecryptStatus::kText);
  // A device first seen by reading its message is listed with blind trust while the owner has
  // verified nothing.
  std::vector<PeerDevice> devices = bot_->devicesOf(kOwnerJid);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].trust, DeviceTrust::kBlind);
  EXPECT_EQ(OmemoDevice::fingerprintOf(devices[0].identityKey), owner_->fingerprint());

  // A second device of the owner, seen before any verification: trusted blindly too.
  std::unique_ptr<OmemoDevice> phone = open(folder_ / "phone");
  // Devices can be listed from a device list alone, without any session; before a verification
  // they are trusted blindly too.
  bot_->followDeviceList(kOwnerJid, {owner_->deviceId(), phone->deviceId()});
  EXPECT_EQ(bot_->devicesOf(kOwnerJid).size(), 2u);
  for (const PeerDevice& device : bot_->devicesOf(kOwnerJid)) {
    EXPECT_EQ(device.trust, DeviceTrust::kBlind);
  }

  // After the owner verified one, a new device waits and gets nothing.
  std::string fingerprint = owner_->fingerprint();
  // The fingerprint is upper-cased before setTrust, and setTrust still matches it to the owner's
  // device.
  for (char& c : fingerprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(bot_->setTrust(kOwnerJid, fingerprint, DeviceTrust::kVerified));
  std::unique_ptr<OmemoDevice> tablet = open(folder_ / "tablet");
  bot_->followDeviceList(kOwnerJid, {owner_->deviceId(), phone->deviceId(), tablet->deviceId()});
  std::string problem;
  const OmemoAddress tabletAddress{kOwnerJid, tablet->deviceId()};
  ASSERT_TRUE(bot_->buildSession(tabletAddress, bundleOverTheWire(*tablet), problem)) << problem;
  OmemoEncrypted message;
  std::vector<OmemoAddress> skipped;
  // encrypt succeeds with only the verified device. The tablet, added after the verification, gets
  // no key element and is reported in skipped.
  ASSERT_TRUE(bot_->encrypt("note", {ownerAddress(), tabletAddress}, message, skipped));
  ASSERT_EQ(message.keys.size(), 1u);
  EXPECT_EQ(message.keys[0].recipientDevice, owner_->deviceId());
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].device, tablet->deviceId());

  ASSERT_TRUE(bot_->setTrust(kOwnerJid, tablet->fingerprint(), DeviceTrust::kVerified));
  // Once the tablet is verified as well, both devices get a key element.
  ASSERT_TRUE(bot_->encrypt("note", {ownerAddress(), tabletAddress}, message, skipped));
  EXPECT_EQ(message.keys.size(), 2u);

  // A distrusted device gets nothing, and what it sends is refused; the choice survives a restart.
  ASSERT_TRUE(bot_->setTrust(kOwnerJid, owner_->fingerprint(), DeviceTrust::kDistrusted));
  bot_.reset();
  bot_ = open(botFolder());
  // The distrust is saved. After the restart, encrypt to that device alone fails and its messages
  // are refused as kUntrustedIdentity.
  EXPECT_FALSE(bot_->encrypt("note", {ownerAddress()}, message, skipped));
  EXPECT_EQ(bot_->decrypt(kOwnerJid, send(*owner_, botAddress(), "still me")).status,
            DecryptStatus::kUntrustedIdentity);
  // A fingerprint that matches no known device changes nothing and returns false.
  EXPECT_FALSE(bot_->setTrust(kOwnerJid, "0000", DeviceTrust::kVerified));
}

TEST(OmemoDevice, FingerprintIsTheIdentityKeyInEightGroupsOfEightHexDigits) {
  TemporaryFolder folder;
  OmemoDevice::Opened opened = OmemoDevice::open(folder.path(), kNow);
  ASSERT_TRUE(opened.device) << opened.problem;
  const std::string fingerprint = opened.device->fingerprint();
  // 71 characters are 8 groups of 8 hex digits (64) plus the 7 spaces between the groups.
  ASSERT_EQ(fingerprint.size(), 71u) << fingerprint;
  const OmemoBundle bundle = opened.device->bundle();
  ASSERT_EQ(bundle.identityKey.size(), 33u);
  // The identity key is 33 bytes, starting with a 0x05 type byte. The fingerprint covers the 32
  // bytes after it, so 64 hex digits.
  EXPECT_EQ(bundle.identityKey[0], 0x05);
  std::string hex;
  for (const char c : fingerprint) {
    if (c != ' ') hex.push_back(c);
  }
  // Two lowercase hex digits plus the terminating null; the first pair of the fingerprint must
  // match identityKey[1].
  char expected[3];
  std::snprintf(expected, sizeof expected, "%02x", bundle.identityKey[1]);
  EXPECT_EQ(hex.substr(0, 2), expected);
  EXPECT_EQ(hex.size(), 64u);
}

}  // namespace
}  // namespace tamberlin
