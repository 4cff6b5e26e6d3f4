/*
 * Guards one deque of Reply with a mutex, and each call holds it for its own work only. Any thread
 * adds at the back. The chat thread drains the queue with takeReplies() or takeFirst() and returns
 * unsent replies to the front with putBack().
 */
#include "bot/core/reply_queue.h"

#include <utility>

namespace tamberlin {

void ReplyQueue::push(std::string text, int32_t note) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back({std::move(text), note, std::string()});
}

void ReplyQueue::pushLink(std::string link, int32_t note) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The text is a copy of the link, because the message shows the link itself while `link` carries
  // it as out-of-band data.
  std::string text = link;
  replies_.push_back({std::move(text), note, std::string(), std::move(link)});
}

void ReplyQueue::pushInClear(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Reply reply{std::move(text), 0, std::string()};
  reply.inClear = true;
  replies_.push_back(std::move(reply));
}

std::deque<std::string> ReplyQueue::takeAll() {
  std::deque<std::string> texts;
  // Takes the lock only inside takeReplies(), so the texts are moved out after it is released.
  for (Reply& reply : takeReplies()) texts.push_back(std::move(reply.text));
  return texts;
}

std::deque<Reply> ReplyQueue::takeReplies() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<Reply> taken;
  taken.swap(replies_);
  return taken;
}

bool ReplyQueue::takeFirst(std::string* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (replies_.empty()) return false;
  *text = std::move(replies_.front().text);
  replies_.pop_front();
  return true;
}

void ReplyQueue::putBack(std::deque<Reply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Anything queued meanwhile goes after the returned replies. Putting back [a, b] onto a queue
  // holding [c] leaves [a, b, c].
  replies.insert(replies.end(), std::make_move_iterator(replies_.begin()),
                 std::make_move_iterator(replies_.end()));
  replies_.swap(replies);
}

bool ReplyQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_.empty();
}

size_t ReplyQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_.size();
}

}  // namespace tamberlin
