// The title and visible text of a web page, read with libxml2's forgiving HTML parser.
//
// Contract
// - `page` is the file's bytes, in whatever character set the page has (see html_charset.h):
//   they are decoded to UTF-8 first; the page's own declaration is then not read again.
// - Title: the first <title> element's text, on one line, at most kMaxTitleBytes.
// - Body: the text a reader sees: nothing of <head> (but the title), <script>, <style>,
//   <noscript>, <template> or comments; block elements (paragraphs, headings, list items, table
//   rows, ...) and <br> start new lines, table cells are set apart by a blank. Entities are
//   decoded. Broken markup is read as the parser recovers it. At most `maxBodyBytes`: parsing
//   stops once the body is full.
// - A page nested deeper than kMaxElementDepth open elements gives its text up to there: the
//   parser's work on each end tag grows with the depth.
// - The parser reads nothing but `page`: no network, no external entities, no error output.
// - kExtracted, or kFailed only when the parser could not be set up (out of memory).
// - Not safe to run on two threads at once: libxml2's set-up is process-wide. Nothing throws
//   but std::bad_alloc.
#ifndef TAMBERLIN_EXTRACT_HTML_TEXT_H_
#define TAMBERLIN_EXTRACT_HTML_TEXT_H_

#include <cstddef>
#include <string_view>

#include "extract/extracted_text.h"

namespace tamberlin {

constexpr int kMaxElementDepth = 1024;

ExtractionResult extractHtmlText(std::string_view page, size_t maxBodyBytes, ExtractedText* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_HTML_TEXT_H_
