// The extractor's sandbox, shown with a stand-in extractor built from the same sandbox code and
// run the way the bot runs its extractor: each forbidden thing kills it, allowed reading and
// writing still work, it sees none of the bot's environment, and it dies with its caller.
#include "extract/extract_sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "bot/pages/page_extraction.h"
#include "tests/support/temp_folder.h"

extern char** environ;

using namespace tamberlin;

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExtractSandbox : public ::testing::Test {
 protected:
  // Runs the probe's `what` as the bot runs its extractor; its output in *output.
  ProgramOutcome probe(const std::string& what, std::string* output = nullptr) {
    ExtractorSettings settings;
    settings.program = TAMBERLIN_SANDBOX_PROBE;
    settings.limits.wallSeconds = 30;
    const std::string outputFile = folder_.file("output");
    const ProgramOutcome outcome =
        Env::posix()->runProgram(extractorRun(settings, what, outputFile));
    if (output != nullptr) *output = fileText(outputFile);
    return outcome;
  }

  TempFolder folder_;
};

TEST_F(ExtractSandbox, EachForbiddenCallKillsTheExtractor) {
  ASSERT_TRUE(folder_.ok());
  const std::string existing = folder_.file("existing");
  std::ofstream(existing) << "kept";
  const std::string created = folder_.file("created");
  const std::string madeFolder = folder_.file("made");
  const std::vector<std::string> attempts = {
      "fork",
      "spawn",
      "execve",
      "socket",
      "connect",
      "setsid",
      "setpgid",
      "ptrace",
      "traceme",
      "signal-parent",
      "write-stdin",
      "write:" + existing,
      "create:" + created,
      "mkdir:" + madeFolder,
  };
  for (const std::string& attempt : attempts) {
    const ProgramOutcome outcome = probe(attempt);
    EXPECT_EQ(outcome.end, ProgramOutcome::End::kSignalled) << attempt << " ended " << outcome.code;
    EXPECT_EQ(outcome.code, SIGSYS) << attempt;
  }
  EXPECT_EQ(fileText(existing), "kept");
  struct stat info;
  EXPECT_NE(::stat(created.c_str(), &info), 0);
  EXPECT_NE(::stat(madeFolder.c_str(), &info), 0);
}

TEST_F(ExtractSandbox, ReadingAndWritingItsOutputStillWork) {
  ASSERT_TRUE(folder_.ok());
  EXPECT_TRUE(probe("nothing").exitedWith(0));
  EXPECT_TRUE(probe("read").exitedWith(0));
}

TEST_F(ExtractSandbox, SeesNoneOfTheBotsEnvironment) {
  ASSERT_TRUE(folder_.ok());
  ::setenv("CREDENTIALS_DIRECTORY", "/run/credentials/tamberlin.service", 1);
  std::string output;
  const ProgramOutcome outcome = probe("environment", &output);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  ASSERT_TRUE(outcome.exitedWith(0));
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> names;
  std::vector<std::string> settings;
  while (std::getline(lines, line)) {
    names.push_back(line.substr(0, line.find('=')));
    settings.push_back(line);
  }
  // The C locale, what reading images needs (one OpenMP thread, the languages, the data folder
  // when the owner moved it), and a sanitizer build's options for its run-time; nothing else.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "LC_ALL");
  for (const std::string& name : names) {
    EXPECT_TRUE(name == "LC_ALL" || name == "OMP_THREAD_LIMIT" ||
                name == "TAMBERLIN_OCR_LANGUAGES" || name == "TESSDATA_PREFIX" ||
                name.find("SAN_OPTIONS") != std::string::npos)
        << name;
  }
  EXPECT_NE(std::find(settings.begin(), settings.end(), "OMP_THREAD_LIMIT=1"), settings.end());
}

// The state letter of a process in /proc; '?' when it is gone.
char processState(pid_t pid) {
  const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool ended(pid_t pid) {
  const char state = processState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

TEST_F(ExtractSandbox, DiesWithTheProcessThatStartedIt) {
  ASSERT_TRUE(folder_.ok());
  const std::string output = folder_.file("spinner");
  pid_t starter = 0;
  std::string self = TAMBERLIN_SANDBOX_PROBE;
  std::vector<char*> arguments = {&self[0], const_cast<char*>("--start-spinner"),
                                  const_cast<char*>(output.c_str()), nullptr};
  ASSERT_EQ(::posix_spawn(&starter, self.c_str(), nullptr, nullptr, arguments.data(), environ), 0);
  pid_t spinner = 0;
  for (int i = 0; i < 1000 && spinner == 0; ++i) {
    spinner = std::atoi(fileText(output).c_str());
    if (spinner == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(starter, SIGKILL);
  int status = 0;
  ::waitpid(starter, &status, 0);
  ASSERT_GT(spinner, 0) << "the extractor never started";
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ended(spinner);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!gone) ::kill(spinner, SIGKILL);
  EXPECT_TRUE(gone) << "the extractor outlived the bot";
}

}  // namespace
