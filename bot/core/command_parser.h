// Reading one command text: what the owner asked for, before anything is done about it.
//
// The language: "action:argument" names an action from the action table (the first colon ends the
// name); a text without a colon, or one whose name is a link scheme (http, https, ftp, svn), is
// all argument and names nothing. "yes:<action>" and "custom:<name>" answer the "Apply action?"
// question: they work on the pending text (the last text that was no answer, kept while no
// question was open). While the question is open, an argument "no" declines it. A name that is
// no action but one of the bot's other commands (`isCommand`) is that command: it works on its
// own argument only, and neither keeps its text nor answers the question.
//
// Contract: pure; any thread; nothing throws except std::bad_alloc from the action name. The
// argument is never copied: a parsed command points into its text.
#ifndef TAMBERLIN_BOT_CORE_COMMAND_PARSER_H_
#define TAMBERLIN_BOT_CORE_COMMAND_PARSER_H_

#include <cstddef>
#include <functional>
#include <string>

#include "bot/core/action_table.h"

namespace tamberlin {

// Longest action name (and longest answer after "yes:" or "custom:").
constexpr size_t kMaxActionLength = 31;

enum class CommandKind {
  kNothing,       // null, empty or a lone line end: nothing to do
  kTooLarge,      // the action name (or the answer's name) is longer than kMaxActionLength
  kDecline,       // "no" while the question is open
  kAsk,           // no action named: ask the question
  kDeleteAnswer,  // "yes:delete" or "custom:delete": an answer has no note of its own to delete
  kAction,        // an action of the table: `row`
  kCustom,        // "custom:<name>": the owner's own action `name`
  kCommand,       // "<name>:<argument>" for a command of the bot's that is no action: `name`
};

struct ParsedCommand {
  CommandKind kind = CommandKind::kNothing;
  // kAction: the table row. Null otherwise.
  const ActionEntry* row = nullptr;
  // kAction, kCustom: the action's name as the note is tagged with it. kCommand: the command's.
  std::string name;
  // kAction, kCustom: true when the argument is the pending text (an answer); otherwise the
  // argument is `argument`.
  bool onPendingText = false;
  // kAction, kCustom without onPendingText, kCommand: the argument, the end of the parsed text
  // (the text after the first colon, or all of it). Points into that text, which must outlive
  // it. Null otherwise.
  const char* argument = nullptr;
  // kAsk, kAction: the whole text becomes the pending text (it is no answer and no question is
  // open).
  bool keepsText = false;
};

// Tells whether `name` is one of the bot's commands that are no action.
using CommandLookup = std::function<bool(const std::string& name)>;

// Reads `text` (null counts as empty) as it stands while the question is open
// (`awaitingAnswer`) or not. Without `isCommand`, every name that is no action is unknown.
ParsedCommand parseCommand(const char* text, bool awaitingAnswer,
                           CommandLookup isCommand = nullptr);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_COMMAND_PARSER_H_
