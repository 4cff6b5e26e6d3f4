// What an extraction gives: a document's title and its visible text, and how it went.
//
// Contract
// - Plain values; no ownership, no threads, no errors of their own.
// - title: one line (no line end), whitespace collapsed to single blanks, possibly empty.
// - body: valid UTF-8, whitespace collapsed to single blanks inside a line, one line per
//   paragraph or block, no empty lines, no line end at the start or the end.
#ifndef TAMBERLIN_EXTRACT_EXTRACTED_TEXT_H_
#define TAMBERLIN_EXTRACT_EXTRACTED_TEXT_H_

#include <cstddef>
#include <string>

namespace tamberlin {

struct ExtractedText {
  std::string title;
  std::string body;
};

enum class ExtractionResult {
  kExtracted,   // title and body are filled (either may be empty)
  kNotIndexed,  // a kind of file whose text is not indexed; nothing was filled
  kFailed,      // the file could not be read, or the document could not be opened
  kTooLarge,    // an image larger than the reader takes (image_text.h); nothing was filled
};

// The most text one extraction gives, title and body together with the line end between them.
constexpr size_t kMaxExtractedBytes = 4 * 1024 * 1024;

// The longest title kept; a longer one is cut (at a character boundary).
constexpr size_t kMaxTitleBytes = 1024;

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_EXTRACTED_TEXT_H_
