// The bot's OMEMO device against an implementation that is not ours: Debian's python-omemo with
// its oldmemo backend (tests/omemo/oldmemo_peer.py), as the owner's client. The elements cross as
// XML text, as they would over XMPP; the peer keeps its state in a file between steps.
#include <stdlib.h>

#include "chat/omemo/omemo_device.h"
#include "chat/omemo/omemo_elements.h"
#include "omemo_test_support.h"

namespace tamberlin {
namespace {

constexpr int64_t kNow = 1'800'000'000;
constexpr char kBotJid[] = "bot@example.org";
constexpr char kOwnerJid[] = "owner@example.org";

class OldmemoPeer {
 public:
  explicit OldmemoPeer(const TemporaryFolder& folder) : folder_(folder) {}

  // Runs one step of the peer; its standard output, or the reason it failed.
  bool run(const std::string& arguments, const std::string& input, std::string& output) {
    writeFile(folder_ / "peer-in.txt", input);
    const std::string command = "timeout 60 /usr/bin/python3 " TAMBERLIN_OLDMEMO_PEER " " +
                                folder_.path() + " " + arguments + " <" +
                                (folder_ / "peer-in.txt") + " >" + (folder_ / "peer-out.txt") +
                                " 2>" + (folder_ / "peer-err.txt");
    const int status = std::system(command.c_str());
    output = readFile(folder_ / (status == 0 ? "peer-out.txt" : "peer-err.txt"));
    return status == 0;
  }

  // Publishes the bot's devices as its PEP nodes would.
  void seeBotDevices(const std::vector<const OmemoDevice*>& devices) {
    std::vector<uint32_t> ids;
    for (const OmemoDevice* device : devices) {
      ids.push_back(device->deviceId());
      writeFile(folder_ / ("bot-bundle-" + std::to_string(device->deviceId()) + ".xml"),
                xmlOf(makeBundleTag(device->bundle())));
    }
    writeFile(folder_ / "bot-devicelist.xml", xmlOf(makeDeviceListTag(ids)));
  }

 private:
  const TemporaryFolder& folder_;
};

OmemoEncrypted parseMessage(const std::string& xml) {
  OneTag tag(xml);
  OmemoEncrypted message;
  EXPECT_TRUE(tag.get() != nullptr && parseEncrypted(*tag.get(), message)) << xml;
  return message;
}

std::string textOf(const Decrypted& decrypted) {
  return std::string(decrypted.text.data(), decrypted.text.size());
}

TEST(OldmemoInterop, PeerStartsAndBothReadEachOther) {
  TemporaryFolder folder;
  OmemoDevice::Opened opened = OmemoDevice::open(folder / "bot", kNow);
  ASSERT_TRUE(opened.device) << opened.problem;
  OmemoDevice& bot = *opened.device;
  OldmemoPeer peer(folder);
  peer.seeBotDevices({&bot});

  std::string output;
  ASSERT_TRUE(peer.run("init", "", output)) << output;
  const uint32_t peerDevice = static_cast<uint32_t>(std::stoul(output));

  // The peer's first message: a session from the bot's bundle, with one of its prekeys.
  ASSERT_TRUE(peer.run("encrypt 'remember: caf\xc3\xa9 at 10'", "", output)) << output;
  OmemoEncrypted first = parseMessage(output);
  EXPECT_EQ(first.senderDevice, peerDevice);
  Decrypted received = bot.decrypt(kOwnerJid, first);
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "remember: caf\xc3\xa9 at 10");
  EXPECT_TRUE(received.usedPreKey);
  EXPECT_EQ(bot.decrypt(kOwnerJid, first).status, DecryptStatus::kDuplicate);

  // The bot's answer, read by the peer.
  OmemoEncrypted reply;
  std::vector<OmemoAddress> skipped;
  ASSERT_TRUE(bot.encrypt("Stored note 1", {{kOwnerJid, peerDevice}}, reply, skipped));
  ASSERT_TRUE(peer.run("decrypt", xmlOf(makeEncryptedTag(reply)), output)) << output;
  EXPECT_EQ(output, "Stored note 1");

  // Later messages on the same session, both ways, the bot restarted between them.
  opened.device.reset();
  opened = OmemoDevice::open(folder / "bot", kNow + 60);
  ASSERT_TRUE(opened.device) << opened.problem;
  ASSERT_EQ(opened.start, DeviceStart::kLoaded);
  peer.seeBotDevices({opened.device.get()});
  ASSERT_TRUE(peer.run("encrypt show:1", "", output)) << output;
  const OmemoEncrypted second = parseMessage(output);
  received = opened.device->decrypt(kOwnerJid, second);
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "show:1");
  EXPECT_FALSE(received.usedPreKey);

  ASSERT_TRUE(opened.device->encrypt("1: remember", {{kOwnerJid, peerDevice}}, reply, skipped));
  ASSERT_TRUE(peer.run("decrypt", xmlOf(makeEncryptedTag(reply)), output)) << output;
  EXPECT_EQ(output, "1: remember");

  // A changed payload from the peer is refused by its tag.
  ASSERT_TRUE(peer.run("encrypt 'delete:1'", "", output)) << output;
  OmemoEncrypted changed = parseMessage(output);
  changed.payload.back() ^= 0x01;
  EXPECT_EQ(opened.device->decrypt(kOwnerJid, changed).status, DecryptStatus::kBadTag);

  // And a changed reply of the bot is refused by the peer.
  ASSERT_TRUE(opened.device->encrypt("Deleted note 1", {{kOwnerJid, peerDevice}}, reply, skipped));
  reply.payload[0] ^= 0x01;
  EXPECT_FALSE(peer.run("decrypt", xmlOf(makeEncryptedTag(reply)), output));

  // A message with key material only (what heals a session) is taken without any text.
  ASSERT_TRUE(opened.device->encryptKeyTransport({{kOwnerJid, peerDevice}}, reply, skipped));
  EXPECT_FALSE(reply.hasPayload);
  ASSERT_TRUE(peer.run("decrypt", xmlOf(makeEncryptedTag(reply)), output)) << output;
  EXPECT_EQ(output, "");
}

TEST(OldmemoInterop, BotStartsFromThePeersBundle) {
  TemporaryFolder folder;
  OmemoDevice::Opened opened = OmemoDevice::open(folder / "bot", kNow);
  ASSERT_TRUE(opened.device) << opened.problem;
  OmemoDevice& bot = *opened.device;
  OldmemoPeer peer(folder);
  peer.seeBotDevices({&bot});
  std::string output;
  ASSERT_TRUE(peer.run("init", "", output)) << output;
  const OmemoAddress peerAddress{kOwnerJid, static_cast<uint32_t>(std::stoul(output))};

  OneTag bundleTag(readFile(folder / "peer-bundle.xml"));
  OmemoBundle bundle;
  ASSERT_TRUE(bundleTag.get() != nullptr && parseBundle(*bundleTag.get(), bundle));
  OneTag listTag(readFile(folder / "peer-devicelist.xml"));
  std::vector<uint32_t> devices;
  ASSERT_TRUE(listTag.get() != nullptr && parseDeviceList(*listTag.get(), devices));
  EXPECT_EQ(devices, std::vector<uint32_t>{peerAddress.device});

  std::string problem;
  ASSERT_TRUE(bot.buildSession(peerAddress, bundle, problem)) << problem;
  OmemoEncrypted first;
  std::vector<OmemoAddress> skipped;
  ASSERT_TRUE(bot.encrypt("Reminder: call Anna", {peerAddress}, first, skipped));
  EXPECT_TRUE(first.keys[0].preKey);
  ASSERT_TRUE(peer.run("decrypt", xmlOf(makeEncryptedTag(first)), output)) << output;
  EXPECT_EQ(output, "Reminder: call Anna");

  ASSERT_TRUE(peer.run("encrypt done:1", "", output)) << output;
  const Decrypted received = bot.decrypt(kOwnerJid, parseMessage(output));
  ASSERT_EQ(received.status, DecryptStatus::kText);
  EXPECT_EQ(textOf(received), "done:1");
}

}  // namespace
}  // namespace tamberlin
