#include "bot/core/command_window.h"

#include <algorithm>
#include <utility>

namespace tamberlin {

namespace {

// Rounded down also before the clock's zero.
int64_t secondOf(int64_t millis) {
  return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

}  // namespace

void CommandWindow::start(std::string serverDomain, std::string botAccount) {
  serverDomain_ = std::move(serverDomain);
  botAccount_ = std::move(botAccount);
  loginMillis_.reset();
  sessionStartMillis_.reset();
  resumedLogin_ = false;
  openedAt_.reset();
  lastAccepted_ = 0;
}

void CommandWindow::loggedIn(int64_t monotonicMillis, bool resumed) {
  loginMillis_ = monotonicMillis;
  resumedLogin_ = resumed && sessionStartMillis_.has_value();
  if (!resumedLogin_) sessionStartMillis_ = monotonicMillis;
}

bool CommandWindow::heldFromBefore(const MessageFacts& facts, int64_t monotonicMillis,
                                   int64_t wallMillis) const {
  if (!facts.delayed) return false;
  // Only a resumption brings what the server kept for the session; a new session gets only what
  // it held while the bot was away (offline storage, or a session it lost).
  if (!resumedLogin_ || facts.delays.empty()) return true;
  for (const MessageFacts::Delay& delay : facts.delays) {
    if (!delay.stampMillis) return true;
    const int64_t sent = monotonicMillis - (wallMillis - *delay.stampMillis);
    if (sent < *sessionStartMillis_ - 1000) return true;
  }
  return false;
}

std::optional<int64_t> CommandWindow::believedStamp(const MessageFacts& facts) const {
  if (serverDomain_.empty()) return std::nullopt;
  for (const MessageFacts::Delay& delay : facts.delays) {
    if (delay.from == serverDomain_ && delay.stampMillis) return delay.stampMillis;
  }
  return std::nullopt;
}

int64_t CommandWindow::sentSecond(const MessageFacts& facts, int64_t monotonicMillis,
                                  int64_t wallMillis) const {
  const std::optional<int64_t> stamp = believedStamp(facts);
  if (!stamp) return secondOf(monotonicMillis);
  // A stamp from the future counts as now.
  const int64_t sent = monotonicMillis - std::max<int64_t>(0, wallMillis - *stamp);
  // Offline storage only holds what came while the bot was away: nothing after its login.
  if (loginMillis_ && sent > *loginMillis_) return secondOf(monotonicMillis);
  return secondOf(sent);
}

bool CommandWindow::openAt(int64_t second) const {
  return openedAt_ && second >= *openedAt_ && second - lastAccepted_ <= kSeconds;
}

void CommandWindow::phrase(int64_t second) {
  if (openAt(second)) {
    accepted(second);
  } else if (!openedAt_ || second > lastAccepted_) {
    openedAt_ = second;
    lastAccepted_ = second;
  }
}

void CommandWindow::accepted(int64_t second) {
  lastAccepted_ = std::max(lastAccepted_, second);
}

}  // namespace tamberlin
