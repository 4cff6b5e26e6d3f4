// A note as long as edit: and append: allow, shown through the real server: it arrives in full,
// in numbered parts that each stay far below what prosody takes in one stanza.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bot/core/reply_parts.h"
#include "bot/notes/notes_feature.h"
#include "tests/rig/rig_test.h"

namespace rig {
namespace {

class LongAnswerTest : public BotAndOwnerTest {
 protected:
  // "\n" in a line the owner types becomes a line break.
  std::vector<std::string> ownerArguments() const override {
    return {"-t", bot_.jid(), "--unescape"};
  }
};

// `count` lines of 79 characters, numbered from `first`, joined by line breaks (`joiner`).
std::string linesOf(int first, int count, const std::string& joiner) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    std::string line = "line " + std::to_string(i) + " of the long note:";
    line.resize(79, '.');
    if (!text.empty()) text += joiner;
    text += line;
  }
  return text;
}

TEST_F(LongAnswerTest, ANoteNearTheLimitIsShownInFullInParts) {
  ASSERT_TRUE(owner->writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(*owner), "< Listening...");
  // 400 lines stored, then 399 appended: 799 lines of 80 bytes with their breaks, 63,919 bytes.
  ASSERT_TRUE(owner->writeLine("store:" + linesOf(1, 400, "\\n")));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  ASSERT_TRUE(owner->writeLine("append:1 " + linesOf(401, 399, "\\n")));
  EXPECT_EQ(nextMessageLine(*owner), "< Corrected note 1.");
  const std::string note = linesOf(1, 799, "\n");
  ASSERT_EQ(note.size(), 63919u);
  ASSERT_LE(note.size(), tamberlin::NotesFeature::kMaxNoteBytes);
  // Two lines more are refused, and the note stays as it was.
  ASSERT_TRUE(owner->writeLine("append:1 " + linesOf(800, 2, "\\n")));
  EXPECT_EQ(nextMessageLine(*owner),
            "< Note 1 not changed: it would be 64079 bytes long, and a "
            "note holds at most 64000.");

  ASSERT_TRUE(owner->writeLine("show:1"));
  // Each part is a message: its first line "< (i/n) ...", the others "+ ...".
  std::vector<std::string> parts;
  for (;;) {
    const std::optional<std::string> line = nextMessageLine(*owner);
    ASSERT_TRUE(line) << "after " << parts.size() << " parts";
    if (*line == "< Show finished.") break;
    ASSERT_GE(line->size(), 2u);
    if ((*line)[0] == '<') {
      parts.emplace_back(line->substr(2));
    } else {
      ASSERT_FALSE(parts.empty()) << *line;
      parts.back() += "\n" + line->substr(2);
    }
  }
  const size_t count = parts.size();
  // Cut at line breaks, a part holds a little less than it could.
  ASSERT_GE(count, (note.size() + tamberlin::kReplyPartBytes - 1) / tamberlin::kReplyPartBytes);
  ASSERT_LE(count, note.size() / (tamberlin::kReplyPartBytes - 100) + 1);
  std::string shown;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(parts[i].size(), tamberlin::kReplyPartBytes);
    const std::string number = "(" + std::to_string(i + 1) + "/" + std::to_string(count) + ") ";
    ASSERT_EQ(parts[i].compare(0, number.size(), number), 0) << parts[i].substr(0, 40);
    // The parts are cut at line breaks: each starts a line.
    if (i > 0) shown += "\n";
    shown += parts[i].substr(number.size());
  }
  EXPECT_EQ(shown, note);
  EXPECT_TRUE(bot->running());
}

}  // namespace
}  // namespace rig
