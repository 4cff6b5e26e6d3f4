// The window on its own: which messages count as sent inside it, by the phrase, the last accepted
// message, the bot's logins and the delay stamps they carry, as a table of short stories.
#include "bot/core/command_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace tamberlin;

namespace {

// The wall clock at monotonic second 0 of the stories.
constexpr int64_t kWallAtZero = 1'800'000'000'000;

struct Event {
  enum Kind { kLogin, kPhrase, kMessage };
  Kind kind;
  int64_t now;  // monotonic second at which the event happens
  // A delay stamp it carries: the monotonic second it names, and who wrote it.
  std::optional<int64_t> stamp = std::nullopt;
  std::string writer = "localhost";
};

Event login(int64_t now) {
  return {Event::kLogin, now};
}
Event phrase(int64_t now, std::optional<int64_t> stamp = std::nullopt,
             std::string writer = "localhost") {
  return {Event::kPhrase, now, stamp, std::move(writer)};
}
Event message(int64_t now, std::optional<int64_t> stamp = std::nullopt,
              std::string writer = "localhost") {
  return {Event::kMessage, now, stamp, std::move(writer)};
}

// Runs the story; for each message, whether it counted as sent inside the window (and was
// accepted, as the bot accepts it).
std::vector<bool> run(const std::vector<Event>& story) {
  CommandWindow window;
  window.start("localhost", "bot@localhost");
  std::vector<bool> inside;
  for (const Event& event : story) {
    const int64_t monotonicMillis = event.now * 1000;
    if (event.kind == Event::kLogin) {
      window.loggedIn(monotonicMillis);
      continue;
    }
    MessageFacts facts;
    if (event.stamp) {
      facts.delayed = true;
      facts.delays.push_back({event.writer, kWallAtZero + *event.stamp * 1000});
    }
    const int64_t sent = window.sentSecond(facts, monotonicMillis, kWallAtZero + monotonicMillis);
    if (event.kind == Event::kPhrase) {
      window.phrase(sent);
      continue;
    }
    inside.push_back(window.openAt(sent));
    if (inside.back()) window.accepted(sent);
  }
  return inside;
}

// A stamp in 2001, as a forger writes it: 2026-12 lies about 811,000,000 s later.
constexpr int64_t k2001 = -811'000'000;

TEST(CommandWindowTest, WhatCountsAsSentInside) {
  struct Case {
    const char* what;
    std::vector<Event> story;
    std::vector<bool> inside;
  };
  const Case cases[] = {
      {"closed until the phrase", {login(0), message(50), phrase(100), message(100)}, {0, 1}},
      {"900 s after the last accepted message, not 901",
       {login(0), phrase(100), message(1000), message(1900), message(2801)},
       {1, 1, 0}},
      {"closed stays closed: a later message does not reopen it",
       {login(0), phrase(100), message(1001), message(1002)},
       {0, 0}},
      // The forged stamp an hour after the window closed, as each writer may put it.
      {"a client's own stamp of 2001 counts as now",
       {login(0), phrase(100), message(200), message(4700, k2001, "")},
       {1, 0}},
      {"a stamp of 2001 from the server's domain lies before the phrase",
       {login(0), phrase(100), message(200), message(4700, k2001)},
       {1, 0}},
      {"a stamp of 2001 from the owner's account counts as now",
       {login(0), phrase(100), message(200), message(4700, k2001, "owner@localhost/phone")},
       {1, 0}},
      {"a stamp from the server's domain inside the old window, but after the login, counts as "
       "now",
       {login(0), phrase(100), message(200), message(4700, 150)},
       {1, 0}},
      {"a stamp of someone else's server counts as now",
       {login(0), phrase(100), message(200), message(4700, 150, "evil.example")},
       {1, 0}},
      {"a stamp before the bot's start lies outside a window opened since",
       {login(0), phrase(10), message(20, -30)},
       {0}},
      {"a stamp one second before the phrase lies outside; at the phrase, inside",
       {login(1000), phrase(1000, 900), message(1000, 899), message(1000, 900)},
       {0, 1}},
      // What offline storage held while the bot was away: judged by its stamps.
      {"a phrase and a command held while the bot was away, then a live command",
       {login(1000), phrase(1000, 900), message(1000, 950), message(1001)},
       {1, 1}},
      {"a held command 901 s after the held phrase",
       {login(3000), phrase(3000, 0), message(3000, 901)},
       {0}},
      {"a held command chained to an earlier held one",
       {login(3000), phrase(3000, 0), message(3000, 900), message(3000, 1800)},
       {1, 1}},
      {"a held phrase whose window closed before the login opens none for now",
       {login(3000), phrase(3000, 0), message(3001)},
       {0}},
      {"held across a second login, sent while the window was open",
       {login(0), phrase(100), message(200), login(1500), message(1500, 1100)},
       {1, 1}},
      {"held across a second login, sent after the window closed",
       {login(0), phrase(100), message(200), login(1500), message(1500, 1101)},
       {1, 0}},
      {"a held message older than the last accepted leaves the window where it is",
       {login(1000), phrase(1000, 0), message(1000, 800), message(1000, 100), message(1700)},
       {1, 1, 1}},
      {"a stamp from the future counts as now",
       {login(1000), phrase(1000, 1600), message(1900), message(2801)},
       {1, 0}},
      {"an older held phrase does not move a window opened since",
       {login(1000), phrase(1000, 500), phrase(1000, 100), message(1000, 200)},
       {0}},
      {"a phrase after the window closed opens a new one from then",
       {login(0), phrase(100), message(1001), phrase(2000), message(2000), message(2900)},
       {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.story), c.inside);
  }
}

// A bot driven without a server never logged in: the login sets no bound there.
TEST(CommandWindowTest, BeforeAnyLoginStampsOfTheServerAreBelieved) {
  EXPECT_EQ(run({phrase(1000, 10), message(1000, 20)}), std::vector<bool>({true}));
}

TEST(CommandWindowTest, UnreadableStampOfTheServerCountsAsNow) {
  CommandWindow window;
  window.start("localhost");
  window.loggedIn(1'000'000);
  MessageFacts facts;
  facts.delayed = true;
  facts.delays.push_back({"localhost", std::nullopt});
  EXPECT_EQ(window.sentSecond(facts, 2'000'500, kWallAtZero), 2000);
  // The server's stamp is found behind a client's.
  facts.delays.push_back({"", kWallAtZero - 5000});
  facts.delays.push_back({"localhost", kWallAtZero - 1'500'000});
  EXPECT_EQ(window.sentSecond(facts, 2'000'500, kWallAtZero), 500);
}

// Which stamped messages the server held from before the bot's session began (a quit among
// them is not obeyed): logins at second 1000 (new) and 5000 (resumed, or new), asked at 6000.
TEST(CommandWindowTest, HeldFromBeforeTheSessionBegan) {
  struct Case {
    const char* what;
    bool secondLoginResumed;
    std::vector<MessageFacts::Delay> delays;  // none: not stamped
    bool held;
  };
  auto at = [](int64_t second) { return std::optional<int64_t>(kWallAtZero + second * 1000); };
  const Case cases[] = {
      {"not stamped", true, {}, false},
      {"kept in the resumed session (prosody)", true, {{"bot@localhost", at(4000)}}, false},
      {"kept in the resumed session (ejabberd)", true, {{"localhost", at(4000)}}, false},
      {"stamped in whole seconds just before the session",
       true,
       {{"localhost", kWallAtZero + 999'100}},
       false},
      {"offline storage before the session", true, {{"localhost", at(900)}}, true},
      {"offline storage within the second before a new session",
       false,
       {{"localhost", kWallAtZero + 4'999'500}},
       true},
      {"kept by a session lost before the new one", false, {{"bot@localhost", at(4000)}}, true},
      {"a stamp that cannot be read", true, {{"localhost", std::nullopt}}, true},
      {"one of two stamps from before",
       true,
       {{"localhost", at(4000)}, {"localhost", at(10)}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandWindow window;
    window.start("localhost");
    window.loggedIn(1'000'000, false);
    window.loggedIn(5'000'000, c.secondLoginResumed);
    MessageFacts facts;
    facts.delayed = !c.delays.empty();
    facts.delays = c.delays;
    EXPECT_EQ(window.heldFromBefore(facts, 6'000'000, kWallAtZero + 6'000'000), c.held);
  }
  // Before any login every stamped message counts as held from before.
  CommandWindow window;
  window.start("localhost");
  MessageFacts facts;
  facts.delayed = true;
  facts.delays.push_back({"localhost", kWallAtZero});
  EXPECT_TRUE(window.heldFromBefore(facts, 1000, kWallAtZero + 1000));
}

}  // namespace
