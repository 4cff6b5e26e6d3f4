// Feature: one capability of the bot (notes, reminders, backups...) as a class of its own, and
// BotCore, what a feature may ask of the core. The core (bot/core/bot.h) owns the features, calls
// their hooks and carries events between them; a feature never reaches into another.
//
// Contract
// - A feature is made with the core it belongs to and lives exactly as long as it; it owns its
//   state, its SQL and its workers. Everything below runs on the chat thread, except where a hook
//   says otherwise.
// - commands() is asked once, when the core is made: the rows the feature adds to the command
//   language. A row's `run` is called with the command's name (for an action, the name the note
//   is tagged with) and its argument (null: an answer with nothing pending). Every row replies
//   its own outcome.
// - The hooks come in the order the features were registered (bot/features.cpp), so a reply
//   that one feature's hook queues precedes the next feature's.
// - A note is stored in one transaction: storingNote() is heard inside it, by every feature in
//   turn, and a feature that cannot add its rows replies why and gives false; the note is then
//   not stored, and noteDropped() is heard instead of noteStored().
#ifndef TAMBERLIN_BOT_CORE_FEATURE_H_
#define TAMBERLIN_BOT_CORE_FEATURE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"

namespace tamberlin {

class Database;
class DownloadHome;
class OmemoChannel;
class Options;
class ReplyQueue;
class UploadSlots;

// One command as the owner writes it: `name:argument`.
struct CommandRow {
  const char* name;      // before the colon
  const char* argument;  // the form of its argument, as help: shows it ("" when it takes none)
  const char* help;      // what it does, one line
  const char* example;   // a whole command as the owner could send it
  std::function<void(const char* name, const char* argument)> run;
};

// A note on its way into the database, as the features hear of it.
struct NoteDraft {
  int32_t id = 0;       // its id, once its row is written
  std::string text;     // the note's text
  std::string command;  // the command that stores it ("download", "remind"); "edit" when a
                        // note's text was corrected; "" for others
  std::string action;   // the note's tag
  std::vector<std::string> links;  // the links found in its text, in order
  std::vector<int32_t> linkIds;    // their `url` row ids (-1: not recorded)
};

// What the core offers its features.
class BotCore {
 public:
  virtual ~BotCore() = default;

  // Queues `text` for the owner. Any thread.
  virtual void reply(const std::string& text) = 0;
  // The same for a text that names note `note`: a reaction or a reply to it acts on that note.
  virtual void replyNaming(int32_t note, const std::string& text) = 0;
  // Sends `link` to a file as a message of its own with out-of-band data, naming note `note`.
  // Chat thread.
  virtual void replyLink(int32_t note, const std::string& link) = 0;
  // The queue reply() fills, for workers that outlive a command.
  virtual std::shared_ptr<ReplyQueue> replyQueue() const = 0;
  virtual Env* env() const = 0;
  virtual const Options* options() const = 0;
  // The open database, its canonical path ("" when none is open) and its download home.
  virtual Database& database() = 0;
  virtual const std::string& databaseName() const = 0;
  virtual const DownloadHome& downloadHome() const = 0;
  // The upload service of this login (the connection's, or one a test gave).
  virtual UploadSlots* uploadSlots() = 0;
  // Whether the bot is logged in; whether it was told to quit (it then takes no more work).
  virtual bool isOnline() const = 0;
  virtual bool isQuitting() const = 0;
  // The last chat message handed to the connection; whether it and all before it arrived.
  virtual uint64_t lastChatTicket() const = 0;
  virtual bool chatDelivered(uint64_t ticket) const = 0;
  // How many of the open connection's row changes (Database::totalChanges) were the core's own
  // bookkeeping (which chat message names which note) rather than changes of the notes.
  virtual int64_t bookkeepingChanges() const = 0;
  // True while replies go to the owner end-to-end encrypted (OMEMO): the owner's last accepted
  // command came encrypted. A file uploaded for the owner then goes encrypted too (an aesgcm://
  // link). Chat thread: a worker takes it along from the command that started it.
  virtual bool repliesEncrypted() const = 0;
  // The bot's OMEMO device on the wire (chat/omemo_channel.h); null while encryption is off or
  // before the bot connects. Chat thread.
  virtual OmemoChannel* omemo() = 0;

  // Events a feature raises; the core hands each to every feature.
  virtual bool storingNote(NoteDraft* note) = 0;
  virtual void noteStored(const NoteDraft& note) = 0;
  virtual void noteDropped(const NoteDraft& note) = 0;
  virtual void noteDeleted(int32_t id) = 0;
  // Download `id` of `database` (canonical path; its connection `where`, open for the moment)
  // was marked succeeded.
  virtual void downloadSucceeded(Database* where, const std::string& database, int32_t id) = 0;
};

// What a feature hears from the core. Every hook does nothing unless overridden.
class Feature {
 public:
  explicit Feature(BotCore* core) : core_(core) {}
  virtual ~Feature() = default;
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;

  // The rows this feature adds to the command language.
  virtual std::vector<CommandRow> commands() { return {}; }

  // A database was opened: at the start (`atStart`) or by changedb, which left `previous`
  // (canonical path; "" at the start).
  virtual void databaseOpened(bool /*atStart*/, const std::string& /*previous*/) {}
  // changedb is about to open another database: finish what belongs to this one.
  virtual void databaseChanging() {}
  // The bot lets go of its database (it stops or starts over): abandon what is in progress.
  virtual void closing() {}
  // The bot logged in (again).
  virtual void loggedIn() {}
  // A turn of the chat thread: about once a second, and sooner when a feature asks for it.
  virtual void tick() {}
  // Milliseconds until the feature next has something due by the wall clock (0: now; negative:
  // nothing). The chat thread wakes then.
  virtual int64_t millisUntilDue() const { return -1; }
  // How soon tick() has work done in steps: -1 not before the next tick, 0 at once, N within N ms.
  virtual int millisUntilWork() const { return -1; }

  // Note events (see the contract above).
  virtual bool storingNote(NoteDraft* /*note*/) { return true; }
  virtual void noteStored(const NoteDraft& /*note*/) {}
  virtual void noteDropped(const NoteDraft& /*note*/) {}
  virtual void noteDeleted(int32_t /*id*/) {}
  virtual void downloadSucceeded(Database* /*where*/, const std::string& /*database*/,
                                 int32_t /*id*/) {}

  // The queued replies are about to be taken for sending: hold back what rides on them.
  virtual void repliesTaken() {}
  // They went out (`allSent`), the last as chat message `ticket`, or some stayed queued.
  virtual void repliesSent(bool /*allSent*/, uint64_t /*ticket*/) {}

 protected:
  BotCore& core() const { return *core_; }
  void reply(const std::string& text) const { core_->reply(text); }
  void replyNaming(int32_t note, const std::string& text) const { core_->replyNaming(note, text); }
  Env* env() const { return core_->env(); }
  Database& database() const { return core_->database(); }

 private:
  BotCore* core_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_FEATURE_H_
