// ReadingFeature: finding and listing notes. search: (full text of the notes), searchurls: (the
// links of the notes that match) and show: (one note, today's notes, or the notes of an action).
//
// Contract
// - Each answer is one reply per row, then "Search finished." or "Show finished."; a query the
//   engine cannot read gets its error text and the failure line. Reads only, chat thread only.
#ifndef TAMBERLIN_BOT_READING_READING_FEATURE_H_
#define TAMBERLIN_BOT_READING_READING_FEATURE_H_

#include <vector>

#include "bot/core/feature.h"

namespace tamberlin {

class ReadingFeature : public Feature {
 public:
  explicit ReadingFeature(BotCore* core) : Feature(core) {}

  std::vector<CommandRow> commands() override;

  // One "id: text" line per matching note (`urlsOnly`: "id: link" per link of a matching note).
  void search(const char* text, bool urlsOnly);
  // The notes `text` names: a number (that note), "today", or an action's name. Null lists
  // nothing.
  void show(const char* text);
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_READING_READING_FEATURE_H_
