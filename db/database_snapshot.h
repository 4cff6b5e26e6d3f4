// DatabaseSnapshot: a private copy of a note database as it stood at one instant, taken in short
// steps, so a bot writing to the same file (a rollback journal: a reader holds its writers off)
// is delayed by one step at most.
//
// Contract
// - take() opens the file read-only (never creating it; a path that begins with "file:" names
//   the relative file of that name) and copies its pages with SQLite's online backup into a
//   private (0600) temporary file in `scratchFolder`, kPagesPerStep pages a step; the file's read
//   lock is held for one step only (milliseconds), and a writer that wants the file gets it
//   between two steps. A write by another connection makes SQLite start the copy over, so the
//   copy is always one consistent state of the file; after kMaxRestarts such restarts the rest
//   is copied in one step, holding the read lock for that step (writers wait up to their busy
//   timeout, Database::kBusyTimeoutMillis). While a writer holds the file, a step is retried for
//   up to kLockWaitMillis.
// - The copy is the snapshot's alone: a file the size of the database, removed from its folder as
//   soon as it is complete (so nothing stays behind, not even after a crash of the reader once
//   the copy is made) and gone with the object. Memory stays at SQLite's page caches (a few
//   megabytes) plus the row being read, whatever the size of the database. Reading it never
//   touches the database file again.
// - Errors are values: take() gives false and a one-line reason in `error` for a missing file, a
//   folder, a file that is not SQLite, a database without the note tables (`message` and
//   `messages`), a lock that does not come free, or a scratch folder that takes no copy.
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
  static constexpr int kPagesPerStep = 1024;
  static constexpr int kMaxRestarts = 3;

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

  bool take(const char* path, const std::string& scratchFolder, std::string* error);

  // The data tables of the snapshot, by name. Empty before a successful take().
  const std::vector<Table>& tables() const { return tables_; }
  bool hasTable(const std::string& name) const;

  // Adds an index to the copy (never to the database), for a lookup the copy's reader needs.
  bool addIndex(const std::string& sql, std::string* error);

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
