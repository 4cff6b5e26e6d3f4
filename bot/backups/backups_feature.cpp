// Backups: backup:, backup:on and backup:off, the automatic backup of each day with changes, and
// the stepwise copy on the chat thread's turns.
#include "bot/backups/backups_feature.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bot/common/backups.h"
#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/common/sql_text.h"
#include "db/database.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

// Keys of the database's own setting table. They are read in databaseOpened and written through
// storeBackupSetting. "changes since" holds schedule_.changedDay() as decimal text.
constexpr char kAutomaticSetting[] = "automatic backups";
constexpr char kChangedDaySetting[] = "changes since";
constexpr char kOn[] = "on";
constexpr char kOff[] = "off";

constexpr char kAutomaticOn[] = "Automatic backups are on for this database.";
constexpr char kAutomaticOff[] = "Automatic backups are off for this database.";
constexpr char kAlreadyRunning[] = "A backup is already being written.";
// This is appended after the reason's full stop in a manual failure reply, hence the leading
// blank.
constexpr char kUntouched[] = " The database and earlier backups are unchanged.";

// `text` without blanks around it, in lower case.
std::string trimmedLower(const char* text) {
  // A null argument gives an empty option, which backupCommand takes as a plain backup now.
  // Example: "  ON \n" becomes "on".
  std::string out = text != nullptr ? text : "";
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!out.empty() && blank(out.back())) out.pop_back();
  size_t start = 0;
  while (start < out.size() && blank(out[start])) ++start;
  out.erase(0, start);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool pathExists(const std::string& path) {
  // An error such as a denied folder counts as absent. The name search in startBackup then stops
  // at that name.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

std::vector<CommandRow> BackupsFeature::commands() {
  // There is one row, for backup:. Its handler ignores the command name and passes only the
  // argument.
  return {{"backup", "[on|off]",
           "writes a backup now; backup:on or backup:off switches the daily ones",
           "backup:", [this](const char*, const char* argument) { backupCommand(argument); }}};
}

void BackupsFeature::databaseChanging() {
  // Changes are counted first, so the changed day reaches this database's settings. The running
  // backup is then finished at once rather than abandoned.
  noticeChanges();
  if (backup_) {
    copiedChanges_ = noteChanges();  // nothing changes while it is finished
    endBackup(backup_->finish());
  }
}

void BackupsFeature::closing() {
  // Dropping backup_ abandons its copy. A queued manual backup is dropped with no reply.
  backup_.reset();
  manualBackupWaiting_ = false;
}

void BackupsFeature::backupCommand(const char* argument) {
  const std::string option = trimmedLower(argument);
  if (option == kOn || option == kOff) {
    const bool on = option == kOn;
    // The schedule is switched only after the setting was stored, so the two stay in step.
    if (!storeBackupSetting(kAutomaticSetting, option)) {
      reply(std::string("Could not change the automatic backups: ") + database().lastError());
      return;
    }
    schedule_.setEnabled(on);
    reply(on ? kAutomaticOn : kAutomaticOff);
    return;
  }
  if (!option.empty()) {
    reply("Unknown backup option: " + option + ". Use backup:, backup:on or backup:off.");
    return;
  }
  // A second manual backup is refused. During an automatic one, backup: is queued and started by
  // endBackup, with no reply until then.
  if (backup_ && !backupIsAutomatic_) {
    reply(kAlreadyRunning);
    return;
  }
  if (backup_) {
    // The automatic one goes on; this one follows it.
    manualBackupWaiting_ = true;
    return;
  }
  startBackup(false);
  // A small database is copied in this first step, and the reply follows once it is checked.
  continueBackup(kBackupPagesPerTurn);
}

int BackupsFeature::millisUntilWork() const {
  if (!backup_) return -1;
  // -1 means there is no backup work. 0 asks for the next turn at once while pages remain. During
  // the check, the thread looks every kBackupCheckLookMillis.
  return backup_->checking() ? kBackupCheckLookMillis : 0;
}

void BackupsFeature::databaseOpened(bool /*atStart*/, const std::string& /*previous*/) {
  // An older file gains the table here; a read-only one keeps the defaults.
  database().execute(kSettingTableStatement);
  std::string enabled;
  std::string changedDay;
  database().execute(sql::readSetting(kAutomaticSetting).c_str(), collectText, &enabled);
  database().execute(sql::readSetting(kChangedDaySetting).c_str(), collectText, &changedDay);
  // Only a stored "off" switches automatic backups off; a missing setting leaves them on. A
  // missing or empty day reaches restore as 0 through atoi.
  schedule_.restore(enabled != kOff, std::atoi(changedDay.c_str()));
  // Counting starts from the current total, so changes made before this open are never noticed as
  // new.
  seenChanges_ = noteChanges();
}

bool BackupsFeature::storeBackupSetting(const char* name, const std::string& value) {
  const bool stored = database().execute(kSettingTableStatement) &&
                      database().execute(sql::writeSetting(name, value.c_str()).c_str());
  // A setting is no change of the notes.
  seenChanges_ = noteChanges();
  return stored;
}

int BackupsFeature::today() const {
  return localDay(env()->wallMillis());
}

void BackupsFeature::noticeChanges() {
  if (!database().isOpen()) return;
  const int64_t changes = noteChanges();
  if (changes == seenChanges_) return;
  seenChanges_ = changes;
  // The day is written back only when schedule_.noteChange returns true.
  if (schedule_.noteChange(today())) {
    storeBackupSetting(kChangedDaySetting, std::to_string(schedule_.changedDay()));
  }
}

void BackupsFeature::backupTurn() {
  if (!database().isOpen()) return;
  noticeChanges();
  // A due automatic backup starts only when none is running. continueBackup copies its first pages
  // in this same turn.
  if (!backup_ && schedule_.due(today())) startBackup(true);
  continueBackup(kBackupPagesPerTurn);
}

void BackupsFeature::startBackup(bool automatic) {
  const std::string folder = backupFolderFor(core().databaseName());
  if (!env()->makeFolder(folder)) {
    reportBackupFailure(automatic, "cannot make the folder " + folder);
    return;
  }
  const std::string stem = backupStem(core().databaseName());
  std::string name;
  if (automatic) {
    name = automaticBackupName(stem, today());
  } else {
    // Two backups within one second get two names.
    const int64_t now = env()->wallMillis();
    // name starts empty, so manualBackupName runs at least once. Attempts count up from 1 until
    // the name is not yet in the folder.
    for (int attempt = 1; name.empty() || pathExists(folder + "/" + name); ++attempt) {
      name = manualBackupName(stem, now, attempt);
    }
  }
  std::string error;
  // Files that a stopped backup of this database left behind are removed before the new backup
  // file exists.
  removeUnfinishedBackups(folder);
  backup_ = DatabaseBackup::start(&database(), folder + "/" + name, env(), &error);
  backupIsAutomatic_ = automatic;
  if (!backup_) reportBackupFailure(automatic, error);
}

void BackupsFeature::continueBackup(int pages) {
  if (!backup_) return;
  const bool wasCopying = !backup_->checking();
  const DatabaseBackup::Progress progress = backup_->step(pages);
  // The copy holds the changes made up to its last page.
  if (wasCopying && (backup_->checking() || progress != DatabaseBackup::Progress::kCopying)) {
    copiedChanges_ = noteChanges();
  }
  if (progress != DatabaseBackup::Progress::kCopying) endBackup(progress);
}

void BackupsFeature::endBackup(DatabaseBackup::Progress progress) {
  // backup_ is emptied first, so startBackup below can begin a new backup and backupInProgress is
  // false while the outcome is told.
  const std::unique_ptr<DatabaseBackup> ended = std::move(backup_);
  const bool automatic = backupIsAutomatic_;
  if (progress == DatabaseBackup::Progress::kDone) {
    const std::string path = ended->finalPath();
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string facts =
        name + " (" + sizeText(ended->bytes()) + ", " + noteCountText(ended->notes()) + ").";
    if (automatic) {
      env()->consoleLine("Automatic backup written: " + facts);
      // It holds every change up to its last page; one made while it was checked is not in it.
      const bool changedSince = noteChanges() != copiedChanges_;
      schedule_.written();
      if (changedSince) schedule_.noteChange(today());
      storeBackupSetting(kChangedDaySetting, std::to_string(schedule_.changedDay()));
      // Rotation follows only a successful automatic backup and works in the folder of the file
      // just written.
      removeOldAutomaticBackups(path.substr(0, path.find_last_of('/')));
    } else {
      reply("Backup written: " + facts);
    }
  } else {
    reportBackupFailure(automatic, ended->error());
  }
  // A queued manual backup starts after the automatic one, whether that succeeded or failed.
  if (manualBackupWaiting_) {
    manualBackupWaiting_ = false;
    startBackup(false);
  }
}

void BackupsFeature::reportBackupFailure(bool automatic, const std::string& reason) {
  // A failure from startBackup thus leaves no backup in progress.
  backup_.reset();
  if (automatic) {
    schedule_.failed(today());
    env()->consoleLine("Automatic backup failed: " + reason + ".");
  } else {
    reply("Backup failed: " + reason + "." + kUntouched);
  }
}

void BackupsFeature::removeUnfinishedBackups(const std::string& folder) {
  std::error_code error;
  const std::string stem = backupStem(core().databaseName());
  // The loop stops quietly at the first error of listing, and each failed removal is ignored.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    if (isUnfinishedBackupName(stem, name)) std::filesystem::remove(entry->path(), ignored);
  }
}

void BackupsFeature::removeOldAutomaticBackups(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  // Nothing is removed after any error while listing, so rotation never works from a partial list.
  if (error) return;
  const std::string stem = backupStem(core().databaseName());
  // The file the bot works on is never removed, whatever it is called (a backup opened in
  // place by an older version, a link to one).
  struct stat open {};
  // When the open database cannot be stat'ed, known is false and every candidate is kept.
  const bool known = ::stat(core().databaseName().c_str(), &open) == 0;
  for (const std::string& name : automaticBackupsToRemove(stem, names, kKeptAutomaticBackups)) {
    const std::string path = folder + "/" + name;
    struct stat candidate {};
    // A candidate is kept when it is the same file as the open database, by device and inode. A
    // candidate that cannot be stat'ed is not kept by this test.
    if (!known || (::stat(path.c_str(), &candidate) == 0 && candidate.st_dev == open.st_dev &&
                   candidate.st_ino == open.st_ino)) {
      continue;
    }
    // A removal failure sets error but does not stop the loop.
    std::filesystem::remove(path, error);
  }
}

}  // namespace tamberlin
