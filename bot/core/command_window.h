// CommandWindow: when the owner's messages are taken as commands. The phrase opens the window;
// every accepted message keeps it open for kSeconds more; without one it closes.
//
// Contract
// - Seconds are those of the monotonic clock (they may be negative: a stamp older than the
//   machine's uptime). The window starts closed at start() (the bot's start) and stays closed
//   until a phrase.
// - A message counts as sent inside the window only when its time lies between the phrase that
//   opened the window and kSeconds after the last accepted message, both ends included. A time
//   before that phrase is outside, and so is a time before the bot's start, unless a phrase the
//   server held from before the start opened the window earlier still.
// - A message's time is now, unless it carries a delay stamp written by the owner's server (its
//   `from` is the server's domain, as offline storage writes it; not the bot's own account, as
//   prosody writes it in whole seconds on what it kept for the session, which could put a
//   command before the phrase sent in the same second) for a time no later than the bot's last
//   login: the server held it while the bot was away, and it is
//   then judged by its stamp, carried over to the monotonic clock by its age on the wall clock. Any
//   other stamp (the client's own, one from anyone else, one from after the login, one that cannot
//   be read) is not believed. A stamp from the future counts as now. Before the first login (a bot
//   driven without a server) the login sets no bound.
// - heldFromBefore(): the message carries a delay stamp (any writer's), and either the last
//   login started a new session (which gets only what the server held while the bot was away:
//   offline storage, or a session it lost) or the stamp lies before the session began (the last
//   login that was not a resumption, less a second: stamps often carry whole seconds). A message
//   the server kept in the session through an outage and sent again on its resumption carries
//   the server's stamp from within the session (prosody writes it in the bot's account's name,
//   ejabberd in its domain's): not held from before. A stamp that cannot be read, or any stamp
//   before the first login, counts as from before.
// - A phrase at a time inside the window keeps it open; at a time after the window closed it
//   opens a new one; at a time before the window opened (held, and older) it changes nothing.
// - Pure state, no clock of its own: the caller passes every time. Chat thread only.
#ifndef TAMBERLIN_BOT_CORE_COMMAND_WINDOW_H_
#define TAMBERLIN_BOT_CORE_COMMAND_WINDOW_H_

#include <cstdint>
#include <optional>
#include <string>

#include "chat/message_facts.h"

namespace tamberlin {

class CommandWindow {
 public:
  static constexpr int64_t kSeconds = 900;

  // The bot starts, its owner's server being `serverDomain` (the normalised domain of the
  // owner's account) and its own account `botAccount` (a normalised bare JID; "": none): closed,
  // nothing remembered.
  void start(std::string serverDomain, std::string botAccount = std::string());
  // The bot logged in at `monotonicMillis`; `resumed`: it resumed its session (stream
  // management) rather than starting a new one.
  void loggedIn(int64_t monotonicMillis, bool resumed = false);

  // The monotonic second at which a message with `facts` was sent, as the window judges it,
  // given the clocks' readings now.
  int64_t sentSecond(const MessageFacts& facts, int64_t monotonicMillis, int64_t wallMillis) const;
  // True when the message with `facts` was held by the server from before the bot's session
  // began, given the clocks' readings now.
  bool heldFromBefore(const MessageFacts& facts, int64_t monotonicMillis, int64_t wallMillis) const;
  // True when a message sent at `second` lies inside the window.
  bool openAt(int64_t second) const;

  // The phrase, sent at `second`.
  void phrase(int64_t second);
  // A message sent at `second`, inside the window, was accepted: the window stays open for
  // kSeconds after the latest of them.
  void accepted(int64_t second);

 private:
  // The stamp of `facts` the window believes, in milliseconds since 1970; none when none.
  std::optional<int64_t> believedStamp(const MessageFacts& facts) const;

  std::string serverDomain_;
  std::string botAccount_;
  std::optional<int64_t> loginMillis_;
  std::optional<int64_t> sessionStartMillis_;  // the last login that was not a resumption
  bool resumedLogin_ = false;                  // the last login resumed the session
  std::optional<int64_t> openedAt_;  // the phrase that opened the window; none: never opened
  int64_t lastAccepted_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_COMMAND_WINDOW_H_
