// Extracts the text of a downloaded file for the page index: decides what the file is
// (document_type.h) and reads it as HTML, PDF, plain text or an image (image_text.h).
//
// Contract
// - Reads only the file at `path` (a regular file; a folder or anything else fails). Writes
//   nothing, connects nowhere.
// - kExtracted: *out holds the title and body; title.size() + 1 + body.size() <= maxBytes (the
//   body is cut at a character boundary when needed). Plain text keeps its lines (blank lines
//   dropped), has no title, and has its invalid UTF-8 replaced by U+FFFD.
// - kNotIndexed: not a kind of file whose text is indexed; *out is untouched.
// - kTooLarge: an image too large to decode (image_text.h); *out is untouched.
// - kFailed: the file could not be read, or its document could not be opened (a locked PDF).
// - Only the first kMaxHtmlBytes of a web page are read (the rest could hardly add text within
//   the limit); plain text is read only as far as the limit; PDFs are read by poppler in pieces.
// - Nothing throws: a library's exception, or running out of memory, is kFailed.
// - Not for two threads at once (see html_text.h and pdf_text.h).
#ifndef TAMBERLIN_EXTRACT_EXTRACT_TEXT_H_
#define TAMBERLIN_EXTRACT_EXTRACT_TEXT_H_

#include <cstddef>
#include <string>

#include "extract/extracted_text.h"
#include "extract/image_text.h"

namespace tamberlin {

constexpr size_t kMaxHtmlBytes = 32 * 1024 * 1024;

// `images`: how text in an image is read.
ExtractionResult extractText(const std::string& path, size_t maxBytes, ExtractedText* out,
                             const ImageReading& images = ImageReading());

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_EXTRACT_TEXT_H_
