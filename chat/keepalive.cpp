/*
 * Records the times that reset, pingSent, answered and intake pass in, and pingDue and timedOut
 * judge from them; a pingSentMillis_ of -1 means no ping is outstanding.
 */
#include "chat/keepalive.h"

#include <algorithm>

namespace tamberlin {

void Keepalive::reset(int64_t now) {
  lastTrafficMillis_ = now;
  pingSentMillis_ = -1;
  acknowledged_ = 0;
  lastIntakeMillis_ = now;
}

void Keepalive::intake(uint64_t acknowledged, int64_t now) {
  // An unchanged count means the server took in nothing new, so the last intake time stays and the
  // time-out keeps running.
  if (acknowledged == acknowledged_) return;
  acknowledged_ = acknowledged;
  lastIntakeMillis_ = now;
}

bool Keepalive::pingDue(int64_t now) const {
  return pingSentMillis_ < 0 && now - lastTrafficMillis_ >= intervalMillis_;
}

void Keepalive::pingSent(int64_t now) {
  pingSentMillis_ = now;
  lastTrafficMillis_ = now;
}

void Keepalive::answered(int64_t now) {
  pingSentMillis_ = -1;
  lastTrafficMillis_ = now;
}

bool Keepalive::timedOut(int64_t now) const {
  // Example: ping sent at 1000, intake at 5000, timeout 10000: timed out only once now exceeds
  // 15000.
  return pingSentMillis_ >= 0 &&
         now - std::max(pingSentMillis_, lastIntakeMillis_) > timeoutMillis_;
}

}  // namespace tamberlin
