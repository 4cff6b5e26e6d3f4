// DatabaseBackup: a consistent copy of an open Database into a new file, made a few pages at a
// time with SQLite's online backup, so that the connection answers other statements between steps.
//
// Contract
// - Ownership: owns the destination connection and its sqlite3_backup; destroying an unfinished
//   backup abandons it and its temporary file is removed. The source Database is not owned: it
//   must stay open, and must not be closed, reopened or swapped, while pages are still copied
//   (until step() gives anything but kCopying, or checking() is true).
// - Consistency: what is written through the source connection between two steps is carried into
//   the copy by SQLite itself; a write by another connection (another process) makes the copy
//   start over at the next step. The finished copy holds the source as it was at the last step.
// - Files: the copy is written under `temporaryPath()` (the final name and ".partial", made 0600
//   and replaced if it was there) and renamed to `finalPath()` only once every page is written,
//   synced to the disk and checked: it opens, its page count is the source's, and its note table
//   can be counted. On any failure, or when abandoned, the temporary file is removed and nothing
//   appears under the final name; the source is never written.
// - Threads: the pages are copied on the calling thread (the thread of the source connection).
//   The last part, syncing the whole file to the disk, the check and the rename, touches only the
//   new file and may take long for a large database: it runs on a thread of its own started
//   through the Env (inline when none can be started); checking() is true meanwhile, and step()
//   only looks whether it has ended. That thread shares nothing with the object but a small
//   locked record, so the object may go before it ends (the file is then removed).
// - Errors are values: start() gives null with the reason, step() kFailed with error(). Nothing
//   throws.
#ifndef TAMBERLIN_DB_BACKUP_H_
#define TAMBERLIN_DB_BACKUP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/env.h"
#include "db/database.h"

struct sqlite3;
struct sqlite3_backup;

namespace tamberlin {

class DatabaseBackup {
 public:
  enum class Progress { kCopying, kDone, kFailed };

  // Begins a copy of `source` that will be named `finalPath`; its folder must exist. `env` (not
  // owned) starts the checking thread and must outlive it. Null, with the reason in `error`, when
  // the temporary file cannot be made or SQLite refuses the backup.
  static std::unique_ptr<DatabaseBackup> start(Database* source, const std::string& finalPath,
                                               Env* env, std::string* error);
  ~DatabaseBackup();
  DatabaseBackup(const DatabaseBackup&) = delete;
  DatabaseBackup& operator=(const DatabaseBackup&) = delete;

  // Copies up to `pages` more pages, or, while checking(), looks whether the check has ended.
  // kDone once the copy is complete, checked and renamed; kFailed (see error()) when it cannot go
  // on; both are final. A source briefly locked by another process is no failure: the step
  // copies nothing and the next one tries again.
  Progress step(int pages);
  // Steps until the copy is done or failed, waiting for the check: blocks.
  Progress finish();
  // True once every page is copied, while the copy is synced, checked and renamed elsewhere.
  bool checking() const;

  const std::string& finalPath() const { return finalPath_; }
  const std::string& temporaryPath() const { return temporaryPath_; }
  // Why the backup failed; "" otherwise.
  const std::string& error() const { return error_; }
  // After kDone: the size of the file in bytes, and the rows of its note table.
  int64_t bytes() const { return bytes_; }
  int64_t notes() const { return notes_; }

 private:
  struct Check;

  DatabaseBackup(std::string finalPath, std::string temporaryPath, Env* env);
  // After the last page: ends the SQLite backup and closes the copy, then hands it to the check.
  void completeCopy();
  // Takes the check's outcome once it has one.
  void collectCheck(bool wait);
  // Records `what` and the destination's reason as error_, and removes the temporary file.
  void fail(const std::string& what);
  void closeDestination();

  const std::string finalPath_;
  const std::string temporaryPath_;
  Env* const env_;
  sqlite3* destination_ = nullptr;
  sqlite3_backup* backup_ = nullptr;
  int totalPages_ = -1;
  std::shared_ptr<Check> check_;  // while checking
  Progress progress_ = Progress::kCopying;
  std::string error_;
  int64_t bytes_ = 0;
  int64_t notes_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_BACKUP_H_
