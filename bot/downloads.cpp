#include "bot/downloads.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/defaults.h"

namespace tamberlin {

DownloadJob::DownloadJob(const std::string& link, const std::string& listFile,
                         std::shared_ptr<ReplyQueue> outbox, const std::string& targetDir,
                         DownloadTicket ticket)
    : listFile_(listFile), outbox_(std::move(outbox)), ticket_(std::move(ticket)) {
  if (!listFile_.empty()) {
    targetDir_ = targetDir;
    link_ = link;
  }
}

void DownloadJob::report(std::string text) const {
  if (outbox_) outbox_->push(std::move(text));
}

namespace {

// Files and folders the bot makes are its user's alone.
constexpr mode_t kPrivateFileMode = 0600;

// The program runs under this umask whatever the bot's own is, so what it saves is private.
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (a failed close can lose written data).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool runDownload(const DownloadJob& job) {
  bool succeeded = false;
  if (!job.listFile().empty()) {
    const std::string folder =
        job.targetDir().empty() ? std::string("./") + kDefaultDownloadFolder : job.targetDir();
    const std::string log = logFileFor(job.listFile());
    std::vector<std::string> arguments = {kDownloaderProgram, "-i", job.listFile(), "-P", folder};
    // A log means an earlier start ran this link: go on with what that run saved.
    struct stat info;
    if (::stat(log.c_str(), &info) == 0) arguments.insert(arguments.begin() + 1, "-c");
    succeeded = runProgram(arguments, log);
  }
  job.report((succeeded ? "Download succeeded: " : "Download failed: ") + job.link());
  return succeeded;
}

std::string writeListFile(const std::string& folder, const std::string& link, int32_t* next) {
  if (next == nullptr || *next < 0) return std::string();
  for (int32_t n = *next; n < std::numeric_limits<int32_t>::max(); ++n) {
    std::string path = folder + std::to_string(n) + ".txt";
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;  // maybe still read by an earlier downloader
      return std::string();
    }
    if (!writeAll(file.get(), link.data(), link.size()) || !file.close()) return std::string();
    *next = n + 1;
    return path;
  }
  return std::string();
}

std::string logFileFor(const std::string& listFile) {
  static const std::string kListSuffix = ".txt";
  if (listFile.size() >= kListSuffix.size() &&
      listFile.compare(listFile.size() - kListSuffix.size(), kListSuffix.size(), kListSuffix) ==
          0) {
    return listFile.substr(0, listFile.size() - kListSuffix.size()) + ".log";
  }
  return listFile + ".log";
}

bool runProgram(const std::vector<std::string>& arguments, const std::string& logFile) {
  if (arguments.empty()) return false;
  const std::string program = findProgram(arguments.front());
  if (program.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The log is locked before it is emptied, and the lock goes with it to the child: it lasts as
  // long as the program holds its output open, even past the end of this process. So a
  // downloader left running by an earlier start of the bot (the same list file, the same log) is
  // waited for here instead of raced for the same file.
  FileDescriptor log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (log.get() < 0) return false;
  while (::flock(log.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  if (::ftruncate(log.get(), 0) != 0) return false;
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return false;

  // fork() rather than posix_spawn(), which cannot set the child's umask; changing the process's
  // own umask around a spawn would race with the other workers. Between fork() and exec the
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

}  // namespace tamberlin
