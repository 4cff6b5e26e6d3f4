// Tamberlin: the bot's core on top of the ChatEngine connection: access and the window, replies
// and their delivery, databases, the command rows, and the features (bot/core/feature.h) that do
// the rest. MessageCommands (message_commands.h) turns an accepted message into a command.
//
// Contract
// - Owns its Options from initialise() (in every case) until cleanup(), its Database, its
//   MessageCommands and its features; the reply queue is shared with the features' workers.
// - Chat thread only, except reply(), which only queues. Queued texts go to the owner (never a
//   stranger), in order, as fast as the connection takes them, kept while disconnected. After
//   quit no message is handled; the queued replies get ChatEngine::kStopGraceMillis to leave.
// - Each database opened gets a canonical name and a download home before the features hear of
//   it. changedb opens the new file beside the current one (a failure leaves the bot where it
//   was), refuses a file that is no note database, and opens a backup as a new copy beside it.
// - Errors are values, told in the chat. handleChatText() is handleMessage() without gloox.
// - A message taken before under the same key (HandledMessages) within the hour is not run
//   again, even after the window closed; a taken one asking for a receipt gets it once handled.
// - The window (bot/core/command_window.h) runs on the monotonic clock: a message counts only
//   when sent between the phrase that opened it and 900 s after the last accepted message. Only
//   a stamp of the owner's server for a message it held while the bot was away (offline
//   storage) says when a message was sent; any other counts as now. A quit the server held from
//   before the bot's session began (CommandWindow::heldFromBefore()) is never obeyed: the owner
//   is told once per login. One the server kept in the session through an outage is obeyed. An
//   encrypted message that was not read is never a phrase or a command: inside the window the
//   owner is told so (unless it has no body). With encryption on (Options::encryption), OMEMO
//   messages of the owner's trusted devices are read (chat/omemo_channel.h) and count like plain
//   ones; replies go encrypted when the owner's last accepted message came encrypted (before any,
//   when a trusted device can be reached, or always with `required`), and with `required` a
//   plain message is never taken: the owner is told once a login, in clear, how to turn it on.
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
#include "bot/core/message_commands.h"
#include "bot/core/reply_queue.h"
#include "chat/chat_engine.h"
#include "chat/message_facts.h"
#include "db/database.h"

namespace tamberlin {

class Tamberlin : public ChatEngine,
                  public BotCore,
                  public MenuHandler,
                  private MenuHost,
                  private CommandRows {
 public:
  static constexpr int64_t kWindowSeconds = CommandWindow::kSeconds;

  // `env` (not owned) outlives the bot and its workers; `extractor`: the text extraction program.
  explicit Tamberlin(Env* env = Env::posix(),
                     ExtractorSettings extractor = defaultExtractorSettings());
  ~Tamberlin() override;

  // Takes `options` in every case; makes the download folder and opens or creates the database.
  // False (options released) when that fails.
  bool initialise(Options* options);
  void run();      // connects and listens until the engine stops; after a successful initialise()
  void cleanup();  // releases the options, the database and the pending text; any state
  // Adds a feature; its hooks come after those added before. Construction only.
  void addFeature(std::unique_ptr<Feature> feature);
  template <class F>  // the feature of type F, or null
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

  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;
  // The same without gloox: `sender` the full JID, `body` the text, `facts` the other elements.
  Intake handleChatText(const char* sender, const char* body, const MessageFacts& facts = {});

  void reply(const std::string& text) override;  // any thread: queues `text` for the owner
  void replyNaming(int32_t note, const std::string& text) override;
  void replyLink(int32_t note, const std::string& link) override;
  // Hands every queued reply to `send`, which removes from the front those it sent; the rest stay
  // queued. The features hear before (repliesTaken) and after (repliesSent). Tests stand in for
  // the connection.
  void deliverReplies(const std::function<void(std::deque<Reply>&)>& send);

  // What turns the owner's messages into commands (bot/core/message_commands.h).
  MessageCommands& messages() { return messages_; }
  // Every command row, in the order help: lists them; the one named `name`, or null.
  const std::vector<CommandRow>& commands() const { return commands_; }
  const CommandRow* findCommand(const std::string& name) const override;

  // --- MenuHandler (bot_menu.cpp): only the owner's steps go through the menu (command_menu.h),
  // and the texts they queued go out as messages at once.
  std::vector<MenuItem> menuItems() const override { return menu_.items(); }
  bool mayUseMenu(const std::string& from) const override;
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
  int64_t bookkeepingChanges() const override { return messages_.bookkeepingChanges(); }
  bool repliesEncrypted() const override { return repliesEncrypted_; }
  OmemoChannel* omemo() override { return ChatEngine::omemo(); }
  bool storingNote(NoteDraft* note) override;
  void noteStored(const NoteDraft& note) override;
  void noteDropped(const NoteDraft& note) override;
  void noteDeleted(int32_t id) override;
  void downloadSucceeded(Database* where, const std::string& database, int32_t id) override;

  // For tests: upload slots come from `slots` (not owned; null: the connection's) from now on.
  void useUploadSlots(UploadSlots* slots) { uploadSlotsOverride_ = slots; }

 protected:
  // --- ChatEngine ---
  void onTick() override;
  void onConnect() override;
  // Offers receipts, corrections, reactions, replies and shared files in service discovery.
  void prepareClient(gloox::Client* client) override;
  bool hasUnsentReplies() const override;
  MenuHandler* menuHandler() override { return this; }
  int64_t millisUntilDue() const override;
  int millisUntilWork() const override;

 private:
  // --- Access and replies (bot.cpp) ---
  void sendQueuedReplies();
  // With encryption on, opens the OMEMO device (state beside the settings). False when the bot
  // must not run: encryption is required and no device could be kept.
  bool openOmemo();
  // handleChatText() without the receipt and the stop after quit.
  Intake takeChatText(const char* sender, const char* body, const MessageFacts& facts);
  void runRow(const char* name, const std::string& argument) { messages_.runRow(name, argument); }

  // --- MenuHost (bot_menu.cpp) ---
  const std::vector<CommandRow>& menuRows() const override { return commands_; }
  bool menuWindowOpen() const override;
  bool openWindowWithPhrase(const std::string& from, const std::string& phrase) override;
  void renewWindow(const std::string& from) override;
  std::vector<Reply> runForMenu(const char* name, const std::string& argument) override;
  void sendAsMessages(std::vector<Reply> replies) override;

  // --- Databases (bot_database.cpp): after `database_` opened at `path`, its name and home, then
  // the features hear of it; changedb (see the contract).
  void adoptDatabase(const char* path, bool atStart, const std::string& previous);
  void changeDatabase(const char* path);
  std::vector<CommandRow> coreCommands();  // changedb:, help:, compact: (bot_commands.cpp)

  CommandWindow window_;
  HandledMessages handledMessages_;  // the owner's messages taken lately
  std::unique_ptr<Options> ownedOptions_;
  Database database_;
  std::shared_ptr<ReplyQueue> outbox_ = std::make_shared<ReplyQueue>();
  std::string databaseName_;  // canonical path: workers' tickets name their database by it
  DownloadHome downloadHome_;
  UploadSlots* uploadSlotsOverride_ = nullptr;
  std::string ownerJid_;                 // full JID of the owner's last accepted message
  bool repliesEncrypted_ = false;        // that message came OMEMO encrypted
  bool toldIgnoredQuit_ = false;         // this login
  bool toldEncryptionRequired_ = false;  // this login
  std::vector<std::unique_ptr<Feature>> features_;
  std::vector<CommandRow> commands_;
  MessageCommands messages_{this, this, &database_};
  CommandMenu menu_{this};
  // While a menu command runs, what the chat thread replies is kept here for the menu's answer.
  std::atomic<std::vector<Reply>*> captured_{nullptr};
  std::atomic<std::thread::id> capturingThread_{};
};

// Adds every feature the bot is built with to `bot`, in their hooks' order (bot/features.cpp).
void addFeatures(Tamberlin* bot, const ExtractorSettings& extractor);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_BOT_H_
