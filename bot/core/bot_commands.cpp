// The command interpreter: the dialogue around the "Apply action?" question, and the dispatch of
// each action to its handler.
#include <new>
#include <string>
#include <vector>

#include "bot/core/action_table.h"
#include "bot/core/bot.h"
#include "bot/core/command_parser.h"
#include "bot/notes/links.h"
#include "bot/common/number_text.h"

namespace tamberlin {

namespace {

constexpr char kActionTooLarge[] = "Action is too large.";
constexpr char kReady[] = "Ready for more juicy input.";
constexpr char kNoMemory[] = "Could not allocate memory for message.";
constexpr char kQuestion[] =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: \n";

// The note an action works on when it stores none: tagging or deleting it changes no row.
constexpr int32_t kNoNote = -1;

bool hasText(const char* text) {
  return text != nullptr && *text != '\0';
}

}  // namespace

// One row per command: a new command is a row here and its handler. The actions' rows carry the
// names of the action table (which the "Apply action?" question lists); any other row is a command
// that works on its own argument only.
const Tamberlin::CommandRow Tamberlin::kCommands[] = {
    {"store", &Tamberlin::storeAction, "stores the text as a note"},
    {"download", &Tamberlin::downloadAction, "stores the text as a note and downloads its links"},
    {"todo", &Tamberlin::storeAction, "stores the text as a note tagged todo"},
    {"idea", &Tamberlin::storeAction, "stores the text as a note tagged idea"},
    {"buy", &Tamberlin::storeAction, "stores the text as a note tagged buy"},
    {"remind", &Tamberlin::remindAction,
     "stores the text as a note tagged remind, with a reminder at the time it names"},
    {"delete", &Tamberlin::deleteAction, "delete:<id> deletes a note"},
    {"show", &Tamberlin::showAction, "show:<id>, show:today or show:<action> lists notes"},
    {"search", &Tamberlin::searchAction, "search:<words> searches the notes"},
    {"searchurls", &Tamberlin::searchUrlsAction, "searchurls:<words> searches the links"},
    {"changedb", &Tamberlin::changeDbAction, "changedb:<path> switches to another database"},
    {"searchpages", &Tamberlin::searchPagesAction,
     "searchpages:<words> searches the downloaded pages and documents"},
    {"reminders", &Tamberlin::remindersAction, "reminders: lists the pending reminders"},
    {"cancel", &Tamberlin::cancelAction, "cancel:<id> cancels the reminder of a note"},
    {"snooze", &Tamberlin::snoozeAction,
     "snooze:15m, snooze:<id> 1h fires a reminder again that much later"},
    {"done", &Tamberlin::doneAction, "done:<id> tags a note done"},
    {"undone", &Tamberlin::undoneAction, "undone:<id> tags a note todo again"},
    {"export", &Tamberlin::exportAction,
     "export:md, export:json (also export:) or export:csv exports every note to a file"},
    {"backup", &Tamberlin::backupAction,
     "backup: writes a backup now; backup:on or backup:off switches the daily ones"},
};

const size_t Tamberlin::kCommandCount = sizeof kCommands / sizeof kCommands[0];

const Tamberlin::CommandRow* Tamberlin::findCommand(const std::string& name) {
  for (const CommandRow& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

bool Tamberlin::isCommandName(const std::string& name) {
  return findCommand(name) != nullptr;
}

bool Tamberlin::processCommand(const char* text) {
  const ParsedCommand command = parseCommand(text, awaitingAnswer_, &Tamberlin::isCommandName);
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
      deleteNote(kNoNote);
      return true;
    case CommandKind::kCommand:
      // Not an action: its own argument only; the pending text and the question stay as they are.
      (this->*findCommand(command.name)->handler)(command.name.c_str(), command.argument);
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
  const CommandRow* row = command.row != nullptr ? findCommand(command.row->name) : nullptr;
  const ActionHandler handler = command.kind == CommandKind::kCustom ? &Tamberlin::storeAction
                                : row != nullptr                     ? row->handler
                                                                     : nullptr;
  // An action that stores no note still tags the note it works on: none.
  if (command.row != nullptr && !command.row->storesMessage) {
    tagNote(kNoNote, command.name.c_str());
  }
  awaitingAnswer_ = false;
  if (handler != nullptr) (this->*handler)(command.name.c_str(), argument);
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

// Storing: the text becomes a new note, tagged and with its links recorded in the same
// transaction. This holds whether or not the question is open. With nothing to store, the
// action only tags the note it works on: none.
int32_t Tamberlin::storeText(const char* action, const char* argument,
                             std::vector<PreparedDownload>* downloads,
                             const ReminderTime* reminder) {
  if (!hasText(argument)) {
    tagNote(kNoNote, action);
    return kNoNote;
  }
  return storeNote(argument, action, findLinks(argument), downloads, reminder);
}

void Tamberlin::storeAction(const char* action, const char* argument) {
  storeText(action, argument, nullptr);
}

void Tamberlin::downloadAction(const char* action, const char* argument) {
  std::vector<PreparedDownload> downloads;
  if (storeText(action, argument, &downloads) != kNoNote) startDownloads(downloads);
}

void Tamberlin::deleteAction(const char* /*action*/, const char* argument) {
  deleteNote(leadingInteger(argument));
}

void Tamberlin::searchAction(const char* /*action*/, const char* argument) {
  search(argument, false);
}

void Tamberlin::searchUrlsAction(const char* /*action*/, const char* argument) {
  search(argument, true);
}

void Tamberlin::showAction(const char* /*action*/, const char* argument) {
  show(argument);
}

void Tamberlin::changeDbAction(const char* /*action*/, const char* argument) {
  changeDatabase(argument);
}

void Tamberlin::searchPagesAction(const char* /*action*/, const char* argument) {
  searchPages(argument);
}

}  // namespace tamberlin
