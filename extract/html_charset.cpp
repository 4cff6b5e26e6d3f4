#include "extract/html_charset.h"

#include <unordered_map>

#include "extract/charset_decoder.h"
#include "extract/utf8.h"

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

// The name iconv knows for a character set label, read as browsers read it; "" for a label
// that no character set could have.
std::string charsetForLabel(const std::string& label) {
  static const std::unordered_map<std::string, std::string> kAliases = {
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      // A page that declares UTF-16 in bytes that can be read as ASCII is not UTF-16.
      {"utf-16", "UTF-8"},
      {"utf-16le", "UTF-8"},
      {"utf-16be", "UTF-8"},
      {"unicode", "UTF-8"},
      // Browsers read Latin-1 and ASCII as windows-1252, which gives 0x80-0x9F their letters.
      {"iso-8859-1", "WINDOWS-1252"},
      {"iso8859-1", "WINDOWS-1252"},
      {"iso_8859-1", "WINDOWS-1252"},
      {"iso_8859-1:1987", "WINDOWS-1252"},
      {"latin1", "WINDOWS-1252"},
      {"l1", "WINDOWS-1252"},
      {"csisolatin1", "WINDOWS-1252"},
      {"iso-ir-100", "WINDOWS-1252"},
      {"cp819", "WINDOWS-1252"},
      {"ibm819", "WINDOWS-1252"},
      {"us-ascii", "WINDOWS-1252"},
      {"ascii", "WINDOWS-1252"},
      {"cp1252", "WINDOWS-1252"},
      {"x-cp1252", "WINDOWS-1252"},
      {"windows-1252", "WINDOWS-1252"},
      {"x-user-defined", "WINDOWS-1252"},
      {"iso-8859-9", "WINDOWS-1254"},
      {"iso8859-9", "WINDOWS-1254"},
      {"latin5", "WINDOWS-1254"},
      {"tis-620", "WINDOWS-874"},
      {"iso-8859-11", "WINDOWS-874"},
      {"gb2312", "GB18030"},
      {"gbk", "GB18030"},
      {"x-gbk", "GB18030"},
      {"chinese", "GB18030"},
      {"euc-kr", "CP949"},
      {"ks_c_5601-1987", "CP949"},
      {"windows-949", "CP949"},
      {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},
      {"sjis", "CP932"},
      {"x-sjis", "CP932"},
      {"ms_kanji", "CP932"},
      {"windows-31j", "CP932"},
      {"big5", "BIG5-HKSCS"},
      {"x-x-big5", "BIG5-HKSCS"},
  };
  const auto alias = kAliases.find(label);
  if (alias != kAliases.end()) return alias->second;
  if (label.empty() || label.size() > 40) return "";
  std::string name;
  for (char c : label) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                         c == '.' || c == ':';
    if (!allowed) return "";
    name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return name;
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
  const std::string declared = charsetForLabel(declaredHtmlCharset(page));
  if (!declared.empty() && canDecodeCharset(declared)) return declared;
  return isValidUtf8(page) ? "UTF-8" : "WINDOWS-1252";
}

}  // namespace tamberlin
