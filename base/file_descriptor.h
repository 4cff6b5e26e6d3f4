// FileDescriptor: owns one open file descriptor and closes it when it goes.
//
// Contract
// - A negative descriptor owns nothing. Not copyable. One object, one thread.
// - close() closes at once and tells whether the close succeeded (a failed close can lose
//   written data); afterwards the object owns nothing.
// - writeAll() writes the whole of `data` to `fd`, going on after interruptions and short
//   writes; false on the first error (errno tells it).
#ifndef TAMBERLIN_BASE_FILE_DESCRIPTOR_H_
#define TAMBERLIN_BASE_FILE_DESCRIPTOR_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tamberlin {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  int fd_;
};

inline bool writeAll(int fd, const char* data, size_t size) {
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

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_FILE_DESCRIPTOR_H_
