/*
 * Sorts a run's arguments into one of the program's modes. selectRunMode looks at the first
 * argument alone for the single-purpose modes. Otherwise it walks the rest, using takesValue to
 * step over each switch's value so that only switch positions can select the export.
 */
#include "app/run_mode.h"

#include <cstring>

namespace tamberlin {

namespace {

// The letters of the bot's settings; only the second byte of a switch counts (base/options.h).
constexpr char kSettingLetters[] = "cdfghpsu";

}  // namespace

// Only the second byte names a setting letter, so "-d" and "-dx" both take a value, while "--x"
// never does, since '-' is not among the letters.
bool takesValue(const char* argument) {
  if (argument == nullptr || argument[0] != '-' || argument[1] == '\0') return false;
  if (std::strcmp(argument, "--export") == 0 || std::strcmp(argument, "--format") == 0 ||
      std::strcmp(argument, "--config") == 0 || std::strcmp(argument, "--encryption") == 0) {
    return true;
  }
  return std::strchr(kSettingLetters, argument[1]) != nullptr;
}

RunMode selectRunMode(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return RunMode::kBot;
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0) return RunMode::kHelp;
  if (std::strcmp(first, "--version") == 0) return RunMode::kVersion;
  if (std::strcmp(first, "--check") == 0) return RunMode::kCheck;
  if (std::strcmp(first, "--init") == 0) return RunMode::kInit;
  if (std::strcmp(first, "--extract-text") == 0) return RunMode::kExtractText;
  // Example: prog -h --export: -h takes a value, so i steps past "--export", the loop ends and the
  // bot runs.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--export") == 0) return RunMode::kExport;
    if (takesValue(argv[i])) ++i;  // its value is no switch
  }
  return RunMode::kBot;
}

}  // namespace tamberlin
