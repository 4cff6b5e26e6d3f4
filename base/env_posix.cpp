// The POSIX Env: the real clocks, sleep, threads, programs, folders and console of the process.
// It keeps no state, so one object serves every thread.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "base/env.h"
#include "base/file_descriptor.h"

extern char** environ;

namespace tamberlin {

namespace {

// Files and folders the program makes are its user's alone.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// A program runs under this umask whatever the process's own is, so what it saves is private.
constexpr mode_t kChildUmask = 077;

// The full path of `program`: itself when it names a path, otherwise the first executable file
// of that name in PATH. Empty when there is none. Resolved before fork(), because between fork()
// and exec a child of a threaded process may only make async-signal-safe calls.
std::string findProgram(const std::string& program) {
  if (program.empty()) return std::string();
  auto isExecutableFile = [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    return isExecutableFile(program) ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == begin ? "." : folders.substr(begin, end - begin);
    std::string candidate = folder + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    begin = end + 1;
  }
  return std::string();
}

void* threadMain(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

class PosixEnv : public Env {
 public:
  int64_t monotonicMillis() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  int64_t wallMillis() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  void sleepSeconds(int seconds) override {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }

  bool startDetachedThread(std::function<void()> body) override {
    // The new thread owns its body, handed over on the heap.
    std::unique_ptr<std::function<void()>> owned(new (std::nothrow)
                                                     std::function<void()>(std::move(body)));
    if (!owned) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool started = false;
    if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0) {
      pthread_t thread;
      started = pthread_create(&thread, &attributes, threadMain, owned.get()) == 0;
    }
    pthread_attr_destroy(&attributes);
    if (started) owned.release();  // the thread owns it now
    return started;
  }

  using Env::runProgram;
  ProgramOutcome runProgram(const ProgramRun& run) override;

  bool makeFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), kPrivateFolderMode) == 0) return true;
    struct stat info;
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  void consoleLine(const std::string& text) override {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
};

// The environment of a child: this process's (when `inherit`), with each "NAME=value" of
// `changes` replacing the variable of that name or added. Built before fork(), like everything
// the child reads.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes, bool inherit) {
  std::vector<std::string> result;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = inherit ? environ : nullptr; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || nameOf(change) == nameOf(text);
    if (!replaced) result.push_back(text);
  }
  for (const std::string& change : changes) result.push_back(change);
  return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

void setLimit(int resource, rlim_t value) {
  const struct rlimit limit = {value, value};
  ::setrlimit(resource, &limit);
}

// A descriptor that becomes readable when `child` ends, or -1 on a kernel without pidfds.
int processDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// Waits until `child` has ended, without reaping it (its process group stays addressable), or
// until `deadline` on the monotonic clock (milliseconds; negative: none). False on time-out.
bool waitForEnd(pid_t child, int64_t deadline, Env* env) {
  FileDescriptor process(processDescriptor(child));
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - env->monotonicMillis();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left, 1000));
    }
    if (process.get() >= 0) {
      pollfd ended = {process.get(), POLLIN, 0};
      const int ready = ::poll(&ended, 1, timeout);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) process.close();  // fall back to polling below
      continue;
    }
    siginfo_t info = {};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProgramOutcome PosixEnv::runProgram(const ProgramRun& run) {
  ProgramOutcome outcome;
  if (run.arguments.empty()) return outcome;
  const std::string program = findProgram(run.arguments.front());
  if (program.empty()) return outcome;
  std::vector<std::string> arguments = run.arguments;
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<std::string> environment = childEnvironment(run.environment, run.inheritEnvironment);
  std::vector<char*> envp = pointersTo(environment);
  const ProgramLimits& limits = run.limits;
  const bool ownGroup = limits.wallSeconds > 0;

  // The output is locked before it is emptied, and the lock goes with it to the child: it lasts
  // as long as the program holds its output open, even past the end of this process. So a
  // program left running by an earlier start of the process (the same file) is waited for here
  // instead of raced for the same file.
  FileDescriptor output(
      ::open(run.outputFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (output.get() < 0) return outcome;
  while (::flock(output.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return outcome;
  }
  if (::ftruncate(output.get(), 0) != 0) return outcome;
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return outcome;
  FileDescriptor discard(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (discard.get() < 0) return outcome;
  const int errors = run.discardErrors ? discard.get() : output.get();

  // fork() rather than posix_spawn(), which cannot set the child's umask or limits; changing the
  // process's own umask around a spawn would race with the other threads. Between fork() and
  // exec the child makes only async-signal-safe calls, and it never returns into our code.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return outcome;
  if (child == 0) {
    if (run.endsWithCaller) {
      // Goes with the calling thread; and if that ended before this line, go now.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
      if (::getppid() != parent) ::_exit(127);
    }
    ::umask(kChildUmask);
    // A group of its own, so that the wall-clock limit ends whatever the program started too.
    if (ownGroup) ::setpgid(0, 0);
    // Its own standard streams and nothing else: not the chat socket, not the database, not
    // another worker's files.
    if (::dup2(input.get(), STDIN_FILENO) < 0 || ::dup2(output.get(), STDOUT_FILENO) < 0 ||
        ::dup2(errors, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
      for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) ::close(fd);  // a kernel without it
    }
    // The soft processor limit sends SIGXCPU; one second later the hard one kills.
    if (limits.cpuSeconds > 0) {
      const struct rlimit cpu = {static_cast<rlim_t>(limits.cpuSeconds),
                                 static_cast<rlim_t>(limits.cpuSeconds) + 1};
      ::setrlimit(RLIMIT_CPU, &cpu);
    }
    if (limits.addressSpaceBytes > 0) setLimit(RLIMIT_AS, limits.addressSpaceBytes);
    if (limits.outputBytes > 0) setLimit(RLIMIT_FSIZE, limits.outputBytes);
    // A program stopped by a limit leaves no core file behind.
    setLimit(RLIMIT_CORE, 0);
    // An ignored signal or a blocked one would survive exec; the program gets the defaults.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    ::sigaction(SIGXCPU, &defaultAction, nullptr);
    ::sigaction(SIGXFSZ, &defaultAction, nullptr);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (ownGroup) {
    // Also here: whichever side runs first, the group exists before it is killed.
    ::setpgid(child, child);
    const int64_t deadline = monotonicMillis() + int64_t{limits.wallSeconds} * 1000;
    const bool ended = waitForEnd(child, deadline, this);
    // The program has not been reaped yet, so its group id cannot name anybody else's.
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    if (!ended) outcome.end = ProgramOutcome::End::kTimedOut;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return ProgramOutcome{};
  }
  if (outcome.end == ProgramOutcome::End::kTimedOut) return outcome;
  if (WIFEXITED(status)) {
    outcome.end = ProgramOutcome::End::kExited;
    outcome.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.end = ProgramOutcome::End::kSignalled;
    outcome.code = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

Env* Env::posix() {
  // Never destroyed: detached threads may still use it while the process exits.
  static Env* env = new PosixEnv;
  return env;
}

}  // namespace tamberlin
