// Options: the bot's nine settings, filled from defaults, command-line switches and prompts.
//
// Contract
// - Owns its nine TextBuffers; construction leaves all unset, destruction releases them.
// - load() fills the record in four steps: defaults (programDir from argv[0], downloadDir and
//   databasePath below it, server empty, listenReply "Listening..."), then the switches -u -p -s
//   -f -d -g -h -c, then the credential files `password` and `phrase` of the credentials folder
//   (for a password or phrase that no switch gave), then prompts for whichever of username,
//   password, commandAccount and commandPhrase are still empty. Only the second byte of a switch
//   counts (-username acts as -u); the value after a switch is examined again as a switch; a switch
//   that is the last argument leaves its field unset; a later switch replaces an earlier one.
// - Prompts end in a blank, not a line end. An answer keeps at most 255 bytes of its line (the rest
//   of the line is dropped); an empty answer asks again.
// - The credentials folder is $CREDENTIALS_DIRECTORY for load(argc, argv) (systemd's
//   LoadCredential= fills it), else the one given; none, or an empty text, reads no file. A
//   credential file holds its value on its first line, read like a prompt's answer (line end
//   dropped, at most 255 bytes). A missing file leaves the value to its prompt; a file that
//   cannot be read or whose first line is empty is refused as a setting (invalidSetting() names
//   the switch and the file, never the value).
// - A -f value that does not end in "/" gets one, so a note's folder lands inside it.
// - With a check (load(argc, argv) always uses checkSetting), every setting the check knows is
//   checked as soon as its value is final: the switch values right after the scan, before any
//   prompt; a prompted answer right after it is read. The first value the check refuses ends
//   load() with false, and invalidSetting() gives the check's console line.
// - load() runs on the main thread before any other thread exists. It may block on the console.
//   It returns false when argc is 0 or less, or argv is null (no field touched, no input read),
//   when the input ends (or fails) while a prompt waits for an answer, or when a setting is
//   refused; true once every prompt is answered.
// - After a successful load, username, password, commandAccount and commandPhrase have length >= 1.
// - argv must be writable: the arguments that gave the final -p and -h values are overwritten
//   with NUL bytes after the scan, so the secrets do not show in the process list. The prompts for
//   them do not echo when the input is a terminal.
#ifndef TAMBERLIN_BASE_OPTIONS_H_
#define TAMBERLIN_BASE_OPTIONS_H_

#include <cstdio>
#include <string>

#include "base/text_buffer.h"

namespace tamberlin {

class Options {
 public:
  TextBuffer programDir;
  TextBuffer username;
  TextBuffer password;
  TextBuffer server;  // empty: the server of the account's own domain; "host" or "host:port"
  TextBuffer downloadDir;
  TextBuffer databasePath;
  TextBuffer commandAccount;
  TextBuffer commandPhrase;
  TextBuffer listenReply;

  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // Gives "" for a value that may be used, else the console line that says what is wrong.
  using Check = std::string (*)(char letter, const char* value);

  // Reads answers from standard input, writes prompts to standard output, checks with
  // checkSetting (base/settings_check.h), takes credentials from $CREDENTIALS_DIRECTORY.
  bool load(int argc, char** argv);
  // The same with the console, the check and the credentials folder given explicitly (tests
  // drive the prompts through a pipe); without a check nothing is refused, without a folder no
  // credential is read.
  bool load(int argc, char** argv, std::FILE* input, std::FILE* output, Check check = nullptr,
            const char* credentialsDirectory = nullptr);

  // After load() gave false because a setting was refused: the check's console line; "" else.
  const std::string& invalidSetting() const { return invalidSetting_; }

  // `path` up to and including its last backslash, into `out`. A null path or one without a
  // backslash (every Linux path) gives the empty text; without storage `out` is left unset.
  static void programDirectory(const char* path, TextBuffer* out);

 private:
  std::string invalidSetting_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_OPTIONS_H_
