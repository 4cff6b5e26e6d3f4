#include "db/database_snapshot.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text_buffer.h"
#include "db/database.h"

namespace tamberlin {

namespace {

constexpr int kRetryStepMillis = 50;

// Why `path` cannot be read as a database file, or "" when it may be tried.
std::string refusalOf(const char* path) {
  struct stat facts {};
  if (::stat(path, &facts) != 0) {
    if (errno == ENOENT) return std::string(path) + ": no such database file.";
    return std::string(path) + ": " + std::strerror(errno) + ".";
  }
  if (S_ISDIR(facts.st_mode)) return std::string(path) + " is a folder, not a database file.";
  return "";
}

// Owns a connection for the length of a scope.
struct Connection {
  sqlite3* handle = nullptr;
  ~Connection() {
    if (handle != nullptr) sqlite3_close(handle);
  }
};

// Owns a statement for the length of a scope.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

int DatabaseSnapshot::Row::columnCount() const {
  return sqlite3_column_count(statement_);
}

const char* DatabaseSnapshot::Row::name(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return name != nullptr ? name : "";
}

DatabaseSnapshot::ValueType DatabaseSnapshot::Row::type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return ValueType::kInteger;
    case SQLITE_FLOAT:
      return ValueType::kReal;
    case SQLITE_TEXT:
      return ValueType::kText;
    case SQLITE_BLOB:
      return ValueType::kBlob;
    default:
      return ValueType::kNull;
  }
}

int64_t DatabaseSnapshot::Row::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double DatabaseSnapshot::Row::real(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string_view DatabaseSnapshot::Row::bytes(int column) const {
  // The pointer first, then the length: that order keeps the value in its current encoding.
  const auto* data = static_cast<const char*>(
      type(column) == ValueType::kBlob
          ? sqlite3_column_blob(statement_, column)
          : static_cast<const void*>(sqlite3_column_text(statement_, column)));
  const int length = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || length <= 0) return {};
  return std::string_view(data, static_cast<size_t>(length));
}

DatabaseSnapshot::~DatabaseSnapshot() {
  if (copy_ != nullptr) sqlite3_close(copy_);
}

bool DatabaseSnapshot::take(const char* path, const std::string& scratchFolder,
                            std::string* error) {
  if (copy_ != nullptr) sqlite3_close(copy_);
  copy_ = nullptr;
  tables_.clear();
  if (path == nullptr || *path == '\0') {
    *error = "No database file named.";
    return false;
  }
  TextBuffer literalStorage;
  const char* openPath = Database::literalPath(path, &literalStorage);
  if (openPath == nullptr) {
    *error = "Out of memory.";
    return false;
  }
  if (std::string refusal = refusalOf(openPath); !refusal.empty()) {
    *error = std::move(refusal);
    return false;
  }

  Connection source;
  // Read-only and without CREATE: a path that names nothing stays nothing.
  if (sqlite3_open_v2(openPath, &source.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error = std::string(path) + ": " +
             (source.handle != nullptr ? sqlite3_errmsg(source.handle) : "cannot open") + ".";
    return false;
  }
  // The copy goes to a file of its own: memory stays small however large the database is.
  std::string copyPath = scratchFolder + "/.tamberlin-copy-XXXXXX";
  const int copyFd = ::mkstemp(copyPath.data());
  if (copyFd < 0) {
    *error = "Cannot write into " + scratchFolder + ": " + std::strerror(errno) + ".";
    return false;
  }
  Connection copy;
  const int opened =
      sqlite3_open_v2(copyPath.c_str(), &copy.handle, SQLITE_OPEN_READWRITE, nullptr);
  // Nobody else ever needs the copy's name: it goes at once, and with it any leftover.
  ::close(copyFd);
  // The copy is thrown away on any failure, so it needs neither a journal nor syncing.
  const bool ready = opened == SQLITE_OK &&
                     sqlite3_exec(copy.handle, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
  ::unlink(copyPath.c_str());
  if (!ready) {
    *error = "Cannot write into " + scratchFolder + ".";
    return false;
  }
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle, "main", source.handle, "main");
  if (backup == nullptr) {
    *error = std::string(path) + ": " + sqlite3_errmsg(copy.handle) + ".";
    return false;
  }
  // Short steps: the file's read lock only for one step. A writer of another connection makes
  // SQLite start over (the pages copied so far go down); after a few restarts, the rest in one
  // step. A writer that holds the file makes a step answer BUSY at once: wait in short steps.
  int result = SQLITE_OK;
  int restarts = 0;
  int previousCopied = 0;
  for (int waited = 0;;) {
    const int pages = restarts >= kMaxRestarts ? -1 : kPagesPerStep;
    result = sqlite3_backup_step(backup, pages);
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      if (waited >= kLockWaitMillis) break;
      sqlite3_sleep(kRetryStepMillis);
      waited += kRetryStepMillis;
      continue;
    }
    if (result != SQLITE_OK) break;
    waited = 0;
    const int copied = sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup);
    if (copied < previousCopied) ++restarts;
    previousCopied = copied;
  }
  sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) {
    if (result == SQLITE_NOTADB) {
      *error = std::string(path) + " is not an SQLite database.";
    } else if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      *error = std::string(path) + " stayed locked by another program; try again.";
    } else {
      *error = std::string(path) + ": " + sqlite3_errstr(result) + ".";
    }
    return false;
  }
  std::swap(copy_, copy.handle);
  if (!readTables(error)) return false;
  if (!hasTable("message") || !hasTable("messages")) {
    *error = std::string(path) + " is an SQLite database without the note tables.";
    sqlite3_close(copy_);
    copy_ = nullptr;
    tables_.clear();
    return false;
  }
  return true;
}

bool DatabaseSnapshot::readTables(std::string* error) {
  // table_list knows which tables a full-text table keeps for itself ("shadow"): they hold no
  // rows of the owner's, only the index.
  return forEachRow(
      "SELECT name, type FROM pragma_table_list WHERE schema='main' AND type IN ('table', "
      "'virtual') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
      [this](const Row& row) {
        Table table;
        table.name = std::string(row.bytes(0));
        table.fullText = row.bytes(1) == "virtual";
        tables_.push_back(std::move(table));
      },
      error);
}

bool DatabaseSnapshot::addIndex(const std::string& sql, std::string* error) {
  if (copy_ == nullptr) {
    *error = "No snapshot taken.";
    return false;
  }
  if (sqlite3_exec(copy_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(copy_);
    return false;
  }
  return true;
}

bool DatabaseSnapshot::hasTable(const std::string& name) const {
  return std::any_of(tables_.begin(), tables_.end(),
                     [&](const Table& table) { return table.name == name; });
}

bool DatabaseSnapshot::forEachRow(const std::string& sql,
                                  const std::function<void(const Row&)>& row,
                                  std::string* error) const {
  if (copy_ == nullptr) {
    *error = "No snapshot taken.";
    return false;
  }
  Statement statement;
  if (sqlite3_prepare_v2(copy_, sql.c_str(), static_cast<int>(sql.size() + 1), &statement.handle,
                         nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(copy_);
    return false;
  }
  const Row view(statement.handle);
  int result;
  while ((result = sqlite3_step(statement.handle)) == SQLITE_ROW) row(view);
  if (result != SQLITE_DONE) {
    *error = sqlite3_errmsg(copy_);
    return false;
  }
  return true;
}

}  // namespace tamberlin
