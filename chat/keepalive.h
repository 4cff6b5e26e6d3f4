// Keepalive: when to ping the server, and when an unanswered ping means the connection is dead.
//
// Contract
// - Bookkeeping only, over the millisecond clock the caller passes in; no I/O. One thread.
// - A ping is due once `interval` has passed without traffic: our own sending, or the answer to
//   the last ping.
// - An outstanding ping times out once `timeout` has passed since the later of its sending and
//   the server's last intake of our output (its acknowledged byte count growing). The server
//   answers a ping only after it has read it, behind everything we sent before; a server that
//   is still reading a long answer of ours is busy, not dead. One that takes in nothing for the
//   whole time-out is dead, backlog or not.
#ifndef TAMBERLIN_CHAT_KEEPALIVE_H_
#define TAMBERLIN_CHAT_KEEPALIVE_H_

#include <cstdint>

namespace tamberlin {

class Keepalive {
 public:
  Keepalive(int64_t intervalMillis, int64_t timeoutMillis)
      : intervalMillis_(intervalMillis), timeoutMillis_(timeoutMillis) {}

  // A new connection at `now`: no ping outstanding, nothing acknowledged yet.
  void reset(int64_t now);
  // We sent something other than the ping at `now`.
  void sent(int64_t now) { lastTrafficMillis_ = now; }
  // The server has acknowledged `acknowledged` bytes of our output in all, as seen at `now`.
  void intake(uint64_t acknowledged, int64_t now);
  // True when a ping should go out; the caller sends it and calls pingSent().
  bool pingDue(int64_t now) const;
  void pingSent(int64_t now);
  // The server answered the ping (an error answer counts: the server is there).
  void answered(int64_t now);
  // True while a ping (or another request the server must answer) is outstanding.
  bool waiting() const { return pingSentMillis_ >= 0; }
  // True when the outstanding ping has waited too long.
  bool timedOut(int64_t now) const;

 private:
  int64_t intervalMillis_;
  int64_t timeoutMillis_;
  int64_t lastTrafficMillis_ = 0;
  int64_t pingSentMillis_ = -1;  // -1: no ping outstanding
  uint64_t acknowledged_ = 0;
  int64_t lastIntakeMillis_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_KEEPALIVE_H_
