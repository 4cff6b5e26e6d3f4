// DatabaseSnapshot: a private copy of a note database as it stood at one instant, taken with a
// read lock held only for the copy, so a bot writing to the same file is delayed briefly at most.
//
// Contract
// - take() opens the file read-only (never creating it; a path that begins with "file:" names
//   the relative file of that name), copies every page into memory with SQLite's online backup
//   in a single step (one read transaction: a consistent state of the file), and closes the
//   file. Writers of the file wait meanwhile (their busy timeout is
//   Database::kBusyTimeoutMillis); the copy itself takes a fraction of a second per hundred
//   megabytes. While a writer holds the file, take() retries for up to kLockWaitMillis.
// - The copy is the snapshot's alone: memory about the size of the file, released with the
//   object. Reading it never touches the file again.
// - Errors are values: take() gives false and a one-line reason in `error` for a missing file, a
//   folder, a file that is not SQLite, a database without the note tables (`message` and
//   `messages`) or a lock that does not come free.
// - Threads: one snapshot, one thread at a time; any thread (its own connection).
// - forEachRow() hands rows to the caller as a Row, valid only during the call.
#ifndef TAMBERLIN_DB_DATABASE_SNAPSHOT_H_
#define TAMBERLIN_DB_DATABASE_SNAPSHOT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tamberlin {

class DatabaseSnapshot {
 public:
  static constexpr int kLockWaitMillis = 10000;

  enum class ValueType { kNull, kInteger, kReal, kText, kBlob };

  // One result row of forEachRow(), read by column index.
  class Row {
   public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
    int columnCount() const;
    // The column's name as the statement gives it (a table's own column name for `*`).
    const char* name(int column) const;
    ValueType type(int column) const;
    int64_t integer(int column) const;
    double real(int column) const;
    // The bytes of a text or blob value (empty for null); numbers as SQLite writes them.
    std::string_view bytes(int column) const;

   private:
    sqlite3_stmt* statement_;
  };

  // A table whose rows are data: neither SQLite's own nor a full-text index's inner tables.
  struct Table {
    std::string name;
    bool fullText = false;  // a full-text table: its rows are read with their rowid
  };

  DatabaseSnapshot() = default;
  ~DatabaseSnapshot();
  DatabaseSnapshot(const DatabaseSnapshot&) = delete;
  DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;

  bool take(const char* path, std::string* error);

  // The data tables of the snapshot, by name. Empty before a successful take().
  const std::vector<Table>& tables() const { return tables_; }
  bool hasTable(const std::string& name) const;

  // Runs one statement on the snapshot and calls `row` for each result row, in order. False
  // (with SQLite's message in `error`) when the statement cannot run.
  bool forEachRow(const std::string& sql, const std::function<void(const Row&)>& row,
                  std::string* error) const;

 private:
  bool readTables(std::string* error);

  sqlite3* copy_ = nullptr;
  std::vector<Table> tables_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_DATABASE_SNAPSHOT_H_
