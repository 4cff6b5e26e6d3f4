// The bot's index of downloaded pages: what a succeeded download saved is read (by a stand-in
// extractor, or by real child processes under their limits), stored in the database it belongs
// to, in the order results arrive, and found by searchpages; files that give no text are told on
// the console only; downloads of an older database are read once, in the background.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The separator that searchpages puts between a hit's link and its snippet in each reply.
constexpr char kDash[] = " \u2014 ";

// A stand-in for the extractor: the title is the file's name, the body its content, unless the
// content names another ending ("exit 3", "signal", "timeout"); a content of "hold" waits until
// release(). Real programs (the downloader) run as they are. It counts the files it was asked
// to read, and must go before the Env it is installed in.
class FakeExtractor {
 public:
  // Every program the env runs from now on goes through run below, which captures this. Copying is
  // deleted so that no second object can clear or outlive that runner.
  explicit FakeExtractor(FakeEnv* env) : env_(env) {
    env_->setProgramRunner([this](const ProgramRun& run) { return this->run(run); });
  }
  // The order matters. Clearing the runner first stops new calls, release lets any held read
  // finish, and waiting up to 60 seconds for running_ to reach zero keeps a run from touching
  // reads_ or mutex_ after they are gone.
  ~FakeExtractor() {
    env_->setProgramRunner({});
    release();
    waitUntil([&] { return running_ == 0; }, std::chrono::seconds(60));
  }
  FakeExtractor(const FakeExtractor&) = delete;
  FakeExtractor& operator=(const FakeExtractor&) = delete;

  // held_ starts true and is never set back. Every hold file therefore waits until the first
  // release, and later ones do not wait at all.
  void release() { held_ = false; }
  // How often each file (its name) was read.
  std::map<std::string, int> reads() const {
    // Runs happen on other threads, so the map is copied under the lock rather than returned by
    // reference.
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  ProgramOutcome run(const ProgramRun& run) {
    // Only a call with exactly three arguments whose second is kExtractTextSwitch counts as
    // reading a file. Any other program, such as the downloader, runs for real through
    // Env::posix().
    if (run.arguments.size() != 3 || run.arguments[1] != kExtractTextSwitch) {
      return Env::posix()->runProgram(run);
    }
    ++running_;
    const std::string file = run.arguments[2];
    // The name is what follows the last slash. With no slash, rfind gives npos and npos + 1 wraps
    // to 0, so the whole argument becomes the name.
    const std::string name = file.substr(file.rfind('/') + 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reads_[name];
    }
    // A file that cannot be read counts as empty: it exits 0 with a title and no body.
    const std::string content = readFile(file).value_or("");
    ProgramOutcome outcome{ProgramOutcome::End::kExited, 0};
    if (content == "hold") {
      // A held read gives up after 60 seconds and then ends like a normal read.
      waitUntil([&] { return !held_; }, std::chrono::seconds(60));
    } else if (content == "exit 3") {
      // Content 'exit 3' ends with kNotIndexedStatus, which the bot reports as not a kind of file
      // that is indexed.
      outcome.code = kNotIndexedStatus;
    } else if (content == "signal") {
      outcome = {ProgramOutcome::End::kSignalled, 11};
    } else if (content == "timeout") {
      outcome = {ProgramOutcome::End::kTimedOut, 0};
    }
    // The output is written whatever the outcome: the file's name on the first line and its
    // content after it, so paper.pdf gets the title paper.pdf. The tests below show that a signal,
    // a timeout or kNotIndexedStatus keeps that output out of the index.
    writeFile(run.outputFile, name + "\n" + content);
    // running_ drops only after the output is written, so the destructor's wait covers the write
    // as well.
    --running_;
    return outcome;
  }

  FakeEnv* env_;
  // Atomic because the test thread sets held_ and reads running_ while run threads change them.
  std::atomic<bool> held_{true};
  std::atomic<int> running_{0};
  mutable std::mutex mutex_;
  std::map<std::string, int> reads_;
};

// A bot whose download notes are fetched by the real downloader from a loopback server; its
// files are read by the stand-in.
class PagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The harness must be initialised and the loopback server started before any download link can
    // be fetched. The owner's commands are sent after unlock.
    ASSERT_TRUE(harness.initialised);
    ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
    harness.unlock();
  }

  std::string publish(const std::string& name, const std::string& content) {
    // The file is written into the folder the server serves, so the returned URL fetches exactly
    // this content.
    EXPECT_TRUE(writeFile(www.file(name), content));
    return server.url(name);
  }

  // Stores `command`, then plays the chat thread (sending replies, storing results) until
  // `outcomes` downloads were reported and `done` downloads of `database` were read.
  Lines downloadAndIndex(const std::string& command, size_t outcomes, int done) {
    // Each poll plays the chat thread. It takes the delivered replies and counts the download
    // outcomes among them, then calls indexExtractedPages so that waiting results reach the
    // database.
    harness.fromOwner(command);
    Lines replies;
    size_t seen = 0;
    const bool finished = waitUntil(
        [&] {
          for (const std::string& text : harness.delivered()) {
            seen += isOutcome(text) ? 1 : 0;
            replies.push_back(text);
          }
          harness.bot.feature<PagesFeature>()->indexExtractedPages();
          // Both counts are needed. Outcomes can arrive before the files are read, and pageDone
          // rows alone do not show that the chat side sent its replies.
          return seen >= outcomes && doneCount(harness.bot.database()) >= done;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(finished) << command;
    return replies;
  }

  static int doneCount(Database& database) {
    const Lines rows = queryRows(database, "SELECT count(*) FROM pageDone");
    // A failed query gives -1, which never reaches a done count of zero or more, so a missing
    // table keeps the wait going until it times out.
    return rows.empty() ? -1 : std::stoi(rows[0]);
  }

  Lines command(const std::string& text) {
    harness.fromOwner(text);
    return harness.replies();
  }

  TempFolder www;
  test_http::LoopbackHttpServer server{www.path()};
  BotHarness harness;
  FakeExtractor extractor{&harness.env};  // goes before the harness's Env
};

TEST_F(PagesTest, ASucceededDownloadIsReadAndFoundBySearchPagesOnly) {
  const std::string page = publish("page.html", "the word zanzibar is only on this page");
  const std::string paper = publish("paper.pdf", "quokka facts\nzanzibar again");
  // Two files give two outcome replies and two pageDone rows.
  const Lines replies = downloadAndIndex("download:two papers " + page + " " + paper, 2, 2);
  EXPECT_EQ(replies.front(), "Stored. (messageId: 1)");
  // Stored, then the two outcomes: reading and indexing the files adds no chat reply.
  EXPECT_EQ(replies.size(), 3u);  // and the two outcomes: nothing else

  const Lines hits = command("searchpages:quokka");
  // The hit is numbered by its note, 1, and the body's line break shows as a space in the reply.
  EXPECT_EQ(hits,
            (Lines{"1: " + paper + kDash + "[quokka] facts zanzibar again", "Search finished."}));
  Lines both = command("searchpages:zanzibar");
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both.back(), "Search finished.");
  // Sorting all but the closing line puts page.html first, since 'page' sorts before 'paper'.
  std::sort(both.begin(), both.end() - 1);
  EXPECT_EQ(both[0], "1: " + page + kDash + "the word [zanzibar] is only on this page");
  // The title (the file's name here) is searched too, and counts more.
  EXPECT_EQ(command("searchpages:page"),
            (Lines{"1: " + page + kDash + "[page].html", "Search finished."}));
  // The notes' own search is as it was: the pages' words are not in the note.
  EXPECT_EQ(command("search:zanzibar"), Lines{"Search finished."});
  // The engine's message comes first, then the bot's error line.
  EXPECT_EQ(command("searchpages:\"zanzibar"), (Lines{"malformed MATCH expression: [\"zanzibar]",
                                                      "ERROR: Could not perform search."}));
  EXPECT_EQ(command("searchpages:"),
            (Lines{"Empty SQL statement", "ERROR: Could not perform search."}));
  // Both files gave text, so nothing is written to the console.
  EXPECT_EQ(harness.env.consoleLines(), Lines{});
  EXPECT_EQ(extractor.reads(), (std::map<std::string, int>{{"page.html", 1}, {"paper.pdf", 1}}));
}

TEST_F(PagesTest, FilesThatGiveNoTextAreToldOnTheConsoleOnly) {
  const std::string other = publish("song.mp3", "exit 3");
  const std::string crash = publish("crash.pdf", "signal");
  const std::string slow = publish("slow.pdf", "timeout");
  const std::string missing = server.url("missing.html");
  // The missing file fails to download, so four outcomes arrive but only three downloads reach
  // pageDone.
  const Lines replies =
      downloadAndIndex("download:" + other + " " + crash + " " + slow + " " + missing, 4, 3);
  for (const std::string& text : replies) {
    EXPECT_TRUE(isOutcome(text) || text == "Stored. (messageId: 1)") << text;
  }
  Lines console = harness.env.consoleLines();
  std::sort(console.begin(), console.end());
  // Sorted, the lines follow the links: crash.pdf, slow.pdf, then song.mp3. The signal number and
  // the limit come from the outcomes FakeExtractor returns.
  EXPECT_EQ(console, (Lines{"Not indexed: " + crash + " (the extractor stopped with signal 11)",
                            "Not indexed: " + slow + " (reading it took longer than 60 seconds)",
                            "Not indexed: " + other + " (not a kind of file that is indexed)"}));
  EXPECT_EQ(queryRows(harness.bot.database(), "SELECT outcome FROM pageDone"),
            Lines(3, "not indexed"));
  // FakeExtractor wrote each file's content as output, yet none of it was stored.
  EXPECT_EQ(command("searchpages:signal OR timeout"), Lines{"Search finished."});
  // The failed download was never read.
  EXPECT_EQ(extractor.reads().count("missing.html"), 0u);
}

TEST_F(PagesTest, ResultsAreStoredInTheOrderTheyArrive) {
  const std::string first = publish("first.html", "hold");
  const std::string second = publish("second.html", "arrives first");
  harness.fromOwner("download:" + first + " " + second);
  // The second file's text arrives while the first is still being read.
  ASSERT_TRUE(waitUntil(
      [&] {
        // Calling delivered() keeps the chat side flowing. The wait ends when the second file's
        // result is waiting while the first file is still held.
        harness.delivered();
        return harness.bot.feature<PagesFeature>()->pool()->waitingResults() == 1;
      },
      std::chrono::seconds(90)));
  // The waiting result is stored now, before the first file is released, so it takes the lower
  // pageFile id.
  harness.bot.feature<PagesFeature>()->indexExtractedPages();
  extractor.release();
  ASSERT_TRUE(waitUntil([&] {
    harness.bot.feature<PagesFeature>()->indexExtractedPages();
    return doneCount(harness.bot.database()) == 2;
  }));
  // The pageFile ids follow the order in which results were stored, not the order of the links in
  // the command.
  EXPECT_EQ(queryRows(harness.bot.database(), "SELECT link FROM pageFile ORDER BY id"),
            (Lines{second, first}));
}

TEST_F(PagesTest, ADownloadSettledAfterChangeDbIsIndexedInItsOwnDatabase) {
  const std::string link = publish("seal.html", "harbour seal");
  harness.fromOwner("download:" + link);
  // The outcome is queued, not yet sent, when the owner switches; it is sent afterwards.
  ASSERT_TRUE(waitUntil([&] { return harness.bot.feature<DownloadsFeature>()->pool()->idle(); }));
  const std::string notes = harness.folder.file("notes.db");
  harness.fromOwner("changedb:" + harness.folder.file("other.db"));
  // Both replies are delivered after the switch to other.db.
  EXPECT_EQ(harness.delivered(), (Lines{"Stored. (messageId: 1)", "Download succeeded: " + link}));
  // Once the pages pool is idle and no result is waiting, the seal page has been stored in
  // whichever database it belongs to.
  ASSERT_TRUE(waitUntil([&] {
    harness.bot.feature<PagesFeature>()->indexExtractedPages();
    return harness.bot.feature<PagesFeature>()->pool()->idle() &&
           harness.bot.feature<PagesFeature>()->pool()->waitingResults() == 0;
  }));
  // other.db holds no pages, so the harbour search finds nothing there.
  EXPECT_EQ(command("searchpages:harbour"), Lines{"Search finished."});
  EXPECT_EQ(command("changedb:" + notes), Lines{});
  EXPECT_EQ(command("searchpages:harbour"),
            (Lines{"1: " + link + kDash + "[harbour] seal", "Search finished."}));
  // The file was read once, for notes.db only.
  EXPECT_EQ(extractor.reads(), (std::map<std::string, int>{{"seal.html", 1}}));
}

// Downloads made by a version without the index: their rows are finished and their files are in
// the folders.
class OlderDownloadsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The database is local to SetUp, so it is closed before any bot opens notes.db.
    Database database;
    ASSERT_TRUE(database.open(folder.file("notes.db").c_str(), true));
    ASSERT_TRUE(database.execute(kDownloadTableStatement));
    const std::string dir = folder.path() + "/downloads/";
    // id is both the folder number and the messageId. In a fresh file the messages rows take
    // rowids 1 to 3 in the same order, so notes and downloads line up.
    int id = 1;
    for (const auto& [name, content, state] :
         {std::tuple<std::string, std::string, std::string>{"a.html", "hold", "succeeded"},
          {"b.pdf", "pelican brief", "succeeded"},
          {"c.html", "never fetched", "failed"}}) {
      const std::string noteDir = dir + std::to_string(id) + "/";
      std::filesystem::create_directories(noteDir);
      // Each folder holds the list file 0.txt with the link, plus the file itself: the layout a
      // finished download leaves.
      ASSERT_TRUE(writeFile(noteDir + "0.txt", "http://old.example/" + name));
      ASSERT_TRUE(writeFile(noteDir + name, content));
      const std::string sql =
          "INSERT INTO messages(contents) VALUES('download:x'); INSERT INTO message(messageId, "
          "added, action, showCount, readCount, deleted) VALUES(last_insert_rowid(), 0, "
          "'download', 0, 0, 0); INSERT INTO download(messageId, urlId, link, listFile, folder, "
          "state) VALUES(" +
          std::to_string(id) + ", 0, 'http://old.example/" + name + "', '" + noteDir + "0.txt', '" +
          noteDir + "', '" + state + "')";
      ASSERT_TRUE(database.execute(sql.c_str())) << database.lastError();
      ++id;
    }
  }

  std::unique_ptr<Tamberlin> start() {
    // Each bot starts from the same folder and env, so a second start sees what the first one
    // stored.
    auto bot = std::make_unique<Tamberlin>(&env, BotHarness::testExtractorSettings());
    EXPECT_TRUE(bot->initialise(BotHarness::newOptions(folder)));
    // Sending the phrase unlocks the bot for the owner; the replies it produces are dropped.
    bot->handleChatText("owner@localhost/phone", BotHarness::kPhrase);
    bot->replyQueue()->takeAll();
    return bot;
  }
  static Lines command(Tamberlin& bot, const std::string& text) {
    bot.handleChatText("owner@localhost/phone", text.c_str());
    Lines lines;
    // Replies are taken straight from the queue, with no delivery step in between.
    for (auto& line : bot.replyQueue()->takeAll()) lines.push_back(line);
    return lines;
  }

  TempFolder folder;
  FakeEnv env{BotHarness::kStartMillis, BotHarness::kStartWallMillis};
  // Declared after env, so it is destroyed first, as its class requires.
  FakeExtractor extractor{&env};
};

TEST_F(OlderDownloadsTest, AreReadOnceInTheBackgroundWhileCommandsAreAnswered) {
  {
    // The first bot lives in this block and is gone before the second start below.
    std::unique_ptr<Tamberlin> bot = start();
    // The first file is still being read: commands are answered meanwhile.
    EXPECT_EQ(command(*bot, "show:2"), (Lines{"download:x", "Show finished."}));
    // b.pdf may already have been read, but nothing is stored until indexExtractedPages runs, so
    // there is no hit yet.
    EXPECT_EQ(command(*bot, "searchpages:pelican"), Lines{"Search finished."});
    extractor.release();
    ASSERT_TRUE(waitUntil([&] {
      bot->feature<PagesFeature>()->indexExtractedPages();
      // Two pageDone rows, for a.html and b.pdf; c.html never counts.
      return queryRows(bot->database(), "SELECT count(*) FROM pageDone") == Lines{"2"};
    }));
    EXPECT_EQ(command(*bot, "searchpages:pelican"),
              (Lines{"2: http://old.example/b.pdf" + std::string(kDash) + "[pelican] brief",
                     "Search finished."}));
    // Extractions stop before the bot is destroyed at the end of the block.
    BotHarness::stopExtractions(*bot);
  }
  // The next start reads nothing again.
  std::unique_ptr<Tamberlin> bot = start();
  // Both succeeded downloads already have pageDone rows, so the second start queues nothing.
  EXPECT_TRUE(bot->feature<PagesFeature>()->pool()->idle());
  EXPECT_EQ(extractor.reads(), (std::map<std::string, int>{{"a.html", 1}, {"b.pdf", 1}}));
  // Once released, the held read ended like any other, so the word hold from a.html's body is
  // indexed.
  EXPECT_EQ(
      command(*bot, "searchpages:hold"),
      (Lines{"1: http://old.example/a.html" + std::string(kDash) + "[hold]", "Search finished."}));
  BotHarness::stopExtractions(*bot);
}

// An encrypted file's link holds its key: the console names the link without it.
TEST_F(OlderDownloadsTest, AnEncryptedFileNotIndexedIsNamedWithoutItsKey) {
  // Released first, so a.html's read does not block the wait below.
  extractor.release();
  const std::string key(88, 'c');
  const std::string noteDir = folder.path() + "/downloads/4/";
  std::filesystem::create_directories(noteDir);
  ASSERT_TRUE(writeFile(noteDir + "0.txt", "https://old.example/song.mp3"));
  ASSERT_TRUE(writeFile(noteDir + "song.mp3", "exit 3"));
  {
    Database database;
    ASSERT_TRUE(database.open(folder.file("notes.db").c_str(), true));
    // The note takes id 4 after the three from SetUp. Its download link ends with the key after a
    // '#'.
    const std::string sql =
        "INSERT INTO messages(contents) VALUES('download:x'); INSERT INTO message(messageId, "
        "added, action, showCount, readCount, deleted) VALUES(4, 0, 'file', 0, 0, 0); INSERT "
        "INTO download(messageId, urlId, link, listFile, folder, state) VALUES(4, 0, "
        "'aesgcm://old.example/song.mp3#" +
        key + "', '" + noteDir + "0.txt', '" + noteDir + "', 'succeeded')";
    ASSERT_TRUE(database.execute(sql.c_str())) << database.lastError();
  }
  std::unique_ptr<Tamberlin> bot = start();
  ASSERT_TRUE(waitUntil([&] {
    bot->feature<PagesFeature>()->indexExtractedPages();
    // Three done: a.html, b.pdf and song.mp3.
    return queryRows(bot->database(), "SELECT count(*) FROM pageDone") == Lines{"3"};
  }));
  // The console line ends the link at the '#', leaving the key out.
  EXPECT_EQ(env.consoleLines(), Lines{"Not indexed: aesgcm://old.example/song.mp3 (not a kind of "
                                      "file that is indexed)"});
  BotHarness::stopExtractions(*bot);
}

TEST_F(OlderDownloadsTest, AreReadWhenChangeDbOpensTheirDatabase) {
  extractor.release();
  auto bot = std::make_unique<Tamberlin>(&env, BotHarness::testExtractorSettings());
  Options* options = BotHarness::newOptions(folder);
  options->databasePath.assign(folder.file("other.db").c_str());
  ASSERT_TRUE(bot->initialise(options));
  // other.db has no older downloads, so nothing is read at start.
  EXPECT_TRUE(bot->feature<PagesFeature>()->pool()->idle());
  bot->handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  bot->replyQueue()->takeAll();
  // changedb replies nothing, but opening notes.db starts reading its unread downloads.
  EXPECT_EQ(command(*bot, "changedb:" + folder.file("notes.db")), Lines{});
  ASSERT_TRUE(waitUntil([&] {
    bot->feature<PagesFeature>()->indexExtractedPages();
    return queryRows(bot->database(), "SELECT count(*) FROM pageDone") == Lines{"2"};
  }));
  EXPECT_EQ(command(*bot, "searchpages:pelican"),
            (Lines{"2: http://old.example/b.pdf" + std::string(kDash) + "[pelican] brief",
                   "Search finished."}));
  // Each file was read once, after the switch.
  EXPECT_EQ(extractor.reads(), (std::map<std::string, int>{{"a.html", 1}, {"b.pdf", 1}}));
  BotHarness::stopExtractions(*bot);
}

// Real children that misbehave, each stopped by a limit, while the bot goes on.
TEST_F(OlderDownloadsTest, HostileFilesAreStoppedByTheLimitsAndTheBotGoesOn) {
  // With the runner cleared, the bot runs the script below as its extractor.
  env.setProgramRunner({});  // real programs only
  TempFolder bin;
  // The script reads the file named by its second argument. 'hold' spins forever; text starting
  // with pelican prints Birds as the title and the text as the body; anything else prints nothing.
  ASSERT_TRUE(download_test::writeScript(bin.path(), "extractor",
                                         "case \"$(cat \"$2\")\" in\n"
                                         "  hold) while :; do :; done ;;\n"
                                         "  pelican*) printf 'Birds\\n%s' \"$(cat \"$2\")\" ;;\n"
                                         "esac"));
  ExtractorSettings settings = BotHarness::testExtractorSettings();
  settings.program = bin.file("extractor");
  // One second of processor time is the limit that stops the spinning read of a.html.
  settings.limits.cpuSeconds = 1;
  auto bot = std::make_unique<Tamberlin>(&env, settings);
  ASSERT_TRUE(bot->initialise(BotHarness::newOptions(folder)));
  bot->handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  bot->replyQueue()->takeAll();
  // The bot answers while the spinning child runs.
  EXPECT_EQ(command(*bot, "show:1"), (Lines{"download:x", "Show finished."}));
  ASSERT_TRUE(waitUntil([&] {
    bot->feature<PagesFeature>()->indexExtractedPages();
    return queryRows(bot->database(), "SELECT count(*) FROM pageDone") == Lines{"2"};
  }));
  // Only a.html is reported, with the processor-time limit as the reason; b.pdf is indexed.
  EXPECT_EQ(env.consoleLines(),
            Lines{"Not indexed: http://old.example/a.html (reading it took more than 1 seconds of "
                  "processor time)"});
  EXPECT_EQ(command(*bot, "searchpages:pelican"),
            (Lines{"2: http://old.example/b.pdf" + std::string(kDash) + "[pelican] brief",
                   "Search finished."}));
  BotHarness::stopExtractions(*bot);
}

}  // namespace

// Files whose names the downloader's log can only write escaped, in a download folder whose
// path it escapes too: fetched by the real downloader, read by the real extractor, each found.
TEST(OddFileNames, AreIndexedAndFoundBySearchPages) {
  TempFolder www;
  test_http::LoopbackHttpServer server{www.path()};
  ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
  struct Case {
    const char* what;
    std::string file;  // on the server
    std::string path;  // in the link
    std::string word;
  };
  // Each case pairs the name of the file on the server with its percent-encoded path in the link,
  // plus a word found in no other file.
  const Case cases[] = {
      {"accents", "caf\xc3\xa9 \xe2\x82\xac.html", "caf%C3%A9%20%E2%82%AC.html", "espresso"},
      {"a quote", "it's.html", "it%27s.html", "ristretto"},
      {"a back slash", "back\\slash.html", "back%5Cslash.html", "lungo"},
      {"blanks", "two  blanks .txt", "two%20%20blanks%20.txt", "macchiato"},
      {"a line break", "new\nline.html", "new%0Aline.html", "cortado"},
      {"a leading dash", "-rf.html", "-rf.html", "affogato"},
  };
  std::string command = "download:coffee";
  for (const Case& c : cases) {
    const std::string text = "the word " + c.word + " is here";
    // Files ending in .html are served as pages with a title; the .txt file is plain text.
    const bool page = c.file.size() > 5 && c.file.compare(c.file.size() - 5, 5, ".html") == 0;
    ASSERT_TRUE(writeFile(
        www.file(c.file),
        page ? "<html><head><title>Coffee</title></head><body>" + text + "</body></html>" : text));
    command += " " + server.url(c.path);
  }

  TempFolder folder;
  FakeEnv env{BotHarness::kStartMillis, BotHarness::kStartWallMillis};
  Tamberlin bot{&env, BotHarness::testExtractorSettings()};
  Options* options = BotHarness::newOptions(folder);
  // The download folder's path holds bytes outside ASCII, so the downloader's log escapes this
  // path as well.
  options->downloadDir.assign((folder.path() + "/d\xc3\xa9j\xc3\xa0 vu/").c_str());
  ASSERT_TRUE(bot.initialise(options));
  bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  bot.replyQueue()->takeAll();
  bot.handleChatText("owner@localhost/phone", command.c_str());
  size_t outcomes = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const std::string& text : BotHarness::deliver(bot)) {
          // Every reply must be a success outcome or the stored line; any other reply is reported
          // as a failure.
          EXPECT_TRUE(text.rfind("Download succeeded: ", 0) == 0 ||
                      text == "Stored. (messageId: 1)")
              << text;
          outcomes += isOutcome(text) ? 1 : 0;
        }
        bot.feature<PagesFeature>()->indexExtractedPages();
        // Done when all six outcomes have arrived and each download has a pageDone row.
        return outcomes == std::size(cases) &&
               queryRows(bot.database(), "SELECT count(*) FROM pageDone") ==
                   Lines{std::to_string(std::size(cases))};
      },
      std::chrono::seconds(90)));
  // Every file gave text, so the console stays empty.
  EXPECT_EQ(env.consoleLines(), Lines{});
  for (const Case& c : cases) {
    bot.handleChatText("owner@localhost/phone", ("searchpages:" + c.word).c_str());
    Lines hits;
    for (auto& text : bot.replyQueue()->takeAll()) hits.push_back(text);
    // The reply shows the link with its percent-encoded path and only the body around the word,
    // with one hit per word.
    EXPECT_EQ(hits, (Lines{"1: " + server.url(c.path) + kDash + "the word [" + c.word + "] is here",
                           "Search finished."}))
        << c.what;
  }
  BotHarness::stopExtractions(bot);
}
