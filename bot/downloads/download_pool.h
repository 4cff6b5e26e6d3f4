// DownloadPool: runs download jobs on a few worker threads, in the order they were submitted.
//
// Contract
// - At most `width` (kMaxRunningDownloads unless a test asks otherwise) jobs run at once; the
//   rest wait in a queue, first in, first out. Each job runs exactly once.
// - Shared ownership: the bot holds one reference and every worker thread another, so a worker
//   that outlives the bot still has its pool. Jobs hold no pointer to the bot.
// - Threads: every operation is safe from any thread. Workers are detached threads that end
//   when the queue is empty; nobody ever waits for one.
// - stop() drops the queued jobs and starts nothing more. Running downloads go on to their end
//   and still report their outcome; a downloader is never killed. (A dropped job's pending row
//   brings it back at the next start.)
// - Each job that ends with a ticket (id != 0) leaves a FinishedDownload for the chat thread,
//   which marks the row; it is added after the job's outcome text went into the reply queue.
// - Errors are values: submit() tells whether a worker will run the job.
#ifndef TAMBERLIN_BOT_DOWNLOADS_DOWNLOAD_POOL_H_
#define TAMBERLIN_BOT_DOWNLOADS_DOWNLOAD_POOL_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/env.h"
#include "bot/downloads/downloads.h"

namespace tamberlin {

class DownloadPool : public std::enable_shared_from_this<DownloadPool> {
 public:
  // Enough to keep a link fetching while another waits for a slow server, few enough that a
  // note of hundreds of links does not flood the machine or the servers.
  static constexpr size_t kMaxRunningDownloads = 4;

  // Make it with std::make_shared: workers take shared references to it. Workers start and
  // downloaders run through `env` (not owned; it must outlive every worker).
  explicit DownloadPool(size_t width = kMaxRunningDownloads, Env* env = Env::posix());
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  // Queues `job` and starts a worker when fewer than `width` run. False (the job deleted) when
  // the job is null, the pool is stopped, or no worker runs and none could be started.
  bool submit(std::unique_ptr<DownloadJob> job);
  void stop();

  // Removes and returns the downloads finished so far, oldest first.
  std::vector<FinishedDownload> takeFinished();
  // Puts taken downloads back in front, for a later takeFinished().
  void putBackFinished(std::vector<FinishedDownload> finished);

  // Nothing queued and no job running.
  bool idle() const;

 private:
  // Runs queued jobs until the queue is empty or the pool stops.
  void work();

  const size_t width_;
  Env* const env_;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<DownloadJob>> queue_;
  std::deque<FinishedDownload> finished_;
  size_t workers_ = 0;  // worker threads started and not yet ended
  size_t running_ = 0;  // jobs taken from the queue and not yet ended
  bool stopped_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_DOWNLOADS_DOWNLOAD_POOL_H_
