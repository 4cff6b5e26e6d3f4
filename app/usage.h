// The information switches --help and --version, answered before any setting is read.
#ifndef TAMBERLIN_APP_USAGE_H_
#define TAMBERLIN_APP_USAGE_H_

namespace tamberlin {

// When argv[1] is --help or --version: prints the text to standard output, sets *exitCode to 0
// and returns true. Otherwise returns false and prints nothing. Never prompts or connects.
bool handleInformationSwitches(int argc, char** argv, int* exitCode);

// The usage text of --help.
const char* usageText();

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_USAGE_H_
