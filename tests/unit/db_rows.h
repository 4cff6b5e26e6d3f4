// Reads rows back from a test's database as text, so a test can compare them as a whole.
#ifndef TAMBERLIN_TESTS_UNIT_DB_ROWS_H_
#define TAMBERLIN_TESTS_UNIT_DB_ROWS_H_

#include <string>
#include <vector>

#include "db/database.h"

using namespace tamberlin;

// Every row of `sql`, its columns joined by '|' (SQL NULL as "NULL"). Empty when it fails.
inline std::vector<std::string> queryRows(Database& database, const std::string& sql) {
  std::vector<std::string> rows;
  auto collect = [](void* context, int count, char** columns) {
    std::string row;
    for (int i = 0; i < count; ++i) {
      if (i > 0) row += '|';
      row += columns[i] != nullptr ? columns[i] : "NULL";
    }
    static_cast<std::vector<std::string>*>(context)->push_back(row);
    return 0;
  };
  database.execute(sql.c_str(), collect, &rows);
  return rows;
}

// Each note as "id|text|action|deleted", by id; a bookkeeping row without its text shows NULL.
inline std::vector<std::string> noteRows(Database& database) {
  return queryRows(database,
                   "SELECT message.id, messages.contents, message.action, message.deleted FROM "
                   "message LEFT JOIN messages ON messages.rowid=message.messageId ORDER BY "
                   "message.id");
}

// Each link as "messageId|url", by id.
inline std::vector<std::string> linkRows(Database& database) {
  return queryRows(database, "SELECT messageId, url FROM url ORDER BY id");
}

// Rows of the full-text table, bookkept or not.
inline std::string textRowCount(Database& database) {
  const std::vector<std::string> rows = queryRows(database, "SELECT count(*) FROM messages");
  return rows.empty() ? "?" : rows[0];
}

#endif  // TAMBERLIN_TESTS_UNIT_DB_ROWS_H_
