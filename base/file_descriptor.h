// FileDescriptor: owns one open file descriptor and closes it when it goes.
//
// Contract
// - A negative descriptor owns nothing. Not copyable. One object, one thread.
// - close() closes at once and tells whether the close succeeded (a failed close can lose
//   written data); afterwards the object owns nothing.
#ifndef TAMBERLIN_BASE_FILE_DESCRIPTOR_H_
#define TAMBERLIN_BASE_FILE_DESCRIPTOR_H_

#include <unistd.h>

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

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_FILE_DESCRIPTOR_H_
