#include "extract/document_type.h"

#include <cstdint>
#include <string>

#include "base/utf8.h"

namespace tamberlin {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The extension of the file's own name, lower case, without the dot; "" when it has none.
std::string extensionOf(std::string_view fileName) {
  const size_t slash = fileName.rfind('/');
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // wget keeps a link's query in the file name: "page.html?id=3" is an HTML page.
  name = name.substr(0, name.find('?'));
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string extension;
  for (char c : name.substr(dot + 1)) extension.push_back(lower(c));
  return extension;
}

// Skips what may come before the first tag of a page: white space, comments, XML declarations.
// False when the sample ends inside one of them.
bool skipPreamble(std::string_view* text) {
  for (;;) {
    size_t at = 0;
    while (at < text->size() && isSpace((*text)[at])) ++at;
    text->remove_prefix(at);
    std::string_view closing;
    if (text->substr(0, 4) == "<!--") {
      closing = "-->";
    } else if (text->substr(0, 2) == "<?") {
      closing = "?>";
    } else {
      return true;
    }
    const size_t end = text->find(closing, 2);
    if (end == std::string_view::npos) return false;
    text->remove_prefix(end + closing.size());
  }
}

bool startsLikeHtml(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!skipPreamble(&bytes)) return false;
  static const std::string_view kOpenings[] = {"<!doctype html", "<html", "<head", "<body",
                                               "<title"};
  for (std::string_view opening : kOpenings) {
    if (!startsWithIgnoringCase(bytes, opening)) continue;
    // "<header>" or "<htmlfoo>" is no such tag.
    if (bytes.size() == opening.size()) return true;
    const char next = bytes[opening.size()];
    if (isSpace(next) || next == '>' || next == '/') return true;
  }
  return false;
}

// True when `tail` (shorter than a character) could start a valid UTF-8 character.
bool couldStartCharacter(std::string_view tail) {
  for (const char filler : {'\x80', '\x90', '\xA0', '\xBF'}) {
    std::string completed(tail);
    completed.append(4 - tail.size(), filler);
    uint32_t ignored;
    if (utf8SequenceLength(completed, &ignored) > tail.size()) return true;
  }
  return false;
}

// Valid UTF-8, allowing a character cut short by the end of the sample.
bool isUtf8Sample(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    uint32_t ignored;
    const size_t length = utf8SequenceLength(bytes.substr(at), &ignored);
    if (length == 0) return bytes.size() - at < 4 && couldStartCharacter(bytes.substr(at));
    at += length;
  }
  return true;
}

bool startsLikeImage(std::string_view bytes) {
  static const std::string_view kSignatures[] = {std::string_view("\x89PNG\r\n\x1a\n", 8),
                                                 std::string_view("\xFF\xD8\xFF", 3),
                                                 std::string_view("II*\0", 4),
                                                 std::string_view("MM\0*", 4),
                                                 "GIF87a",
                                                 "GIF89a"};
  for (std::string_view signature : kSignatures) {
    if (bytes.substr(0, signature.size()) == signature) return true;
  }
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

}  // namespace

DocumentType detectDocumentType(std::string_view fileName, std::string_view firstBytes) {
  if (firstBytes.substr(0, 5) == "%PDF-") return DocumentType::kPdf;
  if (startsLikeImage(firstBytes)) return DocumentType::kImage;
  const std::string extension = extensionOf(fileName);
  if (extension == "htm" || extension == "html" || extension == "xhtml") {
    return DocumentType::kHtml;
  }
  if (startsLikeHtml(firstBytes)) return DocumentType::kHtml;
  const bool hasNul = firstBytes.find('\0') != std::string_view::npos;
  if (extension == "txt" && !hasNul) return DocumentType::kPlainText;
  if (extension.empty() && !hasNul && isUtf8Sample(firstBytes)) return DocumentType::kPlainText;
  return DocumentType::kOther;
}

}  // namespace tamberlin
