// The note operations that change the database: storing, tagging and deleting.
#include <string>
#include <vector>

#include "bot/core/bot.h"
#include "bot/common/calendar.h"
#include "bot/reminders/reminder_time.h"
#include "bot/common/sql_text.h"

namespace tamberlin {

namespace {

constexpr char kStored[] = "Stored.";
constexpr char kAddFailed[] = "ERROR: Could not add message.";
constexpr char kUpdateFailed[] = "ERROR: Could not update message.";
constexpr char kDeleted[] = "Message deleted.";
constexpr char kDeleteFailed[] = "ERROR: Could not delete message.";

std::string withMessageId(const char* text, int32_t id) {
  return std::string(text) + " (messageId: " + std::to_string(id) + ")";
}

}  // namespace

int Tamberlin::executeAndReport(const char* sql, const char* successText, const char* failureText,
                                bool appendId) {
  if (!database_.execute(sql)) {
    reply(failureText != nullptr ? failureText : database_.lastError());
    return -1;
  }
  const int32_t id = database_.lastInsertId();
  const std::string text = appendId ? withMessageId(successText != nullptr ? successText : "", id)
                                    : std::string(successText != nullptr ? successText : "");
  if (!text.empty()) reply(text);
  return id;
}

int32_t Tamberlin::storeNote(const char* text, const char* action,
                             const std::vector<std::string>& links,
                             std::vector<PreparedDownload>* downloads,
                             const ReminderTime* reminder) {
  if (text == nullptr || *text == '\0') return -1;

  // The note, its bookkeeping row, its tag and its links land together or not at all.
  Transaction transaction(&database_);
  if (!transaction.ok()) {
    reply(database_.lastError());
    reply(kAddFailed);
    return -1;
  }
  const int32_t noteRowId =
      executeAndReport(sql::insertNote(text).c_str(), nullptr, nullptr, false);
  if (noteRowId == -1) {
    reply(kAddFailed);
    return -1;
  }
  const int32_t id = executeAndReport(sql::insertBookkeeping(noteRowId, nowAdded(env())).c_str(),
                                      nullptr, kAddFailed, false);
  if (id == -1) return -1;
  if (action != nullptr && !tagNote(id, action)) {
    reply(kAddFailed);
    return -1;
  }
  const std::vector<int32_t> urlIds = recordLinks(links, id);
  // A download is pending from the moment its note exists: a stop before it ends cannot lose it.
  if (downloads != nullptr && !prepareDownloads(links, urlIds, id, downloads)) {
    reply(kAddFailed);
    return -1;
  }
  // So is a reminder: the note never exists without it.
  if (reminder != nullptr && reminder->kind == ReminderTime::Kind::kTime &&
      !reminders_.add(id, reminder->due, encodeRecurrence(reminder->recurrence))) {
    reply(database_.lastError());
    reply(kAddFailed);
    if (downloads != nullptr) discardListFiles(downloads);
    return -1;
  }
  if (!transaction.commit()) {
    reply(database_.lastError());
    reply(kAddFailed);
    if (downloads != nullptr) discardListFiles(downloads);
    return -1;
  }
  reply(withMessageId(kStored, id));
  return id;
}

bool Tamberlin::tagNote(int32_t id, const char* action) {
  if (action == nullptr) return true;  // no name: leave the note's action as it is
  return executeAndReport(sql::updateAction(id, action).c_str(), nullptr, kUpdateFailed, false) !=
         -1;
}

int Tamberlin::deleteNote(int32_t id) {
  // An id that no note has changes no row: that is a failure, not a deletion.
  if (!database_.execute(sql::markDeleted(id).c_str()) || database_.changedRows() == 0) {
    reply(kDeleteFailed);
    return -1;
  }
  const int32_t rowId = database_.lastInsertId();
  reply(kDeleted);
  cancelReminderOfDeleted(id);
  return rowId;
}

}  // namespace tamberlin
