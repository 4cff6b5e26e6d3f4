// The SQL text of the note operations: quoting user text, and every statement that stores,
// tags, deletes, searches or lists notes.
//
// Contract
// - User text enters a statement only as a single-quoted literal made by quoteSql(); numbers
//   only as decimal integers. The statement builders do the quoting themselves, so a caller
//   hands them the user's text as it came.
// - The reading statements are shaped so that the full-text index (MATCH) or the lookup indexes
//   on message(messageId), url(messageId), message(action) and message(added) drive them.
// - Pure functions, any thread; nothing throws except std::bad_alloc from std::string.
#ifndef TAMBERLIN_BOT_COMMON_SQL_TEXT_H_
#define TAMBERLIN_BOT_COMMON_SQL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tamberlin {

// `text` with every single quote doubled, so that between single quotes it reads back as
// exactly `text`. Null gives no value; "" gives "".
std::optional<std::string> quoteSql(const char* text);

// A row callback for Database::execute: the first column of the row (of the last, when several
// come) into the std::string at `context`; a NULL leaves it as it was.
int collectText(void* context, int columnCount, char** columns);

// The statements. Text arguments must not be null.
namespace sql {

// A note's text into the full-text table, and its bookkeeping row (action 'store').
std::string insertNote(const char* text);
std::string insertBookkeeping(int32_t noteRowId, int32_t added);
std::string updateAction(int32_t id, const char* action);
// Note `id` as it stands (text, action, deleted); its text replaced; the links recorded under it.
std::string readNote(int32_t id);
std::string updateNoteText(int32_t id, const char* text);
std::string linksOfNote(int32_t id);
std::string markDeleted(int32_t id);
std::string insertLink(const char* link, int32_t messageId, int32_t added);
// A pending row of the download table; its outcome; rows of (id, link, listFile, folder,
// messageId) of every pending download, oldest first; a pending row given another list file and
// folder.
std::string insertDownload(int32_t messageId, int32_t urlId, const std::string& link,
                           const std::string& listFile, const std::string& folder);
std::string finishDownload(int32_t id, bool succeeded);
std::string pendingDownloads();
std::string moveDownload(int32_t id, const std::string& listFile, const std::string& folder);

// Rows of (value) of the setting `name`; the statement that sets it to `value`.
std::string readSetting(const char* name);
std::string writeSetting(const char* name, const char* value);

// Rows of (message.id, messages.contents) for the notes that match `query`.
std::string searchNotes(const char* query);
// Rows of (url.messageId, url.url) for the links recorded under the ids of matching notes.
std::string searchLinks(const char* query);
// Rows of (contents): the note with id `id`; the notes with `start <= added <= end`; the notes
// whose action is `action`.
std::string listById(int32_t id);
std::string listByDay(int32_t start, int32_t end);
std::string listByAction(const char* action);

}  // namespace sql

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_SQL_TEXT_H_
