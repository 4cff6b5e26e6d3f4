// parseCommand alone: one row per input and dialogue state, and what it reads them as.
#include "bot/core/command_parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamberlin;

namespace {

// One expected reading: the input text and the dialogue state go in, and the remaining fields are
// what the resulting ParsedCommand must hold.
struct Parse {
  const char* what;
  const char* text;
  // This is passed as parseCommand's second argument. The rows show it decides whether "no"
  // declines and whether plain text or an action keeps its text.
  bool awaitingAnswer;
  CommandKind kind;
  const char* name;  // "" for none
  // Per the rows, this is true only for kDeleteAnswer and kCustom results and for "yes:" answers
  // that name a known action.
  bool onPendingText;
  const char* argument;  // null for none
  // Per the rows, this is true for text read while no answer is awaited, and false for kCommand,
  // kDecline, kTooLarge and every answer.
  bool keepsText;
};

// The 31- and 32-byte names sit on either side of a length limit. A 32-byte name or answer gives
// kTooLarge, while a 31-byte one is read and, being unknown, asks.
const std::string k31(31, 'a');
const std::string k32(32, 'a');
const std::string kAnswer31 = "yes:" + k31;
const std::string kAnswer32 = "yes:" + k32;
// These strings live at namespace scope so the c_str() pointers stored in kParses stay valid while
// the table is used.
const std::string kAction32 = k32 + ":x";
const std::string kAction31 = k31 + ":x";

// Each row's `what` is streamed into every failure message, so a failure names its row rather than
// a loop index.
const Parse kParses[] = {
    {"null", nullptr, false, CommandKind::kNothing, "", false, nullptr, false},
    {"empty", "", false, CommandKind::kNothing, "", false, nullptr, false},
    {"lone line end", "\n", true, CommandKind::kNothing, "", false, nullptr, false},
    {"plain text asks and is kept", "milk", false, CommandKind::kAsk, "", false, nullptr, true},
    {"plain text while asked is not kept", "milk", true, CommandKind::kAsk, "", false, nullptr,
     false},
    {"unknown action asks", "frob:x", false, CommandKind::kAsk, "", false, nullptr, true},
    {"names are case-sensitive", "Todo:x", false, CommandKind::kAsk, "", false, nullptr, true},
    {"link asks", "http://example.com/", false, CommandKind::kAsk, "", false, nullptr, true},
    {"https link", "https://a.b", false, CommandKind::kAsk, "", false, nullptr, true},
    {"ftp link", "ftp://a.b", false, CommandKind::kAsk, "", false, nullptr, true},
    {"svn link", "svn://a.b", false, CommandKind::kAsk, "", false, nullptr, true},
    {"action", "todo:milk", false, CommandKind::kAction, "todo", false, "milk", true},
    {"action while asked", "todo:milk", true, CommandKind::kAction, "todo", false, "milk", false},
    {"empty argument", "store:", false, CommandKind::kAction, "store", false, "", true},
    {"first colon ends the name", "search:a:b", false, CommandKind::kAction, "search", false, "a:b",
     true},
    {"delete", "delete:3", false, CommandKind::kAction, "delete", false, "3", true},
    {"changedb", "changedb:/x.db", false, CommandKind::kAction, "changedb", false, "/x.db", true},
    {"name of 31 bytes is read", kAction31.c_str(), false, CommandKind::kAsk, "", false, nullptr,
     true},
    {"name of 32 bytes", kAction32.c_str(), false, CommandKind::kTooLarge, "", false, nullptr,
     false},
    {"no while asked declines", "no", true, CommandKind::kDecline, "", false, nullptr, false},
    {"any no argument declines", "todo:no", true, CommandKind::kDecline, "", false, nullptr, false},
    {"yes:no declines", "yes:no", true, CommandKind::kDecline, "", false, nullptr, false},
    {"no unasked is text", "no", false, CommandKind::kAsk, "", false, nullptr, true},
    {"yes names an action", "yes:todo", true, CommandKind::kAction, "todo", true, nullptr, false},
    {"yes unasked too", "yes:idea", false, CommandKind::kAction, "idea", true, nullptr, false},
    {"yes without a name asks", "yes:", true, CommandKind::kAsk, "", false, nullptr, false},
    {"yes with an unknown name asks", "yes:frob", true, CommandKind::kAsk, "", false, nullptr,
     false},
    {"yes:delete", "yes:delete", true, CommandKind::kDeleteAnswer, "", true, nullptr, false},
    {"custom:delete", "custom:delete", true, CommandKind::kDeleteAnswer, "", true, nullptr, false},
    {"custom", "custom:later", true, CommandKind::kCustom, "later", true, nullptr, false},
    {"custom keeps further colons", "custom:a:b", false, CommandKind::kCustom, "a:b", true, nullptr,
     false},
    {"custom may name a table action", "custom:todo", true, CommandKind::kCustom, "todo", true,
     nullptr, false},
    {"custom without a name asks", "custom:", true, CommandKind::kAsk, "", false, nullptr, false},
    {"answer of 31 bytes", kAnswer31.c_str(), true, CommandKind::kAsk, "", false, nullptr, false},
    {"answer of 32 bytes", kAnswer32.c_str(), true, CommandKind::kTooLarge, "", false, nullptr,
     false},
};

TEST(CommandParser, ReadsEachTextAsTheTableSays) {
  for (const Parse& parse : kParses) {
    // No command predicate is passed, so only table actions are recognised here. Other commands
    // are covered by the last test.
    const ParsedCommand command = parseCommand(parse.text, parse.awaitingAnswer);
    EXPECT_EQ(command.kind, parse.kind) << parse.what;
    EXPECT_EQ(command.name, parse.name) << parse.what;
    EXPECT_EQ(command.onPendingText, parse.onPendingText) << parse.what;
    // A null argument and an empty one are different results: "store:" must give "" and not null,
    // so the two cases are checked separately.
    if (parse.argument == nullptr) {
      EXPECT_EQ(command.argument, nullptr) << parse.what;
    } else {
      // ASSERT_NE leaves the whole test on a null argument, which keeps EXPECT_STREQ from reading
      // null. It also skips the remaining rows.
      ASSERT_NE(command.argument, nullptr) << parse.what;
      EXPECT_STREQ(command.argument, parse.argument) << parse.what;
    }
    EXPECT_EQ(command.keepsText, parse.keepsText) << parse.what;
    // Only a kAction result may carry a row. That row must be the same pointer findAction returns
    // for the expected name.
    const bool hasRow = parse.kind == CommandKind::kAction;
    EXPECT_EQ(command.row != nullptr, hasRow) << parse.what;
    // When the row is missing, the check above has already failed, so findAction is not consulted.
    if (hasRow && command.row != nullptr) {
      EXPECT_EQ(command.row, findAction(parse.name)) << parse.what;
    }
  }
}

TEST(CommandParser, ArgumentPointsIntoTheText) {
  const char text[] = "show:today";
  const ParsedCommand command = parseCommand(text, false);
  // Offset 5 is just past "show:", so the argument is a pointer into the caller's buffer. The text
  // must outlive the ParsedCommand.
  EXPECT_EQ(command.argument, text + 5);
}

TEST(CommandParser, ALinkIsWholeArgumentOfNoAction) {
  // The text has a colon after the scheme and another in the path. Neither makes "http" or
  // "//example.com/a" an action name.
  const char text[] = "http://example.com/a:b";
  const ParsedCommand command = parseCommand(text, false);
  EXPECT_EQ(command.kind, CommandKind::kAsk);
  EXPECT_TRUE(command.keepsText);
}

// The bot's commands that are no action, as the bot's dispatch table would name them; "todo" is
// an action and stays one.
bool isTestCommand(const std::string& name) {
  return name == "ping" || name == "todo";
}

TEST(CommandParser, OtherCommandsAreReadByNameAndLeaveTheDialogueAlone) {
  struct Case {
    const char* what;
    const char* text;
    bool awaitingAnswer;
    CommandKind kind;
    const char* name;
    const char* argument;
  };
  // The predicate changes none of the rules seen in the table: "no" still declines while asked,
  // answers cannot name a command, and a name without a colon is text.
  const Case cases[] = {
      {"a command", "ping:x", false, CommandKind::kCommand, "ping", "x"},
      {"a command while asked", "ping:a:b", true, CommandKind::kCommand, "ping", "a:b"},
      {"an empty argument", "ping:", false, CommandKind::kCommand, "ping", ""},
      {"no still declines", "ping:no", true, CommandKind::kDecline, "", nullptr},
      {"an action stays one", "todo:x", false, CommandKind::kAction, "todo", "x"},
      {"no answer names a command", "yes:ping", true, CommandKind::kAsk, "", nullptr},
      {"names are case-sensitive", "Ping:x", false, CommandKind::kAsk, "", nullptr},
      {"a bare name is text", "ping", false, CommandKind::kAsk, "", nullptr},
  };
  for (const Case& c : cases) {
    // The third argument hands parseCommand the predicate that decides which names are commands.
    const ParsedCommand command = parseCommand(c.text, c.awaitingAnswer, &isTestCommand);
    EXPECT_EQ(command.kind, c.kind) << c.what;
    EXPECT_EQ(command.name, c.name) << c.what;
    if (c.argument == nullptr) {
      EXPECT_EQ(command.argument, nullptr) << c.what;
    } else {
      ASSERT_NE(command.argument, nullptr) << c.what;
      EXPECT_STREQ(command.argument, c.argument) << c.what;
    }
    // A command neither keeps its text nor acts on pending text. For the other kinds these two
    // flags are left to the table test.
    if (command.kind == CommandKind::kCommand) {
      EXPECT_FALSE(command.keepsText) << c.what;
      EXPECT_FALSE(command.onPendingText) << c.what;
    }
  }
}

}  // namespace
