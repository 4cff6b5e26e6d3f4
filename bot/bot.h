// Tamberlin: the bot. Access control, the command language, the note operations, search and
// show, link capture and downloads, on top of the ChatEngine connection.
//
// One class in several files, one file per part, named after it: bot.cpp (life cycle, access,
// the window, replies), bot_database.cpp (changedb), bot_commands.cpp (the command interpreter,
// the dialogue and the dispatch), bot_notes.cpp, bot_search.cpp, bot_links.cpp,
// bot_downloads.cpp and bot_backups.cpp. The members below are grouped the same way.
//
// Contract
// - Ownership: owns its Options from initialise() (in every case) until cleanup(), its Database
//   by value, and the pending text. The reply queue and the download pool are shared with the
//   download workers, so a worker that outlives the bot never touches the bot.
// - Threads: everything runs on the chat thread except reply(), which any thread may call; it
//   only queues the text. The chat thread sends queued texts to the owner (never to a stranger),
//   in order, only as fast as the connection takes them, and keeps them while disconnected
//   until the next login. After quit, no further message is handled; the replies already
//   queued get ChatEngine::kStopGraceMillis to leave before the bot logs out.
// - Downloads: every link taken for download has a row in its database's `download` table,
//   written in the note's own transaction and marked by the chat thread once the outcome has been
//   sent. Rows still pending when a database is opened (initialise(), changedb) are run again,
//   so each link gets its outcome, at the latest after the next start. Destroying the bot waits
//   for no download and kills no downloader; queued downloads are left to that next start.
// - Errors are values: operations report failure in the chat (exact texts) and by their result.
// - handleChatText() is handleMessage() without gloox, so the whole behaviour can be driven by
//   tests without a server; the Env given at construction (base/env.h) supplies the clocks.
// - The window runs on the monotonic clock. A delayed message (from offline storage, say) is
//   judged by the time its stamp says it was sent, carried over to the monotonic clock by its
//   age on the wall clock; a stamp from the future counts as now. A delayed quit is never
//   obeyed: the owner is told once per login. An encrypted message is never a phrase or a
//   command: inside the window the owner is told to send it unencrypted (unless it has no body).
// - Backups (backup:, and one automatic backup a day; see bot/backups.h) are copied a few pages
//   per turn of the chat thread, so commands are answered meanwhile; the backup in progress sees
//   every write of the bot. It ends before the database changes (changedb finishes it first) and
//   is abandoned, leaving no file under a backup's name, when the bot stops.
#ifndef TAMBERLIN_BOT_BOT_H_
#define TAMBERLIN_BOT_BOT_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "bot/action_table.h"
#include "bot/backups.h"
#include "bot/download_pool.h"
#include "bot/reply_queue.h"
#include "chat/chat_engine.h"
#include "chat/message_facts.h"
#include "db/backup.h"
#include "db/database.h"

namespace tamberlin {

class Tamberlin : public ChatEngine {
 public:
  static constexpr int64_t kWindowSeconds = 900;

  // --- Life cycle (bot.cpp) ---

  // `env` is not owned; it must outlive the bot and every download it starts.
  explicit Tamberlin(Env* env = Env::posix());
  ~Tamberlin() override;

  // Takes ownership of `options` in every case. Creates the download folder (result ignored) and
  // opens or creates the database. False (options already released) when that fails.
  bool initialise(Options* options);
  // Connects and listens until the engine stops. Requires a successful initialise().
  void run();
  // Releases the options, the database and the pending text. Safe in any state.
  void cleanup();

  // --- Access and the window (bot.cpp) ---

  // gloox: one incoming message of the adopted session.
  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;
  // The same decision without gloox: `sender` is the full JID text, `body` the message text,
  // `facts` what the message's other elements said.
  void handleChatText(const char* sender, const char* body, const MessageFacts& facts = {});

  // --- Replies (bot.cpp) ---

  // Queues `text` for the owner. Any thread.
  void reply(const char* text);
  void reply(const std::string& text) { reply(text.c_str()); }
  // Hands every queued reply to `send`, which removes from the front those it sent; the rest stay
  // queued. Once all went out, the downloads whose outcomes were among them are marked finished
  // in their database. The chat thread sends this way; tests stand in for the connection.
  void deliverReplies(const std::function<void(std::deque<std::string>&)>& send);

  // --- Commands (bot_commands.cpp) ---

  // Command interpreter: parseCommand(), then the dialogue and the action's handler. False for
  // "Action is too large." and an allocation failure.
  bool processCommand(const char* text);
  // One command's handler: `action` is its name (for an action, the name the note is tagged
  // with), `argument` its text (null: an answer with nothing pending).
  using ActionHandler = void (Tamberlin::*)(const char* action, const char* argument);
  // The dispatch table: one row per command, named as the owner writes it before the colon. A row
  // for each action of the action table, and one for each command that is no action (such a
  // command works on its own argument only and is not offered by the "Apply action?" question):
  // a new command is one row here and its handler.
  struct CommandRow {
    const char* name;
    ActionHandler handler;
    const char* help;
  };
  static const CommandRow kCommands[];
  static const size_t kCommandCount;
  // The parser's lookup: true when `name` names a row of kCommands.
  static bool isCommandName(const std::string& name);
  // The row of the dispatch table named `name`, or null.
  static const CommandRow* findCommand(const std::string& name);
  // Asks "Apply action?", listing the action table's names in its order; the question is open.
  void askForAction();

  // --- Notes (bot_notes.cpp). Each replies its own outcome. ---

  // One link taken for download: its list file (empty when it could not be written: the link
  // fails at once) and folder, and its pending row (0: none).
  struct PreparedDownload {
    std::string link;
    std::string listFile;
    std::string folder;
    int32_t id = 0;
  };
  // Stores `text` as a new note tagged `action` (null keeps "store") with `links` recorded under
  // it, all in one transaction; replies "Stored. (messageId: N)" only after the commit. With
  // `downloads`, the links are also taken for download in that transaction (see
  // prepareDownloads()); start them with startDownloads() after a success. The new note id, or
  // -1 (nothing stored, no download pending; failures replied). Null or empty `text`: -1, silent.
  int32_t storeNote(const char* text, const char* action = nullptr,
                    const std::vector<std::string>& links = {},
                    std::vector<PreparedDownload>* downloads = nullptr);
  // Tags note `id` with `action` (null: leaves it as it is). Silent unless the update fails; an
  // id that no note has changes nothing. False when the update did not run.
  bool tagNote(int32_t id, const char* action);
  // Marks note `id` deleted. The row id of the statement, or -1 (no note has `id`, or the update
  // failed).
  int deleteNote(int32_t id);

  // --- Links (bot_links.cpp) ---

  // Records `link` under note `messageId`: the new `url` row id, or -1 (nothing recorded; null or
  // empty `link` is silent, a failure replied).
  int32_t recordLink(const char* link, int32_t messageId);

  // --- Reading (bot_search.cpp) ---

  void search(const char* text, bool urlsOnly);
  void show(const char* text);

  // --- Backups (bot_backups.cpp) ---

  // Pages a backup copies per turn: small enough that a command waits little behind a turn (see
  // docs/performance.md).
  static constexpr int kBackupPagesPerTurn = 128;
  // How often the chat thread looks whether the check of a finished copy has ended.
  static constexpr int kBackupCheckLookMillis = 20;
  // One turn of backup work, on the chat thread: notices whether the notes changed, starts an
  // automatic backup when one is due, and copies the next pages of the backup in progress; when
  // that ends, replies (backup:) or writes one console line (automatic). The engine runs it on
  // every turn of its loop, without waiting while a backup is in progress.
  void backupTurn();
  bool backupInProgress() const { return backup_ != nullptr; }
  // True while a backup still copies pages (its last part, the check, runs on its own thread).
  bool backupCopying() const { return backup_ && !backup_->checking(); }
  bool automaticBackupsOn() const { return backupSchedule_.enabled(); }

  // --- For tests only: observing and steering the bot without a server ---

  const std::shared_ptr<ReplyQueue>& outbox() const { return outbox_; }
  const std::shared_ptr<DownloadPool>& downloads() const { return downloads_; }
  Database& database() { return database_; }
  const Options* options() const { return ownedOptions_.get(); }
  const std::string& pendingText() const { return pendingText_; }
  bool awaitingAnswer() const { return awaitingAnswer_; }

 protected:
  // --- ChatEngine (bot.cpp) ---

  void onTick() override;
  void onConnect() override;
  bool hasUnsentReplies() const override;
  // Pages to copy: at once. A copy checked on its own thread: a look for its end now and then.
  int millisUntilWork() const override;

 private:
  // --- Life cycle, access and replies (bot.cpp) ---

  void sendQueuedReplies();
  // The second of the monotonic clock at which the message was sent.
  int64_t sentSecond(const MessageFacts& facts) const;
  // True when the window, as it stands, was open at monotonic second `second`.
  bool windowOpenAt(int64_t second) const;
  void reportMissingIndexes();

  // --- The database (bot_database.cpp) ---

  // Switches to the database at `path` only when it is a new or empty file or a note database,
  // and only once it opened; otherwise replies why and keeps the current one.
  void changeDatabase(const char* path);

  // --- Commands (bot_commands.cpp) ---

  // Makes `text` the pending text. False (nothing pending, failure replied) when out of memory.
  bool keepPendingText(const char* text);
  // Stores `argument` as a note tagged `action` with its links (and, with `downloads`, takes them
  // for download: see storeNote()); with nothing to store, tags no note. The new note id, or -1.
  int32_t storeText(const char* action, const char* argument,
                    std::vector<PreparedDownload>* downloads);
  void storeAction(const char* action, const char* argument);
  void downloadAction(const char* action, const char* argument);
  void deleteAction(const char* action, const char* argument);
  void searchAction(const char* action, const char* argument);
  void searchUrlsAction(const char* action, const char* argument);
  void showAction(const char* action, const char* argument);
  void changeDbAction(const char* action, const char* argument);
  void backupAction(const char* action, const char* argument);

  // --- Notes (bot_notes.cpp) ---

  // Runs `sql`; on failure replies `failureText` (null: the database's error) and gives -1. On
  // success replies `successText` (null: nothing), followed by " (messageId: N)" with
  // `appendId`, and gives the last inserted row id N.
  int executeAndReport(const char* sql, const char* successText, const char* failureText,
                       bool appendId);

  // --- Links (bot_links.cpp) ---

  // Records each link of `links` (from findLinks()) under `messageId`; the `url` row id of each,
  // or -1 where it could not be recorded.
  std::vector<int32_t> recordLinks(const std::vector<std::string>& links, int32_t messageId);

  // --- Downloads (bot_downloads.cpp) ---

  // Writes the list file of each link into the note's private folder and records a pending row
  // for each. False (list files removed, failure replied) when a row could not be recorded.
  bool prepareDownloads(const std::vector<std::string>& links, const std::vector<int32_t>& urlIds,
                        int32_t messageId, std::vector<PreparedDownload>* downloads);
  // Removes the list files of `downloads` (their note was not stored), and their folder when
  // that is empty then, and empties `downloads`.
  static void discardListFiles(std::vector<PreparedDownload>* downloads);
  // Hands prepared downloads to the pool; a link without a list file is reported failed at once.
  void startDownloads(const std::vector<PreparedDownload>& downloads);
  void submitDownload(const std::string& link, const std::string& listFile,
                      const std::string& folder, int32_t id);
  // After a database was opened: makes its download table when missing and runs again every
  // pending download of it that this bot is not already running.
  void adoptDatabase(const char* path);
  // Marks each finished download in its database: the current one, or another (after changedb)
  // opened for the moment. A row that cannot be marked stays pending and runs again later.
  void settleDownloads(const std::vector<FinishedDownload>& finished);

  // --- Backups (bot_backups.cpp) ---

  // After a database was opened: makes its setting table when missing and reads its backup
  // settings.
  void adoptBackupSettings();
  // Stores one backup setting in the current database; false (error in the database) on failure.
  bool storeBackupSetting(const char* name, const std::string& value);
  // Remembers a change of the notes made since the last look (the day it was seen on).
  void noticeChanges();
  // Begins a backup of the current database; a failure is told (reply or console line).
  void startBackup(bool automatic);
  // Copies the next pages; when the backup ends, tells how it went.
  void continueBackup(int pages);
  void endBackup(DatabaseBackup::Progress progress);
  // Tells that a backup failed: a reply (backup:) or a console line (automatic).
  void reportBackupFailure(bool automatic, const std::string& reason);
  // Removes what a stop in the middle of a backup of the current database left behind.
  void removeUnfinishedBackups(const std::string& folder);
  // Removes the automatic backups of the current database beyond the newest kept ones.
  void removeOldAutomaticBackups(const std::string& folder);
  int today() const;

  // --- State ---

  std::optional<int64_t> lastAuthorised_;
  std::string pendingText_;  // empty: nothing pending
  bool awaitingAnswer_ = false;
  std::unique_ptr<Options> ownedOptions_;
  Database database_;
  std::shared_ptr<ReplyQueue> outbox_ = std::make_shared<ReplyQueue>();
  std::shared_ptr<DownloadPool> downloads_;
  // Canonical path of the open database: download tickets name their database by it.
  std::string databaseName_;
  // Tickets (database, row id) handed to the pool and not yet marked: a database opened again
  // meanwhile must not run them a second time.
  std::set<std::pair<std::string, int32_t>> activeDownloads_;
  std::string ownerJid_;                    // full JID of the owner's last accepted message
  std::unique_ptr<DatabaseBackup> backup_;  // the backup in progress, or null
  bool backupIsAutomatic_ = false;
  bool manualBackupWaiting_ = false;  // backup: arrived while an automatic one was copying
  AutomaticBackupSchedule backupSchedule_;
  int64_t seenChanges_ = 0;       // the database's change count at the last look
  int64_t copiedChanges_ = 0;     // its change count when the backup's last page was copied
  bool toldIgnoredQuit_ = false;  // this login
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_BOT_H_
