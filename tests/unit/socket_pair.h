// A connected pair of local stream sockets with small kernel buffers, so that a test fills them
// with a few hundred kilobytes. Both ends close with the object.
#ifndef TAMBERLIN_TESTS_UNIT_SOCKET_PAIR_H_
#define TAMBERLIN_TESTS_UNIT_SOCKET_PAIR_H_

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class SocketPair {
 public:
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    near_ = fds[0];
    far_ = fds[1];
    const int size = 16 * 1024;
    ::setsockopt(near_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(far_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~SocketPair() {
    closeNear();
    closeFar();
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  bool ok() const { return near_ >= 0 && far_ >= 0; }
  // The end under test, and the end that plays the server.
  int near() const { return near_; }
  int far() const { return far_; }
  // Hands the near end to an owner that closes it.
  int releaseNear() {
    const int fd = near_;
    near_ = -1;
    return fd;
  }
  void closeNear() {
    if (near_ >= 0) ::close(near_);
    near_ = -1;
  }
  void closeFar() {
    if (far_ >= 0) ::close(far_);
    far_ = -1;
  }

  // What the far end can read right now, without waiting.
  std::string readFar() {
    std::string text;
    char chunk[8192];
    ssize_t n;
    while ((n = ::recv(far_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      text.append(chunk, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int near_ = -1;
  int far_ = -1;
};

// `size` bytes that differ from position to position, so that lost or reordered bytes show.
inline std::string patternBytes(size_t size, size_t seed = 0) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed + i / 26) % 26);
  return text;
}

#endif  // TAMBERLIN_TESTS_UNIT_SOCKET_PAIR_H_
