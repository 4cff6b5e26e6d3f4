// The --init run: sets up the bot as a systemd service in one step. It asks what the bot needs,
// writes the settings file and the secrets where the unit reads them, checks them as --check
// does (the TLS login included), and only then puts them in place and starts the service.
//
//   tamberlin --init [NAME] [--no-start] [-u JID] [-g JID] [-s SERVER] [-c REPLY]
//   tamberlin --init --user [--no-start] [...]
//
// Contract
// - As root: the system instance tamberlin@NAME (NAME defaults to "notes"): /etc/tamberlin/
//   NAME.conf, NAME.password and NAME.phrase, all 0600 and root's; the notes in
//   /var/lib/tamberlin/NAME/. With --user: the user unit, ~/.config/tamberlin/tamberlin.conf and
//   the two-line secrets file, 0600 and the user's; the notes in ~/.local/state/tamberlin/.
// - Questions, in this order, each skipped when its switch gives the value: the bot's account
//   (-u), its password (hidden), the owner's account (-g), the phrase (hidden), the server (-s),
//   the time zone. One answer a line on standard input, so it can be scripted; prompts go to
//   standard output. The current values are the defaults (Enter keeps them; secrets are never
//   shown); the time zone defaults to the machine's. With the input not a terminal, an answer
//   that is refused or an input that ends stops the run; at a terminal a refused answer is
//   asked again. The password and the phrase are never taken from the command line.
// - The new files are staged (app/staged_files.h) and loaded back as the service will load them
//   (--config, the credentials or standard input) and checked (app/setup_check.h). Only when
//   every check passed are the changed files moved into place; otherwise nothing is changed and
//   the FAILED line says what to fix. Unchanged files are left alone, and so are the lines of the
//   settings file the answers do not change.
// - Then (unless --no-start) `systemctl [--user] enable --now` the unit, or enable and restart it
//   when a file changed, and prints the line that follows its console.
// - Testing aids, not for use: $TAMBERLIN_ETC replaces /etc/tamberlin (and lets a user other
//   than root set up a system instance there), $TAMBERLIN_SYSTEMCTL the systemctl program.
// - Exit code 0 when the files are in place (and the service started), 1 otherwise, 2 for a
//   command line it cannot use. Main thread only.
#ifndef TAMBERLIN_APP_INIT_COMMAND_H_
#define TAMBERLIN_APP_INIT_COMMAND_H_

#include "base/env.h"

namespace tamberlin {

// argv[1] is "--init".
int runInit(int argc, char** argv, Env* env);

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_INIT_COMMAND_H_
