// PagesFeature: the index of downloaded pages and documents, and searchpages:.
//
// Contract
// - Once a download's row is marked succeeded (BotCore::downloadSucceeded), the extraction pool
//   (extraction_pool.h) reads the text of its files in a child process under limits
//   (page_extraction.h), off the chat thread; the chat thread stores each result, in the order
//   they arrive, in the database the download belongs to (one short transaction each), and never
//   waits for a child. Succeeded downloads of a database opened that were never read are read
//   then, in the background, once. A file that gives no text is told on the console only
//   ("Not indexed: <link> (<reason>)"); so is a download saved by an earlier version into a
//   folder shared with another database, which is left out of the index.
// - searchpages: one "<note id>: <link> — <snippet>" line per matching downloaded file, best
//   first, then "Search finished."; a query the engine cannot read gets its error text and the
//   failure line of search.
// - Destroying the feature stops the pool: queued and untaken results are dropped (their
//   downloads are not marked read, so the next start reads them).
#ifndef TAMBERLIN_BOT_PAGES_PAGES_FEATURE_H_
#define TAMBERLIN_BOT_PAGES_PAGES_FEATURE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/common/extractor_settings.h"
#include "bot/core/feature.h"
#include "bot/pages/extraction_pool.h"

namespace tamberlin {

class PagesFeature : public Feature {
 public:
  PagesFeature(BotCore* core, ExtractorSettings extractor);
  ~PagesFeature() override;

  std::vector<CommandRow> commands() override;
  // Makes the database's page index when missing and hands every succeeded download not yet
  // read, and not being read, to the extraction pool; downloads that gave no text are read once
  // more when the extractor reads more than it did then (images, other OCR languages).
  void databaseOpened(bool atStart, const std::string& previous) override;
  void downloadSucceeded(Database* where, const std::string& database, int32_t id) override;
  void tick() override { indexExtractedPages(); }

  void searchPages(const char* text);
  // Stores the extraction results that are ready, oldest first, a bounded number per call so that
  // commands are answered meanwhile. Every tick; tests call it directly.
  void indexExtractedPages();

  const std::shared_ptr<ExtractionPool>& pool() const { return pool_; }

 private:
  // Hands download `row` of `database` (canonical path) to the extraction pool.
  void submitExtraction(const std::string& database, const DownloadRow& row);
  // Stores one result in its database (current or earlier) and tells the files left out.
  void storeExtraction(const ExtractedDownload& result);

  // Shared with its workers.
  std::shared_ptr<ExtractionPool> pool_;
  // Downloads (database, row id) handed to the extraction pool and not yet stored.
  std::set<std::pair<std::string, int32_t>> active_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_PAGES_PAGES_FEATURE_H_
