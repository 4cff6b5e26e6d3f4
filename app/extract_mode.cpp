/*
 * Runs the child extraction mode: checks the switch and its one file, enters the sandbox, extracts
 * the title and body, and writes them to standard output. ExtractionResult values map onto the
 * exit codes the header names; an output error also gives 1.
 */
#include "app/extract_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ocr_languages.h"
#include "extract/extract_sandbox.h"
#include "extract/extract_text.h"

namespace tamberlin {

namespace {

bool writeAll(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int extractToStandardOutput(const char* path) {
  ExtractedText text;
  ImageReading images;
  // Unset leaves the languages as ImageReading holds them; a set value, even an empty one,
  // replaces them.
  const char* languages = std::getenv(kOcrLanguagesVariable);
  if (languages != nullptr) images.languages = languages;
  // The line end after the body counts too.
  switch (extractText(path, kMaxExtractedBytes - 1, &text, images)) {
    case ExtractionResult::kNotIndexed:
      return kExtractExitNotIndexed;
    case ExtractionResult::kTooLarge:
      return kExtractExitTooLarge;
    case ExtractionResult::kFailed:
      return 1;
    case ExtractionResult::kExtracted:
      break;
  }
  text.title.push_back('\n');
  // An empty body adds nothing, so such output is the title line alone.
  if (!text.body.empty()) text.body.push_back('\n');
  const bool written = writeAll(text.title) && writeAll(text.body);
  // The flush is checked too: buffered bytes that fail to reach the stream still give exit 1.
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

bool handleExtractMode(int argc, char** argv, int* exitCode) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr ||
      std::strcmp(argv[1], "--extract-text") != 0) {
    return false;
  }
  if (argc != 3) {
    std::fputs("Usage: tamberlin --extract-text FILE\n", stderr);
    *exitCode = 2;
    return true;
  }
  // Before the file is opened: whatever the file makes the parsers do, it does confined.
  if (!enterExtractSandbox()) {
    std::fputs("tamberlin: the extractor's sandbox could not be set up\n", stderr);
    *exitCode = 1;
    return true;
  }
  *exitCode = extractToStandardOutput(argv[2]);
  return true;
}

}  // namespace tamberlin
