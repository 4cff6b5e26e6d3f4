// The upload service as the bot's gloox client sees it, without a server: stanzas the client
// sends are recorded by a stand-in connection, and the answers go through gloox's own parsing
// and dispatch (Client::handleTag). An upload slot is taken only from the service that was asked.
#include "chat/http_upload_service.h"

#include <gloox/client.h>
#include <gloox/connectionbase.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/unit/one_tag.h"

using namespace tamberlin;

namespace {

// A connection that is always up and keeps what gloox writes.
class RecordingConnection : public gloox::ConnectionBase {
 public:
  explicit RecordingConnection(std::vector<std::string>* sent)
      : gloox::ConnectionBase(nullptr), sent_(sent) {
    m_state = gloox::StateConnected;
  }
  gloox::ConnectionError connect() override { return gloox::ConnNoError; }
  gloox::ConnectionError recv(int) override { return gloox::ConnNoError; }
  bool send(const std::string& data) override {
    sent_->push_back(data);
    return true;
  }
  gloox::ConnectionError receive() override { return gloox::ConnNoError; }
  void disconnect() override {}
  void getStatistics(long int& in, long int& out) override { in = out = 0; }
  gloox::ConnectionBase* newInstance() const override { return new RecordingConnection(sent_); }

 private:
  std::vector<std::string>* sent_;
};

constexpr char kSlotNamespace[] = "urn:xmpp:http:upload:0";

class UploadServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.setConnectionImpl(new RecordingConnection(&sent_));
    service_.attach(&client_, 0);
    // The domain offers no upload itself; its item upload.localhost does.
    receive("<iq type='result' from='localhost' to='bot@localhost/tamberlin' id='" +
            sentId("disco#info", "localhost") +
            "'><query xmlns='http://jabber.org/protocol/disco#info'>"
            "<identity category='server' type='im'/></query></iq>");
    receive("<iq type='result' from='localhost' to='bot@localhost/tamberlin' id='" +
            sentId("disco#items", "localhost") +
            "'><query xmlns='http://jabber.org/protocol/disco#items'>"
            "<item jid='upload.localhost'/></query></iq>");
    receive("<iq type='result' from='upload.localhost' to='bot@localhost/tamberlin' id='" +
            sentId("disco#info", "upload.localhost") +
            "'><query xmlns='http://jabber.org/protocol/disco#info'>"
            "<identity category='store' type='file'/><feature var='" +
            std::string(kSlotNamespace) + "'/></query></iq>");
  }
  void TearDown() override { service_.detach(); }

  // Hands one stanza to the client as if the server had sent it.
  void receive(const std::string& xml) {
    OneTag tag(xml);
    ASSERT_NE(tag.get(), nullptr) << xml;
    client_.handleTag(tag.get());
  }

  // The id of the last stanza sent to `to` that names `what`; "" when there is none.
  std::string sentId(const std::string& what, const std::string& to) const {
    const std::regex id("id='([^']*)'");
    for (auto stanza = sent_.rbegin(); stanza != sent_.rend(); ++stanza) {
      std::smatch match;
      if (stanza->find(what) == std::string::npos ||
          stanza->find("to='" + to + "'") == std::string::npos ||
          !std::regex_search(*stanza, match, id)) {
        continue;
      }
      return match[1];
    }
    return "";
  }

  // Asks for a slot; the answer lands in `answers`.
  std::string requestSlot() {
    service_.requestSlot("notes.json", 100, "application/json",
                         [this](std::optional<UploadSlot> slot, std::string reason) {
                           answers_.push_back({std::move(slot), std::move(reason)});
                         });
    return sentId(kSlotNamespace, "upload.localhost");
  }

  static std::string slotResult(const std::string& from, const std::string& id,
                                const std::string& host) {
    return "<iq type='result' " + from + " to='bot@localhost/tamberlin' id='" + id +
           "'><slot xmlns='" + kSlotNamespace + "'><put url='https://" + host +
           "/put/notes.json'/><get url='https://" + host + "/get/notes.json'/></slot></iq>";
  }
  static std::string slotError(const std::string& from, const std::string& id) {
    return "<iq type='error' " + from + " to='bot@localhost/tamberlin' id='" + id +
           "'><request xmlns='" + kSlotNamespace +
           "' filename='notes.json' size='100'/><error type='modify'><not-acceptable "
           "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
  }

  struct Answer {
    std::optional<UploadSlot> slot;
    std::string reason;
  };

  std::vector<std::string> sent_;
  gloox::Client client_{gloox::JID("bot@localhost/tamberlin"), "secret"};
  HttpUploadService service_;
  std::vector<Answer> answers_;
};

// Anyone else who sends the bot an answer with the request's id: another account, the server
// itself, the bot's own account, a resource of the service's address, no sender at all.
const char* const kForgers[] = {
    "from='stranger@localhost/peer'",
    "from='localhost'",
    "from='bot@localhost'",
    "from='upload.localhost/desk'",
    "",
};

TEST_F(UploadServiceTest, ASlotFromAnyoneButTheServiceIsIgnoredAndTheServicesOwnIsTaken) {
  ASSERT_TRUE(service_.available(100));
  for (const char* forger : kForgers) {
    SCOPED_TRACE(forger);
    answers_.clear();
    const std::string id = requestSlot();
    ASSERT_FALSE(id.empty());
    receive(slotResult(forger, id, "evil.example"));
    receive(slotError(forger, id));
    EXPECT_TRUE(answers_.empty());
    // The service's answer still counts, though gloox already let go of the id; the address is
    // compared as a JID (case), not as text.
    receive(slotResult("from='Upload.LocalHost'", id, "upload.localhost"));
    ASSERT_EQ(answers_.size(), 1u);
    ASSERT_TRUE(answers_[0].slot.has_value()) << answers_[0].reason;
    EXPECT_EQ(answers_[0].slot->putUrl, "https://upload.localhost/put/notes.json");
    EXPECT_EQ(answers_[0].slot->getUrl, "https://upload.localhost/get/notes.json");
  }
}

TEST_F(UploadServiceTest, AnErrorCountsOnlyFromTheService) {
  const std::string id = requestSlot();
  receive(slotError("from='stranger@localhost/peer'", id));
  EXPECT_TRUE(answers_.empty());
  receive(slotError("from='upload.localhost'", id));
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_FALSE(answers_[0].slot.has_value());
  EXPECT_EQ(answers_[0].reason.rfind("the server refused the upload", 0), 0u) << answers_[0].reason;
  // Answered once: a late copy changes nothing.
  receive(slotResult("from='upload.localhost'", id, "upload.localhost"));
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(UploadServiceTest, AForgedAnswerLeavesTheRequestToItsTimeOut) {
  const std::string id = requestSlot();
  receive(slotResult("from='stranger@localhost/peer'", id, "evil.example"));
  service_.expire(HttpUploadService::kAnswerTimeoutMillis);
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_FALSE(answers_[0].slot.has_value());
  EXPECT_EQ(answers_[0].reason, "the server did not answer");
}

}  // namespace
