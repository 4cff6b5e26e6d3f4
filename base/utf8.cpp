/*
 * Validates, repairs, decodes and encodes UTF-8. characterLength is the single check behind
 * isValidUtf8 and appendValidUtf8. It narrows the second byte's range by lead, and on failure
 * reports how many bytes the invalid stretch covers. appendValidUtf8 validates once and appends a
 * valid input whole; otherwise it walks the input and writes one U+FFFD per invalid stretch.
 * utf8SequenceLength decodes by assembling bits and then checking the value, and appendCodePoint
 * is its inverse.
 */
#include "base/utf8.h"

namespace tamberlin {

namespace {

// The length of the valid character at `at`, or 0 when none starts there; with 0, `*invalid`
// is how many bytes the maximal invalid subpart there takes (at least 1).
size_t characterLength(std::string_view bytes, size_t at, size_t* invalid) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;  // the range of the second byte, narrower for some leads
  uint8_t high = 0xBF;
  // Leads 0xC0 and 0xC1 fall to the else branch, since they could only start overlong two-byte
  // forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    *invalid = 1;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // at + i < bytes.size() covers a sequence cut off by the end: F0 9F as the last two bytes
    // gives invalid 2.
    const bool ok = at + i < bytes.size() && byte(at + i) >= (i == 1 ? low : 0x80) &&
                    byte(at + i) <= (i == 1 ? high : 0xBF);
    // Example: E2 82 41 stops at i = 2, so E2 82 become one U+FFFD and 41 is read next as itself.
    if (!ok) {
      *invalid = i;  // the lead and the continuation bytes that still fitted
      return 0;
    }
  }
  return length;
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  size_t invalid = 0;
  for (size_t at = 0; at < bytes.size();) {
    // ASCII runs are the common case: skip them a byte at a time without the table above.
    if (static_cast<uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = characterLength(bytes, at, &invalid);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void appendValidUtf8(std::string_view bytes, std::string* out) {
  if (isValidUtf8(bytes)) {
    out->append(bytes);
    return;
  }
  for (size_t at = 0; at < bytes.size();) {
    size_t invalid = 0;
    const size_t length = characterLength(bytes, at, &invalid);
    if (length > 0) {
      out->append(bytes.substr(at, length));
      at += length;
    } else {
      out->append(kReplacementCharacter);
      // invalid is at least 1, so the loop always advances.
      at += invalid;
    }
  }
}

std::string validUtf8(std::string_view bytes) {
  std::string out;
  appendValidUtf8(bytes, &out);
  return out;
}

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
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // Continuation bytes were checked only for their top bits, so overlong forms, surrogates and
  // values past U+10FFFF are caught here from the assembled value; e.g. E0 80 80 gives 0, which is
  // below 0x800.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void appendCodePoint(uint32_t codePoint, std::string* out) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    out->append(kReplacementCharacter);
  } else if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    // No mask is needed in the lead byte: the range test above bounds the top bits.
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
  size_t length = maxBytes;
  while (length > 0 && isContinuation(static_cast<unsigned char>(text[length]))) --length;
  return length;
}

}  // namespace tamberlin
