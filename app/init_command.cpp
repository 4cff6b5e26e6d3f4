#include "app/init_command.h"

#include <gloox/jid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/setup_check.h"
#include "app/staged_files.h"
#include "base/console.h"
#include "base/options.h"
#include "base/settings_check.h"
#include "base/settings_file.h"
#include "chat/omemo/omemo_device.h"

namespace tamberlin {

namespace {

constexpr char kDefaultInstance[] = "notes";

// What the command line asked for.
struct Request {
  bool user = false;
  bool start = true;
  std::string name;
  std::map<char, std::string> given;  // by switch letter: u, g, s, c
};

// Where one kind of service keeps its files, and how it is started.
struct Layout {
  bool user = false;
  std::string configFolder;
  std::string settingsPath;
  std::string passwordPath;  // system: one file per secret
  std::string phrasePath;
  std::string secretsPath;  // user: both secrets, one a line, the unit's standard input
  std::string stateFolder;
  std::string unit;
  std::string follow;  // the command that follows the unit's console
};

// The values the run ends with; the secrets never leave this process except into 0600 files.
struct Answers {
  std::string account;
  std::string password;
  std::string owner;
  std::string phrase;
  std::string server;
  std::string timeZone;
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isInstanceName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && (i == 0 || (c != '-' && c != '_' && c != '.'))) return false;
  }
  return true;
}

// "" when the command line can be used, else why not.
std::string parseRequest(int argc, char** argv, Request* request) {
  for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
    const std::string argument = argv[i];
    if (argument == "--user") {
      request->user = true;
    } else if (argument == "--no-start") {
      request->start = false;
    } else if (argument == "-p" || argument == "-h") {
      return "the password and the phrase are asked for, never taken from the command line "
             "(scripted: give them on standard input, one a line)";
    } else if (argument == "-u" || argument == "-g" || argument == "-s" || argument == "-c") {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return argument + " needs a value";
      request->given[argument[1]] = argv[++i];
    } else if (!argument.empty() && argument[0] != '-' && request->name.empty()) {
      request->name = argument;
    } else {
      return "'" + argument + "' is not understood";
    }
  }
  if (request->user && !request->name.empty()) {
    return "--user sets up the one service of your user, which has no NAME";
  }
  if (request->name.empty()) request->name = kDefaultInstance;
  if (!isInstanceName(request->name)) {
    return "'" + request->name + "' is no instance name (letters, digits, '-', '_' and '.')";
  }
  return "";
}

Layout layoutFor(const Request& request) {
  Layout layout;
  layout.user = request.user;
  if (request.user) {
    const std::string home = environment("HOME");
    const std::string config = environment("XDG_CONFIG_HOME");
    const std::string state = environment("XDG_STATE_HOME");
    layout.configFolder = (config.empty() ? home + "/.config" : config) + "/tamberlin";
    layout.settingsPath = layout.configFolder + "/tamberlin.conf";
    layout.secretsPath = layout.configFolder + "/secrets";
    layout.stateFolder = (state.empty() ? home + "/.local/state" : state) + "/tamberlin";
    layout.unit = "tamberlin.service";
    layout.follow = "journalctl --user -fu tamberlin";
    return layout;
  }
  const std::string etc = environment("TAMBERLIN_ETC");
  layout.configFolder = etc.empty() ? "/etc/tamberlin" : etc;
  const std::string base = layout.configFolder + "/" + request.name;
  layout.settingsPath = base + ".conf";
  layout.passwordPath = base + ".password";
  layout.phrasePath = base + ".phrase";
  layout.stateFolder = "/var/lib/tamberlin/" + request.name;
  layout.unit = "tamberlin@" + request.name + ".service";
  layout.follow = "journalctl -fu tamberlin@" + request.name;
  return layout;
}

// The whole file, or "" when there is none.
bool readWhole(const std::string& path, std::string* text) {
  text->clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return errno == ENOENT;
  std::ostringstream contents;
  contents << file.rdbuf();
  *text = contents.str();
  return !file.bad();
}

// The first `count` lines of a file (fewer when it is shorter or missing).
std::vector<std::string> firstLines(const std::string& path, size_t count) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (lines.size() < count && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string firstLine(const std::string& path) {
  const std::vector<std::string> lines = firstLines(path, 1);
  return lines.empty() ? "" : lines[0];
}

// The zone of /etc/localtime (a link into the zone data), else /etc/timezone; "" when unknown.
std::string machineTimeZone() {
  char target[4096];
  const ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
  if (length > 0) {
    const std::string link(target, static_cast<size_t>(length));
    const size_t at = link.find("zoneinfo/");
    if (at != std::string::npos) return link.substr(at + 9);
  }
  return firstLine("/etc/timezone");
}

// The settings file's values by key, the earlier units' switches included (keys win, as they
// do for the bot).
std::map<std::string, std::string> currentValues(const SettingsFile& file) {
  std::map<std::string, std::string> values;
  const std::vector<std::string>& switches = file.switches();
  for (size_t i = 0; i + 1 < switches.size(); ++i) {
    if (switches[i].size() < 2 || switches[i][0] != '-') continue;
    for (const SettingsKey& key : kSettingsKeys) {
      if (key.letter != '\0' && key.letter == switches[i][1]) values[key.name] = switches[i + 1];
    }
  }
  for (const SettingsKey& key : kSettingsKeys) {
    if (const std::string* value = file.value(key.name)) values[key.name] = *value;
  }
  return values;
}

// The console side of the questions.
class Questions {
 public:
  explicit Questions(Env* env) : env_(env), terminal_(isatty(fileno(stdin)) != 0) {}

  // Asks until an answer is taken: "" (Enter) keeps `current` when there is one; `check` gives
  // "" for an answer it takes, else the line that says why not. False when the run must stop
  // (the input ended, or an answer was refused with nobody at a terminal to ask again).
  bool ask(const std::string& prompt, bool secret, const std::string& current,
           const std::function<std::string(const std::string&)>& check, std::string* value) {
    for (;;) {
      char line[kConsoleLineSize];
      bool read = false;
      {
        // Echo goes off before the prompt shows, so no answer typed after it is ever echoed.
        HiddenInput hidden(stdin, secret);
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        read = readConsoleLine(stdin, line);
      }
      // A scripted answer shows nowhere: its prompt gets the line end (a terminal shows the typed
      // one, even for a hidden answer).
      if (!terminal_) std::fputc('\n', stdout);
      const std::string answer = read ? line : "";
      std::memset(line, 0, sizeof line);
      if (!read) {
        env_->consoleLine(
            "FAILED: the input ended before every question was answered; give one answer a "
            "line, in the order of the questions (man tamberlin, tamberlin --init)");
        return false;
      }
      // A current value is checked like an answer: the file may have been edited by hand.
      const std::string candidate = answer.empty() ? current : answer;
      const std::string refusal = candidate.empty() ? "An answer is needed." : check(candidate);
      if (refusal.empty()) {
        *value = candidate;
        return true;
      }
      env_->consoleLine(refusal);
      if (!terminal_) return false;
    }
  }

 private:
  Env* env_;
  bool terminal_;
};

std::string settingRefusal(char letter, const std::string& value) {
  return checkSetting(letter, value.c_str());
}

std::string accepted(const std::string&) {
  return "";
}

std::string bracketed(const std::string& text) {
  return text.empty() ? "" : " [" + text + "]";
}

// Asks what the switches did not give. False when the run must stop.
bool askAnswers(const Request& request, const std::map<std::string, std::string>& current,
                const std::vector<std::string>& secrets, Env* env, Answers* answers) {
  Questions questions(env);
  auto valueOf = [&](const char* key) {
    const auto found = current.find(key);
    return found == current.end() ? std::string() : found->second;
  };
  auto given = [&](char letter, std::string* value) {
    const auto found = request.given.find(letter);
    if (found == request.given.end()) return false;
    *value = found->second;
    return true;
  };
  const std::string keep = " [Enter keeps the current one]";
  const std::string currentPassword = secrets.size() > 0 ? secrets[0] : "";
  const std::string currentPhrase = secrets.size() > 1 ? secrets[1] : "";

  if (!given('u', &answers->account) &&
      !questions.ask(
          "The bot's own account (name@server)" + bracketed(valueOf("account")) + ": ", false,
          valueOf("account"), [](const std::string& a) { return settingRefusal('u', a); },
          &answers->account)) {
    return false;
  }
  if (!questions.ask("Its password (not shown)" + (currentPassword.empty() ? "" : keep) + ": ",
                     true, currentPassword, accepted, &answers->password)) {
    return false;
  }
  if (!given('g', &answers->owner) &&
      !questions.ask(
          "Your own account, the only one the bot obeys (name@server)" +
              bracketed(valueOf("owner")) + ": ",
          false, valueOf("owner"), [](const std::string& a) { return settingRefusal('g', a); },
          &answers->owner)) {
    return false;
  }
  if (!questions.ask("The secret phrase that opens the bot's command window (not shown)" +
                         (currentPhrase.empty() ? "" : keep) + ": ",
                     true, currentPhrase, accepted, &answers->phrase)) {
    return false;
  }
  if (!given('s', &answers->server)) {
    // Enter keeps the current server, or the account's own domain when there is none; "-" goes
    // back to the domain.
    const std::string domain = gloox::JID(answers->account).server();
    const std::string shown = valueOf("server").empty()
                                  ? "Enter: " + domain + " itself"
                                  : valueOf("server") + "; -: " + domain + " itself";
    const std::string fallback = valueOf("server").empty() ? "-" : valueOf("server");
    if (!questions.ask(
            "The server, when it is not " + domain + " (host or host:port) [" + shown + "]: ",
            false, fallback,
            [](const std::string& a) { return a == "-" ? std::string() : settingRefusal('s', a); },
            &answers->server)) {
      return false;
    }
    if (answers->server == "-") answers->server.clear();
  }
  const std::string zone = valueOf("timezone").empty() ? machineTimeZone() : valueOf("timezone");
  if (!questions.ask(
          "The time zone of reminders" + bracketed(zone) + ": ", false, zone,
          [](const std::string& a) {
            const std::string refusal = checkTimeZone(a.c_str());
            return refusal.empty() ? refusal : "Not a time zone: " + refusal;
          },
          &answers->timeZone)) {
    return false;
  }
  return true;
}

bool makeFolder(const std::string& path, mode_t mode) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash), mode)) {
    return false;
  }
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string header(const Layout& layout) {
  const std::string secrets =
      layout.user ? "The password and the phrase are in " + layout.secretsPath + ", one a line.\n"
                  : "The password and the phrase are in " + layout.passwordPath + " and\n# " +
                        layout.phrasePath + ".\n";
  return "# The settings of the Tamberlin service " + layout.unit +
         ", written by tamberlin --init.\n"
         "# One \"key = value\" a line: account, owner, server, reply, database, downloads,\n"
         "# timezone (man tamberlin, SETTINGS FILE). Run tamberlin --init again to change them\n"
         "# with a check, or edit them and run tamberlin --check --config " +
         layout.settingsPath + ".\n# " + secrets;
}

// Runs systemctl (or $TAMBERLIN_SYSTEMCTL) with `arguments`, its output shown on the console.
bool runSystemctl(const Layout& layout, const std::vector<std::string>& arguments, Env* env) {
  const std::string program = environment("TAMBERLIN_SYSTEMCTL");
  ProgramRun run;
  run.arguments = {program.empty() ? "systemctl" : program};
  if (layout.user) run.arguments.push_back("--user");
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  const std::string folder = environment("TMPDIR");
  std::string output = (folder.empty() ? "/tmp" : folder) + "/tamberlin-systemctl-XXXXXX";
  const int descriptor = mkstemp(&output[0]);
  if (descriptor >= 0) close(descriptor);
  run.outputFile = descriptor >= 0 ? output : "/dev/null";
  const ProgramOutcome outcome = env->runProgram(run);
  if (descriptor >= 0) {
    std::ifstream file(output);
    std::string line;
    while (std::getline(file, line)) env->consoleLine(line);
    unlink(output.c_str());
  }
  if (outcome.exitedWith(0)) return true;
  std::string command;
  for (const std::string& argument : run.arguments) {
    command += (command.empty() ? "" : " ") + argument;
  }
  env->consoleLine("FAILED: " + command +
                   (outcome.end == ProgramOutcome::End::kNotStarted
                        ? " could not be run"
                        : " ended with exit code " + std::to_string(outcome.code)) +
                   "; the settings are in place: see systemctl " + (layout.user ? "--user " : "") +
                   "status " + layout.unit + ", then start it with systemctl " +
                   (layout.user ? "--user " : "") + "enable --now " + layout.unit);
  return false;
}

// Overwrites a secret's bytes before its storage goes.
void wipe(std::string* secret) {
  std::fill(secret->begin(), secret->end(), '\0');
  secret->clear();
}

int initialise(const Request& request, Env* env, Answers* answers) {
  const Layout layout = layoutFor(request);
  if (!layout.user && geteuid() != 0 && environment("TAMBERLIN_ETC").empty()) {
    env->consoleLine(
        "tamberlin --init sets up a service of the system and must run as root: run sudo "
        "tamberlin --init, or tamberlin --init --user for a service of your own user.");
    return 2;
  }
  if (layout.user && environment("HOME").empty() && environment("XDG_CONFIG_HOME").empty()) {
    env->consoleLine("FAILED: HOME is not set; set it to your home folder");
    return 1;
  }

  // The current settings are the defaults of the questions.
  std::string currentText;
  if (!readWhole(layout.settingsPath, &currentText)) {
    env->consoleLine("FAILED: " + layout.settingsPath + " cannot be read (" + std::strerror(errno) +
                     "); run tamberlin --init as the user who owns it");
    return 1;
  }
  SettingsFile currentFile;
  const std::string bad = currentFile.parse(currentText);
  if (!bad.empty()) {
    env->consoleLine("FAILED: settings file " + layout.settingsPath + ": " + bad +
                     "; correct or remove that line, then run tamberlin --init again");
    return 1;
  }
  const std::map<std::string, std::string> current = currentValues(currentFile);
  // The current secrets: the password, then the phrase ("" for one that is not there).
  std::vector<std::string> secrets =
      layout.user
          ? firstLines(layout.secretsPath, 2)
          : std::vector<std::string>{firstLine(layout.passwordPath), firstLine(layout.phrasePath)};
  if (!currentText.empty())
    env->consoleLine("The current settings are in " + layout.settingsPath + ".");
  const bool asked = askAnswers(request, current, secrets, env, answers);
  for (std::string& secret : secrets) wipe(&secret);
  if (!asked) {
    env->consoleLine("Nothing was changed.");
    return 1;
  }

  // The new files, staged beside the old ones.
  auto valueOf = [&](const char* key, const std::string& otherwise) {
    const auto found = current.find(key);
    return found == current.end() ? otherwise : found->second;
  };
  std::vector<std::pair<std::string, std::string>> values = {
      {"account", answers->account},
      {"owner", answers->owner},
      {"server", answers->server},
      {"reply", valueOf("reply", "")},
      {"database", valueOf("database", layout.stateFolder + "/tamberlin.db")},
      {"downloads", valueOf("downloads", layout.stateFolder + "/downloads/")},
      {"timezone", answers->timeZone},
  };
  const auto reply = request.given.find('c');
  if (reply != request.given.end()) values[3].second = reply->second;
  const std::string settingsText =
      SettingsFile::update(currentText.empty() ? header(layout) : currentText, values);

  if (!makeFolder(layout.configFolder, layout.user ? 0700 : 0755)) {
    env->consoleLine("FAILED: the folder " + layout.configFolder + " cannot be made (" +
                     std::strerror(errno) + ")");
    return 1;
  }
  StagedFiles staged(layout.configFolder);
  std::string error;
  bool written = staged.add("settings", settingsText, layout.settingsPath, &error);
  std::string secretsText;
  if (layout.user) {
    secretsText = answers->password + "\n" + answers->phrase + "\n";
    written = written && staged.add("secrets", secretsText, layout.secretsPath, &error);
  } else {
    // Named as systemd's LoadCredential= names them, so the staging folder is the credentials
    // folder of the check.
    secretsText = answers->password + "\n";
    written = written && staged.add("password", secretsText, layout.passwordPath, &error);
    wipe(&secretsText);
    secretsText = answers->phrase + "\n";
    written = written && staged.add("phrase", secretsText, layout.phrasePath, &error);
  }
  wipe(&secretsText);
  if (!written) {
    env->consoleLine("FAILED: " + error + "; nothing was changed");
    return 1;
  }

  // Loaded back as the service will load them, then checked.
  env->consoleLine("Checking the settings, as tamberlin --check does:");
  std::string program = "tamberlin";
  std::string configSwitch = "--config";
  std::string configPath = staged.staged("settings");
  char* argv[] = {&program[0], &configSwitch[0], &configPath[0], nullptr};
  std::FILE* input = std::fopen(layout.user ? staged.staged("secrets").c_str() : "/dev/null", "re");
  std::FILE* prompts = std::fopen("/dev/null", "we");
  Options settings;
  const bool loaded = input != nullptr && prompts != nullptr &&
                      settings.load(3, argv, input, prompts, checkSetting,
                                    layout.user ? nullptr : staged.stagingFolder().c_str());
  if (input != nullptr) std::fclose(input);
  if (prompts != nullptr) std::fclose(prompts);
  std::string refusal = settings.invalidSetting();
  // The staged file's name means nothing to the owner; the final one does.
  for (size_t at = refusal.find(configPath); at != std::string::npos;
       at = refusal.find(configPath)) {
    refusal.replace(at, configPath.size(), layout.settingsPath);
  }
  const CheckResult settingsLine = checkSettings(loaded, refusal, settings);
  env->consoleLine(settingsLine.line);
  if (!settingsLine.ok || !runChecks(settings, env, layout.stateFolder)) {
    env->consoleLine(
        "Nothing was changed: fix what the FAILED line says and run tamberlin "
        "--init again.");
    return 1;
  }

  std::vector<std::string> changed;
  if (!staged.commit(&changed, &error)) {
    env->consoleLine("FAILED: " + error);
    return 1;
  }
  if (changed.empty()) {
    env->consoleLine("The files already hold these settings: nothing was changed.");
  } else {
    for (const std::string& path : changed) env->consoleLine("Written: " + path);
  }
  if (settings.encryptionMode() != Options::Encryption::kOff) {
    // The owner compares this with what the client shows once the bot writes. A system
    // instance's state folder belongs to the service's own user, which makes the device.
    std::unique_ptr<OmemoDevice> device;
    if (layout.user) {
      // The state folder and any level above it that the user's system has not made yet.
      for (size_t slash = layout.stateFolder.find('/', 1); slash != std::string::npos;
           slash = layout.stateFolder.find('/', slash + 1)) {
        env->makeFolder(layout.stateFolder.substr(0, slash));
      }
      env->makeFolder(layout.stateFolder);
      device = OmemoDevice::open(settings.omemoFolder(), env->wallMillis() / 1000).device;
    }
    env->consoleLine(device ? "The bot's OMEMO fingerprint: " + device->fingerprint()
                            : std::string("The bot makes its OMEMO device when it first starts; "
                                          "tamberlin --check then shows its fingerprint."));
  }
  const std::string systemctl = std::string("systemctl ") + (layout.user ? "--user " : "");
  if (!request.start) {
    // A running bot reads its settings only when it starts.
    env->consoleLine(
        changed.empty()
            ? "Start the bot with: " + systemctl + "enable --now " + layout.unit
            : "Start the bot, or restart it to read the new settings, with: " + systemctl +
                  "enable " + layout.unit + " && " + systemctl + "restart " + layout.unit);
    return 0;
  }
  const bool started = changed.empty() ? runSystemctl(layout, {"enable", "--now", layout.unit}, env)
                                       : runSystemctl(layout, {"enable", layout.unit}, env) &&
                                             runSystemctl(layout, {"restart", layout.unit}, env);
  if (!started) return 1;
  env->consoleLine("The bot runs as " + layout.unit +
                   ". Follow its console with: " + layout.follow);
  if (layout.user) {
    env->consoleLine("To keep it running while you are logged out: loginctl enable-linger");
  }
  return 0;
}

}  // namespace

int runInit(int argc, char** argv, Env* env) {
  Request request;
  const std::string problem = parseRequest(argc, argv, &request);
  if (!problem.empty()) {
    env->consoleLine("tamberlin --init: " + problem + ".");
    env->consoleLine(
        "Usage: tamberlin --init [NAME] [--no-start] [-u JID] [-g JID] [-s SERVER] "
        "[-c REPLY]; tamberlin --init --user [...]");
    return 2;
  }
  Answers answers;
  const int code = initialise(request, env, &answers);
  wipe(&answers.password);
  wipe(&answers.phrase);
  return code;
}

}  // namespace tamberlin
