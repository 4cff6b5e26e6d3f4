// The index of downloaded pages on real database files: storing a download's documents, the
// ranking and snippets of a search, queries the engine cannot read, and which downloads are
// still to be read.
#include "bot/pages/page_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "db/schema.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;

// A note database file with the download table and the page index.
class PageIndexTest : public testing::Test {
 protected:
  // Every test here works on a fresh notes.db in a temporary folder. createTables runs last, after
  // the download table exists; without it search fails, as the older-file test below shows.
  void SetUp() override {
    ASSERT_TRUE(database.open(folder.file("notes.db").c_str(), true));
    ASSERT_TRUE(database.execute(kDownloadTableStatement));
    ASSERT_TRUE(index.createTables());
  }

  // A download row of note `messageId` in state `state`; its row.
  DownloadRow addDownload(int32_t messageId, const std::string& link,
                          const std::string& state = "succeeded") {
    // The list file and folder come from messageId, so note 7 gives '/d/7/0.txt' and '/d/7/', and
    // urlId is always 0. The link and state go into the statement as they are, so the values
    // passed here hold no single quote.
    const std::string sql =
        "INSERT INTO download(messageId, urlId, link, listFile, folder, state) VALUES(" +
        std::to_string(messageId) + ", 0, '" + link + "', '/d/" + std::to_string(messageId) +
        "/0.txt', '/d/" + std::to_string(messageId) + "/', '" + state + "')";
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void, and this one returns the row.
    EXPECT_TRUE(database.execute(sql.c_str())) << database.lastError();
    DownloadRow row;
    // The row is read back through the index by the rowid just inserted, so the DownloadRow later
    // given to store carries the id the database assigned.
    EXPECT_TRUE(index.downloadRow(database.lastInsertId(), &row));
    return row;
  }

  // The hits of `query` as "note|link|snippet", best first.
  Lines search(const char* query) {
    std::vector<PageHit> hits;
    // A failed search is reported with the database's last error, but still yields the lines of
    // whatever hits holds, so the comparison that follows fails too.
    EXPECT_TRUE(index.search(query, &hits)) << database.lastError();
    Lines lines;
    for (const PageHit& hit : hits) {
      // Flattening each hit into one string lets a whole result be compared with a single
      // EXPECT_EQ, in the order search returned it.
      lines.push_back(std::to_string(hit.messageId) + "|" + hit.link + "|" + hit.snippet);
    }
    return lines;
  }
  // The links of the hits, best first.
  Lines links(const char* query) {
    std::vector<PageHit> hits;
    EXPECT_TRUE(index.search(query, &hits)) << database.lastError();
    Lines lines;
    for (const PageHit& hit : hits) lines.push_back(hit.link);
    return lines;
  }

  // Members are destroyed in reverse order. index holds a pointer to database and goes first;
  // folder holds the database file and goes last.
  TempFolder folder;
  Database database;
  PageIndex index{&database};
};

TEST_F(PageIndexTest, StoredDocumentsAreFoundWithTheirNoteLinkAndMarkedSnippet) {
  // Each document is a file, a title and a body. This body is short, so its whole text, line break
  // included, comes back as the snippet with no ellipsis.
  ASSERT_TRUE(index.store(addDownload(7, "http://a.example/manual.pdf"),
                          {{"/d/7/manual.pdf", "Pump manual",
                            "Open the valve before you start the pump.\nClose it after."}}));
  ASSERT_TRUE(index.store(addDownload(8, "http://b.example/"),
                          {{"/d/8/index.html", "Garden", "Roses and tulips grow here."}}));

  EXPECT_EQ(search("valve"),
            Lines{"7|http://a.example/manual.pdf|Open the [valve] before you start the pump.\n"
                  "Close it after."});
  // The upper-case query finds the lower-case word, while the snippet keeps the stored text's
  // case.
  EXPECT_EQ(search("TULIPS"), Lines{"8|http://b.example/|Roses and [tulips] grow here."});
  // The title is searched too; the snippet then shows it.
  EXPECT_EQ(search("garden"), Lines{"8|http://b.example/|[Garden]"});
  // A query with no match is not a failure: search returns true with no hits.
  EXPECT_EQ(search("kiwi"), Lines{});
  // The words of notes are not pages.
  EXPECT_EQ(queryRows(database, "SELECT count(*) FROM messages"), Lines{"0"});
}

TEST_F(PageIndexTest, LongBodiesGiveAShortSnippetAroundTheMatch) {
  std::string body;
  // The body is 500 filler words, the needle, then 500 tail words: 8,787 characters in all (4,890
  // + 7 + 3,890). A snippet under 300 characters must therefore cut text away and show kEllipsis
  // at a cut.
  for (int i = 0; i < 500; ++i) body += "filler" + std::to_string(i) + " ";
  body += "needle ";
  for (int i = 0; i < 500; ++i) body += "tail" + std::to_string(i) + " ";
  // The title is empty, so the only match is in the body.
  ASSERT_TRUE(index.store(addDownload(1, "http://x/"), {{"/d/1/x", "", body}}));
  const Lines hits = search("needle");
  ASSERT_EQ(hits.size(), 1u);
  const std::string& snippet = hits.front();
  EXPECT_NE(snippet.find("[needle]"), std::string::npos) << snippet;
  EXPECT_NE(snippet.find(PageIndex::kEllipsis), std::string::npos) << snippet;
  EXPECT_LT(snippet.size(), 300u) << snippet;
}

TEST_F(PageIndexTest, HitsComeBestFirst) {
  const std::string filler =
      " lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor";
  struct Page {
    const char* link;
    std::string title;
    std::string body;
  };
  // A title hit beats body hits; more hits beat fewer; the same hit in a short page beats it in
  // a long one.
  const Page pages[] = {
      {"http://once-long/", "Notes", "otter" + filler + filler + filler + filler},
      {"http://title/", "Otter", "about rivers" + filler},
      {"http://thrice/", "Notes", "otter otter otter" + filler},
      {"http://once-short/", "Notes", "otter" + filler},
      {"http://none/", "Notes", "beaver" + filler},
  };
  // Each page gets its own download, notes 1 to 5, so the links alone tell the hits apart.
  int32_t note = 1;
  for (const Page& page : pages) {
    ASSERT_TRUE(index.store(addDownload(note++, page.link), {{"/f", page.title, page.body}}));
  }
  // The beaver page holds no otter and is absent. The order checks three things: the title hit
  // before body hits, three hits before one, and the short page before the one with the filler
  // four times.
  EXPECT_EQ(links("otter"),
            (Lines{"http://title/", "http://thrice/", "http://once-short/", "http://once-long/"}));
  // A word that only one page holds counts more than one that most hold.
  const Lines either = links("notes OR beaver");
  ASSERT_EQ(either.size(), 4u);
  EXPECT_EQ(either.front(), "http://none/");
}

TEST_F(PageIndexTest, QuerySyntaxIsTheFullTextEnginesAndQueriesStayText) {
  ASSERT_TRUE(index.store(addDownload(1, "http://1/"), {{"/1", "", "apple banana"}}));
  ASSERT_TRUE(index.store(addDownload(2, "http://2/"), {{"/2", "", "apple cherry"}}));
  // The apostrophes check that a quote inside a stored text or a query is read as part of the
  // words, not as the end of an SQL string.
  ASSERT_TRUE(index.store(addDownload(3, "http://3/"), {{"/3", "", "it's o'clock"}}));
  struct Case {
    const char* query;
    Lines links;
  };
  const Case cases[] = {
      {"apple banana", {"http://1/"}},
      {"apple NOT banana", {"http://2/"}},
      {"\"apple cherry\"", {"http://2/"}},
      {"ban*", {"http://1/"}},
      {"cherry OR banana", {"http://1/", "http://2/"}},
      {"o'clock", {"http://3/"}},
  };
  for (const Case& c : cases) {
    Lines found = links(c.query);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.links) << c.query;
  }
  // A query never becomes SQL: the table is still there afterwards.
  std::vector<PageHit> ignored;
  // The return value does not matter here, only that the pageFile table still holds the three rows
  // stored above.
  index.search("x'); DROP TABLE pageFile; --", &ignored);
  EXPECT_EQ(queryRows(database, "SELECT count(*) FROM pageFile"), Lines{"3"});
}

TEST_F(PageIndexTest, AQueryTheEngineCannotReadFailsWithItsText) {
  ASSERT_TRUE(index.store(addDownload(1, "http://1/"), {{"/1", "", "apple"}}));
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"\"apple", "malformed MATCH expression: [\"apple]"},
      {"apple AND", "malformed MATCH expression: [apple AND]"},
      {"", "Empty SQL statement"},
  };
  for (const Case& c : cases) {
    std::vector<PageHit> hits;
    // A failed search leaves hits empty. The database's last error is the engine's own message,
    // which quotes the query in brackets.
    EXPECT_FALSE(index.search(c.query, &hits)) << c.query;
    EXPECT_TRUE(hits.empty());
    EXPECT_STREQ(database.lastError(), c.error) << c.query;
  }
}

TEST_F(PageIndexTest, StoringADownloadAgainReplacesItsDocumentsAndMarksItDone) {
  const DownloadRow first = addDownload(1, "http://1/");
  const DownloadRow second = addDownload(2, "http://2/");
  // Pending and failed downloads are never offered for reading; only the two succeeded ones are,
  // in id order.
  addDownload(3, "http://3/", "pending");
  addDownload(4, "http://4/", "failed");
  std::vector<DownloadRow> unread;
  ASSERT_TRUE(index.unindexedDownloads(&unread));
  ASSERT_EQ(unread.size(), 2u);
  EXPECT_EQ(unread[0].id, first.id);
  EXPECT_EQ(unread[0].messageId, 1);
  EXPECT_EQ(unread[0].link, "http://1/");
  EXPECT_EQ(unread[0].listFile, "/d/1/0.txt");
  EXPECT_EQ(unread[0].folder, "/d/1/");
  EXPECT_EQ(unread[1].id, second.id);

  // Storing first a second time drops old.html and its text, so walrus is no longer found.
  ASSERT_TRUE(index.store(first, {{"/d/1/old.html", "", "walrus"}}));
  ASSERT_TRUE(index.store(first, {{"/d/1/a.html", "", "narwhal"}, {"/d/1/b.html", "", "orca"}}));
  // Nothing to read is remembered too: it is not tried again.
  ASSERT_TRUE(index.store(second, {}));
  EXPECT_EQ(links("walrus"), Lines{});
  // Each stored file is its own hit, so the two files of download 1 give its link twice.
  EXPECT_EQ(links("narwhal OR orca"), (Lines{"http://1/", "http://1/"}));
  EXPECT_EQ(queryRows(database, "SELECT downloadId, messageId, file FROM pageFile ORDER BY id"),
            (Lines{std::to_string(first.id) + "|1|/d/1/a.html",
                   std::to_string(first.id) + "|1|/d/1/b.html"}));
  EXPECT_EQ(queryRows(database, "SELECT count(*) FROM page"), Lines{"2"});
  // Storing first twice still leaves one pageDone row for it. Ordered by downloadId, the rows are
  // first's 'indexed' and second's 'not indexed'.
  EXPECT_EQ(queryRows(database, "SELECT outcome FROM pageDone ORDER BY downloadId"),
            (Lines{"indexed", "not indexed"}));
  unread.clear();
  ASSERT_TRUE(index.unindexedDownloads(&unread));
  // Every succeeded download now has a pageDone row, so none is left to read.
  EXPECT_TRUE(unread.empty());
}

TEST_F(PageIndexTest, EachDatabaseHasItsOwnIndexAndOlderFilesGainIt) {
  // A file of an older version: the note tables and downloads, no page index.
  Database older;
  ASSERT_TRUE(older.open(folder.file("older.db").c_str(), true));
  ASSERT_TRUE(older.execute(kDownloadTableStatement));
  ASSERT_TRUE(
      older.execute("INSERT INTO download(messageId, urlId, link, listFile, folder, "
                    "state) VALUES(5, 0, 'http://old/', '/o/0.txt', '/o/', 'succeeded')"));
  PageIndex olderIndex(&older);
  std::vector<PageHit> hits;
  // Before createTables the older file has no index tables, so search fails instead of finding
  // nothing.
  EXPECT_FALSE(olderIndex.search("seal", &hits));
  ASSERT_TRUE(olderIndex.createTables());
  ASSERT_TRUE(olderIndex.createTables());  // again: nothing changes
  std::vector<DownloadRow> unread;
  ASSERT_TRUE(olderIndex.unindexedDownloads(&unread));
  ASSERT_EQ(unread.size(), 1u);
  ASSERT_TRUE(olderIndex.store(unread[0], {{"/o/seal.html", "", "seal"}}));

  ASSERT_TRUE(index.store(addDownload(1, "http://new/"), {{"/n", "", "seal"}}));
  // Both files now hold a page with seal, yet each index finds only the page in its own database.
  EXPECT_TRUE(olderIndex.search("seal", &hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].link, "http://old/");
  EXPECT_EQ(hits[0].messageId, 5);
  EXPECT_EQ(links("seal"), Lines{"http://new/"});
}

}  // namespace
