// The bot's downloads: taking a note's links for download, handing them to the pool, running
// again what a database still has pending, and marking outcomes once they were sent.
#include "bot/downloads/downloads_feature.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bot/common/sql_text.h"
#include "bot/core/download_home.h"
#include "bot/core/reply_queue.h"
#include "db/database.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

constexpr char kCouldNotStart[] = "Could not start download thread.";
constexpr char kDownloadFailed[] = "Download failed: ";

struct PendingRow {
  int32_t id;
  std::string link;
  std::string listFile;
  std::string folder;
  int32_t messageId;
};

int collectPendingRow(void* context, int columnCount, char** columns) {
  if (columnCount < 5 || columns[0] == nullptr) return 0;
  auto text = [&](int i) { return std::string(columns[i] != nullptr ? columns[i] : ""); };
  static_cast<std::vector<PendingRow>*>(context)->push_back(
      {static_cast<int32_t>(std::atol(columns[0])), text(1), text(2), text(3),
       static_cast<int32_t>(std::atol(text(4).c_str()))});
  return 0;
}

}  // namespace

DownloadsFeature::DownloadsFeature(BotCore* core)
    : Feature(core),
      pool_(std::make_shared<DownloadPool>(DownloadPool::kMaxRunningDownloads, core->env())) {}

DownloadsFeature::~DownloadsFeature() {
  // Running downloads go on and report into the shared queue; queued ones wait for the next start.
  pool_->stop();
}

bool DownloadsFeature::storingNote(NoteDraft* note) {
  prepared_.clear();
  if (note->command != "download") return true;
  if (!prepareDownloads(*note)) {
    discardListFiles();
    return false;
  }
  return true;
}

void DownloadsFeature::noteStored(const NoteDraft& /*note*/) {
  startDownloads();
  prepared_.clear();
}

void DownloadsFeature::noteDropped(const NoteDraft& /*note*/) {
  discardListFiles();
}

bool DownloadsFeature::prepareDownloads(const NoteDraft& note) {
  const std::vector<std::string>& links = note.links;
  if (links.empty()) return true;
  const std::string folder = core().downloadHome().noteFolder(note.id);
  // Private to the bot's user; the result is ignored: the folder may exist from an earlier note.
  if (!folder.empty()) env()->makeFolder(folder);
  int32_t next = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    // Without a home, no list file: the link fails at once.
    PreparedDownload download{
        links[i],
        folder.empty() ? std::string() : writeListFile(folder, fetchedLinkFor(links[i]), &next),
        folder, 0};
    if (!download.listFile.empty()) {
      const int32_t urlId = i < note.linkIds.size() ? note.linkIds[i] : -1;
      const std::string statement =
          sql::insertDownload(note.id, urlId, links[i], download.listFile, folder);
      if (!database().execute(statement.c_str())) {
        reply(database().lastError());
        prepared_.push_back(std::move(download));
        return false;
      }
      download.id = database().lastInsertId();
    }
    prepared_.push_back(std::move(download));
  }
  return true;
}

void DownloadsFeature::discardListFiles() {
  for (const PreparedDownload& download : prepared_) {
    if (!download.listFile.empty()) ::unlink(download.listFile.c_str());
  }
  // Only an empty folder goes: one that holds an earlier note's files stays.
  if (!prepared_.empty()) ::rmdir(prepared_.front().folder.c_str());
  prepared_.clear();
}

void DownloadsFeature::startDownloads() {
  for (const PreparedDownload& download : prepared_) {
    if (download.listFile.empty()) {
      // Nothing can fetch this link; say so rather than leave the owner waiting.
      reply(kDownloadFailed + shownLinkFor(download.link));
      continue;
    }
    submitDownload(download.link, download.listFile, download.folder, download.id);
  }
}

void DownloadsFeature::submitDownload(const std::string& link, const std::string& listFile,
                                      const std::string& folder, int32_t id) {
  const std::string& databaseName = core().databaseName();
  DownloadTicket ticket{databaseName, id};
  if (id != 0) active_.insert({ticket.database, id});
  std::unique_ptr<DownloadJob> job(new (std::nothrow) DownloadJob(
      link, listFile, core().replyQueue(), folder, std::move(ticket)));
  if (!job || !pool_->submit(std::move(job))) {
    // The row stays pending: the next start tries again.
    active_.erase({databaseName, id});
    reply(kCouldNotStart);
  }
}

void DownloadsFeature::databaseOpened(bool /*atStart*/, const std::string& /*previous*/) {
  const std::string& databaseName = core().databaseName();
  // An older file gains the table here; a read-only one cannot, and then has nothing pending.
  if (!database().execute(kDownloadTableStatement)) return;
  std::vector<PendingRow> rows;
  database().execute(sql::pendingDownloads().c_str(), collectPendingRow, &rows);
  for (PendingRow& row : rows) {
    if (active_.count({databaseName, row.id}) != 0) continue;  // still running here
    // Continuing ("-c") a file in another database's folder could append to that one's file.
    if (!core().downloadHome().contains(row.folder) &&
        !rehome(row.id, row.messageId, row.link, &row.listFile, &row.folder)) {
      continue;  // still pending: tried again at the next opening
    }
    submitDownload(row.link, row.listFile, row.folder, row.id);
  }
}

bool DownloadsFeature::rehome(int32_t id, int32_t messageId, const std::string& link,
                              std::string* listFile, std::string* folder) {
  const std::string home = core().downloadHome().noteFolder(messageId);
  if (home.empty() || messageId <= 0) return false;
  env()->makeFolder(home);
  int32_t next = 0;
  const std::string list = writeListFile(home, fetchedLinkFor(link), &next);
  if (list.empty()) return false;
  if (!database().execute(sql::moveDownload(id, list, home).c_str()) ||
      database().changedRows() != 1) {
    ::unlink(list.c_str());
    return false;
  }
  *listFile = list;
  *folder = home;
  return true;
}

void DownloadsFeature::repliesTaken() {
  // Taken before the texts: the outcome of each is among the texts taken next, or went out
  // earlier (a worker queues its text before it finishes).
  finished_ = pool_->takeFinished();
}

void DownloadsFeature::repliesSent(bool allSent, uint64_t ticket) {
  std::vector<FinishedDownload> finished;
  finished.swap(finished_);
  if (!allSent) {
    pool_->putBackFinished(std::move(finished));
    return;
  }
  for (FinishedDownload& download : finished) told_.emplace_back(ticket, std::move(download));
  std::vector<FinishedDownload> told;
  while (!told_.empty() && core().chatDelivered(told_.front().first)) {
    told.push_back(std::move(told_.front().second));
    told_.pop_front();
  }
  settleDownloads(told);
}

void DownloadsFeature::settleDownloads(const std::vector<FinishedDownload>& finished) {
  for (const FinishedDownload& download : finished) {
    const DownloadTicket& ticket = download.ticket;
    active_.erase({ticket.database, ticket.id});
    const std::string statement = sql::finishDownload(ticket.id, download.succeeded);
    // The owner may have switched databases meanwhile: then the row lives in the earlier one.
    Database earlier;
    Database* home = &database();
    if (ticket.database != core().databaseName()) {
      if (!earlier.open(ticket.database.c_str(), false)) continue;
      home = &earlier;
    }
    if (!home->execute(statement.c_str()) || !download.succeeded) continue;
    // Read only once marked: a stop before that runs the download again, and it is read then.
    core().downloadSucceeded(home, ticket.database, ticket.id);
  }
}

}  // namespace tamberlin
