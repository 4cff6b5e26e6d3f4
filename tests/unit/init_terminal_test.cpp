// `tamberlin --init` at a terminal, as a person meets it: the real binary on a pseudo-terminal,
// the answers typed once their prompts show. The secrets are not echoed, a refused answer is
// asked again, and a failed check (the login goes to a closed port on 127.0.0.1) writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// The binary on the terminal whose master side the test holds; killed and reaped at the end,
// whatever happened.
class InitAtTerminal {
 public:
  InitAtTerminal(const TempFolder& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string terminal = ptsname(master_);
    const std::string etc = "TAMBERLIN_ETC=" + folder.file("etc");
    const std::string systemctl = "TAMBERLIN_SYSTEMCTL=/bin/false";
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec: the test process has threads.
      setsid();
      const int descriptor = open(terminal.c_str(), O_RDWR);
      if (descriptor < 0) _exit(127);
      dup2(descriptor, STDIN_FILENO);
      dup2(descriptor, STDOUT_FILENO);
      dup2(descriptor, STDERR_FILENO);
      char* const environment[] = {const_cast<char*>(etc.c_str()),
                                   const_cast<char*>(systemctl.c_str()),
                                   const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      execle(TAMBERLIN_BINARY, "tamberlin", "--init", "term", "-s", "127.0.0.1:1", nullptr,
             environment);
      _exit(127);
    }
  }
  ~InitAtTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  InitAtTerminal(const InitAtTerminal&) = delete;
  InitAtTerminal& operator=(const InitAtTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& seen() const { return seen_; }

  // True once the terminal has shown `text` `count` times in all; false after `polls` tenths of
  // a second or at its end.
  bool waitFor(const std::string& text, size_t count = 1, int polls = 200) {
    for (int waits = 0; occurrences(text) < count; ++waits) {
      pollfd readable = {master_, POLLIN, 0};
      char chunk[512];
      if (waits >= polls || poll(&readable, 1, 100) < 0) return false;
      if ((readable.revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) return false;
      seen_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }

  void type(const std::string& answer) {
    const std::string line = answer + "\n";
    (void)!write(master_, line.data(), line.size());
  }

  // The exit code, or -1 when it did not end by itself within a minute (reading the terminal
  // meanwhile).
  int exitCode() {
    for (int waits = 0; waits < 600; ++waits) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Reads for up to 100 ms; once the terminal has closed, the end may still take a moment.
      if (!waitFor("\x01never shown", 1, 1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return -1;
  }

 private:
  // Reads what is left on the terminal, until it ends or stays silent for 100 ms.
  void drain() {
    for (;;) {
      pollfd readable = {master_, POLLIN, 0};
      char chunk[512];
      if (poll(&readable, 1, 100) <= 0) return;
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) return;
      seen_.append(chunk, static_cast<size_t>(got));
    }
  }

  size_t occurrences(const std::string& text) const {
    size_t count = 0;
    for (size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

TEST(InitTerminalTest, SecretsAreNotEchoedAndARefusedAnswerIsAskedAgain) {
  TempFolder folder;
  InitAtTerminal init(folder);
  if (!init.started()) GTEST_SKIP() << "no pseudo-terminal available";
  const std::string account = "The bot's own account (name@server): ";
  const std::vector<std::pair<std::string, std::string>> script = {
      {account, "bot@localhost"},
      {"Its password (not shown): ", "s3cret-word"},
      {"Your own account, the only one the bot obeys (name@server): ", "boss@localhost"},
      {"The secret phrase that opens the bot's command window (not shown): ", "sesame-phrase"},
      {"The time zone of reminders", "UTC"},
  };
  ASSERT_TRUE(init.waitFor(account)) << init.seen();
  init.type("not-an-account");
  ASSERT_TRUE(init.waitFor("Invalid setting -u: 'not-an-account' is not an account"))
      << init.seen();
  for (const auto& [prompt, answer] : script) {
    ASSERT_TRUE(init.waitFor(prompt, prompt == account ? 2 : 1)) << init.seen();
    init.type(answer);
  }
  EXPECT_EQ(init.exitCode(), 1) << init.seen();
  const std::string& seen = init.seen();
  EXPECT_NE(seen.find("bot@localhost"), std::string::npos) << "a plain answer is echoed";
  EXPECT_EQ(seen.find("s3cret-word"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("sesame-phrase"), std::string::npos) << seen;
  // The hidden answer's line end shows once, as a typed one does.
  EXPECT_NE(seen.find("(not shown): \r\nYour own account"), std::string::npos) << seen;
  EXPECT_NE(seen.find("FAILED: cannot reach 127.0.0.1:1"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Nothing was changed"), std::string::npos) << seen;
  // Only the (empty, private) folder was made; no settings and no secret were written.
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_empty(folder.file("etc"), error)) << seen;
}

}  // namespace
