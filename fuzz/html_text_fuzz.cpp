// The web page reader on arbitrary bytes: no crash, no hang, and its text always keeps the
// promised form: valid UTF-8, within the limits, one line of title, no empty lines and no
// doubled or outer blanks. The first byte picks the body limit, so that the cut is fuzzed too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/html_text.h"
#include "extract/utf8.h"

using namespace tamberlin;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkForm(const std::string& text, bool oneLine) {
  check(isValidUtf8(text));
  if (text.empty()) return;
  check(text.front() != ' ' && text.front() != '\n');
  check(text.back() != ' ' && text.back() != '\n');
  check(text.find("  ") == std::string::npos);
  check(text.find("\n\n") == std::string::npos);
  check(text.find(" \n") == std::string::npos && text.find("\n ") == std::string::npos);
  check(text.find_first_of(oneLine ? std::string("\t\r\n\0", 4) : std::string("\t\r\0", 3)) ==
        std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t maxBody = data[0] < 128 ? data[0] : size_t{1} << 20;
  const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
  ExtractedText text;
  if (extractHtmlText(page, maxBody, &text) != ExtractionResult::kExtracted) std::abort();
  check(text.body.size() <= maxBody);
  check(text.title.size() <= kMaxTitleBytes);
  checkForm(text.title, true);
  checkForm(text.body, false);
  return 0;
}
