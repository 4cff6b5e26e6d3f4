#include "bot/downloads/download_pool.h"

#include <iterator>
#include <utility>

namespace tamberlin {

DownloadPool::DownloadPool(size_t width, Env* env) : width_(width > 0 ? width : 1), env_(env) {}

bool DownloadPool::submit(std::unique_ptr<DownloadJob> job) {
  if (!job) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(job));
  if (workers_ >= width_) return true;  // a running worker takes it in turn

  // The new thread owns one reference to the pool.
  std::shared_ptr<DownloadPool> self = weak_from_this().lock();  // empty when not shared
  const bool started = self && env_->startDetachedThread([self] { self->work(); });
  if (started) {
    ++workers_;
    return true;
  }
  if (workers_ > 0) return true;  // no new thread, but a running worker takes it in turn
  queue_.pop_back();
  return false;
}

void DownloadPool::stop() {
  std::deque<std::unique_ptr<DownloadJob>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  // `dropped` deletes the jobs here, after the lock is released.
}

std::vector<FinishedDownload> DownloadPool::takeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FinishedDownload> taken(std::make_move_iterator(finished_.begin()),
                                      std::make_move_iterator(finished_.end()));
  finished_.clear();
  return taken;
}

void DownloadPool::putBackFinished(std::vector<FinishedDownload> finished) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_.insert(finished_.begin(), std::make_move_iterator(finished.begin()),
                   std::make_move_iterator(finished.end()));
}

bool DownloadPool::idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void DownloadPool::work() {
  for (;;) {
    std::unique_ptr<DownloadJob> job;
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
    const bool succeeded = runDownload(*job, env_);
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    if (job->ticket().id != 0) finished_.push_back({job->ticket(), succeeded});
  }
}

}  // namespace tamberlin
