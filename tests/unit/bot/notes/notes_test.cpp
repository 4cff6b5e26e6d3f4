// Storing, tagging, deleting and link rows, and the quoting that keeps user text out of the SQL.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;

// A 100 KB note of words, quotes, backslashes and multi-byte characters.
std::string largeNote() {
  const char* const pieces[] = {"word", "it's",  "\\", "''", "\xE6\x97\xA5\xE6\x9C\xAC",
                                "%s%n", "\"q\"", "--", ";",  "\xF0\x9F\x8E\x89"};
  std::string text = "bulkmarker";
  // The loop stops at the first append that reaches 100 * 1024 bytes, so the note is always a
  // little over 102400 bytes, never under.
  for (size_t i = 0; text.size() < 100 * 1024; ++i) {
    text += ' ';
    // sizeof pieces / sizeof pieces[0] is 10, so i % 10 walks the table in a cycle, e.g. i = 13
    // picks pieces[3]; the index appended after it makes every word distinct, so a lost or
    // reordered piece shows in the comparison.
    text += pieces[i % (sizeof pieces / sizeof pieces[0])];
    text += std::to_string(i);
  }
  return text;
}

// Every text comes back byte for byte through show:N and search:, and no text changes what the
// statements do.
TEST(Quoting, TextsComeBackByteForByte) {
  // Each text tries a different way out of a literal: lone and doubled quotes, a closing quote
  // followed by commands, back slashes, format directives, control characters, multi-byte
  // characters and the large note.
  const std::string texts[] = {
      "it's",
      "''",
      "'",
      "'); DROP TABLE message; --",
      "x' , 0, 0, 0); DELETE FROM messages; --",
      "back\\slash \\' \\\\ end\\",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\x89",
      "%s %d %n %%",
      "line one\nline two\ttab",
      largeNote(),
  };
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  // On a fresh database each store gets the next messageId, so this counter is also the id the bot
  // should report.
  int32_t id = 0;
  for (const std::string& text : texts) {
    ++id;
    // A marker word of its own lets search find exactly this note.
    const std::string note = "marker" + std::to_string(id) + " " + text;
    harness.fromOwner("store:" + note);
    harness.fromOwner("show:" + std::to_string(id));
    harness.fromOwner("search:marker" + std::to_string(id));
    // One note yields five replies in this order: the store confirmation, the note from show,
    // show's end line, the search hit as "id: text", and search's end line.
    const Lines expected = {"Stored. (messageId: " + std::to_string(id) + ")", note,
                            "Show finished.", std::to_string(id) + ": " + note, "Search finished."};
    // Each pass expects only its own five lines, so replies() must hand back only what came since
    // the previous call.
    const Lines replies = harness.replies();
    EXPECT_TRUE(replies == expected) << "note " << id << " (" << note.size() << " bytes)";
  }
  // If any text had run as SQL, these counts would differ from the number of notes, which is 10
  // after the loop.
  EXPECT_EQ(queryRows(harness.bot.database(), "SELECT count(*) FROM message"),
            Lines{std::to_string(id)});
  EXPECT_EQ(textRowCount(harness.bot.database()), std::to_string(id));
}

TEST(Quoting, ActionTextsStayLiterals) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  harness.fromOwner("todo:one");
  harness.fromOwner("x");
  // A prefix the bot does not know becomes the action of the last stored note, note 2, and gives
  // no reply, so the last reply is still the one from storing "x".
  harness.fromOwner("custom:it's");
  ASSERT_EQ(harness.replies().back(), "Stored. (messageId: 2)");
  // A non-numeric show: matches notes by action; a condition that would match every row must match
  // nothing and give only the end line.
  harness.fromOwner("show:' OR '1'='1");
  // Only note 2 carries the action it's, so only its text is listed.
  harness.fromOwner("show:it's");
  harness.fromOwner("show:todo' --");
  EXPECT_EQ(harness.replies(), (Lines{"Show finished.", "x", "Show finished.", "Show finished."}));
  EXPECT_EQ(noteRows(harness.bot.database()), (Lines{"1|one|todo|0", "2|x|it's|0"}));
}

TEST(StoreMessage, StoresTheTextWithActionStore) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // added is kept in whole seconds, so the bounds are the wall clock divided by 1000 on both sides
  // of the call; 5000 ms and 5999 ms both give 5.
  const int64_t before = harness.env.wallMillis() / 1000;
  EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote("it's"), 1);
  const int64_t after = harness.env.wallMillis() / 1000;
  EXPECT_EQ(harness.replies(), Lines{"Stored. (messageId: 1)"});
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|it's|store|0"});
  const Lines rest = queryRows(harness.bot.database(),
                               "SELECT messageId, showCount, readCount, added FROM message");
  ASSERT_EQ(rest.size(), 1u);
  // The first six characters hold messageId 1, showCount 0 and readCount 0 with their separators;
  // the rest is the added time.
  EXPECT_EQ(rest[0].substr(0, 6), "1|0|0|");
  const int64_t added = std::stoll(rest[0].substr(6));
  EXPECT_GE(added, before);
  EXPECT_LE(added, after);
}

TEST(StoreMessage, EmptyOrMissingTextStoresNothingSilently) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // Empty and null text both return -1 with no reply and add no text row.
  EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote(""), -1);
  EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote(nullptr), -1);
  EXPECT_TRUE(harness.replies().empty());
  EXPECT_EQ(textRowCount(harness.bot.database()), "0");
}

// The text and its bookkeeping row land together: a refused bookkeeping row takes the text
// with it, and a refused text writes no bookkeeping row.
TEST(StoreMessage, BothRowsOrNeither) {
  {
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    // The trigger refuses the bookkeeping row; the text table must then be empty too, so the text
    // insert is undone with it.
    ASSERT_TRUE(harness.bot.database().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON message BEGIN SELECT RAISE(ABORT, 'x'); END;"));
    EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote("lost"), -1);
    EXPECT_EQ(harness.replies(), Lines{"ERROR: Could not add message."});
    EXPECT_EQ(textRowCount(harness.bot.database()), "0");
  }
  {
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    // The text insert fails with SQLite's own error, which reaches the owner before the bot's
    // line, and no bookkeeping row is written.
    ASSERT_TRUE(harness.bot.database().execute("ALTER TABLE messages RENAME TO gone;"));
    EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote("lost"), -1);
    EXPECT_EQ(harness.replies(),
              (Lines{"no such table: messages", "ERROR: Could not add message."}));
    EXPECT_EQ(queryRows(harness.bot.database(), "SELECT count(*) FROM message"), Lines{"0"});
  }
  {
    BotHarness harness;
    ASSERT_TRUE(harness.initialised);
    harness.bot.database().close();
    EXPECT_EQ(harness.bot.feature<NotesFeature>()->storeNote("lost"), -1);
    EXPECT_EQ(harness.replies(), (Lines{"Database not open", "ERROR: Could not add message."}));
  }
}

TEST(SetAction, SilentUnlessItFails) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  ASSERT_EQ(harness.bot.feature<NotesFeature>()->storeNote("note"), 1);
  // Drops the store confirmation so that only replies to tagging are checked.
  harness.replies();
  // A negative id or an id with no row replies nothing, as a successful tag does; only note 1
  // changes.
  harness.bot.feature<NotesFeature>()->tagNote(1, "it's");
  harness.bot.feature<NotesFeature>()->tagNote(-1, "todo");
  harness.bot.feature<NotesFeature>()->tagNote(7, "todo");
  EXPECT_TRUE(harness.replies().empty());
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|note|it's|0"});
  // The trigger makes the next tag fail, the only case here that replies.
  ASSERT_TRUE(harness.bot.database().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON message BEGIN SELECT RAISE(ABORT, 'x'); END;"));
  harness.bot.feature<NotesFeature>()->tagNote(1, "todo");
  EXPECT_EQ(harness.replies(), Lines{"ERROR: Could not update message."});
}

TEST(DeleteMessage, MarksAndCountsAndRefusesMissingIds) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  ASSERT_EQ(harness.bot.feature<NotesFeature>()->storeNote("note"), 1);
  harness.replies();
  // A second delete of the same note still succeeds and counts again, so the last field reaches 2;
  // missing and negative ids return -1.
  EXPECT_NE(harness.bot.feature<NotesFeature>()->deleteNote(1), -1);
  EXPECT_NE(harness.bot.feature<NotesFeature>()->deleteNote(1), -1);
  EXPECT_EQ(harness.bot.feature<NotesFeature>()->deleteNote(2), -1);
  EXPECT_EQ(harness.bot.feature<NotesFeature>()->deleteNote(-1), -1);
  EXPECT_EQ(harness.replies(),
            (Lines{"Message deleted.", "Message deleted.", "ERROR: Could not delete message.",
                   "ERROR: Could not delete message."}));
  EXPECT_EQ(noteRows(harness.bot.database()), Lines{"1|note|store|2"});
}

TEST(AddUrl, RecordsLinksAndReportsOnlyFailures) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  // Empty and null links are dropped without a reply; the quote in the third link must reach its
  // row unchanged.
  harness.bot.feature<NotesFeature>()->recordLink("", 1);
  harness.bot.feature<NotesFeature>()->recordLink(nullptr, 1);
  harness.bot.feature<NotesFeature>()->recordLink("http://example.com/it's", 3);
  EXPECT_TRUE(harness.replies().empty());
  EXPECT_EQ(linkRows(harness.bot.database()), Lines{"3|http://example.com/it's"});
  // No note 3 was ever stored, yet the link is still recorded, with id 1 and visitedCount 0.
  EXPECT_EQ(queryRows(harness.bot.database(), "SELECT id, visitedCount FROM url"), Lines{"1|0"});
  ASSERT_TRUE(harness.bot.database().execute("DROP TABLE url;"));
  harness.bot.feature<NotesFeature>()->recordLink("http://example.com/", 3);
  // Once the table is gone, SQLite's error is the only reply; no line of the bot's own follows it.
  EXPECT_EQ(harness.replies(), Lines{"no such table: url"});
}

}  // namespace
