// PageIndex: the full-text index of downloaded pages and documents in one note database: storing
// a download's extracted files, searching them, and finding the downloads not yet read.
//
// Contract
// - Works on a Database it does not own (which must outlive it); the chat thread only, like the
//   database. Keeps no state of its own: make one whenever needed.
// - The tables are those of kPageTableStatements (db/schema.h); createTables() makes the missing
//   ones and changes nothing else.
// - store() is one short transaction per download: the download's earlier files (from a run cut
//   short, say) are replaced by the new ones, and the download is marked done, so that
//   unindexedDownloads() no longer names it.
// - search() takes the owner's query as FTS4 full-text syntax; the query enters the statement only
//   as a quoted literal. Hits come best first (BM25 over title and body, a title's words counting
//   more), each with a snippet around the match whose matched words are marked [like this].
// - Errors are values: false, with the reason in the database's lastError().
#ifndef TAMBERLIN_BOT_PAGES_PAGE_INDEX_H_
#define TAMBERLIN_BOT_PAGES_PAGE_INDEX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bot/common/download_files.h"
#include "db/database.h"

namespace tamberlin {

// What was read from one saved file.
struct IndexedDocument {
  std::string file;
  std::string title;
  std::string body;
};

// One search hit.
struct PageHit {
  int32_t messageId = 0;
  std::string link;
  std::string snippet;
};

class PageIndex {
 public:
  // The marks around each matched word in a snippet, and what stands for text left out.
  static constexpr const char* kMatchOpen = "[";
  static constexpr const char* kMatchClose = "]";
  static constexpr const char* kEllipsis = "\u2026";

  explicit PageIndex(Database* database) : database_(database) {}

  bool createTables();

  // Stores `documents` (none: the download had nothing to index) as the files of download
  // `download`, and marks it done, all in one transaction.
  bool store(const DownloadRow& download, const std::vector<IndexedDocument>& documents);

  // The hits of `query`, best first. An empty query is refused like any the engine cannot read.
  bool search(const char* query, std::vector<PageHit>* hits);
  // The statement search() runs for `query` (for benchmarks against raw SQLite).
  static std::string searchStatement(const char* query);

  // Once for each `reader` (what the extractor reads, say "images:eng"): when the database was
  // last read by another (or by a version that read no images), its downloads marked 'not
  // indexed' lose the mark, so that unindexedDownloads() names them again, and `reader` is
  // remembered (setting row `pageReader`). One transaction.
  bool forgetUnreadFilesOnce(const std::string& reader);
  // Succeeded downloads not yet marked done, oldest first.
  bool unindexedDownloads(std::vector<DownloadRow>* rows);
  // Download `id`; false when there is none.
  bool downloadRow(int32_t id, DownloadRow* row);

 private:
  Database* database_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_PAGES_PAGE_INDEX_H_
