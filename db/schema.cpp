/*
 * Holds the SQL text declared in db/schema.h as constants; nothing here runs it. Each array ends
 * in nullptr, so callers walk it to that marker instead of by a count.
 */
#include "db/schema.h"

namespace tamberlin {

// Plain CREATE without IF NOT EXISTS, so running these on a file that already has any of the
// tables fails.
const char* const kSchemaStatements[] = {
    "CREATE TABLE category(id integer primary key, destFolder varchar(512), description "
    "varchar(64));",
    "CREATE TABLE filter(id integer primary key, description varchar(64), type integer, "
    "byteOffset integer, bytes varchar(32), categoryId integer, minFileSize integer);",
    "CREATE TABLE url(id integer primary key, messageId integer, url varchar(2048), visitedCount "
    "integer, added integer);",
    "CREATE VIRTUAL TABLE messages USING fts4(contents);",
    "CREATE TABLE message(id integer primary key, messageId integer, added integer, showCount "
    "integer, readCount integer, action varchar(32), deleted integer);",
    nullptr,
};

// Keeps the order of kSchemaStatements; a table added there needs its name here too, before the
// nullptr.
const char* const kSchemaTables[] = {"category", "filter", "url", "messages", "message", nullptr};

// The note search joins on message.messageId, the link search looks up url.messageId, and the
// listings by action and by day filter on message.action and message.added.
const char* const kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS message_messageId_index ON message(messageId);",
    "CREATE INDEX IF NOT EXISTS url_messageId_index ON url(messageId);",
    "CREATE INDEX IF NOT EXISTS message_action_index ON message(action);",
    "CREATE INDEX IF NOT EXISTS message_added_index ON message(added);",
    nullptr,
};

// IF NOT EXISTS makes each open harmless, but an existing download table keeps its old columns if
// this text changes.
const char* const kDownloadTableStatement =
    "CREATE TABLE IF NOT EXISTS download(id integer primary key, messageId integer, urlId "
    "integer, link text, listFile text, folder text, state varchar(16));";

// One string holding five statements, so it needs a call that runs them all, such as sqlite3_exec;
// a single prepare runs only the CREATE TABLE.
const char* const kReminderTableStatement =
    "CREATE TABLE IF NOT EXISTS reminder(id INTEGER PRIMARY KEY, messageId INTEGER NOT NULL "
    "UNIQUE, due INTEGER, snooze INTEGER, rule TEXT NOT NULL DEFAULT '', firedAt INTEGER);"
    "CREATE INDEX IF NOT EXISTS reminder_due_index ON reminder(due);"
    "CREATE INDEX IF NOT EXISTS reminder_snooze_index ON reminder(snooze);"
    "CREATE INDEX IF NOT EXISTS reminder_firedAt_index ON reminder(firedAt);";

// One statement per entry, unlike the reminder string.
const char* const kPageTableStatements[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS page USING fts4(title, body, tokenize=unicode61);",
    "CREATE TABLE IF NOT EXISTS pageFile(id integer primary key, downloadId integer, messageId "
    "integer, link text, file text);",
    "CREATE INDEX IF NOT EXISTS pageFile_downloadId_index ON pageFile(downloadId);",
    "CREATE TABLE IF NOT EXISTS pageDone(downloadId integer primary key, outcome text);",
    nullptr,
};

// `name` as primary key makes a second row for the same setting conflict.
const char* const kSettingTableStatement =
    "CREATE TABLE IF NOT EXISTS setting(name TEXT PRIMARY KEY, value TEXT);";

}  // namespace tamberlin
