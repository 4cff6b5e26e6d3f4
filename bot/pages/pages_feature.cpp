// The index of downloaded pages: reading succeeded downloads in the background, storing what was
// read, and searching it (searchpages).
#include "bot/pages/pages_feature.h"

#include <string>
#include <utility>
#include <vector>

#include "bot/common/download_files.h"
#include "bot/core/download_home.h"
#include "bot/pages/page_index.h"
#include "db/database.h"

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

PagesFeature::PagesFeature(BotCore* core, ExtractorSettings extractor)
    : Feature(core),
      pool_(std::make_shared<ExtractionPool>(
          std::move(extractor), ExtractionPool::kMaxRunningExtractions, core->env())) {}

PagesFeature::~PagesFeature() {
  // Texts not yet stored are read again after the next start: their downloads are not marked.
  pool_->stop();
}

std::vector<CommandRow> PagesFeature::commands() {
  return {{"searchpages", "<words>", "searches the downloaded pages and documents",
           "searchpages:warranty",
           [this](const char*, const char* argument) { searchPages(argument); }}};
}

void PagesFeature::searchPages(const char* text) {
  std::vector<PageHit> hits;
  if (!PageIndex(&database()).search(text, &hits)) {
    reply(database().lastError());
    reply(kSearchFailed);
    return;
  }
  for (const PageHit& hit : hits) {
    reply(std::to_string(hit.messageId) + ": " + hit.link + " \u2014 " + oneLine(hit.snippet));
  }
  reply(kSearchFinished);
}

void PagesFeature::databaseOpened(bool /*atStart*/, const std::string& /*previous*/) {
  PageIndex index(&database());
  // A read-only file cannot gain the tables; its downloads then stay unread.
  if (!index.createTables()) return;
  // Images kept before text in them was read, or while their language was missing, are read
  // now; a database that cannot remember this is read again at its next opening.
  index.forgetUnreadFilesOnce("images:" + pool_->settings().ocrLanguages);
  std::vector<DownloadRow> unread;
  if (!index.unindexedDownloads(&unread)) return;
  for (const DownloadRow& row : unread) {
    if (core().downloadHome().contains(row.folder)) {
      submitExtraction(core().databaseName(), row);
      continue;
    }
    // Saved by an earlier version into a folder it shared with the first database: the file its
    // log names may since have been continued by that database's download of the same name.
    // Better unread than another database's text in this one's index.
    env()->consoleLine(kNotIndexed + shownLinkFor(row.link) + " (" + kSharedFolder + ")");
    index.store(row, {});
  }
}

void PagesFeature::downloadSucceeded(Database* where, const std::string& database, int32_t id) {
  DownloadRow row;
  if (PageIndex(where).downloadRow(id, &row)) submitExtraction(database, row);
}

void PagesFeature::submitExtraction(const std::string& database, const DownloadRow& row) {
  if (!active_.insert({database, row.id}).second) return;  // being read already
  if (!pool_->submit({DownloadTicket{database, row.id}, row})) {
    // Not marked: the next start reads it.
    active_.erase({database, row.id});
  }
}

void PagesFeature::indexExtractedPages() {
  const int64_t deadline = env()->monotonicMillis() + kStoreMillisPerCall;
  for (size_t stored = 0; stored < kResultsPerCall && env()->monotonicMillis() < deadline;
       ++stored) {
    std::vector<ExtractedDownload> results = pool_->takeResults(1);
    if (results.empty()) return;
    storeExtraction(results.front());
  }
}

void PagesFeature::storeExtraction(const ExtractedDownload& result) {
  const DownloadTicket& ticket = result.ticket;
  active_.erase({ticket.database, ticket.id});
  for (const std::string& reason : result.notIndexed) {
    env()->consoleLine(kNotIndexed + shownLinkFor(result.download.link) + " (" + reason + ")");
  }
  // The download may belong to a database the owner switched away from.
  Database earlier;
  Database* home = &database();
  if (ticket.database != core().databaseName()) {
    if (!earlier.open(ticket.database.c_str(), false)) return;  // read again at its next opening
    home = &earlier;
  }
  if (!PageIndex(home).store(result.download, result.documents)) {
    env()->consoleLine(kNotIndexed + shownLinkFor(result.download.link) + " (" + home->lastError() +
                       ")");
  }
}

}  // namespace tamberlin
