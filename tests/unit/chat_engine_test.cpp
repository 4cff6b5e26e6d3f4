// The connection layer's logic without a server: the reconnect ladder (and its tries while the
// server cannot be reached), stream management's counts, the server setting and the account
// test.
#include "chat/chat_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "chat/stream_client.h"
#include "tests/support/fake_env.h"

using namespace tamberlin;

namespace {

// Replays a scripted series of attempts: 'L' logs in and then loses the connection, 'D' reaches
// the server and is refused before any login, 'U' never hears the server (no network), 'Q' ends
// without a disconnect (the engine stops).
// Waits and console lines go to its FakeEnv.
class ScriptedEngine : public ChatEngine {
 public:
  ScriptedEngine(std::string script, FakeEnv* env) : ChatEngine(env), script_(std::move(script)) {}

  void handleMessage(const gloox::Message&, gloox::MessageSession*) override {}

 protected:
  void runAttempt() override {
    const char step = next_ < script_.size() ? script_[next_++] : 'Q';
    if (step == 'L' || step == 'D') noteServerHeard();
    if (step == 'L') onConnect();
    if (step == 'L' || step == 'D') onDisconnect(gloox::ConnStreamClosed);
    if (step == 'U') onDisconnect(gloox::ConnConnectionRefused);
  }

 private:
  std::string script_;
  size_t next_ = 0;
};

std::vector<int> waitsFor(const std::string& script) {
  Options options;
  FakeEnv env;
  ScriptedEngine engine(script, &env);
  engine.connectAndListen(&options);
  return env.waits();
}

TEST(ReconnectLadder, GrowsWithFailuresInARow) {
  EXPECT_EQ(waitsFor("DDDDDDDDDDDDDD"), (std::vector<int>{65, 65, 65, 300, 300, 300, 900, 900, 900,
                                                          900, 900, 1800, 1800, 1800}));
}

TEST(ReconnectLadder, LoginStartsItAgain) {
  EXPECT_EQ(waitsFor("DDDDDLDD"), (std::vector<int>{65, 65, 65, 300, 300, 65, 65, 65}));
}

TEST(ReconnectLadder, StopsWithoutAReportedDisconnect) {
  EXPECT_TRUE(waitsFor("").empty());
}

TEST(ReconnectLadder, PrintsEachWait) {
  Options options;
  FakeEnv env;
  ScriptedEngine engine("LD", &env);
  engine.connectAndListen(&options);
  EXPECT_EQ(env.consoleText(),
            "Connected.\nDisconnected: 3\nReconnecting in 65 seconds...\n"
            "Disconnected: 3\nReconnecting in 65 seconds...\n");
}

// The network is away until `back` (seconds after the start): attempts before then hear nothing;
// the first one after logs in and stays (the replay then ends).
class OutageEngine : public ChatEngine {
 public:
  OutageEngine(int64_t back, FakeEnv* env) : ChatEngine(env), env_(env), back_(back) {
    start_ = env->monotonicMillis();
  }
  void handleMessage(const gloox::Message&, gloox::MessageSession*) override {}

  std::vector<int64_t> attempts;  // seconds after the start
  int64_t loginAt = -1;

 protected:
  void runAttempt() override {
    const int64_t now = (env_->monotonicMillis() - start_) / 1000;
    if (loginAt >= 0) return;  // stops
    attempts.push_back(now);
    if (now < back_) {
      onDisconnect(gloox::ConnConnectionRefused);
      return;
    }
    noteServerHeard();
    onConnect();
    loginAt = now;
  }

 private:
  FakeEnv* env_;
  int64_t back_;
  int64_t start_;
};

TEST(ReconnectLadder, BackSoonAfterTheNetworkReturnsTryingEveryFiveSeconds) {
  // A wait on the ladder passes for each try that ends it without the server, as before.
  struct Case {
    int64_t outage;
    size_t waitsAnnounced;
  };
  const Case cases[] = {{30, 1}, {90, 2}, {600, 5}, {1800, 7}};
  for (const Case& c : cases) {
    Options options;
    FakeEnv env;
    OutageEngine engine(c.outage, &env);
    engine.connectAndListen(&options);
    ASSERT_GE(engine.loginAt, c.outage) << c.outage;
    EXPECT_LE(engine.loginAt - c.outage, 10) << c.outage;
    for (size_t i = 1; i < engine.attempts.size(); ++i) {
      EXPECT_GE(engine.attempts[i] - engine.attempts[i - 1], ChatEngine::kProbeIntervalSeconds)
          << c.outage << " s outage, attempt " << i;
    }
    size_t announced = 0;
    for (const std::string& line : env.consoleLines()) {
      announced += line.rfind("Reconnecting in ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(announced, c.waitsAnnounced) << c.outage << "\n" << env.consoleText();
  }
}

TEST(StreamCount, ComparedModulo2To32) {
  struct Case {
    uint32_t h;
    uint64_t count;
    bool reached;
  };
  const Case cases[] = {
      {5, 5, true},
      {4, 5, false},
      {6, 5, true},
      // The server's count wraps to 0 after 2^32 - 1; ours goes on counting.
      {0, uint64_t{1} << 32, true},
      {3, (uint64_t{1} << 32) + 2, true},
      {0xFFFFFFFFu, (uint64_t{1} << 32) + 1, false},
      {0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {2, (uint64_t{1} << 32) + 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamClient::countReached(c.h, c.count), c.reached) << c.h << " vs " << c.count;
  }
}

TEST(ServerSetting, Parses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"", true, "", -1},
      {"example.org", true, "example.org", -1},
      {"localhost:5223", true, "localhost", 5223},
      {"[::1]:5222", true, "::1", 5222},
      {"[::1]", true, "::1", -1},
      {"::1", true, "::1", -1},
      {"host:", false, "host:", -1},
      {"host:0", false, "host:0", -1},
      {"host:65536", false, "host:65536", -1},
      {"host:12ab", false, "host:12ab", -1},
      {"[::1", false, "[::1", -1},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ChatEngine::parseServer(c.text, &host, &port), c.ok) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
