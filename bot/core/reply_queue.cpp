#include "bot/core/reply_queue.h"

#include <utility>

namespace tamberlin {

void ReplyQueue::push(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(std::move(text));
}

std::deque<std::string> ReplyQueue::takeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::string> taken;
  taken.swap(texts_);
  return taken;
}

bool ReplyQueue::takeFirst(std::string* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (texts_.empty()) return false;
  *text = std::move(texts_.front());
  texts_.pop_front();
  return true;
}

void ReplyQueue::putBack(std::deque<std::string> texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts.insert(texts.end(), std::make_move_iterator(texts_.begin()),
               std::make_move_iterator(texts_.end()));
  texts_.swap(texts);
}

bool ReplyQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.empty();
}

size_t ReplyQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.size();
}

}  // namespace tamberlin
