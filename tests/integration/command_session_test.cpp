// The command language from a real chat client: a typical owner session through prosody, and a
// search whose thousand hits must all arrive, in the order the bot sent them.
//
// The bot answers the owner in order, so each reply is read right after its command; a reply
// that should not exist shows up as a mismatch of the next expected one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/integration/seeded_notes.h"
#include "tests/rig/rig_test.h"

namespace rig {
namespace {

// The question, as the owner's client prints it: its two lines, the first with its trailing
// blank.
constexpr char kQuestionFirstLine[] =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: ";
constexpr char kQuestionSecondLine[] =
    "store; download; todo; idea; buy; remind; delete; show; search; searchurls; changedb";
constexpr size_t kQuestionBytes = 204;

class CommandSessionTest : public RigTest {
 protected:
  // Starts the bot on the test's database and an owner whose window is open.
  void startSession() {
    bot = &startBot();
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    owner = &startOwnerInWindow();
    ASSERT_FALSE(HasFailure());
  }

  // Sends `command` and reads exactly as many message lines as `expected` has.
  std::vector<std::string> exchange(const std::string& command, size_t count) {
    std::vector<std::string> lines;
    if (!owner->writeLine(command)) return lines;
    for (size_t i = 0; i < count; ++i) {
      const std::optional<std::string> line = nextMessageLine(*owner);
      if (!line) break;
      lines.push_back(*line);
    }
    return lines;
  }

  // Sends `command` and reads message lines up to and including `last` (bounded by `limit`
  // lines). The lines before `last` come back sorted: the statements ask for no order.
  std::vector<std::string> listing(const std::string& command, const std::string& last,
                                   size_t limit = 50) {
    std::vector<std::string> lines;
    if (!owner->writeLine(command)) return lines;
    while (lines.size() < limit) {
      const std::optional<std::string> line = nextMessageLine(*owner);
      if (!line) break;
      if (*line == last) {
        std::sort(lines.begin(), lines.end());
        lines.push_back(*line);
        break;
      }
      lines.push_back(*line);
    }
    return lines;
  }

  using Lines = std::vector<std::string>;

  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

TEST_F(CommandSessionTest, TypicalOwnerSessionGetsExactRepliesInOrder) {
  ASSERT_NO_FATAL_FAILURE(startSession());

  // Three notes, numbered from 1 in a fresh database.
  EXPECT_EQ(exchange("todo:call the plumber", 1), Lines{"< Stored. (messageId: 1)"});
  EXPECT_EQ(exchange("buy:milk and bread", 1), Lines{"< Stored. (messageId: 2)"});
  EXPECT_EQ(exchange("idea:a note with http://127.0.0.1:1/x", 1),
            Lines{"< Stored. (messageId: 3)"});

  // Searching, with the full-text operators.
  EXPECT_EQ(listing("search:milk", "< Search finished."),
            (Lines{"< 2: milk and bread", "< Search finished."}));
  EXPECT_EQ(listing("search:plumber OR bread", "< Search finished."),
            (Lines{"< 1: call the plumber", "< 2: milk and bread", "< Search finished."}));
  EXPECT_EQ(listing("search:(plumber OR milk OR note) NOT bread", "< Search finished."),
            (Lines{"< 1: call the plumber", "< 3: a note with http://127.0.0.1:1/x",
                   "< Search finished."}));
  EXPECT_EQ(listing("search:\"and bread\"", "< Search finished."),
            (Lines{"< 2: milk and bread", "< Search finished."}));
  EXPECT_EQ(listing("search:nothing", "< Search finished."), Lines{"< Search finished."});

  // Showing by action and by number.
  EXPECT_EQ(listing("show:todo", "< Show finished."),
            (Lines{"< call the plumber", "< Show finished."}));
  EXPECT_EQ(listing("show:2", "< Show finished."), (Lines{"< milk and bread", "< Show finished."}));

  // Deleting: a note that exists, then one that doesn't.
  EXPECT_EQ(exchange("delete:1", 1), Lines{"< Message deleted."});
  EXPECT_EQ(exchange("delete:99", 1), Lines{"< ERROR: Could not delete message."});

  // A text without an action: the question, in two lines of 204 bytes together.
  const Lines question = exchange("call mum tomorrow", 2);
  ASSERT_EQ(question, (Lines{std::string("< ") + kQuestionFirstLine,
                             std::string("+ ") + kQuestionSecondLine}));
  EXPECT_EQ(question[0].size() - 2 + 1 + question[1].size() - 2, kQuestionBytes);
  EXPECT_EQ(exchange("yes:todo", 1), Lines{"< Stored. (messageId: 4)"});

  // Declining the question stores nothing.
  EXPECT_EQ(exchange("frobnicate the widget", 2), question);
  EXPECT_EQ(exchange("no", 1), Lines{"< Ready for more juicy input."});

  // A link pasted on its own is asked about too, and the answer stores it.
  EXPECT_EQ(exchange("http://127.0.0.1:1/y", 2), question);
  EXPECT_EQ(exchange("yes:idea", 1), Lines{"< Stored. (messageId: 5)"});

  // Both todo notes, the deleted one included.
  EXPECT_EQ(listing("show:todo", "< Show finished."),
            (Lines{"< call mum tomorrow", "< call the plumber", "< Show finished."}));
  EXPECT_EQ(
      listing("show:idea", "< Show finished."),
      (Lines{"< a note with http://127.0.0.1:1/x", "< http://127.0.0.1:1/y", "< Show finished."}));

  // The links of the matching notes, under their note ids.
  EXPECT_EQ(listing("searchurls:note", "< Search finished."),
            (Lines{"< 3: http://127.0.0.1:1/x", "< Search finished."}));
  EXPECT_EQ(
      listing("searchurls:note OR y", "< Search finished."),
      (Lines{"< 3: http://127.0.0.1:1/x", "< 5: http://127.0.0.1:1/y", "< Search finished."}));
  EXPECT_EQ(listing("searchurls:milk", "< Search finished."), Lines{"< Search finished."});

  // Nothing else came, and the bot ends as asked, without a reply.
  owner->collect(kQuietPeriod);
  EXPECT_EQ(nextMessageLine(*owner, Millis(100)), std::nullopt);
  ASSERT_TRUE(owner->writeLine("quit"));
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  owner->closeStdin();
  EXPECT_EQ(owner->waitExit(kExitTimeout), 0);
  EXPECT_EQ(nextMessageLine(*owner, Millis(100)), std::nullopt);
}

constexpr int kBulkNotes = 1000;

TEST_F(CommandSessionTest, ThousandHitSearchArrivesCompleteAndInOrder) {
  const std::string databasePath = botSettings().databasePath;
  ASSERT_TRUE(seedNotes(databasePath, kBulkNotes));
  std::vector<std::string> expected = expectedSearchLines(databasePath, "bulk");
  ASSERT_EQ(expected.size(), static_cast<size_t>(kBulkNotes));
  expected.push_back("< Search finished.");

  ASSERT_NO_FATAL_FAILURE(startSession());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ASSERT_TRUE(owner->writeLine("search:bulk"));
  std::vector<std::string> received;
  while (received.size() < expected.size()) {
    const std::optional<std::string> line = nextMessageLine(*owner);
    if (!line) break;
    received.push_back(*line);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(received, expected);
  std::cout << "search with " << kBulkNotes << " hits: " << received.size()
            << " replies received in " << seconds << " s\n";
  RecordProperty("thousand_hit_search_ms", static_cast<int>(seconds * 1000));

  // Nothing more follows the closing line.
  owner->collect(kQuietPeriod);
  EXPECT_EQ(owner->countLinesStartingWith("< "), 1u + expected.size());  // Listening... too
  ASSERT_TRUE(owner->writeLine("quit"));
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
}

}  // namespace
}  // namespace rig
