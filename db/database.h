// Database: a thin wrapper over one SQLite connection, with the text of its last failure.
//
// Contract
// - Owns its connection; the destructor closes it. Not copyable; swap() exchanges two wrappers.
// - Errors are values: every operation reports failure as false, with the reason in lastError().
//   A success of open() or execute() clears the error text. Nothing throws.
// - Single thread: the chat thread uses it; the download workers never do. No lock.
// - Statements run only through sqlite3_exec; no prepared statement outlives a call.
#ifndef TAMBERLIN_DB_DATABASE_H_
#define TAMBERLIN_DB_DATABASE_H_

#include <cstdint>

#include "app/text_buffer.h"

struct sqlite3;

// Receives one result row: the caller's context, the column count and the column texts (a null
// entry for SQL NULL). Its return value is ignored: no row can stop a query.
using RowCallback = int (*)(void* context, int columnCount, char** columns);

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes what is open, then opens `path`. A file that did not exist is created with the schema
  // (when `create` is true); an existing file is used unchanged. A null path only closes and
  // leaves the error text as it was.
  bool open(const char* path, bool create);
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  // Runs every schema statement in order; on failure closes the database.
  bool createTables();

  // Runs `sql` (one or more statements). `callback`, when given, receives every result row.
  bool execute(const char* sql, RowCallback callback = nullptr, void* context = nullptr);

  // Never null: the last failure's text, or "".
  const char* lastError() const;
  // Low 32 bits of the row id of the last insert, recorded after each successful execute().
  int32_t lastInsertId() const { return insertId_; }
  // Rows changed by the last successful execute() (0 after a failure or close()).
  int changedRows() const { return changedRows_; }
  // Replaces the error text (null leaves it unset); true when a text is held afterwards.
  bool setError(const char* text);

  // Transactions: begin() starts one, commit() makes it durable, rollback() undoes it.
  // Prefer the Transaction guard below.
  bool begin();
  bool commit();
  bool rollback();

  void swap(Database& other);

  // True when `path` can be opened for reading.
  static bool fileExists(const char* path);

 private:
  sqlite3* handle_ = nullptr;
  TextBuffer errorText_;
  int32_t insertId_ = 0;
  int changedRows_ = 0;
};

// Scoped transaction: begins on construction, rolls back on destruction unless committed.
// Contract: commit() returns false (and leaves the rollback to the destructor) when the commit
// fails; ok() tells whether the transaction could be started at all.
class Transaction {
 public:
  explicit Transaction(Database* database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return active_; }
  bool commit();

 private:
  Database* database_;
  bool active_ = false;
};

#endif  // TAMBERLIN_DB_DATABASE_H_
