// get: through the real server with its HTTP file upload (prosody's http_file_share over HTTPS
// with the test CA): the owner shares a photo by its link and keeps a page by download:, then
// asks for each back, once typed and once as a reply "get" to the bot's answer. Each comes as a
// message whose body is the link and which carries it as out-of-band data, and fetching the link
// gives exactly the bytes the bot kept.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/rig/rig_test.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/http_server.h"

namespace rig {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class GetTest : public RigTest {
 protected:
  // A chat message stanza to the bot with id `id`, holding `inner`.
  std::string stanza(const std::string& id, const std::string& inner) const {
    return "/raw <message to='" + botJid() + "' type='chat' id='" + id + "'>" + inner +
           "</message>";
  }

  // The next message's text and the id the bot gave it.
  std::pair<std::string, std::string> nextWithId(ChildProcess& owner) {
    const std::optional<std::string> text = nextMessageLine(owner);
    std::string id;
    owner.waitForLine([](const std::string& line) { return line.rfind("@ ", 0) == 0; },
                      kReplyTimeout, &id);
    return {text.value_or(""), id.size() > 2 ? id.substr(2) : ""};
  }

  // The link of the next message, checked to be its whole body and its out-of-band data.
  std::string nextLink(ChildProcess& owner) {
    const std::optional<std::string> text = nextMessageLine(owner);
    const std::string prefix = "< https://localhost:5281/";
    EXPECT_TRUE(text && text->rfind(prefix, 0) == 0) << text.value_or("(no message)");
    if (!text || text->rfind(prefix, 0) != 0) return "";
    const std::string link = text->substr(2);
    EXPECT_TRUE(owner.waitForLine("= oob " + link, kReplyTimeout)) << link;
    return link;
  }

  // The bytes behind `link`, fetched as a client does (the test CA is in the system bundle);
  // the media type the server gave them into `mediaType`.
  std::string fetch(const std::string& link, const std::string& name, std::string* mediaType) {
    const std::string path = dir() + "/" + name;
    ChildProcess::Launch launch;
    launch.name = "wget";
    launch.argv = {"/usr/bin/wget",
                   "--quiet",
                   "--server-response",
                   "--tries=1",
                   "--timeout=30",
                   "--output-document=" + path,
                   link};
    launch.pipeStdin = false;
    std::string error;
    std::unique_ptr<ChildProcess> process = ChildProcess::start(launch, &error);
    if (!process) {
      ADD_FAILURE() << error;
      return "";
    }
    const std::optional<int> code = process->waitExit(kExitTimeout);
    const std::string transcript = process->transcript();
    EXPECT_EQ(code, 0) << transcript;
    const std::string header = "Content-Type: ";
    const size_t at = transcript.find(header);
    *mediaType = at == std::string::npos
                     ? ""
                     : transcript.substr(at + header.size(), transcript.find_first_of("\r\n;", at) -
                                                                 at - header.size());
    return readFile(path);
  }
};

TEST_F(GetTest, KeptFilesComeBackAsLinksWithTheirBytes) {
  server().stop();
  startServer({ServerMode::kUpload});
  TempFolder served("tamberlin-served");
  ASSERT_TRUE(served.ok());
  std::string photo = "\xff\xd8\xff\xe0 not really a photo";
  photo += std::string(1, '\0') + std::string(3000, '\x7f');
  const std::string page = "<html><title>Kept</title><body>a page that may vanish</body></html>";
  {
    std::ofstream(served.file("photo.jpg"), std::ios::binary) << photo;
    std::ofstream(served.file("page.html"), std::ios::binary) << page;
  }
  test_http::LoopbackHttpServer http(served.path());
  ASSERT_TRUE(http.ready()) << "python3 -m http.server did not start";

  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startPeer(owner_, {"-t", bot_.jid(), "--ids"});
  ASSERT_TRUE(waitLoggedIn(owner));
  ASSERT_TRUE(owner.writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(owner), "< Listening...");

  // The photo, shared by its link as a client does after its own upload.
  const std::string photoLink = http.url("photo.jpg");
  ASSERT_TRUE(
      owner.writeLine(stanza("f1", "<body>" + photoLink + "</body><x xmlns='jabber:x:oob'><url>" +
                                       photoLink + "</url></x>")));
  EXPECT_EQ(nextWithId(owner).first, "< Stored. (messageId: 1)");
  EXPECT_EQ(nextMessageLine(owner), "< Download succeeded: " + photoLink);
  ASSERT_TRUE(owner.writeLine("download:" + http.url("page.html")));
  const auto [storedPage, storedPageId] = nextWithId(owner);
  EXPECT_EQ(storedPage, "< Stored. (messageId: 2)");
  EXPECT_EQ(nextMessageLine(owner), "< Download succeeded: " + http.url("page.html"));

  ASSERT_TRUE(owner.writeLine("get:1"));
  const std::string photoBack = nextLink(owner);
  ASSERT_FALSE(photoBack.empty());
  EXPECT_NE(photoBack.find("photo.jpg"), std::string::npos) << photoBack;
  std::string mediaType;
  EXPECT_EQ(fetch(photoBack, "photo-back.jpg", &mediaType), photo);
  // What makes a client show it inline.
  EXPECT_EQ(mediaType, "image/jpeg");

  // A reply "get" (its quote marked as the fallback) to the answer that named note 2.
  ASSERT_FALSE(storedPageId.empty());
  ASSERT_TRUE(owner.writeLine(
      stanza("r1", "<body>&gt; Stored. get</body><reply to='" + botJid() + "' id='" + storedPageId +
                       "' xmlns='urn:xmpp:reply:0'/><fallback xmlns='urn:xmpp:fallback:0' "
                       "for='urn:xmpp:reply:0'><body start='0' end='10'/></fallback>")));
  const std::string pageBack = nextLink(owner);
  ASSERT_FALSE(pageBack.empty());
  EXPECT_EQ(fetch(pageBack, "page-back.html", &mediaType), page);
  EXPECT_EQ(mediaType, "text/html");

  ASSERT_TRUE(owner.writeLine("get:3"));
  EXPECT_EQ(nextMessageLine(owner), "< No note 3.");
  EXPECT_EQ(quitAndReadNotes(owner, bot),
            (std::vector<std::string>{"1|" + photoLink + "|file",
                                      "2|" + http.url("page.html") + "|download"}));
}

}  // namespace
}  // namespace rig
