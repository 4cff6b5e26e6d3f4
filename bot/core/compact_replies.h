// Long answers in few messages, for compact:on: a phone shows one notification per message, and a
// server that shapes its traffic passes a few large messages much sooner than many small ones.
//
// Contract
// - compactReplies() joins consecutive texts, one per line, into messages of at most
//   kCompactRows lines and kCompactBytes bytes (a text longer than that stays a message of its
//   own). A text that ends an answer ("Search finished.", "Show finished."...) ends its message,
//   so it stays last and the next answer starts a message of its own. Order is kept.
// - A joined message names a note when every text in it that names one names the same note.
//   A text that already has its stanza id (it was taken before and put back), and a link sent
//   with out-of-band data, are never joined.
// - Pure; any thread.
#ifndef TAMBERLIN_BOT_CORE_COMPACT_REPLIES_H_
#define TAMBERLIN_BOT_CORE_COMPACT_REPLIES_H_

#include <cstddef>
#include <deque>

#include "bot/core/reply_queue.h"

namespace tamberlin {

constexpr size_t kCompactRows = 25;
constexpr size_t kCompactBytes = 3000;

std::deque<Reply> compactReplies(std::deque<Reply> replies);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_COMPACT_REPLIES_H_
