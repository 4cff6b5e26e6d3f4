/*
 * Handles the export run mode: walks the switches in pairs, settles the target, the database and
 * the format, then writes the notes to a file or to standard output. Every failure goes through
 * fail(), which prints one line, sets exit code 1 and returns true, so each caller returns its
 * result directly as a handled run. The -d value is held apart and applied only after the loop.
 */
#include "app/export_command.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/run_mode.h"
#include "base/defaults.h"
#include "base/settings_file.h"
#include "bot/exports/export_file.h"

namespace tamberlin {

namespace {

constexpr char kExportSwitch[] = "--export";

// Also tells a missing value: a switch standing where a value should be.
bool isExportSwitch(const std::string& argument) {
  return argument == kExportSwitch || argument == "-d" || argument == "--format" ||
         argument == "--config";
}

bool fail(const std::string& line, int* exitCode) {
  std::fprintf(stderr, "Export failed: %s\n", line.c_str());
  *exitCode = 1;
  return true;
}

}  // namespace

bool handleExportSwitch(int argc, char** argv, int64_t nowSeconds, int* exitCode) {
  if (selectRunMode(argc, argv) != RunMode::kExport) return false;

  std::optional<std::string> target;
  std::optional<ExportFormat> format;
  std::string database = kDefaultDatabaseFile;
  std::optional<std::string> databaseSwitch;  // -d wins over the settings file
  // Each pass consumes a switch and its value, so i advances by two.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string argument = argv[i];
    if (!isExportSwitch(argument))
      return fail("unknown argument '" + argument + "' (see --help).", exitCode);
    // A switch where the value should be means the value was left out: "--export -d x" must
    // not write a file named "-d".
    if (i + 1 >= argc || argv[i + 1] == nullptr || isExportSwitch(argv[i + 1])) {
      return fail(argument + " needs a value.", exitCode);
    }
    const std::string value = argv[++i];
    if (argument == kExportSwitch) {
      target = value;
    } else if (argument == "-d") {
      databaseSwitch = value;
    } else if (argument == "--config") {
      // The database of the bot's settings file; a -d of an earlier TAMBERLIN_SWITCHES line too.
      SettingsFile file;
      const std::string error = file.read(value);
      if (!error.empty()) return fail("settings file " + value + ": " + error + ".", exitCode);
      const std::vector<std::string>& switches = file.switches();
      // Only a -d with a value after it counts; a later pair replaces an earlier one, and a
      // database key then replaces both. Example: switches -d a -d b with no key give b.
      for (size_t k = 0; k + 1 < switches.size(); ++k) {
        if (switches[k] == "-d") database = switches[k + 1];
      }
      if (const std::string* named = file.value("database")) database = *named;
    } else {
      format = exportFormatNamed(value);
      if (!format) return fail("unknown format '" + value + "': md, json or csv.", exitCode);
    }
  }
  if (!target || target->empty())
    return fail("--export needs a file name, or - for standard output.", exitCode);
  // Applied after the loop, so -d wins whichever side of --config it stands: -d a.db --config
  // s.conf still uses a.db.
  if (databaseSwitch) database = *databaseSwitch;
  if (database.empty()) return fail("-d needs a database file.", exitCode);
  const bool toStandardOutput = *target == "-";
  // Example: - without --format gives JSON; notes.csv gives CSV by its extension; notes.txt gives
  // none and fails below.
  if (!format) format = toStandardOutput ? ExportFormat::kJson : exportFormatOfFile(*target);
  if (!format) {
    return fail("cannot tell the format of '" + *target +
                    "': name it .md, .json or .csv, or give --format md|json|csv.",
                exitCode);
  }

  const ExportRequest request{database, *format, nowSeconds};
  std::string error;
  const bool written = toStandardOutput ? exportToStream(request, stdout, &error)
                                        : exportToFile(request, *target, &error);
  if (!written) return fail(error, exitCode);
  *exitCode = 0;
  return true;
}

}  // namespace tamberlin
