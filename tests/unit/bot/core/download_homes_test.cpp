// Each database downloads into a home of its own: the one the bot was first started with into the
// download folder itself, every other into a folder of its own under it. Real downloads (wget
// against a loopback server) and real database files; a stand-in reads the files for the index.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bot/core/download_home.h"
#include "db/schema.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;
using download_test::isOutcome;
using download_test::readFile;
using download_test::waitUntil;
using download_test::writeFile;

constexpr char kDash[] = " \u2014 ";

// A stand-in for the extractor: the title is the file's name, the body its content. Real
// programs (the downloader) run as they are. It must go before the Env it is installed in.
class FileAsText {
 public:
  explicit FileAsText(FakeEnv* env) : env_(env) {
    env_->setProgramRunner([](const ProgramRun& run) {
      if (run.arguments.size() != 3 || run.arguments[1] != kExtractTextSwitch) {
        return Env::posix()->runProgram(run);
      }
      const std::string file = run.arguments[2];
      writeFile(run.outputFile,
                file.substr(file.rfind('/') + 1) + "\n" + readFile(file).value_or(""));
      return ProgramOutcome{ProgramOutcome::End::kExited, 0};
    });
  }
  ~FileAsText() { env_->setProgramRunner({}); }
  FileAsText(const FileAsText&) = delete;
  FileAsText& operator=(const FileAsText&) = delete;

 private:
  FakeEnv* env_;
};

class DownloadHomesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start"; }
  void TearDown() override {
    if (bot) BotHarness::stopExtractions(*bot);
  }

  std::string publish(const std::string& name, const std::string& content) {
    EXPECT_TRUE(writeFile(www.file(name), content));
    return server.url(name);
  }

  // A bot started with the database `file` of the folder (the harness's download folder).
  void start(const std::string& file) {
    if (bot) BotHarness::stopExtractions(*bot);
    bot = std::make_unique<Tamberlin>(&env, BotHarness::testExtractorSettings());
    Options* options = BotHarness::newOptions(folder);
    options->databasePath.assign(folder.file(file).c_str());
    ASSERT_TRUE(bot->initialise(options));
    command(BotHarness::kPhrase);
  }

  // The replies to `text`; a download's outcome that arrives meanwhile is kept for settle().
  Lines command(const std::string& text) {
    bot->handleChatText("owner@localhost/phone", text.c_str());
    Lines lines;
    for (auto& line : bot->replyQueue()->takeAll()) {
      (isOutcome(line) ? earlyOutcomes : lines).push_back(line);
    }
    return lines;
  }

  // Plays the chat thread until `outcomes` downloads were reported and every download of the
  // open database was read; the replies.
  Lines settle(size_t outcomes) {
    Lines replies;
    replies.swap(earlyOutcomes);
    size_t seen = replies.size();
    EXPECT_TRUE(waitUntil(
        [&] {
          for (const std::string& text : BotHarness::deliver(*bot)) {
            seen += isOutcome(text) ? 1 : 0;
            replies.push_back(text);
          }
          bot->feature<PagesFeature>()->indexExtractedPages();
          return seen >= outcomes && bot->feature<DownloadsFeature>()->pool()->idle() &&
                 bot->feature<PagesFeature>()->pool()->idle() &&
                 bot->feature<PagesFeature>()->pool()->waitingResults() == 0 &&
                 queryRows(bot->database(),
                           "SELECT count(*) FROM download WHERE state='pending'") == Lines{"0"};
        },
        std::chrono::seconds(90)));
    return replies;
  }

  Lines download(const std::string& link) {
    bot->handleChatText("owner@localhost/phone", ("download:" + link).c_str());
    return settle(1);
  }

  std::string downloads() const { return folder.path() + "/downloads/"; }
  Lines folders() { return queryRows(bot->database(), "SELECT folder FROM download ORDER BY id"); }

  TempFolder www;
  test_http::LoopbackHttpServer server{www.path()};
  TempFolder folder;
  FakeEnv env{BotHarness::kStartMillis, BotHarness::kStartWallMillis};
  FileAsText extractor{&env};
  std::unique_ptr<Tamberlin> bot;
  Lines earlyOutcomes;
};

TEST_F(DownloadHomesTest, NoteOneOfTwoDatabasesKeepsItsOwnFileAndIndex) {
  start("notes.db");
  const std::string link = publish("page.html", "alpha walrus");
  EXPECT_EQ(download(link), (Lines{"Stored. (messageId: 1)", "Download succeeded: " + link}));
  // The first database keeps the layout every earlier version used.
  EXPECT_EQ(folders(), Lines{downloads() + "1/"});

  const std::string other = folder.file("other.db");
  EXPECT_EQ(command("changedb:" + other), Lines{});
  publish("page.html", "beta narwhal, a longer text than the first");
  EXPECT_EQ(download(link), (Lines{"Stored. (messageId: 1)", "Download succeeded: " + link}));
  const Lines otherFolders = folders();
  ASSERT_EQ(otherFolders.size(), 1u);
  const std::string otherHome = otherFolders[0].substr(0, otherFolders[0].size() - 2);
  EXPECT_EQ(otherHome.rfind(downloads() + "other-", 0), 0u) << otherHome;
  EXPECT_EQ(readFile(otherHome + "1/page.html"), "beta narwhal, a longer text than the first");
  EXPECT_EQ(readFile(downloads() + "1/page.html"), "alpha walrus");
  EXPECT_FALSE(download_test::exists(downloads() + "1/page.html.1"));

  // Back and forth: each index holds only its own text, and nothing is fetched or read again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(command("searchpages:walrus"), Lines{"Search finished."});
    EXPECT_EQ(command("searchpages:narwhal"),
              (Lines{"1: " + link + kDash + "beta [narwhal], a longer text than the first",
                     "Search finished."}));
    EXPECT_EQ(command("changedb:" + folder.file("notes.db")), Lines{});
    EXPECT_TRUE(bot->feature<DownloadsFeature>()->pool()->idle());
    EXPECT_EQ(command("searchpages:narwhal"), Lines{"Search finished."});
    EXPECT_EQ(command("searchpages:walrus"),
              (Lines{"1: " + link + kDash + "alpha [walrus]", "Search finished."}));
    EXPECT_EQ(command("changedb:" + other), Lines{});
    EXPECT_TRUE(bot->feature<DownloadsFeature>()->pool()->idle());
  }
  // A later note of the other database goes into its home too, however it was opened.
  start("other.db");
  const std::string second = publish("second.html", "gamma");
  download(second);
  EXPECT_EQ(folders(), (Lines{otherHome + "1/", otherHome + "2/"}));
  EXPECT_EQ(readFile(otherHome + "2/second.html"), "gamma");
  EXPECT_FALSE(download_test::exists(downloads() + "2"));
  EXPECT_EQ(env.consoleLines(), Lines{});
}

// What an earlier version left: the second database's note 1 had its folder in the first
// database's layout, `<downloads>/1/`, where the first database's note 1 keeps its file.
class SharedFolderTest : public DownloadHomesTest {
 protected:
  void SetUp() override {
    DownloadHomesTest::SetUp();
    start("notes.db");
    link = publish("page.html", "alpha walrus");
    download(link);
    ASSERT_EQ(readFile(downloads() + "1/page.html"), "alpha walrus");
    publish("page.html", "beta narwhal, a longer text than the first");
    bot.reset();

    Database old;
    ASSERT_TRUE(old.open(folder.file("other.db").c_str(), true));
    ASSERT_TRUE(old.execute(kDownloadTableStatement));
    // Its two links: one was cut short by a stop (its log is there, so it would be continued),
    // one succeeded before pages were indexed.
    const std::string dir = downloads() + "1/";
    ASSERT_TRUE(writeFile(dir + "5.txt", link));
    ASSERT_TRUE(writeFile(dir + "5.log", "Saving to: '" + dir + "page.html'\n"));
    ASSERT_TRUE(writeFile(dir + "6.txt", "http://old.example/page.html"));
    ASSERT_TRUE(writeFile(dir + "6.log", "Saving to: '" + dir + "page.html'\n"));
    const std::string sql =
        "INSERT INTO messages(contents) VALUES('download:x'); INSERT INTO message(messageId, "
        "added, action, showCount, readCount, deleted) VALUES(1, 0, 'download', 0, 0, 0); "
        "INSERT INTO download(messageId, urlId, link, listFile, folder, state) VALUES(1, 0, '" +
        link + "', '" + dir + "5.txt', '" + dir + "', 'pending'), (1, 0, " +
        "'http://old.example/page.html', '" + dir + "6.txt', '" + dir + "', 'succeeded')";
    ASSERT_TRUE(old.execute(sql.c_str())) << old.lastError();
  }

  std::string link;
};

TEST_F(SharedFolderTest, ItsPendingDownloadRunsAfreshInItsHomeAndTheOtherFileIsLeftUnread) {
  start("notes.db");
  EXPECT_EQ(command("changedb:" + folder.file("other.db")), Lines{});
  EXPECT_EQ(settle(1), Lines{"Download succeeded: " + link});
  // Continued in place, it would have written the rest of the new page into the first
  // database's file.
  EXPECT_EQ(readFile(downloads() + "1/page.html"), "alpha walrus");
  const Lines rows = folders();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind(downloads() + "other-", 0), 0u) << rows[0];
  EXPECT_EQ(readFile(rows[0] + "page.html"), "beta narwhal, a longer text than the first");
  EXPECT_EQ(rows[1], downloads() + "1/");
  EXPECT_EQ(command("searchpages:narwhal"),
            (Lines{"1: " + link + kDash + "beta [narwhal], a longer text than the first",
                   "Search finished."}));
  EXPECT_EQ(command("searchpages:walrus"), Lines{"Search finished."});
  EXPECT_EQ(env.consoleLines(), Lines{"Not indexed: http://old.example/page.html (saved in a "
                                      "folder shared with another database)"});
  EXPECT_EQ(queryRows(bot->database(), "SELECT outcome FROM pageDone ORDER BY downloadId"),
            (Lines{"indexed", "not indexed"}));
}

// The second database started first (by an earlier run's choice) finds the download folder taken.
TEST_F(SharedFolderTest, AnotherStartDatabaseDoesNotTakeTheFirstOnesFolder) {
  start("other.db");
  settle(1);
  EXPECT_EQ(readFile(downloads() + "1/page.html"), "alpha walrus");
  EXPECT_EQ(folders()[0].rfind(downloads() + "other-", 0), 0u) << folders()[0];
}

TEST_F(DownloadHomesTest, AMovedDatabaseKeepsItsFolderAndACopyGetsOneOfItsOwn) {
  start("notes.db");
  EXPECT_EQ(command("changedb:" + folder.file("other.db")), Lines{});
  download(publish("a.html", "a"));
  const std::string home = folders()[0];
  bot.reset();
  // Renamed while the bot was stopped: the same folder, at start and by changedb.
  std::filesystem::rename(folder.file("other.db"), folder.file("renamed.db"));
  start("notes.db");
  EXPECT_EQ(command("changedb:" + folder.file("renamed.db")), Lines{});
  download(publish("b.html", "b"));
  EXPECT_EQ(folders(), (Lines{home, home.substr(0, home.size() - 2) + "2/"}));
  bot.reset();
  // Copied (a restored backup, say) while the first still lives: its own folder from now on.
  std::filesystem::copy_file(folder.file("renamed.db"), folder.file("copy.db"));
  start("copy.db");
  download(publish("c.html", "c"));
  const Lines copied = folders();
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[2].rfind(downloads() + "copy-", 0), 0u) << copied[2];
  EXPECT_EQ(readFile(copied[2] + "c.html"), "c");
  EXPECT_FALSE(download_test::exists(home.substr(0, home.size() - 2) + "3/"));
  // The first database's copy does not take the download folder itself either.
  std::filesystem::copy_file(folder.file("notes.db"), folder.file("notes-copy.db"));
  EXPECT_EQ(command("changedb:" + folder.file("notes-copy.db")), Lines{});
  download(publish("d.html", "d"));
  EXPECT_EQ(folders()[0].rfind(downloads() + "notes-copy-", 0), 0u) << folders()[0];
}

TEST(DownloadFolderName, IsTheFileNameKeptSafeAndTheId) {
  EXPECT_EQ(downloadFolderName("/home/me/notes.db", "1a2b3c4d"), "notes-1a2b3c4d");
  EXPECT_EQ(downloadFolderName("/x/m\xc3\xbcller's notes.sqlite", "ab"), "m__ller_s_notes-ab");
  EXPECT_EQ(downloadFolderName("/x/.hidden", "ab"), "notes.hidden-ab");
  EXPECT_EQ(downloadFolderName("/x/42.db", "ab"), "42-ab");
  EXPECT_EQ(downloadFolderName(std::string(100, 'n'), "ab"), std::string(40, 'n') + "-ab");
}

}  // namespace
