#include "app/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tamberlin {

namespace {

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
  if (mkdtemp(&pattern[0]) != nullptr) staging_ = pattern;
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
}

bool StagedFiles::add(const std::string& name, const std::string& contents,
                      const std::string& finalPath, std::string* error) {
  if (staging_.empty()) {
    *error = describe("no staging folder could be made in " + folder_, EACCES);
    return false;
  }
  const std::string path = staged(name);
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
