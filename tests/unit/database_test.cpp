// Database and schema against real SQLite files in a temporary folder.
#include "db/database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/schema.h"
#include "tests/unit/bot_harness.h"

using namespace tamberlin;

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Marker put in place of an SQL NULL column, so a NULL cell can be told apart from an empty string
// when rows are compared; CallbackSeesEveryRowWhateverItReturns expects it for the row inserted
// with a NULL url.
constexpr const char* kNull = "<NULL>";

// Row callback for Database::execute: `context` must point to a Rows, and each call appends one
// row with every column as text. Returning 0 asks to go on, though the callback test shows the
// database keeps delivering rows even when the callback returns nonzero.
int collectRow(void* context, int columnCount, char** columns) {
  Row row;
  for (int i = 0; i < columnCount; ++i) row.push_back(columns[i] ? columns[i] : kNull);
  static_cast<Rows*>(context)->push_back(std::move(row));
  return 0;
}

// Every row of `sql`; a failure is reported with the database's text.
Rows query(Database& db, const char* sql) {
  Rows rows;
  // EXPECT rather than ASSERT, because this helper returns a value; a failing query is reported
  // and then yields whatever rows were collected, usually none.
  EXPECT_TRUE(db.execute(sql, collectRow, &rows)) << sql << ": " << db.lastError();
  return rows;
}

// The one value of a one-row, one-column result. Any other shape gives a text no test expects, so
// a wrong row count shows up as a mismatch instead of an out-of-range index.
std::string single(Database& db, const char* sql) {
  Rows rows = query(db, sql);
  return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<not one value>";
}

// The pairs (name, sql or table) of sqlite_master entries of one type.
std::set<std::pair<std::string, std::string>> masterEntries(Database& db, const char* sql) {
  std::set<std::pair<std::string, std::string>> entries;
  // The query must select at least two columns, or at() throws. Collecting into a set makes the
  // comparison ignore the order in which sqlite_master lists its entries.
  for (const Row& row : query(db, sql)) entries.emplace(row.at(0), row.at(1));
  return entries;
}

// The four indexes the schema is expected to create. The file-upgrade test drops exactly these and
// then expects them back after a reopen.
const std::set<std::string> kIndexNames = {"message_action_index", "message_added_index",
                                           "message_messageId_index", "url_messageId_index"};

// The `sql IS NOT NULL` filter leaves out the indexes SQLite makes on its own for UNIQUE and
// PRIMARY KEY constraints, whose sql column is NULL.
std::set<std::string> indexNames(Database& db) {
  std::set<std::string> names;
  for (const Row& row : query(db,
                              "SELECT name FROM sqlite_master WHERE type='index' AND sql "
                              "IS NOT NULL")) {
    names.insert(row.at(0));
  }
  return names;
}

// Stores a note the way the tests expect it: the text goes into the full-text table `messages`,
// then a bookkeeping row in `message` points at it. The text is pasted into the statement as
// written, so it must not contain a single quote.
void storeNote(Database& db, const char* text) {
  std::string note = std::string("INSERT INTO messages(contents) VALUES('") + text + "')";
  ASSERT_TRUE(db.execute(note.c_str())) << db.lastError();
  // lastInsertId is read before the second insert runs, so it is the rowid of the text just stored
  // in `messages`.
  std::string bookkeeping =
      "INSERT INTO message(messageId, added, action, showCount, readCount, deleted) VALUES(" +
      std::to_string(db.lastInsertId()) + ", 1000, 'store', 0, 0, 0)";
  ASSERT_TRUE(db.execute(bookkeeping.c_str())) << db.lastError();
}

// Each test gets a fresh temporary folder and a Database that is not yet open.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

  // Creates the file with the full schema. A true indexesReady() confirms the indexes were made as
  // well.
  void openNew() {
    ASSERT_TRUE(db.open(path.c_str(), true)) << db.lastError();
    ASSERT_TRUE(db.indexesReady());
  }

  TempFolder folder;
  // Members are initialised in declaration order, so `folder` exists before file() is called on it
  // here. Moving this member above `folder` would break that.
  const std::string path = folder.file("notes.db");
  Database db;
};

TEST_F(DatabaseTest, CreateMakesExactlyTheSchemaTablesAndTheIndexes) {
  // Leaves an error text behind, so the empty lastError checked just after the open proves that a
  // successful open clears it.
  ASSERT_FALSE(db.execute("SELECT 1"));  // closed: leaves an error text that the open clears
  ASSERT_TRUE(db.open(path.c_str(), true)) << db.lastError();
  EXPECT_STREQ(db.lastError(), "");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(db.indexesReady());

  // Each schema statement made one table, stored as written; the full-text table brings the
  // shadow tables of its module, and nothing else exists.
  std::set<std::pair<std::string, std::string>> expected;
  // Names in the order the statements are expected in kSchemaStatements; each statement is paired
  // with a name by its position.
  const char* const names[] = {"category", "filter", "url", "messages", "message"};
  int count = 0;
  // kSchemaStatements ends with a nullptr. The ASSERT_LT stops the loop before names[] would be
  // read past its five entries if more statements were added.
  for (const char* const* statement = kSchemaStatements; *statement != nullptr; ++statement) {
    ASSERT_LT(count, 5);
    std::string sql = *statement;
    // sqlite_master keeps the CREATE text without its final semicolon, so the semicolon is checked
    // and then removed before comparing.
    ASSERT_EQ(sql.back(), ';');
    sql.pop_back();
    expected.emplace(names[count++], sql);
  }
  EXPECT_EQ(count, 5);
  // The ESCAPE makes `_` literal, so only names starting with `messages_` count as the full-text
  // module's shadow tables. Everything else must equal the schema statements exactly.
  EXPECT_EQ(masterEntries(db,
                          "SELECT name, sql FROM sqlite_master WHERE type='table' AND name "
                          "NOT LIKE 'messages\\_%' ESCAPE '\\'"),
            expected);
  // Every shadow table is paired with the same tag, so only their names are compared and not their
  // generated SQL.
  EXPECT_EQ(masterEntries(db,
                          "SELECT name, 'shadow' FROM sqlite_master WHERE type='table' AND "
                          "name LIKE 'messages\\_%' ESCAPE '\\'"),
            (std::set<std::pair<std::string, std::string>>{{"messages_content", "shadow"},
                                                           {"messages_docsize", "shadow"},
                                                           {"messages_segdir", "shadow"},
                                                           {"messages_segments", "shadow"},
                                                           {"messages_stat", "shadow"}}));
  EXPECT_EQ(single(db, "SELECT sql FROM sqlite_master WHERE name='messages'"),
            "CREATE VIRTUAL TABLE messages USING fts4(contents)");
  // tbl_name checks that each index sits on the right table, not only that it exists.
  EXPECT_EQ(masterEntries(db,
                          "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND "
                          "sql IS NOT NULL"),
            (std::set<std::pair<std::string, std::string>>{{"message_action_index", "message"},
                                                           {"message_added_index", "message"},
                                                           {"message_messageId_index", "message"},
                                                           {"url_messageId_index", "url"}}));
  for (const char* table : names) {
    EXPECT_EQ(single(db, (std::string("SELECT count(*) FROM ") + table).c_str()), "0") << table;
  }
}

// Three notes are stored with ids 1, 2 and 3. `(apple OR banana)` matches 1 and 2, and `NOT pie`
// removes 1, leaving only note 2. Parentheses and NOT work only with the enhanced syntax, under
// which an unbalanced parenthesis is an error.
TEST_F(DatabaseTest, FullTextTableTakesTheEnhancedQuerySyntax) {
  openNew();
  storeNote(db, "apple pie");
  storeNote(db, "banana bread");
  storeNote(db, "cherry");
  EXPECT_EQ(query(db,
                  "SELECT message.id, messages.contents FROM messages INNER JOIN message ON "
                  "messages.rowid=message.messageid WHERE contents MATCH "
                  "'(apple OR banana) NOT pie'"),
            (Rows{{"2", "banana bread"}}));
  EXPECT_FALSE(db.execute("SELECT * FROM messages WHERE contents MATCH '(apple'"));
  EXPECT_STRNE(db.lastError(), "");
}

TEST_F(DatabaseTest, ExistingFileWithoutTablesIsOpenedUnchanged) {
  { std::ofstream empty(path); }
  ASSERT_FALSE(db.execute("SELECT 1"));  // an error text that the open must clear
  ASSERT_TRUE(db.open(path.c_str(), true)) << db.lastError();
  EXPECT_STREQ(db.lastError(), "");
  EXPECT_FALSE(db.indexesReady());
  EXPECT_EQ(single(db, "SELECT count(*) FROM sqlite_master"), "0");
  // The file is still zero bytes: opening it wrote nothing.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // With no tables present, SQLite's own message is passed through unchanged.
  EXPECT_FALSE(db.execute("INSERT INTO messages(contents) VALUES('x')"));
  EXPECT_STREQ(db.lastError(), "no such table: messages");
}

TEST_F(DatabaseTest, ExistingFileKeepsItsRowsAndGainsMissingIndexes) {
  openNew();
  // Dropping every index imitates an older file that has the tables but not the indexes.
  storeNote(db, "kept");
  // An older file: the tables without the indexes.
  for (const std::string& name : kIndexNames) {
    ASSERT_TRUE(db.execute(("DROP INDEX " + name).c_str())) << db.lastError();
  }
  db.close();

  ASSERT_TRUE(db.open(path.c_str(), true)) << db.lastError();  // a CREATE TABLE would fail
  EXPECT_TRUE(db.indexesReady());
  // The reopen recreated all four indexes while keeping the stored note.
  EXPECT_EQ(indexNames(db), kIndexNames);
  EXPECT_EQ(query(db,
                  "SELECT message.id, contents FROM messages JOIN message ON "
                  "messages.rowid=message.messageId"),
            (Rows{{"1", "kept"}}));
}

TEST_F(DatabaseTest, MissingFileWithoutCreateFailsAndCreatesNothing) {
  openNew();
  const std::string missing = folder.file("missing.db");
  // The earlier connection from openNew() is closed as well: isOpen() is false after this failed
  // open.
  EXPECT_FALSE(db.open(missing.c_str(), false));
  EXPECT_STREQ(db.lastError(), "Database not found");
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(std::filesystem::exists(missing));
  // After the failed open, execute reports that the database is not open rather than repeating the
  // earlier text.
  EXPECT_FALSE(db.execute("SELECT 1"));
  EXPECT_STREQ(db.lastError(), "Database not open");
}

TEST_F(DatabaseTest, NullPathClosesAndKeepsTheErrorText) {
  openNew();
  ASSERT_FALSE(db.execute("SELEC 1"));
  const std::string before = db.lastError();
  ASSERT_FALSE(before.empty());

  // A null path fails and closes the connection, but it leaves lastError as it was, so it must
  // equal the text saved before.
  EXPECT_FALSE(db.open(nullptr, true));
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.lastError(), before);
}

TEST_F(DatabaseTest, EmptyPathOpensAPrivateTemporaryDatabase) {
  // An empty file name gives SQLite's private temporary database, which disappears on close. The
  // second open therefore starts with an empty `messages` table.
  ASSERT_TRUE(db.open("", true)) << db.lastError();
  EXPECT_TRUE(db.indexesReady());
  storeNote(db, "gone on close");
  EXPECT_EQ(single(db, "SELECT count(*) FROM messages"), "1");
  db.close();

  ASSERT_TRUE(db.open("", true)) << db.lastError();
  EXPECT_EQ(single(db, "SELECT count(*) FROM messages"), "0");

  // With create false, an empty path counts as a database that is not found.
  EXPECT_FALSE(db.open("", false));
  EXPECT_STREQ(db.lastError(), "Database not found");
}

TEST_F(DatabaseTest, OpenFailureGivesSqliteMessageAndLeavesItClosed) {
  openNew();
  // The parent folder does not exist, so SQLite cannot create the file, and its own message
  // becomes lastError.
  const std::string unreachable = folder.file("no-such-folder/notes.db");
  EXPECT_FALSE(db.open(unreachable.c_str(), true));
  EXPECT_STREQ(db.lastError(), "unable to open database file");
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(db.indexesReady());
}

// Restores the working directory when the test ends, also after a failed assertion.
class WorkingDirectory {
 public:
  // Saves the current directory before changing it, so the destructor can return to it.
  explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    // Uses the error_code overload so a failure to change back cannot throw from the destructor.
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_;
};

// The name would read as a URI opening an in-memory database if SQLite's URI file names were
// enabled. Here it must be a literal relative file name, created in the working directory, which
// is set to the temporary folder.
TEST_F(DatabaseTest, PathThatLooksLikeAUriIsAPlainFileName) {
  WorkingDirectory inFolder(folder.path());
  const char* name = "file:notes.db?mode=memory";
  ASSERT_TRUE(db.open(name, true)) << db.lastError();
  storeNote(db, "on disk");
  db.close();
  // The file exists under its full literal name, and no plain notes.db was made from the part
  // after `file:`.
  EXPECT_TRUE(std::filesystem::exists(folder.file(name)));
  EXPECT_FALSE(std::filesystem::exists(path));

  // Found again as an existing file: no second CREATE TABLE, the note is still there.
  ASSERT_TRUE(db.open(name, false)) << db.lastError();
  EXPECT_EQ(single(db, "SELECT contents FROM messages"), "on disk");
}

TEST_F(DatabaseTest, CreateTablesFailures) {
  // On a database that was never opened, createTables fails with its own handle text.
  EXPECT_FALSE(db.createTables());
  EXPECT_STREQ(db.lastError(), "Invalid database handle");

  openNew();
  // Failing here also closes the database, as isOpen() shows below.
  EXPECT_FALSE(db.createTables());  // the tables exist already
  EXPECT_STREQ(db.lastError(), "Could not create all the required database tables");
  EXPECT_FALSE(db.isOpen());
}

// Each case uses a fresh Database, so no error text or insert id carries over from an earlier
// case. A null SQL pointer and an empty string give the same text.
TEST_F(DatabaseTest, ExecuteFailuresGiveTheirTexts) {
  struct Case {
    bool open;
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {false, "SELECT 1", "Database not open"},
      {true, nullptr, "Empty SQL statement"},
      {true, "", "Empty SQL statement"},
      {true, "SELEC 1", "near \"SELEC\": syntax error"},
      {true, "INSERT INTO nope VALUES(1)", "no such table: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Database database;
    if (c.open) {
      ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
      // Gives lastInsertId a nonzero value, so the check below shows that a failure keeps a real
      // id and not only 0.
      ASSERT_TRUE(database.execute("INSERT INTO url(url) VALUES('x')"));
    }
    const int32_t insertId = database.lastInsertId();
    EXPECT_FALSE(database.execute(c.sql));
    EXPECT_STREQ(database.lastError(), c.error);
    EXPECT_EQ(database.lastInsertId(), insertId);
    EXPECT_EQ(database.isOpen(), c.open);
  }
}

// Only a successful INSERT moves lastInsertId; an UPDATE and a failed INSERT leave it at 2. A
// successful SELECT clears lastError.
TEST_F(DatabaseTest, LastInsertIdFollowsInsertsOnly) {
  openNew();
  ASSERT_TRUE(db.execute("INSERT INTO url(url) VALUES('a')"));
  EXPECT_EQ(db.lastInsertId(), 1);
  ASSERT_TRUE(db.execute("INSERT INTO url(url) VALUES('b')"));
  EXPECT_EQ(db.lastInsertId(), 2);

  ASSERT_TRUE(db.execute("UPDATE url SET visitedCount=1 WHERE id=1"));
  EXPECT_EQ(db.lastInsertId(), 2);
  EXPECT_FALSE(db.execute("INSERT INTO nope VALUES(1)"));
  EXPECT_EQ(db.lastInsertId(), 2);

  ASSERT_TRUE(db.execute("SELECT * FROM url"));
  EXPECT_STREQ(db.lastError(), "");
}

// lastInsertId is 32 bits wide, while the rowid is 64 bits and keeps only its low 32 bits in two's
// complement. For example, 2^31 becomes INT32_MIN, 2^32-1 becomes -1, and 2^32+5 becomes 5.
TEST_F(DatabaseTest, RowIdsBeyond32BitsKeepTheirLow32Bits) {
  openNew();
  const std::pair<int64_t, int32_t> cases[] = {
      {INT64_C(2147483647), INT32_C(2147483647)},
      {INT64_C(2147483648), INT32_MIN},
      {INT64_C(4294967295), -1},
      {INT64_C(4294967296) + 5, 5},
  };
  for (const auto& [rowId, expected] : cases) {
    // Giving an explicit id makes it the rowid that lastInsertId reports.
    const std::string sql = "INSERT INTO url(id, url) VALUES(" + std::to_string(rowId) + ", 'x')";
    ASSERT_TRUE(db.execute(sql.c_str())) << db.lastError();
    EXPECT_EQ(db.lastInsertId(), expected) << rowId;
  }
}

TEST_F(DatabaseTest, CallbackSeesEveryRowWhateverItReturns) {
  openNew();
  // All three INSERTs run in one execute call, so execute handles several statements in one
  // string.
  ASSERT_TRUE(
      db.execute("INSERT INTO url(url) VALUES('a'); INSERT INTO url(url) VALUES(NULL); "
                 "INSERT INTO url(url) VALUES('c')"));
  auto collectAndAskToStop = [](void* context, int count, char** columns) -> int {
    collectRow(context, count, columns);
    return 1;  // would abort a plain sqlite3_exec
  };
  Rows rows;
  EXPECT_TRUE(db.execute("SELECT id, url FROM url ORDER BY id", collectAndAskToStop, &rows))
      << db.lastError();
  EXPECT_EQ(rows, (Rows{{"1", "a"}, {"2", kNull}, {"3", "c"}}));

  // Without a callback the result rows are discarded, and execute still succeeds.
  EXPECT_TRUE(db.execute("SELECT id, url FROM url"));  // rows without a callback are dropped
}

// Closing resets lastInsertId, changedRows and indexesReady, but keeps the last error text. A
// second close changes nothing.
TEST_F(DatabaseTest, CloseTwiceIsHarmless) {
  openNew();
  ASSERT_TRUE(db.execute("INSERT INTO url(url) VALUES('a')"));
  ASSERT_FALSE(db.execute("SELEC 1"));
  const std::string error = db.lastError();

  db.close();
  db.close();
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.lastInsertId(), 0);
  EXPECT_EQ(db.changedRows(), 0);
  EXPECT_FALSE(db.indexesReady());
  EXPECT_EQ(db.lastError(), error);
}

TEST_F(DatabaseTest, ChangedRowsCountsTheLastCallOnly) {
  openNew();
  ASSERT_TRUE(
      db.execute("INSERT INTO message(action) VALUES('todo'); "
                 "INSERT INTO message(action) VALUES('todo')"));
  struct Case {
    const char* sql;
    bool succeeds;
    int changed;
  };
  const Case cases[] = {
      {"UPDATE message SET deleted=deleted+1 WHERE action='todo'", true, 2},
      {"UPDATE message SET deleted=deleted+1 WHERE action='idea'", true, 0},
      {"UPDATE message SET deleted=deleted+1 WHERE action='todo'", true, 2},
      {"SELECT * FROM message", true, 0},
      {"INSERT INTO messages(contents) VALUES('one note')", true, 1},
      {"UPDATE nope SET a=1", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db.execute(c.sql), c.succeeds) << c.sql;
    EXPECT_EQ(db.changedRows(), c.changed) << c.sql;
  }
}

// The guard ends without a commit, so both inserts from storeNote are undone. The rollback also
// leaves the failed statement's text in lastError.
TEST_F(DatabaseTest, GuardRollsBackUnlessCommitted) {
  openNew();
  {
    Transaction transaction(&db);
    ASSERT_TRUE(transaction.ok()) << db.lastError();
    storeNote(db, "half stored");
    ASSERT_FALSE(db.execute("INSERT INTO nope VALUES(1)"));
  }
  EXPECT_STREQ(db.lastError(), "no such table: nope");  // the rollback kept the reason
  // The sum of both tables' counts; 0 means neither the text nor its bookkeeping row survived.
  EXPECT_EQ(single(db, "SELECT (SELECT count(*) FROM messages) + (SELECT count(*) FROM message)"),
            "0");
}

TEST_F(DatabaseTest, CommitPersistsAndKeepsTheInsertId) {
  openNew();
  {
    Transaction transaction(&db);
    ASSERT_TRUE(transaction.ok()) << db.lastError();
    storeNote(db, "first");
    storeNote(db, "second");
    ASSERT_TRUE(db.execute("UPDATE message SET action='todo'"));
    EXPECT_TRUE(transaction.commit()) << db.lastError();
    EXPECT_TRUE(transaction.commit());  // once committed, stays committed
  }
  // After the commit, lastInsertId still holds the second note's id, and changedRows still holds
  // the UPDATE's 2 rows.
  EXPECT_EQ(db.lastInsertId(), 2);
  EXPECT_EQ(db.changedRows(), 2);

  Database reader;
  // A second connection opened with create false sees the rows, which shows the commit reached the
  // file.
  ASSERT_TRUE(reader.open(path.c_str(), false)) << reader.lastError();
  EXPECT_EQ(query(reader,
                  "SELECT message.id, contents, action FROM messages JOIN message ON "
                  "messages.rowid=message.messageId ORDER BY message.id"),
            (Rows{{"1", "first", "todo"}, {"2", "second", "todo"}}));
}

TEST_F(DatabaseTest, TransactionsDoNotNest) {
  openNew();
  Transaction outer(&db);
  ASSERT_TRUE(outer.ok()) << db.lastError();
  storeNote(db, "outer");
  {
    // A second guard on the same database fails with SQLite's text. Its destructor must leave the
    // outer transaction alone, so the outer commit still keeps the one note.
    Transaction inner(&db);
    EXPECT_FALSE(inner.ok());
    EXPECT_STREQ(db.lastError(), "cannot start a transaction within a transaction");
    EXPECT_FALSE(inner.commit());
  }  // must not roll back the outer transaction
  EXPECT_TRUE(outer.commit()) << db.lastError();
  EXPECT_EQ(single(db, "SELECT count(*) FROM message"), "1");
}

TEST_F(DatabaseTest, TransactionWithoutADatabase) {
  // On a closed database the guard reports not ok and commit fails. rollback() with no transaction
  // running returns true.
  Transaction transaction(&db);
  EXPECT_FALSE(transaction.ok());
  EXPECT_STREQ(db.lastError(), "Database not open");
  EXPECT_FALSE(transaction.commit());
  EXPECT_TRUE(db.rollback());  // nothing to undo

  // A guard may also be built with no database at all.
  Transaction none(nullptr);
  EXPECT_FALSE(none.ok());
}

// swap exchanges the connection together with lastError, lastInsertId and indexesReady. Swapping a
// database with itself leaves its state as it was.
TEST_F(DatabaseTest, SwapExchangesConnectionsAndState) {
  openNew();
  ASSERT_TRUE(db.execute("INSERT INTO url(url) VALUES('a'); INSERT INTO url(url) VALUES('b')"));
  ASSERT_FALSE(db.execute("SELECT * FROM nope"));

  Database other;
  ASSERT_FALSE(other.open(folder.file("missing.db").c_str(), false));

  db.swap(other);
  EXPECT_FALSE(db.isOpen());
  EXPECT_STREQ(db.lastError(), "Database not found");
  EXPECT_EQ(db.lastInsertId(), 0);
  EXPECT_FALSE(db.indexesReady());

  EXPECT_TRUE(other.isOpen());
  EXPECT_STREQ(other.lastError(), "no such table: nope");
  EXPECT_EQ(other.lastInsertId(), 2);
  EXPECT_TRUE(other.indexesReady());
  EXPECT_EQ(single(other, "SELECT count(*) FROM url"), "2");

  db.swap(db);
  EXPECT_STREQ(db.lastError(), "Database not found");
}

}  // namespace
