// DownloadsFeature: the links of a download: note, fetched by the downloader in the background.
//
// Contract
// - Every link taken for download has a row in its database's `download` table, written in the
//   note's own transaction, and a list file in the note's folder of the database's download home
//   (bot/core/download_home.h). The pool (download_pool.h) runs them; each outcome is replied
//   ("Download succeeded: <link>" / "Download failed: <link>") by the worker.
// - A row is marked finished only once its outcome was acknowledged by the server
//   (BotCore::chatDelivered), in its own database, after a changedb too. Rows still pending when
//   a database is opened are run again, so each link gets its outcome, at the latest after the
//   next start. A row outside its database's home (saved by an earlier version into a folder
//   shared with the first database) is run again afresh in its home. A succeeded row is
//   announced (BotCore::downloadSucceeded) once marked.
// - Destroying the feature waits for no download and kills no downloader; queued downloads are
//   left to the next start. Chat thread only; the workers touch only the pool and the reply
//   queue.
#ifndef TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_FEATURE_H_
#define TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_FEATURE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/core/feature.h"
#include "bot/downloads/download_pool.h"

namespace tamberlin {

class DownloadsFeature : public Feature {
 public:
  explicit DownloadsFeature(BotCore* core);
  ~DownloadsFeature() override;

  bool storingNote(NoteDraft* note) override;
  void noteStored(const NoteDraft& note) override;
  void noteDropped(const NoteDraft& note) override;
  // Makes the database's download table when missing and runs again every pending download of
  // it that this bot is not already running.
  void databaseOpened(bool atStart, const std::string& previous) override;
  void repliesTaken() override;
  void repliesSent(bool allSent, uint64_t ticket) override;

  const std::shared_ptr<DownloadPool>& pool() const { return pool_; }

 private:
  // One link taken for download: its list file (empty when it could not be written: the link
  // fails at once) and folder, and its pending row (0: none).
  struct PreparedDownload {
    std::string link;
    std::string listFile;
    std::string folder;
    int32_t id = 0;
  };

  // Writes the list file of each link into the note's private folder and records a pending row
  // for each. False (list files removed, failure replied) when a row could not be recorded.
  bool prepareDownloads(const NoteDraft& note);
  // Removes the list files prepared (their note was not stored), and their folder when that is
  // empty then.
  void discardListFiles();
  // Hands the prepared downloads to the pool; a link without a list file is reported failed.
  void startDownloads();
  void submitDownload(const std::string& link, const std::string& listFile,
                      const std::string& folder, int32_t id);
  // Moves the pending download `id` of note `messageId` into the open database's home: a new
  // list file there and its row changed to it. False (the row left) on any failure.
  bool rehome(int32_t id, int32_t messageId, const std::string& link, std::string* listFile,
              std::string* folder);
  // Marks each finished download in its database: the current one, or another (after changedb)
  // opened for the moment. A row that cannot be marked stays pending and runs again later.
  void settleDownloads(const std::vector<FinishedDownload>& finished);

  std::shared_ptr<DownloadPool> pool_;
  // The downloads of the note being stored.
  std::vector<PreparedDownload> prepared_;
  // Tickets (database, row id) handed to the pool and not yet marked: a database opened again
  // meanwhile must not run them a second time.
  std::set<std::pair<std::string, int32_t>> active_;
  // Finished downloads taken while their outcomes are being sent.
  std::vector<FinishedDownload> finished_;
  // Finished downloads whose outcome was sent, with the chat message that carried it, waiting
  // for the server to acknowledge it; oldest first.
  std::deque<std::pair<uint64_t, FinishedDownload>> told_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_DOWNLOADS_DOWNLOADS_FEATURE_H_
