// Notes written straight into a database file before the bot starts (much faster than storing
// them through the chat), and the reply lines the bot gives for a search over them.
#ifndef TAMBERLIN_TESTS_INTEGRATION_SEEDED_NOTES_H_
#define TAMBERLIN_TESTS_INTEGRATION_SEEDED_NOTES_H_

#include <ctime>
#include <string>
#include <vector>

#include "bot/common/sql_text.h"
#include "db/database.h"

using namespace tamberlin;

namespace rig {

// Stores `count` notes "bulk entry number I" into the database at `path` (made with the bot's
// own schema when new), in one transaction. False when anything fails.
inline bool seedNotes(const std::string& path, int count) {
  Database database;
  if (!database.open(path.c_str(), true)) return false;
  Transaction transaction(&database);
  if (!transaction.ok()) return false;
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  for (int i = 1; i <= count; ++i) {
    const std::string text = "bulk entry number " + std::to_string(i);
    if (!database.execute(sql::insertNote(text.c_str()).c_str())) return false;
    if (!database.execute(sql::insertBookkeeping(database.lastInsertId(), now).c_str())) {
      return false;
    }
  }
  return transaction.commit();
}

// The lines the bot sends for `search:QUERY`, in the order the database yields the rows.
inline std::vector<std::string> expectedSearchLines(const std::string& path,
                                                    const std::string& query) {
  std::vector<std::string> lines;
  Database database;
  if (!database.open(path.c_str(), false)) return lines;
  auto collect = [](void* context, int count, char** columns) {
    if (count == 2 && columns[0] != nullptr && columns[1] != nullptr) {
      static_cast<std::vector<std::string>*>(context)->push_back(std::string("< ") + columns[0] +
                                                                 ": " + columns[1]);
    }
    return 0;
  };
  database.execute(sql::searchNotes(query.c_str()).c_str(), collect, &lines);
  return lines;
}

}  // namespace rig

#endif  // TAMBERLIN_TESTS_INTEGRATION_SEEDED_NOTES_H_
