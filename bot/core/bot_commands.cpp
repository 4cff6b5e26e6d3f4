// The command interpreter: the dialogue around the "Apply action?" question, the dispatch of each
// command to its row, and the core's own commands.
#include <new>
#include <string>
#include <vector>

#include "base/trimmed.h"
#include "bot/common/sql_text.h"
#include "bot/core/action_table.h"
#include "bot/core/bot.h"
#include "bot/core/command_parser.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

constexpr char kActionTooLarge[] = "Action is too large.";
constexpr char kReady[] = "Ready for more juicy input.";
constexpr char kNoMemory[] = "Could not allocate memory for message.";
constexpr char kUpdateFailed[] = "ERROR: Could not update message.";
constexpr char kHelpFinished[] = "Help finished.";
constexpr char kCompactSetting[] = "compactAnswers";
constexpr char kOn[] = "on";
constexpr char kOff[] = "off";
constexpr char kCompactOn[] = "Compact answers are on for this database.";
constexpr char kCompactOff[] = "Compact answers are off for this database.";
constexpr char kCompactUsage[] = "Send compact:on or compact:off.";
constexpr char kQuitHelp[] = "quit \u2014 logs the bot out and ends it";
constexpr char kQuestion[] =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: \n";

// The note an action works on when it stores none: tagging or deleting it changes no row.
constexpr int32_t kNoNote = -1;

}  // namespace

std::vector<CommandRow> Tamberlin::coreCommands() {
  return {
      {"changedb", "<path>", "switches to another database file (a backup opens as a copy)",
       "changedb:/home/me/notes.db",
       [this](const char*, const char* argument) { changeDatabase(argument); }},
      {"help", "[<command>]", "lists the commands, or explains one", "help:remind",
       [this](const char*, const char* argument) { help(argument); }},
      {"compact", "on|off",
       "sends long answers in messages of up to 25 rows (on) or one message per row (off)",
       "compact:on", [this](const char*, const char* argument) { compactCommand(argument); }},
  };
}

const CommandRow* Tamberlin::findCommand(const std::string& name) const {
  for (const CommandRow& command : commands_) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

bool Tamberlin::processCommand(const char* text) {
  const ParsedCommand command =
      parseCommand(text, awaitingAnswer_,
                   [this](const std::string& name) { return findCommand(name) != nullptr; });
  switch (command.kind) {
    case CommandKind::kNothing:
      return true;
    case CommandKind::kTooLarge:
      reply(kActionTooLarge);
      return false;
    case CommandKind::kDecline:
      awaitingAnswer_ = false;
      reply(kReady);
      return true;
    case CommandKind::kDeleteAnswer:
      // An answer has no note of its own to delete: deleting -1 fails and says so.
      awaitingAnswer_ = false;
      if (const CommandRow* row = findCommand("delete")) row->run("delete", nullptr);
      return true;
    case CommandKind::kCommand:
      // Not an action: its own argument only; the pending text and the question stay as they are.
      findCommand(command.name)->run(command.name.c_str(), command.argument);
      return true;
    case CommandKind::kAsk:
    case CommandKind::kAction:
    case CommandKind::kCustom:
      break;
  }
  if (command.keepsText && !keepPendingText(text)) return false;
  if (command.kind == CommandKind::kAsk) {
    askForAction();
    return true;
  }

  // An answer works on the pending text, whether or not the question is open. It is copied so
  // that nothing done on its behalf can pull it away.
  const std::string answered = command.onPendingText ? pendingText_ : std::string();
  const char* argument = !command.onPendingText ? command.argument
                         : answered.empty()     ? nullptr
                                                : answered.c_str();
  // A custom answer stores like "store", under the owner's own name.
  const CommandRow* row = command.kind == CommandKind::kCustom ? findCommand("store")
                          : command.row != nullptr             ? findCommand(command.row->name)
                                                               : nullptr;
  // An action that stores no note still tags the note it works on: none.
  if (command.row != nullptr && !command.row->storesMessage) tagNoNote(command.name.c_str());
  awaitingAnswer_ = false;
  if (row != nullptr) row->run(command.name.c_str(), argument);
  return true;
}

bool Tamberlin::keepPendingText(const char* text) {
  try {
    pendingText_.assign(text);
  } catch (const std::bad_alloc&) {
    std::string().swap(pendingText_);
    reply(kNoMemory);
    return false;
  }
  return true;
}

void Tamberlin::askForAction() {
  std::string question = kQuestion;
  for (size_t i = 0; i < kActionCount; ++i) {
    if (i > 0) question += "; ";
    question += kActions[i].name;
  }
  awaitingAnswer_ = true;
  reply(question);
}

void Tamberlin::tagNoNote(const char* action) {
  if (!database_.execute(sql::updateAction(kNoNote, action).c_str())) reply(kUpdateFailed);
}

void Tamberlin::help(const char* argument) {
  const std::string name = trimmed(argument);
  if (name.empty()) {
    for (const CommandRow& row : commands_) {
      reply(std::string(row.name) + ":" + row.argument + " \u2014 " + row.help);
    }
    // Not a row: "quit" takes no argument and is read before any command.
    reply(kQuitHelp);
    reply(kHelpFinished);
    return;
  }
  const CommandRow* row = findCommand(name);
  if (row == nullptr) {
    reply("No command " + name + ". Send help: for the list.");
    return;
  }
  reply(std::string(row->name) + ":" + row->argument + " \u2014 " + row->help +
        ". For example: " + row->example);
}

void Tamberlin::compactCommand(const char* argument) {
  const std::string value = trimmed(argument);
  if (value == kOn || value == kOff) {
    bool stored = false;
    // A setting is no change of the notes.
    bookkeeping([&] {
      stored = database_.execute(kSettingTableStatement) &&
               database_.execute(sql::writeSetting(kCompactSetting, value.c_str()).c_str());
    });
    if (!stored) {
      reply(database_.lastError());
      return;
    }
    compactAnswers_ = value == kOn;
  } else if (!value.empty()) {
    reply(kCompactUsage);
    return;
  }
  reply(compactAnswers_ ? kCompactOn : kCompactOff);
}

void Tamberlin::readCompactSetting() {
  std::string value;
  database_.execute(sql::readSetting(kCompactSetting).c_str(), collectText, &value);
  compactAnswers_ = value == kOn;
}

}  // namespace tamberlin
