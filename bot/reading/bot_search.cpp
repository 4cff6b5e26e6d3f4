// The reading operations: full-text search of the notes or of their links, and the listings.
#include <string>

#include "bot/core/bot.h"
#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/common/sql_text.h"

namespace tamberlin {

namespace {

constexpr char kSearchFinished[] = "Search finished.";
constexpr char kSearchFailed[] = "ERROR: Could not perform search.";
constexpr char kShowFinished[] = "Show finished.";
constexpr char kShowFailed[] = "ERROR: Could not show message.";
constexpr char kNoData[] = "No data returned.";
constexpr int32_t kDaySeconds = 86400;

// One hit: "id: text". A column without a value shows as nothing.
int searchRowCallback(void* context, int columnCount, char** columns) {
  auto* bot = static_cast<Tamberlin*>(context);
  const char* id = columnCount > 0 && columns[0] != nullptr ? columns[0] : "";
  const char* text = columnCount > 1 && columns[1] != nullptr ? columns[1] : "";
  bot->reply(std::string(id) + ": " + text);
  return 0;
}

// One listed note: its text.
int showRowCallback(void* context, int columnCount, char** columns) {
  auto* bot = static_cast<Tamberlin*>(context);
  bot->reply(columnCount > 0 && columns[0] != nullptr ? columns[0] : kNoData);
  return 0;
}

}  // namespace

void Tamberlin::search(const char* text, bool urlsOnly) {
  // No query, no statement: the database refuses the empty one with its own text.
  std::string statement;
  if (text != nullptr && *text != '\0') {
    statement = urlsOnly ? sql::searchLinks(text) : sql::searchNotes(text);
  }
  if (database_.execute(statement.c_str(), searchRowCallback, this)) {
    reply(kSearchFinished);
  } else {
    reply(database_.lastError());
    reply(kSearchFailed);
  }
}

void Tamberlin::show(const char* text) {
  // No text at all (an answer with nothing pending) lists nothing.
  if (text == nullptr) {
    reply(kShowFinished);
    return;
  }
  std::string statement;
  const int32_t id = leadingInteger(text);
  if (id >= 1) {
    statement = sql::listById(id);
  } else if (std::string(text) == "today") {
    // Both ends inclusive: always 86400 seconds, a daylight-saving change day included.
    const int64_t start = localMidnight(env());
    statement = sql::listByDay(toAdded(start), toAdded(start + kDaySeconds));
  } else {
    statement = sql::listByAction(text);
  }
  if (database_.execute(statement.c_str(), showRowCallback, this)) {
    reply(kShowFinished);
  } else {
    reply(database_.lastError());
    reply(kShowFailed);
  }
}

}  // namespace tamberlin
