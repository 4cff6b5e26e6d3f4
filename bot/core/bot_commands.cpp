// The command rows: finding one, and the core's own commands.
#include <algorithm>
#include <string>
#include <vector>

#include "base/trimmed.h"
#include "bot/core/bot.h"

namespace tamberlin {

namespace {

constexpr char kHelpFinished[] = "Help finished.";
constexpr char kQuitHelp[] = "quit \u2014 logs the bot out and ends it";

// help: every command with its help line; help:<name> one command with an example.
void help(const std::vector<CommandRow>& rows, BotCore* core, const char* argument) {
  // Surrounding spaces are dropped, so "help: remind " asks about "remind", and "help:  " lists
  // everything.
  const std::string name = trimmed(argument);
  if (name.empty()) {
    for (const CommandRow& row : rows) {
      // Each line reads "name:argument — help", e.g. "help:[<command>] — lists the commands, or
      // explains one".
      core->reply(std::string(row.name) + ":" + row.argument + " \u2014 " + row.help);
    }
    // Not a row: "quit" takes no argument and is read before any command.
    core->reply(kQuitHelp);
    // Sent only after the full list, never after a single command's answer.
    core->reply(kHelpFinished);
    return;
  }
  // Exact, case-sensitive match on the trimmed name; with duplicate names the first row wins.
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const CommandRow& row) { return name == row.name; });
  const CommandRow* row = found == rows.end() ? nullptr : &*found;
  if (row == nullptr) {
    core->reply("No command " + name + ". Send help: for the list.");
    return;
  }
  core->reply(std::string(row->name) + ":" + row->argument + " \u2014 " + row->help +
              ". For example: " + row->example);
}

}  // namespace

// Each lambda captures this, so the rows are bound to this bot; help reads commands_ when it runs,
// so it lists every row in commands_ at that moment, not only these three.
std::vector<CommandRow> Tamberlin::coreCommands() {
  return {
      {"changedb", "<path>", "switches to another database file (a backup opens as a copy)",
       "changedb:/home/me/notes.db",
       [this](const char*, const char* argument) { changeDatabase(argument); }},
      {"help", "[<command>]", "lists the commands, or explains one", "help:remind",
       [this](const char*, const char* argument) { help(commands_, this, argument); }},
      {"compact", "on|off",
       "sends long answers in messages of up to 25 rows (on) or one message per row (off)",
       "compact:on",
       [this](const char*, const char* argument) { messages_.compactCommand(argument); }},
  };
}

// Linear scan, first match wins; "quit" is no row, so it yields null.
const CommandRow* Tamberlin::findCommand(const std::string& name) const {
  for (const CommandRow& command : commands_) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace tamberlin
