#include "base/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/defaults.h"
#include "base/ocr_languages.h"
#include "base/settings_check.h"
#include "base/settings_file.h"

namespace tamberlin {

namespace {

struct Prompt {
  TextBuffer Options::*field;
  char letter;  // the switch of the same setting, which names it to the check
  const char* text;
  bool secret;
};

constexpr Prompt kPrompts[] = {
    {&Options::username, 'u', "Enter the Tamberlin account username: ", false},
    {&Options::password, 'p', "Enter the Tamberlin account password: ", true},
    {&Options::commandAccount, 'g',
     "Enter your command account username (Tamberlin will only listen to this): ", false},
    {&Options::commandPhrase, 'h',
     "Enter your secret command phrase (phrase to initiate instructions): ", true},
};

// The secrets a credentials folder may hold, by file name (systemd's LoadCredential=ID:PATH).
struct Credential {
  TextBuffer Options::*field;
  char letter;
  const char* file;
};

constexpr Credential kCredentials[] = {
    {&Options::password, 'p', "password"},
    {&Options::commandPhrase, 'h', "phrase"},
};

// Fills `field` from the first line of `directory`/`file`. "" when it was filled or the file is
// absent (the prompt asks then); else the console line that refuses it. The value never shows.
std::string readCredential(const char* directory, const Credential& credential, TextBuffer* field) {
  const std::string path = std::string(directory) + "/" + credential.file;
  const std::string refusal =
      std::string("Invalid setting -") + credential.letter + ": the credential file " + path;
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    if (errno == ENOENT) return "";
    return refusal + " cannot be read (" + std::strerror(errno) + ").";
  }
  char line[kConsoleLineSize];
  errno = 0;
  const bool read = readConsoleLine(file, line);
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read && line[0] != '\0') field->assign(line);
  // The stack copy of the secret goes at once.
  std::memset(line, 0, sizeof line);
  if (readError != 0) return refusal + " cannot be read (" + std::strerror(readError) + ").";
  if (!read || field->length() == 0) return refusal + " is empty.";
  return "";
}

// The switch values that are checked before any prompt, in the order of the switch table.
constexpr char kCheckedSwitches[] = {'d', 'g', 's', 'u'};

// The field a switch letter selects, or null for a byte that is no switch.
TextBuffer* fieldForSwitch(Options* options, char letter) {
  switch (letter) {
    case 'c':
      return &options->listenReply;
    case 'd':
      return &options->databasePath;
    case 'f':
      return &options->downloadDir;
    case 'g':
      return &options->commandAccount;
    case 'h':
      return &options->commandPhrase;
    case 'p':
      return &options->password;
    case 's':
      return &options->server;
    case 'u':
      return &options->username;
    default:
      return nullptr;
  }
}

// A download folder without a trailing separator would put note 12's files beside it, in
// "<folder>12/", rather than inside it.
void endWithSeparator(TextBuffer* folder) {
  const char* text = folder->text();
  if (text == nullptr || *text == '\0' || text[folder->length() - 1] == '/') return;
  const std::string copy = text;  // assignJoined must not read the buffer it replaces
  folder->assignJoined(copy.c_str(), "/");
}

// Overwrites an argument in place, so the process list no longer shows it.
void wipeArgument(char* argument) {
  if (argument != nullptr) std::memset(argument, 0, std::strlen(argument));
}

bool knownEncryption(const char* value) {
  if (value == nullptr) return false;
  return std::strcmp(value, "optional") == 0 || std::strcmp(value, "required") == 0 ||
         std::strcmp(value, "off") == 0;
}

}  // namespace

Options::Encryption Options::encryptionMode() const {
  const char* value = encryption.text();
  if (value != nullptr && std::strcmp(value, "optional") == 0) return Encryption::kOptional;
  if (value != nullptr && std::strcmp(value, "required") == 0) return Encryption::kRequired;
  return Encryption::kOff;
}

std::string Options::omemoFolder() const {
  const std::string database = databasePath.text() != nullptr ? databasePath.text() : "";
  const size_t slash = database.rfind('/');
  return (slash == std::string::npos ? std::string() : database.substr(0, slash + 1)) + "omemo";
}

bool Options::load(int argc, char** argv) {
  return load(argc, argv, stdin, stdout, checkSetting, std::getenv("CREDENTIALS_DIRECTORY"));
}

bool Options::load(int argc, char** argv, std::FILE* input, std::FILE* output, Check check,
                   const char* credentialsDirectory) {
  invalidSetting_.clear();
  if (argc <= 0 || argv == nullptr) return false;

  programDirectory(argv[0], &programDir);
  downloadDir.assignJoined(programDir.text(), kDefaultDownloadFolder);
  server.assign("");
  databasePath.assignJoined(programDir.text(), kDefaultDatabaseFile);
  listenReply.assign("Listening...");

  settingsFile_.clear();
  fileOrigins_.clear();
  timeZone.release();
  ocrLanguages.assign(kDefaultOcrLanguages);
  encryption.assign("optional");
  bool configGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--config") == 0) {
      configGiven = true;
      settingsFile_ = i + 1 < argc && argv[i + 1] != nullptr ? argv[i + 1] : "";
    }
  }
  if (configGiven && settingsFile_.empty()) {
    invalidSetting_ = "Invalid setting --config: it needs the path of a settings file.";
    return false;
  }
  if (configGiven && !loadSettingsFile(settingsFile_.c_str(), check != nullptr)) return false;

  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--encryption") == 0) {
      encryption.assign(i + 1 < argc && argv[i + 1] != nullptr ? argv[i + 1] : "");
    }
  }
  if (check != nullptr && !knownEncryption(encryption.text())) {
    invalidSetting_ = std::string("Invalid setting ") +
                      (fileOrigins_.count('e') != 0 ? "encryption (" + fileOrigins_['e'] + ")"
                                                    : std::string("--encryption")) +
                      ": give optional, required or off.";
    return false;
  }

  std::vector<int> secretIndexes;  // every value given to -p or -h, overridden ones included
  scanSwitches(argc - 1, argv + 1, &secretIndexes);
  for (int& index : secretIndexes) ++index;  // scanned from argv[1]
  // Only now: wiping during the scan would hide a value that also acts as a switch.
  for (int index : secretIndexes) wipeArgument(argv[index]);
  endWithSeparator(&downloadDir);
  if (check != nullptr) {
    // Before any prompt: nobody should type a password for settings that cannot work.
    for (char letter : kCheckedSwitches) {
      invalidSetting_ = check(letter, fieldForSwitch(this, letter)->text());
      if (!invalidSetting_.empty()) {
        // A value from the file is found by its key and line, not by a switch nobody typed.
        const auto origin = fileOrigins_.find(letter);
        const std::string prefix = std::string("Invalid setting -") + letter;
        if (origin != fileOrigins_.end() && invalidSetting_.rfind(prefix, 0) == 0) {
          invalidSetting_.insert(prefix.size(), " (" + origin->second + ")");
        }
        return false;
      }
    }
  }

  if (credentialsDirectory != nullptr && *credentialsDirectory != '\0') {
    for (const Credential& credential : kCredentials) {
      TextBuffer* field = &(this->*credential.field);
      if (field->length() != 0) continue;  // a switch gave it
      invalidSetting_ = readCredential(credentialsDirectory, credential, field);
      if (!invalidSetting_.empty()) return false;
    }
  }

  char line[kConsoleLineSize];
  for (const Prompt& prompt : kPrompts) {
    TextBuffer& field = this->*prompt.field;
    while (field.length() == 0) {
      // Echo goes off before the prompt shows, so no answer typed after it is ever echoed.
      HiddenInput hidden(input, prompt.secret);
      std::fputs(prompt.text, output);
      std::fflush(output);
      if (!readConsoleLine(input, line)) return false;
      field.assign(line);
    }
    if (check != nullptr) {
      invalidSetting_ = check(prompt.letter, field.text());
      if (!invalidSetting_.empty()) return false;
    }
  }
  return true;
}

bool Options::loadSettingsFile(const char* path, bool checkValues) {
  SettingsFile file;
  const std::string error = file.read(path);
  if (!error.empty()) {
    invalidSetting_ = "Invalid settings file " + std::string(path) + ": " + error + ".";
    return false;
  }
  // The switches of an old TAMBERLIN_SWITCHES line first: a key of the same file is clearer.
  std::vector<std::string> switches = file.switches();
  std::vector<char*> arguments;
  for (std::string& word : switches) arguments.push_back(&word[0]);
  arguments.push_back(nullptr);
  scanSwitches(static_cast<int>(switches.size()), arguments.data(), nullptr);
  for (const std::string& word : switches) {
    if (word.size() >= 2 && word[0] == '-' && fieldForSwitch(this, word[1]) != nullptr) {
      fileOrigins_[word[1]] = "TAMBERLIN_SWITCHES in " + std::string(path);
    }
  }
  for (const SettingsKey& key : kSettingsKeys) {
    const std::string* value = file.value(key.name);
    if (value == nullptr) continue;
    const std::string origin =
        std::string(key.name) + ", line " + std::to_string(file.lineOf(key.name)) + " of " + path;
    if (std::strcmp(key.name, "ocr-languages") == 0) {
      std::vector<std::string> languages;
      if (checkValues && !parseOcrLanguages(*value, &languages)) {
        invalidSetting_ = "Invalid setting ocr-languages (" + origin +
                          "): give language names such as eng, or eng+deu.";
        return false;
      }
      ocrLanguages.assign(value->c_str());
      continue;
    }
    if (std::strcmp(key.name, "encryption") == 0) {
      encryption.assign(value->c_str());
      fileOrigins_['e'] = origin;
      continue;
    }
    if (key.letter == '\0') {
      const std::string refusal = checkValues ? checkTimeZone(value->c_str()) : "";
      if (!refusal.empty()) {
        invalidSetting_ = "Invalid setting timezone (" + origin + "): " + refusal;
        return false;
      }
      timeZone.assign(value->c_str());
      continue;
    }
    fieldForSwitch(this, key.letter)->assign(value->c_str());
    fileOrigins_[key.letter] = origin;
  }
  return true;
}

void Options::scanSwitches(int count, char* const* arguments, std::vector<int>* secretIndexes) {
  // The value after a switch is examined again as a possible switch, so the scan steps by one.
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (argument == nullptr || argument[0] != '-' || argument[1] == '\0') continue;
    TextBuffer* field = fieldForSwitch(this, argument[1]);
    if (field == nullptr) continue;
    const int valueIndex = i + 1 < count ? i + 1 : -1;
    field->assign(valueIndex < 0 ? nullptr : arguments[valueIndex]);
    fileOrigins_.erase(argument[1]);
    if (secretIndexes != nullptr && valueIndex >= 0 &&
        (field == &password || field == &commandPhrase)) {
      secretIndexes->push_back(valueIndex);
    }
  }
}

void Options::programDirectory(const char* path, TextBuffer* out) {
  const char* lastBackslash = path == nullptr ? nullptr : std::strrchr(path, '\\');
  if (lastBackslash == nullptr) {
    out->assign("");
    return;
  }
  // The work area is sized to the path, so no directory part is too long for it.
  const size_t length = static_cast<size_t>(lastBackslash - path) + 1;
  std::unique_ptr<char[]> work(new (std::nothrow) char[length + 1]);
  if (work == nullptr) {
    out->release();
    return;
  }
  std::memcpy(work.get(), path, length);
  work[length] = '\0';
  out->assign(work.get());
}

}  // namespace tamberlin
