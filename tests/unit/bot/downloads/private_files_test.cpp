// Private files: under a loose umask (022), everything the bot makes, the database and its
// journals, the download folders, list files, logs and the downloaded files themselves, is
// readable and writable by its user only. A file that existed before keeps its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bot/downloads/downloads.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using download_test::modeOf;
using download_test::UmaskGuard;

// A umask of 022 leaves read bits for group and others, so anything created under the process mask
// would come out as 0644 or 0755 and fail the checks below.
constexpr mode_t kLooseMask = 022;

// Checks that `path` exists and has no group or other permission bits.
void expectPrivate(const std::string& path) {
  // modeOf gives nothing for a missing path; the ASSERT then ends only this helper, and the caller
  // goes on to its next path.
  const auto mode = modeOf(path);
  ASSERT_TRUE(mode.has_value()) << path << " is missing";
  // 077 keeps the group and other bits; any of them set fails, and the mode is printed in octal,
  // for example 644.
  EXPECT_EQ(*mode & 077, 0u) << path << " has mode " << std::oct << *mode;
}

TEST(PrivateFiles, EverythingADownloadNoteMakesIsTheUsersAlone) {
  // The loose mask is set before the server, the harness and the database are made, so each of
  // them is created under it.
  UmaskGuard loose(kLooseMask);
  TempFolder www;
  ASSERT_TRUE(download_test::writeFile(www.file("file.txt"), "content"));
  test_http::LoopbackHttpServer server(www.path());
  ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  const std::string link = server.url("file.txt");
  harness.fromOwner("download:" + link);
  EXPECT_EQ(download_test::waitForOutcomes(*harness.bot.replyQueue(), 1),
            std::vector<std::string>{"Download succeeded: " + link});

  const std::string downloads = harness.folder.path() + "/downloads/";
  // The database, the downloads folder, the first note's folder, its list file, its log and the
  // fetched file itself.
  for (const std::string& path :
       {harness.folder.file("notes.db"), downloads, downloads + "1/", downloads + "1/0.txt",
        downloads + "1/0.log", downloads + "1/file.txt"}) {
    expectPrivate(path);
  }
  // The rollback journal exists while a write transaction is open.
  Database& database = harness.bot.database();
  Transaction transaction(&database);
  ASSERT_TRUE(transaction.ok()) << database.lastError();
  // Writing inside the still open transaction makes SQLite create the journal beside the database,
  // so its mode can be checked before the transaction ends.
  ASSERT_TRUE(database.execute("INSERT INTO messages(contents) VALUES('x')"));
  expectPrivate(harness.folder.file("notes.db-journal"));
}

TEST(PrivateFiles, WriteAheadLogFilesFollowTheDatabase) {
  UmaskGuard loose(kLooseMask);
  TempFolder folder;
  const std::string path = folder.file("wal.db");
  Database database;
  ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
  // Switching to WAL and then writing makes SQLite create the -wal and -shm files, which stay
  // while this connection is open; the empty suffix below checks the database itself.
  ASSERT_TRUE(
      database.execute("PRAGMA journal_mode=WAL; INSERT INTO messages(contents) "
                       "VALUES('x')"))
      << database.lastError();
  for (const char* suffix : {"", "-wal", "-shm"}) expectPrivate(path + suffix);
}

TEST(PrivateFiles, AnExistingDatabaseKeepsItsMode) {
  UmaskGuard loose(kLooseMask);
  TempFolder folder;
  const std::string path = folder.file("shared.db");
  {
    Database database;
    ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
  }
  // The first connection has closed, so the reopen below finds an existing file whose mode must
  // stay 0640 rather than be narrowed.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Database database;
  ASSERT_TRUE(database.open(path.c_str(), true)) << database.lastError();
  EXPECT_EQ(modeOf(path), mode_t{0640});
}

TEST(PrivateFiles, TheDownloaderRunsUnderAPrivateMask) {
  UmaskGuard loose(kLooseMask);
  TempFolder folder;
  // sh -c takes "sh" as $0 and the file as $1; the script prints the mask it was started with into
  // umask.log and makes one file.
  ASSERT_TRUE(Env::posix()->runProgram(
      {"sh", "-c", "umask; touch \"$1\"", "sh", folder.file("made")}, folder.file("umask.log")));
  // 0077 shows the child ran with a mask that clears every group and other bit, though this test's
  // own mask is 022.
  EXPECT_EQ(download_test::readFile(folder.file("umask.log")), "0077\n");
  expectPrivate(folder.file("umask.log"));
  expectPrivate(folder.file("made"));
  int32_t next = 0;
  const std::string listFile = writeListFile(folder.path() + "/", "http://127.0.0.1/x", &next);
  ASSERT_FALSE(listFile.empty());
  expectPrivate(listFile);
}

}  // namespace
