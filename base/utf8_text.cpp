#include "base/utf8_text.h"

#include <cstddef>
#include <cstdint>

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
    const bool ok = at + i < bytes.size() && byte(at + i) >= (i == 1 ? low : 0x80) &&
                    byte(at + i) <= (i == 1 ? high : 0xBF);
    if (!ok) {
      *invalid = i;  // the lead and the continuation bytes that still fitted
      return 0;
    }
  }
  return length;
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
      at += invalid;
    }
  }
}

std::string validUtf8(std::string_view bytes) {
  std::string out;
  appendValidUtf8(bytes, &out);
  return out;
}

}  // namespace tamberlin
