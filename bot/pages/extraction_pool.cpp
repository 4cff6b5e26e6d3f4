/*
 * Runs extraction jobs on detached worker threads, with one mutex guarding the job queue, the
 * result queue, the worker and running counts and the stopped flag. submit() queues a job and
 * starts a worker while fewer than width_ exist. Each worker takes jobs until the queue is empty
 * or the pool stops, runs extractDownload outside the lock, then waits on taken_ for room in
 * results_. takeResults() makes that room and wakes the workers; stop() empties both queues and
 * wakes them so they drop their results and end.
 */
#include "bot/pages/extraction_pool.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tamberlin {

ExtractionPool::ExtractionPool(ExtractorSettings settings, size_t width, Env* env)
    : settings_(std::move(settings)), width_(width > 0 ? width : 1), env_(env) {}

bool ExtractionPool::submit(ExtractionJob job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(job));
  if (workers_ >= width_) return true;  // a running worker takes it in turn
  // The worker captures this shared pointer, keeping the pool alive for as long as the worker
  // runs.
  std::shared_ptr<ExtractionPool> self = weak_from_this().lock();  // empty when not shared
  if (self && env_->startDetachedThread([self] { self->work(); })) {
    ++workers_;
    return true;
  }
  // A running worker leaves only when it sees an empty queue under this lock, so it will take the
  // job.
  if (workers_ > 0) return true;
  // With no worker at all the job is withdrawn, so a false return leaves the queue as it was.
  queue_.pop_back();
  return false;
}

void ExtractionPool::stop() {
  std::deque<ExtractionJob> droppedJobs;
  std::deque<ExtractedDownload> droppedResults;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // Swapping moves the dropped jobs and results out, so they are destroyed after the lock is
    // released.
    droppedJobs.swap(queue_);
    droppedResults.swap(results_);
  }
  // Wakes workers blocked on a full result queue; they see stopped_, drop their result and end.
  taken_.notify_all();
}

std::vector<ExtractedDownload> ExtractionPool::takeResults(size_t most) {
  std::vector<ExtractedDownload> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t count = std::min(most, results_.size());
    taken.assign(std::make_move_iterator(results_.begin()),
                 std::make_move_iterator(results_.begin() + static_cast<ptrdiff_t>(count)));
    results_.erase(results_.begin(), results_.begin() + static_cast<ptrdiff_t>(count));
  }
  if (!taken.empty()) taken_.notify_all();
  return taken;
}

size_t ExtractionPool::waitingResults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_.size();
}

bool ExtractionPool::idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void ExtractionPool::work() {
  for (;;) {
    ExtractionJob job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_ || queue_.empty()) {
        --workers_;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // Runs without the lock, so submit() and takeResults() go on meanwhile.
    ExtractedDownload result = extractDownload(job, settings_, env_);
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [&] { return stopped_ || results_.size() < kMaxWaitingResults; });
    --running_;
    if (!stopped_) results_.push_back(std::move(result));
  }
}

}  // namespace tamberlin
