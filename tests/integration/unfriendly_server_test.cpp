// The bot against servers that are not friendly: one that offers no TLS (the bot must not log
// in, so its password never travels in the clear), and one that reads what its clients send at
// Debian's default rate limit of 10 kB/s, so that a long answer trickles out for many seconds
// while the bot must go on reading: commands, quit, keepalive answers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "tests/integration/seeded_notes.h"
#include "tests/rig/rig_test.h"

using namespace tamberlin;

namespace rig {
namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// True once the database at `path` holds a note whose text is exactly `text` (bounded wait;
// the bot may hold the database's lock for a moment).
bool waitForNote(const std::string& path, const std::string& text, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::string sql = "SELECT count(*) FROM messages WHERE contents = '" + text + "';";
  while (Clock::now() < deadline) {
    Database database;
    int count = 0;
    auto read = [](void* context, int columns, char** values) {
      if (columns == 1 && values[0] != nullptr) *static_cast<int*>(context) = std::stoi(values[0]);
      return 0;
    };
    if (database.open(path.c_str(), false) && database.execute(sql.c_str(), read, &count) &&
        count > 0) {
      return true;
    }
    std::this_thread::sleep_for(Millis(20));
  }
  return false;
}

using PlainServerTest = RigTest;

TEST_F(PlainServerTest, ServerWithoutTlsGetsNoLoginAndNoPassword) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kPlain}));
  ChildProcess& bot = startBot();
  // 14: gloox's ConnTlsNotAvailable. A failed connection like any other: the bot tries later.
  EXPECT_TRUE(bot.waitForLine("Disconnected: 14", kLoginTimeout));
  EXPECT_TRUE(bot.waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  EXPECT_EQ(bot.countLines("Connected."), 0u);
  EXPECT_TRUE(bot.running());

  // The server does take passwords in the clear, and its log shows every login: a client that
  // allows plain logins gets in, and is logged. The bot is not.
  ChildProcess& peer = startPeer(owner_, {"--allow-plain"});
  EXPECT_TRUE(waitLoggedIn(peer));
  peer.closeStdin();
  EXPECT_EQ(peer.waitExit(kExitTimeout), 0);
  const std::string log = readFile(dir() + "/rig/prosody/prosody.log");
  EXPECT_NE(log.find("Authenticated as " + owner_.jid()), std::string::npos) << log;
  EXPECT_EQ(log.find("Authenticated as " + bot_.jid()), std::string::npos) << log;
}

class ThrottledServerTest : public RigTest {
 protected:
  // `notes` notes in the bot's database, the server restarted throttled, the bot logged in and
  // an owner in its window.
  void startSession(int notes) {
    databasePath = botSettings().databasePath;
    ASSERT_TRUE(seedNotes(databasePath, notes));
    server().stop();
    ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kThrottled}));
    bot = &startBot();
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    owner = &startOwnerInWindow();
    ASSERT_FALSE(HasFailure());
  }

  // Reads message lines until `lines` holds `count` (each line bounded by kReplyTimeout).
  void readLines(size_t count, std::vector<std::string>* lines) {
    while (lines->size() < count) {
      const std::optional<std::string> line = nextMessageLine(*owner);
      if (!line) return;
      lines->push_back(*line);
    }
  }

  std::string databasePath;
  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

TEST_F(ThrottledServerTest, LongAnswerArrivesInOrderWhileACommandIsCarriedOutMidway) {
  constexpr int kNotes = 1000;
  ASSERT_NO_FATAL_FAILURE(startSession(kNotes));
  std::vector<std::string> expected = expectedSearchLines(databasePath, "bulk");
  ASSERT_EQ(expected.size(), static_cast<size_t>(kNotes));

  const auto start = Clock::now();
  ASSERT_TRUE(owner->writeLine("search:bulk"));
  std::vector<std::string> received;
  readLines(10, &received);
  ASSERT_EQ(received.size(), 10u) << "the answer did not start";

  // A command sent while the answer trickles out is carried out at once: the note is stored
  // long before the answer is over...
  ASSERT_TRUE(owner->writeLine("todo:sent mid-answer"));
  EXPECT_TRUE(waitForNote(databasePath, "sent mid-answer", kReplyTimeout));
  owner->collect(Millis(0));
  EXPECT_EQ(owner->countLines("< Search finished."), 0u)
      << "the answer was over before the command was carried out";

  // ...and its reply follows the whole answer, which arrives complete and in order.
  expected.push_back("< Search finished.");
  expected.push_back("< Stored. (messageId: " + std::to_string(kNotes + 1) + ")");
  readLines(expected.size(), &received);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(received, expected);
  std::cout << kNotes << " rows through the throttled server in " << seconds << " s\n";
  RecordProperty("throttled_thousand_rows_ms", static_cast<int>(seconds * 1000));

  EXPECT_EQ(bot->countLinesStartingWith("Disconnected: "), 0u);
  ASSERT_TRUE(owner->writeLine("quit"));
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
}

TEST_F(ThrottledServerTest, QuitInTheMiddleOfALongAnswerEndsTheBot) {
  // About a minute of answer at 10 kB/s, longer than kExitTimeout: a bot that waited for its
  // answer to leave before reading on would fail here.
  constexpr int kNotes = 3000;
  ASSERT_NO_FATAL_FAILURE(startSession(kNotes));
  ASSERT_TRUE(owner->writeLine("search:bulk"));
  ASSERT_TRUE(nextMessageLine(*owner).has_value()) << "the answer did not start";

  const auto quitAt = Clock::now();
  ASSERT_TRUE(owner->writeLine("quit"));
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - quitAt).count();
  std::cout << "quit in the middle of a " << kNotes << "-row answer: the bot ended after "
            << seconds << " s\n";
  RecordProperty("quit_mid_answer_ms", static_cast<int>(seconds * 1000));
  EXPECT_EQ(bot->countLinesStartingWith("Disconnected: "), 1u);
  EXPECT_EQ(bot->countLinesStartingWith("Reconnecting"), 0u);
}

}  // namespace
}  // namespace rig
