#include "db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/file_descriptor.h"

namespace tamberlin {

namespace {

constexpr char kTemporarySuffix[] = ".partial";

// The folder part of `path`: "." for a bare file name.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemReason(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string();
}

// Flushes what is written to `path` (a file or a folder) to the disk. False when it cannot.
bool syncPath(const std::string& path, int flags) {
  FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC));
  return file.get() >= 0 && ::fsync(file.get()) == 0;
}

void removeFileAndJournal(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-journal").c_str());
}

// SQLite's reason for the last failure on `connection`, with the system's when there is one.
std::string sqliteReason(sqlite3* connection) {
  if (connection == nullptr || sqlite3_errcode(connection) == SQLITE_OK) return "";
  std::string reason = sqlite3_errmsg(connection);
  const std::string system = systemReason(sqlite3_system_errno(connection));
  if (!system.empty()) reason += ", " + system;
  return reason;
}

int readNumber(void* out, int columns, char** values, char** /*names*/) {
  if (columns > 0 && values[0] != nullptr) {
    *static_cast<sqlite3_int64*>(out) = std::strtoll(values[0], nullptr, 10);
  }
  return 0;
}

}  // namespace

// What the checking thread and the backup share: the paths and page count going in, the outcome
// coming out, and whether the backup was abandoned meanwhile.
struct DatabaseBackup::Check {
  std::string temporaryPath;
  std::string openPath;  // the temporary file's name for SQLite (see Database::literalPath)
  std::string finalPath;
  int totalPages = 0;

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by mutex, like everything below
  bool abandoned = false;
  std::string error;
  int64_t bytes = 0;
  int64_t notes = 0;

  // Syncs, checks and renames the copy; records the outcome. Runs on the checking thread.
  void run() {
    std::string failure;
    int64_t fileBytes = 0;
    sqlite3_int64 pageCount = -1;
    sqlite3_int64 noteCount = -1;
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(openPath.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_exec(copy, "PRAGMA page_count", readNumber, &pageCount, nullptr) != SQLITE_OK ||
        sqlite3_exec(copy, "SELECT count(*) FROM message", readNumber, &noteCount, nullptr) !=
            SQLITE_OK) {
      failure = "cannot read the copy " + temporaryPath + " (" + sqliteReason(copy) + ")";
    } else if (pageCount != totalPages) {
      failure = "the copy " + temporaryPath + " is incomplete";
    }
    sqlite3_close(copy);
    struct stat facts {};
    if (failure.empty() &&
        (!syncPath(temporaryPath, O_RDONLY) || ::stat(temporaryPath.c_str(), &facts) != 0)) {
      failure = "cannot write " + temporaryPath + " (" + systemReason(errno) + ")";
    }
    fileBytes = facts.st_size;

    std::lock_guard<std::mutex> lock(mutex);
    // Renamed under the lock, so that an abandoning owner never sees a backup appear afterwards.
    if (failure.empty() && !abandoned && ::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
      failure = "cannot name the copy " + finalPath + " (" + systemReason(errno) + ")";
    }
    if (!failure.empty() || abandoned) {
      removeFileAndJournal(temporaryPath);
    } else {
      // The new name is durable once its folder is synced; a failure here loses nothing now.
      syncPath(folderOf(finalPath), O_RDONLY | O_DIRECTORY);
    }
    error = failure;
    bytes = fileBytes;
    notes = noteCount;
    done = true;
    ended.notify_all();
  }
};

DatabaseBackup::DatabaseBackup(std::string finalPath, std::string temporaryPath, Env* env)
    : finalPath_(std::move(finalPath)), temporaryPath_(std::move(temporaryPath)), env_(env) {}

DatabaseBackup::~DatabaseBackup() {
  if (check_) {
    std::lock_guard<std::mutex> lock(check_->mutex);
    check_->abandoned = true;
    // A check that already renamed the copy has made a complete backup: it stays.
    return;
  }
  if (progress_ == Progress::kCopying) {
    closeDestination();
    removeFileAndJournal(temporaryPath_);
  }
}

std::unique_ptr<DatabaseBackup> DatabaseBackup::start(Database* source,
                                                      const std::string& finalPath, Env* env,
                                                      std::string* error) {
  if (source == nullptr || source->handle_ == nullptr) {
    *error = "the database is not open";
    return nullptr;
  }
  std::unique_ptr<DatabaseBackup> backup(
      new (std::nothrow) DatabaseBackup(finalPath, finalPath + kTemporarySuffix, env));
  if (!backup) {
    *error = sqlite3_errstr(SQLITE_NOMEM);
    return nullptr;
  }
  // A copy cut short by a crash may have left its temporary file: it is ours to replace.
  removeFileAndJournal(backup->temporaryPath_);
  {
    FileDescriptor made(
        ::open(backup->temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (made.get() < 0) {
      *error = "cannot write " + backup->temporaryPath_ + " (" + systemReason(errno) + ")";
      backup->progress_ = Progress::kFailed;
      return nullptr;
    }
  }
  TextBuffer literalStorage;
  const char* openPath = Database::literalPath(backup->temporaryPath_.c_str(), &literalStorage);
  if (openPath == nullptr || sqlite3_open_v2(openPath, &backup->destination_, SQLITE_OPEN_READWRITE,
                                             nullptr) != SQLITE_OK) {
    backup->fail("cannot open " + backup->temporaryPath_);
    *error = backup->error_;
    return nullptr;
  }
  // The temporary file is thrown away on any failure, so it needs no journal; and it is synced
  // once, whole, by the check, not by SQLite on the copying thread.
  sqlite3_exec(backup->destination_, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr,
               nullptr, nullptr);
  backup->backup_ = sqlite3_backup_init(backup->destination_, "main", source->handle_, "main");
  if (backup->backup_ == nullptr) {
    backup->fail("cannot begin the copy");
    *error = backup->error_;
    return nullptr;
  }
  return backup;
}

DatabaseBackup::Progress DatabaseBackup::step(int pages) {
  if (progress_ != Progress::kCopying) return progress_;
  if (check_) {
    collectCheck(false);
    return progress_;
  }
  const int result = sqlite3_backup_step(backup_, pages > 0 ? pages : 1);
  totalPages_ = sqlite3_backup_pagecount(backup_);
  switch (result) {
    case SQLITE_OK:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      break;
    case SQLITE_DONE:
      completeCopy();
      break;
    default:
      fail("cannot write " + temporaryPath_);
      break;
  }
  return progress_;
}

DatabaseBackup::Progress DatabaseBackup::finish() {
  constexpr int kPagesPerStep = 1024;
  while (progress_ == Progress::kCopying && !check_) step(kPagesPerStep);
  if (check_) collectCheck(true);
  return progress_;
}

bool DatabaseBackup::checking() const {
  return check_ != nullptr;
}

void DatabaseBackup::completeCopy() {
  const int finished = sqlite3_backup_finish(backup_);
  backup_ = nullptr;
  if (finished != SQLITE_OK) {
    fail("cannot write " + temporaryPath_);
    return;
  }
  const int closed = sqlite3_close(destination_);
  destination_ = nullptr;
  if (closed != SQLITE_OK) {
    fail("cannot close " + temporaryPath_);
    return;
  }
  std::shared_ptr<Check> check(new (std::nothrow) Check);
  if (!check) {
    fail(std::string("cannot check the copy (") + sqlite3_errstr(SQLITE_NOMEM) + ")");
    return;
  }
  check->temporaryPath = temporaryPath_;
  TextBuffer literalStorage;
  const char* openPath = Database::literalPath(temporaryPath_.c_str(), &literalStorage);
  check->openPath = openPath != nullptr ? openPath : temporaryPath_;
  check->finalPath = finalPath_;
  check->totalPages = totalPages_;
  check_ = check;
  // The thread holds the record, so it outlives this object if need be.
  if (!env_->startDetachedThread([check] { check->run(); })) check->run();
  collectCheck(false);
}

void DatabaseBackup::collectCheck(bool wait) {
  std::unique_lock<std::mutex> lock(check_->mutex);
  if (wait) check_->ended.wait(lock, [this] { return check_->done; });
  if (!check_->done) return;
  error_ = check_->error;
  bytes_ = check_->bytes;
  notes_ = check_->notes;
  progress_ = error_.empty() ? Progress::kDone : Progress::kFailed;
  lock.unlock();
  check_.reset();
}

void DatabaseBackup::fail(const std::string& what) {
  if (backup_ != nullptr) {
    sqlite3_backup_finish(backup_);  // gives the destination the failed step's error
    backup_ = nullptr;
  }
  const std::string reason = sqliteReason(destination_);
  error_ = reason.empty() ? what : what + " (" + reason + ")";
  progress_ = Progress::kFailed;
  closeDestination();
  removeFileAndJournal(temporaryPath_);
}

void DatabaseBackup::closeDestination() {
  if (backup_ != nullptr) {
    sqlite3_backup_finish(backup_);
    backup_ = nullptr;
  }
  if (destination_ != nullptr) {
    sqlite3_close(destination_);
    destination_ = nullptr;
  }
}

}  // namespace tamberlin
