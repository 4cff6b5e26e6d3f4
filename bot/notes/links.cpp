#include "bot/notes/links.h"

#include <cstring>

namespace tamberlin {

namespace {

bool startsWith(const char* text, size_t length, size_t at, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  return length - at >= prefixLength && std::memcmp(text + at, prefix, prefixLength) == 0;
}

bool opensSchemeLink(const char* text, size_t length, size_t at) {
  static const char* const kSchemes[] = {"https://", "http://", "ftp://", "svn://", "aesgcm://"};
  for (const char* scheme : kSchemes) {
    if (startsWith(text, length, at, scheme)) return true;
  }
  return false;
}

// Blank, tab, line feed, carriage return, vertical tab, form feed: the C locale's white space,
// tested without a locale so the result never depends on the environment.
bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> findLinks(const char* text) {
  std::vector<std::string> links;
  if (text == nullptr) return links;
  const size_t length = std::strlen(text);
  bool open = false;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!open && startsWith(text, length, i, "www.")) {
      open = true;
      start = i;
      continue;
    }
    // A scheme restarts the link even inside an open one: the earlier part is dropped.
    if (opensSchemeLink(text, length, i)) {
      open = true;
      start = i;
      continue;
    }
    if (!open) continue;
    const bool atSpace = isWhiteSpace(text[i]);
    if (!atSpace && i + 1 != length) continue;
    size_t end = atSpace ? i : length;
    if (end > start && (text[end - 1] == ',' || text[end - 1] == '.')) --end;
    links.emplace_back(text + start, end - start);
    open = false;
  }
  return links;
}

}  // namespace tamberlin
