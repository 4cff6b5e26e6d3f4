// The connection layer's logic without a server: the reconnect ladder, the server setting and
// the account test.
#include "chat/chat_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "tests/support/fake_env.h"

using namespace tamberlin;

namespace {

// Replays a scripted series of attempts: 'L' logs in and then loses the connection, 'D' is
// refused before any login, 'Q' ends without a disconnect (the engine stops).
// Waits and console lines go to its FakeEnv.
class ScriptedEngine : public ChatEngine {
 public:
  ScriptedEngine(std::string script, FakeEnv* env) : ChatEngine(env), script_(std::move(script)) {}

  void handleMessage(const gloox::Message&, gloox::MessageSession*) override {}

 protected:
  void runAttempt() override {
    const char step = next_ < script_.size() ? script_[next_++] : 'Q';
    if (step == 'L') onConnect();
    if (step == 'L' || step == 'D') onDisconnect(gloox::ConnStreamClosed);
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
