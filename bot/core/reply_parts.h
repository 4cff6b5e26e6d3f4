// Reply parts: no message larger than a server takes. prosody closes the stream of a client that
// sends a stanza over 256 KiB (ejabberd's example configuration says the same), and a message
// the server refuses is sent again after every login; ejabberd's default shaper passes 3,000
// bytes a second, so a part is also no longer than a few seconds on such a link.
//
// Contract
// - splitReplies() leaves every text of at most `maxBytes` bytes as it is, and cuts a longer one
//   into parts of at most `maxBytes` bytes each, numbered "(1/3) ", "(2/3) "... in front so the
//   owner sees their order. A cut falls after the last line break that fits (the break itself is
//   dropped: the next part starts the next line), else at the last character boundary of UTF-8
//   that fits; never inside a character. Blanks and the other line breaks stay as they are.
// - Each part names the note its text named (so a reaction to any part finds it). A text that
//   already had its stanza id keeps it on its first part; the others get none.
// - Order is kept; a text within the size comes out unchanged, so splitting twice changes
//   nothing. Pure; any thread. `maxBytes` must leave room for the numbering (at least 64).
#ifndef TAMBERLIN_BOT_CORE_REPLY_PARTS_H_
#define TAMBERLIN_BOT_CORE_REPLY_PARTS_H_

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "bot/core/reply_queue.h"

namespace tamberlin {

// Bytes of text in one message. gloox writes ' and " as 6-byte entities, so the stanza of even
// the worst text of this size stays well below 256 KiB with its envelope.
constexpr size_t kReplyPartBytes = 16000;

// `text` cut into numbered parts of at most `maxBytes` bytes; {text} when it fits.
std::vector<std::string> replyParts(const std::string& text, size_t maxBytes = kReplyPartBytes);
// Every reply of `replies` cut into parts as replyParts() does.
std::deque<Reply> splitReplies(std::deque<Reply> replies, size_t maxBytes = kReplyPartBytes);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_REPLY_PARTS_H_
