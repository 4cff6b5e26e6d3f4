// The --check run: tells the owner, before they trust the bot with their notes, whether its
// settings can work: the accounts and server, the database, the download folder, wget, the
// languages text in images is read in, and a login over TLS. One line per check, "ok: <what>" or
// "FAILED: <what is wrong>; <how to fix it>".
//
// Contract
// - runSetupCheck() takes the settings as the bot does (switches, $CREDENTIALS_DIRECTORY, the
//   prompts), writes its lines through `env`'s console and gives the exit code: 0 when every
//   check passed, 1 otherwise. A setting the bot would refuse stops the check after its line.
// - It changes nothing: the database is only read (a missing one is not created), no folder is
//   made, no note is touched, no chat message is sent; the login is invisible (chat/login_check.h)
//   and is not retried. The password and the phrase are never shown.
// - The check* functions are its parts, each one line; they only read the file system.
// - Main thread only (the login runs gloox on the calling thread; the prompts use the console).
#ifndef TAMBERLIN_APP_SETUP_CHECK_H_
#define TAMBERLIN_APP_SETUP_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/env.h"
#include "chat/login_check.h"

namespace tamberlin {

class Options;

struct CheckResult {
  bool ok;
  std::string line;  // "ok: ..." or "FAILED: ...; ...", without line end
};

int runSetupCheck(int argc, char** argv, Env* env);

// The checks after the settings line, on settings already loaded: the database, the download
// folder, wget and the login, one line each through `env`; true when every one passed.
// `madeAtStart`: the folder the service manager makes when the bot starts (its state folder), or
// "". While it is missing, a database or download folder directly in it counts as one that will
// be made.
bool runChecks(const Options& settings, Env* env, const std::string& madeAtStart);

// The settings line after Options::load(): `refusal` is its invalidSetting() ("" when it
// loaded, or when the input ended at a prompt: then `loaded` tells).
CheckResult checkSettings(bool loaded, const std::string& refusal, const Options& settings);
// The database file (-d), read-only: as the user that runs the check (the bot's, when run as
// it), which must be able to write the file and its folder.
CheckResult checkDatabase(const std::string& path);
// The download folder (-f): writable, or one level that can be made in a writable folder.
CheckResult checkDownloadFolder(const std::string& folder);
// `program` in the folders of `searchPath` (a PATH value; null: the default search path).
CheckResult checkProgramInPath(const std::string& program, const char* searchPath);
// The ocr-languages setting: ok, naming the languages text in images is read in, or FAILED for
// the first language whose data file is missing (base/ocr_languages.h).
CheckResult checkOcrLanguages(const std::string& setting);
// The languages of the ocr-languages setting that are installed, in tesseract's form ("" when
// none is); a console line for each missing one, and one more when none is left, go to `lines`.
std::string installedOcrLanguages(const std::string& setting, std::vector<std::string>* lines);
// The encryption setting and the bot's OMEMO device: its id and fingerprint, for the owner to
// compare with what the client shows; read only (a missing device is made by the bot).
CheckResult checkEncryption(const Options& settings, int64_t nowSeconds);
// The login's outcome against `server` (the -s value, or the account's domain).
CheckResult checkLogin(const LoginReport& report, const std::string& account,
                       const std::string& server);

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_SETUP_CHECK_H_
