// The local parts of `tamberlin --check` on real files: what each set-up gives as its line, and
// that looking changes nothing (no database, journal or folder appears, no file is touched).
#include "app/setup_check.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/options.h"
#include "bot/common/sql_text.h"
#include "db/database.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

// Opens a temporary stream that creates or truncates the file, writes `contents` and closes at the
// end of the statement. A failed open is not reported here, so it shows up later in the line a
// check gives.
void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path) << contents;
}

// A note database made by the bot's own schema, holding `notes` notes.
bool makeNoteDatabase(const std::string& path, int notes) {
  Database database;
  if (!database.open(path.c_str(), true)) return false;
  for (int i = 0; i < notes; ++i) {
    // Each note gets a bookkeeping row keyed by the id of the note just inserted. That is why
    // lastInsertId must be read right after insertNote, before any other insert. The first failing
    // statement ends the loop with false.
    if (!database.execute(sql::insertNote("a note").c_str()) ||
        !database.execute(sql::insertBookkeeping(database.lastInsertId(), 0).c_str())) {
      return false;
    }
  }
  return true;
}

// Every entry under `folder`, with its size and modification time, to see that nothing changed.
std::vector<std::string> snapshot(const std::string& folder) {
  std::vector<std::string> entries;
  // Walks every file and folder below `folder`, at any depth, and gives one text per entry. An
  // unchanged folder gives equal vectors, so any file a check creates, such as a new database or a
  // journal, shows as an extra entry.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status;
    // The modification time is kept to the nanosecond, so a rewrite within the same second still
    // changes the text even when the size stays the same.
    stat(entry.path().c_str(), &status);
    entries.push_back(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                      std::to_string(status.st_mtim.tv_sec) + "." +
                      std::to_string(status.st_mtim.tv_nsec));
  }
  return entries;
}

// Lays out one path per kind of set-up, takes a snapshot, runs checkDatabase on each path and then
// compares the folder with the snapshot. A check that created new.db, made the missing folder or
// touched a database would fail the last expectation.
TEST(SetupCheckTest, DatabaseLines) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  ASSERT_TRUE(makeNoteDatabase(dir + "/three.db", 3));
  ASSERT_TRUE(makeNoteDatabase(dir + "/one.db", 1));
  // A zero-byte file, which must be told apart from both a missing file and a non-database file.
  writeFile(dir + "/empty.db", "");
  writeFile(dir + "/text.db", "SQLite format 2, or any other text\n");
  {
    Database other;
    ASSERT_TRUE(other.open((dir + "/other.db").c_str(), true));
    ASSERT_TRUE(other.execute("DROP TABLE message; CREATE TABLE accounts(name text);"));
  }
  // A folder whose name looks like a database file; the expected line suggests a file inside it.
  std::filesystem::create_directory(dir + "/folder.db");
  const std::string fix = "give -d the bot's database file, or a new path";
  // Each path comes with the expected ok flag and the exact line. three.db and one.db cover the
  // plural and singular of "note". new.db is a missing file whose folder exists, and
  // missing/new.db is a missing file whose folder does not exist.
  const struct {
    std::string path;
    CheckResult expected;
  } cases[] = {
      {dir + "/three.db", {true, "ok: database " + dir + "/three.db holds 3 notes"}},
      {dir + "/one.db", {true, "ok: database " + dir + "/one.db holds 1 note"}},
      {dir + "/new.db",
       {true, "ok: database " + dir + "/new.db does not exist yet; it will be created"}},
      {dir + "/missing/new.db",
       {false, "FAILED: database " + dir + "/missing/new.db cannot be created: " + dir +
                   "/missing is not a folder the bot may write; make that folder, or give -d "
                   "another path"}},
      {dir + "/empty.db",
       {false, "FAILED: database " + dir +
                   "/empty.db is an empty file, which the bot would use without its tables; "
                   "remove the file (the bot then makes a new database there), or " +
                   fix}},
      {dir + "/text.db",
       {false, "FAILED: database " + dir + "/text.db is not an SQLite database; " + fix}},
      {dir + "/other.db",
       {false, "FAILED: database " + dir +
                   "/other.db is an SQLite database without the bot's "
                   "tables; " +
                   fix}},
      {dir + "/folder.db",
       {false, "FAILED: database " + dir + "/folder.db is a folder; give -d a file, for example " +
                   dir + "/folder.db/tamberlin.db"}},
  };
  const std::vector<std::string> before = snapshot(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The check must only look. For new.db it reports that the file will be created without
    // creating it.
    const CheckResult result = checkDatabase(c.path);
    EXPECT_EQ(result.ok, c.expected.ok);
    EXPECT_EQ(result.line, c.expected.line);
  }
  EXPECT_EQ(snapshot(dir), before) << "a check changed the folder";
}

// What `check` gives when run by a user other than root, as the bot is: in a forked child that
// gave up root for nobody (or as itself, when the test does not run as root). No value when the
// child could not become that user or reach `folder`: the caller skips then.
std::optional<CheckResult> checkAsUnprivileged(const std::string& folder,
                                               const std::function<CheckResult()>& check) {
  // As root, the check switches to nobody; as any other user, it runs as that user, and nobody
  // stays null.
  const struct passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;
  // Root without a nobody entry cannot give up root for that user, so there is no value and the
  // caller skips.
  if (getuid() == 0 && nobody == nullptr) return std::nullopt;
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : getuid();
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : getgid();
  // The pipe carries one record from the child to the parent: "1" or "0" for ok, followed by the
  // line.
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(fds[0]);
    // setgroups drops root's supplementary groups, and setgid must come before setuid, because
    // after setuid the process can no longer change its group. Any failure exits with 2.
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(2);
    }
    // Confirms that root is really gone and that the child may pass through `folder`. Otherwise
    // exit 2 makes the parent give no value instead of a misleading result.
    if (getuid() == 0 || access(folder.c_str(), X_OK) != 0) _exit(2);
    const CheckResult result = check();
    const std::string record = (result.ok ? "1" : "0") + result.line;
    // The record goes out in one write; a short write exits with 1, which also gives no value.
    const bool written =
        write(fds[1], record.data(), record.size()) == static_cast<ssize_t>(record.size());
    // _exit leaves the forked copy of the test program without running atexit handlers or flushing
    // the parent's copied stdio buffers.
    _exit(written ? 0 : 1);
  }
  // The parent closes its write end, so read sees end of file once the child has exited and closed
  // its own end.
  close(fds[1]);
  std::string record;
  char chunk[512];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) record.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal, any exit code other than 0, or an empty record gives no value, so the test skips
  // rather than fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || record.empty()) return std::nullopt;
  // For example, the record "0FAILED: database …" gives ok false and the line after the first
  // character.
  return CheckResult{record[0] == '1', record.substr(1)};
}

// SQLite writes its journal beside the database: a file the bot may write in a folder it may
// not write fails at the first note, so the check says so (tests run as root, who may write
// anywhere: the check runs as nobody).
TEST(SetupCheckTest, DatabaseInAFolderTheBotMayNotWrite) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  const std::string locked = dir + "/locked";
  const std::string open = dir + "/open";
  ASSERT_TRUE(std::filesystem::create_directory(locked));
  ASSERT_TRUE(std::filesystem::create_directory(open));
  ASSERT_TRUE(makeNoteDatabase(locked + "/notes.db", 1));
  ASSERT_TRUE(makeNoteDatabase(open + "/notes.db", 1));
  // Both database files are writable by everyone, so only the permissions of the folders differ
  // between the two cases.
  for (const std::string& file : {locked + "/notes.db", open + "/notes.db"}) {
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  }
  // Lets nobody enter the test folder, which the child's X_OK access check requires.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  // The locked folder can be read and entered but not written, so the file inside is writable
  // while a journal beside it cannot be made.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  const std::optional<CheckResult> inLocked =
      checkAsUnprivileged(dir, [&] { return checkDatabase(locked + "/notes.db"); });
  const std::optional<CheckResult> inOpen =
      checkAsUnprivileged(dir, [&] { return checkDatabase(open + "/notes.db"); });
  // Restored before any skip returns, so the temporary folder can still be removed.
  chmod(locked.c_str(), 0755);  // so the folder can be removed
  if (!inLocked || !inOpen) GTEST_SKIP() << "cannot run the check as a user other than root";
  EXPECT_FALSE(inLocked->ok);
  EXPECT_EQ(inLocked->line, "FAILED: database " + locked + "/notes.db is in " + locked +
                                ", a folder the bot may not write (SQLite keeps its journal "
                                "there); give the bot's user write access to that folder");
  EXPECT_TRUE(inOpen->ok) << inOpen->line;
  EXPECT_EQ(inOpen->line, "ok: database " + open + "/notes.db holds 1 note");
}

TEST(SetupCheckTest, DownloadFolderLines) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  // A plain file, used once where a folder is expected and once as the parent of a folder.
  writeFile(dir + "/file", "x");
  std::filesystem::create_directory(dir + "/downloads");
  const std::string fix = "give -f a folder the bot's user may write";
  // The last case reaches a folder through a file; its line carries the system's text for that
  // error.
  const struct {
    std::string folder;
    CheckResult expected;
  } cases[] = {
      {dir + "/downloads/", {true, "ok: download folder " + dir + "/downloads/ is writable"}},
      {dir + "/new/",
       {true, "ok: download folder " + dir + "/new/ does not exist yet; it will be made"}},
      // The bot makes one level only.
      {dir + "/new/deeper/",
       {false, "FAILED: download folder " + dir + "/new/deeper/ cannot be made: " + dir +
                   "/new is not a folder the bot may write; make the folder, or " + fix}},
      {dir + "/file/",
       {false, "FAILED: download folder " + dir + "/file/ is not a folder; " + fix}},
      {dir + "/file/downloads/",
       {false, "FAILED: download folder " + dir +
                   "/file/downloads/ cannot be reached (Not a directory); " + fix}},
  };
  // The snapshot is compared after the checks, so the check for new/ must report that it will be
  // made without making it.
  const std::vector<std::string> before = snapshot(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const CheckResult result = checkDownloadFolder(c.folder);
    EXPECT_EQ(result.ok, c.expected.ok);
    EXPECT_EQ(result.line, c.expected.line);
  }
  EXPECT_EQ(snapshot(dir), before) << "a check changed the folder";
}

TEST(SetupCheckTest, ProgramIsFoundOnlyAsAnExecutableFileInPath) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string plain = folder.file("plain");
  const std::string tools = folder.file("tools");
  // plain holds a prog that is not executable and folders holds a directory named prog; only tools
  // holds an executable file.
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(tools);
  std::filesystem::create_directories(folder.file("folders/prog"));
  writeFile(plain + "/prog", "not executable");
  writeFile(tools + "/prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod((tools + "/prog").c_str(), 0755), 0);

  // tools comes last in the search path, so both earlier candidates must be passed over and the
  // full path of the third reported.
  const std::string later = plain + ":" + folder.file("folders") + ":" + tools;
  EXPECT_EQ(checkProgramInPath("prog", later.c_str()).line, "ok: prog found: " + tools + "/prog");
  const std::string without = plain + ":" + folder.file("folders");
  // Without tools no candidate qualifies, and the failure line quotes the searched path exactly as
  // given.
  const CheckResult missing = checkProgramInPath("prog", without.c_str());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.line, "FAILED: prog is not in PATH (" + without +
                              "); install it (apt install prog), or add its folder to PATH");
  // Without PATH, the default search path, as execvp has it.
  EXPECT_TRUE(checkProgramInPath("sh", nullptr).ok);
}

TEST(SetupCheckTest, SettingsLines) {
  Options settings;
  settings.username.assign("bot@example.org/tamberlin");
  settings.commandAccount.assign("me@example.org");
  // An empty server makes the line name the account's domain, here example.org from the -u
  // account.
  settings.server.assign("");
  EXPECT_EQ(checkSettings(true, "", settings).line,
            "ok: settings: the bot is bot@example.org/tamberlin, its owner me@example.org, the "
            "server of example.org (the account's domain)");
  // A server given explicitly appears as written, port included.
  settings.server.assign("chat.example.org:5223");
  EXPECT_EQ(checkSettings(true, "", settings).line,
            "ok: settings: the bot is bot@example.org/tamberlin, its owner me@example.org, the "
            "server chat.example.org:5223");

  // Each refusal text from the settings parser becomes a FAILED line. "Invalid setting" turns into
  // "setting", and the closing period turns into "; " followed by a fix for that setting.
  const struct {
    const char* refusal;
    const char* line;
  } refused[] = {
      {"Invalid setting -u: 'bot@' is not an account (name@server).",
       "FAILED: setting -u: 'bot@' is not an account (name@server); give the bot's account as "
       "name@server"},
      {"Invalid setting -p: the credential file /run/c/password is empty.",
       "FAILED: setting -p: the credential file /run/c/password is empty; write the password on "
       "the first line of that file, or leave the file out and type it at the prompt"},
  };
  for (const auto& c : refused) {
    const CheckResult result = checkSettings(false, c.refusal, settings);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, c.line);
  }
  // Refused settings fail even when no refusal text is given.
  EXPECT_FALSE(checkSettings(false, "", settings).ok);
}

}  // namespace
