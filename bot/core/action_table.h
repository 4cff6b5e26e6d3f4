// The command language's action table: the actions the owner can name, in the order the
// "Apply action?" question lists them.
//
// Contract: constant data and a pure lookup, any thread.
#ifndef TAMBERLIN_BOT_CORE_ACTION_TABLE_H_
#define TAMBERLIN_BOT_CORE_ACTION_TABLE_H_

#include <cstddef>
#include <cstdint>

namespace tamberlin {

struct ActionEntry {
  int32_t id;
  bool storesMessage;
  const char* name;
};

// Action ids that the dispatch goes by.
enum ActionId : int32_t {
  kStoreAction = 0,
  kDownloadAction = 1,
  kTodoAction = 2,
  kIdeaAction = 3,
  kBuyAction = 4,
  kRemindAction = 5,
  kDeleteAction = 6,
  kSearchAction = 7,
  kSearchUrlsAction = 8,
  kShowAction = 9,
  kChangeDbAction = 10,
};

// Eleven rows, in lookup order (which is also the order the question lists them in).
extern const ActionEntry kActions[];
extern const size_t kActionCount;

// The first row whose name equals `name` byte for byte, or null.
const ActionEntry* findAction(const char* name);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_ACTION_TABLE_H_
