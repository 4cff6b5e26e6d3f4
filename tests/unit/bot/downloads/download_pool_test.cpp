// The download pool through the bot: a note of many links never runs more downloaders than the
// pool allows and gets one outcome per link; a bot stopped with downloads running or queued
// finishes them at its next start, into the same folder and without second copies; and a
// database switched away from and back to runs nothing twice. Real wget, real loopback server.
#include "bot/downloads/download_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using download_test::isOutcome;
using download_test::readFile;
using download_test::sorted;
using download_test::storedId;
using download_test::waitForOutcomes;
using download_test::waitUntil;
using Lines = std::vector<std::string>;

constexpr size_t kWidth = DownloadPool::kMaxRunningDownloads;
constexpr auto kLimit = std::chrono::seconds(60);

Lines succeeded(const Lines& links) {
  Lines texts;
  for (const std::string& link : links) texts.push_back("Download succeeded: " + link);
  return sorted(texts);
}

Lines downloadStates(Database& database) {
  return queryRows(database, "SELECT state FROM download ORDER BY id");
}

// The names in `folder`, sorted.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Links "<prefix>0.txt" ... on `server`, and the note text that holds them one a line.
Lines linksOn(const test_http::StallingHttpServer& server, const std::string& prefix, size_t n) {
  Lines links;
  for (size_t i = 0; i < n; ++i) links.push_back(server.url(prefix + std::to_string(i) + ".txt"));
  return links;
}
std::string downloadNote(const Lines& links) {
  std::string note = "download:";
  for (const std::string& link : links) note += link + "\n";
  return note;
}

TEST(DownloadPool, RefusesWhatNoWorkerWillRun) {
  auto job = [] { return std::make_unique<DownloadJob>("http://127.0.0.1:1/x", "", nullptr, ""); };
  auto stopped = std::make_shared<DownloadPool>();
  stopped->stop();
  EXPECT_FALSE(stopped->submit(job()));
  EXPECT_FALSE(stopped->submit(nullptr));
  DownloadPool unshared;  // no shared owner for a worker to hold
  EXPECT_FALSE(unshared.submit(job()));
  EXPECT_TRUE(unshared.idle());
  EXPECT_TRUE(stopped->idle());
}

TEST(DownloadPool, AStormOfLinksRunsAtMostThePoolWidthAndReportsEachLinkOnce) {
  test_http::StallingHttpServer server;
  ASSERT_TRUE(server.ready());
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  constexpr size_t kLinks = 30;
  const Lines links = linksOn(server, "storm", kLinks);
  harness.fromOwner(downloadNote(links));
  ASSERT_EQ(storedId(harness.replies()), 1);
  EXPECT_EQ(downloadStates(harness.bot.database()), Lines(kLinks, "pending"));

  // One answer at a time: each frees one place, which the next queued link takes.
  for (size_t answered = 0; answered < kLinks; ++answered) {
    ASSERT_TRUE(server.waitForHeld(std::min(kWidth, kLinks - answered), kLimit)) << answered;
    ASSERT_TRUE(server.answerOne("storm body"));
  }
  Lines others;
  EXPECT_EQ(waitForOutcomes(*harness.bot.replyQueue(), kLinks, &others), succeeded(links));
  EXPECT_EQ(server.mostHeld(), kWidth);

  // Queued in order: the k-th link answered was among the first k + width of the note.
  const Lines answered = server.answeredPaths();
  ASSERT_EQ(answered.size(), kLinks);
  for (size_t k = 0; k < kLinks; ++k) {
    const auto at = std::find(links.begin(), links.end(), server.url(answered[k].substr(1)));
    ASSERT_NE(at, links.end()) << answered[k];
    EXPECT_LT(static_cast<size_t>(at - links.begin()), k + kWidth) << answered[k];
  }

  // Nothing more runs or comes: exactly one downloader and one outcome per link.
  ASSERT_TRUE(waitUntil([&] { return harness.bot.feature<DownloadsFeature>()->pool()->idle(); }));
  EXPECT_EQ(server.accepted(), kLinks);
  for (const std::string& text : harness.delivered()) EXPECT_FALSE(isOutcome(text)) << text;
  EXPECT_EQ(downloadStates(harness.bot.database()), Lines(kLinks, "succeeded"));
  for (size_t i = 0; i < kLinks; ++i) {
    const std::string name = "storm" + std::to_string(i) + ".txt";
    EXPECT_EQ(readFile(harness.folder.path() + "/downloads/1/" + name), "storm body") << name;
  }
}

// A bot stops while `kWidth` downloads run and two wait; the next bot on the same database, at
// its start or on changedb to it, runs all six again and reports each.
TEST(DownloadPool, DownloadsOfAStoppedBotFinishAtTheNextStartWithoutSecondCopies) {
  struct Reopen {
    const char* name;
    bool throughChangeDb;
  };
  for (const Reopen reopen : {Reopen{"AtStart", false}, Reopen{"OnChangeDb", true}}) {
    SCOPED_TRACE(reopen.name);
    // Outlives the bots and their workers; its clocks stand still.
    FakeEnv env(BotHarness::kStartMillis, BotHarness::kStartWallMillis);
    test_http::StallingHttpServer server;
    ASSERT_TRUE(server.ready());
    TempFolder folder;
    const Lines links = linksOn(server, "r", kWidth + 2);
    const std::string noteFolder = folder.path() + "/downloads/1/";
    std::shared_ptr<ReplyQueue> firstOutbox;
    {
      auto first = std::make_unique<Tamberlin>(&env, BotHarness::testExtractorSettings());
      ASSERT_TRUE(first->initialise(BotHarness::newOptions(folder)));
      firstOutbox = first->replyQueue();
      first->handleChatText("owner@localhost/phone", BotHarness::kPhrase);
      first->handleChatText("owner@localhost/phone", downloadNote(links).c_str());
      ASSERT_TRUE(server.waitForHeld(kWidth, kLimit));
      EXPECT_EQ(downloadStates(first->database()), Lines(links.size(), "pending"));
    }
    // The running downloaders were not killed: they finish after the bot, into its queue.
    server.release("whole body\n");
    const Lines ran(links.begin(), links.begin() + kWidth);
    EXPECT_EQ(waitForOutcomes(*firstOutbox, kWidth), succeeded(ran));
    // One of them as if its downloader had been killed half-way.
    std::filesystem::resize_file(noteFolder + "r0.txt", 3);

    // Another downloads folder now: what was started goes on where it began.
    Options* options = BotHarness::newOptions(folder);
    options->downloadDir.assign(folder.file("elsewhere/").c_str());
    if (reopen.throughChangeDb) options->databasePath.assign(folder.file("other.db").c_str());
    Tamberlin second(&env, BotHarness::testExtractorSettings());
    ASSERT_TRUE(second.initialise(options));
    if (reopen.throughChangeDb) {
      EXPECT_TRUE(second.feature<DownloadsFeature>()->pool()->idle());
      second.handleChatText("owner@localhost/phone", BotHarness::kPhrase);
      second.handleChatText("owner@localhost/phone",
                            ("changedb:" + folder.file("notes.db")).c_str());
    }
    Lines others;
    EXPECT_EQ(waitForOutcomes(*second.replyQueue(), links.size(), &others), succeeded(links));
    ASSERT_TRUE(waitUntil([&] { return second.feature<DownloadsFeature>()->pool()->idle(); }));
    BotHarness::deliver(second);
    EXPECT_EQ(downloadStates(second.database()), Lines(links.size(), "succeeded"));

    std::set<std::string> expected;
    for (size_t i = 0; i < links.size(); ++i) {
      const std::string n = std::to_string(i);
      expected.insert({n + ".txt", n + ".log", "r" + n + ".txt"});
      EXPECT_EQ(readFile(noteFolder + "r" + n + ".txt"), "whole body\n") << n;
    }
    EXPECT_EQ(namesIn(noteFolder), expected);  // no "r0.txt.1"
    EXPECT_FALSE(download_test::exists(folder.file("elsewhere/1")));

    // Marked: a third start runs nothing.
    const size_t acceptedBefore = server.accepted();
    Tamberlin third(&env, BotHarness::testExtractorSettings());
    ASSERT_TRUE(third.initialise(BotHarness::newOptions(folder)));
    ASSERT_TRUE(waitUntil([&] { return third.feature<DownloadsFeature>()->pool()->idle(); }));
    EXPECT_EQ(server.accepted(), acceptedBefore);
    EXPECT_TRUE(third.replyQueue()->empty());
    // Their files are read in the background meanwhile; that must end before the Env goes.
    BotHarness::stopExtractions(third);
    BotHarness::stopExtractions(second);
  }
}

TEST(DownloadPool, ADatabaseSwitchedAwayAndBackRunsNothingTwice) {
  test_http::StallingHttpServer server;
  ASSERT_TRUE(server.ready());
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  const std::string notes = harness.folder.file("notes.db");
  const std::string other = harness.folder.file("other.db");
  const std::string link = server.url("held.txt");
  harness.fromOwner("download:" + link);
  ASSERT_EQ(storedId(harness.replies()), 1);
  ASSERT_TRUE(server.waitForHeld(1, kLimit));

  // Back on the database whose download still runs: it is not started a second time.
  for (const std::string& path : {other, notes, other}) {
    harness.fromOwner("changedb:" + path);
    EXPECT_EQ(harness.replies(), Lines{});
  }
  server.release("held body");
  EXPECT_EQ(waitForOutcomes(*harness.bot.replyQueue(), 1), Lines{"Download succeeded: " + link});
  ASSERT_TRUE(waitUntil([&] { return harness.bot.feature<DownloadsFeature>()->pool()->idle(); }));
  EXPECT_EQ(server.accepted(), 1u);

  // Its outcome is sent while another database is open: the row is marked where it lives.
  harness.delivered();
  Database earlier;
  ASSERT_TRUE(earlier.open(notes.c_str(), false));
  EXPECT_EQ(downloadStates(earlier), Lines{"succeeded"});
  EXPECT_EQ(downloadStates(harness.bot.database()), Lines{});
  harness.fromOwner("changedb:" + notes);
  ASSERT_TRUE(waitUntil([&] { return harness.bot.feature<DownloadsFeature>()->pool()->idle(); }));
  EXPECT_EQ(server.accepted(), 1u);
  EXPECT_EQ(harness.replies(), Lines{});
}

}  // namespace
