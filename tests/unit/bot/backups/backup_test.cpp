// Backups as the owner meets them, on a bot with a real database file: backup: and its reply,
// consistency while notes are stored between the steps of the copy, the automatic backups of
// days with changes and their rotation on the fake clock, failures that leave everything as it
// was, and restoring with changedb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_time_zone.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int kDay = 24 * 3600;

// Notes enough for a copy of several turns: about 6 MB, some 1,500 pages.
constexpr int kFillerNotes = 30'000;

// Adds `count` filler notes in one transaction, straight into the bot's database.
bool addFillerNotes(Database& database, int count) {
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
      std::to_string(count) +
      ") INSERT INTO messages(contents) SELECT 'filler ' || i || ' ' || hex(randomblob(60)) FROM "
      "n;"
      "INSERT INTO message(messageId, added, action, showCount, readCount, deleted) "
      "SELECT rowid, 0, 'store', 0, 0, 0 FROM messages WHERE rowid NOT IN "
      "(SELECT messageId FROM message);"
      "COMMIT;";
  return database.execute(sql.c_str());
}

// The names in `folder`, sorted; empty when it does not exist.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.insert(entry->path().filename().string());
  }
  return names;
}

std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

// A finished backup, opened read-only.
struct BackupFile {
  explicit BackupFile(const std::string& path) { database.open(path.c_str(), false); }
  std::string integrity() { return firstRow("PRAGMA integrity_check"); }
  std::string firstRow(const std::string& sql) {
    const Lines rows = queryRows(database, sql);
    return rows.empty() ? "(none)" : rows[0];
  }
  Database database;
};

// Runs the backup in progress to its end, one turn at a time; false when it takes more turns
// than a copy of this size can need.
bool finishBackup(Tamberlin& bot) {
  for (int turn = 0; turn < 100'000 && bot.feature<BackupsFeature>()->backupInProgress(); ++turn) {
    bot.feature<BackupsFeature>()->backupTurn();
    // The last part, the sync and check of the copy, runs on a thread of its own.
    if (turn > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !bot.feature<BackupsFeature>()->backupInProgress();
}

const std::regex kWrittenReply(
    R"(Backup written: (notes-\d{8}-\d{6}(-\d+)?\.db) \(\d+(\.\d)? (bytes|kB|MB), (\d+) notes?\)\.)");

// The name in a "Backup written" reply, or "".
std::string writtenName(const std::string& reply, std::string* notes = nullptr) {
  std::smatch match;
  if (!std::regex_match(reply, match, kWrittenReply)) return "";
  if (notes != nullptr) *notes = match[5];
  return match[1];
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
  }
  std::string backups() const { return harness.folder.file("backups"); }
  std::string backupPath(const std::string& name) const { return backups() + "/" + name; }
  // Sends backup: and runs the copy to its end; every reply.
  Lines backupNow() {
    harness.fromOwner("backup:");
    EXPECT_TRUE(finishBackup(harness.bot));
    return harness.replies();
  }

  // Runs backup: in a child process whose files may not grow beyond `fileLimit` bytes, on a bot of
  // its own on the same database file; the child's replies.
  Lines backupInLimitedChild(rlim_t fileLimit) {
    int channel[2];
    if (::pipe(channel) != 0) return {"(no pipe)"};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      ::alarm(60);  // a child that hangs ends
      FakeEnv env{BotHarness::kStartMillis, BotHarness::kStartWallMillis};
      Tamberlin bot(&env);
      std::string out;
      if (bot.initialise(BotHarness::newOptions(harness.folder))) {
        bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase);
        bot.replyQueue()->takeAll();
        const rlimit limit{fileLimit, fileLimit};
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the child
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bot.handleChatText("owner@localhost/phone", "backup:");
        finishBackup(bot);
        for (const std::string& text : bot.replyQueue()->takeAll()) out += text + "\n";
      }
      const bool written =
          ::write(channel[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  BotHarness harness;
};

TEST_F(BackupTest, BackupRepliesWithNameSizeAndCountAndWritesAPrivateValidCopy) {
  harness.fromOwner("todo:call the plumber");
  harness.fromOwner("buy:milk");
  harness.replies();
  // What a stop in the middle of an earlier backup left: removed; another database's stays.
  ASSERT_EQ(::mkdir(backups().c_str(), 0700), 0);
  std::ofstream(backupPath("notes-20200101-000000.db.partial")) << "cut short";
  std::ofstream(backupPath("work-20200101-000000.db.partial")) << "not ours";
  const Lines replies = backupNow();
  ASSERT_EQ(replies.size(), 1u) << replies[0];
  std::string notes;
  const std::string name = writtenName(replies[0], &notes);
  ASSERT_FALSE(name.empty()) << replies[0];
  EXPECT_EQ(notes, "2");
  EXPECT_EQ(filesIn(backups()), (std::set<std::string>{name, "work-20200101-000000.db.partial"}));

  struct stat facts {};
  ASSERT_EQ(::stat(backups().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(backupPath(name).c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  BackupFile copy(backupPath(name));
  EXPECT_EQ(copy.integrity(), "ok");
  EXPECT_EQ(noteRows(copy.database), noteRows(harness.bot.database()));

  // A second one within the same second gets a name of its own.
  const Lines again = backupNow();
  ASSERT_EQ(again.size(), 1u);
  const std::string second = writtenName(again[0]);
  ASSERT_FALSE(second.empty()) << again[0];
  EXPECT_NE(second, name);
  EXPECT_EQ(filesIn(backups()).size(), 3u);
}

TEST_F(BackupTest, OptionsAreReadAndUnknownOnesRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"backup:off", "Automatic backups are off for this database."},
      {"backup: ON ", "Automatic backups are on for this database."},
      {"backup:Off", "Automatic backups are off for this database."},
      {"backup:on", "Automatic backups are on for this database."},
      {"backup:now", "Unknown backup option: now. Use backup:, backup:on or backup:off."},
  };
  for (const auto& [command, reply] : cases) {
    harness.fromOwner(command);
    EXPECT_EQ(harness.replies(), Lines{reply}) << command;
  }
  EXPECT_TRUE(filesIn(backups()).empty());
  // backup: is no action: it leaves the question and the pending text alone.
  harness.fromOwner("call mum");
  harness.replies();
  harness.fromOwner("backup:off");
  EXPECT_TRUE(harness.bot.messages().awaitingAnswer());
  EXPECT_EQ(harness.bot.messages().pendingText(), "call mum");
  // Nor does the question offer it: answering with it asks again and writes nothing.
  harness.replies();
  harness.fromOwner("yes:backup");
  const Lines asked = harness.replies();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("Apply action?", 0), 0u) << asked[0];
  EXPECT_TRUE(filesIn(backups()).empty());
}

// While the copy goes on in steps, notes are stored: through the bot between its turns, or by
// another connection to the same file (which makes the copy start over). The finished copy
// passes SQLite's integrity check and holds every burst note up to the last one stored before it
// finished: none missing, none half there.
TEST_F(BackupTest, ACopyInStepsHoldsEveryNoteStoredBeforeItEnds) {
  ASSERT_TRUE(addFillerNotes(harness.bot.database(), kFillerNotes));
  struct Case {
    const char* what;
    bool throughOtherConnection;
  };
  for (const Case& c :
       {Case{"stores through the bot", false}, Case{"stores through another connection", true}}) {
    SCOPED_TRACE(c.what);
    Database other;
    ASSERT_TRUE(other.open(harness.folder.file("notes.db").c_str(), false));
    harness.fromOwner("backup:");
    ASSERT_TRUE(harness.bot.feature<BackupsFeature>()->backupInProgress())
        << "the copy needs several turns";
    int stored = 0;
    // Stored before a turn that still copied pages: these must be in the copy.
    int storedWhileCopying = 0;
    for (int turn = 0; turn < 20 && harness.bot.feature<BackupsFeature>()->backupInProgress();
         ++turn) {
      for (int i = 0; i < 3; ++i) {
        const std::string text = std::string("burst ") + c.what + " " + std::to_string(++stored);
        if (c.throughOtherConnection) {
          ASSERT_TRUE(
              other.execute(("INSERT INTO messages(contents) VALUES('" + text + "')").c_str()));
        } else {
          harness.fromOwner("store:" + text);
        }
      }
      if (harness.bot.feature<BackupsFeature>()->backupCopying()) storedWhileCopying = stored;
      harness.bot.feature<BackupsFeature>()->backupTurn();
    }
    ASSERT_TRUE(finishBackup(harness.bot));
    const Lines replies = harness.replies();
    ASSERT_FALSE(replies.empty());
    const std::string name = writtenName(replies.back());
    ASSERT_FALSE(name.empty()) << replies.back();

    BackupFile copy(backupPath(name));
    EXPECT_EQ(copy.integrity(), "ok");
    const Lines burst =
        queryRows(copy.database, std::string("SELECT contents FROM messages WHERE contents LIKE "
                                             "'burst ") +
                                     c.what + " %' ORDER BY rowid");
    ASSERT_GE(burst.size(), static_cast<size_t>(storedWhileCopying));
    ASSERT_LE(burst.size(), static_cast<size_t>(stored));
    for (size_t i = 0; i < burst.size(); ++i) {
      EXPECT_EQ(burst[i], std::string("burst ") + c.what + " " + std::to_string(i + 1));
    }
    // Nothing else is missing either.
    const int inCopy = std::stoi(copy.firstRow("SELECT count(*) FROM messages"));
    EXPECT_EQ(inCopy + (stored - static_cast<int>(burst.size())),
              std::stoi(textRowCount(harness.bot.database())));
  }
}

// The automatic backups, on the fake clock: one for each day with changes, none for a day
// without; seven kept; manual backups and files the bot did not write stay; backup:off stops them
// and survives a restart; backup:on resumes, catching up the changes made meanwhile.
TEST_F(BackupTest, AutomaticBackupsFollowDaysWithChangesAndKeepSeven) {
  ScopedTimeZone utc("UTC");
  ASSERT_TRUE(fs::create_directory(backups()));
  std::ofstream(backupPath("notes-auto-notes.txt")) << "the owner's own file";
  std::ofstream(backupPath("work-auto-20200101.db")) << "another database's";
  const Lines manual = backupNow();
  ASSERT_EQ(manual.size(), 1u);
  const std::string manualName = writtenName(manual[0]);
  ASSERT_FALSE(manualName.empty()) << manual[0];

  // Runs the turns of one moment of the day, and the automatic backup it starts.
  auto turn = [&] {
    harness.bot.feature<BackupsFeature>()->backupTurn();
    ASSERT_TRUE(finishBackup(harness.bot));
  };
  auto nextDay = [&] {
    harness.advanceSeconds(kDay);
    harness.unlock();
    turn();
  };
  auto autoFiles = [&] {
    std::vector<std::string> names;
    for (const std::string& name : filesIn(backups())) {
      if (name.rfind("notes-auto-2", 0) == 0) names.push_back(name);
    }
    return names;
  };

  // Day 1 to 8 each have a change; each next day's first turn writes the backup of the day before.
  for (int day = 1; day <= 8; ++day) {
    harness.fromOwner("store:day " + std::to_string(day));
    turn();
    EXPECT_EQ(autoFiles().size(), static_cast<size_t>(std::min(day - 1, 7))) << day;
    nextDay();
  }
  // 2027-01-15 was day 1: the backups are named after the days they were made, the 16th to 23rd.
  const std::vector<std::string> kept = {"notes-auto-20270117.db", "notes-auto-20270118.db",
                                         "notes-auto-20270119.db", "notes-auto-20270120.db",
                                         "notes-auto-20270121.db", "notes-auto-20270122.db",
                                         "notes-auto-20270123.db"};
  EXPECT_EQ(autoFiles(), kept);
  for (const char* name : {"notes-auto-notes.txt", "work-auto-20200101.db"}) {
    EXPECT_EQ(filesIn(backups()).count(name), 1u) << name;
  }
  EXPECT_EQ(filesIn(backups()).count(manualName), 1u);
  // Each says so on the console only.
  const std::vector<std::string> console = harness.env.consoleLines();
  ASSERT_FALSE(console.empty());
  EXPECT_TRUE(std::regex_match(
      console.back(),
      std::regex(R"(Automatic backup written: notes-auto-20270123\.db \(.* (kB|MB), 8 notes\)\.)")))
      << console.back();
  EXPECT_TRUE(harness.replies().empty());
  // The newest holds the last day's note.
  EXPECT_EQ(BackupFile(backupPath(kept.back()))
                .firstRow("SELECT count(*) FROM message WHERE "
                          "messageId IN (SELECT rowid FROM messages "
                          "WHERE contents='day 8')"),
            "1");

  // Days without a change make none; searching (the bot remembering which answer names which
  // note) is no change of the notes.
  const size_t linesBefore = harness.env.consoleLines().size();
  harness.fromOwner("search:day");
  EXPECT_EQ(harness.delivered().size(), 9u);
  turn();
  nextDay();
  nextDay();
  EXPECT_EQ(autoFiles(), kept);
  EXPECT_EQ(harness.env.consoleLines().size(), linesBefore);

  // Off: a day with changes makes none, also after a restart.
  harness.fromOwner("backup:off");
  harness.replies();
  harness.fromOwner("store:while off");
  turn();
  nextDay();
  EXPECT_EQ(autoFiles(), kept);
  harness.bot.cleanup();
  ASSERT_TRUE(harness.bot.initialise(BotHarness::newOptions(harness.folder)));
  EXPECT_FALSE(harness.bot.feature<BackupsFeature>()->automaticBackupsOn());
  nextDay();
  EXPECT_EQ(autoFiles(), kept);

  // On again: the change made while off is still to be backed up, at the next turn.
  harness.fromOwner("backup:on");
  EXPECT_EQ(harness.replies(), Lines{"Automatic backups are on for this database."});
  turn();
  const std::vector<std::string> after = autoFiles();
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after.back(), "notes-auto-20270127.db");
  EXPECT_EQ(after.front(), "notes-auto-20270118.db");
}

// A failed backup: one reply that says why, no file under a backup's name, no unfinished copy
// left, the earlier backup and the database as they were, and the bot goes on storing.
TEST_F(BackupTest, AFailedBackupLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    // Breaks something before backup: is sent; false when the case cannot be made here.
    std::function<bool(const std::string& backups)> breakIt;
    // Runs the backup in a child whose files may not grow beyond this many bytes (0: no child).
    rlim_t fileLimit;
    const char* reason;
  };
  const Case cases[] = {
      {"the backup folder is a file",
       [](const std::string& backups) {
         std::error_code error;
         fs::remove_all(backups, error);
         std::ofstream(backups) << "not a folder";
         return true;
       },
       0, "cannot make the folder .*/backups"},
      {"the backup folder is not writable",
       [](const std::string& backups) {
         // The superuser writes anyway.
         return ::geteuid() != 0 && ::chmod(backups.c_str(), 0500) == 0;
       },
       0, "cannot write .*\\.partial \\(Permission denied\\)"},
      {"the disk fills up during the copy", [](const std::string&) { return true; }, 256 * 1024,
       "cannot write .*\\.partial \\((disk I/O error|database or disk is full), File too large\\)"},
  };
  ASSERT_TRUE(addFillerNotes(harness.bot.database(), kFillerNotes));
  const Lines first = backupNow();
  ASSERT_EQ(first.size(), 1u);
  const std::string earlier = writtenName(first[0]);
  ASSERT_FALSE(earlier.empty()) << first[0];
  const std::string earlierBytes = contentsOf(backupPath(earlier));
  const Lines notesBefore = noteRows(harness.bot.database());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code error;
    fs::remove_all(backups(), error);
    fs::create_directory(backups());
    fs::permissions(backups(), fs::perms::owner_all);
    std::ofstream(backupPath(earlier), std::ios::binary) << earlierBytes;
    if (!c.breakIt(backups())) {
      std::printf("[ SKIPPED  ] %s: cannot be made here\n", c.what);
      continue;
    }
    const std::set<std::string> filesBefore = filesIn(backups());
    Lines replies = c.fileLimit == 0 ? backupNow() : backupInLimitedChild(c.fileLimit);
    fs::permissions(backups(), fs::perms::owner_all, error);

    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        replies[0], std::regex(std::string("Backup failed: ") + c.reason +
                               "\\. The database and earlier backups are unchanged\\.")))
        << replies[0];
    EXPECT_EQ(filesIn(backups()), filesBefore);
    if (fs::is_directory(backups())) {
      EXPECT_EQ(contentsOf(backupPath(earlier)), earlierBytes);
    }
    EXPECT_EQ(noteRows(harness.bot.database()), notesBefore);
    EXPECT_FALSE(harness.bot.feature<BackupsFeature>()->backupInProgress());
  }
  harness.fromOwner("store:still storing");
  EXPECT_EQ(harness.replies().size(), 1u);
}

// A database file removed while the bot has it open is still read through the bot's connection:
// the backup saves every note.
TEST_F(BackupTest, ADatabaseRemovedUnderTheBotIsStillBackedUpWhole) {
  harness.fromOwner("store:only copy");
  harness.replies();
  ASSERT_EQ(::unlink(harness.folder.file("notes.db").c_str()), 0);
  const Lines replies = backupNow();
  ASSERT_EQ(replies.size(), 1u);
  const std::string name = writtenName(replies[0]);
  ASSERT_FALSE(name.empty()) << replies[0];
  BackupFile copy(backupPath(name));
  EXPECT_EQ(noteRows(copy.database), Lines{"1|only copy|store|0"});
}

// Restoring is changedb to a backup: its notes, not the ones stored after it.
// Restoring: changedb to a backup opens a new copy beside the database, named in the reply; the
// backup itself stays byte for byte as it was, whatever is stored afterwards, and a second
// restore of the same second gets a name of its own.
TEST_F(BackupTest, ChangedbToABackupWorksOnACopyAndLeavesTheBackupAsItWas) {
  harness.fromOwner("todo:before the backup");
  harness.replies();
  const Lines replies = backupNow();
  ASSERT_EQ(replies.size(), 1u);
  const std::string name = writtenName(replies[0]);
  ASSERT_FALSE(name.empty()) << replies[0];
  harness.fromOwner("todo:after the backup");
  harness.replies();
  const std::string backupBytes = contentsOf(backupPath(name));
  ASSERT_FALSE(backupBytes.empty());

  const std::regex restored("Restored into a copy of the backup: (" +
                            harness.folder.file("notes-restored-") +
                            R"(\d{8}-\d{6}(-2)?\.db)\. The backup stays as it was\.)");
  harness.fromOwner("changedb:" + backupPath(name));
  const Lines changed = harness.replies();
  std::smatch match;
  ASSERT_EQ(changed.size(), 1u);
  ASSERT_TRUE(std::regex_match(changed[0], match, restored)) << changed[0];
  const std::string copy = match[1];
  harness.fromOwner("show:todo");
  EXPECT_EQ(harness.replies(), (Lines{"before the backup", "Show finished."}));
  harness.fromOwner("store:restored");
  EXPECT_EQ(harness.replies(), Lines{"Stored. (messageId: 2)"});

  EXPECT_EQ(contentsOf(backupPath(name)), backupBytes);
  EXPECT_EQ(BackupFile(copy).firstRow("SELECT count(*) FROM message"), "2");
  struct stat facts {};
  ASSERT_EQ(::stat(copy.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  // The same backup again, within the same second: another copy; the first keeps its note.
  harness.fromOwner("changedb:" + backupPath(name));
  const Lines again = harness.replies();
  ASSERT_EQ(again.size(), 1u);
  ASSERT_TRUE(std::regex_match(again[0], match, restored)) << again[0];
  EXPECT_EQ(std::string(match[1]), copy.substr(0, copy.size() - 3) + "-2.db");
  EXPECT_EQ(BackupFile(copy).firstRow("SELECT count(*) FROM message"), "2");
  EXPECT_EQ(contentsOf(backupPath(name)), backupBytes);
  // A database that is no backup is opened as it is, without a word.
  harness.fromOwner("changedb:" + harness.folder.file("notes.db"));
  EXPECT_EQ(harness.replies(), Lines{});
}

// The rotation of automatic backups never removes the file the bot works on, even when that file
// also carries the oldest automatic backup's name (a link made to restore one in place).
TEST_F(BackupTest, RotationLeavesTheOpenDatabaseAmongItsCandidates) {
  ScopedTimeZone utc("UTC");
  ASSERT_TRUE(fs::create_directory(backups()));
  ASSERT_EQ(
      ::link(harness.folder.file("notes.db").c_str(), backupPath("notes-auto-20200101.db").c_str()),
      0);
  for (int day = 2; day <= 8; ++day) {
    std::ofstream(backupPath("notes-auto-2020010" + std::to_string(day) + ".db")) << "old";
  }
  harness.fromOwner("store:a change");
  harness.bot.feature<BackupsFeature>()->backupTurn();
  harness.advanceSeconds(kDay);
  harness.unlock();
  harness.bot.feature<BackupsFeature>()->backupTurn();
  ASSERT_TRUE(finishBackup(harness.bot));

  const std::set<std::string> names = filesIn(backups());
  EXPECT_EQ(names.count("notes-auto-20200101.db"), 1u);  // the open database: kept
  EXPECT_EQ(names.count("notes-auto-20200102.db"), 0u);  // the oldest of the others: removed
  EXPECT_EQ(names.count("notes-auto-20200103.db"), 1u);
  harness.fromOwner("store:still there");
  EXPECT_EQ(harness.replies(), Lines{"Stored. (messageId: 2)"});
}

// changedb while a copy is under way finishes it first; a bot that stops abandons it, leaving no
// file behind.
TEST_F(BackupTest, ABackupUnderWayEndsBeforeTheDatabaseChangesOrGoes) {
  ASSERT_TRUE(addFillerNotes(harness.bot.database(), kFillerNotes));
  harness.fromOwner("backup:");
  ASSERT_TRUE(harness.bot.feature<BackupsFeature>()->backupInProgress());
  harness.fromOwner("backup:");
  EXPECT_EQ(harness.replies(), Lines{"A backup is already being written."});

  harness.fromOwner("changedb:" + harness.folder.file("other.db"));
  EXPECT_FALSE(harness.bot.feature<BackupsFeature>()->backupInProgress());
  const Lines replies = harness.replies();
  ASSERT_EQ(replies.size(), 1u);
  const std::string name = writtenName(replies[0]);
  ASSERT_FALSE(name.empty()) << replies[0];
  EXPECT_EQ(BackupFile(backupPath(name)).firstRow("SELECT count(*) FROM message"),
            std::to_string(kFillerNotes));

  harness.fromOwner("changedb:" + harness.folder.file("notes.db"));
  harness.fromOwner("backup:");
  ASSERT_TRUE(harness.bot.feature<BackupsFeature>()->backupInProgress());
  harness.bot.cleanup();
  EXPECT_EQ(filesIn(backups()), std::set<std::string>{name});
}

}  // namespace
