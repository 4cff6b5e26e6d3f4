/*
 * append decodes its bytes one character at a time and passes each kept character to
 * appendCharacter, the only place that writes text_ and enforces the limit. Separators and
 * endBlock only mark a blank or line end as pending. The mark is written just before the next kept
 * character, and never at the start, so no trailing white space is left.
 */
#include "extract/text_collector.h"

#include <utility>

#include "extract/utf8.h"

namespace tamberlin {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Characters that separate words: white space, and control characters, which have no place
// in indexed text.
bool separatesWords(uint32_t c) {
  if (c <= 0x20 || c == 0x7F) return true;
  if (c >= 0x80 && c <= 0xA0) return true;  // C1 controls and the no-break space
  switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The byte order mark carries no text, wherever it stands.
bool isInvisible(uint32_t c) {
  return c == 0xFEFF;
}

}  // namespace

TextCollector::TextCollector(size_t maxBytes, Lines lines) : maxBytes_(maxBytes), lines_(lines) {}

void TextCollector::append(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && !full_) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // Printable ASCII skips decoding; space and control bytes fall through and become separators.
    if (lead > 0x20 && lead < 0x7F) {
      appendCharacter(bytes.data() + at, 1);
      ++at;
      continue;
    }
    uint32_t c = 0;
    const size_t length = utf8SequenceLength(bytes.substr(at), &c);
    // Decoding resumes at the very next byte, so each bad byte gives one U+FFFD.
    if (length == 0) {
      appendCharacter(kReplacement, 3);
      ++at;
      continue;
    }
    if (separatesWords(c)) {
      blankPending_ = true;
    } else if (!isInvisible(c)) {
      appendCharacter(bytes.data() + at, length);
    }
    at += length;
  }
}

void TextCollector::endBlock() {
  if (lines_ == Lines::kOne) {
    blankPending_ = true;
  } else {
    lineEndPending_ = true;
  }
}

void TextCollector::appendCharacter(const char* bytes, size_t length) {
  // Example: text_ "ab", a pending line end, then "c" with maxBytes 4: needed is 2, and 2+2 fits,
  // giving "ab\nc". With maxBytes 3, both the character and its separator are dropped and full_ is
  // set.
  const bool separate = !text_.empty() && (blankPending_ || lineEndPending_);
  const size_t needed = length + (separate ? 1 : 0);
  if (text_.size() + needed > maxBytes_) {
    full_ = true;
    return;
  }
  // A pending line end wins over a pending blank.
  if (separate) text_.push_back(lineEndPending_ ? '\n' : ' ');
  blankPending_ = false;
  lineEndPending_ = false;
  text_.append(bytes, length);
}

std::string TextCollector::take() {
  std::string text = std::move(text_);
  text_.clear();
  blankPending_ = false;
  lineEndPending_ = false;
  return text;
}

}  // namespace tamberlin
