// Tamberlin: the bot. Access control, the command language, the note operations, search and
// show, link capture and downloads, on top of the ChatEngine connection.
//
// One class in several files, one file per part, named after it: bot.cpp (life cycle, access,
// the window, replies), bot_database.cpp (changedb), bot_commands.cpp (the command interpreter,
// the dialogue and the dispatch), bot_notes.cpp, bot_search.cpp, bot_links.cpp,
// bot_downloads.cpp, bot_pages.cpp (the index of downloaded pages), bot_reminders.cpp,
// bot_export.cpp and bot_backups.cpp. The members below are grouped the same way.
//
// Contract
// - Ownership: owns its Options from initialise() (in every case) until cleanup(), its Database
//   by value, and the pending text. The reply queue, the download pool and the extraction pool
//   are shared with their workers, so a worker that outlives the bot never touches the bot.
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
//   Each database downloads into a home of its own (bot/download_home.h): the database the bot
//   was first started with into `<downloads>/<note>/`, every other one into
//   `<downloads>/<its folder>/<note>/`, so no download, resumed download or reading for the
//   index ever touches a file of another database's note. A row of a database outside its home
//   (saved by an earlier version into a folder shared with the first database) is run again, if
//   pending, afresh in its home; if succeeded and unread, it is left out of the index (told on
//   the console), as its file may be the other database's.
// - Reminders: a remind note whose text names a time gets a row in its database's `reminder`
//   table in the note's own transaction. The next due time of the open database is kept in
//   memory (never polled) and recomputed after every change; the chat thread fires what is due by
//   the wall clock while online (the receive loop wakes at that time, see millisUntilDue) and at
//   each login, and changedb fires what the new database has due. A fired reminder is in flight
//   until its text went out with the other replies; only then is it recorded as fired (in its own
//   database, after a changedb too), so a reminder is never fired twice by one bot and never lost:
//   a stop between sending and recording fires it once more after the next start. A firing more
//   than kLateMillis after its time says when it was due. A recurring reminder moves on to the
//   first time of its own series after both the time that fired and the moment it fired: after a
//   long downtime it fires once, not once per missed time, and stays on its days. A firing whose
//   record cannot be written (a lock, a full disk) is held as fired in memory, never sent again
//   by this bot, told once on the console and recorded later; a failed query for the next due
//   time keeps the last known one and is tried again a second later.
// - Exports (export:md|json|csv): a worker writes the file from a snapshot of the current
//   database into the exports folder beside it; the chat thread never waits for it. When the
//   server offers HTTP file upload and takes a file of that size, the chat thread asks for a
//   slot and another worker uploads the file; the owner gets "Export ready: <link>" and the
//   local copy is removed. Otherwise (no service, slot refused, upload failed) the owner gets
//   "Export written to <path>."; when no file could be written, "Export failed: <reason>".
//   One export is written at a time: another export: meanwhile gets "An export is already
//   running." (the upload of a written one does not count).
// - Downloaded pages: once a download's row is marked succeeded, the extraction pool reads the
//   text of its files in a child process under limits (bot/page_extraction.h), off the chat
//   thread; the chat thread stores each result, in the order they arrive, in the database the
//   download belongs to (one short transaction each), and never waits for a child. Succeeded
//   downloads of a database opened (initialise(), changedb) that were never read are read then,
//   in the background, once. A file that gives no text is told on the console only
//   ("Not indexed: <link> (<reason>)").
// - Errors are values: operations report failure in the chat (exact texts) and by their result.
// - handleChatText() is handleMessage() without gloox, so the whole behaviour can be driven by
//   tests without a server; the Env given at construction (base/env.h) supplies the clocks.
// - Every message is carried out once: one taken before under the same id (an origin-id, else
//   the stanza id with the sender's full JID; bot/handled_messages.h), within the last hour, is
//   not run again, even after the window closed. The owner's taken messages that ask for a
//   delivery receipt (XEP-0184) get one after they were handled (a note is committed by then),
//   a repeat again; strangers, encrypted messages and those outside the window get none.
// - The window runs on the monotonic clock. A delayed message (from offline storage, say) is
//   judged by the time its stamp says it was sent, carried over to the monotonic clock by its
//   age on the wall clock; a stamp from the future counts as now. A delayed quit is never
//   obeyed: the owner is told once per login. An encrypted message is never a phrase or a
//   command: inside the window the owner is told to send it unencrypted (unless it has no body).
// - Backups (backup:, and one automatic backup a day; see bot/backups.h) are copied a few pages
//   per turn of the chat thread, so commands are answered meanwhile; the backup in progress sees
//   every write of the bot. It ends before the database changes (changedb finishes it first) and
//   is abandoned, leaving no file under a backup's name, when the bot stops.
#ifndef TAMBERLIN_BOT_CORE_BOT_H_
#define TAMBERLIN_BOT_CORE_BOT_H_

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
#include "bot/core/action_table.h"
#include "bot/common/backups.h"
#include "bot/downloads/download_pool.h"
#include "bot/exports/export_queue.h"
#include "bot/pages/extraction_pool.h"
#include "bot/core/handled_messages.h"
#include "bot/reminders/reminders.h"
#include "bot/core/reply_queue.h"
#include "chat/chat_engine.h"
#include "chat/message_facts.h"
#include "chat/upload_slots.h"
#include "db/backup.h"
#include "db/database.h"

namespace tamberlin {

struct ReminderTime;

class Tamberlin : public ChatEngine {
 public:
  static constexpr int64_t kWindowSeconds = 900;
  // A reminder delivered more than this after its time is marked late.
  static constexpr int64_t kLateMillis = 60 * 1000;
  // A failed query of the reminder schedule is tried again after this; a failed record of a
  // sent firing after this, doubled after each further failure up to the most.
  static constexpr int64_t kReminderRetryMillis = 1000;
  static constexpr int64_t kReminderRetryMostMillis = 60 * 1000;

  // --- Life cycle (bot.cpp) ---

  // `env` is not owned; it must outlive the bot and every download it starts. `extractor` names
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

  // --- Access and the window (bot.cpp) ---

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

  // --- Replies (bot.cpp) ---

  // Queues `text` for the owner. Any thread.
  void reply(const char* text);
  void reply(const std::string& text) { reply(text.c_str()); }
  // Hands every queued reply to `send`, which removes from the front those it sent; the rest stay
  // queued. Once all went out, the downloads whose outcomes were among them are marked finished
  // in their database, and the reminders fired among them are recorded as fired. The chat thread
  // sends this way; tests stand in for the connection.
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
  // prepareDownloads()); start them with startDownloads() after a success. With a `reminder` of
  // kind kTime, its reminder row is written in that transaction too. The new note id, or -1
  // (nothing stored, no download or reminder pending; failures replied). Null or empty `text`:
  // -1, silent.
  int32_t storeNote(const char* text, const char* action = nullptr,
                    const std::vector<std::string>& links = {},
                    std::vector<PreparedDownload>* downloads = nullptr,
                    const ReminderTime* reminder = nullptr);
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

  // --- Reminders (bot_reminders.cpp) ---

  // Fires every reminder of the open database that is due by the wall clock and not in flight:
  // queues its text and holds it in flight until deliverReplies() has sent it. Does nothing (and
  // reads no row) before the next due time. First tries again, when their time has come, the
  // records that failed and a failed query for the next due time. The chat thread calls it on
  // each tick while online and at each login; changedb after a switch.
  void fireDueReminders();

  // --- Exports (bot_export.cpp) ---

  // Takes what the export and upload workers finished and goes on with each: asks for an
  // upload slot, starts an upload, or replies. Chat thread; called on every tick.
  void collectFinishedExports();

  // --- Downloaded pages (bot_pages.cpp) ---

  // searchpages: one "<note id>: <link> — <snippet>" line per matching downloaded file, best
  // first, then "Search finished."; a query the engine cannot read gets its error text and the
  // failure line of search.
  void searchPages(const char* text);
  // Stores the extraction results that are ready, oldest first, a bounded number per call so that
  // commands are answered meanwhile. The chat thread calls it every tick; tests call it directly.
  void indexExtractedPages();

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

  // Upload slots come from `slots` (not owned; null: the connection's service) from now on.
  void useUploadSlots(UploadSlots* slots) { uploadSlotsOverride_ = slots; }

  const std::shared_ptr<ReplyQueue>& outbox() const { return outbox_; }
  const std::shared_ptr<DownloadPool>& downloads() const { return downloads_; }
  const std::shared_ptr<ExtractionPool>& extractions() const { return extractions_; }
  Database& database() { return database_; }
  const Options* options() const { return ownedOptions_.get(); }
  const std::string& pendingText() const { return pendingText_; }
  // The next due time (calendar seconds) of the open database's reminders not in flight.
  std::optional<int64_t> nextReminderDue() const { return nextDue_; }
  bool awaitingAnswer() const { return awaitingAnswer_; }

 protected:
  // --- ChatEngine (bot.cpp) ---

  void onTick() override;
  void onConnect() override;
  // Offers delivery receipts in service discovery.
  void prepareClient(gloox::Client* client) override;
  bool hasUnsentReplies() const override;
  int64_t millisUntilDue() const override;
  // Pages to copy: at once. A copy checked on its own thread: a look for its end now and then.
  int millisUntilWork() const override;

 private:
  // --- Life cycle, access and replies (bot.cpp) ---

  void sendQueuedReplies();
  // handleChatText() without the receipt and the stop after quit.
  Intake takeChatText(const char* sender, const char* body, const MessageFacts& facts);
  // The second of the monotonic clock at which the message was sent.
  int64_t sentSecond(const MessageFacts& facts) const;
  // True when the window, as it stands, was open at monotonic second `second`.
  bool windowOpenAt(int64_t second) const;
  void reportMissingIndexes();

  // --- The database (bot_database.cpp) ---

  // Switches to the database at `path` only when it is a new or empty file or a note database,
  // and only once it opened; otherwise replies why and keeps the current one. A backup (see
  // bot/backups.h) is opened as a new copy beside its database, and the reply names it.
  void changeDatabase(const char* path);
  // Copies `backup` to a free restoredCopyPath(); the copy's path, or "" after replying why not.
  std::string restoreCopyOf(const std::string& backup);

  // --- Commands (bot_commands.cpp) ---

  // Makes `text` the pending text. False (nothing pending, failure replied) when out of memory.
  bool keepPendingText(const char* text);
  // Stores `argument` as a note tagged `action` with its links (and, with `downloads`, takes them
  // for download: see storeNote()); with nothing to store, tags no note. The new note id, or -1.
  int32_t storeText(const char* action, const char* argument,
                    std::vector<PreparedDownload>* downloads,
                    const ReminderTime* reminder = nullptr);
  void storeAction(const char* action, const char* argument);
  void downloadAction(const char* action, const char* argument);
  void deleteAction(const char* action, const char* argument);
  void searchAction(const char* action, const char* argument);
  void searchUrlsAction(const char* action, const char* argument);
  void showAction(const char* action, const char* argument);
  void changeDbAction(const char* action, const char* argument);
  void remindAction(const char* action, const char* argument);
  void remindersAction(const char* action, const char* argument);
  void cancelAction(const char* action, const char* argument);
  void snoozeAction(const char* action, const char* argument);
  void doneAction(const char* action, const char* argument);
  void undoneAction(const char* action, const char* argument);
  void exportAction(const char* action, const char* argument);
  void searchPagesAction(const char* action, const char* argument);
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
  // After a database was opened: finds its download home (see adoptDownloadHome()), makes its
  // download table when missing and runs again every pending download of it that this bot is not
  // already running (one outside its home afresh in its home: see rehome()).
  void adoptDatabase(const char* path);
  // Sets downloadHome_ for the open database: its id and folder name read from (or made and
  // stored in) its setting table, the download folder itself when it owns that or may claim it
  // (see bot/download_home.h; `mayClaimPlain`: the database the bot started with), else a
  // folder of its own.
  void adoptDownloadHome(bool mayClaimPlain);
  // The folder for note `messageId`'s downloads in the open database ("" when it has no home).
  std::string noteFolder(int32_t messageId) const;
  // Whether `folder`, a download row's, is the open database's own: in its home, or in a home
  // it owns elsewhere (an earlier download folder); in a folder nobody owns, only for the
  // database of the plain layout, as in every earlier version.
  bool isInHome(const std::string& folder) const;
  // Whether the open database has a download whose note folder lies directly in `home`.
  bool hasNoteFoldersIn(const std::string& home);
  // Moves the pending download `id` of note `messageId` into the open database's home: a new
  // list file there and its row changed to it. False (the row left) on any failure.
  bool rehome(int32_t id, int32_t messageId, const std::string& link, std::string* listFile,
              std::string* folder);
  // Marks each finished download in its database: the current one, or another (after changedb)
  // opened for the moment. A row that cannot be marked stays pending and runs again later. A
  // succeeded one is handed on to be read for the index.
  void settleDownloads(const std::vector<FinishedDownload>& finished);

  // --- Reminders (bot_reminders.cpp) ---

  // A firing whose text was queued and not yet sent, with the database it belongs to and the
  // calendar second it fired.
  struct FiredReminder {
    std::string database;
    Reminders::Firing firing;
    int64_t firedSecond = 0;
    // The chat message that carried its text (ChatEngine::lastChatTicket()); 0: not sent yet.
    uint64_t ticket = 0;
  };
  // A sent firing whose record could not be written: held as fired, so this bot never sends it
  // again, and recorded later (a restart before that sends it once more).
  struct UnrecordedFiring {
    FiredReminder fired;
    std::optional<int64_t> next;  // its next regular time, as recorded
    int64_t stampMillis = 0;
  };
  // After a database was opened: makes its reminder table when missing and finds its next due
  // time.
  void adoptReminders();
  // Recomputes nextDue_ from the open database, leaving out the firings in flight or unrecorded.
  // A failed query keeps the last known time and is tried again a second later.
  void refreshNextDue();
  // The firings of the open database that must not fire again now: in flight or unrecorded.
  std::set<Reminders::FiringKey> firingsHeld() const;
  // Writes the record of one sent firing in its database (the current one, or another opened
  // for the moment), waiting for a lock only with `waitForLocks`; false, with the reason in
  // `*error`, when it cannot.
  bool recordFiring(const UnrecordedFiring& record, bool waitForLocks, std::string* error);
  // Keeps a firing whose record failed, telling the console why, once.
  void holdUnrecorded(UnrecordedFiring record, const std::string& error);
  // Tries the held records again once their wait is over; the wait doubles after each failure.
  void retryUnrecordedFirings();
  // Records each sent firing in its database (the current one, or another opened for the
  // moment) and moves a recurring one on.
  void settleReminders(const std::vector<FiredReminder>& sent);
  // Records the firings of `fired` and the downloads of toldDownloads_ whose texts the server
  // has acknowledged (ChatEngine::chatDelivered); the others stay in flight.
  void settleDelivered(std::vector<FiredReminder> fired);
  // After note `id` was deleted: cancels its reminder, saying so when one was pending.
  void cancelReminderOfDeleted(int32_t id);
  // Reminders pending in the open database, as the line changedb says when leaving it; "" for
  // none.
  std::string remindersLeftLine();
  // Tags note `id` with `action`; replies `doneText`, or "No note N." when no note has `id`.
  void markNote(int32_t id, const char* action, const std::string& doneText);

  // --- Exports (bot_export.cpp) ---

  UploadSlots* uploadSlots();
  // A written export: uploaded when the server takes it, else reported by its path.
  void offerExport(const ExportOutcome& written);
  void startUpload(const ExportOutcome& written, const UploadSlot& slot);

  // --- Downloaded pages (bot_pages.cpp) ---

  // After a database was opened: makes its page index when missing and hands every succeeded
  // download not yet read, and not being read, to the extraction pool.
  void adoptPageIndex();
  // Hands download `row` of `database` (canonical path) to the extraction pool.
  void submitExtraction(const std::string& database, const DownloadRow& row);
  // Stores one result in its database (current or earlier) and tells the files left out.
  void storeExtraction(const ExtractedDownload& result);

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
  // The owner's messages taken lately, so that one sent again is not carried out twice.
  HandledMessages handledMessages_;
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
  // The open database's download home, ending in '/' ("" when it has none), and whether that is
  // the download folder itself, the layout of the first database.
  std::string downloadHome_;
  bool homeIsPlain_ = false;
  std::string databaseId_;  // the open database's id (see bot/download_home.h)
  // Whether a database was adopted since initialise(): only the first may claim the download
  // folder itself.
  bool startDatabaseAdopted_ = false;
  // The reminder table of the open database.
  Reminders reminders_{&database_};
  // Firings handed to the reply queue and not yet recorded, oldest first.
  std::vector<FiredReminder> firedReminders_;
  // Finished downloads whose outcome was sent, with the chat message that carried it, waiting
  // for the server to acknowledge it; oldest first.
  std::deque<std::pair<uint64_t, FinishedDownload>> toldDownloads_;
  // The soonest time (calendar seconds) of the open database's reminders not in flight.
  std::optional<int64_t> nextDue_;
  // The stamp of the last firing recorded: each later one gets a greater stamp.
  int64_t lastFiredStamp_ = 0;
  // Sent firings whose record failed, oldest first, and when (monotonic) to try them again.
  std::vector<UnrecordedFiring> unrecordedFirings_;
  int64_t recordRetryAtMillis_ = 0;
  int64_t recordRetryWaitMillis_ = 0;
  // The last query for the next due time failed: nextDue_ is the last known one, and the query
  // runs again at nextDueRetryAtMillis_ (monotonic).
  bool nextDueStale_ = false;
  int64_t nextDueRetryAtMillis_ = 0;
  // A statement of the scheduler failed and none has succeeded since: its statements do not wait
  // for locks meanwhile, so a lock held for long costs the chat thread one busy timeout.
  bool schedulerFailing_ = false;
  // Outcomes of the export and upload workers, for the chat thread.
  std::shared_ptr<ExportQueue> exports_ = std::make_shared<ExportQueue>();
  // An export worker is writing a file and its outcome is not yet taken.
  bool exportRunning_ = false;
  UploadSlots* uploadSlotsOverride_ = nullptr;
  // Shared with its workers, like the download pool.
  std::shared_ptr<ExtractionPool> extractions_;
  // Downloads (database, row id) handed to the extraction pool and not yet stored.
  std::set<std::pair<std::string, int32_t>> activeExtractions_;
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

#endif  // TAMBERLIN_BOT_CORE_BOT_H_
