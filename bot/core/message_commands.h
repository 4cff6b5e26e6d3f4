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
//   a correction of a message that names a note edits that note's text, or, when it corrects an
//   answer to "Apply action?", its tag (only between tags that start nothing: a reminder or a
//   download is refused with a line); a reaction or a reply ("done", "snooze 1h", ...) to a
//   message that names a note runs that command on it; a shared http(s) link is kept as a note
//   tagged "file"; anything else is a command. A message that names a deleted note, or none, is
//   answered so.
// - Reactions: each message carries the sender's whole set; only the commands the sender's last
//   set on that message (kept in the database, per bare JID) did not mean act.
// - The ids of the message being carried out name the note it stores, in the note's own
//   transaction (storingNote()); a correction's ids name its note too, so a correction of a
//   correction finds it. The ids given to replies are recorded once they went out
//   (rememberSentNotes()) and written with the next note's commit, or within about a second,
//   and before the database changes or closes: at most one sync per note.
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

#include "bot/core/command_parser.h"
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
  // `sender`: the full JID of the owner's client that sent it.
  void carryOut(const std::string& sender, const char* body, const MessageFacts& facts);
  // Runs the row `name` with `argument`, as if the owner had typed `name:argument`.
  void runRow(const char* name, const std::string& argument);

  // --- Which message names which note ---
  // A database was opened: its map is made ready, its compact: setting read.
  void databaseOpened();
  // Inside the transaction of a note being stored: the message being carried out names it, and
  // the replies sent since the last write are recorded with it. Once it committed (noteStored)
  // they are written; when it did not (noteDropped) they wait for the next.
  void storingNote(const NoteDraft& note);
  void noteStored();
  void noteDropped();
  // A stanza id for a text that names a note: unique across restarts.
  std::string newMessageId();
  // Records, for the replies just sent with ids, which note each names: in the next note's
  // transaction, or by flushSentNotes(); lookups see them at once.
  void rememberSentNotes(const std::vector<std::pair<std::string, int32_t>>& sent);
  // Writes the recorded replies not written yet, in one transaction: on a tick once the oldest
  // waited kSentNotesWaitMillis (`nowMillis`: the monotonic clock), always before the database
  // changes or closes.
  void flushSentNotes();
  void tick(int64_t nowMillis);
  static constexpr int64_t kSentNotesWaitMillis = 1000;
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
  // A correction of a message that names `note`: an answer to "Apply action?" retags the note
  // (retag()), anything else edits its text.
  void correct(int32_t note, const char* body);
  void retag(int32_t note, const ParsedCommand& answer);
  // The note text a corrected message gives: the text of a storing action, else all of it.
  std::string noteTextOf(const char* body) const;
  // The note a lookup found, unless it is deleted or none: then replies why.
  std::optional<int32_t> liveNote(const MessageNotes::Lookup& found);
  void react(const std::string& sender, const MessageFacts& facts);
  // messageNotes_.find(), after writing the replies recorded but not written yet.
  MessageNotes::Lookup find(const std::string& id);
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
  // Replies sent whose ids are not written yet (the first `writing_` of them went into the
  // transaction of the note being stored), and since when (monotonic ms) the oldest waits.
  std::vector<std::pair<std::string, int32_t>> unwritten_;
  size_t writing_ = 0;
  std::optional<int64_t> unwrittenSince_;
  int64_t bookkeepingChanges_ = 0;
  bool compactAnswers_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_MESSAGE_COMMANDS_H_
