// RigTest: the fixture of the integration tests. Each test gets a fresh rig folder in a temp
// folder (test CA, accounts bot, owner and stranger), a running prosody, and helpers that start
// the real `tamberlin` binary and `tamberlin-chat` peers as child processes.
//
// Contract
// - Ownership: the fixture owns every process it starts and hands out references that live
//   until the end of the test. TearDown ends the processes, then prosody, then removes the
//   folder, also when a test fails; on a failure it first prints every transcript and the end
//   of prosody's log.
// - Threads: the test's thread only. Every wait has a time-out (the k*Timeout constants).
// - The peers' status and message lines are those documented in tools/chat.cpp.
#ifndef TAMBERLIN_TESTS_RIG_RIG_TEST_H_
#define TAMBERLIN_TESTS_RIG_RIG_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/rig/child_process.h"
#include "tests/rig/prosody_server.h"
#include "tests/support/temp_folder.h"

namespace rig {

// Generous: sanitizer builds on a loaded two-core machine are slow, and no test waits this long
// unless something is wrong.
constexpr Millis kLoginTimeout{30000};
constexpr Millis kReplyTimeout{20000};
constexpr Millis kExitTimeout{20000};
// The bot's first reconnect wait (65 s) and a login after it.
constexpr Millis kReconnectTimeout{(65 + 45) * 1000};
// How long a test listens for something that must not come.
constexpr Millis kQuietPeriod{1000};

constexpr const char* kBotResource = "tamberlin";
constexpr const char* kPhrase = "open sesame";

// The switches of one bot run; the fixture fills in the defaults (see botSettings()).
struct BotSettings {
  std::string user;
  std::string password;
  std::string server;
  std::string downloadDir;
  std::string databasePath;
  std::string commandAccount;
  std::string phrase;
  // false: -p and -h are left out (the secrets come from elsewhere, e.g. a credentials folder).
  bool secretsAsSwitches = true;
  std::vector<std::string> leadingArguments;  // before the switches, e.g. "--check"
  std::vector<std::string> environment;       // "NAME=value", replacing the test's own
};

class RigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts prosody (again) on the rig folder, in the given modes.
  void startServer(const std::vector<ServerMode>& modes = {});
  ProsodyServer& server() { return *server_; }

  // The bot's switches for this test: its account with resource kBotResource, localhost, the
  // temp folder's downloads/ and notes.db, the owner as command account, kPhrase.
  BotSettings botSettings() const;
  ChildProcess& startBot(const BotSettings& settings);
  ChildProcess& startBot() { return startBot(botSettings()); }
  // The bot's full JID.
  std::string botJid() const;

  // A tamberlin-chat peer logged in as `account` (resource "peer"); the password comes through
  // the environment. `args` are further switches (e.g. -t JID, --echo).
  ChildProcess& startPeer(const Account& account, const std::vector<std::string>& args);
  // A peer whose lines go to the bot's bare JID.
  ChildProcess& startPeerTalkingToBot(const Account& account) {
    return startPeer(account, {"-t", bot_.jid()});
  }

  // A peer of the owner's, logged in, that has opened the bot's command window with the phrase
  // ("< Listening..." seen). Failures are recorded as test failures.
  ChildProcess& startOwnerInWindow();

  // After one lost connection: the bot logs in a second time, having announced exactly one
  // reconnect, takes commands on the new connection, and ends with exit code 0 on quit.
  void expectSecondLoginThenQuit(ChildProcess& bot);
  // Sends quit from `owner`, expects `bot` to end with exit status 0, and reads its database:
  // each note as "id|text|action", in order.
  std::vector<std::string> quitAndReadNotes(ChildProcess& owner, ChildProcess& bot);

  // Waits for the "* connected as" line of a peer.
  static bool waitLoggedIn(ChildProcess& peer, Millis timeout = kLoginTimeout);
  // The next received message line ("< ..." or "+ ..."), skipping status lines.
  static std::optional<std::string> nextMessageLine(ChildProcess& peer,
                                                    Millis timeout = kReplyTimeout);
  // The next `count` message lines (fewer when one does not come), sorted: for replies that
  // come in any order, such as the outcomes of downloads running side by side.
  static std::vector<std::string> nextMessageLinesSorted(ChildProcess& peer, size_t count);
  // Sends "/version JID" and waits for its answer: the peer behind JID has handled every
  // stanza that `peer` sent it before.
  static bool barrier(ChildProcess& peer, const std::string& jid);

  const std::string& dir() const { return dir_.path(); }

  const Account bot_{"bot", "bot-secret-1"};
  const Account owner_{"owner", "owner-secret-2"};
  const Account stranger_{"stranger", "stranger-secret-3"};

 private:
  // Environment additions for the bot and the peers: LeakSanitizer suppressions for gloox's
  // TLS leak (tests/rig/lsan.supp).
  static std::vector<std::string> childEnvironment();
  ChildProcess& adopt(std::unique_ptr<ChildProcess> process, const std::string& error);

  TempFolder dir_{"tamberlin-it"};
  std::unique_ptr<ProsodyServer> server_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
};

// A rig where the bot has logged in and a peer of the owner's has too, talking to the bot.
class BotAndOwnerTest : public RigTest {
 protected:
  void SetUp() override;
  // The owner peer's switches: by default it writes to the bot's bare JID.
  virtual std::vector<std::string> ownerArguments() const { return {"-t", bot_.jid()}; }
  // quit from the owner; the notes the bot left (see RigTest::quitAndReadNotes).
  std::vector<std::string> quitAndReadNotes() { return RigTest::quitAndReadNotes(*owner, *bot); }

  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_RIG_TEST_H_
