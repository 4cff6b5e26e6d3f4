// Small loopback socket helpers shared by the test servers. Every wait is bounded.
#ifndef TAMBERLIN_TESTS_SUPPORT_LOOPBACK_H_
#define TAMBERLIN_TESTS_SUPPORT_LOOPBACK_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace loopback {

// A socket connected to 127.0.0.1:`port`, or -1. The caller closes it.
inline int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when something accepts connections on 127.0.0.1:`port`.
inline bool acceptsConnections(int port) {
  const int fd = connectTo(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// What `fd` sends until the text holds `terminator`, the peer closes, or 5 s have passed.
inline std::string readUntil(int fd, const std::string& terminator) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (text.find(terminator) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[1024];
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace loopback

#endif  // TAMBERLIN_TESTS_SUPPORT_LOOPBACK_H_
