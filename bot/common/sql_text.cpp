/*
 * Builds the text of every SQL statement on the notes, links, downloads and settings tables. Text
 * reaches a statement only through literal(), which wraps quoteSql's result in single quotes, and
 * integers only through decimal(), which formats them in base 10. The bookkeeping table message
 * points at a note's text through messageId, which holds the rowid of the full-text table
 * messages; most statements cross between the two tables by that link. collectText is the row
 * callback that reads a single value back.
 */
#include "bot/common/sql_text.h"

#include <cstring>

#include "bot/common/number_text.h"

namespace tamberlin {

namespace {

// 'text' with the quotes doubled.
std::string literal(const char* text) {
  // The text must not be null, because the optional is dereferenced; for example, it's becomes
  // 'it''s'.
  return "'" + *quoteSql(text) + "'";
}

// The digits are copied into the returned std::string before the stack buffer goes away: -42 gives
// "-42".
std::string decimal(int32_t value) {
  char digits[kFormatIntegerRoom];
  return formatInteger(value, digits, 10);
}

}  // namespace

std::optional<std::string> quoteSql(const char* text) {
  if (text == nullptr) return std::nullopt;
  const size_t length = std::strlen(text);
  std::string quoted;
  // The +2 covers a couple of doubled quotes without regrowing; longer results simply grow the
  // string.
  quoted.reserve(length + 2);
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at == '\'') quoted.push_back('\'');
    quoted.push_back(*at);
  }
  return quoted;
}

// Returning 0 lets the query go on, so each later row overwrites the value and the last row wins.
int collectText(void* context, int columnCount, char** columns) {
  if (columnCount > 0 && columns[0] != nullptr) *static_cast<std::string*>(context) = columns[0];
  return 0;
}

namespace sql {

std::string insertNote(const char* text) {
  return "INSERT INTO messages(contents) VALUES(" + literal(text) + ")";
}

// The noteRowId argument is the rowid of the text in messages; a new note always starts as 'store'
// with zero counts and not deleted.
std::string insertBookkeeping(int32_t noteRowId, int32_t added) {
  return "INSERT INTO message(messageId, added, action, showCount, readCount, deleted) VALUES(" +
         decimal(noteRowId) + ", " + decimal(added) + ", 'store', 0, 0, 0)";
}

std::string updateAction(int32_t id, const char* action) {
  return "UPDATE message SET action=" + literal(action) + " WHERE id=" + decimal(id);
}

std::string readNote(int32_t id) {
  return "SELECT m.contents, n.action, n.deleted FROM message n JOIN messages m ON m.rowid = "
         "n.messageId WHERE n.id=" +
         decimal(id);
}

// The subquery turns the note id into the rowid of its text, since the two ids need not match.
std::string updateNoteText(int32_t id, const char* text) {
  return "UPDATE messages SET contents=" + literal(text) +
         " WHERE rowid = (SELECT messageId FROM message WHERE id=" + decimal(id) + ")";
}

std::string linksOfNote(int32_t id) {
  return "SELECT url FROM url WHERE messageId=" + decimal(id);
}

// Deleting increments the counter instead of setting a flag, so a second delete raises it to 2.
std::string markDeleted(int32_t id) {
  return "UPDATE message SET deleted=deleted+1 WHERE message.id=" + decimal(id);
}

std::string insertLink(const char* link, int32_t messageId, int32_t added) {
  return "INSERT INTO url(messageId, url, visitedCount, added) VALUES(" + decimal(messageId) +
         ", " + literal(link) + ", 0, " + decimal(added) + ")";
}

std::string insertDownload(int32_t messageId, int32_t urlId, const std::string& link,
                           const std::string& listFile, const std::string& folder) {
  return "INSERT INTO download(messageId, urlId, link, listFile, folder, state) VALUES(" +
         decimal(messageId) + ", " + decimal(urlId) + ", " + literal(link.c_str()) + ", " +
         literal(listFile.c_str()) + ", " + literal(folder.c_str()) + ", 'pending')";
}

// The state='pending' condition makes the outcome stick once written: id 7 gives "UPDATE download
// SET state='succeeded' WHERE id=7 AND state='pending'", which a later call cannot change.
std::string finishDownload(int32_t id, bool succeeded) {
  return std::string("UPDATE download SET state='") + (succeeded ? "succeeded" : "failed") +
         "' WHERE id=" + decimal(id) + " AND state='pending'";
}

std::string pendingDownloads() {
  return "SELECT id, link, listFile, folder, messageId FROM download WHERE state='pending' ORDER "
         "BY id";
}

// Only a pending row is moved, so a finished download keeps the list file and folder it ran with.
std::string moveDownload(int32_t id, const std::string& listFile, const std::string& folder) {
  return "UPDATE download SET listFile=" + literal(listFile.c_str()) +
         ", folder=" + literal(folder.c_str()) + " WHERE id=" + decimal(id) +
         " AND state='pending'";
}

std::string readSetting(const char* name) {
  return "SELECT value FROM setting WHERE name=" + literal(name);
}

std::string writeSetting(const char* name, const char* value) {
  return "INSERT OR REPLACE INTO setting(name, value) VALUES(" + literal(name) + ", " +
         literal(value) + ")";
}

// CROSS JOIN keeps the full-text table as the outer loop, so MATCH picks the notes and the
// bookkeeping rows are looked up by their messageId index.
std::string searchNotes(const char* query) {
  return "SELECT message.id, messages.contents FROM messages CROSS JOIN message ON "
         "message.messageId=messages.rowid WHERE messages.contents MATCH " +
         literal(query);
}

// Links are recorded under the note id (message.id), which need not equal the text's rowid.
std::string searchLinks(const char* query) {
  return "SELECT url.messageId, url.url FROM url WHERE url.messageId IN (SELECT message.id FROM "
         "messages CROSS JOIN message ON message.messageId=messages.rowid WHERE messages.contents "
         "MATCH " +
         literal(query) + ")";
}

// id is the primary key, so the subquery gives at most one row: a plain comparison reads the same
// rows and spares the temporary table that IN builds (about a third of the statement's time).
std::string listById(int32_t id) {
  return "SELECT contents FROM messages WHERE rowid = (SELECT messageId FROM message WHERE id=" +
         decimal(id) + ")";
}

// Both bounds are inclusive: start 100 and end 199 take notes added at 100 and at 199.
std::string listByDay(int32_t start, int32_t end) {
  return "SELECT contents FROM messages WHERE rowid IN (SELECT messageId FROM message WHERE "
         "added >= " +
         decimal(start) + " AND added <= " + decimal(end) + ");";
}

std::string listByAction(const char* action) {
  return "SELECT contents FROM messages WHERE rowid IN (SELECT messageId FROM message WHERE "
         "action=" +
         literal(action) + ")";
}

}  // namespace sql

}  // namespace tamberlin
