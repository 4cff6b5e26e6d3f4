// The bot talking OMEMO with the owner's devices through the rig's prosody, the owner's clients
// being an implementation that is not ours (python-omemo over slixmpp, tests/rig/omemo_client.h):
// first contact, replies every trusted device reads, a device added while the bot runs, a
// restart that keeps the sessions, what must never run (a stranger's message, a tampered one, a
// repeat), trust after a verification, `required`, and a file shared encrypted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chat/omemo/aesgcm_file.h"
#include "db/database.h"
#include "tests/rig/omemo_client.h"
#include "tests/rig/rig_test.h"
#include "tests/unit/db_rows.h"

namespace rig {
namespace {

using Json = OmemoClient::Json;

std::string withoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

class OmemoTest : public RigTest {
 protected:
  // An OMEMO client of the owner's (or `account`), logged in and published, subscribed with the
  // bot; its device state in its own folder of the rig, so it is the same device when started
  // again with the same resource.
  std::unique_ptr<OmemoClient> startClient(const std::string& resource,
                                           const Account* account = nullptr) {
    const Account& who = account != nullptr ? *account : owner_;
    std::string error;
    std::unique_ptr<OmemoClient> client =
        OmemoClient::start(dir(), who.name, who.password, resource,
                           "omemo-" + who.name + "-" + resource, &error, {bot_.jid()});
    if (!client) {
      ADD_FAILURE() << "cannot start the OMEMO client: " << error;
      return nullptr;
    }
    if (!client->waitReady(kLoginTimeout)) {
      ADD_FAILURE() << "the OMEMO client " << resource << " did not get ready";
      return nullptr;
    }
    return client;
  }

  ChildProcess& startBotWith(const std::vector<std::string>& arguments) {
    BotSettings settings = botSettings();
    settings.leadingArguments = arguments;
    ChildProcess& started = startBot(settings);
    EXPECT_TRUE(started.waitForLine("Connected.", kLoginTimeout));
    return started;
  }

  // Sends `text` encrypted from `client` to the bot. Right after the bot logs in its keys may
  // not be published yet (a slow build): the client then says it could not send, and the
  // message goes again a moment later, as a user would send it again.
  static void sendEncrypted(OmemoClient& client, const std::string& text) {
    const auto refused = [](const Json& event) {
      return event.value("what", "").rfind("send:", 0) == 0;
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
      ASSERT_TRUE(client.command("send bot@localhost " + text));
      for (int wait = 0; wait < 100; ++wait) {
        if (client.waitFor("sent", nullptr, Millis(100))) return;
        if (client.waitFor("error", refused, Millis(0))) break;
      }
    }
    ADD_FAILURE() << "the client could not send: " << text;
  }

  // The next message from the bot that `client` reads: its body, and whether it came encrypted.
  static std::optional<Json> nextFromBot(OmemoClient& client, Millis timeout = kReplyTimeout) {
    return client.waitFor(
        "message",
        [](const Json& event) { return event.value("from", "").rfind("bot@localhost", 0) == 0; },
        timeout);
  }
  static void expectEncryptedReply(OmemoClient& client, const std::string& body) {
    const std::optional<Json> reply = nextFromBot(client);
    ASSERT_TRUE(reply) << "no reply " << body;
    EXPECT_EQ(reply->value("body", ""), body);
    EXPECT_TRUE(reply->value("encrypted", false)) << body;
  }
  static void expectNothingFromBot(OmemoClient& client) {
    EXPECT_FALSE(nextFromBot(client, kQuietPeriod)) << "a message came";
  }

  // Each note of the bot's database: "id|text|action".
  std::vector<std::string> notes() const {
    tamberlin::Database notes;
    if (!notes.open(botSettings().databasePath.c_str(), false)) return {};
    return queryRows(notes,
                     "SELECT message.id, messages.contents, message.action FROM message JOIN "
                     "messages ON messages.rowid = message.messageId ORDER BY message.id");
  }
};

// First contact from a phone, a laptop of the owner's reading every reply too, and what the
// server keeps of the conversation holding no word of it.
TEST_F(OmemoTest, TheOwnerTalksEncryptedFromTwoDevices) {
  std::unique_ptr<OmemoClient> phone = startClient("phone");
  ASSERT_TRUE(phone);
  std::unique_ptr<OmemoClient> laptop = startClient("laptop");
  ASSERT_TRUE(laptop);
  ChildProcess& bot = startBotWith({});

  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  expectEncryptedReply(*laptop, "Listening...");
  sendEncrypted(*phone, "todo:buy the blue paint");
  expectEncryptedReply(*phone, "Stored. (messageId: 1)");
  expectEncryptedReply(*laptop, "Stored. (messageId: 1)");
  sendEncrypted(*laptop, "show:1");
  expectEncryptedReply(*laptop, "buy the blue paint");
  expectEncryptedReply(*laptop, "Show finished.");
  expectEncryptedReply(*phone, "buy the blue paint");  // every trusted device reads every reply
  expectEncryptedReply(*phone, "Show finished.");

  sendEncrypted(*phone, "devices:");
  const std::optional<Json> devices = nextFromBot(*phone);
  ASSERT_TRUE(devices);
  const std::string listing = withoutBlanks(devices->value("body", ""));
  EXPECT_NE(listing.find(phone->fingerprint()), std::string::npos) << listing;
  EXPECT_NE(listing.find(laptop->fingerprint()), std::string::npos) << listing;
  const std::optional<Json> laptopListing = nextFromBot(*laptop);
  ASSERT_TRUE(laptopListing);
  EXPECT_EQ(laptopListing->value("body", ""), devices->value("body", ""));

  // Nothing the server stored for the accounts holds the note's words.
  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir() + "/rig/prosody/data")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("blue paint"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(notes(), std::vector<std::string>{"1|buy the blue paint|todo"});
}

// A stranger's encrypted message, a tampered one and a repeated one: none runs, and the owner
// is told in clear which device could not be read.
TEST_F(OmemoTest, OnlyTheOwnersIntactMessagesRunAndEachOnce) {
  std::unique_ptr<OmemoClient> phone = startClient("phone");
  ASSERT_TRUE(phone);
  std::unique_ptr<OmemoClient> stranger = startClient("laptop", &stranger_);
  ASSERT_TRUE(stranger);
  ChildProcess& bot = startBotWith({});

  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  // The window is open (for the owner); the bot's keys are published by now.
  sendEncrypted(*stranger, kPhrase);
  sendEncrypted(*stranger, "todo:from the stranger");
  sendEncrypted(*phone, "todo:once");
  expectEncryptedReply(*phone, "Stored. (messageId: 1)");
  EXPECT_TRUE(phone->send("resend-last"));
  ASSERT_TRUE(phone->send("send-tampered bot@localhost todo:tampered"));
  const std::optional<Json> told = nextFromBot(*phone);
  ASSERT_TRUE(told);
  EXPECT_FALSE(told->value("encrypted", true));
  EXPECT_EQ(told->value("body", ""), "A message from your device " +
                                         std::to_string(phone->device()) +
                                         " failed its integrity check, so I did not run it.");
  sendEncrypted(*phone, "todo:twice");
  expectEncryptedReply(*phone, "Stored. (messageId: 2)");
  expectNothingFromBot(*stranger);

  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  EXPECT_EQ(notes(), (std::vector<std::string>{"1|once|todo", "2|twice|todo"}));
}

// The bot keeps its device and its sessions across a restart; a device the owner adds while it
// runs gets the replies; once the owner verified a device, a new one is announced and held back
// until trust:.
TEST_F(OmemoTest, SessionsOutliveARestartAndNewDevicesFollowTheTrust) {
  std::unique_ptr<OmemoClient> phone = startClient("phone");
  ASSERT_TRUE(phone);
  ChildProcess* bot = &startBotWith({});
  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);

  bot = &startBotWith({});
  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  EXPECT_TRUE(phone->events("key-transport").empty()) << "the session was started anew";

  // Added while the bot runs: blind trust, as no device is verified yet.
  std::unique_ptr<OmemoClient> tablet = startClient("tablet");
  ASSERT_TRUE(tablet);
  sendEncrypted(*tablet, "todo:from the tablet");
  expectEncryptedReply(*tablet, "Stored. (messageId: 1)");
  expectEncryptedReply(*phone, "Stored. (messageId: 1)");

  sendEncrypted(*phone, "trust:" + phone->fingerprint());
  const std::optional<Json> verified = nextFromBot(*phone);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->value("body", "").rfind("Verified your device", 0), 0u);
  ASSERT_TRUE(nextFromBot(*tablet));

  std::unique_ptr<OmemoClient> watch = startClient("watch");
  ASSERT_TRUE(watch);
  sendEncrypted(*watch, "todo:from the watch");
  const std::optional<Json> announced = nextFromBot(*phone);
  ASSERT_TRUE(announced);
  EXPECT_FALSE(announced->value("encrypted", true));
  const std::string announcement = withoutBlanks(announced->value("body", ""));
  EXPECT_NE(announcement.find(std::to_string(watch->device())), std::string::npos);
  EXPECT_NE(announcement.find("trust:" + watch->fingerprint()), std::string::npos);
  sendEncrypted(*phone, "show:1");
  expectEncryptedReply(*phone, "from the tablet");
  expectEncryptedReply(*phone, "Show finished.");
  // The watch may see the announcement (to the account, in clear), but nothing encrypted.
  expectNothingFromBot(*phone);
  for (const Json& message : watch->events("message")) {
    EXPECT_FALSE(message.value("encrypted", false)) << message.dump();
  }

  sendEncrypted(*phone, "trust:" + watch->fingerprint());
  ASSERT_TRUE(nextFromBot(*phone));
  // Trusted now, the watch reads the answer too.
  const std::optional<Json> trusted = nextFromBot(*watch);
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->value("encrypted", false));
  EXPECT_EQ(trusted->value("body", "").rfind("Verified your device", 0), 0u);
  sendEncrypted(*watch, "todo:now trusted");
  expectEncryptedReply(*watch, "Stored. (messageId: 2)");
  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  EXPECT_EQ(notes(), (std::vector<std::string>{"1|from the tablet|todo", "2|now trusted|todo"}));
}

// With encryption required a plain command never runs, and the owner is told once, in clear.
TEST_F(OmemoTest, RequiredRefusesPlainCommands) {
  std::unique_ptr<OmemoClient> phone = startClient("phone");
  ASSERT_TRUE(phone);
  ChildProcess& bot = startBotWith({"--encryption", "required"});
  ASSERT_TRUE(phone->send("send-plain bot@localhost " + std::string(kPhrase)));
  ASSERT_TRUE(phone->send("send-plain bot@localhost todo:plain"));
  const std::optional<Json> told = nextFromBot(*phone);
  ASSERT_TRUE(told);
  EXPECT_FALSE(told->value("encrypted", true));
  EXPECT_EQ(told->value("body", ""),
            "I take only OMEMO encrypted messages. Please turn OMEMO encryption on for this chat "
            "and send your message again.");
  expectNothingFromBot(*phone);
  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  sendEncrypted(*phone, "todo:encrypted");
  expectEncryptedReply(*phone, "Stored. (messageId: 1)");
  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  EXPECT_EQ(notes(), std::vector<std::string>{"1|encrypted|todo"});
}

// A photo shared in the encrypted chat (an aesgcm:// link) is fetched, decrypted and kept byte
// for byte, and comes back encrypted the same way.
TEST_F(OmemoTest, AFileSharedEncryptedIsKeptByteForByte) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kUpload}));
  std::unique_ptr<OmemoClient> phone = startClient("phone");
  ASSERT_TRUE(phone);
  ChildProcess& bot = startBotWith({});
  std::string photo;
  for (int i = 0; i < 70000; ++i) photo.push_back(static_cast<char>((i * 7919) % 251));
  const std::string path = dir() + "/photo.jpg";
  std::ofstream(path, std::ios::binary) << photo;

  sendEncrypted(*phone, kPhrase);
  expectEncryptedReply(*phone, "Listening...");
  ASSERT_TRUE(phone->command("send-file bot@localhost " + path));
  ASSERT_TRUE(phone->waitFor("sent-file"));
  expectEncryptedReply(*phone, "Stored. (messageId: 1)");
  const std::optional<Json> outcome = nextFromBot(*phone, Millis(60000));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value("body", "").rfind("Download succeeded: aesgcm://", 0), 0u)
      << outcome->value("body", "");
  std::string kept;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(botSettings().downloadDir + "1")) {
    if (entry.path().filename() != "photo.jpg") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    kept = text.str();
  }
  EXPECT_TRUE(kept == photo) << "kept " << kept.size() << " bytes of " << photo.size();

  // And back: get: in the encrypted chat uploads it encrypted, its aesgcm:// link alone.
  sendEncrypted(*phone, "get:1");
  const std::optional<Json> back = nextFromBot(*phone, Millis(60000));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->value("encrypted", false));
  const std::string link = back->value("body", "");
  const std::optional<tamberlin::AesgcmLink> parsed = tamberlin::parseAesgcmLink(link);
  ASSERT_TRUE(parsed) << link;
  ChildProcess::Launch wget;
  wget.name = "wget";
  wget.argv = {"/usr/bin/wget",
               "--quiet",
               "--tries=1",
               "--timeout=30",
               "--output-document=" + dir() + "/back.bin",
               parsed->httpsUrl};
  wget.pipeStdin = false;
  std::string error;
  std::unique_ptr<ChildProcess> fetch = ChildProcess::start(wget, &error);
  ASSERT_TRUE(fetch) << error;
  ASSERT_EQ(fetch->waitExit(kExitTimeout), 0) << fetch->transcript();
  ASSERT_EQ(
      tamberlin::decryptFile(dir() + "/back.bin", parsed->iv, parsed->key, dir() + "/back.jpg"),
      tamberlin::DecryptOutcome::kDecrypted);
  std::ifstream backFile(dir() + "/back.jpg", std::ios::binary);
  std::stringstream backText;
  backText << backFile.rdbuf();
  EXPECT_TRUE(backText.str() == photo) << "the file came back changed";
  sendEncrypted(*phone, "quit");
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
}

}  // namespace
}  // namespace rig
