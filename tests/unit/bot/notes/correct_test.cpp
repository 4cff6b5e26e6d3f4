// edit: and append: change a note's text in place: the index and the links follow, a deleted or
// missing note and a malformed argument change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

namespace {

using Lines = std::vector<std::string>;

class Correct : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
    ask("todo:call the plumber http://a.example/1");
  }
  Lines ask(const std::string& text) {
    harness.fromOwner(text);
    return harness.replies();
  }
  Database& notes() { return harness.bot.database(); }
  BotHarness harness;
};

TEST_F(Correct, EditReplacesTheTextAndTheIndexFollows) {
  EXPECT_EQ(ask("edit:1 call the electrician http://b.example/2"), Lines{"Corrected note 1."});
  EXPECT_EQ(noteRows(notes()), Lines{"1|call the electrician http://b.example/2|todo|0"});
  EXPECT_EQ(ask("search:plumber"), Lines{"Search finished."});
  EXPECT_EQ(ask("search:electrician"),
            (Lines{"1: call the electrician http://b.example/2", "Search finished."}));
  // The old link stays recorded (a download may name it); the new one is added once.
  EXPECT_EQ(linkRows(notes()), (Lines{"1|http://a.example/1", "1|http://b.example/2"}));
  ask("edit:1 call the electrician http://b.example/2 again");
  EXPECT_EQ(linkRows(notes()).size(), 2u);
}

TEST_F(Correct, AppendAddsALine) {
  EXPECT_EQ(ask("append:1   and the roofer"), Lines{"Corrected note 1."});
  EXPECT_EQ(noteRows(notes()),
            Lines{"1|call the plumber http://a.example/1\nand the roofer|todo|0"});
  EXPECT_EQ(ask("search:roofer AND plumber").size(), 2u);
}

TEST_F(Correct, RefusalsChangeNothing) {
  ask("store:second");
  ask("delete:2");
  const Lines before = noteRows(notes());
  struct Case {
    const char* input;
    const char* reply;
  };
  const Case cases[] = {
      {"edit:", "Send edit:<id> <text>."},
      {"edit:1", "Send edit:<id> <text>."},
      {"edit:1   ", "Send edit:<id> <text>."},
      {"edit:x new text", "Send edit:<id> <text>."},
      {"edit:1x new text", "Send edit:<id> <text>."},
      {"append:new text", "Send append:<id> <text>."},
      {"edit:9 new text", "No note 9."},
      {"edit:2 new text", "Note 2 is deleted."},
      {"append:2 more", "Note 2 is deleted."},
      {"edit:1 x'); DELETE FROM message; --", "Corrected note 1."},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.input), Lines{c.reply}) << c.input;
  // Only the last case changed a row: its text, quoted as it was written.
  Lines expected = before;
  expected[0] = "1|x'); DELETE FROM message; --|todo|0";
  EXPECT_EQ(noteRows(notes()), expected);
}

TEST_F(Correct, IsNoActionAndLeavesTheQuestionOpen) {
  EXPECT_EQ(ask("no action here").size(), 1u);  // "Apply action?"
  EXPECT_EQ(ask("edit:1 fixed"), Lines{"Corrected note 1."});
  EXPECT_TRUE(harness.bot.messages().awaitingAnswer());
  EXPECT_EQ(ask("yes:idea"), Lines{"Stored. (messageId: 2)"});
}

}  // namespace

// edit: and append: make no note longer than the limit: up to it they work, past it the note
// stays as it was and the reply says why.
TEST_F(Correct, NoteLongerThanTheLimitIsRefused) {
  const size_t limit = NotesFeature::kMaxNoteBytes;
  const std::string original = "call the plumber http://a.example/1";
  const std::string tooLong = "Note 1 not changed: it would be " + std::to_string(limit + 1) +
                              " bytes long, and a note holds at most " + std::to_string(limit) +
                              ".";
  struct Case {
    std::string command;
    Lines replies;
    size_t length;  // of the note afterwards
  };
  // append: joins with a line break: the original, "\n", then the text.
  const size_t appendRoom = limit - original.size() - 1;
  const Case cases[] = {
      {"edit:1 " + std::string(limit + 1, 'e'), {tooLong}, original.size()},
      {"append:1 " + std::string(appendRoom + 1, 'a'), {tooLong}, original.size()},
      {"append:1 " + std::string(appendRoom, 'a'), {"Corrected note 1."}, limit},
      {"append:1 x",
       {"Note 1 not changed: it would be " + std::to_string(limit + 2) +
        " bytes long, and a note holds at most " + std::to_string(limit) + "."},
       limit},
      // A note at the limit can still be shortened.
      {"edit:1 " + std::string(limit, 'e'), {"Corrected note 1."}, limit},
      {"edit:1 short again", {"Corrected note 1."}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 20) + "... (" + std::to_string(c.command.size()) + ")");
    EXPECT_EQ(ask(c.command), c.replies);
    EXPECT_EQ(queryRows(notes(), "SELECT length(CAST(contents AS BLOB)) FROM messages"),
              Lines{std::to_string(c.length)});
  }
}
