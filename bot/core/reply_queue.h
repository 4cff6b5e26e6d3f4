// ReplyQueue: texts waiting to be sent to the owner by the chat thread.
//
// Contract
// - Thread-safe: push() from any thread; the taking calls from the chat thread.
// - Shared ownership (std::shared_ptr) lets a download worker that outlives the bot still hand
//   in its outcome without touching the bot.
// - Order is kept: texts come out in the order they went in.
#ifndef TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_
#define TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_

#include <deque>
#include <mutex>
#include <string>

namespace tamberlin {

class ReplyQueue {
 public:
  void push(std::string text);
  // Removes and returns everything queued so far.
  std::deque<std::string> takeAll();
  // Removes the first text into `text`; false when there is none. Lets the chat thread take
  // only as much as the connection can take, however long the queue.
  bool takeFirst(std::string* text);
  // Puts texts that could not be sent back in front, before anything queued meanwhile.
  void putBack(std::deque<std::string> texts);
  bool empty() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> texts_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_
