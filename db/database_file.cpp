/*
 * Sorts a path into a DatabaseFileKind, and counts notes, without changing the file.
 * inspectDatabaseFile turns the path into its literal name, then narrows it step by step: stat
 * decides absent, folder or empty; a read test and the 16-byte header rule out other files; a
 * read-only connection lists the tables, which are checked against kSchemaTables. countNotes opens
 * its own read-only connection the same way, and no call keeps a connection or shares state.
 */
#include "db/database_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "db/database.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

// Every SQLite 3 database file starts with these 16 bytes (its NUL included).
constexpr char kSqliteHeader[] = "SQLite format 3";

bool hasSqliteHeader(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char header[sizeof kSqliteHeader] = {};
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return got == sizeof header && std::memcmp(header, kSqliteHeader, sizeof header) == 0;
}

// Row callback for the table list: adds each non-null single-column name to the std::set, so
// duplicate names collapse; returning 0 lets the query run to its end.
int collectName(void* names, int columnCount, char** columns, char** /*names*/) {
  if (columnCount == 1 && columns[0] != nullptr) {
    static_cast<std::set<std::string>*>(names)->insert(columns[0]);
  }
  return 0;
}

// The file's table names; false when SQLite cannot read them (a damaged or encrypted file).
bool readTableNames(const std::string& path, std::set<std::string>* names) {
  sqlite3* handle = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  if (ok) {
    ok = sqlite3_exec(handle, "SELECT name FROM sqlite_master WHERE type='table'", collectName,
                      names, nullptr) == SQLITE_OK;
  }
  // Runs even when the open failed, because a failed open may still leave a handle to release; a
  // null handle is a no-op.
  sqlite3_close(handle);
  return ok;
}

// Parses the one count column with strtoll; a NULL column leaves the count as it was.
int readCount(void* count, int columnCount, char** columns, char** /*names*/) {
  if (columnCount == 1 && columns[0] != nullptr) {
    *static_cast<int64_t*>(count) = std::strtoll(columns[0], nullptr, 10);
  }
  return 0;
}

}  // namespace

bool countNotes(const char* path, int64_t* count) {
  if (path == nullptr || *path == '\0' || count == nullptr) return false;
  TextBuffer storage;
  const char* literal = Database::literalPath(path, &storage);
  if (literal == nullptr) return false;
  sqlite3* handle = nullptr;
  *count = -1;
  bool ok = sqlite3_open_v2(literal, &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  if (ok) {
    ok = sqlite3_exec(handle, "SELECT count(*) FROM message", readCount, count, nullptr) ==
         SQLITE_OK;
  }
  sqlite3_close(handle);
  return ok && *count >= 0;
}

DatabaseFileKind inspectDatabaseFile(const char* path) {
  if (path == nullptr || *path == '\0') return DatabaseFileKind::kNoPath;
  TextBuffer storage;
  const char* literalText = Database::literalPath(path, &storage);
  if (literalText == nullptr) return DatabaseFileKind::kAbsent;  // the open will say why
  const std::string literal = literalText;
  struct stat status;
  if (stat(literal.c_str(), &status) != 0) return DatabaseFileKind::kAbsent;
  if (S_ISDIR(status.st_mode)) return DatabaseFileKind::kFolder;
  if (status.st_size == 0) return DatabaseFileKind::kEmpty;
  // Read access is tested by the header read; a file that cannot be read is left to the open,
  // which says why.
  std::FILE* probe = std::fopen(literal.c_str(), "rb");
  if (probe == nullptr) return DatabaseFileKind::kAbsent;
  std::fclose(probe);
  // A file shorter than 16 bytes, or with another start, is kNotSqlite here before SQLite is
  // asked.
  if (!hasSqliteHeader(literal)) return DatabaseFileKind::kNotSqlite;

  std::set<std::string> tables;
  if (!readTableNames(literal, &tables)) return DatabaseFileKind::kNotSqlite;
  if (tables.empty()) return DatabaseFileKind::kEmpty;
  // One missing schema table is enough to make it kOtherDatabase, whatever else the file holds.
  for (const char* const* name = kSchemaTables; *name != nullptr; ++name) {
    if (tables.count(*name) == 0) return DatabaseFileKind::kOtherDatabase;
  }
  return DatabaseFileKind::kNoteDatabase;
}

}  // namespace tamberlin
