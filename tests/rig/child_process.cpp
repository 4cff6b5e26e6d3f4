/*
 * Starts a test's program in a process group of its own, with standard output and error merged
 * into one pipe, and turns that output into lines the test waits on with bounded time-outs.
 * start() builds argv and the environment before fork(), so the child makes only system calls
 * before exec. readSome() is the only reader of the pipe, filling partial_ and lines_.
 * waitForLine(), nextLine(), collect() and waitExit() all drive it in short slices so their
 * deadlines hold. cursor_ marks how far waits have consumed, while lines_ keeps everything for
 * counts and transcripts. exited() notes the end without reaping, so pid_ still names the group
 * until the destructor kills the group and reaps.
 */
#include "tests/rig/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

namespace rig {
namespace {

using Clock = std::chrono::steady_clock;

// The destructor waits this long after SIGTERM, then kKillGrace after SIGKILL, which bounds it at
// about 5 s.
constexpr Millis kTermGrace{3000};
constexpr Millis kKillGrace{2000};

// Clamped to zero because a negative time-out would make poll() wait forever.
Millis remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
  return left.count() > 0 ? left : Millis(0);
}

void closeFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// The pointers point into `texts`, so `texts` must outlive them and stay unchanged; the trailing
// null ends the array as execve() needs.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Launch& launch, std::string* error) {
  if (launch.argv.empty()) {
    *error = "no program";
    return nullptr;
  }
  // Everything the child needs is built before fork(): after it, only async-signal-safe calls.
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& extra : launch.extraEnv) {
    // The key keeps its '=', so "HOME=/x" removes "HOME=..." entries but leaves "HOMEDIR=...", and
    // the later entry wins.
    const std::string key = extra.substr(0, extra.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
              env.end());
    env.push_back(extra);
  }
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(env);

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  // The output pipe is always made, the input pipe only with pipeStdin; a failure of the second
  // still closes the first.
  if (::pipe2(output, O_CLOEXEC) != 0 || (launch.pipeStdin && ::pipe2(input, O_CLOEXEC) != 0)) {
    *error = std::string("pipe: ") + std::strerror(errno);
    closeFd(&output[0]);
    closeFd(&output[1]);
    return nullptr;
  }
  // Taken before fork() so the child can tell whether its parent died before the death signal was
  // armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&input[0], &input[1], &output[0], &output[1]}) closeFd(fd);
    return nullptr;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent already gone would never send the death signal, so the child stops here instead.
    if (::getppid() != parent) ::_exit(127);
    const int in = launch.pipeStdin ? input[0] : ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
        ::dup2(output[1], STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
    // Static, so nothing is allocated after fork(); the size minus one leaves out the terminating
    // null.
    static const char kFailed[] = "exec failed\n";
    (void)!::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    ::_exit(127);
  }
  // Also from the parent, so the group exists before anyone signals it.
  ::setpgid(pid, pid);
  std::unique_ptr<ChildProcess> child(new (std::nothrow) ChildProcess());
  // Without an object to own it, the child is killed and reaped here so it is not left running.
  if (!child) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    *error = "out of memory";
    return nullptr;
  }
  child->name_ = launch.name.empty() ? launch.argv[0] : launch.name;
  child->pid_ = pid;
  // The parent's copy of the write end is closed, so a read sees end of output once the child and
  // whatever inherited the pipe close theirs.
  closeFd(&output[1]);
  child->outputFd_ = output[0];
  if (launch.pipeStdin) {
    closeFd(&input[0]);
    child->stdinFd_ = input[1];
  }
  return child;
}

ChildProcess::~ChildProcess() {
  closeStdin();
  if (!exited()) {
    signal(SIGTERM);
    const auto deadline = Clock::now() + kTermGrace;
    while (!exited() && Clock::now() < deadline) readSome(Millis(20));
    // exitCode_ is set only by exited(), so no value after the grace period means the process
    // ignored SIGTERM.
    if (!exitCode_) {
      signal(SIGKILL);
      const auto killDeadline = Clock::now() + kKillGrace;
      while (!exited() && Clock::now() < killDeadline) readSome(Millis(20));
    }
  }
  // The process is not reaped yet, so its id still names its group: whatever it left there (a
  // downloader, say) goes too, and no unrelated process can be hit.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, WNOHANG);
  }
  closeFd(&outputFd_);
}

// Loops over partial writes and retries on EINTR; any other failure or a zero write gives false.
bool ChildProcess::writeLine(const std::string& line) {
  if (stdinFd_ < 0) return false;
  const std::string data = line + "\n";
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(stdinFd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeStdin() {
  closeFd(&stdinFd_);
}

// True means more may come (time-out, EINTR, EAGAIN or data read); false means the output ended or
// failed.
bool ChildProcess::readSome(Millis timeout) {
  if (outputFd_ < 0) return false;
  pollfd fd{outputFd_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char chunk[4096];
  const ssize_t n = ::read(outputFd_, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  // At end of output an unfinished last line is still kept as a line.
  if (n == 0) {
    if (!partial_.empty()) lines_.push_back(partial_);
    partial_.clear();
    closeFd(&outputFd_);
    return false;
  }
  partial_.append(chunk, static_cast<size_t>(n));
  splitLines();
  return true;
}

// For partial_ "a\nb", this pushes "a" and leaves "b" waiting for its line end.
void ChildProcess::splitLines() {
  size_t newline;
  while ((newline = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, newline));
    partial_.erase(0, newline + 1);
  }
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match, Millis timeout,
                               std::string* found) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (cursor_ < lines_.size()) {
      const std::string& line = lines_[cursor_++];
      if (match(line)) {
        if (found) *found = line;
        return true;
      }
    }
    // Reads in slices of at most 100 ms so the deadline is checked between them; ended output also
    // stops the wait.
    if (Clock::now() >= deadline || !readSome(std::min(remaining(deadline), Millis(100)))) {
      // A last look at lines the final read may have delivered.
      while (cursor_ < lines_.size()) {
        const std::string& line = lines_[cursor_++];
        if (match(line)) {
          if (found) *found = line;
          return true;
        }
      }
      return false;
    }
  }
}

std::optional<std::string> ChildProcess::nextLine(Millis timeout) {
  std::string line;
  if (!waitForLine([](const std::string&) { return true; }, timeout, &line)) return std::nullopt;
  return line;
}

// Lines read here are not consumed: cursor_ stays put, so a later wait still sees them.
void ChildProcess::collect(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && readSome(std::min(remaining(deadline), Millis(100)))) {
  }
}

size_t ChildProcess::countLines(const std::string& exact) const {
  return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), exact));
}

size_t ChildProcess::countLinesStartingWith(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(
      lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string ChildProcess::transcript() const {
  std::string text = "--- " + name_ + " (pid " + std::to_string(pid_) + ")";
  if (exitCode_) text += ", exit code " + std::to_string(*exitCode_);
  text += "\n";
  for (const std::string& line : lines_) text += "  | " + line + "\n";
  if (!partial_.empty()) text += "  | " + partial_ + " (no line end)\n";
  return text;
}

void ChildProcess::signal(int signal) {
  if (pid_ > 0) ::kill(-pid_, signal);
}

bool ChildProcess::exited() {
  if (exitCode_) return true;
  if (pid_ <= 0) return false;
  // WNOWAIT leaves the process a zombie until the destructor, so pid_ stays ours to signal.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid_) {
    return false;
  }
  // A process ended by a signal gets 128 plus its number, so SIGKILL (9) gives 137.
  exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return true;
}

std::optional<int> ChildProcess::waitExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exited()) {
    if (Clock::now() >= deadline) return std::nullopt;
    // Reading keeps a chatty child from blocking on a full pipe.
    if (!readSome(std::min(remaining(deadline), Millis(20)))) {
      std::this_thread::sleep_for(Millis(10));
    }
  }
  // The rest of its output is in the pipe already (unless something it started holds the pipe).
  collect(Millis(200));
  return exitCode_;
}

bool ChildProcess::running() {
  return !exited();
}

}  // namespace rig
