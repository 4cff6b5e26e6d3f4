// The rules of backup files: names in local time, which automatic backups rotation removes (and
// which files it never touches), and how sizes read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/common/backups.h"
#include "tests/support/scoped_time_zone.h"

using namespace tamberlin;

namespace {

// 2027-01-15 08:00:00 UTC.
constexpr int64_t kMorningMillis = 1'800'000'000'000;

TEST(BackupNames, FollowTheLocalClock) {
  struct Case {
    const char* zone;
    int64_t wallMillis;
    int attempt;
    const char* manual;
    const char* automatic;
  };
  const Case cases[] = {
      {"UTC", kMorningMillis, 1, "notes-20270115-080000.db", "notes-auto-20270115.db"},
      {"UTC", kMorningMillis + 999, 2, "notes-20270115-080000-2.db", "notes-auto-20270115.db"},
      // Past local midnight in Tokyo (UTC+9) while still the 15th in UTC.
      {"Asia/Tokyo", kMorningMillis + 16 * 3600 * 1000LL, 1, "notes-20270116-090000.db",
       "notes-auto-20270116.db"},
      // New York (UTC-5) is still on the 14th at 03:00.
      {"America/New_York", kMorningMillis, 1, "notes-20270115-030000.db", "notes-auto-20270115.db"},
      {"America/New_York", kMorningMillis - 4 * 3600 * 1000LL, 1, "notes-20270114-230000.db",
       "notes-auto-20270114.db"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(manualBackupName("notes", c.wallMillis, c.attempt), c.manual) << c.zone;
    EXPECT_EQ(automaticBackupName("notes", localDay(c.wallMillis)), c.automatic) << c.zone;
  }
}

TEST(BackupNames, FolderAndStemComeFromTheDatabasePath) {
  struct Case {
    const char* database;
    const char* folder;
    const char* stem;
  };
  const Case cases[] = {
      {"/home/me/notes.db", "/home/me/backups", "notes"},
      {"tamberlin.db", "backups", "tamberlin"},
      {"/srv/a.b/work.sqlite", "/srv/a.b/backups", "work"},
      {"/data/plain", "/data/backups", "plain"},
      {"/data/.hidden", "/data/backups", ".hidden"},
      {"/notes.db", "/backups", "notes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backupFolderFor(c.database), c.folder) << c.database;
    EXPECT_EQ(backupStem(c.database), c.stem) << c.database;
  }
}

// Rotation removes only automatic backups of this database, oldest first, beyond the kept ones;
// manual backups, other databases' backups, unfinished copies and other files stay.
TEST(BackupRotation, RemovesOnlyTheOldestAutomaticBackupsOfThisDatabase) {
  std::vector<std::string> folder = {
      "notes-auto-20270109.db", "notes-auto-20270101.db", "notes-auto-20270110.db",
      "notes-auto-20270103.db", "notes-auto-20270104.db", "notes-auto-20270105.db",
      "notes-auto-20270106.db", "notes-auto-20270107.db", "notes-auto-20270102.db",
      // Never removed:
      "notes-20261231-235959.db",        // manual
      "notes-auto-20270111.db.partial",  // an unfinished copy
      "work-auto-20261201.db",           // another database's
      "notes-auto-auto-20261201.db",     // notes-auto.db's
      "notes-auto-2027011.db",           // not a day
      "notes-auto-2027010x.db", "notes-auto-20261201.db.txt", "my notes-auto-20261201.db",
      "README"};
  EXPECT_EQ(automaticBackupsToRemove("notes", folder, 7),
            (std::vector<std::string>{"notes-auto-20270101.db", "notes-auto-20270102.db"}));
  EXPECT_EQ(automaticBackupsToRemove("notes", folder, 9), std::vector<std::string>{});
  EXPECT_EQ(automaticBackupsToRemove("notes-auto", folder, 0),
            std::vector<std::string>{"notes-auto-auto-20261201.db"});
  // Unfinished copies of this database, and nothing else, are cleared before the next backup.
  std::vector<std::string> unfinished;
  for (const std::string& name : folder) {
    if (isUnfinishedBackupName("notes", name)) unfinished.push_back(name);
  }
  EXPECT_EQ(unfinished, std::vector<std::string>{"notes-auto-20270111.db.partial"});
  EXPECT_FALSE(isUnfinishedBackupName("notes", "notes-.db.partial.txt"));
  EXPECT_TRUE(isUnfinishedBackupName("notes", "notes-20270111-080000.db.partial"));
}

TEST(BackupSizes, ReadAsAPersonWouldSayThem) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1.0 kB"},
      {48'350, "48.4 kB"},
      {999'949, "999.9 kB"},
      {999'950, "1.0 MB"},
      {1'234'567, "1.2 MB"},
      {210'000'000, "210.0 MB"},
      {3'400'000'000, "3.4 GB"},
      {7'000'000'000'000, "7.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), text) << bytes;
  EXPECT_EQ(noteCountText(1), "1 note");
  EXPECT_EQ(noteCountText(0), "0 notes");
  EXPECT_EQ(noteCountText(345), "345 notes");
}

}  // namespace
