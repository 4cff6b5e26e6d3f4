// Searching notes and links, the listings of show, and the statements' query plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bot/common/sql_text.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;

// A bot with these notes stored, ids 1, 2, ...
class Notes : public testing::Test {
 protected:
  // Notes are stored directly, without the chat, so the first gets id 1; storeNote returns -1 on
  // failure. The replies this produces are dropped.
  void store(const std::vector<std::string>& texts) {
    ASSERT_TRUE(harness.initialised);
    for (const std::string& text : texts)
      ASSERT_NE(harness.bot.feature<NotesFeature>()->storeNote(text.c_str()), -1);
    harness.replies();
  }
  // The replies of a search, the hit lines sorted (the order is the database's), the closing
  // reply last.
  Lines searchSorted(const char* query, bool urlsOnly) {
    harness.bot.feature<ReadingFeature>()->search(query, urlsOnly);
    Lines replies = harness.replies();
    // The closing reply stays last, and an empty reply list is left as it is.
    if (!replies.empty()) std::sort(replies.begin(), replies.end() - 1);
    return replies;
  }

  BotHarness harness;
};

TEST_F(Notes, QuerySyntax) {
  store({"apple banana", "apple cherry", "banana cherry durian", "application form",
         "cherry banana"});
  struct Case {
    const char* query;
    Lines hits;
  };
  // apple matches whole words only, so application is found only by the prefix query appl*.
  // Matching ignores case, and NOT, OR, parentheses and quoted phrases are all handed to the
  // engine.
  const Case cases[] = {
      {"apple", {"1: apple banana", "2: apple cherry"}},
      {"APPLE", {"1: apple banana", "2: apple cherry"}},
      {"apple banana", {"1: apple banana"}},
      {"apple AND banana", {"1: apple banana"}},
      {"apple OR durian", {"1: apple banana", "2: apple cherry", "3: banana cherry durian"}},
      {"banana NOT apple", {"3: banana cherry durian", "5: cherry banana"}},
      {"(apple OR durian) AND cherry", {"2: apple cherry", "3: banana cherry durian"}},
      {"cherry NOT (apple OR durian)", {"5: cherry banana"}},
      {"\"banana cherry\"", {"3: banana cherry durian"}},
      {"appl*", {"1: apple banana", "2: apple cherry", "4: application form"}},
      {"kiwi", {}},
  };
  for (const Case& c : cases) {
    Lines expected = c.hits;
    expected.push_back("Search finished.");
    EXPECT_EQ(searchSorted(c.query, false), expected) << c.query;
  }
}

TEST_F(Notes, RejectedAndEmptyQueries) {
  store({"apple banana"});
  struct Case {
    const char* query;
    bool urlsOnly;
    const char* error;
  };
  // Each rejected query replies with the engine's message, which quotes it in brackets, then the
  // bot's error line. An empty or null query gives the empty-statement error, with or without
  // urlsOnly.
  const Case cases[] = {
      {"(apple", false, "malformed MATCH expression: [(apple]"},
      {"apple AND", false, "malformed MATCH expression: [apple AND]"},
      {"\"apple", true, "malformed MATCH expression: [\"apple]"},
      {"') OR 1=1 --", false, "malformed MATCH expression: [') OR 1=1 --]"},
      {"", false, "Empty SQL statement"},
      {"", true, "Empty SQL statement"},
      {nullptr, false, "Empty SQL statement"},
  };
  for (const Case& c : cases) {
    harness.bot.feature<ReadingFeature>()->search(c.query, c.urlsOnly);
    EXPECT_EQ(harness.replies(), (Lines{c.error, "ERROR: Could not perform search."}))
        << (c.query ? c.query : "(null)");
  }
}

TEST_F(Notes, SearchThroughTheCommands) {
  store({"plumber on monday"});
  harness.unlock();
  harness.fromOwner("search:plumber");
  // A search with nothing after the colon ends the same way as an empty query.
  harness.fromOwner("search:");
  EXPECT_EQ(harness.replies(), (Lines{"1: plumber on monday", "Search finished.",
                                      "Empty SQL statement", "ERROR: Could not perform search."}));
}

// Links belong to note ids. With a text row that has no note, the text rowids run one ahead of
// the note ids, and the link search must still find each note's own links.
TEST_F(Notes, LinkSearchGoesByNoteIdWhenNumberingsDiffer) {
  ASSERT_TRUE(harness.initialised);
  // The stray text row takes rowid 1 with no note, so the three notes below get text rowids 2 to
  // 4.
  ASSERT_TRUE(harness.bot.database().execute("INSERT INTO messages(contents) VALUES('stray')"));
  harness.unlock();
  harness.fromOwner("todo:apple at http://a.example/1 and www.a.example");
  harness.fromOwner("idea:banana at http://b.example/2");
  harness.fromOwner("store:cherry, no link");
  harness.replies();
  ASSERT_EQ(queryRows(harness.bot.database(), "SELECT id, messageId FROM message ORDER BY id"),
            (Lines{"1|2", "2|3", "3|4"}));

  // Hits are numbered by note id: note 1's two links come from its text at rowid 2.
  EXPECT_EQ(searchSorted("apple", true),
            (Lines{"1: http://a.example/1", "1: www.a.example", "Search finished."}));
  EXPECT_EQ(searchSorted("banana", true), (Lines{"2: http://b.example/2", "Search finished."}));
  EXPECT_EQ(searchSorted("apple OR banana OR cherry", true),
            (Lines{"1: http://a.example/1", "1: www.a.example", "2: http://b.example/2",
                   "Search finished."}));
  // The stray text has no note, so it yields no link line.
  EXPECT_EQ(searchSorted("stray", true), (Lines{"Search finished."}));
  EXPECT_EQ(searchSorted("banana", false),
            (Lines{"2: banana at http://b.example/2", "Search finished."}));
  // show:2 goes by note id, so it shows banana, whose text is at rowid 3.
  harness.fromOwner("show:2");
  EXPECT_EQ(harness.replies(), (Lines{"banana at http://b.example/2", "Show finished."}));
}

TEST_F(Notes, LinkSearchWhenNumberingsAgree) {
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("todo:apple http://a.example/1");
  harness.fromOwner("todo:banana http://b.example/2");
  harness.replies();
  EXPECT_EQ(searchSorted("banana", true), (Lines{"2: http://b.example/2", "Search finished."}));
}

TEST_F(Notes, ShowListings) {
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  for (const char* command : {"todo:milk", "idea:kite", "todo:bread", "custom:Today"}) {
    harness.fromOwner(command);
  }
  // Note 3 is marked deleted; the listings below show where it still appears.
  harness.fromOwner("delete:3");
  harness.replies();
  struct Case {
    const char* argument;
    Lines listed;
  };
  const Case cases[] = {
      {"2", {"kite"}},
      {"3abc", {"bread"}},
      {" 1", {"milk"}},
      {"999", {}},
      {"0", {}},
      {"-3", {}},
      {"abc", {}},
      {"todo", {"milk", "bread"}},  // the deleted note too
      {"Todo", {}},
      {"Today", {"todo:bread"}},  // an action name (the custom answer's), not the day
      {"", {}},
  };
  for (const Case& c : cases) {
    harness.bot.feature<ReadingFeature>()->show(c.argument);
    Lines replies = harness.replies();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), "Show finished.") << c.argument;
    replies.pop_back();
    EXPECT_EQ(replies, c.listed) << c.argument;
  }
  // A null argument lists nothing and still closes.
  harness.bot.feature<ReadingFeature>()->show(nullptr);
  EXPECT_EQ(harness.replies(), Lines{"Show finished."});
}

TEST_F(Notes, ShowReportsRowsWithoutTextAndFailures) {
  store({"kept"});
  Database& database = harness.bot.database();
  ASSERT_TRUE(database.execute(
      "INSERT INTO messages(contents) VALUES(NULL);"
      "INSERT INTO message(messageId, added, action, showCount, readCount, deleted) "
      "VALUES(last_insert_rowid(), 0, 'empty', 0, 0, 0);"));
  harness.bot.feature<ReadingFeature>()->show("empty");
  EXPECT_EQ(harness.replies(), (Lines{"No data returned.", "Show finished."}));
  // With the note table dropped, show fails and replies the engine's message before its error
  // line.
  ASSERT_TRUE(database.execute("DROP TABLE message;"));
  harness.bot.feature<ReadingFeature>()->show("1");
  EXPECT_EQ(harness.replies(), (Lines{"no such table: message", "ERROR: Could not show message."}));
}

// Sets the process's local time zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    // The current TZ is saved so the destructor can restore it, or remove it if there was none.
    // tzset applies each change to the C time functions.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Today's local midnight as the day listing defines it: the date of now (on the bot's wall
// clock) at 00:00:00, with the daylight-saving flag of now.
int64_t todaysMidnight(Env& env) {
  const std::time_t now = static_cast<std::time_t>(env.wallMillis() / 1000);
  std::tm local{};
  localtime_r(&now, &local);
  // Keeping tm_isdst from now lets mktime pick the offset. On a day when daylight saving changes,
  // midnight follows now's flag, as the listing does.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  return std::mktime(&local);
}

// In a zone half an hour off the hour, so that a window in UTC would be caught.
TEST_F(Notes, TodayIsLocalMidnightToPlusOneDayInclusive) {
  LocalZone zone("America/St_Johns");
  store({"before", "at start", "midday", "at end", "after"});
  // If midnight passes between computing start and the listing, the check inside the loop sees a
  // new day and the listing runs again.
  for (int attempt = 0; attempt < 2; ++attempt) {  // once more if midnight passes meanwhile
    const int64_t start = todaysMidnight(harness.env);
    // The five times are one second before midnight, midnight, noon, exactly one day later, and
    // one second past that. The window includes both ends, so the middle three are listed.
    const int64_t added[] = {start - 1, start, start + 43200, start + 86400, start + 86401};
    for (int i = 0; i < 5; ++i) {
      // The five notes were stored in order, so note i + 1 gets the i-th time.
      const std::string update = "UPDATE message SET added=" + std::to_string(added[i]) +
                                 " WHERE id=" + std::to_string(i + 1);
      ASSERT_TRUE(harness.bot.database().execute(update.c_str()));
    }
    harness.bot.feature<ReadingFeature>()->show("today");
    const Lines replies = harness.replies();
    if (todaysMidnight(harness.env) != start) continue;
    EXPECT_EQ(replies, (Lines{"at start", "midday", "at end", "Show finished."}));
    return;
  }
  FAIL() << "the day changed twice";
}

// The note, link and listing statements are driven by the full-text index or the lookup
// indexes: none reads the whole of message or url, or the whole full-text table.
Lines planProblems(Database& database, const std::string& statement) {
  Lines problems;
  const Lines plan = queryRows(database, "EXPLAIN QUERY PLAN " + statement);
  if (plan.empty()) problems.push_back("no plan: " + std::string(database.lastError()));
  for (const std::string& row : plan) {
    // id|parent|notused|detail
    size_t at = 0;
    // Each plan row is 'id|parent|notused|detail'. Skipping three bars gives the detail, so
    // '3|0|0|SCAN message' yields 'SCAN message'; if a bar is missing, the whole row is checked.
    for (int bars = 0; bars < 3 && at != std::string::npos; ++bars) at = row.find('|', at + 1);
    const std::string detail = at == std::string::npos ? row : row.substr(at + 1);
    for (const char* table : {"message", "url"}) {
      const std::string scan = std::string("SCAN ") + table;
      // The exact table name, or the name followed by a blank, flags a full scan of message or
      // url. A table whose name only begins with it, such as messages, is not flagged.
      if (detail == scan || detail.rfind(scan + " ", 0) == 0) problems.push_back(detail);
    }
    // Index 0 of the virtual table is the plan this check counts as reading the whole full-text
    // table.
    if (detail.find("VIRTUAL TABLE INDEX 0:") != std::string::npos) problems.push_back(detail);
  }
  return problems;
}

TEST_F(Notes, QueryPlansUseTheIndexes) {
  store({"apple", "pear"});
  Database& database = harness.bot.database();
  // indexesReady must hold before the plans mean anything.
  ASSERT_TRUE(database.indexesReady());
  const std::string statements[] = {
      sql::searchNotes("apple"), sql::searchLinks("apple OR pear"), sql::listById(2),
      sql::listByDay(0, 86400),  sql::listByAction("todo"),
  };
  for (const std::string& statement : statements) {
    EXPECT_EQ(planProblems(database, statement), Lines{}) << statement;
  }
  // The check itself sees a full scan once the indexes are gone.
  ASSERT_TRUE(
      database.execute("DROP INDEX message_messageId_index; DROP INDEX url_messageId_index; "
                       "DROP INDEX message_action_index; DROP INDEX message_added_index;"));
  EXPECT_NE(planProblems(database, sql::searchNotes("apple")), Lines{});
  EXPECT_NE(planProblems(database, sql::searchLinks("apple")), Lines{});
}

// A search with many hits replies every hit, each once, then the closing line.
TEST_F(Notes, ThousandHitsAllArriveBeforeTheClosingLine) {
  ASSERT_TRUE(harness.initialised);
  // All 2,000 inserts run in one transaction; the expected lines below show that each note's id
  // and text number agree, from 1 to 1000.
  std::string inserts = "BEGIN;";
  for (int i = 1; i <= 1000; ++i) {
    inserts += "INSERT INTO messages(contents) VALUES('hit " + std::to_string(i) +
               "'); INSERT INTO message(messageId, added, action, showCount, readCount, deleted) "
               "VALUES(last_insert_rowid(), 0, 'store', 0, 0, 0);";
  }
  inserts += "COMMIT;";
  ASSERT_TRUE(harness.bot.database().execute(inserts.c_str()));
  harness.bot.feature<ReadingFeature>()->search("hit", false);
  const Lines replies = harness.replies();
  // 1000 hit lines, then the closing line.
  ASSERT_EQ(replies.size(), 1001u);
  EXPECT_EQ(replies.back(), "Search finished.");
  Lines hits(replies.begin(), replies.end() - 1);
  // The hit order is the database's, so both lists are sorted as strings before comparing.
  std::sort(hits.begin(), hits.end());
  Lines expected;
  for (int i = 1; i <= 1000; ++i)
    expected.push_back(std::to_string(i) + ": hit " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hits, expected);
}

}  // namespace
