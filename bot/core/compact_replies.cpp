/*
 * Joins consecutive replies into fewer messages: each reply either extends the last message, when
 * that one is still open and both the row and byte limits hold, or starts a new one. A reply with
 * an id, a link or inClear always stands alone and leaves its message closed.
 */
#include "bot/core/compact_replies.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tamberlin {

namespace {

constexpr char kAnswerEnd[] = " finished.";

bool endsAnAnswer(const std::string& text) {
  const size_t length = sizeof kAnswerEnd - 1;
  return text.size() >= length && text.compare(text.size() - length, length, kAnswerEnd) == 0;
}

size_t linesOf(const std::string& text) {
  // Line breaks plus one, so an empty text still counts as one row.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

std::deque<Reply> compactReplies(std::deque<Reply> replies) {
  std::deque<Reply> messages;
  bool open = false;        // the last message may take more lines
  bool mixedNotes = false;  // its texts name more than one note
  size_t lines = 0;
  for (Reply& reply : replies) {
    const size_t replyLines = linesOf(reply.text);
    const bool alone = !reply.id.empty() || !reply.link.empty() || reply.inClear;
    // The byte check counts the joining '\n': a 2990-byte message and a 9-byte reply make 3000 and
    // join, a 10-byte reply starts a new message.
    const bool fits = open && !alone && lines + replyLines <= kCompactRows &&
                      messages.back().text.size() + 1 + reply.text.size() <= kCompactBytes;
    const bool ends = endsAnAnswer(reply.text);
    if (fits) {
      Reply& message = messages.back();
      message.text += '\n';
      message.text += reply.text;
      if (reply.note > 0 && message.note != reply.note) {
        // Once two different notes meet, mixedNotes stays set and the message's note stays 0 until
        // a new message starts.
        mixedNotes = mixedNotes || message.note > 0;
        message.note = mixedNotes ? 0 : reply.note;
      }
      lines += replyLines;
    } else {
      open = !alone;
      mixedNotes = false;
      lines = replyLines;
      messages.push_back(std::move(reply));
    }
    // Checked after placing the reply, so an answer's end joins its message while the next reply
    // starts a new one.
    if (ends) open = false;
  }
  return messages;
}

}  // namespace tamberlin
