// The index of downloaded pages: reading succeeded downloads in the background, storing what was
// read, and searching it (searchpages).
#include <string>
#include <vector>

#include "bot/core/bot.h"
#include "bot/pages/page_index.h"

namespace tamberlin {

namespace {

constexpr char kSearchFinished[] = "Search finished.";
constexpr char kSearchFailed[] = "ERROR: Could not perform search.";
constexpr char kNotIndexed[] = "Not indexed: ";
constexpr char kSharedFolder[] = "saved in a folder shared with another database";

// Each call stores at most this many results, and starts no new one after this long, so that a
// pile of results (the first start after many downloads) never keeps a command waiting long.
constexpr size_t kResultsPerCall = 16;
constexpr int64_t kStoreMillisPerCall = 100;

// A snippet is one reply line: the page's line breaks and tabs become spaces, and none is left
// at either end.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

void Tamberlin::searchPages(const char* text) {
  std::vector<PageHit> hits;
  if (!PageIndex(&database_).search(text, &hits)) {
    reply(database_.lastError());
    reply(kSearchFailed);
    return;
  }
  for (const PageHit& hit : hits) {
    reply(std::to_string(hit.messageId) + ": " + hit.link + " \u2014 " + oneLine(hit.snippet));
  }
  reply(kSearchFinished);
}

void Tamberlin::adoptPageIndex() {
  PageIndex index(&database_);
  // A read-only file cannot gain the tables; its downloads then stay unread.
  if (!index.createTables()) return;
  std::vector<DownloadRow> unread;
  if (!index.unindexedDownloads(&unread)) return;
  for (const DownloadRow& row : unread) {
    if (isInHome(row.folder)) {
      submitExtraction(databaseName_, row);
      continue;
    }
    // Saved by an earlier version into a folder it shared with the first database: the file its
    // log names may since have been continued by that database's download of the same name.
    // Better unread than another database's text in this one's index.
    env()->consoleLine(kNotIndexed + row.link + " (" + kSharedFolder + ")");
    index.store(row, {});
  }
}

void Tamberlin::submitExtraction(const std::string& database, const DownloadRow& row) {
  if (!activeExtractions_.insert({database, row.id}).second) return;  // being read already
  if (!extractions_->submit({DownloadTicket{database, row.id}, row})) {
    // Not marked: the next start reads it.
    activeExtractions_.erase({database, row.id});
  }
}

void Tamberlin::indexExtractedPages() {
  const int64_t deadline = monotonicMillis() + kStoreMillisPerCall;
  for (size_t stored = 0; stored < kResultsPerCall && monotonicMillis() < deadline; ++stored) {
    std::vector<ExtractedDownload> results = extractions_->takeResults(1);
    if (results.empty()) return;
    storeExtraction(results.front());
  }
}

void Tamberlin::storeExtraction(const ExtractedDownload& result) {
  const DownloadTicket& ticket = result.ticket;
  activeExtractions_.erase({ticket.database, ticket.id});
  for (const std::string& reason : result.notIndexed) {
    env()->consoleLine(kNotIndexed + result.download.link + " (" + reason + ")");
  }
  // The download may belong to a database the owner switched away from.
  Database earlier;
  Database* home = &database_;
  if (ticket.database != databaseName_) {
    if (!earlier.open(ticket.database.c_str(), false)) return;  // read again at its next opening
    home = &earlier;
  }
  if (!PageIndex(home).store(result.download, result.documents)) {
    env()->consoleLine(kNotIndexed + result.download.link + " (" + home->lastError() + ")");
  }
}

}  // namespace tamberlin
