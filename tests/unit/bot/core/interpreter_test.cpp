// The command language from the owner's side: every input goes through the chat entry, against a
// real database file, and the test looks at the replies in order, the pending text, the question
// and the rows left in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bot/core/action_table.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;

// The exact question sent when a text names no action. The actions are listed in table order, and
// the test further down pins the text at 204 bytes, so changing a word here means changing that
// count too.
const std::string kQuestion =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: \n"
    "store; download; todo; idea; buy; remind; delete; show; search; searchurls; changedb";

// The ids do not follow row order: show (id 9) sits between delete (6) and search (7). So position
// and id are checked separately. Only the first six rows store the message.
TEST(ActionTable, ElevenRowsInLookupOrder) {
  struct Row {
    int32_t id;
    bool stores;
    const char* name;
  };
  const Row expected[] = {{0, true, "store"},       {1, true, "download"},  {2, true, "todo"},
                          {3, true, "idea"},        {4, true, "buy"},       {5, true, "remind"},
                          {6, false, "delete"},     {9, false, "show"},     {7, false, "search"},
                          {8, false, "searchurls"}, {10, false, "changedb"}};
  ASSERT_EQ(kActionCount, 11u);
  for (size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(kActions[i].id, expected[i].id) << i;
    EXPECT_EQ(kActions[i].storesMessage, expected[i].stores) << i;
    EXPECT_STREQ(kActions[i].name, expected[i].name) << i;
    // findAction returns the row's own address in kActions, so callers can compare pointers. It
    // matches the whole name exactly: a different case, a trailing space, the empty name and null
    // all give nullptr.
    EXPECT_EQ(findAction(expected[i].name), &kActions[i]);
  }
  EXPECT_EQ(findAction("Todo"), nullptr);
  EXPECT_EQ(findAction(""), nullptr);
  EXPECT_EQ(findAction("todo "), nullptr);
  EXPECT_EQ(findAction(nullptr), nullptr);
}

// Every action reaches a handler through the dispatch table, and the table names each command once.
TEST(DispatchTable, HasOneRowPerActionAndNoNameTwice) {
  // commands() also holds rows that are no action (help, searchpages). So this checks only that
  // each action has a row with a callable run, and that no name repeats among all rows.
  BotHarness harness;
  const Tamberlin& bot = harness.bot;
  for (size_t i = 0; i < kActionCount; ++i) {
    const CommandRow* row = bot.findCommand(kActions[i].name);
    ASSERT_NE(row, nullptr) << kActions[i].name;
    EXPECT_TRUE(row->run) << kActions[i].name;
  }
  std::vector<std::string> names;
  for (const CommandRow& row : bot.commands()) names.push_back(row.name);
  // Sorting puts equal names next to each other, so adjacent_find returning end means no name
  // occurs twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(bot.findCommand("Todo"), nullptr);
  EXPECT_EQ(bot.findCommand(""), nullptr);
}

TEST(Question, IsExactlyTheTwoHundredAndFourBytes) {
  // The constant is checked first, so a mismatch points at the test's own text and not at the bot.
  ASSERT_EQ(kQuestion.size(), 204u);
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // askForAction needs no unlock: it sends the question and leaves the bot waiting for an answer.
  harness.bot.messages().askForAction();
  EXPECT_EQ(harness.replies(), Lines{kQuestion});
  EXPECT_TRUE(harness.bot.messages().awaitingAnswer());
}

// One input against a state made by earlier inputs (whose replies are dropped).
struct Case {
  const char* what;
  Lines before;
  std::string input;
  Lines replies;
  std::string pending;
  bool asking;
  Lines notes;  // "id|text|action|deleted"
  Lines links;  // "messageId|url"
};

// Action names of 31 and 32 bytes. At 32 bytes the bot answers "Action is too large." and keeps
// its state. At 31 bytes the name is merely unknown, so the text becomes pending and the question
// is asked.
const std::string k31(31, 'a');
const std::string k32(32, 'a');

// Taken together, the cases show these rules. "no" is an answer only while the question is open,
// and otherwise it is plain text. yes:<action> acts on the pending text whether or not the
// question is open. A command sent when no question is open becomes the pending text. A command
// sent while the question is open runs, and the pending text stays. searchpages leaves the
// question open, and yes: names only actions from the table. delete reads a leading number, and a
// text without one reads as 0, which no note has.
const Case kCases[] = {
    {"empty text", {}, "", {}, "", false, {}, {}},
    {"a lone line end", {}, "\n", {}, "", false, {}, {}},
    {"empty text while asking", {"call the plumber"}, "", {}, "call the plumber", true, {}, {}},
    {"storing command",
     {},
     "todo:call the plumber",
     {"Stored. (messageId: 1)"},
     "todo:call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"storing command with links",
     {},
     "idea:see www.example.com, and http://example.org/a.",
     {"Stored. (messageId: 1)"},
     "idea:see www.example.com, and http://example.org/a.",
     false,
     {"1|see www.example.com, and http://example.org/a.|idea|0"},
     {"1|www.example.com", "1|http://example.org/a"}},
    {"text naming no action",
     {},
     "call the plumber",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"no closes the question",
     {"call the plumber"},
     "no",
     {"Ready for more juicy input."},
     "call the plumber",
     false,
     {},
     {}},
    {"yes:no is no",
     {"call the plumber"},
     "yes:no",
     {"Ready for more juicy input."},
     "call the plumber",
     false,
     {},
     {}},
    {"no without a question is text", {}, "no", {kQuestion}, "no", true, {}, {}},
    {"yes without colon is text", {}, "yes", {kQuestion}, "yes", true, {}, {}},
    {"yes:search with nothing pending",
     {},
     "yes:search",
     {"Empty SQL statement", "ERROR: Could not perform search."},
     "",
     false,
     {},
     {}},
    {"yes:search on the pending text",
     {"todo:call the plumber", "call the plumber"},
     "yes:search",
     {"1: call the plumber", "Search finished."},
     "call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"yes:todo with no question stores the pending text",
     {"call the plumber at www.plumber.example", "no"},
     "yes:todo",
     {"Stored. (messageId: 1)"},
     "call the plumber at www.plumber.example",
     false,
     {"1|call the plumber at www.plumber.example|todo|0"},
     {"1|www.plumber.example"}},
    {"yes:todo answering the question stores the pending text",
     {"call the plumber"},
     "yes:todo",
     {"Stored. (messageId: 1)"},
     "call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"yes:todo with nothing pending stores nothing", {}, "yes:todo", {}, "", false, {}, {}},
    {"yes: names no action",
     {"call the plumber"},
     "yes:",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"yes:todo:x names no action",
     {"call the plumber"},
     "yes:todo:x",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"yes:frobnicate without a question asks it",
     {"x", "no"},
     "yes:frobnicate",
     {kQuestion},
     "x",
     true,
     {},
     {}},
    {"unknown text while asking keeps the pending text",
     {"call the plumber"},
     "frobnicate",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"command while asking runs and closes the question",
     {"todo:call the plumber", "call the plumber"},
     "search:plumber",
     {"1: call the plumber", "Search finished."},
     "call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"searchpages while asking searches the pages and leaves the question open",
     {"call the plumber"},
     "searchpages:plumber",
     {"Search finished."},
     "call the plumber",
     true,
     {},
     {}},
    {"yes:searchpages is no answer: searchpages is no action",
     {"call the plumber"},
     "yes:searchpages",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"storing command while asking stores",
     {"call the plumber"},
     "buy:milk",
     {"Stored. (messageId: 1)"},
     "call the plumber",
     false,
     {"1|milk|buy|0"},
     {}},
    {"command becomes the pending text",
     {"todo:call the plumber"},
     "search:plumber",
     {"1: call the plumber", "Search finished."},
     "search:plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"delete marks the note",
     {"todo:call the plumber"},
     "delete:1",
     {"Message deleted."},
     "delete:1",
     false,
     {"1|call the plumber|todo|1"},
     {}},
    {"delete twice counts twice",
     {"todo:call the plumber", "delete:1"},
     "delete:1",
     {"Message deleted."},
     "delete:1",
     false,
     {"1|call the plumber|todo|2"},
     {}},
    {"delete of an id no note has fails",
     {"todo:call the plumber"},
     "delete:12",
     {"ERROR: Could not delete message."},
     "delete:12",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"delete:abc is delete of 0",
     {"todo:call the plumber"},
     "delete:abc",
     {"ERROR: Could not delete message."},
     "delete:abc",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"delete reads a leading number",
     {"todo:call the plumber"},
     "delete: 1st one",
     {"Message deleted."},
     "delete: 1st one",
     false,
     {"1|call the plumber|todo|1"},
     {}},
    {"delete without colon is text", {}, "delete", {kQuestion}, "delete", true, {}, {}},
    {"case matters", {}, "Todo:milk", {kQuestion}, "Todo:milk", true, {}, {}},
    {"a clock time is no action", {}, "Meet at 10:30", {kQuestion}, "Meet at 10:30", true, {}, {}},
    {"32-byte action part",
     {"earlier"},
     k32 + ":x",
     {"Action is too large."},
     "earlier",
     true,
     {},
     {}},
    {"32-byte action part when idle",
     {"earlier", "no"},
     k32 + ": at 10:30",
     {"Action is too large."},
     "earlier",
     false,
     {},
     {}},
    {"31-byte action part", {}, k31 + ":x", {kQuestion}, k31 + ":x", true, {}, {}},
    {"yes: with a 32-byte name",
     {"earlier"},
     "yes:" + k32,
     {"Action is too large."},
     "earlier",
     true,
     {},
     {}},
    {"custom: with a 32-byte name",
     {"earlier"},
     "custom:" + k32,
     {"Action is too large."},
     "earlier",
     true,
     {},
     {}},
    {"yes: with a 31-byte name", {"earlier"}, "yes:" + k31, {kQuestion}, "earlier", true, {}, {}},
    {"storing command with empty text", {}, "todo:", {}, "todo:", false, {}, {}},
    {"link pasted on its own",
     {},
     "http://example.com/a",
     {kQuestion},
     "http://example.com/a",
     true,
     {},
     {}},
    {"pasted link stored by the answer",
     {"svn://example.com/repo"},
     "yes:store",
     {"Stored. (messageId: 1)"},
     "svn://example.com/repo",
     false,
     {"1|svn://example.com/repo|store|0"},
     {"1|svn://example.com/repo"}},
    {"link pasted while asking keeps the pending text",
     {"call the plumber"},
     "ftp://example.com/f",
     {kQuestion},
     "call the plumber",
     true,
     {},
     {}},
    {"custom stores with the owner's action and records links",
     {"milk and eggs, list at https://shop.example/list"},
     "custom:groceries",
     {"Stored. (messageId: 1)"},
     "milk and eggs, list at https://shop.example/list",
     false,
     {"1|milk and eggs, list at https://shop.example/list|groceries|0"},
     {"1|https://shop.example/list"}},
    {"custom name with a quote and a colon",
     {"x"},
     "custom:it's:mine",
     {"Stored. (messageId: 1)"},
     "x",
     false,
     {"1|x|it's:mine|0"},
     {}},
    {"custom with an empty name names no action", {"x"}, "custom:", {kQuestion}, "x", true, {}, {}},
    {"custom:search stores with that name",
     {"x"},
     "custom:search",
     {"Stored. (messageId: 1)"},
     "x",
     false,
     {"1|x|search|0"},
     {}},
    {"yes:delete has no note to delete",
     {"todo:call the plumber", "call the plumber"},
     "yes:delete",
     {"ERROR: Could not delete message."},
     "call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"custom:delete has no note to delete",
     {"todo:call the plumber", "call the plumber"},
     "custom:delete",
     {"ERROR: Could not delete message."},
     "call the plumber",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"yes:show with nothing pending is an empty listing",
     {},
     "yes:show",
     {"Show finished."},
     "",
     false,
     {},
     {}},
    {"yes:show on the pending text",
     {"todo:call the plumber", "1", "no"},
     "yes:show",
     {"call the plumber", "Show finished."},
     "1",
     false,
     {"1|call the plumber|todo|0"},
     {}},
    {"yes:searchurls on the pending text",
     {"todo:plumber www.plumber.example", "plumber", "no"},
     "yes:searchurls",
     {"1: www.plumber.example", "Search finished."},
     "plumber",
     false,
     {"1|plumber www.plumber.example|todo|0"},
     {"1|www.plumber.example"}},
    {"yes:changedb with nothing pending keeps the database",
     {},
     "yes:changedb",
     {"Database not found"},
     "",
     false,
     {},
     {}},
};

// Each case gets its own BotHarness, so neither the database nor the question state carries over
// from one case to the next.
TEST(Interpreter, EdgeCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
    for (const std::string& text : c.before) harness.fromOwner(text);
    // Drains the replies to the before inputs, so only the replies to input are compared.
    harness.replies();
    harness.fromOwner(c.input);
    EXPECT_EQ(harness.replies(), c.replies);
    // The pending text is what a later yes: or custom: answer stores or searches. Some cases check
    // that an answer or a refused input leaves it unchanged.
    EXPECT_EQ(harness.bot.messages().pendingText(), c.pending);
    EXPECT_EQ(harness.bot.messages().awaitingAnswer(), c.asking);
    // The full contents of the note and link tables are compared, not just a count, so a stray row
    // or a wrong action name also fails the case.
    EXPECT_EQ(noteRows(harness.bot.database()), c.notes);
    EXPECT_EQ(linkRows(harness.bot.database()), c.links);
    // No text row without its bookkeeping row.
    EXPECT_EQ(textRowCount(harness.bot.database()), std::to_string(c.notes.size()));
  }
}

// processCommand works without unlock. It returns false only when an action name is too large.
// Null, unknown text and a stored command all return true.
TEST(Interpreter, ResultTellsTheTwoFailures) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  EXPECT_FALSE(harness.bot.messages().processCommand((k32 + ":x").c_str()));
  EXPECT_FALSE(harness.bot.messages().processCommand(("yes:" + k32).c_str()));
  // A null input says nothing, so the third reply is the question asked for "frobnicate".
  EXPECT_TRUE(harness.bot.messages().processCommand(nullptr));
  EXPECT_TRUE(harness.bot.messages().processCommand("frobnicate"));
  EXPECT_TRUE(harness.bot.messages().processCommand("todo:milk"));
  EXPECT_EQ(harness.replies(), (Lines{"Action is too large.", "Action is too large.", kQuestion,
                                      "Stored. (messageId: 1)"}));
}

// A store the database refuses at one step or another: nothing of the note lands, and
// "Stored." is never said.
TEST(Interpreter, FailedStoreLeavesNoRows) {
  // setup is SQL run on the bot's database before the store, and each makes one step of storing
  // fail. replies are the lines expected, in order.
  struct Failure {
    const char* what;
    const char* setup;
    Lines replies;
  };
  // The replies show where each store broke. Some steps pass the database's own message on before
  // "ERROR: Could not add message.". The tag step adds "ERROR: Could not update message." instead.
  const Failure failures[] = {
      {"text insert",
       "ALTER TABLE messages RENAME TO old_messages;",
       {"no such table: messages", "ERROR: Could not add message."}},
      {"bookkeeping insert",
       "CREATE TRIGGER refuse BEFORE INSERT ON message BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       {"ERROR: Could not add message."}},
      {"tag",
       "CREATE TRIGGER refuse BEFORE UPDATE OF action ON message BEGIN SELECT RAISE(ABORT, "
       "'refused'); END;",
       {"ERROR: Could not update message.", "ERROR: Could not add message."}},
      {"pending download",
       "CREATE TRIGGER refuse BEFORE INSERT ON download BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END;",
       {"refused", "ERROR: Could not add message."}},
      // A deferred constraint fails only at the commit.
      {"commit",
       "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
       "CREATE TABLE child(parentId INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY "
       "DEFERRED);"
       "CREATE TRIGGER orphan AFTER INSERT ON message BEGIN INSERT INTO child VALUES(99); END;"
       "PRAGMA foreign_keys=ON;",
       {"FOREIGN KEY constraint failed", "ERROR: Could not add message."}},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    Database& database = harness.bot.database();
    // The obstacle is in place before unlock, so the download note below is the first store this
    // bot tries.
    ASSERT_TRUE(database.execute(f.setup)) << database.lastError();
    harness.unlock();
    // A download note, so a store that fails must also start no download.
    harness.fromOwner("download:svn://127.0.0.1:1/repo");
    EXPECT_EQ(harness.replies(), f.replies);
    // Message, link and download tables must all be empty, so a failure at a later step undoes the
    // rows that earlier steps wrote.
    EXPECT_EQ(queryRows(database, "SELECT count(*) FROM message"), Lines{"0"});
    EXPECT_EQ(queryRows(database, "SELECT count(*) FROM url"), Lines{"0"});
    EXPECT_EQ(queryRows(database, "SELECT count(*) FROM download"), Lines{"0"});
    // The text rows are not counted in the text insert case, because the messages table that holds
    // the note texts was renamed away.
    if (std::strcmp(f.what, "text insert") != 0) {
      EXPECT_EQ(textRowCount(database), "0");
    }
    // No download folder may appear, neither under the id the note would have had nor under -1.
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() + "/downloads/1"));
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() + "/downloads/-1"));

    // The bot is still in one piece: the next store works once the obstacle is gone.
    harness.bot.database().execute(
        "DROP TRIGGER IF EXISTS refuse; DROP TRIGGER IF EXISTS orphan; PRAGMA foreign_keys=OFF;");
    // Only the text insert case renamed a table; the statement above removes the other obstacles.
    if (std::strcmp(f.what, "text insert") == 0) {
      database.execute("ALTER TABLE old_messages RENAME TO messages;");
    }
    // The next note still gets messageId 1, so the failed store left no note behind.
    harness.fromOwner("todo:milk");
    EXPECT_EQ(harness.replies(), Lines{"Stored. (messageId: 1)"});
  }
}

// A link that cannot be recorded is reported, and the note is kept.
TEST(Interpreter, RefusedLinkKeepsTheNote) {
  // A trigger makes every link insert abort with "no links". That message is reported first, yet
  // the note is stored and "Stored." follows: a refused link, unlike the failures above, keeps the
  // note.
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  ASSERT_TRUE(harness.bot.database().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON url BEGIN SELECT RAISE(ABORT, 'no links'); END;"));
  harness.unlock();
  harness.fromOwner("todo:read www.example.com");
  EXPECT_EQ(harness.replies(), (Lines{"no links", "Stored. (messageId: 1)"}));
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|read www.example.com|todo|0"});
}

// Reads a file whole, as bytes. A file that cannot be opened yields an empty string, which then
// fails the caller's comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Waits (bounded) for `count` replies in all.
Lines awaitReplies(BotHarness& harness, size_t count) {
  // The download's reply can come later than the reply to the command. So this polls replies()
  // every 20 ms until count lines have come or 30 seconds have passed. On a timeout it returns
  // fewer lines, and the caller's comparison fails.
  Lines all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (std::string& text : harness.replies()) all.push_back(std::move(text));
    if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return all;
}

// yes:download stores the pending link as a download note and starts its download. The link's
// scheme is one the downloader refuses at once, so nothing leaves the machine.
TEST(Interpreter, YesDownloadStartsTheDownloadOfTheStoredNote) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  // A first note makes the download note id 2, which shows that the downloads folder is named by
  // the note's id.
  harness.fromOwner("todo:first");
  const std::string link = "svn://127.0.0.1:1/repo";
  harness.fromOwner(link);
  harness.fromOwner("yes:download");
  // Four replies: the first store, the question for the pasted link, the download note's store,
  // and the failed download.
  const Lines replies = awaitReplies(harness, 4);
  EXPECT_EQ(replies, (Lines{"Stored. (messageId: 1)", kQuestion, "Stored. (messageId: 2)",
                            "Download failed: " + link}));
  // Even a failed download leaves downloads/2/0.txt, and it holds the link itself.
  EXPECT_EQ(readFile(harness.folder.path() + "/downloads/2/0.txt"), link);
  EXPECT_EQ(noteRows(harness.bot.database()),
            (Lines{"1|first|todo|0", "2|" + link + "|download|0"}));
  EXPECT_EQ(linkRows(harness.bot.database()), Lines{"2|" + link});
}

TEST(Interpreter, CustomAnswerStartsNoDownload) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("svn://127.0.0.1:1/repo");
  // The answer stores the pending link under the owner's own action name, "download later". This
  // name is not the download action, so no download folder is made, but the link is still
  // recorded.
  harness.fromOwner("custom:download later");
  EXPECT_EQ(harness.replies(), (Lines{kQuestion, "Stored. (messageId: 1)"}));
  EXPECT_FALSE(std::filesystem::exists(harness.folder.path() + "/downloads/1"));
  EXPECT_EQ(linkRows(harness.bot.database()), Lines{"1|svn://127.0.0.1:1/repo"});
}

// changedb opens the new file before it lets go of the current one.
TEST(ChangeDatabase, SwitchesSilentlyAndKeepsBothFiles) {
  // changedb gives no reply of its own. Both stores answer messageId 1, because each file counts
  // its own notes, and show:1 reads from the second file.
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("todo:in the first file");
  const std::string other = harness.folder.file("other.db");
  harness.fromOwner("changedb:" + other);
  harness.fromOwner("idea:in the second file");
  harness.fromOwner("show:1");
  EXPECT_EQ(harness.replies(), (Lines{"Stored. (messageId: 1)", "Stored. (messageId: 1)",
                                      "in the second file", "Show finished."}));
  // The first file is opened on its own to confirm that its note stayed there and was not copied
  // over.
  Database first;
  ASSERT_TRUE(first.open(harness.folder.file("notes.db").c_str(), false));
  EXPECT_EQ(noteRows(first), Lines{"1|in the first file|todo|0"});
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|in the second file|idea|0"});
}

TEST(ChangeDatabase, FailureKeepsTheCurrentDatabase) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("todo:keep me");
  harness.fromOwner("changedb:" + harness.folder.file("no such folder/x.db"));
  harness.fromOwner("show:1");
  harness.fromOwner("buy:milk");
  // The database's own message is the only reply to the failed changedb. The commands after it
  // still use notes.db, so "keep me" is found and the next note gets id 2.
  EXPECT_EQ(harness.replies(), (Lines{"Stored. (messageId: 1)", "unable to open database file",
                                      "keep me", "Show finished.", "Stored. (messageId: 2)"}));
  // A failed changedb must not create the folder it names.
  EXPECT_FALSE(std::filesystem::exists(harness.folder.file("no such folder")));
}

// A note database whose indexes cannot be made (a table holds one of their names) is still used;
// the console says once that searches will be slow.
TEST(ChangeDatabase, NoteDatabaseWithoutIndexesIsUsedAndThatIsTold) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  const std::string other = harness.folder.file("other.db");
  {
    Database database;
    ASSERT_TRUE(database.open(other.c_str(), true));
    // Dropping an index and making a table under its name means the bot's attempt to make that
    // index fails when it opens the file.
    ASSERT_TRUE(
        database.execute("DROP INDEX message_action_index;"
                         "CREATE TABLE message_action_index(x);"));
  }
  // Only the console output written after this point is compared, so earlier console text does not
  // matter.
  const size_t consoleBefore = harness.env.consoleText().size();
  harness.fromOwner("changedb:" + other);
  EXPECT_EQ(harness.env.consoleText().substr(consoleBefore),
            "Could not create the search indexes; searches will be slow.\n");
  // The warning goes to the console only; the owner gets no reply for changedb.
  EXPECT_TRUE(harness.replies().empty());
  harness.fromOwner("todo:x");
  EXPECT_EQ(harness.replies(), Lines{"Stored. (messageId: 1)"});
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|x|todo|0"});
}

// What the target holds before changedb names it.
enum class Target {
  kNothing,
  kFolder,
  kText,
  kRandomBytes,
  kDamagedSqlite,
  kOtherTables,
  kSomeNoteTables,
  kZeroBytes,
  kSqliteWithoutTables,
  kNoteDatabase,
};

// Creates or truncates the file. The temporary stream is closed at the end of the statement, so
// the bytes are on disk when this returns.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An SQLite file made with `sql` on top of an empty file (so without the note schema).
void makeSqlite(const std::string& path, const char* sql) {
  writeBytes(path, "");
  Database database;
  ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
  // Any failure here stops the case through ASSERT_NO_FATAL_FAILURE around makeTarget.
  ASSERT_TRUE(database.execute(sql)) << database.lastError();
}

void makeTarget(Target target, const std::string& path) {
  switch (target) {
    case Target::kNothing:
      break;
    case Target::kFolder:
      std::filesystem::create_directory(path);
      break;
    case Target::kText:
      writeBytes(path, "shopping list\nmilk\nbread\n");
      break;
    // A fixed seed makes the same 8192 bytes on every run. Each byte is the top 8 bits of the
    // generator's state, not its low bits, which repeat in short cycles.
    case Target::kRandomBytes: {
      std::string bytes;
      uint32_t state = 12345;
      for (int i = 0; i < 8192; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(state >> 24));
      }
      writeBytes(path, bytes);
      break;
    }
    case Target::kDamagedSqlite:
      // std::string with length 16 keeps the terminating null of the 15-character header. 16 +
      // 4080 = 4096 bytes: a file that starts like SQLite but whose body cannot be read.
      writeBytes(path, std::string("SQLite format 3", 16) + std::string(4080, '\xff'));
      break;
    case Target::kOtherTables:
      makeSqlite(path,
                 "CREATE TABLE accounts(name, balance); INSERT INTO accounts VALUES('a', 1);");
      break;
    case Target::kSomeNoteTables:
      // A table named message with two columns, and none of the other note tables.
      makeSqlite(path, "CREATE TABLE message(id integer primary key, action);");
      break;
    case Target::kZeroBytes:
      writeBytes(path, "");
      break;
    case Target::kSqliteWithoutTables:
      // Only the header's user_version is set, so the file is a real SQLite database with no
      // tables.
      makeSqlite(path, "PRAGMA user_version=7;");
      break;
    // Opened with true, the Database has the note tables. One note, "older", goes into both the
    // text table and the bookkeeping table, so "after" later gets id 2.
    case Target::kNoteDatabase: {
      Database database;
      ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
      ASSERT_TRUE(
          database.execute("INSERT INTO messages(contents) VALUES('older');"
                           "INSERT INTO message(messageId, added, showCount, readCount, "
                           "action, deleted) VALUES(1, 0, 0, 0, 'idea', 0);"))
          << database.lastError();
      break;
    }
  }
}

// A file's bytes; "" for a folder or nothing.
std::string fileBytes(const std::string& path) {
  // Folders and absent paths compare as "", so their check below passes as long as nothing becomes
  // a regular file there.
  if (!std::filesystem::is_regular_file(path)) return "";
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// changedb opens only a new file, an empty one or a note database; it refuses, saying why, what
// would be a temporary database or one that fails at every store, and then keeps the current one.
TEST(ChangeDatabase, RefusesWhatIsNoNoteDatabaseAndKeepsTheCurrentOne) {
  // Each case names a target kind and a file name in the test folder. A case either expects a
  // refusal, with its reason, or expects the switch and the notes the target then holds.
  struct Case {
    const char* what;
    Target target;
    const char* name;     // inside the test folder; null: the empty path
    const char* refusal;  // after "Database not changed: " and the path; null: it switches
    Lines targetNotes;    // the target's notes afterwards, when it switched
  };
  const Case cases[] = {
      {"empty path", Target::kNothing, nullptr, "", {}},
      {"folder", Target::kFolder, "notes", " is a folder, not a database file.", {}},
      {"text file", Target::kText, "list.txt", " is not an SQLite database.", {}},
      {"random bytes", Target::kRandomBytes, "noise.bin", " is not an SQLite database.", {}},
      {"damaged SQLite file",
       Target::kDamagedSqlite,
       "damaged.db",
       " is not an SQLite database.",
       {}},
      {"SQLite file with other tables",
       Target::kOtherTables,
       "accounts.db",
       " is an SQLite database without the note tables.",
       {}},
      {"SQLite file with part of the note tables",
       Target::kSomeNoteTables,
       "part.db",
       " is an SQLite database without the note tables.",
       {}},
      {"zero-length file", Target::kZeroBytes, "empty.db", nullptr, {"1|after|todo|0"}},
      {"SQLite file without tables",
       Target::kSqliteWithoutTables,
       "bare.db",
       nullptr,
       {"1|after|todo|0"}},
      {"new file", Target::kNothing, "new.db", nullptr, {"1|after|todo|0"}},
      {"note database",
       Target::kNoteDatabase,
       "older.db",
       nullptr,
       {"1|older|idea|0", "2|after|todo|0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    const std::string path = c.name != nullptr ? harness.folder.file(c.name) : "";
    ASSERT_NO_FATAL_FAILURE(makeTarget(c.target, path));
    // The bytes are taken before any command, so a refusal can be shown to leave the file exactly
    // as it was.
    const std::string bytesBefore = fileBytes(path);
    harness.unlock();
    harness.fromOwner("todo:before");
    const size_t consoleBefore = harness.env.consoleText().size();
    harness.fromOwner("changedb:" + path);
    // No index warning may reach the console, whether the case refuses or switches.
    EXPECT_EQ(harness.env.consoleText().substr(consoleBefore), "")
        << "the search indexes were made";
    harness.fromOwner("todo:after");

    Database first;
    ASSERT_TRUE(first.open(harness.folder.file("notes.db").c_str(), false));
    if (c.refusal != nullptr) {
      // The empty path has a message of its own, with no path in front of it.
      const std::string why =
          c.name != nullptr
              ? path + c.refusal
              : "changedb needs the path of a database file, e.g. changedb:/home/me/notes.db";
      EXPECT_EQ(harness.replies(), (Lines{"Stored. (messageId: 1)", "Database not changed: " + why,
                                          "Stored. (messageId: 2)"}));
      // After a refusal both notes land in notes.db, numbered 1 and 2.
      EXPECT_EQ(noteRows(first), (Lines{"1|before|todo|0", "2|after|todo|0"}));
      EXPECT_EQ(fileBytes(path), bytesBefore) << "the refused file was changed";
    } else {
      // The expected id is the first character of the target's last note, so these notes must keep
      // single-digit ids.
      const std::string id = c.targetNotes.back().substr(0, 1);
      EXPECT_EQ(harness.replies(),
                (Lines{"Stored. (messageId: 1)", "Stored. (messageId: " + id + ")"}));
      // After a switch, notes.db keeps only "before", and "after" is in the target.
      EXPECT_EQ(noteRows(first), Lines{"1|before|todo|0"});
      EXPECT_EQ(noteRows(harness.bot.database()), c.targetNotes);
      // Every accepted target ends with its search indexes made, even one that held no tables
      // before.
      EXPECT_TRUE(harness.bot.database().indexesReady());
    }
  }
}

}  // namespace
