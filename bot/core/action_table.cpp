/*
 * Defines the action table and a linear lookup by exact name; the six actions that make a note
 * come first and are flagged storesMessage.
 */
#include "bot/core/action_table.h"

#include <cstring>

namespace tamberlin {

// The row order, not the id, sets the listing order: show is listed before search although its id
// is higher.
const ActionEntry kActions[] = {
    {kStoreAction, true, "store"},
    {kDownloadAction, true, "download"},
    {kTodoAction, true, "todo"},
    {kIdeaAction, true, "idea"},
    {kBuyAction, true, "buy"},
    {kRemindAction, true, "remind"},
    {kDeleteAction, false, "delete"},
    {kShowAction, false, "show"},
    {kSearchAction, false, "search"},
    {kSearchUrlsAction, false, "searchurls"},
    {kChangeDbAction, false, "changedb"},
};
const size_t kActionCount = sizeof kActions / sizeof kActions[0];

const ActionEntry* findAction(const char* name) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < kActionCount; ++i) {
    // strcmp is case-sensitive, so "Store" finds no row.
    if (std::strcmp(kActions[i].name, name) == 0) return &kActions[i];
  }
  return nullptr;
}

}  // namespace tamberlin
