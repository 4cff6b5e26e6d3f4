// FlakyLink: a TCP proxy on loopback between the bot and the server that a test can break the
// way real links break: black-holed (nothing forwarded either way, sockets left open, as a NAT
// that forgot the connection or a cable pulled) or cut (every connection reset at once).
//
// Contract
// - start() listens on 127.0.0.1:`port` and forwards each accepted connection to
//   127.0.0.1:`target`; true once it listens. A thread of its own forwards; the destructor
//   stops it and closes every socket (bounded), also when a test fails.
// - blackHole(true) stops forwarding: what either side sends stays unread in the kernel; new
//   connections are accepted but not forwarded either. blackHole(false) forwards again, in
//   order, what was held.
// - muteServer(true) stops forwarding only what the server sends (the client's stanzas still
//   reach it, its answers and acknowledgements do not); muteServer(false) forwards them again.
// - cut() resets every connection now open (both sides see a reset or an end) and forwards
//   again; later connections are forwarded as usual.
// - Threads: the calls above from the test's thread; the forwarding thread owns the sockets.
#ifndef TAMBERLIN_TESTS_RIG_FLAKY_LINK_H_
#define TAMBERLIN_TESTS_RIG_FLAKY_LINK_H_

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace rig {

class FlakyLink {
 public:
  FlakyLink(int port, int target) : port_(port), target_(target) {}
  ~FlakyLink();
  FlakyLink(const FlakyLink&) = delete;
  FlakyLink& operator=(const FlakyLink&) = delete;

  bool start(std::string* error);
  void blackHole(bool on) { blackHoled_ = on; }
  void muteServer(bool on) { serverMuted_ = on; }
  void cut() { cutRequested_ = true; }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
  };
  void run();
  void closePairs(bool reset);

  const int port_;
  const int target_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> blackHoled_{false};
  std::atomic<bool> serverMuted_{false};
  std::atomic<bool> cutRequested_{false};
  std::atomic<int> accepted_{0};
  std::vector<Pair> pairs_;  // the forwarding thread's
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_FLAKY_LINK_H_
