// Options: the bot's settings, filled from defaults, command-line switches and prompts.
//
// Contract
// - Owns its TextBuffers; construction leaves all unset, destruction releases them.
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
// - --config FILE (anywhere among the arguments; the last one counts) reads a settings file
//   (base/settings_file.h) between the defaults and the switches, so a switch wins over the file
//   and the file over a default; the switches of an old TAMBERLIN_SWITCHES line count as the
//   file's. A file that cannot be read or has a bad line is refused (invalidSetting() names the
//   file and the line); a refused value from the file names its key and line too. The file's
//   timezone is checked (checkTimeZone, when load() has a check) and kept in timeZone; applying it
//   is the program's job. Its ocr-languages (base/ocr_languages.h; refused when no list of
//   language names, with a check) go to ocrLanguages, "eng" without one; whether they are
//   installed is the program's concern.
// - --encryption VALUE (like --config, anywhere, the last one counts) wins over the file's
//   `encryption`; a value other than optional, required or off is refused (with a check).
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
#include <map>
#include <string>
#include <vector>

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
  TextBuffer timeZone;      // from the settings file; empty: the machine's, or $TZ's
  TextBuffer ocrLanguages;  // from the settings file; "eng" unless it says otherwise
  // OMEMO: "optional", "required" or "off"; from --encryption, else the settings file's
  // `encryption`, else "optional". Unset (an Options not loaded) counts as off.
  TextBuffer encryption;

  enum class Encryption { kOff, kOptional, kRequired };
  Encryption encryptionMode() const;
  // The folder of the account's OMEMO state: `omemo` in the bot's state folder, the one of the
  // database the settings name (never inside the database, and not moved by changedb).
  std::string omemoFolder() const;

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
  // The settings file that load() read ("" when none was given).
  const std::string& settingsFile() const { return settingsFile_; }

  // `path` up to and including its last backslash, into `out`. A null path or one without a
  // backslash (every Linux path) gives the empty text; without storage `out` is left unset.
  static void programDirectory(const char* path, TextBuffer* out);

 private:
  // Reads the --config file into the fields; false (invalidSetting_ set) when it is refused.
  // `checkValues`: refuse a timezone that is none, and ocr-languages that name none.
  bool loadSettingsFile(const char* path, bool checkValues);
  // Applies switches, in argv's way (the value after a switch is examined again); the indexes of
  // secret values go to `secretIndexes` when given.
  void scanSwitches(int count, char* const* arguments, std::vector<int>* secretIndexes);

  std::string invalidSetting_;
  std::string settingsFile_;
  // Where each value of the file came from ("account, line 2 of FILE"), by switch letter, until a
  // switch replaces it.
  std::map<char, std::string> fileOrigins_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_OPTIONS_H_
