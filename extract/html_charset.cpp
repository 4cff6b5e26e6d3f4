#include "extract/html_charset.h"

#include "base/utf8.h"
#include "extract/charset_decoder.h"
#include "extract/encoding_labels.h"

namespace tamberlin {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

struct Attribute {
  std::string name;   // lower case
  std::string value;  // lower case
};

// Reads the attribute at *at of a tag, as browsers do when they look for a declared character
// set before parsing. False at the tag's end ('>' or the end of the text).
bool nextAttribute(std::string_view text, size_t* at, Attribute* attribute) {
  size_t i = *at;
  const size_t n = text.size();
  while (i < n && (isSpace(text[i]) || text[i] == '/')) ++i;
  if (i >= n || text[i] == '>') {
    *at = i;
    return false;
  }
  attribute->name.clear();
  attribute->value.clear();
  // A name may begin with '='; taking it keeps the scan moving.
  attribute->name.push_back(lower(text[i++]));
  while (i < n && !isSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/') {
    attribute->name.push_back(lower(text[i++]));
  }
  while (i < n && isSpace(text[i])) ++i;
  if (i < n && text[i] == '=') {
    ++i;
    while (i < n && isSpace(text[i])) ++i;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      const size_t end = text.find(quote, i);
      const size_t stop = end == std::string_view::npos ? n : end;
      for (; i < stop; ++i) attribute->value.push_back(lower(text[i]));
      if (end != std::string_view::npos) ++i;
    } else {
      while (i < n && !isSpace(text[i]) && text[i] != '>') {
        attribute->value.push_back(lower(text[i++]));
      }
    }
  }
  *at = i;
  return true;
}

// The charset=... part of a Content-Type value ("text/html; charset=utf-8"); "" when none.
std::string charsetOfContentType(std::string_view value) {
  size_t from = 0;
  for (;;) {
    const size_t found = value.find("charset", from);
    if (found == std::string_view::npos) return "";
    size_t i = found + 7;
    while (i < value.size() && isSpace(value[i])) ++i;
    if (i >= value.size() || value[i] != '=') {
      from = found + 7;
      continue;
    }
    ++i;
    while (i < value.size() && isSpace(value[i])) ++i;
    if (i >= value.size()) return "";
    if (value[i] == '"' || value[i] == '\'') {
      const size_t end = value.find(value[i], i + 1);
      if (end == std::string_view::npos) return "";
      return std::string(value.substr(i + 1, end - i - 1));
    }
    size_t end = i;
    while (end < value.size() && !isSpace(value[end]) && value[end] != ';') ++end;
    return std::string(value.substr(i, end - i));
  }
}

// The character set a <meta> tag declares, its attributes read from *at; "" when none.
std::string charsetOfMeta(std::string_view text, size_t* at) {
  bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
  bool isContentType = false;
  bool needsContentType = false;
  std::string charset;
  Attribute attribute;
  while (nextAttribute(text, at, &attribute)) {
    // Only the first of each name counts.
    if (attribute.name == "http-equiv" && !seenHttpEquiv) {
      seenHttpEquiv = true;
      isContentType = attribute.value == "content-type";
    } else if (attribute.name == "content" && !seenContent) {
      seenContent = true;
      if (charset.empty()) {
        charset = charsetOfContentType(attribute.value);
        needsContentType = !charset.empty();
      }
    } else if (attribute.name == "charset" && !seenCharset) {
      seenCharset = true;
      charset = attribute.value;
      needsContentType = false;
    }
  }
  if (needsContentType && !isContentType) return "";
  return trimmed(charset);
}

// The decoder for the character set a page's <meta> declares, as browsers choose it: the
// standard's label table, where a UTF-16 label means UTF-8 (the declaration itself was read as
// ASCII, so the page is not UTF-16) and x-user-defined means windows-1252; "" for no label.
std::string decoderForDeclaredLabel(const std::string& label) {
  const std::string_view encoding = encodingForLabel(label);
  if (encoding.empty()) return "";
  if (encoding == "UTF-16BE" || encoding == "UTF-16LE") return "UTF-8";
  if (encoding == "x-user-defined") return "WINDOWS-1252";
  return std::string(decoderForEncoding(encoding));
}

}  // namespace

std::string declaredHtmlCharset(std::string_view page) {
  const std::string_view text = page.substr(0, kCharsetDeclarationWindow);
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.substr(0, 4) == "<!--") {
      const size_t end = text.find("-->", at + 2);
      if (end == std::string_view::npos) return "";
      at = end + 3;
    } else if (startsWithIgnoringCase(rest, "<meta") && rest.size() > 5 &&
               (isSpace(rest[5]) || rest[5] == '/')) {
      at += 5;
      std::string charset = charsetOfMeta(text, &at);
      if (!charset.empty()) return charset;
    } else if (rest.size() > 1 &&
               (isLetter(rest[1]) || (rest[1] == '/' && rest.size() > 2 && isLetter(rest[2])))) {
      // Another tag: its attribute values may hold a '<' or a "<meta" that is no tag.
      ++at;
      while (at < text.size() && !isSpace(text[at]) && text[at] != '>') ++at;
      Attribute ignored;
      while (nextAttribute(text, &at, &ignored)) {
      }
    } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</" ||
               rest.substr(0, 2) == "<?") {
      const size_t end = text.find('>', at + 1);
      if (end == std::string_view::npos) return "";
      at = end + 1;
    } else {
      ++at;
    }
  }
  return "";
}

std::string htmlCharset(std::string_view page) {
  if (page.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
  if (page.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
  if (page.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
  const std::string declared = decoderForDeclaredLabel(declaredHtmlCharset(page));
  if (!declared.empty() && canDecodeCharset(declared)) return declared;
  return isValidUtf8(page) ? "UTF-8" : "WINDOWS-1252";
}

}  // namespace tamberlin
