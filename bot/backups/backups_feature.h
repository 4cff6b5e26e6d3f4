// BackupsFeature: backup: (one now), backup:on and backup:off (the daily ones), the automatic
// backup of each day with changes, and the stepwise copy on the chat thread's turns.
//
// Contract
// - A backup is copied a few pages per turn of the chat thread (kBackupPagesPerTurn), so commands
//   are answered meanwhile; the backup in progress sees every write of the bot. Its check runs on
//   a thread of its own (db/backup.h). backup: replies how it went; an automatic one writes one
//   console line. Names, rotation and the daily schedule: bot/common/backups.h.
// - A backup ends before the database changes (changedb finishes it first) and is abandoned,
//   leaving no file under a backup's name, when the bot stops.
// - The settings (automatic on or off, the day of the last change) live in the database's own
//   `setting` table, so each database keeps its own.
#ifndef TAMBERLIN_BOT_BACKUPS_BACKUPS_FEATURE_H_
#define TAMBERLIN_BOT_BACKUPS_BACKUPS_FEATURE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bot/common/backups.h"
#include "bot/core/feature.h"
#include "db/backup.h"

namespace tamberlin {

class BackupsFeature : public Feature {
 public:
  // Pages a backup copies per turn: small enough that a command waits little behind a turn (see
  // docs/performance.md).
  static constexpr int kBackupPagesPerTurn = 128;
  // How often the chat thread looks whether the check of a finished copy has ended.
  static constexpr int kBackupCheckLookMillis = 20;

  explicit BackupsFeature(BotCore* core) : Feature(core) {}
  ~BackupsFeature() override { closing(); }

  std::vector<CommandRow> commands() override;
  // Makes the database's setting table when missing and reads its backup settings.
  void databaseOpened(bool atStart, const std::string& previous) override;
  // A backup in progress is finished, and the database keeps what it knows of its changes.
  void databaseChanging() override;
  // An unfinished backup is abandoned (its temporary file removed) before its source closes.
  void closing() override;
  void tick() override { backupTurn(); }
  // Pages to copy: at once. A copy checked on its own thread: a look for its end now and then.
  int millisUntilWork() const override;

  // One turn of backup work: notices whether the notes changed, starts an automatic backup when
  // one is due, and copies the next pages of the backup in progress; when that ends, replies
  // (backup:) or writes one console line (automatic).
  void backupTurn();
  bool backupInProgress() const { return backup_ != nullptr; }
  // True while a backup still copies pages (its last part, the check, runs on its own thread).
  bool backupCopying() const { return backup_ && !backup_->checking(); }
  bool automaticBackupsOn() const { return schedule_.enabled(); }

 private:
  // The connection's changes that were changes of the notes (not the core's bookkeeping).
  int64_t noteChanges() const { return database().totalChanges() - core().bookkeepingChanges(); }
  void backupCommand(const char* argument);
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

  std::unique_ptr<DatabaseBackup> backup_;  // the backup in progress, or null
  bool backupIsAutomatic_ = false;
  bool manualBackupWaiting_ = false;  // backup: arrived while an automatic one was copying
  AutomaticBackupSchedule schedule_;
  int64_t seenChanges_ = 0;    // the database's change count at the last look
  int64_t copiedChanges_ = 0;  // its change count when the backup's last page was copied
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_BACKUPS_BACKUPS_FEATURE_H_
