// ReplyQueue: texts waiting to be sent to the owner by the chat thread, each with the note it
// names (so that a reaction or a reply to it finds that note).
//
// Contract
// - Thread-safe: push() from any thread; the taking calls from the chat thread.
// - Shared ownership (std::shared_ptr) lets a download worker that outlives the bot still hand
//   in its outcome without touching the bot.
// - Order is kept: texts come out in the order they went in.
#ifndef TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_
#define TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace tamberlin {

// One text for the owner; `note` is the note it names, 0 for none. The chat thread gives such a
// text a stanza `id` of its own as it takes it for sending. A `link` goes with the text as
// out-of-band data (the text is then the link itself), so the client shows the file behind it.
struct Reply {
  std::string text;
  int32_t note = 0;
  std::string id;
  std::string link{};    // (defaulted, so a text without one need not say so)
  bool inClear = false;  // goes unencrypted even while replies go encrypted (see pushInClear)
};

class ReplyQueue {
 public:
  void push(std::string text, int32_t note = 0);
  // A link to a file, sent as its own message with out-of-band data.
  void pushLink(std::string link, int32_t note);
  // A text for a client that cannot read encrypted messages (how to turn encryption on).
  void pushInClear(std::string text);
  // Removes and returns everything queued so far: the texts alone, or the replies.
  std::deque<std::string> takeAll();
  std::deque<Reply> takeReplies();
  // Removes the first text into `text`; false when there is none. Lets the chat thread take
  // only as much as the connection can take, however long the queue.
  bool takeFirst(std::string* text);
  // Puts texts that could not be sent back in front, before anything queued meanwhile.
  void putBack(std::deque<Reply> replies);
  bool empty() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_REPLY_QUEUE_H_
