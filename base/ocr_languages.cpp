/*
 * Parses the ocr-languages setting into a list of distinct names and joins it back with '+'. It
 * finds each language's data file under $TESSDATA_PREFIX, or the Debian folder when that is unset
 * or empty, and tests that the file is readable. It also builds the package name and console line
 * that report a missing language.
 */
#include "base/ocr_languages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tamberlin {

namespace {

constexpr char kDebianDataFolder[] = "/usr/share/tesseract-ocr/5/tessdata";

bool isSeparator(char c) {
  return c == '+' || c == ',' || c == ' ' || c == '\t';
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

bool parseOcrLanguages(std::string_view text, std::vector<std::string>* languages) {
  std::vector<std::string> names;
  size_t at = 0;
  // Separators are skipped, and each run between them is one name. One byte outside the name set
  // refuses the whole text, so "eng, deu+eng" gives eng, deu.
  while (at < text.size()) {
    if (isSeparator(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) {
      if (!isNameCharacter(text[end])) return false;
      ++end;
    }
    const std::string name(text.substr(at, end - at));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = end;
  }
  // A text of only separators, or an empty one, is refused here.
  if (names.empty()) return false;
  *languages = std::move(names);
  return true;
}

std::string joinOcrLanguages(const std::vector<std::string>& languages) {
  std::string joined;
  for (const std::string& language : languages) {
    if (!joined.empty()) joined += '+';
    joined += language;
  }
  return joined;
}

std::string ocrDataFolder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  std::string folder = prefix != nullptr && *prefix != '\0' ? prefix : kDebianDataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ocrDataFile(const std::string& language) {
  return ocrDataFolder() + "/" + language + ".traineddata";
}

bool ocrLanguageInstalled(const std::string& language) {
  return ::access(ocrDataFile(language).c_str(), R_OK) == 0;
}

std::string ocrLanguagePackage(const std::string& language) {
  std::string package = "tesseract-ocr-";
  for (char c : language) {
    package += c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return package;
}

std::string missingOcrLanguageLine(const std::string& language) {
  return "OCR language " + language + " is not installed (no " + ocrDataFile(language) +
         "): install " + ocrLanguagePackage(language) + ", or leave it out of ocr-languages";
}

}  // namespace tamberlin
