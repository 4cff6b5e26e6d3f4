#include "db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

}  // namespace

DatabaseBackup::DatabaseBackup(std::string finalPath, std::string temporaryPath)
    : finalPath_(std::move(finalPath)), temporaryPath_(std::move(temporaryPath)) {}

DatabaseBackup::~DatabaseBackup() {
  if (progress_ == Progress::kCopying) {
    closeDestination();
    removeTemporaryFile();
  }
}

std::unique_ptr<DatabaseBackup> DatabaseBackup::start(Database* source,
                                                      const std::string& finalPath,
                                                      std::string* error) {
  if (source == nullptr || source->handle_ == nullptr) {
    *error = "the database is not open";
    return nullptr;
  }
  std::unique_ptr<DatabaseBackup> backup(
      new (std::nothrow) DatabaseBackup(finalPath, finalPath + kTemporarySuffix));
  if (!backup) {
    *error = sqlite3_errstr(SQLITE_NOMEM);
    return nullptr;
  }
  // A copy cut short by a crash may have left its temporary file: it is ours to replace.
  backup->removeTemporaryFile();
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
  // The temporary file is thrown away on any failure, so it needs no journal of its own.
  sqlite3_exec(backup->destination_, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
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
  const int result = sqlite3_backup_step(backup_, pages > 0 ? pages : 1);
  remaining_ = sqlite3_backup_remaining(backup_);
  total_ = sqlite3_backup_pagecount(backup_);
  switch (result) {
    case SQLITE_OK:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return progress_;
    case SQLITE_DONE:
      progress_ = complete() ? Progress::kDone : Progress::kFailed;
      return progress_;
    default:
      fail("cannot write " + temporaryPath_);
      return progress_;
  }
}

DatabaseBackup::Progress DatabaseBackup::finish() {
  constexpr int kPagesPerStep = 1024;
  Progress progress = step(kPagesPerStep);
  while (progress == Progress::kCopying) progress = step(kPagesPerStep);
  return progress;
}

bool DatabaseBackup::complete() {
  const int finished = sqlite3_backup_finish(backup_);
  backup_ = nullptr;
  if (finished != SQLITE_OK) {
    fail("cannot write " + temporaryPath_);
    return false;
  }
  // The check: the copy reads as a database of as many pages as the source, with a note table.
  sqlite3_int64 pageCount = -1;
  sqlite3_int64 notes = -1;
  auto readNumber = [](void* out, int columns, char** values, char**) {
    if (columns > 0 && values[0] != nullptr) {
      *static_cast<sqlite3_int64*>(out) = std::strtoll(values[0], nullptr, 10);
    }
    return 0;
  };
  if (sqlite3_exec(destination_, "PRAGMA page_count", readNumber, &pageCount, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(destination_, "SELECT count(*) FROM message", readNumber, &notes, nullptr) !=
          SQLITE_OK) {
    fail("cannot read the copy " + temporaryPath_);
    return false;
  }
  if (pageCount != total_) {
    fail("the copy " + temporaryPath_ + " is incomplete");
    return false;
  }
  notes_ = notes;
  const int closed = sqlite3_close(destination_);
  destination_ = nullptr;
  if (closed != SQLITE_OK) {
    fail("cannot close " + temporaryPath_);
    return false;
  }
  struct stat facts {};
  if (!syncPath(temporaryPath_, O_RDONLY) || ::stat(temporaryPath_.c_str(), &facts) != 0) {
    fail("cannot write " + temporaryPath_ + " (" + systemReason(errno) + ")");
    return false;
  }
  bytes_ = facts.st_size;
  if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    fail("cannot name the copy " + finalPath_ + " (" + systemReason(errno) + ")");
    return false;
  }
  // The new name itself is durable once its folder is synced; a failure here loses nothing now.
  syncPath(folderOf(finalPath_), O_RDONLY | O_DIRECTORY);
  return true;
}

void DatabaseBackup::fail(const std::string& what) {
  std::string reason;
  if (backup_ != nullptr) {
    sqlite3_backup_finish(backup_);  // sets the destination's error to the failed step's
    backup_ = nullptr;
  }
  if (destination_ != nullptr) {
    const int code = sqlite3_errcode(destination_);
    if (code != SQLITE_OK) {
      reason = sqlite3_errmsg(destination_);
      const std::string system = systemReason(sqlite3_system_errno(destination_));
      if (!system.empty()) reason += ", " + system;
    }
  }
  error_ = reason.empty() ? what : what + " (" + reason + ")";
  progress_ = Progress::kFailed;
  closeDestination();
  removeTemporaryFile();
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

void DatabaseBackup::removeTemporaryFile() {
  ::unlink(temporaryPath_.c_str());
  ::unlink((temporaryPath_ + "-journal").c_str());
}

}  // namespace tamberlin
