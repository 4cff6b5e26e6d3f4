#include "tests/rig/flaky_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rig {

namespace {

constexpr int kPollMillis = 20;

sockaddr_in loopback(int port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Copies what `from` has to `to`; false when either side is gone.
bool forward(int from, int to) {
  char buffer[16384];
  const ssize_t size = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
  if (size == 0) return false;
  if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  ssize_t done = 0;
  while (done < size) {
    const ssize_t written =
        ::send(to, buffer + done, static_cast<size_t>(size - done), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno != EAGAIN && errno != EINTR) return false;
      pollfd wait{to, POLLOUT, 0};
      ::poll(&wait, 1, kPollMillis);
      continue;
    }
    done += written;
  }
  return true;
}

// Passes on what `from` has already received, without waiting: the bytes a side sent before it
// ended still reach the other side, as over a real link (a server's closing error, say).
void passOnTheRest(int from, int to) {
  char buffer[16384];
  ssize_t size;
  while ((size = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    if (::send(to, buffer, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT) != size) return;
  }
}

void closeSocket(int fd, bool reset) {
  if (fd < 0) return;
  if (reset) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(fd);
}

}  // namespace

FlakyLink::~FlakyLink() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  closePairs(true);
  if (listener_ >= 0) ::close(listener_);
}

bool FlakyLink::start(std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port_);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    *error = std::string("flaky link: cannot listen: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void FlakyLink::closePairs(bool reset) {
  for (const Pair& pair : pairs_) {
    closeSocket(pair.client, reset);
    closeSocket(pair.server, reset);
  }
  pairs_.clear();
}

void FlakyLink::run() {
  while (!stop_) {
    if (cutRequested_.exchange(false)) closePairs(true);
    std::vector<pollfd> watch;
    watch.push_back({listener_, POLLIN, 0});
    const bool forwarding = !blackHoled_;
    const bool fromServer = forwarding && !serverMuted_;
    if (forwarding) {
      for (const Pair& pair : pairs_) {
        watch.push_back({pair.client, POLLIN, 0});
        // A muted server's side is not read: what it sends waits in the kernel.
        watch.push_back({pair.server, static_cast<short>(fromServer ? POLLIN : 0), 0});
      }
    }
    // A connection accepted below was not polled: it is forwarded from the next turn on.
    const size_t watched = forwarding ? pairs_.size() : 0;
    if (::poll(watch.data(), watch.size(), kPollMillis) < 0) continue;
    if (watch[0].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ++accepted_;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(target_);
        if (server >= 0 &&
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
          pairs_.push_back({client, server});
        } else {
          closeSocket(server, false);
          closeSocket(client, true);
        }
      }
    }
    if (!forwarding) continue;
    std::vector<Pair> alive;
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const Pair& pair = pairs_[i];
      bool ok = true;
      if (i < watched && watch[1 + 2 * i].revents) ok = forward(pair.client, pair.server);
      if (ok && fromServer && i < watched && watch[2 + 2 * i].revents) {
        ok = forward(pair.server, pair.client);
      }
      if (ok) {
        alive.push_back(pair);
      } else {
        // One side ended: the other sees the end too, as through a real link.
        if (fromServer) passOnTheRest(pair.server, pair.client);
        ::shutdown(pair.client, SHUT_RDWR);
        ::shutdown(pair.server, SHUT_RDWR);
        closeSocket(pair.client, false);
        closeSocket(pair.server, false);
      }
    }
    pairs_.swap(alive);
  }
}

}  // namespace rig
