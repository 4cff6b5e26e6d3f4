// MessageCommands: turns the owner's accepted messages into commands, behind the core. A text is
// read against the "Apply action?" dialogue; a correction, a reaction or a reply that names a
// note acts on that note; a file shared by its link is kept. It also keeps which chat message
// names which note (MessageNotes): the owner's messages that stored a note, and the bot's own
// replies that name one, each given an id of ours.
//
// Contract
// - Made with the core (BotCore: replies, the clocks, the open database) and its command rows
//   (CommandRows); both must outlive it. Chat thread only.
// - The dialogue: processCommand() reads a text with parseCommand(); a text that is no answer is
//   kept as the pending text, and "yes:<action>", "custom:<name>" and "no" answer the question
//   on it. An action that stores no note still tags the note it works on: none.
// - carryOut() takes a message the core accepted (the owner's, inside the window, not a repeat):
//   a correction of a message that stored a note edits that note; a reaction or a reply ("done",
//   "snooze 1h", ...) to a message that names a note runs that command on it; a shared http(s)
//   link is kept as a note tagged "file"; anything else is a command. A message that names a
//   deleted note, or none, is answered so.
// - The ids of the message being carried out name the note it stores, in the note's own
//   transaction (storingNote()). The ids given to replies are recorded once they went out
//   (rememberSentNotes()), in one transaction per answer.
// - Every change of the map, and compact:'s setting, is bookkeeping (bookkeepingChanges()), no
//   change of the notes.
#ifndef TAMBERLIN_BOT_CORE_MESSAGE_COMMANDS_H_
#define TAMBERLIN_BOT_CORE_MESSAGE_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/core/feature.h"
#include "bot/core/message_notes.h"
#include "chat/message_facts.h"

namespace tamberlin {

class Database;

// The core's command rows, as MessageCommands runs them.
class CommandRows {
 public:
  virtual ~CommandRows() = default;
  // The row named `name`, or null.
  virtual const CommandRow* findCommand(const std::string& name) const = 0;
};

class MessageCommands {
 public:
  // `database` is the core's connection (the same object whichever file it has open).
  MessageCommands(BotCore* core, const CommandRows* rows, Database* database);
  MessageCommands(const MessageCommands&) = delete;
  MessageCommands& operator=(const MessageCommands&) = delete;

  // --- The dialogue (message_commands.cpp) ---
  // parseCommand(), then the dialogue and the row's handler. False for "Action is too large."
  // and an allocation failure.
  bool processCommand(const char* text);
  // Asks "Apply action?", listing the action table's names in its order; the question is open.
  void askForAction();
  // Nothing pending, no question open.
  void forget();
  const std::string& pendingText() const { return pendingText_; }
  bool awaitingAnswer() const { return awaitingAnswer_; }

  // --- What a message carries (message_actions.cpp) ---
  void carryOut(const char* body, const MessageFacts& facts);
  // Runs the row `name` with `argument`, as if the owner had typed `name:argument`.
  void runRow(const char* name, const std::string& argument);

  // --- Which message names which note ---
  // A database was opened: its map is made ready, its compact: setting read.
  void databaseOpened();
  // Inside the transaction of a note being stored: the message being carried out names it.
  void storingNote(const NoteDraft& note);
  // A stanza id for a text that names a note: unique across restarts.
  std::string newMessageId();
  // Records, for the replies just sent with ids, which note each names.
  void rememberSentNotes(const std::vector<std::pair<std::string, int32_t>>& sent);
  // compact:on, compact:off (kept in the database's `setting` table), compact: tells which.
  void compactCommand(const char* argument);
  // compact:on: the rows of an answer go out joined into a few messages (compact_replies.h).
  bool compactAnswers() const { return compactAnswers_; }
  // Runs `write`, a change the core makes for itself, counting it as bookkeeping.
  void bookkeeping(const std::function<void()>& write);
  int64_t bookkeepingChanges() const { return bookkeepingChanges_; }

 private:
  // A reply's text as a command on the note replied to: "done" is done:N, "snooze 1h" snooze:N 1h.
  struct NoteCommand {
    std::string name;
    std::string rest;
  };
  static std::optional<NoteCommand> noteCommandOf(const std::string& text);
  bool keepPendingText(const char* text);
  // Tags the note an action that stores none works on: none. Silent unless the update fails.
  void tagNoNote(const char* action);
  void keepFile(const std::string& url);
  // The note text a corrected message gives: the text of a storing action, else all of it.
  std::string noteTextOf(const char* body) const;
  // The note a lookup found, unless it is deleted or none: then replies why.
  std::optional<int32_t> liveNote(const MessageNotes::Lookup& found);
  void react(const MessageFacts& facts);
  void readCompactSetting();
  void reply(const std::string& text) { core_->reply(text); }
  int64_t nowSeconds() const { return core_->env()->wallMillis() / 1000; }

  BotCore* core_;
  const CommandRows* rows_;
  Database* database_;
  std::string pendingText_;  // empty: nothing pending
  bool awaitingAnswer_ = false;
  MessageNotes messageNotes_;
  // The ids of the owner's message being carried out: a note it stores is named by them.
  std::vector<std::string> commandMessageIds_;
  uint64_t sentIdCount_ = 0;
  int64_t bookkeepingChanges_ = 0;
  bool compactAnswers_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_MESSAGE_COMMANDS_H_
