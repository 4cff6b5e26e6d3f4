// help: answers from the same command rows that dispatch, and the manual page describes each row.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/bot_harness.h"

namespace {

using Lines = std::vector<std::string>;

// Each test starts with an unlocked bot, so the owner's messages are taken as commands. ask sends
// one owner message and returns the replies it caused; replies() drains the queue, so each ask
// sees only its own answers.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
  }
  Lines ask(const std::string& text) {
    harness.fromOwner(text);
    return harness.replies();
  }
  BotHarness harness;
};

TEST_F(Help, ListsEveryCommandOnceWithItsHelpThenFinishes) {
  const Lines lines = ask("help:");
  const std::vector<CommandRow>& rows = harness.bot.commands();
  // The list holds one line per command row, then a quit line (quit has no row), then the closing
  // line. For example, 11 rows give 13 lines.
  ASSERT_EQ(lines.size(), rows.size() + 2);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each line joins the name, a colon, the argument, an em dash (U+2014) and the help text, in
    // row order.
    EXPECT_EQ(lines[i],
              std::string(rows[i].name) + ":" + rows[i].argument + " \u2014 " + rows[i].help);
  }
  EXPECT_EQ(lines[rows.size()], "quit \u2014 logs the bot out and ends it");
  EXPECT_EQ(lines.back(), "Help finished.");
  // The actions come first, in the order the "Apply action?" question names them.
  EXPECT_EQ(lines.front().rfind("store:", 0), 0u) << lines.front();
}

TEST_F(Help, ExplainsOneCommandWithAnExample) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"help:remind",
       "remind:<text with a time> \u2014 stores the text as a note tagged remind, with a "
       "reminder at the time it names. For example: remind:call mum tomorrow at 18:00"},
      {"help: todo ",
       "todo:<text> \u2014 stores the text as a note tagged todo. For example: "
       "todo:renew the passport"},
      {"help:help",
       "help:[<command>] \u2014 lists the commands, or explains one. For example: "
       "help:remind"},
      {"help:nosuch", "No command nosuch. Send help: for the list."},
      {"help:Todo", "No command Todo. Send help: for the list."},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.input), Lines{c.expected}) << c.input;
}

TEST_F(Help, ChangesNothingAndLeavesTheQuestionOpen) {
  EXPECT_EQ(ask("a text with no action").size(), 1u);  // "Apply action?"
  ask("help:");
  EXPECT_TRUE(harness.bot.messages().awaitingAnswer());
  EXPECT_EQ(ask("yes:todo"), Lines{"Stored. (messageId: 1)"});
}

TEST(ManualPage, DescribesEveryCommandRow) {
  std::ifstream file(TAMBERLIN_MAN_PAGE);
  ASSERT_TRUE(file) << TAMBERLIN_MAN_PAGE;
  std::stringstream page;
  page << file.rdbuf();
  BotHarness harness;
  ASSERT_FALSE(harness.bot.commands().empty());
  // Only checks that each "name:" appears somewhere in the page, not what the page says of it.
  for (const CommandRow& row : harness.bot.commands()) {
    EXPECT_NE(page.str().find(std::string(row.name) + ":"), std::string::npos)
        << "the manual page lacks " << row.name << ":";
  }
}

}  // namespace
