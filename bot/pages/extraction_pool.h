// ExtractionPool: reads finished downloads' text on a few worker threads of its own and keeps the
// results, in the order they were made, for the chat thread to store.
//
// Contract
// - At most `width` jobs run at once (kMaxRunningExtractions unless a test asks otherwise); the
//   rest wait in a queue, first in, first out. Each job runs once.
// - Shared ownership: the bot holds one reference and every worker another, so a worker that
//   outlives the bot still has its pool. Jobs hold no pointer to the bot.
// - Threads: every operation is safe from any thread. Workers are detached threads that end when
//   the queue is empty; nobody waits for one. The chat thread never blocks here: a worker whose
//   result finds kMaxWaitingResults results not yet taken waits until some are taken (so text
//   read ahead of the database stays bounded), or until stop().
// - stop() drops the queued jobs and the results not yet taken, and starts nothing more. A
//   running extraction goes on to its end (its limits bound it) and its result is dropped.
// - Errors are values: submit() tells whether a worker will run the job.
#ifndef TAMBERLIN_BOT_PAGES_EXTRACTION_POOL_H_
#define TAMBERLIN_BOT_PAGES_EXTRACTION_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/env.h"
#include "bot/pages/page_extraction.h"

namespace tamberlin {

class ExtractionPool : public std::enable_shared_from_this<ExtractionPool> {
 public:
  // The extractor mostly computes: one worker per core of a small machine, leaving the chat
  // thread and the downloads room.
  static constexpr size_t kMaxRunningExtractions = 2;
  // Each result holds up to a few megabytes of text.
  static constexpr size_t kMaxWaitingResults = 8;

  // Make it with std::make_shared. Workers start and extractors run through `env` (not owned;
  // it must outlive every worker).
  ExtractionPool(ExtractorSettings settings, size_t width = kMaxRunningExtractions,
                 Env* env = Env::posix());
  ExtractionPool(const ExtractionPool&) = delete;
  ExtractionPool& operator=(const ExtractionPool&) = delete;

  // Queues `job` and starts a worker when fewer than `width` run. False when the pool is stopped
  // or no worker runs and none could be started.
  bool submit(ExtractionJob job);
  void stop();

  // Removes and returns up to `most` results, oldest first.
  std::vector<ExtractedDownload> takeResults(size_t most);
  // Results waiting to be taken.
  size_t waitingResults() const;
  // Nothing queued and nothing running (results may wait to be taken): no worker will call the
  // Env any more until the next submit().
  bool idle() const;

  const ExtractorSettings& settings() const { return settings_; }

 private:
  void work();

  const ExtractorSettings settings_;
  const size_t width_;
  Env* const env_;
  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::deque<ExtractionJob> queue_;
  std::deque<ExtractedDownload> results_;
  size_t workers_ = 0;
  size_t running_ = 0;
  bool stopped_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_PAGES_EXTRACTION_POOL_H_
