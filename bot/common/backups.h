// The rules of backups that need no database: where they go, how they are named, which automatic
// ones are removed, how their size reads, and when an automatic one is due.
//
// Where and what: backups of the database `<folder>/<stem>.db` go into `<folder>/backups/`. A
// backup on command is `<stem>-YYYYMMDD-HHMMSS.db` (local time; "-2", "-3"... when that name is
// taken), an automatic one `<stem>-auto-YYYYMMDD.db` (the local day it was made). Only names of
// the second form, for the same stem, are ever removed, and only the oldest beyond the newest
// kKeptAutomaticBackups; manual backups and every other file stay (and so does the file the bot
// has open, whatever its name: the bot checks that). Restoring a backup opens a copy of it,
// `<folder>/<stem>-restored-YYYYMMDD-HHMMSS.db`, so the backup itself never changes. A backup is
// written as "<name>.partial" first; one left unfinished by a stop is removed when the next
// backup begins.
//
// The automatic schedule (AutomaticBackupSchedule): one automatic backup per local day on which
// the notes changed, made on the first turn of the chat thread on a later day. The schedule
// remembers `changedDay`, the first day of a change that no automatic backup holds yet (kept in
// the database, so a stop does not forget it). A change sets it when unset. On a turn of a later
// day (after local midnight while the bot is connected, or at the next start, or with the first
// change of a new day) the backup is due; it is made in steps (see DatabaseBackup) and holds every
// change up to its last page, so once it is written only a change made after that is pending. A
// failed automatic backup is tried again the next day, not at every turn. While switched off,
// nothing is due, but changes are still remembered, so switching on again catches up.
//
// Contract: pure functions and a plain value class; local time through localtime_r (TZ). Nothing
// throws except std::bad_alloc. Any thread; one schedule, one thread.
#ifndef TAMBERLIN_BOT_COMMON_BACKUPS_H_
#define TAMBERLIN_BOT_COMMON_BACKUPS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamberlin {

constexpr size_t kKeptAutomaticBackups = 7;
constexpr char kBackupFolderName[] = "backups";

// The local day of calendar time `wallMillis` as the number YYYYMMDD.
int localDay(int64_t wallMillis);

// `<folder of databasePath>/backups`.
std::string backupFolderFor(const std::string& databasePath);
// The database's file name without its last extension: "notes" for "/a/notes.db".
std::string backupStem(const std::string& databasePath);

// "<stem>-YYYYMMDD-HHMMSS.db" for local calendar time `wallMillis`, with "-N" before ".db" for
// N = `attempt` > 1.
std::string manualBackupName(const std::string& stem, int64_t wallMillis, int attempt = 1);
// "<stem>-auto-YYYYMMDD.db".
std::string automaticBackupName(const std::string& stem, int day);
// True when `name` is exactly an automatic backup name of `stem`.
bool isAutomaticBackupName(const std::string& stem, const std::string& name);
// True when `name` is the temporary file of an unfinished backup of `stem`: "<stem>-*.db.partial".
bool isUnfinishedBackupName(const std::string& stem, const std::string& name);
// Of `names` (file names in the backup folder), the automatic backups of `stem` beyond the newest
// `keep`, oldest first.
std::vector<std::string> automaticBackupsToRemove(const std::string& stem,
                                                  std::vector<std::string> names, size_t keep);

// The stem of the database whose backup `name` is, by name alone: "notes" for
// "notes-20261217-101500.db", "notes-20261217-101500-2.db" and "notes-auto-20261218.db"; empty
// for any other name.
std::string stemOfBackupName(const std::string& name);
// When `path` names a backup (a backup's name in a folder named "backups"), the path its restored
// copy gets beside the database it belongs to, for local calendar time `wallMillis`:
// "<folder>/<stem>-restored-YYYYMMDD-HHMMSS.db", "-N" before ".db" for N = `attempt` > 1; empty
// for any other path.
std::string restoredCopyPath(const std::string& path, int64_t wallMillis, int attempt = 1);

// "512 bytes", "48.3 kB", "1.2 MB", "3.4 GB" (powers of 1000, one decimal).
std::string sizeText(int64_t bytes);
// "1 note", "345 notes".
std::string noteCountText(int64_t notes);

class AutomaticBackupSchedule {
 public:
  // The state as the database keeps it: switched on or off, and the first day with a change that
  // no automatic backup holds (0: none).
  void restore(bool enabled, int changedDay);
  bool enabled() const { return enabled_; }
  int changedDay() const { return changedDay_; }

  void setEnabled(bool enabled) { enabled_ = enabled; }
  // The notes changed on `today`. True when changedDay() changed (it is to be stored).
  bool noteChange(int today);
  // True when an automatic backup should start now, on `today`.
  bool due(int today) const;
  // The automatic backup was written: it holds every change up to now (a later one is noted
  // with noteChange()).
  void written();
  // The automatic backup begun on `today` failed: no new attempt before the next day.
  void failed(int today) { failedDay_ = today; }

 private:
  bool enabled_ = true;
  int changedDay_ = 0;
  int failedDay_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_BACKUPS_H_
