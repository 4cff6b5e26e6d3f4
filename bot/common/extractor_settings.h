// Extractor settings: the program that reads the text of downloaded files, the limits it runs
// under, and the languages it reads text in images in. The bot is made with them; tests give a
// stand-in program or tighter limits.
//
// Contract: a plain record; defaultExtractorSettings() may be called from any thread.
#ifndef TAMBERLIN_BOT_COMMON_EXTRACTOR_SETTINGS_H_
#define TAMBERLIN_BOT_COMMON_EXTRACTOR_SETTINGS_H_

#include <cstdint>
#include <string>

#include "base/env.h"
#include "base/ocr_languages.h"

namespace tamberlin {

// Limits for the extractor: generous for any real page or document, small enough that a hostile
// one costs the machine little.
inline constexpr int kExtractorCpuSeconds = 20;
inline constexpr uint64_t kExtractorMemoryBytes = uint64_t{512} << 20;
inline constexpr uint64_t kExtractorOutputBytes = uint64_t{8} << 20;
inline constexpr int kExtractorWallSeconds = 60;

struct ExtractorSettings {
  std::string program;  // the extractor; empty: nothing is extracted
  ProgramLimits limits;
  // The languages text in images is read in ("eng+deu"); empty: images are not read.
  std::string ocrLanguages = kDefaultOcrLanguages;
};

// Our own binary (resolved once: it must not change under a running bot) under the limits that a
// hostile page or document meets: 20 s of processor time, 512 MB of memory, 8 MB of output, and
// 60 s on the clock; images read in English.
ExtractorSettings defaultExtractorSettings();

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_EXTRACTOR_SETTINGS_H_
