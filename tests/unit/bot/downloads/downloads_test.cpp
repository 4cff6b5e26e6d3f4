// Downloads: the process layer, list files, real downloads by wget from a loopback HTTP server,
// and workers that run while the chat thread works on or the bot goes away.
#include "bot/downloads/downloads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot/notes/links.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using download_test::exists;
using download_test::readFile;
using download_test::sorted;
using download_test::storedId;
using download_test::urlRows;
using download_test::waitForOutcomes;
using download_test::writeFile;

// ---- Running a program ------------------------------------------------------------------------

TEST(RunProgram, OnlyExitStatusZeroIsSuccess) {
  // Each case gives a command line and whether `runProgram` must report success; `name` only
  // labels a failing expectation.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool succeeds;
  };
  // Only the first case may succeed: a non-zero exit, a shell that kills itself with SIGKILL and
  // so has no exit status, a program not found on the search path, and an empty argument list must
  // all count as failure.
  const std::vector<Case> cases = {
      {"ExitZero", {"true"}, true},
      {"ExitOne", {"false"}, false},
      {"ExitThree", {"sh", "-c", "exit 3"}, false},
      {"KilledBySignal", {"sh", "-c", "kill -KILL $$"}, false},
      {"NotFound", {"tamberlin-no-such-program"}, false},
      {"NoArguments", {}, false},
  };
  // The cases run one after another, so they can all share one folder and one log path.
  TempFolder folder;
  for (const Case& run : cases) {
    EXPECT_EQ(Env::posix()->runProgram(run.arguments, folder.file("run.log")), run.succeeds)
        << run.name;
  }
}

TEST(RunProgram, PassesArgumentsVerbatimAndLogsBothStreams) {
  TempFolder folder;
  // The string reaches the shell only as "$1" and is printed with printf '%s', so it comes out
  // literally. If the arguments were joined into one shell command line, the $(...) or backtick
  // parts would create a file named `pwned`.
  const std::string tricky = "a b $(touch pwned) `touch pwned` 'q' \"d\" ; | &";
  // The script writes the argument to standard output and then "|err" to standard error. The
  // expected log text holds both, in that order, so both streams go into the same file.
  ASSERT_TRUE(Env::posix()->runProgram(
      {"sh", "-c", "printf '%s' \"$1\"; printf '|err' >&2", "sh", tricky}, folder.file("run.log")));
  EXPECT_EQ(readFile(folder.file("run.log")), tricky + "|err");
  // Both the working directory and the temp folder are checked, since either could be where a
  // stray `touch` lands.
  EXPECT_FALSE(exists("pwned"));
  EXPECT_FALSE(exists(folder.file("pwned")));
}

TEST(RunProgram, ChildInheritsNoOtherDescriptor) {
  TempFolder folder;
  // A descriptor without close-on-exec, like a library's socket or database file.
  const int leaked = ::open(folder.path().c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  constexpr int kHigh = 100;
  // dup2 clears FD_CLOEXEC on the new descriptor, so descriptor 100 would be inherited by any
  // exec'd child unless runProgram closes it.
  ASSERT_EQ(::dup2(leaked, kHigh), kHigh);
  ::close(leaked);
  // This is the control run: descriptor 1 is open in the child, so readlink works there. The next
  // run must fail only because descriptor 100 is not open in the child.
  EXPECT_TRUE(
      Env::posix()->runProgram({"readlink", "/proc/self/fd/1"}, folder.file("control.log")));
  EXPECT_FALSE(Env::posix()->runProgram({"readlink", "/proc/self/fd/" + std::to_string(kHigh)},
                                        folder.file("leak.log")));
  ::close(kHigh);
}

TEST(RunProgram, ASecondRunOnTheSameLogWaitsUntilTheFirstProgramEnds) {
  TempFolder folder;
  const std::string log = folder.file("shared.log");
  const std::string started = folder.file("started");
  const std::string go = folder.file("go");
  const std::string secondRan = folder.file("second-ran");
  // The first program holds the log until `go` exists, and fails if the second ran meanwhile.
  bool firstSucceeded = false;
  // The script touches `started`, loops until `go` exists, and then exits non-zero if `secondRan`
  // exists. So the first run succeeds only if the second program did not run while the first held
  // the log.
  std::thread first([&] {
    firstSucceeded =
        Env::posix()->runProgram({"sh", "-c",
                                  "touch \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.05; done; "
                                  "[ ! -e \"$3\" ]",
                                  "sh", started, go, secondRan},
                                 log);
  });
  // The second run starts only after the first program is running, so it always contends for the
  // same log.
  EXPECT_TRUE(download_test::waitUntil([&] { return exists(started); }));
  bool secondSucceeded = false;
  std::thread second([&] {
    secondSucceeded = Env::posix()->runProgram({"touch", secondRan}, log);
  });
  // Time in which an unlocked second run would surely have touched its file.
  EXPECT_FALSE(
      download_test::waitUntil([&] { return exists(secondRan); }, std::chrono::seconds(1)));
  // Creating `go` ends the first program's loop. Only then may the second run proceed, which is
  // why both threads are joined before checking.
  EXPECT_TRUE(writeFile(go, ""));
  first.join();
  second.join();
  EXPECT_TRUE(firstSucceeded);
  EXPECT_TRUE(secondSucceeded);
  EXPECT_TRUE(exists(secondRan));
}

// Entries in `environment` have the form NAME=value. They replace an inherited variable (LC_ALL
// goes from de_DE.UTF-8 to C) or add a new one, while unlisted variables such as
// TAMBERLIN_TEST_KEPT stay inherited.
TEST(RunProgram, AddsOrReplacesEnvironmentVariablesAndCanDropErrors) {
  TempFolder folder;
  ::setenv("TAMBERLIN_TEST_KEPT", "kept", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ProgramRun run;
  run.arguments = {"sh", "-c",
                   "printf '%s|%s|%s' \"$LC_ALL\" \"$TAMBERLIN_TEST_KEPT\" "
                   "\"$TAMBERLIN_TEST_NEW\"; echo noise >&2"};
  run.environment = {"LC_ALL=C", "TAMBERLIN_TEST_NEW=new"};
  run.outputFile = folder.file("out");
  run.discardErrors = true;
  // With `discardErrors` set, the "noise" written to standard error must not reach `outputFile`.
  // The variables are removed right after the run so they do not reach later tests.
  const ProgramOutcome outcome = Env::posix()->runProgram(run);
  ::unsetenv("LC_ALL");
  ::unsetenv("TAMBERLIN_TEST_KEPT");
  EXPECT_TRUE(outcome.exitedWith(0));
  EXPECT_EQ(readFile(folder.file("out")), "C|kept|new");
}

// The wall-clock limit ends the program and everything it started; the outcome says how each
// run ended.
TEST(RunProgram, TheWallClockLimitKillsTheWholeProcessGroup) {
  TempFolder folder;
  const std::string pidFile = folder.file("pid");
  ProgramRun run;
  // The shell starts `sleep 1000` in the background, writes its pid, and waits. Ending only the
  // shell would leave the sleeper running, so it must go with the process group.
  run.arguments = {"sh", "-c", "sleep 1000 & echo $! > \"$1\"; wait", "sh", pidFile};
  run.outputFile = folder.file("out");
  // A one-second wall limit makes the run end as kTimedOut rather than kExited or kSignalled.
  run.limits.wallSeconds = 1;
  const ProgramOutcome outcome = Env::posix()->runProgram(run);
  EXPECT_EQ(outcome.end, ProgramOutcome::End::kTimedOut);
  const auto pid = readFile(pidFile);
  ASSERT_TRUE(pid.has_value());
  const pid_t sleeper = static_cast<pid_t>(std::atol(pid->c_str()));
  ASSERT_GT(sleeper, 0);
  // Killed with its group: gone, or at most a zombie waiting for its reaper.
  EXPECT_TRUE(download_test::waitUntil([&] {
    // In /proc/<pid>/stat the state letter follows the command name in parentheses, so ") Z "
    // marks a zombie. A missing file means the process is gone.
    const auto status = readFile("/proc/" + std::to_string(sleeper) + "/stat");
    return !status.has_value() || status->find(") Z ") != std::string::npos;
  }));

  // These cases reuse `run`, keeping its one-second limit and output file. `code` is the exit
  // status for kExited, the signal number for kSignalled, and 0 for kNotStarted.
  struct Case {
    std::vector<std::string> arguments;
    ProgramOutcome::End end;
    int code;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "exit 3"}, ProgramOutcome::End::kExited, 3},
      {{"sh", "-c", "kill -TERM $$"}, ProgramOutcome::End::kSignalled, SIGTERM},
      {{"tamberlin-no-such-program"}, ProgramOutcome::End::kNotStarted, 0},
      {{"/no/such/program"}, ProgramOutcome::End::kNotStarted, 0},
  };
  // kNotStarted is expected both when a bare name is not found on the search path and when an
  // absolute path does not exist.
  for (const Case& c : cases) {
    run.arguments = c.arguments;
    const ProgramOutcome ended = Env::posix()->runProgram(run);
    EXPECT_EQ(ended.end, c.end) << c.arguments[0];
    EXPECT_EQ(ended.code, c.code) << c.arguments[0];
  }
}

// ---- List files -------------------------------------------------------------------------------

TEST(WriteListFile, NumbersFromZeroAndNeverOverwrites) {
  TempFolder folder;
  const std::string prefix = folder.path() + "/";
  // Each call writes the first free "<n>.txt" at or after `next` and sets `next` to n + 1. Here
  // the calls give 0 and 1, leaving `next` at 2.
  int32_t next = 0;
  EXPECT_EQ(writeListFile(prefix, "http://a", &next), prefix + "0.txt");
  EXPECT_EQ(writeListFile(prefix, "http://b\nsecond line", &next), prefix + "1.txt");
  EXPECT_EQ(next, 2);
  EXPECT_EQ(readFile(prefix + "0.txt"), "http://a");  // no line end, no terminator
  EXPECT_EQ(readFile(prefix + "1.txt"), "http://b\nsecond line");

  // Files left by an earlier note with the same id may still be read by its downloaders.
  ASSERT_TRUE(writeFile(prefix + "3.txt", "old"));
  // After the reset, existing files decide the name rather than the counter. 0 and 1 are taken, so
  // the link goes to 2.txt. `next` is then 3, which is taken by "old", so the next link goes to
  // 4.txt and `next` becomes 5.
  next = 0;
  EXPECT_EQ(writeListFile(prefix, "http://c", &next), prefix + "2.txt");
  EXPECT_EQ(writeListFile(prefix, "http://d", &next), prefix + "4.txt");
  EXPECT_EQ(next, 5);
  EXPECT_EQ(readFile(prefix + "0.txt"), "http://a");
  EXPECT_EQ(readFile(prefix + "3.txt"), "old");
  EXPECT_EQ(readFile(prefix + "4.txt"), "http://d");
  // The log name is the list file's name with .txt swapped for .log, in the same folder.
  EXPECT_EQ(logFileFor(prefix + "4.txt"), prefix + "4.log");
}

TEST(WriteListFile, MissingFolderFails) {
  TempFolder folder;
  int32_t next = 0;
  // On failure the result is an empty string and `next` is left unchanged.
  EXPECT_EQ(writeListFile(folder.path() + "/missing/", "http://a", &next), "");
  EXPECT_EQ(next, 0);
}

// ---- Real downloads ---------------------------------------------------------------------------

// A bot whose download notes are fetched by the real wget from a loopback server serving `www`.
class RealDownloadTest : public ::testing::Test {
 protected:
  // Each test stops at once if the bot or the loopback server did not come up. unlock() runs
  // before any owner command is sent.
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
    harness.unlock();
  }

  // The file is written into the folder the server serves, and its URL is returned.
  std::string publish(const std::string& name, const std::string& content) {
    EXPECT_TRUE(writeFile(www.file(name), content));
    return server.url(name);
  }
  // This is the per-note folder under the harness's default downloads folder.
  std::string noteFolder(int id) const {
    return harness.folder.path() + "/downloads/" + std::to_string(id) + "/";
  }
  // Sends `command` and returns the note id it stored (-1 if none) plus the outcomes.
  int sendAndWait(const std::string& command, size_t outcomeCount,
                  std::vector<std::string>* outcomes) {
    // Replies other than download outcomes land in `others`; the id comes from the storage
    // confirmation among them.
    harness.fromOwner(command);
    std::vector<std::string> others;
    *outcomes = waitForOutcomes(*harness.bot.replyQueue(), outcomeCount, &others);
    return storedId(others).value_or(-1);
  }

  // `www` is declared before `server` because members are initialised in declaration order, so the
  // served folder exists when the server is built.
  TempFolder www;
  test_http::LoopbackHttpServer server{www.path()};
  BotHarness harness;
};

TEST_F(RealDownloadTest, EveryLinkOfANoteIsRecordedFetchedAndReported) {
  const std::string a = publish("a.pdf", "%PDF-1.4 first");
  const std::string b = publish("b.tar.gz", std::string(100000, 'b'));
  const std::string c = publish("c.txt", "third");
  std::vector<std::string> outcomes;
  const int id =
      sendAndWait("download:see " + a + " and " + b + ", thanks " + c + ".", 3, &outcomes);
  ASSERT_GT(id, 0);

  // Workers finish in any order, so the outcomes are compared sorted.
  EXPECT_EQ(outcomes, sorted({"Download succeeded: " + a, "Download succeeded: " + b,
                              "Download succeeded: " + c}));
  EXPECT_EQ(urlRows(harness.bot.database(), id), (std::vector<std::string>{a, b, c}));
  const std::string folder = noteFolder(id);
  // List files are numbered in the order the links appear in the note, and each holds just its own
  // link.
  EXPECT_EQ(readFile(folder + "0.txt"), a);
  EXPECT_EQ(readFile(folder + "1.txt"), b);
  EXPECT_EQ(readFile(folder + "2.txt"), c);
  EXPECT_EQ(readFile(folder + "a.pdf"), "%PDF-1.4 first");
  EXPECT_EQ(readFile(folder + "b.tar.gz"), std::string(100000, 'b'));
  EXPECT_EQ(readFile(folder + "c.txt"), "third");
  // The downloader's own chatter goes to a log beside its list file.
  const auto log = readFile(folder + "1.log");
  ASSERT_TRUE(log.has_value());
  // The log beside list file 1 must mention the file that downloader fetched.
  EXPECT_NE(log->find("b.tar.gz"), std::string::npos);
}

TEST_F(RealDownloadTest, NotFoundIsReportedAsFailure) {
  const std::string found = publish("here.txt", "here");
  const std::string missing = server.url("missing.pdf");
  std::vector<std::string> outcomes;
  const int id = sendAndWait("download:" + missing + " " + found, 2, &outcomes);
  ASSERT_GT(id, 0);
  EXPECT_EQ(outcomes, sorted({"Download failed: " + missing, "Download succeeded: " + found}));
  // URL rows keep the note's order whatever each download's outcome was.
  EXPECT_EQ(urlRows(harness.bot.database(), id), (std::vector<std::string>{missing, found}));
}

TEST_F(RealDownloadTest, FolderNameWithShellCharactersIsJustAName) {
  // The marker name carries the test's pid so separate runs do not see each other's files.
  const std::string marker = "pwned-" + std::to_string(::getpid());
  const std::string downloads =
      harness.folder.path() + "/dl $HOME `touch " + marker + "` $(touch " + marker + ") 'q\"/";
  Options* options = BotHarness::newOptions(harness.folder);
  options->downloadDir.assign(downloads.c_str());
  // The bot is initialised again with the odd downloads folder and has to be unlocked again.
  ASSERT_TRUE(harness.bot.initialise(options));
  harness.unlock();

  const std::string link = publish("file.txt", "content");
  std::vector<std::string> outcomes;
  const int id = sendAndWait("download:" + link, 1, &outcomes);
  ASSERT_GT(id, 0);
  EXPECT_EQ(outcomes, std::vector<std::string>{"Download succeeded: " + link});
  // The file lands under the folder name exactly as written, with no shell expansion.
  EXPECT_EQ(readFile(downloads + std::to_string(id) + "/file.txt"), "content");
  EXPECT_FALSE(exists(marker));
  EXPECT_FALSE(exists(harness.folder.file(marker)));
}

TEST_F(RealDownloadTest, MissingDownloaderIsReportedAsFailure) {
  TempFolder emptyBin;
  // While `path` lives, an empty folder serves as the program search path, so the downloader is
  // not found.
  download_test::PathGuard path(emptyBin.path());
  const std::string link = publish("file.txt", "content");
  std::vector<std::string> outcomes;
  const int id = sendAndWait("download:" + link, 1, &outcomes);
  ASSERT_GT(id, 0);
  EXPECT_EQ(outcomes, std::vector<std::string>{"Download failed: " + link});
  EXPECT_EQ(urlRows(harness.bot.database(), id), std::vector<std::string>{link});
  // The list file is written even though no downloader ever starts.
  EXPECT_EQ(readFile(noteFolder(id) + "0.txt"), link);
}

TEST_F(RealDownloadTest, ListFileThatCannotBeWrittenIsReportedAsFailure) {
  Options* options = BotHarness::newOptions(harness.folder);
  // Two levels below anything that exists: neither this folder nor a note folder can be made.
  options->downloadDir.assign(harness.folder.file("missing/deeper/").c_str());
  ASSERT_TRUE(harness.bot.initialise(options));
  harness.unlock();

  // The link is never published; that does not matter, since the list file cannot be written
  // anyway.
  const std::string link = server.url("file.txt");
  std::vector<std::string> outcomes;
  const int id = sendAndWait("download:" + link, 1, &outcomes);
  ASSERT_GT(id, 0);
  EXPECT_EQ(outcomes, std::vector<std::string>{"Download failed: " + link});
  EXPECT_EQ(urlRows(harness.bot.database(), id), std::vector<std::string>{link});
}

// Note 1 of another database downloads into that database's own folder: the first one's list
// files and files stay as they were.
TEST_F(RealDownloadTest, SameNoteIdInAnotherDatabaseKeepsEarlierListFiles) {
  const std::string first = publish("first.txt", "1");
  const std::string second = publish("second.txt", "2");
  const std::string third = publish("third.txt", "3");
  std::vector<std::string> outcomes;
  const int id = sendAndWait("download:" + first + " " + second, 2, &outcomes);
  // A fresh database numbers its notes from 1, and so does the other one (see `again`), which is
  // what puts both on the same id.
  ASSERT_EQ(id, 1);

  harness.fromOwner("changedb:" + harness.folder.file("other.db"));
  // The changedb answer is drained so that sendAndWait sees only the new note's replies.
  harness.replies();
  const int again = sendAndWait("download:" + third, 1, &outcomes);
  ASSERT_EQ(again, 1);
  EXPECT_EQ(outcomes, std::vector<std::string>{"Download succeeded: " + third});
  EXPECT_EQ(readFile(noteFolder(1) + "0.txt"), first);
  EXPECT_EQ(readFile(noteFolder(1) + "1.txt"), second);
  // The first database's note folder gains neither a third list file nor the third download.
  EXPECT_FALSE(exists(noteFolder(1) + "2.txt"));
  EXPECT_FALSE(exists(noteFolder(1) + "third.txt"));
  std::string otherFolder;
  // The callback copies the first column of the row, turning a NULL into an empty string.
  harness.bot.database().execute(
      "SELECT folder FROM download WHERE messageId=1",
      [](void* context, int, char** columns) {
        *static_cast<std::string*>(context) = columns[0] ? columns[0] : "";
        return 0;
      },
      &otherFolder);
  // rfind(prefix, 0) == 0 is a prefix test: the other database's note folder lies under
  // "downloads/other-...".
  EXPECT_EQ(otherFolder.rfind(harness.folder.path() + "/downloads/other-", 0), 0u) << otherFolder;
  EXPECT_EQ(readFile(otherFolder + "0.txt"), third);
  EXPECT_EQ(readFile(otherFolder + "third.txt"), "3");
}

// ---- Workers and the chat thread --------------------------------------------------------------

TEST_F(RealDownloadTest, ManyDownloadsFinishWhileCommandsRun) {
  // Four notes of five links each give 20 downloads running alongside the commands.
  constexpr int kNotes = 4;
  constexpr int kLinksPerNote = 5;
  std::vector<std::string> expected;
  for (int note = 0; note < kNotes; ++note) {
    std::string command = "download:";
    for (int n = 0; n < kLinksPerNote; ++n) {
      const std::string name = "f" + std::to_string(note) + "-" + std::to_string(n) + ".txt";
      const std::string link = publish(name, name);
      command += link + " ";
      expected.push_back("Download succeeded: " + link);
    }
    harness.fromOwner(command);
  }

  // This thread plays the chat thread: it keeps taking commands while the workers report.
  constexpr int kMaxCommands = 40;
  int commandsSent = 0;
  std::vector<std::string> others;
  const auto outcomes = waitForOutcomes(
      *harness.bot.replyQueue(), expected.size(), &others, std::chrono::seconds(120), [&] {
        if (commandsSent == kMaxCommands) return;
        harness.fromOwner("todo:call the plumber " + std::to_string(commandsSent));
        harness.fromOwner("search:plumber");
        ++commandsSent;
      });
  EXPECT_EQ(outcomes, sorted(expected));
  int stored = 0;
  for (const auto& text : others) stored += text.rfind("Stored. (messageId: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(stored, kNotes + commandsSent);
}

TEST(DownloadWorkers, OutliveTheBotAndStillFinishTheirFiles) {
  test_http::StallingHttpServer server;
  ASSERT_TRUE(server.ready());
  // Outlives the bot and its workers; its clocks stand still.
  FakeEnv env(BotHarness::kStartMillis, BotHarness::kStartWallMillis);
  TempFolder folder;
  // The bot is held by a unique_ptr so it can be destroyed while its downloads still run.
  auto bot = std::make_unique<Tamberlin>(&env, BotHarness::testExtractorSettings());
  ASSERT_TRUE(bot->initialise(BotHarness::newOptions(folder)));
  // This shared owner keeps the reply queue alive after the bot is gone, so the workers still have
  // somewhere to put their outcomes.
  std::shared_ptr<ReplyQueue> outbox = bot->replyQueue();
  bot->handleChatText("owner@localhost/phone", BotHarness::kPhrase);

  const std::vector<std::string> links = {server.url("one.txt"), server.url("two.txt"),
                                          server.url("three.txt")};
  bot->handleChatText("owner@localhost/phone",
                      ("download:" + links[0] + " " + links[1] + " " + links[2]).c_str());
  std::vector<std::string> replies;
  // The queue is drained so storedId can find the confirmation of note 1.
  for (auto& text : outbox->takeAll()) replies.push_back(std::move(text));
  ASSERT_EQ(storedId(replies), 1);
  // Every downloader is connected and waiting for its answer when the bot goes.
  ASSERT_TRUE(server.waitForConnections(links.size(), std::chrono::seconds(60)));
  // The bot goes away while all three downloaders wait for the server's answer.
  bot.reset();

  // A single release answers every held connection.
  server.release("finished after the bot");
  const auto outcomes = waitForOutcomes(*outbox, links.size());
  EXPECT_EQ(outcomes, sorted({"Download succeeded: " + links[0], "Download succeeded: " + links[1],
                              "Download succeeded: " + links[2]}));
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    // Each file is complete in the note folder even though the bot that started it no longer
    // exists.
    EXPECT_EQ(readFile(folder.path() + "/downloads/1/" + name), "finished after the bot") << name;
  }
}

}  // namespace
