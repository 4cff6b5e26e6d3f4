// The command language: the action table, the interpreter and the "Apply action?" question.
#include "bot/actions.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "bot/links.h"
#include "bot/number_text.h"
#include "db/database_file.h"

namespace tamberlin {

namespace {

constexpr size_t kMaxActionLength = 31;
constexpr char kActionTooLarge[] = "Action is too large.";
constexpr char kReady[] = "Ready for more juicy input.";
constexpr char kNoMemory[] = "Could not allocate memory for message.";
constexpr char kDatabaseNotFound[] = "Database not found";
constexpr char kQuestion[] =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: \n";

// An action part that is really the scheme of a pasted link.
bool isLinkScheme(const std::string& action) {
  return action == "http" || action == "https" || action == "ftp" || action == "svn";
}

}  // namespace

const ActionEntry kActions[] = {
    {kStoreAction, true, "store"},
    {kDownloadAction, true, "download"},
    {kTodoAction, true, "todo"},
    {kIdeaAction, true, "idea"},
    {kBuyAction, true, "buy"},
    {kRemindAction, true, "remind"},
    {kDeleteAction, false, "delete"},
    {kShowAction, false, "show"},
    {kSearchAction, false, "search"},
    {kSearchUrlsAction, false, "searchurls"},
    {kChangeDbAction, false, "changedb"},
};
const size_t kActionCount = sizeof kActions / sizeof kActions[0];

const ActionEntry* findAction(const char* name) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < kActionCount; ++i) {
    if (std::strcmp(kActions[i].name, name) == 0) return &kActions[i];
  }
  return nullptr;
}

bool Tamberlin::processCommand(const char* text) {
  if (text == nullptr || *text == '\0' || std::strcmp(text, "\n") == 0) return true;

  // Action, colon, argument; a text without a colon is all argument.
  std::string actionText;
  const char* argument = text;
  if (const char* colon = std::strchr(text, ':')) {
    if (static_cast<size_t>(colon - text) > kMaxActionLength) {
      reply(kActionTooLarge);
      return false;
    }
    actionText.assign(text, colon);
    argument = colon + 1;
  }
  const bool custom = actionText == "custom";

  if (awaitingAnswer_ && std::strcmp(argument, "no") == 0) {
    awaitingAnswer_ = false;
    reply(kReady);
    return true;
  }

  // An answer works on the pending text, whether or not the question is open. It is copied so
  // that nothing done on its behalf can pull it away.
  std::string answered;
  if (actionText == "yes" || custom) {
    if (std::strlen(argument) > kMaxActionLength) {
      reply(kActionTooLarge);
      return false;
    }
    actionText = argument;  // the name after the first colon, further colons included
    answered = pendingText_;
    argument = answered.empty() ? nullptr : answered.c_str();
    if (actionText == "delete") {
      // An answer has no note of its own to delete: deleting -1 fails and says so.
      awaitingAnswer_ = false;
      deleteMessage(currentMessageId_);
      return true;
    }
  } else {
    if (isLinkScheme(actionText)) {
      actionText.clear();
      argument = text;
    }
    if (!awaitingAnswer_) {
      // A text that is no answer becomes what a later answer works on, a link included.
      try {
        pendingText_.assign(text);
      } catch (const std::bad_alloc&) {
        std::string().swap(pendingText_);
        reply(kNoMemory);
        return false;
      }
    }
  }

  const ActionEntry* row = custom ? nullptr : findAction(actionText.c_str());
  // A custom answer with an empty name names no action, like "yes:".
  if (row == nullptr && (!custom || actionText.empty())) {
    askForAction();
    return true;
  }

  // Storing: a storing row, or a custom answer, stores its text as a new note, tagged and with
  // its links recorded in the same transaction. This holds whether or not the question is open.
  const bool stores = custom || row->storesMessage;
  const bool nothingToStore = argument == nullptr || *argument == '\0';
  std::vector<std::string> links;
  std::vector<PreparedDownload> downloads;
  if (stores && !nothingToStore) {
    links = findLinks(argument);
    const bool download = !custom && row->id == kDownloadAction;
    currentMessageId_ =
        storeNote(argument, actionText.c_str(), links, download ? &downloads : nullptr);
  } else {
    setAction(currentMessageId_, actionText.c_str());
  }
  awaitingAnswer_ = false;

  if (custom) {
    // The owner's own action: the note and its links are in; no operation follows.
  } else if (stores) {
    if (nothingToStore) {
      captureLinks(argument, currentMessageId_, row->id);
    } else if (currentMessageId_ != -1) {
      startDownloads(downloads);
    }
  } else {
    switch (row->id) {
      case kDeleteAction:
        deleteMessage(leadingInteger(argument));
        break;
      case kSearchAction:
        search(argument, false);
        break;
      case kSearchUrlsAction:
        search(argument, true);
        break;
      case kShowAction:
        show(argument);
        break;
      case kChangeDbAction:
        changeDatabase(argument);
        break;
      default:
        break;
    }
  }
  currentMessageId_ = -1;
  return true;
}

namespace {

// Why changedb must not open `path`, or "" when it may: only a new file, an empty one, or a note
// database. Anything else would be a temporary database, or one that fails at every store.
std::string refusalFor(const char* path) {
  const std::string prefix = "Database not changed: ";
  switch (inspectDatabaseFile(path)) {
    case DatabaseFileKind::kNoPath:
      return prefix + "changedb needs the path of a database file, e.g. changedb:/home/me/notes.db";
    case DatabaseFileKind::kFolder:
      return prefix + path + " is a folder, not a database file.";
    case DatabaseFileKind::kNotSqlite:
      return prefix + path + " is not an SQLite database.";
    case DatabaseFileKind::kOtherDatabase:
      return prefix + path + " is an SQLite database without the note tables.";
    case DatabaseFileKind::kAbsent:
    case DatabaseFileKind::kEmpty:
    case DatabaseFileKind::kNoteDatabase:
      break;
  }
  return "";
}

}  // namespace

void Tamberlin::changeDatabase(const char* path) {
  // With nothing to name a file (an answer with nothing pending), there is no database to find.
  if (path == nullptr) {
    reply(kDatabaseNotFound);
    return;
  }
  if (const std::string refusal = refusalFor(path); !refusal.empty()) {
    reply(refusal);
    return;
  }
  // The new file is opened beside the current one, so a failure leaves the bot where it was.
  Database next;
  if (!next.open(path, true, /*emptyIsNew=*/true)) {
    reply(*next.lastError() != '\0' ? next.lastError() : kDatabaseNotFound);
    return;
  }
  database_.swap(next);  // the old connection closes with `next`
  reportMissingIndexes();
  adoptDatabase(path);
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

}  // namespace tamberlin
