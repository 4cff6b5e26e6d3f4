// The reading operations: full-text search of the notes or of their links, and the listings.
#include "bot/reading/reading_feature.h"

#include <cstdlib>
#include <string>

#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/common/sql_text.h"
#include "db/database.h"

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
  auto* core = static_cast<BotCore*>(context);
  const char* id = columnCount > 0 && columns[0] != nullptr ? columns[0] : "";
  const char* text = columnCount > 1 && columns[1] != nullptr ? columns[1] : "";
  core->replyNaming(static_cast<int32_t>(std::strtol(id, nullptr, 10)),
                    std::string(id) + ": " + text);
  return 0;
}

// One listed note: its text.
int showRowCallback(void* context, int columnCount, char** columns) {
  auto* core = static_cast<BotCore*>(context);
  core->reply(columnCount > 0 && columns[0] != nullptr ? columns[0] : kNoData);
  return 0;
}

}  // namespace

std::vector<CommandRow> ReadingFeature::commands() {
  return {
      {"show", "<id>|today|<action>", "lists one note, today's notes or the notes of an action",
       "show:todo", [this](const char*, const char* argument) { show(argument); }},
      {"search", "<words>", "searches the notes", "search:plumber OR electrician",
       [this](const char*, const char* argument) { search(argument, false); }},
      {"searchurls", "<words>", "searches the links of the notes", "searchurls:manual",
       [this](const char*, const char* argument) { search(argument, true); }},
  };
}

void ReadingFeature::search(const char* text, bool urlsOnly) {
  // No query, no statement: the database refuses the empty one with its own text.
  std::string statement;
  if (text != nullptr && *text != '\0') {
    statement = urlsOnly ? sql::searchLinks(text) : sql::searchNotes(text);
  }
  if (database().execute(statement.c_str(), searchRowCallback, &core())) {
    reply(kSearchFinished);
  } else {
    reply(database().lastError());
    reply(kSearchFailed);
  }
}

void ReadingFeature::show(const char* text) {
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
  if (database().execute(statement.c_str(), showRowCallback, &core())) {
    reply(kShowFinished);
  } else {
    reply(database().lastError());
    reply(kShowFailed);
  }
}

}  // namespace tamberlin
