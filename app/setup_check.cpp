/*
 * Checks a setup and turns each finding into one console line, "ok: ..." or "FAILED: what; fix".
 * runSetupCheck loads the settings, printing prompts through PromptOutput, and stops at a refused
 * or incomplete setting. Otherwise runChecks prints the database, download folder, wget, OCR and
 * encryption lines, then tries a TLS login. Each of these checks runs even after an earlier one
 * fails, so every line is printed. The run counts as passed only when all of them passed.
 */
#include "app/setup_check.h"

#include <gloox/jid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/ocr_languages.h"
#include "base/options.h"
#include "base/settings_check.h"
#include "chat/omemo/omemo_device.h"
#include "db/database.h"
#include "db/database_file.h"

namespace tamberlin {

namespace {

// Example: passed("wget found: /usr/bin/wget") gives the line "ok: wget found: /usr/bin/wget".
CheckResult passed(const std::string& what) {
  return {true, "ok: " + what};
}

// Example: failed("no database path", "give -d the path of the database file") gives "FAILED: no
// database path; give -d the path of the database file".
CheckResult failed(const std::string& what, const std::string& fix) {
  return {false, "FAILED: " + what + "; " + fix};
}

// What to do about a refused setting, by its switch.
const char* fixForSetting(char letter) {
  // The letter comes from checkSettings, which takes the byte after the first dash in the refusal;
  // '?' and any unlisted letter get the generic fix.
  switch (letter) {
    case 'u':
      return "give the bot's account as name@server";
    case 'g':
      return "give your own account as name@server";
    case 's':
      return "give -s as host, host:port or [v6addr]:port, or leave it out";
    case 'd':
      return "give -d the path of the database file";
    case 'p':
      return "write the password on the first line of that file, or leave the file out and "
             "type it at the prompt";
    case 'h':
      return "write the phrase on the first line of that file, or leave the file out and type "
             "it at the prompt";
    default:
      return "correct the setting";
  }
}

// The folder part of a path ("." for a bare name).
std::string parentOf(const std::string& path) {
  // Examples: "/var/lib/x/notes.db" gives "/var/lib/x", "/notes.db" gives "/", and "notes.db"
  // gives ".".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Both write and search permission are needed to create an entry inside a folder; stat follows
// symlinks, so a link to a folder counts.
bool isWritableFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         access(path.c_str(), W_OK | X_OK) == 0;
}

// A folder also carries the execute bit, so only a regular file counts as a program.
bool isExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Standard output for the prompts, remembering whether the last prompt still waits for its line
// end: an answer read from a file, or typed without echo, does not end it.
class PromptOutput {
 public:
  // fopencookie sends every write on the stream through write() below; there is no read, seek or
  // close callback. On failure stream_ stays null and stream() falls back to stdout.
  PromptOutput() {
    const cookie_io_functions_t functions = {nullptr, &PromptOutput::write, nullptr, nullptr};
    stream_ = fopencookie(this, "w", functions);
  }
  // Closing flushes the stream's buffer through write(), so midLine_ is up to date before it is
  // tested.
  ~PromptOutput() {
    if (stream_ != nullptr) std::fclose(stream_);
    // The check's lines start on a line of their own.
    if (midLine_) std::fputc('\n', stdout);
  }
  PromptOutput(const PromptOutput&) = delete;
  PromptOutput& operator=(const PromptOutput&) = delete;

  // Standard output itself when no stream could be made.
  std::FILE* stream() const { return stream_ != nullptr ? stream_ : stdout; }

 private:
  // Each chunk is passed on and flushed at once, so the prompt is visible before the read blocks.
  // Example: "Enter ...: " ends in a space, so midLine_ becomes true; the answer is read from
  // input, not written here, so it stays true until the next prompt or the destructor.
  static ssize_t write(void* cookie, const char* data, size_t size) {
    PromptOutput* self = static_cast<PromptOutput*>(cookie);
    const size_t written = std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
    if (written > 0) self->midLine_ = data[written - 1] != '\n';
    return static_cast<ssize_t>(written);
  }

  // Null when fopencookie failed.
  std::FILE* stream_ = nullptr;
  // True when the last byte written was not a line end.
  bool midLine_ = false;
};

}  // namespace

// A refusal wins over `loaded`, because a refused setting also stops the load. Example: "Invalid
// setting -g: why." loses its prefix and its full stop, becoming "setting -g: why". The first dash
// is at index 8, so the letter is 'g'.
CheckResult checkSettings(bool loaded, const std::string& refusal, const Options& settings) {
  if (!refusal.empty()) {
    // "Invalid setting -g: why." becomes "setting -g: why"; the fix depends on the switch.
    std::string what = refusal;
    if (what.rfind("Invalid ", 0) == 0) what.erase(0, 8);
    if (!what.empty() && what.back() == '.') what.pop_back();
    // These prefixes are tested before the dash search: "ocr-languages" holds a dash of its own
    // and would yield the letter 'l', and "--config" would yield '-'.
    if (what.rfind("settings file ", 0) == 0) {
      return failed(what,
                    "correct that line: key = value, one a line (man tamberlin, SETTINGS FILE)");
    }
    if (what.rfind("setting timezone", 0) == 0) {
      return failed(what,
                    "give a zone such as Europe/Berlin, or leave the line out for the "
                    "machine's");
    }
    if (what.rfind("setting ocr-languages", 0) == 0) {
      return failed(what,
                    "give tesseract's names of the languages, such as eng+deu, or leave the "
                    "line out for English");
    }
    if (what.rfind("setting --config", 0) == 0) {
      return failed(what, "give --config the path of the settings file");
    }
    const size_t dash = what.find('-');
    const char letter = dash != std::string::npos && dash + 1 < what.size() ? what[dash + 1] : '?';
    return failed(what, fixForSetting(letter));
  }
  // Without a refusal, a failed load means the input ended while a prompt waited.
  if (!loaded) {
    return failed("not every setting was given (the input ended at a prompt)",
                  "give -u and -g, and the password and the phrase at the prompts or as the "
                  "files password and phrase in $CREDENTIALS_DIRECTORY");
  }
  const std::string account = textOrEmpty(settings.username);
  const std::string server = textOrEmpty(settings.server);
  return passed(
      "settings: the bot is " + account + ", its owner " + textOrEmpty(settings.commandAccount) +
      ", the server " +
      (server.empty() ? "of " + gloox::JID(account).server() + " (the account's domain)" : server));
}

CheckResult checkDatabase(const std::string& path) {
  const std::string fix = "give -d the bot's database file, or a new path";
  const std::string name = "database " + path;
  TextBuffer storage;
  // Filesystem calls use the name literalPath gives, or the path as given when it gives null; the
  // messages show the path as given.
  const char* literalText = Database::literalPath(path.c_str(), &storage);
  const std::string literal = literalText != nullptr ? literalText : path;
  switch (inspectDatabaseFile(path.c_str())) {
    case DatabaseFileKind::kNoPath:
      return failed("no database path", "give -d the path of the database file");
    case DatabaseFileKind::kAbsent: {
      struct stat status;
      // lstat finds the entry although the inspection did not. When access would allow reading,
      // EACCES is reported; otherwise access's own errno is.
      if (lstat(literal.c_str(), &status) == 0) {
        // There, but this user may not read it.
        const int error = access(literal.c_str(), R_OK) == 0 ? EACCES : errno;
        return failed(name + " cannot be read (" + std::strerror(error) + ")",
                      "give the bot's user read and write access to it, or " + fix);
      }
      // errno is still lstat's here, e.g. ENOTDIR or EACCES on a folder along the path.
      if (errno != ENOENT) {
        return failed(name + " cannot be reached (" + std::strerror(errno) + ")", fix);
      }
      // Only the last level is created, so the direct parent must exist and be writable.
      const std::string folder = parentOf(literal);
      if (!isWritableFolder(folder)) {
        return failed(name + " cannot be created: " + folder + " is not a folder the bot may write",
                      "make that folder, or give -d another path");
      }
      return passed(name + " does not exist yet; it will be created");
    }
    case DatabaseFileKind::kEmpty:
      return failed(name + " is an empty file, which the bot would use without its tables",
                    "remove the file (the bot then makes a new database there), or " + fix);
    case DatabaseFileKind::kNoteDatabase: {
      // errno is set by the failed access call.
      if (access(literal.c_str(), R_OK | W_OK) != 0) {
        return failed(name + " is not writable (" + std::strerror(errno) + ")",
                      "give the bot's user write access to it and its folder");
      }
      // Every write makes SQLite's journal beside the file: a file the bot may write in a folder
      // it may not fails at its first note.
      const std::string folder = parentOf(literal);
      if (!isWritableFolder(folder)) {
        return failed(name + " is in " + folder +
                          ", a folder the bot may not write (SQLite keeps its journal there)",
                      "give the bot's user write access to that folder");
      }
      int64_t notes = 0;
      if (!countNotes(path.c_str(), &notes)) {
        return failed(name + " cannot be read", "check the file with sqlite3, or " + fix);
      }
      return passed(name + " holds " + std::to_string(notes) + (notes == 1 ? " note" : " notes"));
    }
    case DatabaseFileKind::kFolder:
      // Example: -d /srv/notes suggests /srv/notes/tamberlin.db.
      return failed(name + " is a folder", "give -d a file, for example " + path + "/tamberlin.db");
    case DatabaseFileKind::kNotSqlite:
      return failed(name + " is not an SQLite database", fix);
    case DatabaseFileKind::kOtherDatabase:
      return failed(name + " is an SQLite database without the bot's tables", fix);
  }
  // Reached only for a kind outside the listed cases.
  return failed(name + " cannot be examined", fix);
}

CheckResult checkDownloadFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = "download folder " + folder;
  const std::string fix = "give -f a folder the bot's user may write";
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return failed(name + " is not a folder", fix);
    if (access(path.c_str(), W_OK | X_OK) != 0) {
      return failed(name + " is not writable (" + std::strerror(errno) + ")", fix);
    }
    return passed(name + " is writable");
  }
  // stat failed for another reason than absence, e.g. a path component that is a file or a folder
  // without search permission.
  if (errno != ENOENT) {
    return failed(name + " cannot be reached (" + std::strerror(errno) + ")", fix);
  }
  // The bot makes the last level only.
  const std::string parent = parentOf(path);
  // Example: for "/a/b/c" with /a/b missing, the parent "/a/b" is not a folder, so the check
  // fails.
  if (!isWritableFolder(parent)) {
    return failed(name + " cannot be made: " + parent + " is not a folder the bot may write",
                  "make the folder, or " + fix);
  }
  return passed(name + " does not exist yet; it will be made");
}

CheckResult checkProgramInPath(const std::string& program, const char* searchPath) {
  // execvp's own default when PATH is unset.
  const std::string folders = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
  size_t start = 0;
  while (true) {
    const size_t end = folders.find(':', start);
    // With end at npos, substr takes the rest. An empty entry means the current folder, so
    // "/usr/bin::/bin" searches /usr/bin, then ".", then /bin; the first executable regular file
    // wins.
    std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (isExecutableFile(candidate)) return passed(program + " found: " + candidate);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return failed(program + " is not in PATH (" + folders + ")",
                "install it (apt install " + program + "), or add its folder to PATH");
}

CheckResult checkLogin(const LoginReport& report, const std::string& account,
                       const std::string& server) {
  const std::string error = std::to_string(report.connectionError);
  // The error numbers are shown raw. kLost and any unlisted outcome fall through to the final
  // line.
  switch (report.outcome) {
    case LoginOutcome::kLoggedIn:
      return passed("logged in to " + server + " as " + account +
                    " over TLS with a trusted certificate, and out again");
    case LoginOutcome::kUnreachable:
      return failed("cannot reach " + server + " (error " + error + ")",
                    "check -s and that the server runs and takes connections");
    case LoginOutcome::kNoTls:
      return failed(server + " offers no TLS, and the bot never sends its password unencrypted",
                    "use a server that offers STARTTLS");
    case LoginOutcome::kUntrustedCertificate:
      return failed("the certificate of " + server + " is not trusted (" +
                        LoginCheck::describeCertificateStatus(report.certificateStatus) + ")",
                    "add the server's certificate authority to the system's CA bundle "
                    "(update-ca-certificates), or give -s the name the certificate is for");
    case LoginOutcome::kTlsFailed:
      return failed("the TLS handshake with " + server + " failed",
                    "check that -s names an XMPP server's client port");
    case LoginOutcome::kRefused:
      return failed(server + " refused the login of " + account + " (reason " +
                        std::to_string(report.authError) + ")",
                    "check the account and its password");
    case LoginOutcome::kNoAnswer:
      return failed(server + " did not finish the login within " +
                        std::to_string(LoginCheck::kAnswerTimeoutSeconds) + " seconds",
                    "check -s and the network");
    case LoginOutcome::kLost:
      break;
  }
  return failed("the connection to " + server + " ended before the login (error " + error + ")",
                "check -s and the server's log");
}

int runSetupCheck(int argc, char** argv, Env* env) {
  std::unique_ptr<Options> settings(new (std::nothrow) Options);
  if (!settings) {
    env->consoleLine("FAILED: out of memory; free some memory and check again");
    return 1;
  }
  bool loaded = false;
  {
    // Scoped so the destructor ends a half-written prompt line before the settings line prints.
    PromptOutput prompts;
    // checkSetting validates each value as it is loaded. CREDENTIALS_DIRECTORY is where the
    // systemd unit's credentials are read from, as the fix text in checkSettings says.
    loaded = settings->load(argc, argv, stdin, prompts.stream(), checkSetting,
                            std::getenv("CREDENTIALS_DIRECTORY"));
  }
  const CheckResult settingsLine = checkSettings(loaded, settings->invalidSetting(), *settings);
  env->consoleLine(settingsLine.line);
  // The remaining checks need valid settings, so a failure here ends the run with one line.
  if (!settingsLine.ok) return 1;

  return runChecks(*settings, env, "") ? 0 : 1;
}

CheckResult checkOcrLanguages(const std::string& setting) {
  std::vector<std::string> languages;
  if (!parseOcrLanguages(setting, &languages)) {
    return failed("ocr-languages '" + setting + "' names no language",
                  "give tesseract's names of the languages, such as eng+deu");
  }
  // Stops at the first missing language; the ones after it are not examined.
  for (const std::string& language : languages) {
    if (!ocrLanguageInstalled(language)) {
      return failed(
          "ocr-languages: language " + language + " is not installed (no " + ocrDataFile(language) +
              ")",
          "install " + ocrLanguagePackage(language) + ", or leave it out of ocr-languages");
    }
  }
  return passed("text in images is read in " + joinOcrLanguages(languages));
}

std::string installedOcrLanguages(const std::string& setting, std::vector<std::string>* lines) {
  std::vector<std::string> languages;
  // A setting that names no language falls back to kDefaultOcrLanguages.
  if (!parseOcrLanguages(setting, &languages)) languages = {kDefaultOcrLanguages};
  std::vector<std::string> installed;
  for (const std::string& language : languages) {
    if (ocrLanguageInstalled(language)) {
      installed.push_back(language);
    } else {
      lines->push_back(missingOcrLanguageLine(language) + ".");
    }
  }
  // Returns the joined installed languages, possibly none. Each missing language adds a line to
  // `lines`, and one more line is added when none is left.
  if (installed.empty()) {
    lines->push_back("Text in images is not read: no language of ocr-languages is installed.");
  }
  return joinOcrLanguages(installed);
}

CheckResult checkEncryption(const Options& settings, int64_t nowSeconds) {
  const std::string what = "encryption " + std::string(textOrEmpty(settings.encryption));
  // Every outcome passes: only its wording differs, and only kOff skips reading the OMEMO state.
  if (settings.encryptionMode() == Options::Encryption::kOff) {
    return passed(what + ": messages to and from the owner go unencrypted");
  }
  const std::string folder = settings.omemoFolder();
  OmemoState state;
  std::string problem;
  const StateLoad load = loadOmemoState(folder, state, problem);
  if (load == StateLoad::kMissing) {
    return passed(what + ": no OMEMO device yet in " + folder +
                  "; the bot makes one when it first starts (run --check again then to see its "
                  "fingerprint)");
  }
  std::unique_ptr<OmemoDevice> device;
  // Any load result other than kMissing or kLoaded, or a device that fails to open, gets the
  // new-device warning below.
  if (load == StateLoad::kLoaded) device = OmemoDevice::open(folder, nowSeconds).device;
  if (!device) {
    return passed(what + ": the OMEMO state in " + folder + " cannot be used (" + problem +
                  "), so the bot will make a new device, which your client must trust anew");
  }
  return passed(what + ": OMEMO device " + std::to_string(device->deviceId()) + ", fingerprint " +
                device->fingerprint());
}

bool runChecks(const Options& settings, Env* env, const std::string& madeAtStart) {
  // bare() drops any resource, so the login line names the plain account; with no -s, the server
  // is the account's domain.
  const std::string account = gloox::JID(textOrEmpty(settings.username)).bare();
  const std::string serverSetting = textOrEmpty(settings.server);
  const std::string server = serverSetting.empty() ? gloox::JID(account).server() : serverSetting;
  const std::string database = textOrEmpty(settings.databasePath);
  std::string downloads = textOrEmpty(settings.downloadDir);
  while (downloads.size() > 1 && downloads.back() == '/') downloads.pop_back();
  struct stat status;
  // A madeAtStart folder that is already there is checked like any other; only a missing one
  // defers the database and download checks.
  const bool madeLater = !madeAtStart.empty() && stat(madeAtStart.c_str(), &status) != 0;
  const std::string later = ", which the service makes when it starts";
  bool allPassed = true;
  // The braced list builds all five results before the loop prints any of them. A database or
  // download folder placed directly in a madeAtStart folder that does not exist yet is passed
  // unexamined, since its missing parent would otherwise fail it.
  for (const CheckResult& result :
       {madeLater && parentOf(database) == madeAtStart
            ? passed("database " + database + " will be created in " + madeAtStart + later)
            : checkDatabase(database),
        madeLater && parentOf(downloads) == madeAtStart
            ? passed("download folder " + std::string(textOrEmpty(settings.downloadDir)) +
                     " will be made in " + madeAtStart + later)
            : checkDownloadFolder(textOrEmpty(settings.downloadDir)),
        checkProgramInPath("wget", std::getenv("PATH")),
        checkOcrLanguages(textOrEmpty(settings.ocrLanguages)),
        checkEncryption(settings, env->wallMillis() / 1000)}) {
    env->consoleLine(result.line);
    // Every result is printed; a failure only clears allPassed.
    allPassed = allPassed && result.ok;
  }
  // The login runs last, after the quick checks are printed, because it can wait up to
  // kAnswerTimeoutSeconds for the server.
  LoginCheck login(env);
  const CheckResult loginLine = checkLogin(login.run(settings), account, server);
  env->consoleLine(loginLine.line);
  return allPassed && loginLine.ok;
}

}  // namespace tamberlin
