// The bot's OMEMO channel reading what the owner's devices send and sealing replies for them,
// with a device of our own library standing in for the owner's client (the interop with another
// implementation is tested against python-omemo). Messages are parsed from XML by a gloox client
// that never connects, as they would arrive.
#include "chat/omemo_channel.h"

#include <gloox/client.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>

#include "chat/message_facts.h"
#include "omemo_test_support.h"

namespace tamberlin {
namespace {

constexpr int64_t kNow = 1'800'000'000;
constexpr char kBot[] = "bot@localhost";
constexpr char kOwner[] = "owner@localhost";

class ChannelFixture : public ::testing::Test, public gloox::MessageHandler {
 protected:
  void SetUp() override {
    OmemoChannel::Opened opened = OmemoChannel::open(botFolder / "omemo", kOwner, kNow);
    ASSERT_TRUE(opened.channel) << opened.problem;
    channel = std::move(opened.channel);
    ASSERT_TRUE(channel->takeNotices().empty());  // a new device is told only after a login
    registerMessageFactExtensions(&client);
    channel->attach(&client);
    client.registerMessageHandler(this);
    phone = newPeer(phoneFolder);
  }
  void TearDown() override {
    client.removeMessageHandler(this);
    channel->detach();
  }

  std::unique_ptr<OmemoDevice> newPeer(const TemporaryFolder& folder) {
    OmemoDevice::Opened opened = OmemoDevice::open(folder.path(), kNow);
    EXPECT_TRUE(opened.device) << opened.problem;
    std::string problem;
    EXPECT_TRUE(opened.device->buildSession({kBot, channel->device().deviceId()},
                                            channel->device().bundle(), problem))
        << problem;
    return std::move(opened.device);
  }

  // What `peer` sends to the bot, as a stanza from `from`.
  std::string stanzaFrom(OmemoDevice& peer, const std::string& text,
                         const std::string& from = std::string(kOwner) + "/phone") {
    OmemoEncrypted encrypted;
    std::vector<OmemoAddress> skipped;
    EXPECT_TRUE(peer.encrypt(text, {{kBot, channel->device().deviceId()}}, encrypted, skipped));
    return "<message type='chat' id='m" + std::to_string(++sent) + "' from='" + from +
           "' to='bot@localhost/tamberlin'><body>I sent you an OMEMO encrypted message</body>" +
           xmlOf(makeEncryptedTag(encrypted)) + "</message>";
  }

  // Feeds `xml`; what the channel let through (nullopt: nothing).
  std::optional<IncomingChat> feed(const std::string& xml) {
    OneTag tag(xml);
    EXPECT_NE(tag.get(), nullptr) << xml;
    taken.reset();
    client.handleTag(tag.get());
    return taken;
  }

  void handleMessage(const gloox::Message& message, gloox::MessageSession*) override {
    IncomingChat chat;
    chat.body = message.body();
    chat.facts = readMessageFacts(message);
    if (channel->read(message, chat)) taken = chat;
  }

  TemporaryFolder botFolder;
  TemporaryFolder phoneFolder;
  gloox::Client client{gloox::JID("bot@localhost/tamberlin"), "secret"};
  std::unique_ptr<OmemoChannel> channel;
  std::unique_ptr<OmemoDevice> phone;
  std::optional<IncomingChat> taken;
  int sent = 0;
};

TEST_F(ChannelFixture, ReadsTheOwnersDeviceOnceAndSealsRepliesItCanRead) {
  const std::string first = stanzaFrom(*phone, "store:milk");
  std::optional<IncomingChat> chat = feed(first);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->body, "store:milk");
  EXPECT_EQ(chat->facts.omemoDevice, phone->deviceId());
  EXPECT_TRUE(chat->facts.encrypted);
  // The same ciphertext again (a client or server repeating it) is not taken twice.
  EXPECT_FALSE(feed(first));
  EXPECT_TRUE(channel->takeNotices().empty());

  ASSERT_TRUE(channel->ownerReachable());
  std::shared_ptr<const OmemoEncrypted> sealed = channel->seal("Stored as note 1.", kNow);
  ASSERT_TRUE(sealed);
  const Decrypted reply = phone->decrypt(kBot, *sealed);
  ASSERT_EQ(reply.status, DecryptStatus::kText);
  EXPECT_EQ(std::string(reply.text.data(), reply.text.size()), "Stored as note 1.");
}

TEST_F(ChannelFixture, TamperedMessagesAreNeverTakenAndToldOncePerDevice) {
  ASSERT_TRUE(feed(stanzaFrom(*phone, "first")));
  for (int i = 0; i < 2; ++i) {
    std::string xml = stanzaFrom(*phone, "store:changed on the way");
    // One character of the payload's base64 changed: the tag no longer matches.
    const size_t payload = xml.find("<payload>") + std::string("<payload>").size();
    xml[payload] = xml[payload] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(feed(xml));
  }
  const std::vector<std::string> notices = channel->takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("your device " + std::to_string(phone->deviceId())), std::string::npos);
  EXPECT_NE(notices[0].find("integrity check"), std::string::npos);
  // Nothing of the text reaches the notice.
  EXPECT_EQ(notices[0].find("changed on the way"), std::string::npos);
}

TEST_F(ChannelFixture, AStrangersEncryptedMessageIsLeftUnread) {
  std::optional<IncomingChat> chat = feed(stanzaFrom(*phone, "store:x", "stranger@localhost/a"));
  ASSERT_TRUE(chat);  // the bot's own checks refuse the stranger, as for any message
  EXPECT_EQ(chat->facts.omemoDevice, 0u);
  EXPECT_TRUE(chat->facts.encrypted);
  EXPECT_EQ(chat->body.find("store:x"), std::string::npos);
}

TEST_F(ChannelFixture, AfterAVerificationANewDeviceWaitsForTrust) {
  ASSERT_TRUE(feed(stanzaFrom(*phone, "hello")));
  ASSERT_TRUE(channel->device().setTrust(kOwner, phone->fingerprint(), DeviceTrust::kVerified));
  TemporaryFolder laptopFolder;
  std::unique_ptr<OmemoDevice> laptop = newPeer(laptopFolder);
  EXPECT_FALSE(feed(stanzaFrom(*laptop, "store:from the new laptop", "owner@localhost/laptop")));
  const std::vector<std::string> notices = channel->takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("trust:" + laptop->fingerprint()), std::string::npos);
  // Replies still reach the verified phone, and only it.
  std::shared_ptr<const OmemoEncrypted> sealed = channel->seal("reply", kNow);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->keys.size(), 1u);
  EXPECT_EQ(sealed->keys[0].recipientDevice, phone->deviceId());

  ASSERT_TRUE(channel->device().setTrust(kOwner, laptop->fingerprint(), DeviceTrust::kVerified));
  std::optional<IncomingChat> chat = feed(stanzaFrom(*laptop, "now trusted"));
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->body, "now trusted");
}

TEST_F(ChannelFixture, NothingSealsWhenNoDeviceIsTrusted) {
  EXPECT_FALSE(channel->ownerReachable());
  EXPECT_FALSE(channel->seal("a note's text", kNow));
  ASSERT_TRUE(feed(stanzaFrom(*phone, "hello")));
  ASSERT_TRUE(channel->device().setTrust(kOwner, phone->fingerprint(), DeviceTrust::kDistrusted));
  EXPECT_FALSE(channel->seal("a note's text", kNow));
  EXPECT_FALSE(feed(stanzaFrom(*phone, "store:after distrust")));
}

}  // namespace
}  // namespace tamberlin
