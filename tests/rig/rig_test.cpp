/*
 * The integration-test fixture. SetUp() prepares a rig folder holding the bot, owner and stranger
 * accounts, then starts the server. startBot() and startPeer() build command lines and
 * environments for the real binaries and hand each child to adopt(), which stores it in processes_
 * and returns a reference that lasts for the test. The static helpers wait on a peer's output
 * lines by prefix or exact text. TearDown() prints every transcript and the server report on
 * failure, then destroys processes newest first and the server last. quitAndReadNotes() opens the
 * bot's database only after the bot has exited.
 */
#include "tests/rig/rig_test.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "db/database.h"
#include "tests/unit/db_rows.h"

namespace rig {

void RigTest::SetUp() {
  // A fatal failure here ends SetUp(), and gtest then skips the test body.
  ASSERT_TRUE(dir_.ok()) << "no temp folder";
  std::string error;
  ASSERT_TRUE(prepareRig(dir_.file("rig"), {bot_, owner_, stranger_}, &error)) << error;
  server_ = std::make_unique<ProsodyServer>(dir_.file("rig"));
  // startServer() asserts inside a void helper, so a failure there returns only from the helper;
  // subclasses check HasFatalFailure() after calling this.
  startServer();
}

void RigTest::TearDown() {
  if (HasFailure()) {
    std::cerr << "=== transcripts of " << dir_.path() << "\n";
    for (const auto& process : processes_) {
      process->collect(Millis(0));
      std::cerr << process->transcript();
    }
    if (server_) std::cerr << server_->report();
  }
  // Peers and bot first, so they see the server go away as a lost connection at worst.
  while (!processes_.empty()) processes_.pop_back();
  // The server goes last; ~ProsodyServer calls stop().
  server_.reset();
}

void RigTest::startServer(const std::vector<ServerMode>& modes) {
  std::string error;
  ASSERT_TRUE(server_->start(modes, &error)) << error;
}

BotSettings RigTest::botSettings() const {
  BotSettings settings;
  // Same full JID that botJid() gives, e.g. "bot@localhost/tamberlin".
  settings.user = bot_.jid() + "/" + kBotResource;
  settings.password = bot_.password;
  settings.server = kDomain;
  // The trailing '/' is kept in the switch value.
  settings.downloadDir = dir_.file("downloads/");
  settings.databasePath = dir_.file("notes.db");
  settings.commandAccount = owner_.jid();
  settings.phrase = kPhrase;
  return settings;
}

std::string RigTest::botJid() const {
  return bot_.jid() + "/" + kBotResource;
}

ChildProcess& RigTest::startBot(const BotSettings& settings) {
  ChildProcess::Launch launch;
  launch.name = "tamberlin";
  // Every setting that would otherwise be prompted for is given, so the bot never waits on
  // its (empty) standard input.
  const std::pair<const char*, const std::string*> switches[] = {
      {"-u", &settings.user},         {"-p", &settings.password},
      {"-s", &settings.server},       {"-f", &settings.downloadDir},
      {"-d", &settings.databasePath}, {"-g", &settings.commandAccount},
      {"-h", &settings.phrase}};
  launch.argv = {TAMBERLIN_BINARY};
  launch.argv.insert(launch.argv.end(), settings.leadingArguments.begin(),
                     settings.leadingArguments.end());
  for (const auto& [name, value] : switches) {
    // Secrets are found by comparing addresses into `settings`, not by value, so equal texts in
    // other fields are never dropped.
    if (!settings.secretsAsSwitches && (value == &settings.password || value == &settings.phrase)) {
      continue;
    }
    launch.argv.push_back(name);
    launch.argv.push_back(*value);
  }
  launch.extraEnv = childEnvironment();
  // The test's own entries come after the LSAN entry.
  launch.extraEnv.insert(launch.extraEnv.end(), settings.environment.begin(),
                         settings.environment.end());
  launch.pipeStdin = false;
  std::string error;
  std::unique_ptr<ChildProcess> process = ChildProcess::start(launch, &error);
  return adopt(std::move(process), error);
}

ChildProcess& RigTest::startPeer(const Account& account, const std::vector<std::string>& args) {
  ChildProcess::Launch launch;
  launch.name = "peer " + account.name;
  // Peers always log in with resource "peer"; the password goes through the environment below.
  launch.argv = {TAMBERLIN_PEER_BINARY, "-u", account.jid() + "/peer", "-s", kDomain};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.extraEnv = childEnvironment();
  launch.extraEnv.push_back("TAMBERLIN_CHAT_PASSWORD=" + account.password);
  std::string error;
  std::unique_ptr<ChildProcess> process = ChildProcess::start(launch, &error);
  return adopt(std::move(process), error);
}

std::vector<std::string> RigTest::childEnvironment() {
  // Appended, so that options the caller set for the sanitizers still apply.
  const char* current = std::getenv("LSAN_OPTIONS");
  // An existing "a=1" becomes "a=1:print_suppressions=0:suppressions=…/lsan.supp". An empty value
  // is treated as unset, so no leading ':' appears.
  std::string lsan = current && *current ? std::string(current) + ":" : std::string();
  lsan += std::string("print_suppressions=0:suppressions=") + TAMBERLIN_SOURCE_DIR +
          "/tests/rig/lsan.supp";
  return {"LSAN_OPTIONS=" + lsan};
}

ChildProcess& RigTest::adopt(std::unique_ptr<ChildProcess> process, const std::string& error) {
  // A process that can't be started is a broken machine, not a test result: stop here.
  if (!process) {
    std::cerr << "cannot start a child process: " << error << "\n";
    // Aborting also avoids returning a reference to nothing.
    std::abort();
  }
  processes_.push_back(std::move(process));
  // References stay valid as processes_ grows, because the vector moves only the unique_ptrs, not
  // the ChildProcess objects.
  return *processes_.back();
}

bool RigTest::waitLoggedIn(ChildProcess& peer, Millis timeout) {
  // rfind(prefix, 0) == 0 is a starts-with test.
  return peer.waitForLine(
      [](const std::string& line) { return line.rfind("* connected as ", 0) == 0; }, timeout);
}

std::optional<std::string> RigTest::nextMessageLine(ChildProcess& peer, Millis timeout) {
  std::string line;
  const bool found = peer.waitForLine(
      [](const std::string& l) { return l.rfind("< ", 0) == 0 || l.rfind("+ ", 0) == 0; }, timeout,
      &line);
  if (!found) return std::nullopt;
  return line;
}

std::vector<std::string> RigTest::nextMessageLinesSorted(ChildProcess& peer, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<std::string> line = nextMessageLine(peer);
    // Stops at the first line that does not come, so the result may be shorter than `count`.
    if (!line) break;
    lines.push_back(*line);
  }
  // Sorting makes the result independent of arrival order.
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool RigTest::barrier(ChildProcess& peer, const std::string& jid) {
  // No wait happens if the write fails. Either answer counts, because any reply means the target
  // has handled the earlier stanzas.
  return peer.writeLine("/version " + jid) && peer.waitForLine(
                                                  [](const std::string& line) {
                                                    return line == "= version done" ||
                                                           line == "= version error";
                                                  },
                                                  kReplyTimeout);
}

ChildProcess& RigTest::startOwnerInWindow() {
  ChildProcess& owner = startPeerTalkingToBot(owner_);
  // EXPECT rather than ASSERT, because the function must return a reference; callers check
  // HasFailure(), as expectSecondLoginThenQuit() does.
  EXPECT_TRUE(waitLoggedIn(owner));
  EXPECT_TRUE(owner.writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(owner), "< Listening...");
  return owner;
}

void RigTest::expectSecondLoginThenQuit(ChildProcess& bot) {
  ASSERT_TRUE(bot.waitForLine("Connected.", kReconnectTimeout));
  // Counted over the bot's whole output: exactly two logins and one reconnect announcement.
  EXPECT_EQ(bot.countLines("Connected."), 2u);
  EXPECT_EQ(bot.countLinesStartingWith("Reconnecting"), 1u);
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
}

void BotAndOwnerTest::SetUp() {
  RigTest::SetUp();
  // Needed because RigTest::SetUp()'s assertions return only from that function.
  if (HasFatalFailure()) return;
  bot = &startBot();
  ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
  // ownerArguments() is virtual, so subclasses can change the owner peer's switches.
  owner = &startPeer(owner_, ownerArguments());
  ASSERT_TRUE(waitLoggedIn(*owner));
}

std::vector<std::string> RigTest::quitAndReadNotes(ChildProcess& owner, ChildProcess& bot) {
  EXPECT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  tamberlin::Database notes;
  // Opened only after the bot has exited, so its writes are complete. A database that cannot be
  // opened gives an empty list.
  if (!notes.open(botSettings().databasePath.c_str(), false)) return {};
  // ORDER BY message.id gives a stable order for comparisons.
  return queryRows(notes,
                   "SELECT message.id, messages.contents, message.action FROM message JOIN "
                   "messages ON messages.rowid = message.messageId ORDER BY message.id");
}

}  // namespace rig
