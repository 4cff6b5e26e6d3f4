// The POSIX Env: the real clocks, sleep, threads, programs, folders and console of the process.
// It keeps no state, so one object serves every thread.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "base/env.h"
#include "base/file_descriptor.h"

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
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == begin ? "." : folders.substr(begin, end - begin);
    std::string candidate = folder + "/" + program;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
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

  bool runProgram(const std::vector<std::string>& arguments, const std::string& logFile) override;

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

bool PosixEnv::runProgram(const std::vector<std::string>& arguments, const std::string& logFile) {
  if (arguments.empty()) return false;
  const std::string program = findProgram(arguments.front());
  if (program.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The log is locked before it is emptied, and the lock goes with it to the child: it lasts as
  // long as the program holds its output open, even past the end of this process. So a
  // program left running by an earlier start of the process (the same log) is waited for here
  // instead of raced for the same file.
  FileDescriptor log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (log.get() < 0) return false;
  while (::flock(log.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  if (::ftruncate(log.get(), 0) != 0) return false;
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return false;

  // fork() rather than posix_spawn(), which cannot set the child's umask; changing the process's
  // own umask around a spawn would race with the other threads. Between fork() and exec the
  // child makes only async-signal-safe calls, and it never returns into our code.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::umask(kChildUmask);
    // Its own standard streams and nothing else: not the chat socket, not the database, not
    // another worker's files.
    if (::dup2(input.get(), STDIN_FILENO) < 0 || ::dup2(log.get(), STDOUT_FILENO) < 0 ||
        ::dup2(log.get(), STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
      for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) ::close(fd);  // a kernel without it
    }
    // An ignored SIGPIPE or a blocked signal would survive exec; the program gets the defaults.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Env* Env::posix() {
  // Never destroyed: detached threads may still use it while the process exits.
  static Env* env = new PosixEnv;
  return env;
}

}  // namespace tamberlin
