#include "extract/extract_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/file_descriptor.h"
#include "base/utf8.h"
#include "extract/document_type.h"
#include "extract/html_text.h"
#include "extract/pdf_text.h"
#include "extract/text_collector.h"

namespace tamberlin {

namespace {

// Reads up to `limit` bytes from the descriptor's current position into *bytes. False on a
// read error.
bool readUpTo(int fd, size_t limit, std::string* bytes) {
  bytes->clear();
  char chunk[64 * 1024];
  while (bytes->size() < limit) {
    const size_t wanted = std::min(sizeof chunk, limit - bytes->size());
    const ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// The length of `bytes` without a character cut short at its end (which the next chunk
// completes).
size_t completeLength(std::string_view bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (byte < 0xC0) return size;         // ASCII ends a character
    const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return needed > back ? size - back : size;
  }
  return size;
}

// Feeds `text` to the collector, one line of the file a line.
void appendLines(std::string_view text, TextCollector* collector) {
  for (;;) {
    const size_t end = text.find('\n');
    collector->append(text.substr(0, end));
    if (end == std::string_view::npos) return;
    collector->endBlock();
    text.remove_prefix(end + 1);
  }
}

ExtractionResult readPlainText(int fd, size_t maxBodyBytes, ExtractedText* out) {
  TextCollector body(maxBodyBytes);
  std::string pending;
  std::string chunk;
  do {
    if (!readUpTo(fd, 64 * 1024, &chunk)) return ExtractionResult::kFailed;
    pending += chunk;
    // At the end of the file a cut character is what it is: invalid.
    const size_t complete = chunk.empty() ? pending.size() : completeLength(pending);
    appendLines(std::string_view(pending).substr(0, complete), &body);
    pending.erase(0, complete);
  } while (!chunk.empty() && !body.full());
  out->title.clear();
  out->body = body.take();
  return ExtractionResult::kExtracted;
}

// Keeps title, line end and body within maxBytes, cutting the body between characters.
void fitWithin(size_t maxBytes, ExtractedText* text) {
  if (text->title.size() + 1 > maxBytes) {
    text->title.resize(utf8PrefixLength(text->title, maxBytes > 0 ? maxBytes - 1 : 0));
  }
  const size_t room = maxBytes - std::min(maxBytes, text->title.size() + 1);
  if (text->body.size() <= room) return;
  text->body.resize(utf8PrefixLength(text->body, room));
  while (!text->body.empty() && (text->body.back() == '\n' || text->body.back() == ' ')) {
    text->body.pop_back();
  }
}

ExtractionResult extractFromFile(const std::string& path, size_t maxBytes, ExtractedText* out,
                                 const ImageReading& images) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return ExtractionResult::kFailed;
  }
  std::string sample;
  if (!readUpTo(file.get(), kDocumentSampleBytes, &sample)) return ExtractionResult::kFailed;
  ExtractedText text;
  ExtractionResult result = ExtractionResult::kFailed;
  switch (detectDocumentType(path, sample)) {
    case DocumentType::kOther:
      return ExtractionResult::kNotIndexed;
    case DocumentType::kPdf:
      result = extractPdfFile(path, maxBytes, &text);
      break;
    case DocumentType::kImage:
      result = extractImageText(path, images, maxBytes, &text);
      break;
    case DocumentType::kHtml: {
      std::string rest;
      if (!readUpTo(file.get(), kMaxHtmlBytes - sample.size(), &rest)) {
        return ExtractionResult::kFailed;
      }
      sample += rest;
      rest = std::string();
      result = extractHtmlText(sample, maxBytes, &text);
      break;
    }
    case DocumentType::kPlainText:
      if (::lseek(file.get(), 0, SEEK_SET) != 0) return ExtractionResult::kFailed;
      result = readPlainText(file.get(), maxBytes, &text);
      break;
  }
  if (result != ExtractionResult::kExtracted) return result;
  fitWithin(maxBytes, &text);
  *out = std::move(text);
  return ExtractionResult::kExtracted;
}

}  // namespace

ExtractionResult extractText(const std::string& path, size_t maxBytes, ExtractedText* out,
                             const ImageReading& images) {
  try {
    return extractFromFile(path, maxBytes, out, images);
  } catch (...) {
    // Memory ran out, or a library threw past its own boundary.
    return ExtractionResult::kFailed;
  }
}

}  // namespace tamberlin
