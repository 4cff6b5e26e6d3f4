/*
 * utf8SequenceLength is the one decoder. isValidUtf8 and appendValidUtf8 step over ASCII bytes
 * directly and over each sequence it accepts. appendValidUtf8 copies valid runs in bulk and
 * replaces each rejected byte with U+FFFD. appendCodePoint encodes, and utf8PrefixLength backs up
 * from a byte limit to a character boundary.
 */
#include "extract/utf8.h"

namespace tamberlin {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t utf8SequenceLength(std::string_view bytes, uint32_t* codePoint) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t smallest;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 to 0xFF only
  // values past U+10FFFF, so both ranges fall to the rejection below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the view is invalid, never read past.
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below the three-byte minimum 0x800, so it is rejected as
  // overlong; ED A0 80 gives 0xD800, a surrogate.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool isValidUtf8(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are the common case; skip them without decoding.
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    uint32_t ignored;
    const size_t length = utf8SequenceLength(bytes.substr(at), &ignored);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void appendValidUtf8(std::string_view bytes, std::string* out) {
  size_t at = 0;
  size_t validFrom = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    uint32_t ignored;
    const size_t length = utf8SequenceLength(bytes.substr(at), &ignored);
    if (length != 0) {
      at += length;
      continue;
    }
    // Flushes the valid run before the bad byte; the append after the loop copies the last run,
    // which is all of bytes when nothing was bad.
    out->append(bytes.data() + validFrom, at - validFrom);
    out->append(kReplacement);
    ++at;
    validFrom = at;
  }
  out->append(bytes.data() + validFrom, bytes.size() - validFrom);
}

void appendCodePoint(uint32_t codePoint, std::string* out) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    out->append(kReplacement);
  } else if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

size_t utf8PrefixLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // Index maxBytes is in range because text is longer, and it is the first byte cut off. Example:
  // "é" (C3 A9) with maxBytes 1: text[1] is A9, a continuation byte, so the length drops to 0.
  size_t length = maxBytes;
  while (length > 0 && isContinuation(static_cast<unsigned char>(text[length]))) --length;
  return length;
}

}  // namespace tamberlin
