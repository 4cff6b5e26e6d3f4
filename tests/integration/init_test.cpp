// `tamberlin --init` scripted through standard input against a real server: it writes private
// files that the check passes and the bot runs with, refuses a wrong password leaving every file
// as it was, and a second run changes only what the answers change. systemctl is a stand-in
// script that records its arguments; the configuration folder is a temporary one
// ($TAMBERLIN_ETC, $XDG_CONFIG_HOME).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

// The sanitizers' suppressions for gloox's TLS leak, as the rig gives them to its children.
std::string lsanEnvironment() {
  const char* current = std::getenv("LSAN_OPTIONS");
  const std::string before = current != nullptr && *current ? std::string(current) + ":" : "";
  return "LSAN_OPTIONS=" + before + "print_suppressions=0:suppressions=" + TAMBERLIN_SOURCE_DIR +
         "/tests/rig/lsan.supp";
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct FileState {
  bool exists = false;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  std::string contents;
  bool operator==(const FileState& other) const {
    return exists == other.exists && inode == other.inode && mode == other.mode &&
           owner == other.owner && contents == other.contents;
  }
};

FileState stateOf(const std::string& path) {
  FileState state;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return state;
  state.exists = true;
  state.inode = status.st_ino;
  state.mode = status.st_mode & 07777;
  state.owner = status.st_uid;
  state.contents = readFile(path);
  return state;
}

class InitTest : public RigTest {
 protected:
  void SetUp() override {
    RigTest::SetUp();
    etc_ = dir() + "/etc";
    systemctlLog_ = dir() + "/systemctl.log";
    systemctl_ = dir() + "/systemctl";
    std::ofstream(systemctl_) << "#!/bin/sh\necho \"$*\" >> '" << systemctlLog_ << "'\n";
    std::filesystem::permissions(systemctl_, std::filesystem::perms::owner_all);
  }

  void TearDown() override {
    runs_.clear();
    RigTest::TearDown();
  }

  // Starts `tamberlin --init` with `arguments` and the answers on standard input; null (and a
  // test failure) when it cannot be started.
  ChildProcess* startInit(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& answers) {
    ChildProcess::Launch launch;
    launch.name = "tamberlin --init";
    launch.argv = {TAMBERLIN_BINARY, "--init"};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.extraEnv = {"TAMBERLIN_ETC=" + etc_, "TAMBERLIN_SYSTEMCTL=" + systemctl_,
                       "XDG_CONFIG_HOME=" + dir() + "/config", "XDG_STATE_HOME=" + dir() + "/state",
                       lsanEnvironment()};
    std::string error;
    std::unique_ptr<ChildProcess> process = ChildProcess::start(launch, &error);
    if (!process) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    for (const std::string& answer : answers) process->writeLine(answer);
    process->closeStdin();
    runs_.push_back(std::move(process));
    return runs_.back().get();
  }

  // Waits for the end of a run; its exit code, or -1 when it did not end in time. No line it
  // printed may show a secret.
  int finish(ChildProcess* process) {
    const std::optional<int> code = process->waitExit(kLoginTimeout + kExitTimeout);
    for (const std::string& line : process->lines()) {
      EXPECT_EQ(line.find(bot_.password), std::string::npos) << "a secret shown: " << line;
      EXPECT_EQ(line.find(kPhrase), std::string::npos) << "a secret shown: " << line;
    }
    if (HasFailure()) std::cerr << process->transcript();
    return code.value_or(-1);
  }

  int runInit(const std::vector<std::string>& arguments, const std::vector<std::string>& answers,
              ChildProcess** run = nullptr) {
    ChildProcess* process = startInit(arguments, answers);
    if (process == nullptr) return -1;
    if (run != nullptr) *run = process;
    return finish(process);
  }

  // Answers for a first run: account, password, owner, phrase, server (Enter: the domain), zone.
  std::vector<std::string> firstAnswers(const std::string& password) const {
    return {bot_.jid(), password, owner_.jid(), kPhrase, "", "UTC"};
  }

  std::vector<std::string> systemctlCalls() const {
    std::vector<std::string> calls;
    std::ifstream log(systemctlLog_);
    std::string line;
    while (std::getline(log, line)) calls.push_back(line);
    std::filesystem::remove(systemctlLog_);
    return calls;
  }

  // What the folder holds, staging leftovers included.
  std::vector<std::string> namesIn(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string etc_;
  std::string systemctl_;
  std::string systemctlLog_;
  std::vector<std::unique_ptr<ChildProcess>> runs_;
};

TEST_F(InitTest, ScriptedRunWritesPrivateFilesTheBotRunsWith) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string folder;
    std::vector<std::string> files;
    std::string settings;
    std::vector<std::string> calls;
    std::string follow;
  };
  const Case cases[] = {
      {"system instance",
       {"it"},
       etc_,
       {"it.conf", "it.password", "it.phrase"},
       "it.conf",
       {"enable tamberlin@it.service", "restart tamberlin@it.service"},
       "The bot runs as tamberlin@it.service. Follow its console with: journalctl -fu "
       "tamberlin@it"},
      {"user service",
       {"--user"},
       dir() + "/config/tamberlin",
       {"secrets", "tamberlin.conf"},
       "tamberlin.conf",
       {"--user enable tamberlin.service", "--user restart tamberlin.service"},
       "The bot runs as tamberlin.service. Follow its console with: journalctl --user -fu "
       "tamberlin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess* run = nullptr;
    ASSERT_EQ(runInit(c.arguments, firstAnswers(bot_.password), &run), 0);
    EXPECT_EQ(run->countLinesStartingWith("FAILED"), 0u);
    EXPECT_EQ(run->countLinesStartingWith("ok: "), 7u);
    // A user's bot gets its OMEMO device now; a system instance's service user makes its own.
    const bool user = c.follow.find("--user") != std::string::npos;
    EXPECT_EQ(run->countLinesStartingWith(user ? "The bot's OMEMO fingerprint: "
                                               : "The bot makes its OMEMO device when it first"),
              1u);
    EXPECT_EQ(run->countLines("ok: logged in to localhost as " + bot_.jid() +
                              " over TLS with a trusted certificate, and out again"),
              1u);
    EXPECT_EQ(run->countLines(c.follow), 1u);
    EXPECT_EQ(systemctlCalls(), c.calls);
    EXPECT_EQ(namesIn(c.folder), c.files) << "no staging folder is left";
    for (const std::string& name : c.files) {
      const FileState file = stateOf(c.folder + "/" + name);
      EXPECT_EQ(file.mode, 0600u) << name;
      EXPECT_EQ(file.owner, geteuid()) << name;
    }
    const std::string settings = readFile(c.folder + "/" + c.settings);
    for (const std::string& line :
         {"account = " + bot_.jid(), "owner = " + owner_.jid(), std::string("timezone = UTC")}) {
      EXPECT_NE(settings.find("\n" + line + "\n"), std::string::npos) << line << "\n" << settings;
    }
    EXPECT_EQ(settings.find("server ="), std::string::npos) << "the account's domain is the server";
    EXPECT_EQ(settings.find(bot_.password), std::string::npos);
    EXPECT_EQ(settings.find(kPhrase), std::string::npos);
  }
  EXPECT_EQ(readFile(etc_ + "/it.password"), bot_.password + "\n");
  EXPECT_EQ(readFile(etc_ + "/it.phrase"), std::string(kPhrase) + "\n");
  EXPECT_EQ(readFile(dir() + "/config/tamberlin/secrets"), bot_.password + "\n" + kPhrase + "\n");

  // The bot runs with the system instance's files as the unit hands them over: the settings
  // file, the secrets as credentials; switches for the database and downloads win over the file.
  const std::string credentials = dir() + "/credentials";
  std::filesystem::create_directories(credentials);
  std::filesystem::copy_file(etc_ + "/it.password", credentials + "/password");
  std::filesystem::copy_file(etc_ + "/it.phrase", credentials + "/phrase");
  BotSettings settings = botSettings();
  ChildProcess::Launch launch;
  launch.name = "tamberlin --config";
  launch.argv = {TAMBERLIN_BINARY,      "--config", etc_ + "/it.conf",   "-d",
                 settings.databasePath, "-f",       settings.downloadDir};
  launch.extraEnv = {"CREDENTIALS_DIRECTORY=" + credentials, lsanEnvironment()};
  launch.pipeStdin = false;
  std::string error;
  std::unique_ptr<ChildProcess> bot = ChildProcess::start(launch, &error);
  ASSERT_TRUE(bot) << error;
  runs_.push_back(std::move(bot));
  ASSERT_TRUE(runs_.back()->waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(owner.writeLine("todo:set up with --init"));
  EXPECT_EQ(nextMessageLine(owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(std::filesystem::exists(settings.databasePath));
  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(runs_.back()->waitExit(kExitTimeout), 0);
}

TEST_F(InitTest, FailedCheckLeavesEveryFileAsItWas) {
  const std::vector<std::string> files = {"it.conf", "it.password", "it.phrase"};
  // Before any file exists, and after a first run.
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "no files yet" : "files of an earlier run");
    if (!first) {
      ASSERT_EQ(runInit({"it"}, firstAnswers(bot_.password)), 0);
    }
    systemctlCalls();
    std::vector<FileState> before;
    for (const std::string& name : files) before.push_back(stateOf(etc_ + "/" + name));
    const std::vector<std::string> namesBefore = namesIn(etc_);

    ChildProcess* run = nullptr;
    std::vector<std::string> answers = firstAnswers("wrong-password");
    if (!first) answers = {"", "wrong-password", "", "", "", ""};
    EXPECT_EQ(runInit({"it"}, answers, &run), 1);
    EXPECT_EQ(run->countLines("FAILED: localhost refused the login of bot@localhost (reason 7); "
                              "check the account and its password"),
              1u);
    EXPECT_EQ(run->countLines("Nothing was changed: fix what the FAILED line says and run "
                              "tamberlin --init again."),
              1u);
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(stateOf(etc_ + "/" + files[i]) == before[i]) << files[i];
    }
    EXPECT_EQ(namesIn(etc_), namesBefore) << "no staging folder is left";
    EXPECT_TRUE(systemctlCalls().empty());
    for (const std::string& line : run->lines()) {
      EXPECT_EQ(line.find("wrong-password"), std::string::npos) << line;
    }
  }
}

// A value edited by hand into one that can never work is refused like an answer, before any
// file is staged.
TEST_F(InitTest, BrokenCurrentValueIsRefused) {
  ASSERT_EQ(runInit({"it"}, firstAnswers(bot_.password)), 0);
  const std::string conf = etc_ + "/it.conf";
  std::string text = readFile(conf);
  text.replace(text.find("owner = " + owner_.jid()), 8 + owner_.jid().size(), "owner = owner");
  std::ofstream(conf, std::ios::trunc) << text;
  const FileState before = stateOf(conf);
  ChildProcess* run = nullptr;
  EXPECT_EQ(runInit({"it"}, {"", "", "", "", "", ""}, &run), 1);
  EXPECT_EQ(run->countLines("Invalid setting -g: 'owner' is not an account (name@server)."), 1u);
  EXPECT_EQ(run->countLines("Nothing was changed."), 1u);
  EXPECT_EQ(run->countLinesStartingWith("ok: "), 0u) << "nothing was checked";
  EXPECT_TRUE(stateOf(conf) == before);
}

TEST_F(InitTest, SecondRunChangesOnlyWhatChanged) {
  ASSERT_EQ(runInit({"it"}, firstAnswers(bot_.password)), 0);
  systemctlCalls();
  // The owner's own line survives every run.
  const std::string conf = etc_ + "/it.conf";
  std::ofstream(conf, std::ios::app) << "# a note of the owner's\nreply = At your service\n";
  const FileState password = stateOf(etc_ + "/it.password");
  const FileState phrase = stateOf(etc_ + "/it.phrase");
  const std::string before = readFile(conf);

  // Enter keeps every current value but the owner's account; the switch gives the server.
  ChildProcess* run = nullptr;
  ASSERT_EQ(runInit({"it", "-s", "localhost:5222"}, {"", "", stranger_.jid(), "", ""}, &run), 0);
  EXPECT_EQ(run->countLines("Written: " + conf), 1u);
  EXPECT_EQ(run->countLinesStartingWith("Written: "), 1u);
  EXPECT_TRUE(stateOf(etc_ + "/it.password") == password) << "not even rewritten";
  EXPECT_TRUE(stateOf(etc_ + "/it.phrase") == phrase) << "not even rewritten";
  std::string expected = before;
  expected.replace(expected.find("owner = " + owner_.jid()), 8 + owner_.jid().size(),
                   "owner = " + stranger_.jid());
  expected += "server = localhost:5222\n";
  EXPECT_EQ(readFile(conf), expected);
  EXPECT_EQ(stateOf(conf).mode, 0600u);
  EXPECT_EQ(systemctlCalls(), (std::vector<std::string>{"enable tamberlin@it.service",
                                                        "restart tamberlin@it.service"}));

  // Nothing changes: no file is touched, the unit is only made sure to run.
  const FileState settled = stateOf(conf);
  ASSERT_EQ(runInit({"it", "--no-start"}, {"", "", "", "", "", ""}, &run), 0);
  EXPECT_EQ(run->countLines("The files already hold these settings: nothing was changed."), 1u);
  EXPECT_TRUE(stateOf(conf) == settled);
  EXPECT_TRUE(systemctlCalls().empty()) << "--no-start";
  ASSERT_EQ(runInit({"it"}, {"", "", "", "", "", ""}), 0);
  EXPECT_EQ(systemctlCalls(), std::vector<std::string>{"enable --now tamberlin@it.service"});
}

// Interrupted while it checks (the server frozen, so the login waits): the staged files go with
// the process, the files stay as they were.
TEST_F(InitTest, InterruptedRunLeavesNoStagedSecrets) {
  ASSERT_EQ(runInit({"it"}, firstAnswers(bot_.password)), 0);
  const std::vector<std::string> names = namesIn(etc_);
  const FileState password = stateOf(etc_ + "/it.password");
  server().signal(SIGSTOP);
  ChildProcess* run = startInit({"it"}, {"", "new-password", "", "", "", ""});
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->waitForLine(
      [](const std::string& line) { return line.rfind("ok: wget found", 0) == 0; }, kLoginTimeout));
  // SIGTERM: the test runs as a background job of the rig's shell, which ignores SIGINT.
  run->signal(SIGTERM);
  EXPECT_EQ(run->waitExit(kExitTimeout), 128 + SIGTERM);
  server().signal(SIGCONT);
  EXPECT_EQ(namesIn(etc_), names) << "no staging folder is left";
  EXPECT_TRUE(stateOf(etc_ + "/it.password") == password);
}

// An earlier version's settings file: its values are the defaults, and the new file says the
// same in key lines.
TEST_F(InitTest, EarlierSettingsFileBecomesKeyLines) {
  std::filesystem::create_directories(etc_);
  std::ofstream(etc_ + "/it.conf")
      << "TAMBERLIN_SWITCHES=-u " << bot_.jid() << " -g " << owner_.jid() << " -c Ready\nTZ=UTC\n";
  std::ofstream(etc_ + "/it.password") << bot_.password << "\n";
  std::ofstream(etc_ + "/it.phrase") << kPhrase << "\n";
  ChildProcess* run = nullptr;
  ASSERT_EQ(runInit({"it", "--no-start"}, {"", "", "", "", "", ""}, &run), 0);
  const std::string settings = readFile(etc_ + "/it.conf");
  EXPECT_EQ(settings.find("TAMBERLIN_SWITCHES"), std::string::npos) << settings;
  for (const std::string& line : {"account = " + bot_.jid(), "owner = " + owner_.jid(),
                                  std::string("reply = Ready"), std::string("timezone = UTC"),
                                  std::string("database = /var/lib/tamberlin/it/tamberlin.db")}) {
    EXPECT_NE(settings.find(line + "\n"), std::string::npos) << line << "\n" << settings;
  }
  // The secrets were right but too open: now they are the owner's alone.
  EXPECT_EQ(stateOf(etc_ + "/it.password").mode, 0600u);
}

}  // namespace
}  // namespace rig
