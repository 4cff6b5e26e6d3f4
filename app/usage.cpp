/*
 * Answers the two information switches before anything else runs: handleInformationSwitches()
 * looks only at the first argument and, for --help or --version, prints to standard output and
 * hands back exit code 0. usageText() is the help text, built at compile time from the default
 * file places so that the text always names the same defaults the settings use.
 */
#include "app/usage.h"

#include <cstdio>
#include <cstring>

#include "base/defaults.h"
#include "base/version.h"

namespace tamberlin {

// The pointer is to a string literal, so it stays valid for the whole run and the caller must
// neither free nor change it.
const char* usageText() {
  // Adjacent literals, the default-place macros among them, join into one string at compile time.
  // That only works because the macros expand to literals, not to the constants. The text ends in
  // a line end, which matters because fputs adds none.
  return "Usage: tamberlin [switches]\n"
         "\n"
         "A personal note-keeping chat bot. It logs in to an XMPP server under its own account\n"
         "and obeys one owner account, after the owner sends the secret phrase.\n"
         "\n"
         "Switches (each takes a value):\n"
         "  -u JID      the bot's own account, e.g. bot@example.org          (asked if missing)\n"
         "  -p TEXT     the password of that account                        (asked if missing)\n"
         "  -s HOST     the server to connect to: host, host:port or [v6addr]:port\n"
         "              (default: the server of the account's own domain)\n"
         "  -f DIR      base folder for downloads (default: " TAMBERLIN_DEFAULT_DOWNLOAD_FOLDER
         ")\n"
         "  -d FILE     the SQLite database file (default: " TAMBERLIN_DEFAULT_DATABASE_FILE
         ")\n"
         "  -g JID      the owner: the only account the bot obeys           (asked if missing)\n"
         "  -h TEXT     the secret phrase that opens a 900-second command window\n"
         "                                                                  (asked if missing)\n"
         "  -c TEXT     the reply to the phrase (default: Listening...)\n"
         "  --help      this text;  --version  the version\n"
         "  --check     (first) checks the settings, the database, the download folder, wget,\n"
         "              the OCR languages, the OMEMO device (its fingerprint) and a login\n"
         "              over TLS, one line each, changing nothing; exit code 0 only when\n"
         "              every check passed\n"
         "  --config FILE  the settings file: key = value lines (account, owner, server,\n"
         "              reply, database, downloads, timezone, ocr-languages, encryption); a\n"
         "              switch wins over the file\n"
         "  --encryption optional|required|off  OMEMO end-to-end encryption with the owner's\n"
         "              devices (default optional: encrypted and plain messages both work;\n"
         "              required: plain ones are refused; off: none)\n"
         "  --init [NAME] (first) sets the bot up as the systemd service tamberlin@NAME (as\n"
         "              root; NAME: notes) or, with --user, as your user's: asks the settings,\n"
         "              checks them as --check does and only then writes them and starts the\n"
         "              service (--no-start: not); -u, -g, -s and -c answer their questions\n"
         "  --extract-text FILE  (used by the bot itself) prints a downloaded file's title and\n"
         "              text, and ends\n"
         "\n"
         "Export the notes and end (no connection, no prompt):\n"
         "  tamberlin --export FILE [-d FILE | --config FILE] [--format md|json|csv]\n"
         "              writes every note (deleted ones marked) with its links to FILE, as\n"
         "              Markdown, JSON or CSV after FILE's extension (.md, .json, .csv) or\n"
         "              --format; FILE - is standard output (JSON unless --format says)\n"
         "\n"
         "Missing settings are asked for at the console, in this order:\n"
         "  Enter the Tamberlin account username:\n"
         "  Enter the Tamberlin account password:             (not echoed)\n"
         "  Enter your command account username (Tamberlin will only listen to this):\n"
         "  Enter your secret command phrase (phrase to initiate instructions):  (not echoed)\n"
         "Prefer the prompts to -p and -h: values given on the command line are wiped from the\n"
         "process list, but may stay in your shell's history. Unattended, the password and the\n"
         "phrase come from the files password and phrase in $CREDENTIALS_DIRECTORY (systemd's\n"
         "LoadCredential=), or from standard input, one a line (see man tamberlin).\n"
         "\n"
         "Relative paths are taken from the working folder. The server's certificate must be "
         "valid\n"
         "for the system's CA bundle. The bot ends on \"quit\" from the owner.\n";
}

bool handleInformationSwitches(int argc, char** argv, int* exitCode) {
  // Without a first argument there is nothing to answer, and *exitCode is left as the caller set
  // it.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usageText(), stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tamberlin %s\n", kProgramVersion);
  } else {
    // Any other first switch, --check and --init included, is left to the caller. It is neither
    // printed nor given an exit code.
    return false;
  }
  *exitCode = 0;
  return true;
}

}  // namespace tamberlin
