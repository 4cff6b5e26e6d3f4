// The bot behind a link that breaks (tests/rig/flaky_link.h) to a server with stream
// management, prosody and ejabberd alike: what fell into a black-holed or cut link arrives
// exactly once after the session is resumed, at every cut, not only the first; a long answer cut
// in the middle arrives whole and in order; after the server forgot the session, what it had
// received is not sent again; a message the server keeps refusing is given up; and quit ends
// the stream cleanly. A server that refuses to enable stream management gets a login without
// it; without stream management on the server, a cut goes down the reconnect ladder as it
// always did.
#include "tests/rig/flaky_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat_engine.h"
#include "db/database.h"
#include "tests/integration/seeded_notes.h"
#include "tests/rig/rig_test.h"

using namespace tamberlin;

namespace rig {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinkPort = 5223;

bool startsWith(const std::optional<std::string>& line, const std::string& prefix) {
  return line && line->compare(0, prefix.size(), prefix) == 0;
}

int countRows(const std::string& path, const std::string& sql) {
  Database database;
  if (!database.open(path.c_str(), false)) return -1;
  int count = -1;
  auto take = [](void* context, int, char** columns) {
    *static_cast<int*>(context) = columns[0] ? std::atoi(columns[0]) : -1;
    return 0;
  };
  database.execute(sql.c_str(), take, &count);
  return count;
}

class FlakyLinkTest : public RigTest {
 protected:
  // The server (with stream management unless told otherwise), the link, the bot behind it,
  // and the owner (straight to the server) in the bot's window.
  void startSession(bool streamManagement = true, int seededNotes = 0) {
    if (streamManagement) {
      startSessionOn({ServerMode::kStreamManagement}, seededNotes);
    } else {
      startSessionOn({}, seededNotes);
    }
  }
  void startSessionOn(const std::vector<ServerMode>& modes, int seededNotes = 0) {
    server().stop();
    serverModes = modes;
    startServer(modes);
    std::string error;
    ASSERT_TRUE(link.start(&error)) << error;
    BotSettings settings = botSettings();
    settings.server = std::string(kDomain) + ":" + std::to_string(kLinkPort);
    // A server that closes the stream over any stanza past 10,000 bytes also closes it over the
    // bot's OMEMO bundle (100 prekeys, about 10 kB); these tests are about chat messages.
    if (std::find(modes.begin(), modes.end(), ServerMode::kSmallStanzas) != modes.end()) {
      settings.leadingArguments = {"--encryption", "off"};
    }
    databasePath = settings.databasePath;
    if (seededNotes > 0) {
      ASSERT_TRUE(seedNotes(databasePath, seededNotes));
    }
    bot = &startBot(settings);
    ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
    owner = &startOwnerInWindow();
  }

  // Cuts the link and lets it carry again; the bot resumes its session at once.
  void cutAndExpectResumption() {
    link.cut();
    link.blackHole(false);
    ASSERT_TRUE(bot->waitForLine("Session resumed.", kLoginTimeout));
    EXPECT_EQ(bot->countLinesStartingWith("Reconnecting"), 0u);
  }

  void quitBot() {
    ASSERT_TRUE(owner->writeLine("quit"));
    EXPECT_EQ(bot->waitExit(kExitTimeout), 0);
  }

  std::string prosodyLog() {
    std::ifstream file(dir() + "/rig/prosody/prosody.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Restarts the server in the modes of this session; it has forgotten every session.
  void restartServer() {
    server().stop();
    startServer(serverModes);
  }

  FlakyLink link{kLinkPort, kClientPort};
  std::vector<ServerMode> serverModes;
  std::string databasePath;
  ChildProcess* bot = nullptr;
  ChildProcess* owner = nullptr;
};

// The same cases against each server: prosody (its smacks module) and ejabberd (mod_stream_mgmt,
// with its default shaper).
class EveryServerFlakyLinkTest : public FlakyLinkTest,
                                 public ::testing::WithParamInterface<const char*> {
 protected:
  bool ejabberd() const { return std::string(GetParam()) == "ejabberd"; }
  void startSession(int seededNotes = 0, std::vector<ServerMode> modes = {}) {
    modes.push_back(ServerMode::kStreamManagement);
    if (ejabberd()) modes.push_back(ServerMode::kEjabberd);
    startSessionOn(modes, seededNotes);
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, EveryServerFlakyLinkTest,
                         ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST_P(EveryServerFlakyLinkTest, AReminderDueWhileTheLinkIsBlackHoledArrivesOnceWhenItIsBack) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_TRUE(owner->writeLine("remind:tea in 2 seconds"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(startsWith(nextMessageLine(*owner), "< Reminder set for "));
  link.blackHole(true);
  // The reminder fires into the dead link: nothing arrives.
  EXPECT_EQ(nextMessageLine(*owner, Millis(3500)), std::nullopt);
  EXPECT_EQ(countRows(databasePath, "SELECT count(*) FROM reminder WHERE due IS NULL"), 0)
      << "recorded as fired before the server had it";

  const auto back = Clock::now();
  ASSERT_NO_FATAL_FAILURE(cutAndExpectResumption());
  EXPECT_EQ(nextMessageLine(*owner), "< Reminder: tea in 2 seconds (note 1)");
  const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
  std::cout << "reminder arrived " << seconds << " s after the link came back\n";
  RecordProperty("reminder_after_link_back_ms", static_cast<int>(seconds * 1000));
  // Recorded once the server acknowledges it: the bot asks kAckRequestDelayMillis after sending.
  std::this_thread::sleep_for(Millis(ChatEngine::kAckRequestDelayMillis + 400));
  ASSERT_TRUE(owner->writeLine("reminders:"));
  EXPECT_EQ(nextMessageLine(*owner), "< Reminders finished.");
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Reminder: "), 1u);
}

TEST_P(EveryServerFlakyLinkTest, ATodoSentIntoTheBlackHoledLinkIsStoredOnceAndAnsweredOnce) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  link.blackHole(true);
  ASSERT_TRUE(owner->writeLine("todo:sent into the dark"));
  EXPECT_EQ(nextMessageLine(*owner, Millis(1500)), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(cutAndExpectResumption());
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(nextMessageLine(*owner, kQuietPeriod), std::nullopt);
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Stored."), 1u);
  EXPECT_EQ(countRows(databasePath, "SELECT count(*) FROM messages"), 1);
}

// The server keeps what the owner sends while the bot's link is down in the session it holds for
// the bot, and sends it on the resumption marked with a delay stamp of its own (prosody stamps
// it with the bot's account, ejabberd with its domain). Those commands were sent to a session
// that never ended: they are carried out, a quit included.
TEST_P(EveryServerFlakyLinkTest, CommandsKeptInTheSessionThroughAnOutageAreCarriedOut) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  link.blackHole(true);
  link.cut();
  ASSERT_TRUE(bot->waitForLine("Resuming the session...", kReplyTimeout));
  ASSERT_TRUE(owner->writeLine("todo:written while the bot was away"));
  ASSERT_TRUE(owner->writeLine("quit"));
  EXPECT_EQ(nextMessageLine(*owner, Millis(1500)), std::nullopt);
  link.blackHole(false);
  ASSERT_TRUE(bot->waitForLine("Session resumed.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_EQ(bot->waitExit(kExitTimeout), 0) << "the quit kept in the session was not obeyed";
  EXPECT_EQ(owner->countLinesStartingWith("< Ignored a quit"), 0u);
  EXPECT_EQ(countRows(databasePath, "SELECT count(*) FROM messages"), 1);
}

TEST_P(EveryServerFlakyLinkTest, ACutInTheMiddleOfALongAnswerLosesAndDoublesNoRow) {
  // ejabberd's default shaper reads 3,000 B/s: fewer rows keep the test short there.
  const int notes = ejabberd() ? 200 : 1000;
  ASSERT_NO_FATAL_FAILURE(startSession(notes));
  std::vector<std::string> expected = expectedSearchLines(databasePath, "bulk");
  ASSERT_EQ(expected.size(), static_cast<size_t>(notes));
  expected.push_back("< Search finished.");

  const auto start = Clock::now();
  ASSERT_TRUE(owner->writeLine("search:bulk"));
  std::vector<std::string> received;
  std::optional<std::string> line = nextMessageLine(*owner);
  ASSERT_TRUE(line.has_value()) << "the answer did not start";
  // The rest of the answer goes into a dead link, which is then cut.
  link.blackHole(true);
  received.push_back(*line);
  std::this_thread::sleep_for(Millis(300));
  ASSERT_NO_FATAL_FAILURE(cutAndExpectResumption());
  while (received.size() < expected.size()) {
    line = nextMessageLine(*owner);
    if (!line) break;
    received.push_back(*line);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(received, expected);
  EXPECT_EQ(nextMessageLine(*owner, kQuietPeriod), std::nullopt) << "a row came twice";
  std::cout << notes << " rows with a cut in the middle, the last after " << seconds << " s\n";
  RecordProperty("cut_answer_last_row_ms", static_cast<int>(seconds * 1000));
  quitBot();
}

TEST_P(EveryServerFlakyLinkTest, ARefusedResumptionStartsANewSessionAndSendsTheReminderAgain) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_TRUE(owner->writeLine("remind:tea in 2 seconds"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(startsWith(nextMessageLine(*owner), "< Reminder set for "));
  // The server's acknowledgement of those replies reaches the bot: a new session sends again
  // only what was never acknowledged.
  std::this_thread::sleep_for(Millis(300));
  link.blackHole(true);
  EXPECT_EQ(nextMessageLine(*owner, Millis(3500)), std::nullopt);
  // The server restarts meanwhile and forgets the bot's session.
  restartServer();
  ChildProcess& newOwner = startPeerTalkingToBot(owner_);
  ASSERT_TRUE(waitLoggedIn(newOwner));

  link.cut();
  link.blackHole(false);
  ASSERT_TRUE(bot->waitForLine("Starting a new session...", kLoginTimeout));
  ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(newOwner), "< Reminder: tea in 2 seconds (note 1)");
  ASSERT_TRUE(newOwner.writeLine(kPhrase));
  EXPECT_EQ(nextMessageLine(newOwner), "< Listening...");
  EXPECT_EQ(nextMessageLine(newOwner, kQuietPeriod), std::nullopt);
  EXPECT_EQ(bot->countLinesStartingWith("Reconnecting"), 0u);
  // Acknowledged by the new session's server, so recorded as fired.
  EXPECT_EQ(countRows(databasePath, "SELECT count(*) FROM reminder WHERE due IS NULL"), 1);
}

TEST_P(EveryServerFlakyLinkTest, SlowABlackHoledLinkIsNoticedAndTheSessionResumed) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_TRUE(owner->writeLine("remind:tea in 1 second"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(startsWith(nextMessageLine(*owner), "< Reminder set for "));
  link.blackHole(true);
  const auto dark = Clock::now();
  // The reminder goes into the dark; its acknowledgement never comes.
  const Millis notice{(ChatEngine::kPingTimeoutSeconds + 15) * 1000};
  ASSERT_TRUE(bot->waitForLine(
      [](const std::string& line) { return line.rfind("Disconnected: ", 0) == 0; }, notice));
  const double seconds = std::chrono::duration<double>(Clock::now() - dark).count();
  std::cout << "black-holed link noticed after " << seconds << " s\n";
  RecordProperty("black_hole_noticed_ms", static_cast<int>(seconds * 1000));
  ASSERT_TRUE(bot->waitForLine("Resuming the session...", kReplyTimeout));
  link.blackHole(false);
  ASSERT_TRUE(bot->waitForLine("Session resumed.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(*owner), "< Reminder: tea in 1 second (note 1)");
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Reminder: "), 1u);
}

TEST_F(FlakyLinkTest, SlowALoginTheLinkNeverAnswersIsGivenUp) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  // The link takes new connections but carries nothing: the resumption can never finish.
  link.blackHole(true);
  link.cut();
  ASSERT_TRUE(bot->waitForLine("Resuming the session...", kReplyTimeout));
  const Millis giveUp{(ChatEngine::kLoginTimeoutSeconds + 15) * 1000};
  ASSERT_TRUE(bot->waitForLine(
      [](const std::string& line) { return line.rfind("Reconnecting in ", 0) == 0; }, giveUp));
  EXPECT_EQ(bot->countLines("Session resumed."), 0u);
}

TEST_F(FlakyLinkTest, QuitEndsTheStreamCleanly) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  quitBot();
  // prosody has logged the end by the time the bot is gone (it closed first).
  std::this_thread::sleep_for(Millis(200));
  const std::string log = prosodyLog();
  EXPECT_EQ(log.find("unexpected eof"), std::string::npos) << log;
  EXPECT_NE(log.find("Client disconnected: connection closed"), std::string::npos) << log;
}

TEST_F(FlakyLinkTest, WithoutStreamManagementACutGoesDownTheReconnectLadder) {
  ASSERT_NO_FATAL_FAILURE(startSession(false));
  ASSERT_TRUE(owner->writeLine("todo:before the cut"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  link.cut();
  ASSERT_TRUE(bot->waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  EXPECT_EQ(bot->countLines("Session resumed."), 0u);
  EXPECT_EQ(bot->countLinesStartingWith("Resuming"), 0u);
}

TEST_P(EveryServerFlakyLinkTest, EveryCutIsResumedNotOnlyTheFirst) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  for (int cut = 1; cut <= 3; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    link.blackHole(true);
    ASSERT_TRUE(owner->writeLine("todo:sent into cut " + std::to_string(cut)));
    EXPECT_EQ(nextMessageLine(*owner, Millis(1500)), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(cutAndExpectResumption());
    EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: " + std::to_string(cut) + ")");
    // Acknowledged before the next cut, so that cut has only its own todo to carry.
    std::this_thread::sleep_for(Millis(ChatEngine::kAckRequestDelayMillis + 400));
  }
  EXPECT_EQ(nextMessageLine(*owner, kQuietPeriod), std::nullopt);
  EXPECT_EQ(bot->countLines("Session resumed."), 3u);
  EXPECT_EQ(bot->countLinesStartingWith("Starting a new session"), 0u);
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Stored."), 3u);
  EXPECT_EQ(countRows(databasePath, "SELECT count(*) FROM messages"), 3);
}

TEST_P(EveryServerFlakyLinkTest, AfterTheServerForgotTheSessionWhatItHadReceivedIsNotSentAgain) {
  ASSERT_NO_FATAL_FAILURE(startSession(0, {ServerMode::kShortSessions}));
  ASSERT_TRUE(owner->writeLine("remind:tea in 3 seconds"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(startsWith(nextMessageLine(*owner), "< Reminder set for "));
  std::this_thread::sleep_for(Millis(ChatEngine::kAckRequestDelayMillis + 400));
  // The server gets the reminder and delivers it, but its acknowledgement never reaches the bot.
  link.muteServer(true);
  EXPECT_EQ(nextMessageLine(*owner), "< Reminder: tea in 3 seconds (note 1)");
  // The link breaks and stays mute for longer than the server keeps the session.
  link.cut();
  ASSERT_TRUE(bot->waitForLine(
      [](const std::string& line) { return line.rfind("Reconnecting in ", 0) == 0; },
      kLoginTimeout));
  std::this_thread::sleep_for(Millis(6000));
  link.muteServer(false);
  // The server refuses to resume, telling how much it had received: nothing goes twice.
  ASSERT_TRUE(bot->waitForLine("Starting a new session...", kLoginTimeout));
  ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(*owner, Millis(2000)), std::nullopt) << "sent again";
  ASSERT_TRUE(owner->writeLine("todo:after the outage"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 2)");
  quitBot();
  EXPECT_EQ(owner->countLinesStartingWith("< Reminder: "), 1u);
  EXPECT_EQ(owner->countLinesStartingWith("< Stored."), 2u);
}

TEST_P(EveryServerFlakyLinkTest, AnAnswerTheServerKeepsRefusingIsGivenUpAndTheBotGoesOn) {
  ASSERT_NO_FATAL_FAILURE(startSession(0, {ServerMode::kSmallStanzas}));
  // A note larger than the server takes in one stanza (stored as a client could not send it).
  {
    Database database;
    ASSERT_TRUE(database.open(databasePath.c_str(), false));
    ASSERT_TRUE(owner->writeLine("todo:short"));
    EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
    const std::string big(20000, 'x');
    ASSERT_TRUE(
        database.execute(("UPDATE messages SET contents = '" + big + "' WHERE rowid = 1").c_str(),
                         nullptr, nullptr));
  }
  const auto start = Clock::now();
  const size_t loginsBefore = bot->countLines("Connected.");
  ASSERT_TRUE(owner->writeLine("show:1"));
  ASSERT_TRUE(bot->waitForLine(
      [](const std::string& line) { return line.rfind("Gave up a message of ", 0) == 0; },
      Millis(90000)));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(bot->waitForLine("Connected.", kLoginTimeout));
  // What followed the refused message arrives, once. Only then is the bot's new session surely
  // known to the server: a message sent sooner may find the bot not yet available there, and a
  // server without offline storage keeps nothing for it.
  ASSERT_TRUE(owner->waitForLine("< Show finished.", kReplyTimeout));
  // The bot answers again, and the refused message does not come back, nor is the command
  // answered again.
  ASSERT_TRUE(owner->writeLine("todo:still here"));
  ASSERT_TRUE(owner->waitForLine("< Stored. (messageId: 2)", kReplyTimeout));
  std::this_thread::sleep_for(Millis(3000));
  EXPECT_EQ(owner->countLinesStartingWith("< xxxxxxxxxx"), 0u);
  EXPECT_EQ(owner->countLines("< Show finished."), 1u);
  // What the server took before the refused message is not sent again, although the server
  // (ejabberd) forgets the whole session when it refuses a message.
  EXPECT_EQ(owner->countLines("< Listening..."), 1u);
  EXPECT_EQ(owner->countLines("< Stored. (messageId: 1)"), 1u);
  const size_t logins = bot->countLines("Connected.") - loginsBefore;
  std::cout << "refused answer given up after " << seconds << " s and " << logins << " logins\n";
  RecordProperty("logins_after_refused_answer", static_cast<int>(logins));
  EXPECT_LE(logins, static_cast<size_t>(2 * ChatEngine::kRefusalsBeforeGivingUp + 1));
  EXPECT_EQ(bot->countLinesStartingWith("Gave up a message of "), 1u);
  quitBot();
}

TEST_F(FlakyLinkTest, AServerRefusingStreamManagementGetsALoginWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(startSessionOn({ServerMode::kRefuseStreamManagement}));
  ASSERT_TRUE(owner->writeLine("todo:no stream management"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  // Without a session to resume, a cut goes down the ladder.
  link.cut();
  ASSERT_TRUE(bot->waitForLine("Reconnecting in 65 seconds...", kReplyTimeout));
  EXPECT_EQ(bot->countLines("Connected."), 1u);
  EXPECT_EQ(bot->countLinesStartingWith("Resuming"), 0u);
}

TEST_F(FlakyLinkTest, SlowAfterALongBlackHoleTheBotIsBackBeforeTheLaddersWaitEnds) {
  ASSERT_NO_FATAL_FAILURE(startSession());
  link.blackHole(true);
  // Noticed by the unanswered acknowledgement; the resumption then hears nothing either.
  ASSERT_TRUE(bot->waitForLine("Reconnecting in 65 seconds...",
                               Millis((ChatEngine::kPingTimeoutSeconds + 45) * 1000)));
  ASSERT_TRUE(owner->writeLine("todo:while the bot was away"));
  std::this_thread::sleep_for(Millis(12000));
  link.blackHole(false);
  const auto back = Clock::now();
  // Well before the 65 s the ladder waits.
  EXPECT_EQ(nextMessageLine(*owner, Millis(30000)), "< Stored. (messageId: 1)");
  const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
  std::cout << "first reply " << seconds << " s after the link came back\n";
  RecordProperty("reply_after_link_back_ms", static_cast<int>(seconds * 1000));
  EXPECT_TRUE(bot->waitForLine("Session resumed.", kReplyTimeout));
}

// Not a test: the figure "seconds from the network's return to the first reply" of
// docs/performance.md, for an outage of TAMBERLIN_OUTAGE_SECONDS (30 unless set), run by
// scripts/bench-outage. A reminder falls due in the dead link (so the bot notices it), and a todo
// is written into it; both are answered once the link is back.
TEST_P(EveryServerFlakyLinkTest, DISABLED_MeasureFirstReplyAfterAnOutage) {
  const char* setting = std::getenv("TAMBERLIN_OUTAGE_SECONDS");
  const int outage = setting != nullptr ? std::atoi(setting) : 30;
  ASSERT_NO_FATAL_FAILURE(startSession());
  ASSERT_TRUE(owner->writeLine("remind:tea in 2 seconds"));
  EXPECT_EQ(nextMessageLine(*owner), "< Stored. (messageId: 1)");
  EXPECT_TRUE(startsWith(nextMessageLine(*owner), "< Reminder set for "));
  link.blackHole(true);
  ASSERT_TRUE(owner->writeLine("todo:written into the outage"));
  std::this_thread::sleep_for(Millis(int64_t{outage} * 1000));
  link.blackHole(false);
  const auto back = Clock::now();
  const std::optional<std::string> first = nextMessageLine(*owner, Millis(120000));
  const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
  EXPECT_TRUE(first.has_value());
  std::cout << "outage " << outage << " s on " << GetParam() << ": first reply " << seconds
            << " s after the link came back (" << first.value_or("none") << "); logins "
            << bot->countLines("Connected.") << ", waits announced "
            << bot->countLinesStartingWith("Reconnecting in ") << "\n";
  quitBot();
}

}  // namespace
}  // namespace rig
