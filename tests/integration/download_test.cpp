// Downloads through the real server: the owner's download notes are fetched by the real wget
// from a loopback HTTP server that the test runs, and every outcome reaches the owner, and only
// the owner: also when a stranger wrote to the bot meanwhile, also when the download ended
// while the bot was logged out (that test sits out the 65-second reconnect wait: "Slow"), and
// also when the bot quit before its downloads ended (reported after its next start). What the
// bot makes is its user's alone, whatever the umask it was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bot/downloads/download_pool.h"
#include "tests/rig/rig_test.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace rig {
namespace {

using Lines = std::vector<std::string>;

constexpr std::chrono::seconds kHeldConnectionTimeout{30};

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

bool fileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// Polls (bounded) until `path` holds `text`.
bool waitForFileText(const std::string& path, const std::string& text, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileExists(path) && readFile(path) == text) return true;
    std::this_thread::sleep_for(Millis(50));
  }
  return false;
}

class DownloadTest : public RigTest {
 protected:
  void startSession() {
    bot = &startBot();
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    ASSERT_NO_FATAL_FAILURE(startOwner());
    ASSERT_TRUE(owner->writeLine(kPhrase));
    ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  }

  void startOwner() {
    owner = &startPeerTalkingToBot(owner_);
    ASSERT_TRUE(waitLoggedIn(*owner));
  }

  // The next `count` message lines of the owner, sorted: parallel downloads end in any order.
  Lines outcomes(size_t count) { return nextMessageLinesSorted(*owner, count); }

  // "quit" from the owner: the bot ends with 0 (a sanitizer report would change that).
  // The owner stores note 1 as a download of `link`, which `http` holds open once wget asks.
  void storeHeldDownload(test_http::StallingHttpServer& http, const std::string& link) {
    ASSERT_TRUE(owner->writeLine("download:" + link));
    ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
    ASSERT_TRUE(http.waitForConnections(1, kHeldConnectionTimeout)) << "wget never connected";
  }

  void quitBot() {
    ASSERT_TRUE(owner->writeLine("quit"));
    EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  }

  std::string noteFolder(int id) const { return botSettings().downloadDir + std::to_string(id); }

  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

// True when `path` exists and only its owner may read or write it.
bool isPrivate(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 077) == 0;
}

TEST_F(DownloadTest, LinksOfADownloadNoteAreFetchedAndEachOutcomeReported) {
  // Started with a umask that lets everybody read what it makes, the bot still keeps its files
  // to itself.
  const mode_t savedMask = ::umask(022);
  struct RestoreMask {
    mode_t mask;
    ~RestoreMask() { ::umask(mask); }
  } restoreMask{savedMask};
  TempFolder served("tamberlin-served");
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(writeFile(served.file("a.txt"), "first file\n"));
  ASSERT_TRUE(writeFile(served.file("b.txt"), "second file\n"));
  test_http::LoopbackHttpServer http(served.path());
  ASSERT_TRUE(http.ready()) << "python3 -m http.server did not start";
  ASSERT_NO_FATAL_FAILURE(startSession());

  const std::string a = http.url("a.txt");
  const std::string b = http.url("b.txt");
  ASSERT_TRUE(owner->writeLine("download:see " + a + " and " + b + ", thanks"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(outcomes(2), (Lines{"< Download succeeded: " + a, "< Download succeeded: " + b}));
  EXPECT_EQ(readFile(noteFolder(1) + "/a.txt"), "first file\n");
  EXPECT_EQ(readFile(noteFolder(1) + "/b.txt"), "second file\n");
  EXPECT_EQ(readFile(noteFolder(1) + "/0.txt"), a);
  EXPECT_EQ(readFile(noteFolder(1) + "/1.txt"), b);
  for (const std::string& path :
       {botSettings().databasePath, botSettings().downloadDir, noteFolder(1),
        noteFolder(1) + "/0.txt", noteFolder(1) + "/0.log", noteFolder(1) + "/a.txt"}) {
    EXPECT_TRUE(isPrivate(path)) << path;
  }

  const std::string missing = http.url("missing.txt");
  ASSERT_TRUE(owner->writeLine("download:" + missing));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 2)");
  EXPECT_EQ(nextMessageLine(*owner), "< Download failed: " + missing);
  EXPECT_FALSE(fileExists(noteFolder(2) + "/missing.txt"));

  // Both notes' links are on record.
  ASSERT_TRUE(owner->writeLine("searchurls:see OR missing"));
  EXPECT_EQ(outcomes(4),
            (Lines{"< 1: " + a, "< 1: " + b, "< 2: " + missing, "< Search finished."}));
  quitBot();
}

TEST_F(DownloadTest, OutcomeReachesTheOwnerAfterAStrangerWroteMeanwhile) {
  test_http::StallingHttpServer http;
  ASSERT_TRUE(http.ready());
  ASSERT_NO_FATAL_FAILURE(startSession());

  const std::string link = http.url("slow.txt");
  ASSERT_NO_FATAL_FAILURE(storeHeldDownload(http, link));

  // The bot keeps answering while the download hangs.
  ASSERT_TRUE(owner->writeLine("show:1"));
  EXPECT_EQ(nextMessageLine(*owner), "< " + link);
  EXPECT_EQ(nextMessageLine(*owner), "< Show finished.");

  // A stranger writes: the bot takes the stranger's session as its current one.
  ChildProcess& stranger = startPeerTalkingToBot(stranger_);
  ASSERT_TRUE(waitLoggedIn(stranger));
  ASSERT_TRUE(stranger.writeLine("hello, who is there?"));
  ASSERT_TRUE(barrier(stranger, botJid()));
  bot->collect(Millis(200));
  ASSERT_EQ(bot->countLines("New session."), 2u) << "the bot did not adopt the stranger's session";

  http.release("slow body\n");
  EXPECT_EQ(nextMessageLine(*owner), "< Download succeeded: " + link);
  EXPECT_TRUE(waitForFileText(noteFolder(1) + "/slow.txt", "slow body\n", kReplyTimeout));

  // The owner still commands as before; the stranger got nothing at all.
  ASSERT_TRUE(owner->writeLine("show:1"));
  EXPECT_EQ(nextMessageLine(*owner), "< " + link);
  EXPECT_EQ(nextMessageLine(*owner), "< Show finished.");
  stranger.collect(kQuietPeriod);
  EXPECT_EQ(stranger.countLinesStartingWith("< "), 0u) << "a reply reached the stranger";
  EXPECT_EQ(stranger.countLinesStartingWith("+ "), 0u);
  EXPECT_EQ(owner->countLinesStartingWith("< Download "), 1u);
  quitBot();
  EXPECT_EQ(stranger.countLinesStartingWith("< "), 0u);
}

TEST_F(DownloadTest, SlowOutcomeOfADownloadEndedWhileLoggedOutArrivesAfterTheNextLogin) {
  test_http::StallingHttpServer http;
  ASSERT_TRUE(http.ready());
  ASSERT_NO_FATAL_FAILURE(startSession());

  const std::string link = http.url("late.txt");
  ASSERT_NO_FATAL_FAILURE(storeHeldDownload(http, link));

  // The server goes away; the download ends while the bot waits to reconnect.
  ASSERT_TRUE(server().stop());
  ASSERT_TRUE(bot->waitForLine(
      [](const std::string& line) { return line.rfind("Disconnected: ", 0) == 0; }, kReplyTimeout));
  ASSERT_TRUE(bot->waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  http.release("late body\n");
  ASSERT_TRUE(waitForFileText(noteFolder(1) + "/late.txt", "late body\n", kReplyTimeout));

  // The owner is back (same full JID) before the bot is; the outcome comes once the bot is in.
  ASSERT_NO_FATAL_FAILURE(startServer());
  ChildProcess& firstOwner = *owner;
  ASSERT_NO_FATAL_FAILURE(startOwner());
  ASSERT_TRUE(bot->waitForLine("Connected.", kReconnectTimeout));
  EXPECT_EQ(nextMessageLine(*owner), "< Download succeeded: " + link);
  EXPECT_EQ(firstOwner.countLinesStartingWith("< Download "), 0u);

  // Sent once: nothing follows it.
  owner->collect(kQuietPeriod);
  EXPECT_EQ(nextMessageLine(*owner, Millis(100)), std::nullopt);
  EXPECT_EQ(bot->countLines("Connected."), 2u);
  quitBot();
}

TEST_F(DownloadTest, DownloadsRunningOrQueuedAtQuitAreReportedAfterTheNextStart) {
  test_http::StallingHttpServer http;
  ASSERT_TRUE(http.ready());
  ASSERT_NO_FATAL_FAILURE(startSession());

  // One link more than may run at once: that one is still queued at the quit.
  const size_t width = DownloadPool::kMaxRunningDownloads;
  Lines links;
  std::string note = "download:";
  for (size_t i = 0; i <= width; ++i) {
    links.push_back(http.url("q" + std::to_string(i) + ".txt"));
    note += " " + links.back();
  }
  ASSERT_TRUE(owner->writeLine(note));
  ASSERT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  ASSERT_TRUE(http.waitForHeld(width, kHeldConnectionTimeout));
  quitBot();

  // The bot left its downloaders running. It starts again while they still wait for their
  // answers: it waits for them instead of fetching the same files beside them.
  bot = &startBot();
  ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
  http.release("body\n");
  Lines expected;
  for (const std::string& link : links) expected.push_back("< Download succeeded: " + link);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outcomes(links.size()), expected);
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string file = noteFolder(1) + "/q" + std::to_string(i) + ".txt";
    EXPECT_EQ(readFile(file), "body\n");
    EXPECT_FALSE(fileExists(file + ".1")) << "a second copy of " << file;
  }

  // Reported once: nothing follows.
  owner->collect(kQuietPeriod);
  EXPECT_EQ(nextMessageLine(*owner, Millis(100)), std::nullopt);
  ASSERT_TRUE(owner->writeLine(kPhrase));
  ASSERT_EQ(nextMessageLine(*owner), "< Listening...");
  quitBot();
}

}  // namespace
}  // namespace rig
