// Tamberlin: a personal note-keeping chat bot.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/export_command.h"
#include "app/extract_mode.h"
#include "app/init_command.h"
#include "app/setup_check.h"
#include "app/usage.h"
#include "base/env.h"
#include "base/options.h"
#include "bot/core/bot.h"

using namespace tamberlin;

namespace {

// The process holds the account password and the phrase: a core dump would write them to disk,
// and a dumpable process lets other processes of the same user read its memory.
void forbidCoreDumps() {
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  forbidCoreDumps();
  // The extraction child writes its text in one go, fully buffered, and then ends; none of the
  // bot's set-up below concerns it.
  if (int code = 0; handleExtractMode(argc, argv, &code)) return code;
  // Console lines must reach a pipe as they happen, not when the buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A peer that closes its socket must not kill the bot; the write reports the error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Notes and downloads are private: whatever the bot or a library makes (the database and its
  // journals, download folders and files) is its user's alone, whatever umask it was started with.
  umask(077);

  if (int code = 0; handleInformationSwitches(argc, argv, &code)) return code;
  // An export reads the database and ends: no settings, no prompt, no connection.
  if (int code = 0; handleExportSwitch(argc, argv, Env::posix()->wallMillis() / 1000, &code)) {
    return code;
  }
  if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "--init") == 0) {
    return runInit(argc, argv, Env::posix());
  }
  if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "--check") == 0) {
    // The other arguments are the bot's switches; "--check" itself is no switch to them.
    return runSetupCheck(argc, argv, Env::posix());
  }

  std::unique_ptr<Options> options(new (std::nothrow) Options);
  if (!options || !options->load(argc, argv)) {
    // A refused setting is told alone: it is the reason, and the run never started.
    if (options && !options->invalidSetting().empty()) {
      Env::posix()->consoleLine(options->invalidSetting());
    } else {
      Env::posix()->consoleLine("Could not get options, aborting...");
    }
    return -1;
  }
  // The settings file's zone is the one reminders are read and shown in, before any thread asks.
  if (options->timeZone.length() > 0) {
    setenv("TZ", options->timeZone.text(), 1);
    tzset();
  }
  // Images are read in the languages that are installed; a missing one is said now, not when
  // the first photo fails.
  ExtractorSettings extractor = defaultExtractorSettings();
  std::vector<std::string> ocrLines;
  extractor.ocrLanguages = installedOcrLanguages(textOrEmpty(options->ocrLanguages), &ocrLines);
  for (const std::string& line : ocrLines) Env::posix()->consoleLine(line);
  std::unique_ptr<Tamberlin> bot(new (std::nothrow) Tamberlin(Env::posix(), extractor));
  if (!bot) {
    Env::posix()->consoleLine("Could not create a new Tamberlin, quitting...");
    return -1;
  }
  // From here on the bot owns the options, whatever initialise() answers.
  if (!bot->initialise(options.release())) {
    Env::posix()->consoleLine("Could not create a new Tamberlin, quitting...");
    return -1;
  }
  bot->run();
  bot.reset();
  return 0;
}
