// TextCollector: gathers the text of a document piece by piece into the form the index wants:
// valid UTF-8, each run of white space one blank, blocks on lines of their own, and no more
// than a given number of bytes.
//
// Contract
// - append() takes any bytes: a byte that starts no valid UTF-8 character becomes U+FFFD; white
//   space (ASCII, no-break and other Unicode spaces) and control characters become one blank
//   between words; nothing is kept at the start or end of a line.
// - endBlock() puts what follows on a new line (several in a row make one line end; a
//   single-line collector makes it a blank instead).
// - The text never grows beyond maxBytes and is cut only between characters. Once a character
//   did not fit, full() is true and everything appended later is dropped, so that the cut text
//   is a prefix of the whole.
// - One object, one thread. Nothing throws but std::bad_alloc from the string.
#ifndef TAMBERLIN_EXTRACT_TEXT_COLLECTOR_H_
#define TAMBERLIN_EXTRACT_TEXT_COLLECTOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamberlin {

class TextCollector {
 public:
  enum class Lines { kMany, kOne };

  explicit TextCollector(size_t maxBytes, Lines lines = Lines::kMany);

  void append(std::string_view bytes);
  void endBlock();

  bool full() const { return full_; }
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  // Hands the text over; the collector is empty afterwards (and keeps its limit and fullness).
  std::string take();

 private:
  void appendCharacter(const char* bytes, size_t length);

  std::string text_;
  size_t maxBytes_;
  Lines lines_;
  bool blankPending_ = false;
  bool lineEndPending_ = false;
  bool full_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_TEXT_COLLECTOR_H_
