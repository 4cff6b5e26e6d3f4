// The OMEMO client of the tests (python-omemo, not ours) against the rig's server: two of them
// talk encrypted, a tampered message is refused, and what a client publishes for others to
// encrypt to it can be read by any account and outlives a restart, and a file goes up
// encrypted with its link sent encrypted. If these fail, the bot's OMEMO tests prove nothing.
#include "tests/rig/omemo_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using Json = OmemoClient::Json;

class OmemoClientTest : public RigTest {
 protected:
  // A client of `account`, logged in and published; null (with a test failure) otherwise.
  std::unique_ptr<OmemoClient> startClient(const Account& account, const std::string& resource,
                                           const std::vector<std::string>& contacts = {}) {
    std::string error;
    std::unique_ptr<OmemoClient> client = OmemoClient::start(
        dir(), account.name, account.password, resource, "omemo-" + account.name, &error, contacts);
    if (!client) {
      ADD_FAILURE() << "cannot start the OMEMO client: " << error;
      return nullptr;
    }
    if (!client->waitReady(kLoginTimeout)) {
      ADD_FAILURE() << "the OMEMO client of " << account.name << " did not get ready";
      return nullptr;
    }
    return client;
  }

  // Sends `command` from `client` and gives the id of the stanza it sent ("" on failure).
  static std::string send(OmemoClient& client, const std::string& command) {
    const std::optional<std::string> id = client.send(command);
    EXPECT_TRUE(id) << "no stanza sent for: " << command;
    return id.value_or("");
  }

  static OmemoClient::Predicate withId(const std::string& id) { return OmemoClient::withId(id); }
};

TEST_F(OmemoClientTest, TwoClientsTalkEncryptedAndATamperedMessageIsRefused) {
  std::unique_ptr<OmemoClient> stranger = startClient(stranger_, "laptop", {owner_.jid()});
  ASSERT_TRUE(stranger);
  std::unique_ptr<OmemoClient> owner = startClient(owner_, "phone", {stranger_.jid()});
  ASSERT_TRUE(owner);
  EXPECT_NE(owner->device(), stranger->device());
  EXPECT_NE(owner->fingerprint(), stranger->fingerprint());

  const std::string hello = send(*owner, "send " + stranger_.jid() + " hello, are you there?");
  const std::optional<Json> received = stranger->waitFor("message", withId(hello));
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["from"], owner->jid());
  EXPECT_EQ((*received)["encrypted"], true);
  EXPECT_EQ((*received)["device"], owner->device());
  EXPECT_EQ((*received)["body"], "hello, are you there?");

  // The first message started a session; the receiver confirmed it with an empty message while
  // it decrypted, before it showed the text.
  const std::vector<Json> confirmations = stranger->events("sent-key-transport");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0]["jid"], owner_.jid());
  const std::optional<Json> confirmed =
      owner->waitFor("key-transport", withId(confirmations[0]["id"]));
  ASSERT_TRUE(confirmed);
  EXPECT_EQ((*confirmed)["from"], stranger->jid());
  EXPECT_EQ((*confirmed)["device"], stranger->device());

  const std::string answer = send(*stranger, "send " + owner_.jid() + " yes: über dich");
  const std::optional<Json> answered = owner->waitFor("message", withId(answer));
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["from"], stranger->jid());
  EXPECT_EQ((*answered)["encrypted"], true);
  EXPECT_EQ((*answered)["device"], stranger->device());
  EXPECT_EQ((*answered)["body"], "yes: über dich");

  const std::string tampered = send(*owner, "send-tampered " + stranger_.jid() + " forged");
  const std::optional<Json> refused = stranger->waitFor("undecryptable", withId(tampered));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["from"], owner->jid());
  EXPECT_FALSE((*refused)["reason"].get<std::string>().empty());

  // The session goes on after the forgery, and a plain message says it is one.
  const std::string after = send(*owner, "send " + stranger_.jid() + " still here");
  const std::optional<Json> afterReceived = stranger->waitFor("message", withId(after));
  ASSERT_TRUE(afterReceived);
  EXPECT_EQ((*afterReceived)["body"], "still here");
  const std::string plain = send(*owner, "send-plain " + stranger_.jid() + " in the clear");
  const std::optional<Json> plainReceived = stranger->waitFor("message", withId(plain));
  ASSERT_TRUE(plainReceived);
  EXPECT_EQ((*plainReceived)["encrypted"], false);
  EXPECT_EQ((*plainReceived)["device"], 0);
  EXPECT_EQ((*plainReceived)["body"], "in the clear");
  for (const Json& message : stranger->events("message")) EXPECT_NE(message["id"], tampered);

  EXPECT_EQ(owner->quit(), 0);
  EXPECT_EQ(stranger->quit(), 0);
}

TEST_F(OmemoClientTest, PublishedKeysAreOpenToAnyAccountAndOutliveARestart) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kUpload}));
  std::unique_ptr<OmemoClient> owner = startClient(owner_, "phone");
  ASSERT_TRUE(owner);
  const long long device = owner->device();
  const std::string fingerprint = owner->fingerprint();
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;
  EXPECT_EQ(owner->quit(), 0);

  owner = startClient(owner_, "phone");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->device(), device);
  EXPECT_EQ(owner->fingerprint(), fingerprint);
  ASSERT_TRUE(owner->command("fingerprint"));
  const std::optional<Json> shown = owner->waitFor("fingerprint");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["fingerprint"], fingerprint);
  EXPECT_EQ((*shown)["device"], device);

  // The bot's account has no subscription to the owner's: it reads the device list and the
  // bundle all the same, and its messages decrypt.
  std::unique_ptr<OmemoClient> outsider = startClient(bot_, "elsewhere");
  ASSERT_TRUE(outsider);
  ASSERT_TRUE(outsider->command("refetch " + owner_.jid()));
  const std::optional<Json> devices = outsider->waitFor("devices");
  ASSERT_TRUE(devices);
  EXPECT_EQ((*devices)["jid"], owner_.jid());
  EXPECT_EQ((*devices)["devices"], Json::array({device}));

  const std::string id = send(*outsider, "send " + owner_.jid() + " from outside");
  const std::optional<Json> received = owner->waitFor("message", withId(id));
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["encrypted"], true);
  EXPECT_EQ((*received)["device"], outsider->device());
  EXPECT_EQ((*received)["body"], "from outside");

  // A file goes up encrypted; its link, with IV and key, goes encrypted to the owner.
  const std::string path = dir() + "/photo.jpg";
  std::ofstream(path) << "not really a photo";
  ASSERT_TRUE(outsider->command("send-file " + owner_.jid() + " " + path));
  const std::optional<Json> uploaded = outsider->waitFor("sent-file");
  ASSERT_TRUE(uploaded);
  const std::string url = (*uploaded)["url"];
  EXPECT_EQ(url.rfind("aesgcm://localhost:5281/", 0), 0u) << url;
  EXPECT_EQ(url.size() - url.find('#'), 1u + 2 * (12 + 32)) << url;
  const std::optional<Json> link = owner->waitFor("message", withId((*uploaded)["id"]));
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)["encrypted"], true);
  EXPECT_EQ((*link)["body"], url);
  EXPECT_TRUE(owner->events("error").empty());
}

// ejabberd, with its PEP as Debian packages it, honours the open access model too: two accounts
// without any subscription reach each other's devices.
TEST_F(OmemoClientTest, OnEjabberdAccountsWithoutSubscriptionTalkEncrypted) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kEjabberd}));
  std::unique_ptr<OmemoClient> owner = startClient(owner_, "phone");
  ASSERT_TRUE(owner);
  std::unique_ptr<OmemoClient> outsider = startClient(bot_, "elsewhere");
  ASSERT_TRUE(outsider);

  const std::string question = send(*outsider, "send " + owner_.jid() + " anyone home?");
  const std::optional<Json> asked = owner->waitFor("message", withId(question));
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["device"], outsider->device());
  EXPECT_EQ((*asked)["body"], "anyone home?");

  const std::string answer = send(*owner, "send " + bot_.jid() + " yes");
  const std::optional<Json> answered = outsider->waitFor("message", withId(answer));
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["device"], owner->device());
  EXPECT_EQ((*answered)["body"], "yes");
}

}  // namespace
}  // namespace rig
