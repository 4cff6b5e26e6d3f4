// What a modern client adds to a message, through the real server: the owner's client corrects
// the message that stored a note, reacts to the bot's answer, replies to it with a quoted
// fallback, and shares a file by its upload link; a stranger's and an unlocked client's stanzas
// change nothing. The stanzas are written out as a client sends them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/http_server.h"

namespace rig {
namespace {

using Lines = std::vector<std::string>;

class NativeClientTest : public BotAndOwnerTest {
 protected:
  std::vector<std::string> ownerArguments() const override { return {"-t", botJid(), "--ids"}; }

  // A chat message stanza to the bot with id `id`, holding `inner`.
  std::string stanza(const std::string& id, const std::string& inner) const {
    return "/raw <message to='" + botJid() + "' type='chat' id='" + id + "'>" + inner +
           "</message>";
  }
  static std::string body(const std::string& text) { return "<body>" + text + "</body>"; }

  // The next message's text and the id the bot gave it.
  std::pair<std::string, std::string> nextWithId() {
    const std::optional<std::string> text = nextMessageLine(*owner);
    std::string id;
    owner->waitForLine([](const std::string& line) { return line.rfind("@ ", 0) == 0; },
                       kReplyTimeout, &id);
    return {text.value_or(""), id.size() > 2 ? id.substr(2) : ""};
  }

  // Quits the bot; each note as "id|text|action".
};

TEST_F(NativeClientTest, CorrectionsReactionsAndRepliesActOnTheirNotes) {
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(owner->writeLine(stanza("m1", body("todo:buy milk"))));
  const auto [stored, storedId] = nextWithId();
  EXPECT_EQ(stored, "< Stored. (messageId: 1)");
  ASSERT_FALSE(storedId.empty());

  ASSERT_TRUE(owner->writeLine(stanza(
      "m2", body("todo:buy oat milk") + "<replace id='m1' xmlns='urn:xmpp:message-correct:0'/>")));
  EXPECT_EQ(nextMessageLine(*owner), "< Corrected note 1.");

  ASSERT_TRUE(owner->writeLine(stanza(
      "m3", "<reactions id='" + storedId +
                "' xmlns='urn:xmpp:reactions:0'><reaction>\U0001F44D</reaction></reactions>")));
  EXPECT_EQ(nextMessageLine(*owner), "< Note 1 done.");

  // "> Stored. " is the quote: ten characters the client marks as the fallback.
  ASSERT_TRUE(owner->writeLine(
      stanza("m4", body("&gt; Stored. undone") + "<reply to='" + botJid() + "' id='" + storedId +
                       "' xmlns='urn:xmpp:reply:0'/><fallback xmlns='urn:xmpp:fallback:0' "
                       "for='urn:xmpp:reply:0'><body start='0' end='10'/></fallback>")));
  EXPECT_EQ(nextMessageLine(*owner), "< Note 1 is open again.");

  // The bot says that it understands them.
  ASSERT_TRUE(owner->writeLine("/disco " + botJid()));
  ASSERT_TRUE(owner->waitForLine("= disco done", kReplyTimeout));
  for (const char* feature : {"urn:xmpp:message-correct:0", "urn:xmpp:reactions:0",
                              "urn:xmpp:reply:0", "urn:xmpp:fallback:0", "jabber:x:oob"}) {
    EXPECT_EQ(owner->countLines(std::string("= feature ") + feature), 1u) << feature;
  }
  EXPECT_EQ(quitAndReadNotes(), Lines{"1|buy oat milk|todo"});
}

TEST_F(NativeClientTest, AFileSharedByItsUploadLinkIsKeptAndFetched) {
  TempFolder served("tamberlin-uploads");
  ASSERT_TRUE(served.ok());
  {
    std::ofstream photo(served.file("photo.jpg"), std::ios::binary);
    photo << "not really a photo\n";
  }
  test_http::LoopbackHttpServer http(served.path());
  ASSERT_TRUE(http.ready()) << "python3 -m http.server did not start";
  const std::string link = http.url("photo.jpg");
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(owner->writeLine(
      stanza("f1", body(link) + "<x xmlns='jabber:x:oob'><url>" + link + "</url></x>")));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(nextMessageLine(*owner), "< Download succeeded: " + link);
  std::ifstream kept(botSettings().downloadDir + "1/photo.jpg", std::ios::binary);
  std::ostringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "not really a photo\n");
  EXPECT_EQ(quitAndReadNotes(), Lines{"1|" + link + "|file"});
}

TEST_F(NativeClientTest, CompactAnswersArriveInAFewMessages) {
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(owner->writeLine("compact:on"));
  EXPECT_EQ(nextMessageLine(*owner), "< Compact answers are on for this database.");
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(owner->writeLine("store:alpha " + std::to_string(i)));
    ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: " + std::to_string(i) + ")");
  }
  const size_t before = owner->countLinesStartingWith("< ");
  ASSERT_TRUE(owner->writeLine("search:alpha"));
  // 25 rows in the first message, 5 and the end in the second.
  EXPECT_EQ(nextMessageLine(*owner), "< 1: alpha 1");
  ASSERT_TRUE(owner->waitForLine("+ Search finished.", kReplyTimeout));
  EXPECT_EQ(owner->countLinesStartingWith("< ") - before, 2u);
  EXPECT_EQ(owner->countLines("< 26: alpha 26"), 1u);
}

// The owner's client may show the bot online (and then ask what it offers); nobody else's.
TEST_F(NativeClientTest, OnlyTheOwnerMayFollowTheBotsPresence) {
  ChildProcess& stranger = startPeer(stranger_, {"-t", botJid()});
  ASSERT_TRUE(waitLoggedIn(stranger));
  const std::string subscribe =
      "/raw <presence to='" + bot_.jid() + "' type='subscribe' id='follow'/>";
  ASSERT_TRUE(owner->writeLine(subscribe));
  EXPECT_TRUE(owner->waitForLine("= subscribed " + bot_.jid(), kReplyTimeout));
  ASSERT_TRUE(stranger.writeLine(subscribe));
  EXPECT_TRUE(stranger.waitForLine("= unsubscribed " + bot_.jid(), kReplyTimeout));
  EXPECT_EQ(stranger.countLines("= subscribed " + bot_.jid()), 0u);
}

TEST_F(NativeClientTest, AStrangerAndAClosedWindowChangeNothing) {
  ChildProcess& stranger = startPeer(stranger_, {"-t", botJid()});
  ASSERT_TRUE(waitLoggedIn(stranger));
  // The owner's stanzas before the phrase, then a stranger's after it.
  ASSERT_TRUE(owner->writeLine(stanza("c1", body("todo:hidden"))));
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  ASSERT_TRUE(owner->writeLine(stanza("m1", body("todo:water the plants"))));
  const auto [stored, storedId] = nextWithId();
  EXPECT_EQ(stored, "< Stored. (messageId: 1)");
  const std::string to = "/raw <message to='" + botJid() + "' type='chat' id='s";
  ASSERT_TRUE(stranger.writeLine(to + "1'><body>todo:hacked</body><replace id='m1' "
                                      "xmlns='urn:xmpp:message-correct:0'/></message>"));
  ASSERT_TRUE(stranger.writeLine(to + "2'><reactions id='" + storedId +
                                 "' xmlns='urn:xmpp:reactions:0'><reaction>\u2705</reaction>"
                                 "</reactions></message>"));
  ASSERT_TRUE(barrier(stranger, botJid()));
  EXPECT_EQ(stranger.countLinesStartingWith("< "), 0u);
  EXPECT_EQ(quitAndReadNotes(), Lines{"1|water the plants|todo"});
}

}  // namespace
}  // namespace rig
