// RunMode: what one run of the program does, told from its arguments before anything else.
//
// Contract
// - The first argument alone selects --help, --version, --check, --init and --extract-text (as the
// usage
//   text says). Otherwise --export in a switch position selects the export; else the bot runs.
// - A switch position is one that is not the value of the switch before it. The bot's switches
//   (a dash and a letter that names a setting, e.g. -d or -h; base/options.h), --export,
//   --format and --config each take the next argument as their value: a phrase "--export" after -h,
//   or a database named "--export" after -d, selects nothing.
// - Reads argv only; a null entry ends the arguments.
#ifndef TAMBERLIN_APP_RUN_MODE_H_
#define TAMBERLIN_APP_RUN_MODE_H_

namespace tamberlin {

enum class RunMode { kBot, kHelp, kVersion, kCheck, kInit, kExtractText, kExport };

RunMode selectRunMode(int argc, char** argv);

// True when `argument` is one of the switches that take the next argument as their value.
bool takesValue(const char* argument);

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_RUN_MODE_H_
