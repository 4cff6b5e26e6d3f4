// Switching the note database (changedb): what a path may hold, and opening it beside the current
// one so that a failure leaves the bot where it was.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/file_descriptor.h"
#include "bot/common/backups.h"
#include "bot/core/bot.h"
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

// Copies the file `from` to the new file `to` (0600; never an existing one) and flushes it to
// the disk. "" on success, else why not. A backup is a closed file that nobody writes: its bytes
// are a consistent database.
std::string copyNewFile(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return from + ": " + std::strerror(errno);
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) return to + ": " + std::strerror(errno);
  std::string why;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = from + ": " + std::strerror(errno);
    if (got <= 0) break;
    if (!writeAll(target.get(), buffer, static_cast<size_t>(got))) {
      why = to + ": " + std::strerror(errno);
      break;
    }
  }
  if (why.empty() && ::fsync(target.get()) != 0) why = to + ": " + std::strerror(errno);
  if (!target.close() && why.empty()) why = to + ": " + std::strerror(errno);
  if (!why.empty()) ::unlink(to.c_str());
  return why;
}

// The file's path with links and dots resolved, so one file gets one name however it was named;
// the path as given when it cannot be resolved (a temporary database, a file gone).
std::string canonicalName(const char* path) {
  if (path == nullptr) return std::string();
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path, nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string(path);
}

// Copies `backup` to a free restoredCopyPath() named by `nowMillis`; the copy's path, or "" with
// `why` set.
std::string restoreCopyOf(const std::string& backup, int64_t nowMillis, std::string* why) {
  std::string copy = restoredCopyPath(backup, nowMillis);
  // Never over an existing file: the next free name of the same second.
  for (int attempt = 2; ::access(copy.c_str(), F_OK) == 0 && attempt < 100; ++attempt) {
    copy = restoredCopyPath(backup, nowMillis, attempt);
  }
  *why = copyNewFile(backup, copy);
  return why->empty() ? copy : "";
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
  // A backup is opened as a copy beside its database: the notes stored from now on then live
  // in a file of their own, which no rotation of automatic backups ever removes.
  std::string restored;
  if (inspectDatabaseFile(path) == DatabaseFileKind::kNoteDatabase &&
      !restoredCopyPath(path, 0).empty()) {
    std::string why;
    restored = restoreCopyOf(path, env()->wallMillis(), &why);
    if (restored.empty()) {
      reply("Database not changed: cannot copy the backup (" + why + ").");
      return;
    }
    path = restored.c_str();
  }
  // Work in progress on the current database (a backup) is finished first, before the new file
  // is open: its end may remove old automatic backups, and the new file must not be among them.
  for (const std::unique_ptr<Feature>& feature : features_) feature->databaseChanging();
  messages_.flushSentNotes();  // the replies sent so far name notes of this database
  // The new file is opened beside the current one, so a failure leaves the bot where it was.
  Database next;
  if (!next.open(path, true, /*emptyIsNew=*/true)) {
    reply(*next.lastError() != '\0' ? next.lastError() : kDatabaseNotFound);
    return;
  }
  if (!restored.empty()) {
    reply("Restored into a copy of the backup: " + restored + ". The backup stays as it was.");
  }
  database_.swap(next);  // the old connection closes with `next`
  const std::string earlier = databaseName_;
  adoptDatabase(path, false, earlier);
}

void Tamberlin::adoptDatabase(const char* path, bool atStart, const std::string& previous) {
  if (database_.isOpen() && !database_.indexesReady()) {
    env()->consoleLine("Could not create the search indexes; searches will be slow.");
  }
  // Only the first database since initialise() may claim the download folder itself.
  const bool first = databaseName_.empty();
  databaseName_ = canonicalName(path);
  downloadHome_.adopt(env(), &database_, databaseName_,
                      ownedOptions_ ? ownedOptions_->downloadDir.text() : nullptr, first);
  messages_.databaseOpened();
  for (const std::unique_ptr<Feature>& feature : features_) {
    feature->databaseOpened(atStart, previous);
  }
}

}  // namespace tamberlin
