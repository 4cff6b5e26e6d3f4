// Keepalive's decisions over a scripted clock: when a ping is due, and when an unanswered ping
// ends the connection, with and without a backlog that the server is still reading.
#include "chat/keepalive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlin;

namespace {

// Both are in the scripted clock's units: a connection reset at 0 and left quiet is due a ping at
// 60000, and a ping sent at 60000 and never answered is dead from 90001.
constexpr int64_t kInterval = 60000;
constexpr int64_t kTimeout = 30000;

// The first four ops feed the keepalive and the last four check it; kPing does both, checking that
// a ping is due and then recording it as sent.
enum class Op { kSent, kIntake, kPing, kAnswer, kDue, kNotDue, kDead, kAlive };

struct Step {
  int64_t at;
  Op op;
  // The acknowledged count handed to intake; every other op ignores it.
  uint64_t acknowledged = 0;  // for kIntake
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(Keepalive, PingsAfterSilenceAndTimesOutOnlyWhenTheServerTakesNothingIn) {
  // In the backlog case the last growing intake is at 120000, so the time-out runs to 150000. In
  // the last case the intake at 80000 repeats the count 100000 and does not move the deadline past
  // 90000.
  const Case cases[] = {
      {"a quiet connection is pinged after the interval",
       {{59999, Op::kNotDue}, {60000, Op::kDue}}},
      {"our own sending postpones the ping",
       {{30000, Op::kSent}, {60000, Op::kNotDue}, {89999, Op::kNotDue}, {90000, Op::kDue}}},
      {"an unanswered ping times out after the time-out",
       {{60000, Op::kPing}, {60000, Op::kNotDue}, {90000, Op::kAlive}, {90001, Op::kDead}}},
      {"an answered ping does not, and the next is due an interval later",
       {{60000, Op::kPing},
        {70000, Op::kAnswer},
        {129999, Op::kNotDue},
        {130000, Op::kDue},
        {200000, Op::kAlive}}},
      {"a server still reading our backlog is alive; counted from its last intake",
       {{60000, Op::kPing},
        {80000, Op::kIntake, 100000},
        {100000, Op::kIntake, 200000},
        {120000, Op::kIntake, 300000},
        {150000, Op::kAlive},
        {150001, Op::kDead}}},
      {"a server that takes in nothing more is dead, backlog or not",
       {{50000, Op::kIntake, 100000},
        {60000, Op::kPing},
        {80000, Op::kIntake, 100000},
        {90000, Op::kAlive},
        {90001, Op::kDead}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh keepalive reset at 0 for each case, so no ping or intake carries over from one case
    // to the next.
    Keepalive keepalive(kInterval, kTimeout);
    keepalive.reset(0);
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at));
      switch (step.op) {
        case Op::kSent:
          keepalive.sent(step.at);
          break;
        case Op::kIntake:
          keepalive.intake(step.acknowledged, step.at);
          break;
        case Op::kPing:
          // An assertion, not an expectation: the later steps of the case assume a ping is
          // outstanding.
          ASSERT_TRUE(keepalive.pingDue(step.at));
          keepalive.pingSent(step.at);
          break;
        case Op::kAnswer:
          keepalive.answered(step.at);
          break;
        case Op::kDue:
          EXPECT_TRUE(keepalive.pingDue(step.at));
          break;
        case Op::kNotDue:
          EXPECT_FALSE(keepalive.pingDue(step.at));
          break;
        case Op::kDead:
          EXPECT_TRUE(keepalive.timedOut(step.at));
          break;
        case Op::kAlive:
          EXPECT_FALSE(keepalive.timedOut(step.at));
          break;
      }
    }
  }
}

TEST(Keepalive, ResetForANewConnectionForgetsTheOldPingAndIntake) {
  Keepalive keepalive(kInterval, kTimeout);
  keepalive.reset(0);
  keepalive.intake(500, 1000);
  keepalive.pingSent(60000);
  // Reset at 100000: the next ping is due at 100000 + 60000 = 160000, and the ping sent at 60000
  // on the old connection no longer counts.
  keepalive.reset(100000);
  EXPECT_FALSE(keepalive.timedOut(1000000)) << "no ping is outstanding on the new connection";
  EXPECT_FALSE(keepalive.pingDue(159999));
  EXPECT_TRUE(keepalive.pingDue(160000));
  // The new connection's first acknowledged bytes count as intake, even if fewer than before.
  keepalive.pingSent(160000);
  // With a ping at 160000 and intake at 180000, the deadline is 180000 + 30000 = 210000, so the
  // connection is alive at 210000 and dead one unit later.
  keepalive.intake(100, 180000);
  EXPECT_FALSE(keepalive.timedOut(210000));
  EXPECT_TRUE(keepalive.timedOut(210001));
}

}  // namespace
