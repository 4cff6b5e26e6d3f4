// The local parts of `tamberlin --check` on real files: what each set-up gives as its line, and
// that looking changes nothing (no database, journal or folder appears, no file is touched).
#include "app/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "bot/sql_text.h"
#include "db/database.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

namespace {

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path) << contents;
}

// A note database made by the bot's own schema, holding `notes` notes.
bool makeNoteDatabase(const std::string& path, int notes) {
  Database database;
  if (!database.open(path.c_str(), true)) return false;
  for (int i = 0; i < notes; ++i) {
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
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status;
    stat(entry.path().c_str(), &status);
    entries.push_back(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                      std::to_string(status.st_mtim.tv_sec) + "." +
                      std::to_string(status.st_mtim.tv_nsec));
  }
  return entries;
}

TEST(SetupCheckTest, DatabaseLines) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  ASSERT_TRUE(makeNoteDatabase(dir + "/three.db", 3));
  ASSERT_TRUE(makeNoteDatabase(dir + "/one.db", 1));
  writeFile(dir + "/empty.db", "");
  writeFile(dir + "/text.db", "SQLite format 2, or any other text\n");
  {
    Database other;
    ASSERT_TRUE(other.open((dir + "/other.db").c_str(), true));
    ASSERT_TRUE(other.execute("DROP TABLE message; CREATE TABLE accounts(name text);"));
  }
  std::filesystem::create_directory(dir + "/folder.db");
  const std::string fix = "give -d the bot's database file, or a new path";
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
    const CheckResult result = checkDatabase(c.path);
    EXPECT_EQ(result.ok, c.expected.ok);
    EXPECT_EQ(result.line, c.expected.line);
  }
  EXPECT_EQ(snapshot(dir), before) << "a check changed the folder";
}

TEST(SetupCheckTest, DownloadFolderLines) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  writeFile(dir + "/file", "x");
  std::filesystem::create_directory(dir + "/downloads");
  const std::string fix = "give -f a folder the bot's user may write";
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
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(tools);
  std::filesystem::create_directories(folder.file("folders/prog"));
  writeFile(plain + "/prog", "not executable");
  writeFile(tools + "/prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod((tools + "/prog").c_str(), 0755), 0);

  const std::string later = plain + ":" + folder.file("folders") + ":" + tools;
  EXPECT_EQ(checkProgramInPath("prog", later.c_str()).line, "ok: prog found: " + tools + "/prog");
  const std::string without = plain + ":" + folder.file("folders");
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
  settings.server.assign("");
  EXPECT_EQ(checkSettings(true, "", settings).line,
            "ok: settings: the bot is bot@example.org/tamberlin, its owner me@example.org, the "
            "server of example.org (the account's domain)");
  settings.server.assign("chat.example.org:5223");
  EXPECT_EQ(checkSettings(true, "", settings).line,
            "ok: settings: the bot is bot@example.org/tamberlin, its owner me@example.org, the "
            "server chat.example.org:5223");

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
  EXPECT_FALSE(checkSettings(false, "", settings).ok);
}

}  // namespace
