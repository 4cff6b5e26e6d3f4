// The bot's downloads: taking a note's links for download, handing them to the pool, running
// again what a database still has pending, and marking outcomes once they were sent.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bot/core/bot.h"
#include "bot/core/download_home.h"
#include "bot/common/sql_text.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

constexpr char kCouldNotStart[] = "Could not start download thread.";
constexpr char kDownloadFailed[] = "Download failed: ";

// The file's path with links and dots resolved, so one file gets one name however it was named;
// the path as given when it cannot be resolved (a temporary database, a file gone).
std::string canonicalName(const char* path) {
  if (path == nullptr) return std::string();
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path, nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string(path);
}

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

int collectText(void* context, int columnCount, char** columns) {
  if (columnCount > 0 && columns[0] != nullptr) *static_cast<std::string*>(context) = columns[0];
  return 0;
}

// A few tries: each either finds the home or gives the database a new id and folder name.
constexpr int kHomeAttempts = 4;

}  // namespace

bool Tamberlin::prepareDownloads(const std::vector<std::string>& links,
                                 const std::vector<int32_t>& urlIds, int32_t messageId,
                                 std::vector<PreparedDownload>* downloads) {
  if (links.empty()) return true;
  const std::string folder = noteFolder(messageId);
  // Private to the bot's user; the result is ignored: the folder may exist from an earlier note.
  if (!folder.empty()) env()->makeFolder(folder);
  int32_t next = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    // Without a home, no list file: the link fails at once.
    PreparedDownload download{
        links[i], folder.empty() ? std::string() : writeListFile(folder, links[i], &next), folder,
        0};
    if (!download.listFile.empty()) {
      const int32_t urlId = i < urlIds.size() ? urlIds[i] : -1;
      download.id = executeAndReport(
          sql::insertDownload(messageId, urlId, links[i], download.listFile, folder).c_str(),
          nullptr, nullptr, false);
      if (download.id == -1) {
        downloads->push_back(std::move(download));
        discardListFiles(downloads);
        return false;
      }
    }
    downloads->push_back(std::move(download));
  }
  return true;
}

void Tamberlin::discardListFiles(std::vector<PreparedDownload>* downloads) {
  for (const PreparedDownload& download : *downloads) {
    if (!download.listFile.empty()) ::unlink(download.listFile.c_str());
  }
  // Only an empty folder goes: one that holds an earlier note's files stays.
  if (!downloads->empty()) ::rmdir(downloads->front().folder.c_str());
  downloads->clear();
}

void Tamberlin::startDownloads(const std::vector<PreparedDownload>& downloads) {
  for (const PreparedDownload& download : downloads) {
    if (download.listFile.empty()) {
      // Nothing can fetch this link; say so rather than leave the owner waiting.
      reply(kDownloadFailed + download.link);
      continue;
    }
    submitDownload(download.link, download.listFile, download.folder, download.id);
  }
}

void Tamberlin::submitDownload(const std::string& link, const std::string& listFile,
                               const std::string& folder, int32_t id) {
  DownloadTicket ticket{databaseName_, id};
  if (id != 0) activeDownloads_.insert({ticket.database, id});
  std::unique_ptr<DownloadJob> job(
      new (std::nothrow) DownloadJob(link, listFile, outbox_, folder, std::move(ticket)));
  if (!job || !downloads_->submit(std::move(job))) {
    // The row stays pending: the next start tries again.
    activeDownloads_.erase({databaseName_, id});
    reply(kCouldNotStart);
  }
}

void Tamberlin::adoptDatabase(const char* path) {
  databaseName_ = canonicalName(path);
  adoptDownloadHome(!startDatabaseAdopted_);
  startDatabaseAdopted_ = true;
  // An older file gains the table here; a read-only one cannot, and then has nothing pending.
  if (!database_.execute(kDownloadTableStatement)) return;
  std::vector<PendingRow> rows;
  database_.execute(sql::pendingDownloads().c_str(), collectPendingRow, &rows);
  for (PendingRow& row : rows) {
    if (activeDownloads_.count({databaseName_, row.id}) != 0) continue;  // still running here
    // Continuing ("-c") a file in another database's folder could append to that one's file.
    if (!isInHome(row.folder) &&
        !rehome(row.id, row.messageId, row.link, &row.listFile, &row.folder)) {
      continue;  // still pending: tried again at the next opening
    }
    submitDownload(row.link, row.listFile, row.folder, row.id);
  }
  adoptPageIndex();
}

void Tamberlin::adoptDownloadHome(bool mayClaimPlain) {
  downloadHome_.clear();
  homeIsPlain_ = false;
  if (!ownedOptions_ || ownedOptions_->downloadDir.text() == nullptr) return;
  const std::string downloads = ownedOptions_->downloadDir.text();
  // An older file gains the table here. A read-only one keeps an id for this opening only; it
  // stores no notes, so it starts no downloads anyway.
  database_.execute(kSettingTableStatement);
  std::string id;
  std::string name;
  database_.execute(sql::readSetting(kDatabaseIdSetting).c_str(), collectText, &id);
  database_.execute(sql::readSetting(kDownloadFolderSetting).c_str(), collectText, &name);
  auto renew = [&] {
    id = newDatabaseId();
    name.clear();
    database_.execute(sql::writeSetting(kDatabaseIdSetting, id.c_str()).c_str());
    database_.execute(sql::writeSetting(kDownloadFolderSetting, "").c_str());
  };
  if (id.empty()) renew();
  for (int attempt = 0; attempt < kHomeAttempts; ++attempt) {
    const FolderOwner self{id, databaseName_};
    const std::optional<FolderOwner> plainOwner = readFolderOwner(downloads);
    // Unclaimed: the database whose downloads are there takes it, or, when nobody's are, the
    // one the bot started with.
    if (plainOwner
            ? plainOwner->id == id
            : hasNoteFoldersIn(downloads) || (mayClaimPlain && !holdsNoteFolders(downloads))) {
      databaseId_ = id;
      const HomeClaim claim = claimHome(downloads, self);
      if (claim == HomeClaim::kOwned) {
        downloadHome_ = downloads;
        homeIsPlain_ = true;
        return;
      }
      renew();  // a copy of the folder's owner
      continue;
    }
    if (name.empty()) {
      name = downloadFolderName(databaseName_, id);
      database_.execute(sql::writeSetting(kDownloadFolderSetting, name.c_str()).c_str());
    }
    databaseId_ = id;
    const std::string home = downloads + name + "/";
    env()->makeFolder(home);
    if (claimHome(home, self) == HomeClaim::kOwned) {
      downloadHome_ = home;
      return;
    }
    renew();  // a copy, or a name another database holds
  }
}

std::string Tamberlin::noteFolder(int32_t messageId) const {
  return downloadHome_.empty() ? std::string() : downloadHome_ + std::to_string(messageId) + "/";
}

bool Tamberlin::isInHome(const std::string& folder) const {
  const std::string home = homeOfNoteFolder(folder);
  if (!downloadHome_.empty() && home == downloadHome_) return true;
  if (const std::optional<FolderOwner> owner = readFolderOwner(home)) {
    return owner->id == databaseId_;
  }
  return homeIsPlain_;
}

bool Tamberlin::hasNoteFoldersIn(const std::string& home) {
  std::vector<std::string> folders;
  database_.execute(
      "SELECT DISTINCT folder FROM download",
      [](void* context, int columnCount, char** columns) {
        if (columnCount > 0 && columns[0] != nullptr) {
          static_cast<std::vector<std::string>*>(context)->push_back(columns[0]);
        }
        return 0;
      },
      &folders);
  for (const std::string& folder : folders) {
    if (homeOfNoteFolder(folder) == home) return true;
  }
  return false;
}

bool Tamberlin::rehome(int32_t id, int32_t messageId, const std::string& link,
                       std::string* listFile, std::string* folder) {
  const std::string home = noteFolder(messageId);
  if (home.empty() || messageId <= 0) return false;
  env()->makeFolder(home);
  int32_t next = 0;
  const std::string list = writeListFile(home, link, &next);
  if (list.empty()) return false;
  if (!database_.execute(sql::moveDownload(id, list, home).c_str()) ||
      database_.changedRows() != 1) {
    ::unlink(list.c_str());
    return false;
  }
  *listFile = list;
  *folder = home;
  return true;
}

void Tamberlin::settleDownloads(const std::vector<FinishedDownload>& finished) {
  for (const FinishedDownload& download : finished) {
    const DownloadTicket& ticket = download.ticket;
    activeDownloads_.erase({ticket.database, ticket.id});
    const std::string statement = sql::finishDownload(ticket.id, download.succeeded);
    // The owner may have switched databases meanwhile: then the row lives in the earlier one.
    Database earlier;
    Database* home = &database_;
    if (ticket.database != databaseName_) {
      if (!earlier.open(ticket.database.c_str(), false)) continue;
      home = &earlier;
    }
    if (!home->execute(statement.c_str()) || !download.succeeded) continue;
    // Read only once marked: a stop before that runs the download again, and it is read then.
    DownloadRow row;
    if (PageIndex(home).downloadRow(ticket.id, &row)) submitExtraction(ticket.database, row);
  }
}

}  // namespace tamberlin
