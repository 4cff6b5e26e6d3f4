/*
 * Runs SQL on one read-write SQLite connection and turns failures into false plus a stored
 * message; query() and exec() both go through run(), which differs only in whether result rows are
 * copied through copyRow().
 */
#include "bench/raw_connection.h"

namespace {

// A null column becomes empty text, and columns past the second are dropped, e.g. ("7", "milk",
// "x") gives "7: milk"; returning 0 lets sqlite3_exec go on to the next row.
int copyRow(void* context, int columnCount, char** columns, char** /*names*/) {
  auto* rows = static_cast<std::vector<std::string>*>(context);
  const char* first = columnCount > 0 && columns[0] != nullptr ? columns[0] : "";
  if (columnCount > 1) {
    rows->push_back(std::string(first) + ": " + (columns[1] != nullptr ? columns[1] : ""));
  } else {
    rows->emplace_back(first);
  }
  return 0;
}

}  // namespace

RawConnection::RawConnection(const std::string& path) {
  sqlite3* opened = nullptr;
  if (sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open may still hand back a handle that holds the message; only a null handle means
    // no memory, and closing null does nothing.
    error_ = opened != nullptr ? sqlite3_errmsg(opened) : "out of memory";
    sqlite3_close(opened);
    return;
  }
  handle_ = opened;
  // The same patience with another connection's lock as the bot's Database has.
  sqlite3_busy_timeout(handle_, 5000);
}

RawConnection::~RawConnection() {
  sqlite3_close(handle_);
}

bool RawConnection::query(const char* sql, std::vector<std::string>* rows) {
  rows->clear();
  return run(sql, rows);
}

bool RawConnection::exec(const char* sql) {
  return run(sql, nullptr);
}

bool RawConnection::run(const char* sql, std::vector<std::string>* rows) {
  if (handle_ == nullptr) return false;
  char* message = nullptr;
  const int status =
      sqlite3_exec(handle_, sql, rows != nullptr ? copyRow : nullptr, rows, &message);
  if (status != SQLITE_OK) {
    // SQLite allocates the message, so it is copied before sqlite3_free; without one, the code's
    // generic text stands in.
    error_ = message != nullptr ? message : sqlite3_errstr(status);
    sqlite3_free(message);
    return false;
  }
  return true;
}
