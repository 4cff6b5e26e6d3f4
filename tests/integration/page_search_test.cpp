// Searching downloaded pages through the real server: the real wget fetches a web page and a
// PDF from a loopback HTTP server, the bot's own binary reads them in its extraction mode, and
// searchpages finds words that only those files hold, with the note, the link and a snippet.
// Hostile files (a 20 MB page, a PDF of garbage) neither crash nor stall the bot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/rig_test.h"
#include "tests/support/pdf_writer.h"
#include "tests/unit/http_server.h"

namespace rig {
namespace {

using Lines = std::vector<std::string>;

constexpr char kDash[] = " \u2014 ";
// Reading and indexing a hostile file may take its time; the limits end it within a minute.
constexpr Millis kIndexTimeout{120000};

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

class PageSearchTest : public RigTest {
 protected:
  void SetUp() override {
    RigTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(served.ok());
  }

  void startSession() {
    bot = &startBot();
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    owner = &startPeerTalkingToBot(owner_);
    ASSERT_TRUE(waitLoggedIn(*owner));
    ASSERT_TRUE(owner->writeLine(kPhrase));
    ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  }

  // The replies to `command` up to and including "< Search finished." (or the failure line).
  Lines ask(const std::string& command) {
    Lines replies;
    if (!owner->writeLine(command)) return replies;
    for (;;) {
      const std::optional<std::string> line = nextMessageLine(*owner);
      if (!line) break;
      replies.push_back(*line);
      if (*line == "< Search finished." || *line == "< ERROR: Could not perform search.") break;
    }
    return replies;
  }

  // Asks `command` until it gives a hit (the file was read and stored) or `timeout` passed; its
  // last replies.
  Lines askUntilFound(const std::string& command, Millis timeout = kIndexTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Lines replies;
    while (std::chrono::steady_clock::now() < deadline) {
      replies = ask(command);
      if (replies.size() > 1) break;
      std::this_thread::sleep_for(Millis(300));
    }
    return replies;
  }

  // The next `count` message lines of the owner, sorted.
  Lines nextLines(size_t count) { return nextMessageLinesSorted(*owner, count); }

  void quitBot() {
    ASSERT_TRUE(owner->writeLine("quit"));
    EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  }

  TempFolder served{"tamberlin-served"};
  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

TEST_F(PageSearchTest, WordsOnlyInADownloadedPageOrPdfAreFoundWithNoteLinkAndSnippet) {
  ASSERT_TRUE(writeFile(served.file("otters.html"),
                        "<html><head><title>River notes</title></head><body><h1>Otters</h1>"
                        "<p>The wombat digs while the otter swims.</p></body></html>"));
  ASSERT_TRUE(writeFile(served.file("paper.pdf"),
                        pdf_writer::write({{{{"A pangolin rolls up when afraid."}}}})));
  test_http::LoopbackHttpServer http(served.path());
  ASSERT_TRUE(http.ready()) << "python3 -m http.server did not start";
  ASSERT_NO_FATAL_FAILURE(startSession());

  ASSERT_TRUE(owner->writeLine("store:a note without downloads"));
  ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  const std::string page = http.url("otters.html");
  const std::string pdf = http.url("paper.pdf");
  ASSERT_TRUE(owner->writeLine("download:reading " + page + " " + pdf));
  ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 2)");
  EXPECT_EQ(nextLines(2), (Lines{"< Download succeeded: " + page, "< Download succeeded: " + pdf}));

  EXPECT_EQ(askUntilFound("searchpages:wombat"),
            (Lines{"< 2: " + page + kDash + "Otters The [wombat] digs while the otter swims.",
                   "< Search finished."}));
  const Lines pangolin = askUntilFound("searchpages:pangolin");
  ASSERT_EQ(pangolin.size(), 2u);
  EXPECT_EQ(pangolin[0].rfind("< 2: " + pdf + kDash, 0), 0u) << pangolin[0];
  EXPECT_NE(pangolin[0].find("[pangolin] rolls up when afraid."), std::string::npos) << pangolin[0];
  // The page's title counts: it is searched like its body.
  EXPECT_EQ(ask("searchpages:river"),
            (Lines{"< 2: " + page + kDash + "[River] notes", "< Search finished."}));
  // The notes' search is as it was.
  EXPECT_EQ(ask("search:wombat"), Lines{"< Search finished."});
  EXPECT_EQ(ask("searchpages:wombat AND"), (Lines{"< malformed MATCH expression: [wombat AND]",
                                                  "< ERROR: Could not perform search."}));
  EXPECT_EQ(bot->countLinesStartingWith("Not indexed: "), 0u);
  quitBot();
}

TEST_F(PageSearchTest, SlowHostileFilesNeitherCrashNorStallTheBot) {
  // A page of 20 MB and a PDF of garbage, beside an ordinary page.
  std::string huge = "<html><head><title>Huge</title></head><body>";
  while (huge.size() < (size_t{20} << 20)) huge += "<p>filler words of a very long page</p>\n";
  huge += "</body></html>";
  ASSERT_TRUE(writeFile(served.file("huge.html"), huge));
  std::string garbage = "%PDF-1.7\n";
  std::mt19937 random(7);
  while (garbage.size() < 200000) garbage.push_back(static_cast<char>(random()));
  ASSERT_TRUE(writeFile(served.file("garbage.pdf"), garbage));
  ASSERT_TRUE(writeFile(served.file("after.html"), "<p>A capybara sits.</p>"));
  test_http::LoopbackHttpServer http(served.path());
  ASSERT_TRUE(http.ready()) << "python3 -m http.server did not start";
  ASSERT_NO_FATAL_FAILURE(startSession());

  const std::string hugeLink = http.url("huge.html");
  const std::string garbageLink = http.url("garbage.pdf");
  const std::string after = http.url("after.html");
  ASSERT_TRUE(owner->writeLine("download:" + hugeLink + " " + garbageLink + " " + after));
  ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(nextLines(3),
            (Lines{"< Download succeeded: " + after, "< Download succeeded: " + garbageLink,
                   "< Download succeeded: " + hugeLink}));
  // Commands are answered while the files are read.
  ASSERT_TRUE(owner->writeLine("show:1"));
  EXPECT_EQ(nextMessageLine(*owner), "< " + hugeLink + " " + garbageLink + " " + after);
  EXPECT_EQ(nextMessageLine(*owner), "< Show finished.");

  EXPECT_EQ(askUntilFound("searchpages:capybara"),
            (Lines{"< 1: " + after + kDash + "A [capybara] sits.", "< Search finished."}));
  EXPECT_TRUE(bot->waitForLine(
      [&](const std::string& line) { return line.rfind("Not indexed: " + garbageLink, 0) == 0; },
      kIndexTimeout));
  // The huge page is read as far as the extractor's cap, or left out: either way the bot lives.
  const Lines huge1 = askUntilFound("searchpages:filler OR huge", Millis(60000));
  EXPECT_EQ(huge1.back(), "< Search finished.");
  ASSERT_TRUE(owner->writeLine("show:1"));
  EXPECT_EQ(nextMessageLine(*owner), "< " + hugeLink + " " + garbageLink + " " + after);
  EXPECT_EQ(nextMessageLine(*owner), "< Show finished.");
  quitBot();
}

}  // namespace
}  // namespace rig
