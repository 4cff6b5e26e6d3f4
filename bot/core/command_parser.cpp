#include "bot/core/command_parser.h"

#include <cstring>
#include <utility>

namespace tamberlin {

namespace {

// An action part that is really the scheme of a pasted link.
bool isLinkScheme(const std::string& action) {
  return action == "http" || action == "https" || action == "ftp" || action == "svn";
}

}  // namespace

ParsedCommand parseCommand(const char* text, bool awaitingAnswer, CommandLookup isCommand) {
  ParsedCommand command;
  if (text == nullptr || *text == '\0' || std::strcmp(text, "\n") == 0) return command;

  // Action, colon, argument; a text without a colon is all argument.
  std::string actionText;
  const char* argument = text;
  if (const char* colon = std::strchr(text, ':')) {
    if (static_cast<size_t>(colon - text) > kMaxActionLength) {
      command.kind = CommandKind::kTooLarge;
      return command;
    }
    actionText.assign(text, colon);
    argument = colon + 1;
  }
  const bool custom = actionText == "custom";

  if (awaitingAnswer && std::strcmp(argument, "no") == 0) {
    command.kind = CommandKind::kDecline;
    return command;
  }

  if (actionText == "yes" || custom) {
    if (std::strlen(argument) > kMaxActionLength) {
      command.kind = CommandKind::kTooLarge;
      return command;
    }
    actionText = argument;  // the name after the first colon, further colons included
    command.onPendingText = true;
    if (actionText == "delete") {
      command.kind = CommandKind::kDeleteAnswer;
      return command;
    }
  } else {
    if (isLinkScheme(actionText)) {
      actionText.clear();
      argument = text;
    }
    if (!actionText.empty() && isCommand != nullptr && findAction(actionText.c_str()) == nullptr &&
        isCommand(actionText)) {
      command.kind = CommandKind::kCommand;
      command.name = std::move(actionText);
      command.argument = argument;
      return command;
    }
    // A text that is no answer becomes what a later answer works on, a link included.
    command.keepsText = !awaitingAnswer;
    command.argument = argument;
  }

  const ActionEntry* row = custom ? nullptr : findAction(actionText.c_str());
  // A custom answer with an empty name names no action, like "yes:".
  if (row == nullptr && (!custom || actionText.empty())) {
    command.kind = CommandKind::kAsk;
    command.onPendingText = false;
    command.argument = nullptr;
    return command;
  }
  command.kind = custom ? CommandKind::kCustom : CommandKind::kAction;
  command.row = row;
  command.name = std::move(actionText);
  return command;
}

}  // namespace tamberlin
