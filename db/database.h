// Database: a thin wrapper over one SQLite connection, with the text of its last failure.
//
// Contract
// - Owns its connection; the destructor closes it. Not copyable; swap() exchanges two wrappers.
// - Errors are values: every operation reports failure as false, with the reason in lastError().
//   A success of open() or execute() clears the error text. Nothing throws.
// - Single thread: the chat thread uses it; the download workers never do. No lock.
// - Statements run only through sqlite3_exec; no prepared statement outlives a call.
// - A connection waits up to kBusyTimeoutMillis (or what setBusyTimeout() set) for a lock held
//   by another process before a statement fails with SQLite's "database is locked".
// - A database file that open() creates is readable and writable by its user only (mode 0600,
//   whatever the umask), and so are its journals; an existing file keeps its mode.
// - Every connection offers the ranking function of db/fts_rank.h (rank_bm25).
// - Paths name files literally: a path that begins with "file:" is opened as the relative file
//   of that name, never read as an SQLite URI with options.
#ifndef TAMBERLIN_DB_DATABASE_H_
#define TAMBERLIN_DB_DATABASE_H_

#include <cstdint>

#include "base/text_buffer.h"

struct sqlite3;

namespace tamberlin {

// Receives one result row: the caller's context, the column count and the column texts (a null
// entry for SQL NULL). Its return value is ignored: no row can stop a query.
using RowCallback = int (*)(void* context, int columnCount, char** columns);

class Database {
 public:
  static constexpr int kBusyTimeoutMillis = 5000;

  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes what is open, then opens `path`. A file that did not exist is created with the schema
  // (when `create` is true); an existing file keeps its tables as they are. A null path only
  // closes and leaves the error text as it was. An empty path opens a private temporary
  // database that disappears on close().
  // After a successful open the lookup indexes are added where missing; a failure there does not
  // fail the open (see indexesReady()).
  // With `emptyIsNew`, an existing file without a single table (zero bytes, say) gets the schema
  // too, like a new one.
  bool open(const char* path, bool create, bool emptyIsNew = false);
  // Closes the connection (an open transaction is rolled back). Keeps the error text.
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  // True when the last open() found or made every lookup index. False while closed, and after
  // an open whose index creation failed (read-only file, a file without the tables): the open
  // still succeeded, its statements only run without the indexes. Tell the user once.
  bool indexesReady() const { return indexesReady_; }

  // How long a statement waits for another connection's lock before it fails, from now on and
  // for every later open() of this wrapper (0: not at all).
  void setBusyTimeout(int millis);
  int busyTimeout() const { return busyTimeoutMillis_; }

  // Runs every schema statement in order; on failure closes the database.
  bool createTables();

  // Runs `sql` (one or more statements). `callback`, when given, receives every result row.
  bool execute(const char* sql, RowCallback callback = nullptr, void* context = nullptr);

  // Never null: the last failure's text, or "".
  const char* lastError() const;
  // Low 32 bits of the row id of the last insert on the connection, recorded after each
  // successful execute(); a failed execute() leaves it, close() makes it 0. Transaction control
  // leaves it alone, so it survives a commit; after a rollback it may name a row that the
  // rollback removed.
  int32_t lastInsertId() const { return insertId_; }
  // Rows inserted, updated or deleted by the last such statement of the last successful
  // execute(); 0 when that call changed no row (a SELECT), after a failure and after close().
  int changedRows() const { return changedRows_; }
  // Rows inserted, updated or deleted through this connection since it was opened; 0 while
  // closed. A change of this number means the database changed.
  int64_t totalChanges() const;
  // Replaces the error text (null leaves it unset); true when a text is held afterwards.
  bool setError(const char* text);

  // Transactions: begin() starts one (taking the write lock at once), commit() makes it durable,
  // rollback() undoes it. They change neither lastInsertId() nor changedRows(), and leave the
  // error text alone when they succeed, so a caller can still read what the last execute()
  // said; a failure sets the error text (SQLite's message, or "Database not open").
  // rollback() succeeds without doing anything when no transaction is open (none was begun,
  // SQLite already rolled it back after an error, or the connection is closed).
  // Transactions do not nest. Prefer the Transaction guard below.
  bool begin();
  bool commit();
  bool rollback();

  // Exchanges everything: connection, error text, insert id, changed rows, index state. The
  // error texts move by copy: if memory runs out, one may be lost (lastError() then gives "").
  void swap(Database& other);

  // True when `path` can be opened for reading.
  static bool fileExists(const char* path);
  // The name to give SQLite for `path`: the path itself, or for one that begins with "file:" the
  // same file as "./file:...", kept in `storage`. Null only when storage runs out.
  static const char* literalPath(const char* path, TextBuffer* storage);

 private:
  // A backup copies from the connection itself.
  friend class DatabaseBackup;

  // Adds the lookup indexes that are missing, all in one transaction; records the outcome in
  // indexesReady_. Touches neither the error text nor the insert id.
  void createIndexes();
  // Runs a statement on the open connection, dropping any rows; the insert id and the changed
  // rows stay as they are. On failure, SQLite's message becomes the error text only when
  // `recordError` is true.
  bool run(const char* sql, bool recordError);
  // True when the open database has no table at all.
  bool hasNoTables();

  sqlite3* handle_ = nullptr;
  TextBuffer errorText_;
  int32_t insertId_ = 0;
  int changedRows_ = 0;
  int busyTimeoutMillis_ = kBusyTimeoutMillis;
  bool indexesReady_ = false;
};

// Scoped transaction: begins on construction, rolls back on destruction unless committed.
// Contract: ok() tells whether the transaction could be started at all (when not, the reason is
// in the database's lastError() and commit() returns false). commit() returns false, and leaves
// the rollback to the destructor, when the commit fails. The database must outlive the guard
// and must not be opened, closed or swapped while the guard lives.
class Transaction {
 public:
  explicit Transaction(Database* database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return started_; }
  bool commit();

 private:
  Database* database_;
  bool started_ = false;
  bool committed_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_DATABASE_H_
