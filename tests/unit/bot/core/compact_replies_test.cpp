// compact:on joins the rows of an answer into few messages: limits of rows and bytes, the end of
// an answer ends its message, texts taken before stay whole, and the note a joined message names.
#include "bot/core/compact_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/bot_harness.h"

namespace {

using Lines = std::vector<std::string>;

std::deque<Reply> rows(int count, int firstNote = 1) {
  std::deque<Reply> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({std::to_string(firstNote + i) + ": row", firstNote + i, ""});
  }
  return out;
}

// Each message as its number of lines and its note.
std::vector<std::pair<size_t, int32_t>> shape(const std::deque<Reply>& messages) {
  std::vector<std::pair<size_t, int32_t>> out;
  for (const Reply& message : messages) {
    out.emplace_back(std::count(message.text.begin(), message.text.end(), '\n') + 1, message.note);
  }
  return out;
}

TEST(CompactReplies, JoinsRowsWithinTheLimitsAndEndsAMessageWithItsAnswer) {
  std::deque<Reply> answer = rows(60);
  answer.push_back({"Search finished.", 0, ""});
  answer.push_back({"Stored. (messageId: 61)", 61, ""});
  answer.push_back({"Reminder set for Fri 18 Dec 2026 09:00 (note 61).", 61, ""});
  const std::deque<Reply> messages = compactReplies(answer);
  EXPECT_EQ(shape(messages),
            (std::vector<std::pair<size_t, int32_t>>{{25, 0}, {25, 0}, {11, 0}, {2, 61}}));
  EXPECT_EQ(messages[2].text.substr(messages[2].text.rfind('\n') + 1), "Search finished.");
  EXPECT_EQ(messages[0].text.substr(0, 14), "1: row\n2: row\n");
}

TEST(CompactReplies, KeepsTheByteLimitAndTextsTakenBefore) {
  const std::string long1(2000, 'a');
  const std::string long2(1500, 'b');
  const std::string huge(5000, 'c');
  const std::deque<Reply> replies = {{long1, 1, ""}, {long2, 1, ""},          {huge, 2, ""},
                                     {"x", 0, ""},   {"y", 3, "sent-before"}, {"z", 0, ""}};
  const std::deque<Reply> messages = compactReplies(replies);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].text, long1);
  EXPECT_EQ(messages[1].text, long2);
  // Longer than a message may be: alone, and nothing joins it.
  EXPECT_EQ(messages[2].text, huge);
  EXPECT_EQ(messages[2].note, 2);
  EXPECT_EQ(messages[3].text, "x");
  EXPECT_EQ(messages[4].id, "sent-before");
  EXPECT_EQ(messages[4].text, "y");
  EXPECT_EQ(messages[5].text, "z");
}

// A link sent with out-of-band data must be the whole body for a client to show the file.
TEST(CompactReplies, NeverJoinsALink) {
  const std::string link = "https://upload.localhost/a/photo.jpg";
  const std::deque<Reply> replies = {
      {"before", 0, ""}, {link, 7, "", link}, {"after", 0, ""}, {"more", 0, ""}};
  const std::deque<Reply> messages = compactReplies(replies);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "before");
  EXPECT_EQ(messages[1].text, link);
  EXPECT_EQ(messages[1].link, link);
  EXPECT_EQ(messages[1].note, 7);
  EXPECT_EQ(messages[2].text, "after\nmore");
  EXPECT_TRUE(messages[2].link.empty());
}

TEST(CompactAnswers, IsKeptPerDatabaseAndShapesWhatIsSent) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  for (int i = 1; i <= 30; ++i) harness.fromOwner("store:alpha " + std::to_string(i));
  harness.replies();
  struct Case {
    const char* input;
    Lines replies;
  };
  const Case cases[] = {
      {"compact:", {"Compact answers are off for this database."}},
      {"compact:maybe", {"Send compact:on or compact:off."}},
      {"compact:on", {"Compact answers are on for this database."}},
  };
  for (const Case& c : cases) {
    harness.fromOwner(c.input);
    EXPECT_EQ(harness.delivered(), c.replies) << c.input;
  }
  harness.fromOwner("search:alpha");
  const Lines sent = harness.delivered();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::count(sent[1].begin(), sent[1].end(), '\n'), 5);  // 5 rows and the end
  // After a restart the database still says on.
  harness.bot.cleanup();
  ASSERT_TRUE(harness.bot.initialise(BotHarness::newOptions(harness.folder)));
  harness.unlock();
  harness.fromOwner("compact:");
  EXPECT_EQ(harness.delivered(), Lines{"Compact answers are on for this database."});
  harness.fromOwner("compact:off");
  EXPECT_EQ(harness.delivered(), Lines{"Compact answers are off for this database."});
  harness.fromOwner("search:alpha");
  EXPECT_EQ(harness.delivered().size(), 31u);
}

}  // namespace
