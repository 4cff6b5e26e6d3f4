// DatabaseBackup: a consistent copy of an open Database into a new file, made a few pages at a
// time with SQLite's online backup, so that the connection answers other statements between steps.
//
// Contract
// - Ownership: owns the destination connection and its sqlite3_backup; destroying an unfinished
//   backup abandons it and removes its temporary file. The source Database is not owned: it must
//   stay open, and must not be closed, reopened or swapped, while the backup lives.
// - Consistency: what is written through the source connection between two steps is carried into
//   the copy by SQLite itself; a write by another connection (another process) makes the copy
//   start over at the next step. The finished copy holds the source as it was at the last step.
// - Files: the copy is written under `temporaryPath()` (the final name and ".partial", made 0600
//   and replaced if it was there) and renamed to `finalPath()` only once every page is written,
//   synced and checked: it opens, its page count is the source's, and its note table can be
//   counted. On any failure the temporary file is removed and nothing appears under the final
//   name; the source is never written.
// - Errors are values: start() gives null with the reason, step() kFailed with error(). Nothing
//   throws. Single thread: the thread that uses the source connection.
#ifndef TAMBERLIN_DB_BACKUP_H_
#define TAMBERLIN_DB_BACKUP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "db/database.h"

struct sqlite3;
struct sqlite3_backup;

namespace tamberlin {

class DatabaseBackup {
 public:
  enum class Progress { kCopying, kDone, kFailed };

  // Begins a copy of `source` that will be named `finalPath`; its folder must exist. Null, with
  // the reason in `error`, when the temporary file cannot be made or SQLite refuses the backup.
  static std::unique_ptr<DatabaseBackup> start(Database* source, const std::string& finalPath,
                                               std::string* error);
  ~DatabaseBackup();
  DatabaseBackup(const DatabaseBackup&) = delete;
  DatabaseBackup& operator=(const DatabaseBackup&) = delete;

  // Copies up to `pages` more pages. kDone once the copy is complete, checked and renamed;
  // kFailed (see error()) when it cannot go on; both are final, and later calls repeat them. A
  // source briefly locked by another process is no failure: the step copies nothing and the next
  // one tries again.
  Progress step(int pages);
  // Steps until the copy is done or failed.
  Progress finish();

  const std::string& finalPath() const { return finalPath_; }
  const std::string& temporaryPath() const { return temporaryPath_; }
  // Why the backup failed; "" otherwise.
  const std::string& error() const { return error_; }
  // After kDone: the size of the file in bytes, and the rows of its note table.
  int64_t bytes() const { return bytes_; }
  int64_t notes() const { return notes_; }
  // Pages left to copy and pages in all, as of the last step.
  int remainingPages() const { return remaining_; }
  int totalPages() const { return total_; }

 private:
  DatabaseBackup(std::string finalPath, std::string temporaryPath);
  // Finishes the SQLite backup, checks and syncs the copy and renames it. False with error_.
  bool complete();
  // Records `what` and the destination's reason as error_, and removes the temporary file.
  void fail(const std::string& what);
  void closeDestination();
  void removeTemporaryFile();

  const std::string finalPath_;
  const std::string temporaryPath_;
  sqlite3* destination_ = nullptr;
  sqlite3_backup* backup_ = nullptr;
  Progress progress_ = Progress::kCopying;
  std::string error_;
  int64_t bytes_ = 0;
  int64_t notes_ = 0;
  int remaining_ = -1;
  int total_ = -1;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_BACKUP_H_
