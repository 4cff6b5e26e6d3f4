// Switching the note database (changedb): what a path may hold, and opening it beside the current
// one so that a failure leaves the bot where it was.
#include <string>

#include "bot/bot.h"
#include "db/database_file.h"

namespace tamberlin {

namespace {

constexpr char kDatabaseNotFound[] = "Database not found";

// Why changedb must not open `path`, or "" when it may: only a new file, an empty one, or a note
// database. Anything else would be a temporary database, or one that fails at every store.
std::string refusalFor(const char* path) {
  const std::string prefix = "Database not changed: ";
  switch (inspectDatabaseFile(path)) {
    case DatabaseFileKind::kNoPath:
      return prefix + "changedb needs the path of a database file, e.g. changedb:/home/me/notes.db";
    case DatabaseFileKind::kFolder:
      return prefix + path + " is a folder, not a database file.";
    case DatabaseFileKind::kNotSqlite:
      return prefix + path + " is not an SQLite database.";
    case DatabaseFileKind::kOtherDatabase:
      return prefix + path + " is an SQLite database without the note tables.";
    case DatabaseFileKind::kAbsent:
    case DatabaseFileKind::kEmpty:
    case DatabaseFileKind::kNoteDatabase:
      break;
  }
  return "";
}

}  // namespace

void Tamberlin::changeDatabase(const char* path) {
  // With nothing to name a file (an answer with nothing pending), there is no database to find.
  if (path == nullptr) {
    reply(kDatabaseNotFound);
    return;
  }
  if (const std::string refusal = refusalFor(path); !refusal.empty()) {
    reply(refusal);
    return;
  }
  // The new file is opened beside the current one, so a failure leaves the bot where it was.
  Database next;
  if (!next.open(path, true, /*emptyIsNew=*/true)) {
    reply(*next.lastError() != '\0' ? next.lastError() : kDatabaseNotFound);
    return;
  }
  // A backup in progress is of the current database: it is finished first, and the current
  // database keeps what it knows about its own changes.
  noticeChanges();
  if (backup_) {
    copiedChanges_ = database_.totalChanges();  // nothing changes while it is finished
    endBackup(backup_->finish());
  }
  // Reminders belong to their database: the owner hears which wait behind in the old one.
  const std::string left = remindersLeftLine();
  database_.swap(next);  // the old connection closes with `next`
  const std::string earlier = databaseName_;
  reportMissingIndexes();
  adoptDatabase(path);
  adoptReminders();
  if (!left.empty() && databaseName_ != earlier) reply(left);
  fireDueReminders();
  adoptBackupSettings();
}

}  // namespace tamberlin
