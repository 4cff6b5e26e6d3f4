// The "Apply action?" dialogue around the owner's texts, and the map of chat messages to notes
// that corrections, reactions and replies find their notes by.
#include "bot/core/message_commands.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/trimmed.h"
#include "bot/common/sql_text.h"
#include "bot/core/action_table.h"
#include "bot/core/command_parser.h"
#include "db/database.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

constexpr char kActionTooLarge[] = "Action is too large.";
constexpr char kReady[] = "Ready for more juicy input.";
constexpr char kNoMemory[] = "Could not allocate memory for message.";
constexpr char kUpdateFailed[] = "ERROR: Could not update message.";
constexpr char kCompactSetting[] = "compactAnswers";
constexpr char kOn[] = "on";
constexpr char kOff[] = "off";
constexpr char kCompactOn[] = "Compact answers are on for this database.";
constexpr char kCompactOff[] = "Compact answers are off for this database.";
constexpr char kCompactUsage[] = "Send compact:on or compact:off.";
constexpr char kQuestion[] =
    "Apply action? Valid response is \"no\", \"custom:<customaction>\" or \"yes:<action>\", "
    "where action is one of the following: \n";

// The note an action works on when it stores none: tagging or deleting it changes no row.
constexpr int32_t kNoNote = -1;

}  // namespace

MessageCommands::MessageCommands(BotCore* core, const CommandRows* rows, Database* database)
    : core_(core), rows_(rows), database_(database), messageNotes_(database) {}

bool MessageCommands::processCommand(const char* text) {
  const ParsedCommand command =
      parseCommand(text, awaitingAnswer_,
                   [this](const std::string& name) { return rows_->findCommand(name) != nullptr; });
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
      if (const CommandRow* row = rows_->findCommand("delete")) row->run("delete", nullptr);
      return true;
    case CommandKind::kCommand:
      // Not an action: its own argument only; the pending text and the question stay as they are.
      rows_->findCommand(command.name)->run(command.name.c_str(), command.argument);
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
  const CommandRow* row = command.kind == CommandKind::kCustom ? rows_->findCommand("store")
                          : command.row != nullptr ? rows_->findCommand(command.row->name)
                                                   : nullptr;
  // An action that stores no note still tags the note it works on: none.
  if (command.row != nullptr && !command.row->storesMessage) tagNoNote(command.name.c_str());
  awaitingAnswer_ = false;
  if (row != nullptr) row->run(command.name.c_str(), argument);
  return true;
}

bool MessageCommands::keepPendingText(const char* text) {
  try {
    pendingText_.assign(text);
  } catch (const std::bad_alloc&) {
    std::string().swap(pendingText_);
    reply(kNoMemory);
    return false;
  }
  return true;
}

void MessageCommands::askForAction() {
  std::string question = kQuestion;
  for (size_t i = 0; i < kActionCount; ++i) {
    if (i > 0) question += "; ";
    question += kActions[i].name;
  }
  awaitingAnswer_ = true;
  reply(question);
}

void MessageCommands::forget() {
  pendingText_.clear();
  awaitingAnswer_ = false;
}

void MessageCommands::tagNoNote(const char* action) {
  if (!database_->execute(sql::updateAction(kNoNote, action).c_str())) reply(kUpdateFailed);
}

void MessageCommands::runRow(const char* name, const std::string& argument) {
  if (const CommandRow* row = rows_->findCommand(name)) row->run(name, argument.c_str());
}

void MessageCommands::databaseOpened() {
  // A read-only file cannot gain the table: corrections and reactions then find no note.
  bookkeeping([&] { messageNotes_.open(nowSeconds()); });
  readCompactSetting();
}

void MessageCommands::storingNote(const NoteDraft& note) {
  bookkeeping([&] {
    // The owner's message that stores a note names it, in the note's own transaction: correcting
    // that message edits the note.
    if (note.command != "edit") {
      for (const std::string& id : commandMessageIds_) {
        messageNotes_.remember(id, note.id, nowSeconds());
      }
    }
    // The replies sent since the last write ride on the same commit: one sync per note.
    for (const auto& [id, named] : unwritten_) messageNotes_.remember(id, named, nowSeconds());
  });
  writing_ = unwritten_.size();
}

void MessageCommands::noteStored() {
  unwritten_.erase(unwritten_.begin(), unwritten_.begin() + static_cast<std::ptrdiff_t>(writing_));
  writing_ = 0;
  if (unwritten_.empty()) unwrittenSince_.reset();
}

void MessageCommands::noteDropped() {
  writing_ = 0;  // rolled back: they wait for the next write
}

void MessageCommands::flushSentNotes() {
  if (unwritten_.empty() || !database_->isOpen()) return;
  const int64_t now = nowSeconds();
  // One transaction for all of them: a thousand rows cost one write to the disk.
  bookkeeping([&] {
    Transaction transaction(database_);
    for (const auto& [id, note] : unwritten_) messageNotes_.remember(id, note, now);
    if (transaction.ok()) transaction.commit();
  });
  // Gone either way, as a failed write records nothing: a file that takes no writes (read-only)
  // would otherwise keep them for ever.
  unwritten_.clear();
  writing_ = 0;
  unwrittenSince_.reset();
}

void MessageCommands::tick(int64_t nowMillis) {
  if (unwrittenSince_ && nowMillis - *unwrittenSince_ >= kSentNotesWaitMillis) flushSentNotes();
}

MessageNotes::Lookup MessageCommands::find(const std::string& id) {
  for (const auto& each : unwritten_) {
    if (each.first == id) {
      flushSentNotes();
      break;
    }
  }
  return messageNotes_.find(id);
}

std::string MessageCommands::newMessageId() {
  // The wall clock keeps ids of separate runs apart; the count keeps those of one run apart.
  return "tamberlin-" + std::to_string(core_->env()->wallMillis()) + "-" +
         std::to_string(++sentIdCount_);
}

void MessageCommands::rememberSentNotes(const std::vector<std::pair<std::string, int32_t>>& sent) {
  if (sent.empty() || !database_->isOpen()) return;
  if (!unwrittenSince_) unwrittenSince_ = core_->env()->monotonicMillis();
  unwritten_.insert(unwritten_.end(), sent.begin(), sent.end());
}

void MessageCommands::bookkeeping(const std::function<void()>& write) {
  const int64_t before = database_->totalChanges();
  write();
  bookkeepingChanges_ += database_->totalChanges() - before;
}

void MessageCommands::compactCommand(const char* argument) {
  const std::string value = trimmed(argument);
  if (value == kOn || value == kOff) {
    bool stored = false;
    // A setting is no change of the notes.
    bookkeeping([&] {
      stored = database_->execute(kSettingTableStatement) &&
               database_->execute(sql::writeSetting(kCompactSetting, value.c_str()).c_str());
    });
    if (!stored) {
      reply(database_->lastError());
      return;
    }
    compactAnswers_ = value == kOn;
  } else if (!value.empty()) {
    reply(kCompactUsage);
    return;
  }
  reply(compactAnswers_ ? kCompactOn : kCompactOff);
}

void MessageCommands::readCompactSetting() {
  std::string value;
  database_->execute(sql::readSetting(kCompactSetting).c_str(), collectText, &value);
  compactAnswers_ = value == kOn;
}

}  // namespace tamberlin
