// Recording a note's links in the `url` table.
#include <string>
#include <vector>

#include "bot/core/bot.h"
#include "bot/common/calendar.h"
#include "bot/common/sql_text.h"

namespace tamberlin {

// There is one id per link, in order, so ids[i] belongs to links[i]; an empty link leaves -1 in
// its place.
std::vector<int32_t> Tamberlin::recordLinks(const std::vector<std::string>& links,
                                            int32_t messageId) {
  std::vector<int32_t> ids;
  ids.reserve(links.size());
  for (const std::string& link : links) ids.push_back(recordLink(link.c_str(), messageId));
  return ids;
}

// A null or empty link gives -1 without touching the database. Otherwise there is no success text,
// so success is silent, while a failure replies the database's error and gives -1.
int32_t Tamberlin::recordLink(const char* link, int32_t messageId) {
  if (link == nullptr || *link == '\0') return -1;
  return executeAndReport(sql::insertLink(link, messageId, nowAdded(env())).c_str(), nullptr,
                          nullptr, false);
}

}  // namespace tamberlin
