#include "db/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "db/fts_rank.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

// The caller's row callback and its context, handed to forwardRow through sqlite3_exec.
struct RowForward {
  RowCallback callback;
  void* context;
};

// sqlite3_exec's row callback. Always returns 0: whatever the caller's callback answers, the
// query runs to its end. Without a forward the rows are read and dropped.
int forwardRow(void* argument, int columnCount, char** columns, char** /*names*/) {
  const auto* forward = static_cast<const RowForward*>(argument);
  if (forward != nullptr && forward->callback != nullptr) {
    forward->callback(forward->context, columnCount, columns);
  }
  return 0;
}

// The low 32 bits of a row id, read as a signed number (2^31 becomes -2^31).
int32_t lowBits(sqlite3_int64 rowId) {
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(rowId));
  int32_t result;
  std::memcpy(&result, &low, sizeof result);
  return result;
}

constexpr char kUriPrefix[] = "file:";

// SQLite would create a new file as 0644 less the umask, and gives its journals the mode of the
// main file: made here first as 0600, the file and its journals are the user's alone, whatever
// the umask. Best effort: when it fails, sqlite3_open reports what is wrong. A file that exists
// keeps its mode. The names SQLite keeps for itself ("", ":memory:") name no file.
void createPrivateFile(const char* path) {
  if (*path == '\0' || std::strcmp(path, ":memory:") == 0) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

Database::~Database() {
  close();
}

bool Database::fileExists(const char* path) {
  if (path == nullptr) return false;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

const char* Database::literalPath(const char* path, TextBuffer* storage) {
  // This SQLite reads a name that begins with "file:" as a URI whose options could pick another
  // file, mode or VFS. "./" keeps it the plain relative file name that fileExists() tests.
  if (path == nullptr || std::strncmp(path, kUriPrefix, sizeof kUriPrefix - 1) != 0) return path;
  return storage->assignJoined("./", path);
}

bool Database::open(const char* path, bool create, bool emptyIsNew) {
  close();
  if (path == nullptr) return false;

  TextBuffer literalStorage;
  const char* openPath = literalPath(path, &literalStorage);
  if (openPath == nullptr) {
    setError(sqlite3_errstr(SQLITE_NOMEM));
    return false;
  }

  const bool existed = fileExists(openPath);
  if (!existed && !create) {
    setError("Database not found");
    close();
    return false;
  }
  if (!existed) createPrivateFile(openPath);
  if (sqlite3_open(openPath, &handle_) != SQLITE_OK) {
    setError(sqlite3_errmsg(handle_));
    close();  // a failed open may still leave a handle to release
    return false;
  }
  // Another process holding the file for a moment should delay a note, not fail it.
  sqlite3_busy_timeout(handle_, busyTimeoutMillis_);
  // Searches of downloaded pages order by it; without it only they fail, with SQLite's text.
  registerRankFunction(handle_);

  const bool isNew = !existed || (emptyIsNew && hasNoTables());
  if (isNew && !createTables()) return false;
  createIndexes();
  setError(nullptr);
  return true;
}

void Database::setBusyTimeout(int millis) {
  busyTimeoutMillis_ = millis > 0 ? millis : 0;
  if (handle_ != nullptr) sqlite3_busy_timeout(handle_, busyTimeoutMillis_);
}

void Database::close() {
  insertId_ = 0;
  changedRows_ = 0;
  indexesReady_ = false;
  if (handle_ != nullptr) {
    sqlite3_close(handle_);
    handle_ = nullptr;
  }
}

bool Database::createTables() {
  if (handle_ == nullptr) {
    setError("Invalid database handle");
    return false;
  }
  bool ok = true;
  for (const char* const* statement = kSchemaStatements; ok && *statement != nullptr; ++statement) {
    ok = run(*statement, false);
  }
  if (!ok) {
    setError("Could not create all the required database tables");
    close();
    return false;
  }
  return true;
}

void Database::createIndexes() {
  // A deferred BEGIN: on a read-only file whose indexes all exist every statement is a no-op
  // and succeeds, so only a missing index that cannot be made counts as a failure.
  bool ok = run("BEGIN", false);
  for (const char* const* statement = kIndexStatements; ok && *statement != nullptr; ++statement) {
    ok = run(*statement, false);
  }
  if (ok) ok = run("COMMIT", false);
  if (!ok && sqlite3_get_autocommit(handle_) == 0) run("ROLLBACK", false);
  indexesReady_ = ok;
}

bool Database::execute(const char* sql, RowCallback callback, void* context) {
  if (handle_ == nullptr) {
    changedRows_ = 0;
    setError("Database not open");
    return false;
  }
  if (sql == nullptr || *sql == '\0') {
    changedRows_ = 0;
    setError("Empty SQL statement");
    return false;
  }

  RowForward combo{callback, context};
  char* message = nullptr;
  const sqlite3_int64 totalBefore = sqlite3_total_changes64(handle_);
  const int result =
      sqlite3_exec(handle_, sql, forwardRow, callback != nullptr ? &combo : nullptr, &message);
  if (result != SQLITE_OK) {
    changedRows_ = 0;
    if (message != nullptr) {
      setError(message);
      sqlite3_free(message);
    } else {
      setError("Could not execute database query");
    }
    return false;
  }

  insertId_ = lowBits(sqlite3_last_insert_rowid(handle_));
  // sqlite3_changes() keeps the count of an earlier call until another statement changes rows;
  // the connection's running total tells whether this call changed any.
  changedRows_ = sqlite3_total_changes64(handle_) != totalBefore ? sqlite3_changes(handle_) : 0;
  setError(nullptr);
  return true;
}

int64_t Database::totalChanges() const {
  return handle_ != nullptr ? sqlite3_total_changes64(handle_) : 0;
}

bool Database::run(const char* sql, bool recordError) {
  char* message = nullptr;
  const int result = sqlite3_exec(handle_, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK && recordError) {
    setError(message != nullptr ? message : "Could not execute database query");
  }
  sqlite3_free(message);
  return result == SQLITE_OK;
}

bool Database::hasNoTables() {
  int tables = 0;
  auto count = [](void* counter, int, char**, char**) {
    ++*static_cast<int*>(counter);
    return 0;
  };
  return sqlite3_exec(handle_, "SELECT 1 FROM sqlite_master LIMIT 1", count, &tables, nullptr) ==
             SQLITE_OK &&
         tables == 0;
}

const char* Database::lastError() const {
  return errorText_.text() != nullptr ? errorText_.text() : "";
}

bool Database::setError(const char* text) {
  // assign() frees the old text before copying, so the held text cannot be its own source.
  if (text != nullptr && text == errorText_.text()) return true;
  errorText_.assign(text);
  return errorText_.text() != nullptr;
}

bool Database::begin() {
  if (handle_ == nullptr) {
    setError("Database not open");
    return false;
  }
  // IMMEDIATE takes the write lock now, where the busy timeout applies, instead of at the first
  // write, where a lock upgrade can fail at once.
  return run("BEGIN IMMEDIATE", true);
}

bool Database::commit() {
  if (handle_ == nullptr) {
    setError("Database not open");
    return false;
  }
  return run("COMMIT", true);
}

bool Database::rollback() {
  // Nothing to undo: no connection (closing rolled back), or no open transaction (none begun,
  // or SQLite already rolled it back after an error).
  if (handle_ == nullptr || sqlite3_get_autocommit(handle_) != 0) return true;
  return run("ROLLBACK", true);
}

void Database::swap(Database& other) {
  if (this == &other) return;
  std::swap(handle_, other.handle_);
  std::swap(insertId_, other.insertId_);
  std::swap(changedRows_, other.changedRows_);
  std::swap(indexesReady_, other.indexesReady_);
  std::swap(busyTimeoutMillis_, other.busyTimeoutMillis_);
  // TextBuffer is replaced only as a whole: exchange the texts through a copy.
  TextBuffer mine(errorText_.text());
  errorText_.assign(other.errorText_.text());
  other.errorText_.assign(mine.text());
}

Transaction::Transaction(Database* database) : database_(database) {
  started_ = database_ != nullptr && database_->begin();
}

Transaction::~Transaction() {
  if (started_ && !committed_) database_->rollback();
}

bool Transaction::commit() {
  if (!started_) return false;
  if (!committed_) committed_ = database_->commit();
  return committed_;
}

}  // namespace tamberlin
