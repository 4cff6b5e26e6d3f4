// Tamberlin: the bot's core, on top of the ChatEngine connection. Access and the window, the
// "Apply action?" dialogue, reading and dispatching commands, replies and their delivery, opening
// and switching databases, and the list of features (bot/core/feature.h) that do the rest.
//
// Contract
// - Ownership: owns its Options from initialise() (in every case) until cleanup(), its Database
//   by value, the pending text and its features (made at construction, see bot/features.cpp). The
//   reply queue is shared with the workers of the features, so a worker that outlives the bot
//   never touches the bot.
// - Threads: everything runs on the chat thread except reply(), which any thread may call; it
//   only queues the text. The chat thread sends queued texts to the owner (never to a stranger),
//   in order, only as fast as the connection takes them, and keeps them while disconnected
//   until the next login. After quit, no further message is handled; the replies already
//   queued get ChatEngine::kStopGraceMillis to leave before the bot logs out.
// - Commands: each feature adds its rows (name, the form of the argument, help, example); the
//   core adds changedb: and help:. A row for each action of the action table, and one for each
//   command that is no action (such a command works on its own argument only and is not offered
//   by the "Apply action?" question). An action that stores no note still tags the note it works
//   on: none.
// - Databases: every database opened (initialise(), changedb) gets a canonical name and a
//   download home (bot/core/download_home.h) before the features hear of it. changedb opens the
//   new file beside the current one, so a failure leaves the bot where it was; it refuses a file
//   that is no note database, and opens a backup as a new copy beside it.
// - Errors are values: operations report failure in the chat (exact texts) and by their result.
// - handleChatText() is handleMessage() without gloox, so the whole behaviour can be driven by
//   tests without a server; the Env given at construction (base/env.h) supplies the clocks.
// - Every message is carried out once: one taken before under the same id (an origin-id, else
//   the stanza id with the sender's full JID; bot/core/handled_messages.h), within the last hour,
//   is not run again, even after the window closed. The owner's taken messages that ask for a
//   delivery receipt (XEP-0184) get one after they were handled (a note is committed by then),
//   a repeat again; strangers, encrypted messages and those outside the window get none.
// - The window (bot/core/command_window.h) runs on the monotonic clock: a message counts only
//   when sent between the phrase that opened it and 900 s after the last accepted message. Only
//   a stamp of the owner's server for a message it held while the bot was away (offline
//   storage) says when a message was sent; any other counts as now. A delayed quit is never
//   obeyed: the owner is told once per login. An encrypted message is never a phrase or a
//   command: inside the window the owner is told to send it unencrypted (unless it has no body).
#ifndef TAMBERLIN_BOT_CORE_BOT_H_
#define TAMBERLIN_BOT_CORE_BOT_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "bot/common/extractor_settings.h"
#include "bot/core/command_menu.h"
#include "bot/core/command_window.h"
#include "bot/core/download_home.h"
#include "bot/core/feature.h"
#include "bot/core/handled_messages.h"
#include "bot/core/message_notes.h"
#include "bot/core/reply_queue.h"
#include "chat/chat_engine.h"
#include "chat/message_facts.h"
#include "db/database.h"

namespace tamberlin {

class Tamberlin : public ChatEngine, public BotCore, public MenuHandler, private MenuHost {
 public:
  static constexpr int64_t kWindowSeconds = CommandWindow::kSeconds;

  // `env` is not owned; it must outlive the bot and every worker it starts. `extractor` names
  // the program that reads downloaded files and its limits.
  explicit Tamberlin(Env* env = Env::posix(),
                     ExtractorSettings extractor = defaultExtractorSettings());
  ~Tamberlin() override;

  // Takes ownership of `options` in every case. Creates the download folder (result ignored) and
  // opens or creates the database. False (options already released) when that fails.
  bool initialise(Options* options);
  // Connects and listens until the engine stops. Requires a successful initialise().
  void run();
  // Releases the options, the database and the pending text. Safe in any state.
  void cleanup();

  // Adds a feature; its hooks come after those of the features added before. Construction only.
  void addFeature(std::unique_ptr<Feature> feature);
  // The feature of type F, or null.
  template <class F>
  F* feature() const {
    for (const std::unique_ptr<Feature>& each : features_) {
      if (F* found = dynamic_cast<F*>(each.get())) return found;
    }
    return nullptr;
  }

  // What became of one incoming message.
  enum class Intake {
    kIgnored,   // not taken: a stranger's, outside the window, encrypted, or after quit
    kHandled,   // taken and carried out now (the phrase, a command, quit)
    kRepeated,  // taken before under the same id (see HandledMessages): not carried out again
  };

  // gloox: one incoming message of the adopted session.
  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;
  // The same decision without gloox: `sender` is the full JID text, `body` the message text,
  // `facts` what the message's other elements said. A message taken (handled or repeated) whose
  // sender asked for a delivery receipt gets one, once it was handled.
  Intake handleChatText(const char* sender, const char* body, const MessageFacts& facts = {});

  // Queues `text` for the owner. Any thread.
  void reply(const std::string& text) override;
  void reply(const char* text) { reply(std::string(text != nullptr ? text : "")); }
  void replyNaming(int32_t note, const std::string& text) override;
  void replyLink(int32_t note, const std::string& link) override;
  // Hands every queued reply to `send`, which removes from the front those it sent; the rest stay
  // queued. The features hear before (repliesTaken) and after (repliesSent), so what rides on a
  // text is settled once it went out. The chat thread sends this way; tests stand in for the
  // connection.
  void deliverReplies(const std::function<void(std::deque<Reply>&)>& send);

  // Command interpreter: parseCommand(), then the dialogue and the row's handler. False for
  // "Action is too large." and an allocation failure.
  bool processCommand(const char* text);
  // Asks "Apply action?", listing the action table's names in its order; the question is open.
  void askForAction();
  // Every command row, in the order help: lists them.
  const std::vector<CommandRow>& commands() const { return commands_; }
  // The row named `name`, or null.
  const CommandRow* findCommand(const std::string& name) const;

  // --- MenuHandler: the command menu of the owner's client (bot_menu.cpp) ---
  std::vector<MenuItem> menuItems() const override { return menu_.items(); }
  // The owner (as a typed command's sender) while the bot takes commands.
  bool mayUseMenu(const std::string& from) const override;
  // Anyone else's step is forbidden; the owner's goes through the menu (bot/core/command_menu.h),
  // and the texts it queued go out as messages at once.
  MenuResponse handleMenuRequest(const MenuRequest& request) override;

  // --- BotCore ---
  std::shared_ptr<ReplyQueue> replyQueue() const override { return outbox_; }
  Env* env() const override { return ChatEngine::env(); }
  const Options* options() const override { return ownedOptions_.get(); }
  Database& database() override { return database_; }
  const std::string& databaseName() const override { return databaseName_; }
  const DownloadHome& downloadHome() const override { return downloadHome_; }
  UploadSlots* uploadSlots() override;
  bool isOnline() const override { return online(); }
  bool isQuitting() const override { return quitting; }
  uint64_t lastChatTicket() const override { return ChatEngine::lastChatTicket(); }
  bool chatDelivered(uint64_t ticket) const override { return ChatEngine::chatDelivered(ticket); }
  int64_t bookkeepingChanges() const override { return bookkeepingChanges_; }
  bool storingNote(NoteDraft* note) override;
  void noteStored(const NoteDraft& note) override;
  void noteDropped(const NoteDraft& note) override;
  void noteDeleted(int32_t id) override;
  void downloadSucceeded(Database* where, const std::string& database, int32_t id) override;

  // --- For tests only: observing and steering the bot without a server ---

  // Upload slots come from `slots` (not owned; null: the connection's service) from now on.
  void useUploadSlots(UploadSlots* slots) { uploadSlotsOverride_ = slots; }
  const std::shared_ptr<ReplyQueue>& outbox() const { return outbox_; }
  const std::string& pendingText() const { return pendingText_; }
  bool awaitingAnswer() const { return awaitingAnswer_; }

 protected:
  // --- ChatEngine ---
  void onTick() override;
  void onConnect() override;
  // Offers delivery receipts, corrections, reactions, replies and shared files in service
  // discovery: what the bot acts on.
  void prepareClient(gloox::Client* client) override;
  bool hasUnsentReplies() const override;
  MenuHandler* menuHandler() override { return this; }
  int64_t millisUntilDue() const override;
  int millisUntilWork() const override;

 private:
  // --- Access and replies (bot.cpp) ---
  void sendQueuedReplies();
  // handleChatText() without the receipt and the stop after quit.
  Intake takeChatText(const char* sender, const char* body, const MessageFacts& facts);
  // An accepted message from the owner: a correction, a reaction or a reply that names a note
  // acts on it; anything else is a command.
  void carryOut(const char* body, const MessageFacts& facts);
  // A file the owner's client shared by its link (out-of-band data): kept as a note tagged
  // "file" whose link is downloaded at once.
  void keepFile(const std::string& url);
  // The note text a corrected message gives: the text of a storing action, else all of it.
  std::string noteTextOf(const char* body) const;
  // Runs the row `name` with `argument`, as if the owner had typed `name:argument`.
  void runRow(const char* name, const std::string& argument);
  // The note a lookup found, unless it is deleted or none: then replies why.
  std::optional<int32_t> liveNote(const MessageNotes::Lookup& found);
  void react(const MessageFacts& facts);
  // A reply's text as a command on the note replied to: "done" is done:N, "snooze 1h" snooze:N 1h.
  struct NoteCommand {
    std::string name;
    std::string rest;
  };
  static std::optional<NoteCommand> noteCommandOf(const std::string& text);
  // A stanza id for a text that names a note: unique across restarts.
  std::string newMessageId();
  // Runs `write`, a change of the map of messages to notes, counting it as bookkeeping.
  void bookkeeping(const std::function<void()>& write);
  // Records, for the replies just sent with ids, which note each names.
  void rememberSentNotes(const std::vector<std::pair<std::string, int32_t>>& sent);

  // --- MenuHost (bot_menu.cpp) ---
  const std::vector<CommandRow>& menuRows() const override { return commands_; }
  bool menuWindowOpen() const override;
  bool openWindowWithPhrase(const std::string& from, const std::string& phrase) override;
  void renewWindow(const std::string& from) override;
  std::vector<Reply> runForMenu(const char* name, const std::string& argument) override;
  void sendAsMessages(std::vector<Reply> replies) override;

  // --- The database (bot_database.cpp) ---
  // After `database_` was opened at `path`: its name and home, then the features hear of it.
  void adoptDatabase(const char* path, bool atStart, const std::string& previous);
  void reportMissingIndexes();
  // Switches to the database at `path` only when it is a new or empty file or a note database,
  // and only once it opened; otherwise replies why and keeps the current one. A backup is opened
  // as a new copy beside its database, and the reply names it.
  void changeDatabase(const char* path);
  // Copies `backup` to a free restoredCopyPath(); the copy's path, or "" after replying why not.
  std::string restoreCopyOf(const std::string& backup);

  // --- Commands (bot_commands.cpp) ---
  // The core's own rows: changedb: and help:.
  std::vector<CommandRow> coreCommands();
  // Makes `text` the pending text. False (nothing pending, failure replied) when out of memory.
  bool keepPendingText(const char* text);
  // Tags the note an action that stores none works on: none. Silent unless the update fails.
  void tagNoNote(const char* action);
  // help: every command with its help line; help:<name> one command with an example.
  void help(const char* argument);
  // compact:on, compact:off (kept in the database's `setting` table), compact: tells which.
  void compactCommand(const char* argument);
  // After a database was opened: whether its answers go compact.
  void readCompactSetting();

  // --- State ---
  CommandWindow window_;
  // The owner's messages taken lately, so that one sent again is not carried out twice.
  HandledMessages handledMessages_;
  std::string pendingText_;  // empty: nothing pending
  bool awaitingAnswer_ = false;
  std::unique_ptr<Options> ownedOptions_;
  Database database_;
  std::shared_ptr<ReplyQueue> outbox_ = std::make_shared<ReplyQueue>();
  // Canonical path of the open database: workers' tickets name their database by it.
  std::string databaseName_;
  DownloadHome downloadHome_;
  // Which chat message names which note, in the open database.
  MessageNotes messageNotes_{&database_};
  // The ids of the owner's message being carried out: a note it stores is named by them.
  std::vector<std::string> commandMessageIds_;
  uint64_t sentIdCount_ = 0;
  int64_t bookkeepingChanges_ = 0;
  // compact:on: the rows of an answer go out joined into a few messages (compact_replies.h).
  bool compactAnswers_ = false;
  // Whether a database was opened since initialise(): only the first may claim the download
  // folder itself.
  bool startDatabaseAdopted_ = false;
  UploadSlots* uploadSlotsOverride_ = nullptr;
  std::string ownerJid_;          // full JID of the owner's last accepted message
  bool toldIgnoredQuit_ = false;  // this login
  std::vector<std::unique_ptr<Feature>> features_;
  std::vector<CommandRow> commands_;
  CommandMenu menu_{this};
  // While a menu command runs, what the chat thread replies is kept here for the menu's answer.
  std::atomic<std::vector<Reply>*> captured_{nullptr};
  std::atomic<std::thread::id> capturingThread_{};
};

// Adds every feature the bot is built with to `bot`, in the order their hooks come
// (bot/features.cpp).
void addFeatures(Tamberlin* bot, const ExtractorSettings& extractor);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_BOT_H_
