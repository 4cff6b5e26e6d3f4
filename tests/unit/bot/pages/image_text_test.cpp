// Text in images: photos and pictures the owner keeps are read by the real extractor child
// (tesseract inside its sandbox) and found by searchpages by a word drawn on them; a picture
// without text adds nothing, a damaged one or one whose header declares a giant size is told on
// the console, and the bot goes on. Images kept before their text was read are read at the next
// start. The images are drawn here, small, so that reading them takes little time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "db/schema.h"
#include "tests/support/test_images.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;
using download_test::isOutcome;
using download_test::waitUntil;
using download_test::writeFile;

constexpr char kDash[] = " \u2014 ";

// One line of large print: quick to read, and read the same way every time.
std::string picture(const std::string& words, int format, int quarterTurns = 0,
                    bool transparent = false) {
  test_images::Drawing drawing;
  drawing.transparent = transparent;
  drawing.lines = {words};
  drawing.width = 40 + static_cast<int>(words.size()) * 50;
  drawing.height = 130;
  drawing.quarterTurns = quarterTurns;
  return test_images::image(drawing, format);
}

Lines searchPages(BotHarness& harness, const std::string& words) {
  harness.fromOwner("searchpages:" + words);
  return harness.replies();
}

int doneCount(Database& database) {
  const Lines rows = queryRows(database, "SELECT count(*) FROM pageDone");
  return rows.empty() ? -1 : std::stoi(rows[0]);
}

TEST(TextInImages, IsFoundBySearchPagesAndWhatCannotBeReadIsToldOnTheConsole) {
  TempFolder www;
  test_http::LoopbackHttpServer server{www.path()};
  ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
  struct Case {
    const char* name;
    std::string bytes;
    std::string consoleReason;  // empty: read, no console line
  };
  // A phone stores the sensor's pixels and says how to turn them: a quarter clockwise
  // (orientation 6) undoes a picture stored turned a quarter counter-clockwise, which tesseract
  // alone reads as nothing.
  const std::string sideways =
      test_images::withExifOrientation(picture("pelican 77", IFF_JFIF_JPEG, 3), 6);
  test_images::Drawing blank;
  blank.background = 0xE8E0D000;
  const Case cases[] = {
      {"receipt.png", picture("receipt quokka", IFF_PNG), ""},
      {"IMG_0412.jpg", sideways, ""},
      {"card.gif", picture("marmot", IFF_GIF), ""},
      {"sticker.png", picture("gecko", IFF_PNG, 0, /*transparent=*/true), ""},
      {"wall.png", test_images::image(blank, IFF_PNG), ""},
      {"broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'),
       "the extractor failed with status 1"},
      {"giant.png", test_images::declaredPng(20000, 20000), "the image is too large to read"},
  };
  std::string command = "download:photos";
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    ASSERT_TRUE(writeFile(www.file(c.name), c.bytes));
    command += " " + server.url(c.name);
  }
  EXPECT_LT(test_images::declaredPng(20000, 20000).size(), 100u);

  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner(command);
  size_t outcomes = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const std::string& text : harness.delivered()) outcomes += isOutcome(text) ? 1 : 0;
        harness.bot.feature<PagesFeature>()->indexExtractedPages();
        return outcomes == std::size(cases) &&
               doneCount(harness.bot.database()) == static_cast<int>(std::size(cases));
      },
      std::chrono::seconds(120)));

  Lines console = harness.env.consoleLines();
  std::sort(console.begin(), console.end());
  Lines expected;
  for (const Case& c : cases) {
    if (!c.consoleReason.empty()) {
      expected.push_back("Not indexed: " + server.url(c.name) + " (" + c.consoleReason + ")");
    }
  }
  EXPECT_EQ(console, expected);

  EXPECT_EQ(
      searchPages(harness, "quokka"),
      (Lines{"1: " + server.url("receipt.png") + kDash + "receipt [quokka]", "Search finished."}));
  EXPECT_EQ(
      searchPages(harness, "pelican"),
      (Lines{"1: " + server.url("IMG_0412.jpg") + kDash + "[pelican] 77", "Search finished."}));
  EXPECT_EQ(searchPages(harness, "marmot"),
            (Lines{"1: " + server.url("card.gif") + kDash + "[marmot]", "Search finished."}));
  // Its background is clear black pixels: read as white, the black text shows.
  EXPECT_EQ(searchPages(harness, "gecko"),
            (Lines{"1: " + server.url("sticker.png") + kDash + "[gecko]", "Search finished."}));
  // The picture without text is indexed with nothing: no word, no line.
  EXPECT_EQ(queryRows(harness.bot.database(),
                      "SELECT length(body) FROM page JOIN pageFile ON pageFile.id=page.docid "
                      "WHERE file LIKE '%wall.png'"),
            Lines{"0"});
}

// A photo kept by an earlier version, which did not read images: its download was marked as
// giving no text. The next start reads it once, in the background.
TEST(TextInImages, PhotosKeptBeforeAreReadAtTheNextStart) {
  TempFolder folder;
  const std::string dir = folder.path() + "/downloads/1/";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(writeFile(dir + "0.txt", "http://old.example/receipt.png"));
  ASSERT_TRUE(writeFile(dir + "receipt.png", picture("wombat", IFF_PNG)));
  {
    Database database;
    ASSERT_TRUE(database.open(folder.file("notes.db").c_str(), true));
    ASSERT_TRUE(database.execute(kDownloadTableStatement));
    for (const char* const* statement = kPageTableStatements; *statement != nullptr; ++statement) {
      ASSERT_TRUE(database.execute(*statement));
    }
    const std::string sql =
        "INSERT INTO messages(contents) VALUES('file'); INSERT INTO message(messageId, added, "
        "action, showCount, readCount, deleted) VALUES(1, 0, 'download', 0, 0, 0); INSERT INTO "
        "download(messageId, urlId, link, listFile, folder, state) VALUES(1, 0, "
        "'http://old.example/receipt.png', '" +
        dir + "0.txt', '" + dir + "', 'succeeded'); INSERT INTO pageDone VALUES(1, 'not indexed')";
    ASSERT_TRUE(database.execute(sql.c_str())) << database.lastError();
  }
  FakeEnv env{BotHarness::kStartMillis, BotHarness::kStartWallMillis};
  for (int start = 0; start < 2; ++start) {
    Tamberlin bot{&env, BotHarness::testExtractorSettings()};
    ASSERT_TRUE(bot.initialise(BotHarness::newOptions(folder)));
    bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase);
    bot.replyQueue()->takeAll();
    // Read at the first start only.
    EXPECT_EQ(bot.feature<PagesFeature>()->pool()->idle(), start == 1) << start;
    ASSERT_TRUE(waitUntil(
        [&] {
          bot.feature<PagesFeature>()->indexExtractedPages();
          return bot.feature<PagesFeature>()->pool()->idle() &&
                 bot.feature<PagesFeature>()->pool()->waitingResults() == 0;
        },
        std::chrono::seconds(60)));
    bot.handleChatText("owner@localhost/phone", "searchpages:wombat");
    Lines hits;
    for (auto& text : bot.replyQueue()->takeAll()) hits.push_back(text);
    EXPECT_EQ(hits, (Lines{"1: http://old.example/receipt.png" + std::string(kDash) + "[wombat]",
                           "Search finished."}));
    BotHarness::stopExtractions(bot);
  }
  EXPECT_EQ(env.consoleLines(), Lines{});
}

}  // namespace
