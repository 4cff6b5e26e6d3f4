// RawConnection: a plain SQLite connection to a note database, the other side of each
// comparison: what SQLite alone costs for the rows the bot answers with.
//
// Contract
// - Owns its connection (closed by the destructor); not copyable. Opens an existing file only.
// - query() runs a statement through sqlite3_exec with a row callback that copies each row the
//   way the bot's callbacks do (two columns as the line "first: second", one column as its
//   text) into `rows`, which it clears first. exec() runs statements and drops any rows.
// - Errors are values: false, with SQLite's message in error(). Single thread.
#ifndef TAMBERLIN_BENCH_RAW_CONNECTION_H_
#define TAMBERLIN_BENCH_RAW_CONNECTION_H_

#include <sqlite3.h>

#include <string>
#include <vector>

class RawConnection {
 public:
  explicit RawConnection(const std::string& path);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return handle_ != nullptr; }
  sqlite3* handle() const { return handle_; }
  const std::string& error() const { return error_; }

  bool query(const char* sql, std::vector<std::string>* rows);
  bool exec(const char* sql);

 private:
  bool run(const char* sql, std::vector<std::string>* rows);

  sqlite3* handle_ = nullptr;
  std::string error_;
};

#endif  // TAMBERLIN_BENCH_RAW_CONNECTION_H_
