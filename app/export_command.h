// The export switch: `tamberlin --export FILE [-d DATABASE | --config SETTINGS]
// [--format md|json|csv]` writes the
// notes to FILE (or to standard output for "-") and ends, without connecting anywhere or asking
// for anything.
//
// Contract
// - handleExportSwitch() acts only when "--export" stands in a switch position and no other mode
//   comes first (app/run_mode.h); otherwise it returns false and does nothing. A value left out
//   (the end of the arguments, or another switch where it should be) is a bad switch.
// - The format is --format's when given, else FILE's extension (.md, .json, .csv); standard
//   output without --format gets JSON. The database is -d's, else that of the
//   settings file of --config (base/settings_file.h), else the default database file. A settings
//   file that cannot be read or has a bad line is a failure.
// - Success: exit code 0, nothing on standard error. Any failure (a bad switch, an unknown
//   extension, a database that is missing or not a note database, a folder that cannot be
//   written): one line on standard error, exit code 1, and no file under FILE's name (an existing
//   FILE is only replaced by a complete export). The database is opened read-only; a missing one
//   is never created.
// - Main thread, before any other thread exists.
#ifndef TAMBERLIN_APP_EXPORT_COMMAND_H_
#define TAMBERLIN_APP_EXPORT_COMMAND_H_

#include <cstdint>

namespace tamberlin {

// `nowSeconds`: the calendar time the export is stamped with.
bool handleExportSwitch(int argc, char** argv, int64_t nowSeconds, int* exitCode);

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_EXPORT_COMMAND_H_
