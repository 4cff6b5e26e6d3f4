/*
 * A mutex-guarded deque of reply texts: takeAll() empties it in one swap, and putBack() returns
 * what was not used to the front.
 */
#include "chat/reply_queue.h"

#include <utility>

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

void ReplyQueue::putBack(std::deque<std::string> texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Texts pushed meanwhile follow the returned ones: take a,b, push c, then putBack(a,b) leaves
  // a,b,c.
  texts.insert(texts.end(), std::make_move_iterator(texts_.begin()),
               std::make_move_iterator(texts_.end()));
  texts_.swap(texts);
}

bool ReplyQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.empty();
}
