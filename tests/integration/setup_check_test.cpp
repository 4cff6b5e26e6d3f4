// `tamberlin --check` against a real server: a set-up that works passes every check, changes
// nothing and disturbs nobody; each broken set-up a user may meet gets its FAILED line and a
// non-zero exit. Also the unattended way of giving the secrets: a credentials folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/seeded_notes.h"
#include "tests/rig/rig_test.h"

namespace rig {
namespace {

using SetupCheckTest = RigTest;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path) << contents;
}

// A credentials folder as systemd's LoadCredential= makes it: one file per secret.
std::string makeCredentials(const std::string& folder, const std::string& password,
                            const std::string& phrase) {
  std::filesystem::create_directories(folder);
  writeFile(folder + "/password", password + "\n");
  writeFile(folder + "/phrase", phrase + "\n");
  return "CREDENTIALS_DIRECTORY=" + folder;
}

BotSettings checkSettings(BotSettings settings) {
  settings.leadingArguments = {"--check"};
  return settings;
}

TEST_F(SetupCheckTest, WorkingSetUpPassesEveryCheckAndChangesNothing) {
  // The bot runs already, as it would when its owner checks a change of settings.
  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());

  // The secrets the unattended way; a new database beside the bot's, not yet made.
  BotSettings settings = checkSettings(botSettings());
  settings.secretsAsSwitches = false;
  settings.environment = {makeCredentials(dir() + "/credentials", bot_.password, kPhrase)};
  settings.databasePath = dir() + "/new.db";
  settings.downloadDir = dir() + "/new-downloads/";
  ChildProcess& check = startBot(settings);
  EXPECT_EQ(check.waitExit(kExitTimeout), 0);
  const std::vector<std::string> expected = {
      "ok: settings: the bot is " + botJid() + ", its owner " + owner_.jid() + ", the server " +
          kDomain,
      "ok: database " + settings.databasePath + " does not exist yet; it will be created",
      "ok: download folder " + settings.downloadDir + " does not exist yet; it will be made",
  };
  ASSERT_GE(check.lines().size(), 7u);
  EXPECT_EQ(std::vector<std::string>(check.lines().begin(), check.lines().begin() + 3), expected);
  EXPECT_TRUE(startsWith(check.lines()[3], "ok: wget found: /")) << check.lines()[3];
  EXPECT_EQ(check.lines()[4], "ok: text in images is read in eng");
  // The running bot's device (its state beside the database), for the owner to compare.
  EXPECT_TRUE(startsWith(check.lines()[5], "ok: encryption optional: OMEMO device "))
      << check.lines()[5];
  EXPECT_NE(check.lines()[5].find(", fingerprint "), std::string::npos);
  EXPECT_EQ(check.lines()[6], "ok: logged in to localhost as " + bot_.jid() +
                                  " over TLS with a trusted certificate, and out again");
  EXPECT_EQ(check.lines().size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(settings.databasePath));
  EXPECT_FALSE(std::filesystem::exists(settings.downloadDir));

  // The bot's own database, with notes: counted, not changed.
  const std::string notes = botSettings().databasePath;
  ASSERT_TRUE(seedNotes(notes, 3));
  const auto before = std::filesystem::last_write_time(notes);
  ChildProcess& second = startBot(checkSettings(botSettings()));
  EXPECT_EQ(second.waitExit(kExitTimeout), 0);
  EXPECT_EQ(second.countLines("ok: database " + notes + " holds 3 notes"), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(notes), before);

  // The running bot kept its session, and the owner got no message from the checks.
  ASSERT_TRUE(barrier(owner, botJid()));
  owner.collect(kQuietPeriod);
  EXPECT_EQ(owner.countLinesStartingWith("< "), 1u) << "only the first Listening...";
  EXPECT_EQ(bot.countLinesStartingWith("Disconnected"), 0u);
  ASSERT_TRUE(owner.writeLine("search:nowhere"));
  EXPECT_EQ(nextMessageLine(owner), "< Search finished.");
}

TEST_F(SetupCheckTest, EachBrokenSetUpGetsItsFailedLine) {
  const std::string plainFile = dir() + "/plain.txt";
  writeFile(plainFile, "not a database, not a folder\n");
  ChildProcess& owner = startPeerTalkingToBot(owner_);
  ASSERT_TRUE(waitLoggedIn(owner));

  struct Case {
    const char* name;
    std::vector<ServerMode> modes;
    void (*change)(BotSettings*, const std::string& plainFile);
    std::string failedLine;
  };
  const std::string db = botSettings().databasePath;
  const Case cases[] = {
      {"wrong password",
       {},
       [](BotSettings* s, const std::string&) { s->password = "wrong-password"; },
       "FAILED: localhost refused the login of bot@localhost (reason 7); check the account and "
       "its password"},
      {"download folder is a file",
       {},
       [](BotSettings* s, const std::string& file) { s->downloadDir = file + "/"; },
       "FAILED: download folder " + plainFile +
           "/ is not a folder; give -f a folder the bot's user may write"},
      {"download folder inside a file",
       {},
       [](BotSettings* s, const std::string& file) { s->downloadDir = file + "/downloads/"; },
       "FAILED: download folder " + plainFile +
           "/downloads/ cannot be reached (Not a directory); give -f a folder the bot's user may "
           "write"},
      {"wget missing from PATH",
       {},
       [](BotSettings* s, const std::string&) { s->environment = {"PATH=/nonexistent"}; },
       "FAILED: wget is not in PATH (/nonexistent); install it (apt install wget), or add its "
       "folder to PATH"},
      {"no data file for the language of text in images",
       {},
       [](BotSettings* s, const std::string& file) {
         s->environment = {"TESSDATA_PREFIX=" + file.substr(0, file.rfind('/'))};
       },
       "FAILED: ocr-languages: language eng is not installed (no " +
           plainFile.substr(0, plainFile.rfind('/')) +
           "/eng.traineddata); install tesseract-ocr-eng, or leave it out of ocr-languages"},
      {"a file that is no database",
       {},
       [](BotSettings* s, const std::string& file) { s->databasePath = file; },
       "FAILED: database " + plainFile +
           " is not an SQLite database; give -d the bot's database file, or a new path"},
      {"server without TLS",
       {ServerMode::kPlain},
       [](BotSettings*, const std::string&) {},
       "FAILED: localhost offers no TLS, and the bot never sends its password unencrypted; use a "
       "server that offers STARTTLS"},
      {"untrusted certificate",
       {ServerMode::kUntrustedCertificate},
       [](BotSettings*, const std::string&) {},
       "FAILED: the certificate of localhost is not trusted (signed by an unknown authority); add "
       "the server's certificate authority to the system's CA bundle (update-ca-certificates), or "
       "give -s the name the certificate is for"},
  };
  std::vector<ServerMode> running;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.modes != running) {
      server().stop();
      ASSERT_NO_FATAL_FAILURE(startServer(c.modes));
      running = c.modes;
    }
    BotSettings settings = checkSettings(botSettings());
    c.change(&settings, plainFile);
    ChildProcess& check = startBot(settings);
    EXPECT_EQ(check.waitExit(kExitTimeout), 1);
    EXPECT_EQ(check.countLines(c.failedLine), 1u);
    EXPECT_EQ(check.countLinesStartingWith("FAILED: "), 1u);
    EXPECT_EQ(check.countLinesStartingWith("ok: "), 6u);
    for (const std::string& line : check.lines()) {
      EXPECT_EQ(line.find(bot_.password), std::string::npos) << line;
      EXPECT_EQ(line.find("wrong-password"), std::string::npos) << line;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(botSettings().downloadDir));
  // The plain server dropped the owner's session; only the first server could have carried a
  // message, and none came.
  EXPECT_EQ(owner.countLinesStartingWith("< "), 0u);
}

// Messages the server holds for the offline bot stay held through a check: its login sends no
// presence, so nothing is delivered to it; the bot gets them when it starts.
TEST_F(SetupCheckTest, CheckLeavesHeldMessagesForTheBot) {
  server().stop();
  ASSERT_NO_FATAL_FAILURE(startServer({ServerMode::kOfflineStorage}));
  ChildProcess& owner = startPeerTalkingToBot(owner_);
  ASSERT_TRUE(waitLoggedIn(owner));
  ASSERT_TRUE(owner.writeLine(kPhrase));
  ASSERT_TRUE(owner.writeLine("todo:sent before the check"));
  ASSERT_TRUE(barrier(owner, botJid()));  // the server has stored both

  ChildProcess& check = startBot(checkSettings(botSettings()));
  EXPECT_EQ(check.waitExit(kExitTimeout), 0);
  EXPECT_EQ(check.countLinesStartingWith("ok: "), 7u);

  ChildProcess& bot = startBot();
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  EXPECT_EQ(nextMessageLine(owner), "< Listening...");
  EXPECT_EQ(nextMessageLine(owner), "< Stored. (messageId: 1)");
}

// A refused setting ends the check at once: its line, exit code 1, no login attempt.
TEST_F(SetupCheckTest, RefusedSettingStopsTheCheck) {
  BotSettings settings = checkSettings(botSettings());
  settings.commandAccount = "commander";
  ChildProcess& check = startBot(settings);
  EXPECT_EQ(check.waitExit(kExitTimeout), 1);
  EXPECT_EQ(check.lines(), std::vector<std::string>{
                               "FAILED: setting -g: 'commander' is not an account (name@server); "
                               "give your own account as name@server"});
}

TEST_F(SetupCheckTest, BotLogsInWithTheSecretsOfItsCredentialsFolder) {
  BotSettings settings = botSettings();
  settings.secretsAsSwitches = false;
  const std::string folder = dir() + "/credentials";
  settings.environment = {makeCredentials(folder, bot_.password, kPhrase)};
  ChildProcess& bot = startBot(settings);
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();  // the phrase from the file opens the window
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
  for (const std::string& line : bot.lines()) {
    EXPECT_EQ(line.find(bot_.password), std::string::npos) << line;
    EXPECT_EQ(line.find(kPhrase), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace rig
