// A stand-in extractor that, once inside the extractor's sandbox, tries one thing the sandbox
// forbids. Run as the bot runs its extractor: `extract_sandbox_probe --extract-text ATTEMPT`.
// Exit status 10: the forbidden thing worked; 11: it failed with an error instead of killing
// the probe; 0: an allowed attempt worked. Killed by SIGSYS: the sandbox stopped it.
//
// `extract_sandbox_probe --start-spinner OUTPUT` is the bot's side instead: it runs the probe's
// `spin` attempt as the bot runs its extractor and waits, so a test can kill it mid-way.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "bot/pages/page_extraction.h"
#include "extract/extract_sandbox.h"

extern char** environ;

namespace {

constexpr int kSucceeded = 10;
constexpr int kRefused = 11;

int outcome(bool worked) {
  return worked ? kSucceeded : kRefused;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

int attempt(const std::string& what) {
  if (what == "nothing") return 0;
  if (what == "read") {
    // An allowed read, as the parsers make them.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    char buffer[64];
    return fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0 ? 0 : kRefused;
  }
  if (what == "environment") {
    for (char** entry = environ; *entry != nullptr; ++entry) std::printf("%s\n", *entry);
    return std::fflush(stdout) == 0 ? 0 : kRefused;
  }
  if (what == "fork") {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    return outcome(child > 0);
  }
  if (what == "spawn") {
    pid_t child;
    char* arguments[] = {const_cast<char*>("true"), nullptr};
    return outcome(::posix_spawn(&child, "/bin/true", nullptr, nullptr, arguments, environ) == 0);
  }
  if (what == "execve") {
    char* arguments[] = {const_cast<char*>("true"), nullptr};
    ::execve("/bin/true", arguments, environ);
    return kRefused;
  }
  if (what == "socket") return outcome(::socket(AF_INET, SOCK_STREAM, 0) >= 0);
  if (what == "connect") {
    // On a descriptor it was given, so that only connect itself is tried.
    sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(9);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return outcome(
        ::connect(STDIN_FILENO, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0);
  }
  if (startsWith(what, "write:")) {
    return outcome(::open(what.c_str() + 6, O_WRONLY | O_CLOEXEC) >= 0);
  }
  if (startsWith(what, "create:")) {
    return outcome(::open(what.c_str() + 7, O_RDONLY | O_CREAT | O_CLOEXEC, 0600) >= 0);
  }
  if (startsWith(what, "mkdir:")) return outcome(::mkdir(what.c_str() + 6, 0700) == 0);
  if (what == "write-stdin") return outcome(::write(STDIN_FILENO, "x", 1) == 1);
  if (what == "setsid") return outcome(::setsid() >= 0);
  if (what == "setpgid") return outcome(::setpgid(0, 0) == 0);
  if (what == "ptrace") return outcome(::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr) == 0);
  if (what == "traceme") return outcome(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0);
  if (what == "signal-parent") return outcome(::kill(::getppid(), 0) == 0);
  if (what == "spin") {
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::sleep(1);
  }
  return 2;
}

// The bot's side: runs this probe's `spin` as the extractor and waits for its end.
int startSpinner(const char* self, const char* output) {
  tamberlin::ExtractorSettings settings;
  settings.program = self;
  settings.limits.wallSeconds = 60;
  tamberlin::Env::posix()->runProgram(tamberlin::extractorRun(settings, "spin", output));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--start-spinner") == 0) {
    return startSpinner(argv[0], argv[2]);
  }
  if (argc != 3 || std::strcmp(argv[1], "--extract-text") != 0) return 2;
  if (!tamberlin::enterExtractSandbox()) return 1;
  return attempt(argv[2]);
}
