#include "bot/downloads.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>

extern char** environ;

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

// posix_spawn cannot set the child's umask, and changing the process's own around the spawn would
// race with the other workers. This fixed script sets it in the child and then becomes the
// program: the program's name and arguments arrive as "$0" and "$@", never as script text.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kPrivateMaskScript = "umask 077 && exec \"$0\" \"$@\"";

// A posix_spawn settings object, initialised on construction and destroyed with the scope.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSettings {
 public:
  SpawnSettings() { ok_ = Init(&value_) == 0; }
  ~SpawnSettings() {
    if (ok_) Destroy(&value_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool ok() const { return ok_; }
  T* get() { return &value_; }

 private:
  T value_;
  bool ok_ = false;
};

using SpawnFileActions = SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                       posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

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
        job.targetDir().empty() ? std::string(kDefaultDownloadFolder) : job.targetDir();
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
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 4);
  argv.push_back(const_cast<char*>(kShell));
  argv.push_back(const_cast<char*>("-c"));
  argv.push_back(const_cast<char*>(kPrivateMaskScript));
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

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return false;
  // The child gets its own standard streams and nothing else: not the chat socket, not the
  // database, not another worker's files.
  if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
          0 ||
      posix_spawn_file_actions_adddup2(actions.get(), log.get(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0) {
    return false;
  }
  // An ignored SIGPIPE would survive exec; the downloader gets the default back.
  sigset_t emptyMask;
  sigset_t defaultSignals;
  sigemptyset(&emptyMask);
  sigemptyset(&defaultSignals);
  sigaddset(&defaultSignals, SIGPIPE);
  if (posix_spawnattr_setsigmask(attributes.get(), &emptyMask) != 0 ||
      posix_spawnattr_setsigdefault(attributes.get(), &defaultSignals) != 0 ||
      posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) !=
          0) {
    return false;
  }

  pid_t child = -1;
  if (posix_spawn(&child, kShell, actions.get(), attributes.get(), argv.data(), environ) != 0) {
    return false;  // no shell (a missing program ends with status 127)
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
