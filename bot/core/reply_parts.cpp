#include "bot/core/reply_parts.h"

#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace tamberlin {

namespace {

size_t digitsOf(size_t number) {
  size_t digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

// The pieces of `text`, each at most `budget` bytes, cut as the contract says.
std::vector<std::string_view> piecesOf(std::string_view text, size_t budget) {
  std::vector<std::string_view> pieces;
  while (text.size() > budget) {
    const size_t lineBreak = text.substr(0, budget + 1).rfind('\n');
    if (lineBreak != std::string_view::npos && lineBreak > 0) {
      pieces.push_back(text.substr(0, lineBreak));
      text.remove_prefix(lineBreak + 1);
      continue;
    }
    size_t cut = utf8PrefixLength(text, budget);
    if (cut == 0) cut = budget;  // no character boundary: not UTF-8, cut where it fits
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  // A line break that ended the last piece ends the text: no empty part after it.
  if (!text.empty() || pieces.empty()) pieces.push_back(text);
  return pieces;
}

}  // namespace

std::vector<std::string> replyParts(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return {text};
  // The numbering takes "(" + i + "/" + n + ") ": as many digits as the count has, twice.
  std::vector<std::string_view> pieces;
  for (size_t digits = 1;; ++digits) {
    pieces = piecesOf(text, maxBytes - (2 * digits + 4));
    if (digitsOf(pieces.size()) <= digits) break;
  }
  std::vector<std::string> parts;
  parts.reserve(pieces.size());
  const std::string of = "/" + std::to_string(pieces.size()) + ") ";
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string part = "(" + std::to_string(i + 1) + of;
    part.append(pieces[i]);
    parts.push_back(std::move(part));
  }
  return parts;
}

std::deque<Reply> splitReplies(std::deque<Reply> replies, size_t maxBytes) {
  std::deque<Reply> out;
  for (Reply& reply : replies) {
    if (reply.text.size() <= maxBytes) {
      out.push_back(std::move(reply));
      continue;
    }
    std::string id = std::move(reply.id);
    for (std::string& part : replyParts(reply.text, maxBytes)) {
      out.push_back({std::move(part), reply.note, std::move(id), "", reply.inClear});
      id.clear();
    }
  }
  return out;
}

}  // namespace tamberlin
