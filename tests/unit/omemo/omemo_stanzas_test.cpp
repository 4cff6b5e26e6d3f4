// The stanzas of the bot's OMEMO device as a server and the owner's clients see them: its keys
// published on PEP for anyone to read, a peer's keys asked for, a device list notification and
// an encrypted message read back.
#include "chat/omemo_stanzas.h"

#include "omemo_test_support.h"

namespace tamberlin {
namespace {

// Prints an extension's tag. tag() hands back a new tag owned here, and a null tag prints as an
// empty string so the comparison fails instead of crashing.
std::string xmlOf(const gloox::StanzaExtension& extension) {
  std::unique_ptr<gloox::Tag> tag(extension.tag());
  return tag ? tag->xml() : "";
}

// Publish options expected with every publish: the node's access model is open and it holds one
// item, so any contact can fetch the keys and a new publish replaces the old one.
constexpr char kOpenAccess[] =
    "<publish-options><x xmlns='jabber:x:data' type='submit'>"
    "<field var='FORM_TYPE' type='hidden'>"
    "<value>http://jabber.org/protocol/pubsub#publish-options</value></field>"
    "<field var='pubsub#access_model'><value>open</value></field>"
    "<field var='pubsub#max_items'><value>1</value></field></x></publish-options>";

TEST(OmemoStanzas, KeysArePublishedForAnyoneToRead) {
  // Device ids appear in the order given, under the fixed item id 'current'.
  EXPECT_EQ(xmlOf(*OmemoPubSub::publishDeviceList({1234, 99})),
            std::string("<pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                        "<publish node='eu.siacs.conversations.axolotl.devicelist'>"
                        "<item id='current'><list xmlns='eu.siacs.conversations.axolotl'>"
                        "<device id='1234'/><device id='99'/></list></item></publish>") +
                kOpenAccess + "</pubsub>");

  // Tiny byte vectors keep the expected base64 short: {5,1} becomes "BQE=", {2} "Ag==", {5,3}
  // "BQM=" and {5,4} "BQQ=".
  OmemoBundle bundle;
  bundle.signedPreKeyId = 3;
  bundle.signedPreKeyPublic = {5, 1};
  bundle.signedPreKeySignature = {2};
  bundle.identityKey = {5, 3};
  bundle.preKeys = {{7, {5, 4}}};
  // The bundle node name ends with the device id, here 1234.
  EXPECT_EQ(xmlOf(*OmemoPubSub::publishBundle(1234, bundle)),
            std::string("<pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                        "<publish node='eu.siacs.conversations.axolotl.bundles:1234'>"
                        "<item id='current'><bundle xmlns='eu.siacs.conversations.axolotl'>"
                        "<signedPreKeyPublic signedPreKeyId='3'>BQE=</signedPreKeyPublic>"
                        "<signedPreKeySignature>Ag==</signedPreKeySignature>"
                        "<identityKey>BQM=</identityKey>"
                        "<prekeys><preKeyPublic preKeyId='7'>BQQ=</preKeyPublic></prekeys>"
                        "</bundle></item></publish>") +
                kOpenAccess + "</pubsub>");

  // A fetch asks the named node for one item only.
  EXPECT_EQ(xmlOf(*OmemoPubSub::fetch(omemoBundleNode(42))),
            "<pubsub xmlns='http://jabber.org/protocol/pubsub'>"
            "<items node='eu.siacs.conversations.axolotl.bundles:42' max_items='1'/></pubsub>");
}

TEST(OmemoStanzas, PeersKeysAndNotificationsAreRead) {
  OneTag result(
      "<pubsub xmlns='http://jabber.org/protocol/pubsub'>"
      "<items node='eu.siacs.conversations.axolotl.bundles:77'><item id='current'>"
      "<bundle xmlns='eu.siacs.conversations.axolotl'>"
      "<signedPreKeyPublic signedPreKeyId='1'>BQE=</signedPreKeyPublic>"
      "<signedPreKeySignature>Ag==</signedPreKeySignature><identityKey>BQM=</identityKey>"
      "<prekeys><preKeyPublic preKeyId='9'>BQQ=</preKeyPublic></prekeys></bundle>"
      "</item></items></pubsub>");
  ASSERT_NE(result.get(), nullptr);
  // Reading a pubsub result: node() gives the full node name and payload() the bundle element
  // inside the item.
  const OmemoPubSub answer(result.get());
  ASSERT_TRUE(answer.valid());
  EXPECT_EQ(answer.node(), "eu.siacs.conversations.axolotl.bundles:77");
  OmemoBundle bundle;
  ASSERT_TRUE(answer.payload() != nullptr && parseBundle(*answer.payload(), bundle));
  EXPECT_EQ(bundle.preKeys.size(), 1u);
  EXPECT_EQ(bundle.preKeys[0].first, 9u);

  OneTag event(
      "<event xmlns='http://jabber.org/protocol/pubsub#event'>"
      "<items node='eu.siacs.conversations.axolotl.devicelist'><item id='current'>"
      "<list xmlns='eu.siacs.conversations.axolotl'><device id='5'/><device id='6'/></list>"
      "</item></items></event>");
  ASSERT_NE(event.get(), nullptr);
  // The same for a device list notification; the ids come out in document order.
  const OmemoEvent notification(event.get());
  ASSERT_TRUE(notification.valid());
  std::vector<uint32_t> devices;
  ASSERT_TRUE(parseDeviceList(*notification.payload(), devices));
  EXPECT_EQ(devices, (std::vector<uint32_t>{5, 6}));

  // Other PEP nodes (a mood, an avatar) are none of OMEMO's business.
  for (const char* other :
       {"<event xmlns='http://jabber.org/protocol/pubsub#event'><items node='urn:xmpp:avatar:"
        "metadata'><item id='x'><metadata xmlns='urn:xmpp:avatar:metadata'/></item></items>"
        "</event>",
        "<event xmlns='http://jabber.org/protocol/pubsub#event'><items "
        "node='eu.siacs.conversations.axolotlx'><item id='x'><a/></item></items></event>"}) {
    // Both parsers must refuse the avatar node and a node that only starts with the device list's
    // name, so a node is taken on an exact name, not a prefix.
    SCOPED_TRACE(other);
    OneTag tag(other);
    ASSERT_NE(tag.get(), nullptr);
    EXPECT_FALSE(OmemoEvent(tag.get()).valid());
    EXPECT_FALSE(OmemoPubSub(tag.get()).valid());
  }
}

TEST(OmemoStanzas, EncryptedElementTravelsWithTheMessage) {
  OmemoEncrypted message;
  message.senderDevice = 12;
  // Each key is {recipient device, prekey flag, data}. prekey='true' is written only for the
  // first; the second key has no prekey attribute.
  message.keys = {{34, true, {1, 2, 3}}, {56, false, {4}}};
  message.iv = {9, 9, 9};
  message.hasPayload = true;
  message.payload = {7};
  const OmemoMessageElement outgoing(message);
  const std::string xml = xmlOf(outgoing);
  // Base64 of the bytes: {1,2,3} is "AQID", {4} "BA==", the iv {9,9,9} "CQkJ" and the payload {7}
  // "Bw==".
  EXPECT_EQ(xml,
            "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='12'>"
            "<key rid='34' prekey='true'>AQID</key><key rid='56'>BA==</key><iv>CQkJ</iv>"
            "</header><payload>Bw==</payload></encrypted>");

  OneTag received(xml);
  ASSERT_NE(received.get(), nullptr);
  // Built from the received tag; parsing it back gives the same sender, flags and bytes.
  const OmemoMessageElement incoming(received.get());
  ASSERT_TRUE(incoming.valid());
  OmemoEncrypted parsed;
  ASSERT_TRUE(parseEncrypted(*incoming.encrypted(), parsed));
  EXPECT_EQ(parsed.senderDevice, 12u);
  ASSERT_EQ(parsed.keys.size(), 2u);
  EXPECT_TRUE(parsed.keys[0].preKey);
  EXPECT_FALSE(parsed.keys[1].preKey);
  EXPECT_EQ(parsed.keys[0].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(parsed.payload, (std::vector<uint8_t>{7}));
  // The clone prints the same XML as the element it was made from.
  std::unique_ptr<gloox::StanzaExtension> copy(incoming.clone());
  EXPECT_EQ(xmlOf(*copy), xml);
}

}  // namespace
}  // namespace tamberlin
