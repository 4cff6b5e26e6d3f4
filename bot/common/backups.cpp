/*
 * Backups are named, parsed, pruned and scheduled here using only string checks and local-time
 * conversion. manualBackupName and automaticBackupName build names from a stem and a local stamp.
 * stemOfBackupName and isAutomaticBackupName read such names back, and restoredCopyPath and
 * automaticBackupsToRemove rely on those readers. AutomaticBackupSchedule holds the first day not
 * yet backed up, due compares that day with today, and written or failed ends an attempt.
 */
#include "bot/common/backups.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tamberlin {

namespace {

constexpr char kExtension[] = ".db";
constexpr char kAutomaticInfix[] = "-auto-";
constexpr size_t kDayDigits = 8;

std::tm localTime(int64_t wallMillis) {
  // Times before 1970 are floored to the earlier second: -1 ms gives second -1, where plain
  // division would give 0.
  const int64_t seconds = wallMillis >= 0 ? wallMillis / 1000 : -((-wallMillis + 999) / 1000);
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isDigits(const std::string& text, size_t from, size_t count) {
  return from + count <= text.size() &&
         std::all_of(text.begin() + from, text.begin() + from + count,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS" of local calendar time `wallMillis`.
std::string secondStamp(int64_t wallMillis) {
  const std::tm local = localTime(wallMillis);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

}  // namespace

int localDay(int64_t wallMillis) {
  const std::tm local = localTime(wallMillis);
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections; the sum reads as the digits
  // YYYYMMDD.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string backupFolderFor(const std::string& databasePath) {
  const size_t slash = databasePath.find_last_of('/');
  if (slash == std::string::npos) return kBackupFolderName;
  return databasePath.substr(0, slash + 1) + kBackupFolderName;
}

std::string backupStem(const std::string& databasePath) {
  std::string name = fileNameOf(databasePath);
  const size_t dot = name.find_last_of('.');
  // dot > 0 keeps a name that starts with its only dot, such as ".notes", whole instead of
  // emptying it.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string manualBackupName(const std::string& stem, int64_t wallMillis, int attempt) {
  std::string name = stem + "-" + secondStamp(wallMillis);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + kExtension;
}

std::string automaticBackupName(const std::string& stem, int day) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", day);
  return stem + kAutomaticInfix + digits + kExtension;
}

bool isAutomaticBackupName(const std::string& stem, const std::string& name) {
  const std::string start = stem + kAutomaticInfix;
  // The exact length is checked first, so the digit scan below cannot run past the end; sizeof
  // counts the terminating null, hence the -1.
  if (name.size() != start.size() + kDayDigits + sizeof kExtension - 1) return false;
  if (name.compare(0, start.size(), start) != 0 || !endsWith(name, kExtension)) return false;
  return std::all_of(name.begin() + start.size(), name.begin() + start.size() + kDayDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool isUnfinishedBackupName(const std::string& stem, const std::string& name) {
  const std::string start = stem + "-";
  return name.size() > start.size() && name.compare(0, start.size(), start) == 0 &&
         endsWith(name, std::string(kExtension) + ".partial");
}

std::string stemOfBackupName(const std::string& name) {
  if (!endsWith(name, kExtension)) return "";
  std::string rest = name.substr(0, name.size() - (sizeof kExtension - 1));
  // "<stem>-auto-YYYYMMDD"
  const size_t automatic = sizeof kAutomaticInfix - 1 + kDayDigits;
  // Once the extension is stripped, an automatic name ends in "-auto-" plus eight digits;
  // rest.size() > automatic requires a non-empty stem.
  if (rest.size() > automatic && isDigits(rest, rest.size() - kDayDigits, kDayDigits) &&
      rest.compare(rest.size() - automatic, sizeof kAutomaticInfix - 1, kAutomaticInfix) == 0) {
    return rest.substr(0, rest.size() - automatic);
  }
  // "<stem>-YYYYMMDD-HHMMSS", maybe followed by "-N"
  const size_t dash = rest.find_last_of('-');
  // This strips a trailing "-N" attempt number; dash + 7 == size means six digits, which is the
  // HHMMSS part of the stamp itself and must stay.
  if (dash != std::string::npos && dash + 1 < rest.size() && dash + 7 != rest.size() &&
      isDigits(rest, dash + 1, rest.size() - dash - 1)) {
    rest.erase(dash);
  }
  constexpr size_t kStamp = 1 + 8 + 1 + 6;  // "-YYYYMMDD-HHMMSS"
  // min keeps at from underflowing on short names, and rest.size() <= kStamp then rejects them,
  // along with an empty stem.
  const size_t at = rest.size() - std::min(rest.size(), kStamp);
  if (rest.size() <= kStamp || rest[at] != '-' || !isDigits(rest, at + 1, 8) ||
      rest[at + 9] != '-' || !isDigits(rest, at + 10, 6)) {
    return "";
  }
  return rest.substr(0, at);
}

std::string restoredCopyPath(const std::string& path, int64_t wallMillis, int attempt) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Only a file directly inside a folder named backups counts; with no slash the folder is ".",
  // which never matches.
  if (fileNameOf(folder) != kBackupFolderName) return "";
  const std::string stem = stemOfBackupName(fileNameOf(path));
  if (stem.empty()) return "";
  const size_t parent = folder.find_last_of('/');
  // The copy goes to the parent of the backups folder; for a bare "backups/..." path home stays
  // "." and the result is a bare file name.
  const std::string home = parent == std::string::npos ? "." : folder.substr(0, parent + 1);
  std::string name = stem + "-restored-" + secondStamp(wallMillis);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return (home == "." ? std::string() : home) + name + kExtension;
}

std::vector<std::string> automaticBackupsToRemove(const std::string& stem,
                                                  std::vector<std::string> names, size_t keep) {
  names.erase(
      std::remove_if(names.begin(), names.end(),
                     [&](const std::string& name) { return !isAutomaticBackupName(stem, name); }),
      names.end());
  // Same stem, same length: the name's order is the order of the days.
  std::sort(names.begin(), names.end());
  // Duplicates are removed so a repeated name is neither counted twice against keep nor returned
  // twice.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() <= keep) return {};
  // Dropping the newest keep names from the sorted end leaves the oldest first: 9 names with keep
  // 7 return the first 2.
  names.resize(names.size() - keep);
  return names;
}

std::string sizeText(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* const units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 would print as 1000.0: it reads better as the next unit.
  while (value >= 999.95 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string noteCountText(int64_t notes) {
  return std::to_string(notes) + (notes == 1 ? " note" : " notes");
}

void AutomaticBackupSchedule::restore(bool enabled, int changedDay) {
  enabled_ = enabled;
  changedDay_ = changedDay > 0 ? changedDay : 0;
  failedDay_ = 0;
}

bool AutomaticBackupSchedule::noteChange(int today) {
  // Only the first day not yet backed up is kept; later changes leave it, so a backup stays due
  // from that day.
  if (changedDay_ != 0) return false;
  changedDay_ = today;
  return true;
}

bool AutomaticBackupSchedule::due(int today) const {
  // The backup is due only on a day after the change and not again on a day whose attempt failed:
  // changedDay D with today D+1 is due unless failedDay_ is D+1.
  return enabled_ && changedDay_ != 0 && changedDay_ < today && failedDay_ != today;
}

void AutomaticBackupSchedule::written() {
  // Clearing failedDay_ means an old failure cannot hold back a later change.
  changedDay_ = 0;
  failedDay_ = 0;
}

}  // namespace tamberlin
