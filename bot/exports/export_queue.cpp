/*
 * Keeps worker outcomes behind one mutex: push appends, and takeAll swaps the whole vector out
 * under the lock, so each outcome is taken once, in push order.
 */
#include "bot/exports/export_queue.h"

#include <utility>

namespace tamberlin {

void ExportQueue::push(ExportOutcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcomes_.push_back(std::move(outcome));
}

std::vector<ExportOutcome> ExportQueue::takeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ExportOutcome> taken;
  taken.swap(outcomes_);
  return taken;
}

bool ExportQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcomes_.empty();
}

}  // namespace tamberlin
