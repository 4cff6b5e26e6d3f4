#include "app/staged_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tamberlin {

namespace {

// What the signal handler removes: NUL-terminated paths, written only while the handlers are not
// installed or the signals are blocked.
char gStaging[PATH_MAX];
char gStaged[StagedFiles::kMaxFiles][PATH_MAX];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];

int indexOf(int signal) {
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] == signal) return i;
  }
  return 0;
}

// An interrupted run must not leave the staged secrets behind: remove them, then let the signal
// do what it did before.
extern "C" void removeStagingAndReraise(int signal) {
  for (char* path : gStaged) {
    if (path[0] != '\0') unlink(path);
  }
  if (gStaging[0] != '\0') rmdir(gStaging);
  sigaction(signal, &gPrevious[indexOf(signal)], nullptr);
  raise(signal);
}

void blockSignals(bool block, sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  if (block) {
    sigprocmask(SIG_BLOCK, &set, saved);
  } else {
    sigprocmask(SIG_SETMASK, saved, nullptr);
  }
}

void copyPath(const std::string& path, char* out) {
  const size_t length = path.size() < PATH_MAX ? path.size() : PATH_MAX - 1;
  std::memcpy(out, path.data(), length);
  out[length] = '\0';
}

std::string describe(const std::string& what, int error) {
  return what + " (" + std::strerror(error) + ")";
}

// True when `path` is a regular file of `contents`, mode 0600 and the process's own.
bool alreadyHolds(const std::string& path, const std::string& contents) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if ((status.st_mode & 07777) != 0600 || status.st_uid != geteuid()) return false;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return file.good() || file.eof() ? text.str() == contents : false;
}

void syncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace

StagedFiles::StagedFiles(const std::string& folder) : folder_(folder) {
  std::string pattern = folder + "/.staged-XXXXXX";
  // mkdtemp makes it 0700: the secrets in it are never readable by others, not even briefly.
  if (pattern.size() >= PATH_MAX || mkdtemp(&pattern[0]) == nullptr) return;
  staging_ = pattern;
  copyPath(staging_, gStaging);
  for (char* path : gStaged) path[0] = '\0';
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &gPrevious[i]);
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = removeStagingAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    sigaction(kSignals[i], &action, nullptr);
  }
}

StagedFiles::~StagedFiles() {
  if (staging_.empty()) return;
  for (const File& file : files_) {
    const std::string path = staged(file.name);
    // The staged secrets are overwritten before they go, as far as the file system allows.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor >= 0) {
      if (ftruncate(descriptor, 0) == 0) fsync(descriptor);
      close(descriptor);
    }
    unlink(path.c_str());
  }
  rmdir(staging_.c_str());
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  gStaging[0] = '\0';
}

bool StagedFiles::add(const std::string& name, const std::string& contents,
                      const std::string& finalPath, std::string* error) {
  if (staging_.empty()) {
    *error = describe("no staging folder could be made in " + folder_, EACCES);
    return false;
  }
  const std::string path = staged(name);
  if (files_.size() >= static_cast<size_t>(kMaxFiles) || path.size() >= PATH_MAX) {
    *error = describe(path + " cannot be written", ENAMETOOLONG);
    return false;
  }
  // Known to the handler before the file exists, so an interruption in between leaves none.
  sigset_t saved;
  blockSignals(true, &saved);
  copyPath(path, gStaged[files_.size()]);
  blockSignals(false, &saved);
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    *error = describe(path + " cannot be written", errno);
    return false;
  }
  files_.push_back(File{name, contents, finalPath});
  size_t done = 0;
  bool written = fchmod(descriptor, 0600) == 0;
  while (written && done < contents.size()) {
    const ssize_t n = write(descriptor, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  const int writeError = errno;
  written = written && fsync(descriptor) == 0;
  close(descriptor);
  if (!written) {
    *error = describe(path + " cannot be written", writeError);
    return false;
  }
  return true;
}

bool StagedFiles::commit(std::vector<std::string>* changed, std::string* error) {
  changed->clear();
  for (const File& file : files_) {
    if (alreadyHolds(file.finalPath, file.contents)) continue;
    if (rename(staged(file.name).c_str(), file.finalPath.c_str()) != 0) {
      *error = describe(file.finalPath + " cannot be replaced", errno);
      return false;
    }
    changed->push_back(file.finalPath);
  }
  syncFolder(folder_);
  return true;
}

}  // namespace tamberlin
