/*
 * Both entry points load a poppler document, from a path or from memory, and pass it to
 * readDocument. readDocument rejects a missing or locked document; otherwise it fills out->title
 * from the information dictionary and out->body page by page through TextCollector. Every call
 * runs silencePoppler first, and any exception becomes kFailed.
 */
#include "extract/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "extract/text_collector.h"

namespace tamberlin {

namespace {

void ignorePopplerMessage(const std::string&, void*) {}

void silencePoppler() {
  static std::once_flag once;
  // call_once installs the handler that drops poppler's messages on the first call only; later
  // calls just check the flag.
  std::call_once(once, [] { poppler::set_debug_error_function(ignorePopplerMessage, nullptr); });
}

// to_utf8 gives a byte vector; the view borrows it, so the temporary vector must outlive the
// append that reads the view.
std::string_view utf8Of(const std::vector<char>& bytes) {
  return std::string_view(bytes.data(), bytes.size());
}

// Adds each line of `text` as a line of its own.
void appendLines(std::string_view text, TextCollector* collector) {
  // A last piece without '\n' is still appended, and a text ending in '\n' stops at the empty
  // rest, adding no empty line. Example: "a\nb" appends "a", ends the line, then appends "b" and
  // ends the line.
  while (!text.empty() && !collector->full()) {
    const size_t end = text.find('\n');
    collector->append(text.substr(0, end));
    collector->endBlock();
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

ExtractionResult readDocument(poppler::document* document, size_t maxBodyBytes,
                              ExtractedText* out) {
  if (document == nullptr || document->is_locked()) return ExtractionResult::kFailed;
  TextCollector title(kMaxTitleBytes, TextCollector::Lines::kOne);
  title.append(utf8Of(document->get_title().to_utf8()));
  TextCollector body(maxBodyBytes);
  const int pages = document->pages();
  // A page poppler cannot create is skipped rather than failing the whole document.
  for (int index = 0; index < pages && !body.full(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    appendLines(utf8Of(page->text().to_utf8()), &body);
    body.endBlock();
  }
  out->title = title.take();
  out->body = body.take();
  return ExtractionResult::kExtracted;
}

}  // namespace

ExtractionResult extractPdfFile(const std::string& path, size_t maxBodyBytes, ExtractedText* out) {
  silencePoppler();
  try {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    return readDocument(document.get(), maxBodyBytes, out);
  } catch (...) {
    return ExtractionResult::kFailed;
  }
}

ExtractionResult extractPdfData(std::string_view data, size_t maxBodyBytes, ExtractedText* out) {
  silencePoppler();
  // load_from_raw_data takes an int length, so a larger buffer is refused rather than cut short by
  // the cast.
  if (data.size() > static_cast<size_t>(INT_MAX)) return ExtractionResult::kFailed;
  try {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    return readDocument(document.get(), maxBodyBytes, out);
  } catch (...) {
    return ExtractionResult::kFailed;
  }
}

}  // namespace tamberlin
