// Link scanning: findLinks itself, and the same cases through the bot, where each link must
// land in the `url` table and, for a download note, in a list file of its own.
#include "bot/notes/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/download_support.h"

using namespace tamberlin;

namespace {

using download_test::readFile;
using download_test::storedId;
using download_test::urlRows;

// One row of the scan table, shared by the findLinks test and both bot tests: a name shown when
// the row fails, the text to scan, and the links expected in the order they appear.
struct ScanCase {
  const char* name;
  std::string text;
  std::vector<std::string> links;
};

// Over 5000 characters long, so the LongerThanFixedBuffers row checks that a link of any length is
// kept whole while the comma after it is still cut.
const std::string kLongLink = "http://127.0.0.1/" + std::string(5000, 'a') + "/end";

// Built once, on the first call, as a static local and handed out by reference, so every test
// walks the same rows.
const std::vector<ScanCase>& scanCases() {
  static const std::vector<ScanCase> cases = {
      {"Empty", "", {}},
      {"NoLink", "call the plumber", {}},
      {"TrailingComma", "see http://a.example/x, thanks", {"http://a.example/x"}},
      {"TrailingFullStopAtEnd", "see http://a.example/x.", {"http://a.example/x"}},
      {"TwoFullStopsKeepOne", "see http://a.example/x.. ok", {"http://a.example/x."}},
      {"OnlyOneOfCommaAndFullStop", "http://a.example/x,.", {"http://a.example/x,"}},
      {"SchemeRightAfterOpenLinkDropsIt",
       "http://a.example/http://b.example/y",
       {"http://b.example/y"}},
      {"SchemeDropsOpenWwwLink", "www.a.examplehttps://b.example", {"https://b.example"}},
      {"WwwInsideLinkStaysOneLink",
       "http://a.example/www.b.example/z",
       {"http://a.example/www.b.example/z"}},
      {"WwwInsideWwwLinkStaysOneLink", "www.awww.b", {"www.awww.b"}},
      {"PrefixMidWord",
       "seehttp://a.example and xwww.b.example",
       {"http://a.example", "www.b.example"}},
      {"CapitalsIgnored", "HTTP://a.example WWW.b.example Https://c.example Ftp://d", {}},
      {"WwwAlone", "www.", {"www"}},
      {"EndsWithScheme", "look at http://", {"http://"}},
      // Any white space ends a link, and the trailing ',' or '.' rule then applies to it.
      {"LineEndEndsLink", "http://a.example/x\nnext line", {"http://a.example/x"}},
      {"TabEndsLink", "http://a.example/x\ty z", {"http://a.example/x"}},
      {"CarriageReturnEndsLink", "http://a.example/x\r\nnext", {"http://a.example/x"}},
      {"VerticalTabAndFormFeedEndLinks",
       "www.a.example\vwww.b.example\fc",
       {"www.a.example", "www.b.example"}},
      {"FullStopBeforeLineEnd", "see http://a.example/x.\nthen", {"http://a.example/x"}},
      {"CommaBeforeTab", "http://a.example/x,\tand", {"http://a.example/x"}},
      {"LineEndAtEnd", "http://a.example/x\n", {"http://a.example/x"}},
      {"OneLinkALine",
       "download these:\nhttp://a.example/1\r\nhttps://b.example/2.\n\twww.c.example/3,\nend",
       {"http://a.example/1", "https://b.example/2", "www.c.example/3"}},
      {"LineEndRightAfterPrefix", "http://\nwww.", {"http://", "www"}},
      {"OnlySpaceAtEnd", "http://a.example/x ", {"http://a.example/x"}},
      {"AllSchemesInOrder",
       "ftp://f.example svn://s.example https://h.example http://p.example",
       {"ftp://f.example", "svn://s.example", "https://h.example", "http://p.example"}},
      {"SeveralSpaces", "a  www.a.example   b", {"www.a.example"}},
      {"LongerThanFixedBuffers", "get " + kLongLink + ", please", {kLongLink}},
  };
  return cases;
}

// Each row goes straight to findLinks; the row's name is streamed with a failure so the failing
// case is named.
TEST(FindLinks, ScansTheTableOfCases) {
  for (const ScanCase& scan : scanCases()) {
    EXPECT_EQ(findLinks(scan.text.c_str()), scan.links) << scan.name;
  }
}

// The key after '#' stays part of the link, and the comma after it is dropped as for any other
// link.
TEST(FindLinks, AnEncryptedFileLinkIsALinkWithItsKey) {
  EXPECT_EQ(findLinks("photo aesgcm://a.example/p.jpg#00ff, kept http://b.example"),
            (std::vector<std::string>{"aesgcm://a.example/p.jpg#00ff", "http://b.example"}));
}

// A null pointer is read as text with no links: the result is an empty vector.
TEST(FindLinks, NullTextHasNoLinks) {
  EXPECT_TRUE(findLinks(nullptr).empty());
}

// The bot runs every case as a note of a non-downloading action and as a download note. The
// downloader is a stand-in that only exits 0: these links name real hosts, and tests never
// leave the loopback interface.
class CaptureLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    ASSERT_TRUE(download_test::writeScript(bin.path(), "wget", "exit 0"));
    harness.unlock();
  }

  // Ends in '/', so callers append a file name directly: note 3 gives <harness
  // folder>/downloads/3/.
  std::string noteFolder(int id) const {
    return harness.folder.path() + "/downloads/" + std::to_string(id) + "/";
  }

  // Members are built in declaration order, so the folder and the path guard exist before the
  // harness is made, and the harness is destroyed before them.
  TempFolder bin;
  download_test::PathGuard path{bin.path()};
  BotHarness harness;
};

TEST_F(CaptureLinksTest, OtherActionsRecordLinksAndFetchNothing) {
  for (const char* action : {"store", "todo", "idea", "buy", "remind"}) {
    for (const ScanCase& scan : scanCases()) {
      SCOPED_TRACE(std::string(action) + " " + scan.name);
      // The url table keeps the rows of every earlier note, so the count is taken before each
      // note; the empty-text row can then check that it added nothing.
      const int urlsBefore = download_test::countRows(harness.bot.database(), "url");
      harness.fromOwner(std::string(action) + ":" + scan.text);
      const auto replies = harness.replies();
      const auto id = storedId(replies);
      if (scan.text.empty()) {  // nothing stored, nothing recorded
        EXPECT_TRUE(replies.empty());
        EXPECT_EQ(download_test::countRows(harness.bot.database(), "url"), urlsBefore);
        continue;
      }
      ASSERT_TRUE(id.has_value());
      EXPECT_EQ(replies,
                std::vector<std::string>{"Stored. (messageId: " + std::to_string(*id) + ")"});
      EXPECT_EQ(urlRows(harness.bot.database(), *id), scan.links);
      // No note folder means no download was started for this action.
      EXPECT_FALSE(download_test::exists(noteFolder(*id)));
    }
  }
}

TEST_F(CaptureLinksTest, DownloadNotesWriteOneListFilePerLink) {
  for (const ScanCase& scan : scanCases()) {
    // Empty text stores no note and gives no id, so there is nothing to check here.
    if (scan.text.empty()) continue;
    SCOPED_TRACE(scan.name);
    harness.fromOwner("download:" + scan.text);
    std::vector<std::string> others;
    // Waits for one outcome per link; the other replies are gathered apart, and storedId reads the
    // note's id from its "Stored." line. A row with no links waits for none.
    const auto outcomes =
        download_test::waitForOutcomes(*harness.bot.replyQueue(), scan.links.size(), &others);
    const auto id = storedId(others);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(urlRows(harness.bot.database(), *id), scan.links);

    std::vector<std::string> expected;
    // List files are numbered from 0 in link order, each holding one link: OneLinkALine expects
    // 0.txt, 1.txt and 2.txt.
    for (size_t n = 0; n < scan.links.size(); ++n) {
      EXPECT_EQ(readFile(noteFolder(*id) + std::to_string(n) + ".txt"), scan.links[n]) << n;
      expected.push_back("Download succeeded: " + scan.links[n]);
    }
    // The file numbered one past the last link must be absent, so no extra list was written.
    EXPECT_FALSE(
        download_test::exists(noteFolder(*id) + std::to_string(scan.links.size()) + ".txt"));
    // Both sides are sorted before comparing, so outcomes that arrive in a different order from
    // the links still match.
    EXPECT_EQ(outcomes, download_test::sorted(expected));
  }
}

}  // namespace
