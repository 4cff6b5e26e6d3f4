// Loopback HTTP servers for download tests. Both listen on 127.0.0.1 only, at a free port, and
// are stopped by their destructors, also when a test fails.
//
// - LoopbackHttpServer: python3's http.server serving a folder. Its process dies with the test
//   process even after a crash (parent-death signal).
// - StallingHttpServer: accepts connections and holds them unanswered until release(), so a
//   test can act while downloads are surely in progress; then answers each with a fixed body.
//   answerOne() answers the oldest held connection alone, and the server counts how many it
//   held at once, so a test can step a pool of downloads through one by one.
#ifndef TAMBERLIN_TESTS_UNIT_HTTP_SERVER_H_
#define TAMBERLIN_TESTS_UNIT_HTTP_SERVER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace test_http {

using Clock = std::chrono::steady_clock;

// A listening TCP socket on 127.0.0.1 at a port the system picked; -1 on failure.
inline int listenOnLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// True when a GET of `path` on 127.0.0.1:`port` answers with status 200 (bounded: 5 s).
inline bool answersOk(int port, const std::string& path) {
  const int fd = loopback::connectTo(port);
  if (fd < 0) return false;
  std::string head;
  const std::string request = "GET /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    head = loopback::readUntil(fd, "\r\n");
  }
  ::close(fd);
  const size_t lineEnd = head.find("\r\n");
  return lineEnd != std::string::npos && head.substr(0, lineEnd).find(" 200 ") != std::string::npos;
}

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(const std::string& root) {
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "";
    if (python.empty()) return;
    // Only our own server serves this file, so a stranger that took the port is never mistaken
    // for it.
    const std::string sentinel = ".tamberlin-ready-" + std::to_string(::getpid());
    const std::string sentinelPath = root + "/" + sentinel;
    const int fd = ::open(sentinelPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::close(fd);
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) start(python, root, sentinel);
  }
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool ready() const { return port_ != 0; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  void start(const std::string& python, const std::string& root, const std::string& sentinel) {
    int port = 0;
    const int probe = listenOnLoopback(&port);
    if (probe < 0) return;
    ::close(probe);  // the port is free now; the server takes it right away (or we retry)
    const std::string portText = std::to_string(port);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      const char* argv[] = {"python3",     "-m",         "http.server",    "--bind", "127.0.0.1",
                            "--directory", root.c_str(), portText.c_str(), nullptr};
      ::execv(python.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    pid_ = child;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // could not bind: try another port
        pid_ = -1;
        return;
      }
      if (loopback::acceptsConnections(port) && answersOk(port, sentinel)) {
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

class StallingHttpServer {
 public:
  StallingHttpServer() {
    listener_ = listenOnLoopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~StallingHttpServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  StallingHttpServer(const StallingHttpServer&) = delete;
  StallingHttpServer& operator=(const StallingHttpServer&) = delete;

  bool ready() const { return listener_ >= 0; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  // Waits (bounded) until `count` connections are held; true when they are.
  bool waitForConnections(size_t count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
  }

  // Waits (bounded) until exactly `count` connections are held unanswered; true when they are.
  bool waitForHeld(size_t count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_.size() == count; });
  }

  // Answers the oldest held connection with `body`; false when none is held.
  bool answerOne(const std::string& body) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (held_.empty()) return false;
      fd = held_.front();
      held_.erase(held_.begin());
    }
    const std::string path = answer(fd, body);
    std::lock_guard<std::mutex> lock(mutex_);
    answeredPaths_.push_back(path);
    changed_.notify_all();
    return true;
  }

  // Connections accepted so far; the most held unanswered at one time; the paths answered by
  // answerOne(), in order ("/name").
  size_t accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
  }
  size_t mostHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostHeld_;
  }
  std::vector<std::string> answeredPaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answeredPaths_;
  }

  // From now on every held and every new connection gets "200 OK" with `body`, then is closed.
  void release(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
    released_ = true;
  }

 private:
  void serve() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (released_) {
          for (int fd : held_) answer(fd, body_);
          held_.clear();
          changed_.notify_all();
        }
      }
      pollfd listening{listener_, POLLIN, 0};
      if (::poll(&listening, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(fd);
      ++accepted_;
      if (held_.size() > mostHeld_) mostHeld_ = held_.size();
      changed_.notify_all();
    }
  }

  // Reads the request head (bounded), writes the response and closes. The requested path.
  static std::string answer(int fd, const std::string& body) {
    const std::string head = loopback::readUntil(fd, "\r\n\r\n");
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
    ssize_t ignored = ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    (void)ignored;
    ::close(fd);
    const size_t start = head.find(' ');
    const size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> held_;
  size_t accepted_ = 0;
  size_t mostHeld_ = 0;
  std::vector<std::string> answeredPaths_;
  bool released_ = false;
  bool stopping_ = false;
  std::string body_;
};

}  // namespace test_http

#endif  // TAMBERLIN_TESTS_UNIT_HTTP_SERVER_H_
