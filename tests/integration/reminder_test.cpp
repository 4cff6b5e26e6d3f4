// Reminders through the real server: one set a few seconds ahead reaches the owner's client when
// due, and one that fell due while the bot was stopped arrives after its next start, marked late.
// The slow test lets a real minute pass while the bot is stopped; the quick one stands in for
// that minute by moving the stored time back while the bot is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "tests/rig/rig_test.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace rig {
namespace {

bool startsWith(const std::optional<std::string>& line, const std::string& prefix) {
  return line && line->compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::optional<std::string>& line, const std::string& suffix) {
  return line && line->size() >= suffix.size() &&
         line->compare(line->size() - suffix.size(), suffix.size(), suffix) == 0;
}

class ReminderTest : public RigTest {
 protected:
  void startSession() {
    bot = &startBot();
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    if (owner == nullptr) {
      owner = &startOwnerInWindow();
    } else {
      ASSERT_TRUE(owner->writeLine(kPhrase));
    }
    ASSERT_FALSE(HasFailure());
  }

  // Sets `text` as a reminder of note `id`: "Stored." and "Reminder set for ...".
  void setReminder(const std::string& text, int id) {
    ASSERT_TRUE(owner->writeLine("remind:" + text));
    EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: " + std::to_string(id) + ")");
    const std::optional<std::string> set = nextMessageLine(*owner);
    EXPECT_TRUE(startsWith(set, "< Reminder set for ") &&
                endsWith(set, " (note " + std::to_string(id) + ")."))
        << set.value_or("(nothing)");
  }

  void quitBot() {
    ASSERT_TRUE(owner->writeLine("quit"));
    EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  }

  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

TEST_F(ReminderTest, AReminderArrivesWhenDue) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_NO_FATAL_FAILURE(setReminder("tea in 3 seconds", 1));
  EXPECT_EQ(nextMessageLine(*owner), "< Reminder: tea in 3 seconds (note 1)");
  // Fired once: recorded, and no longer listed.
  ASSERT_TRUE(owner->writeLine("reminders:"));
  EXPECT_EQ(nextMessageLine(*owner), "< Reminders finished.");
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Reminder: "), 1u);
}

TEST_F(ReminderTest, OneDueWhileStoppedArrivesLateAfterTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_NO_FATAL_FAILURE(setReminder("tea in 30 seconds", 1));
  quitBot();
  {
    // Two hours pass while the bot is stopped.
    Database notes;
    ASSERT_TRUE(notes.open(botSettings().databasePath.c_str(), false));
    ASSERT_TRUE(notes.execute("UPDATE reminder SET due = due - 7200"));
  }
  ASSERT_NO_FATAL_FAILURE(startSession());
  std::optional<std::string> line = nextMessageLine(*owner);
  if (line == "< Listening...") line = nextMessageLine(*owner);
  EXPECT_TRUE(startsWith(line, "< Reminder (due ") &&
              endsWith(line, "): tea in 30 seconds (note 1)"))
      << line.value_or("(nothing)");
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Reminder (due "), 1u);
}

TEST_F(ReminderTest, SlowOneDueWhileStoppedForAMinuteArrivesLateAfterTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_NO_FATAL_FAILURE(setReminder("tea in 2 seconds", 1));
  quitBot();
  // Late means more than a minute after its time.
  std::this_thread::sleep_for(std::chrono::seconds(2 + 62));
  ASSERT_NO_FATAL_FAILURE(startSession());
  std::optional<std::string> line = nextMessageLine(*owner);
  if (line == "< Listening...") line = nextMessageLine(*owner);
  EXPECT_TRUE(startsWith(line, "< Reminder (due ") &&
              endsWith(line, "): tea in 2 seconds (note 1)"))
      << line.value_or("(nothing)");
  quitBot();
}

}  // namespace
}  // namespace rig
