// backup: through a real server and the real binary: the bot copies in steps between turns of its
// receive loop, answers a command sent meanwhile, replies with the backup's name, size and number
// of notes, and the file is a valid database that changedb restores (as a copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "db/database.h"
#include "tests/integration/seeded_notes.h"
#include "tests/rig/rig_test.h"

namespace rig {
namespace {

// Enough notes for a copy of a few turns.
constexpr int kSeededNotes = 20'000;

class BackupSessionTest : public RigTest {};

TEST_F(BackupSessionTest, BackupRepliesWithNameSizeAndCountAndTheFileIsAValidDatabase) {
  const BotSettings settings = botSettings();
  ASSERT_TRUE(seedNotes(settings.databasePath, kSeededNotes));
  ChildProcess& bot = startBot(settings);
  ASSERT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
  ChildProcess& owner = startOwnerInWindow();
  ASSERT_FALSE(HasFailure());

  // A command sent right behind backup: is answered too, whether or not the copy has ended.
  ASSERT_TRUE(owner.writeLine("backup:"));
  ASSERT_TRUE(owner.writeLine("show:1"));
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    const std::optional<std::string> line = nextMessageLine(owner);
    ASSERT_TRUE(line) << "after " << lines.size() << " lines";
    lines.push_back(*line);
  }
  const std::regex written(
      R"(< Backup written: (notes-\d{8}-\d{6}\.db) \(\d+\.\d (kB|MB), 20000 notes\)\.)");
  std::smatch match;
  const auto backupLine = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::regex_match(line, match, written);
  });
  ASSERT_NE(backupLine, lines.end()) << lines[0] << " / " << lines[1] << " / " << lines[2];
  const std::string name = match[1];
  lines.erase(backupLine);
  EXPECT_EQ(lines, (std::vector<std::string>{"< bulk entry number 1", "< Show finished."}));

  const std::string path = dir() + "/backups/" + name;
  {
    Database copy;
    ASSERT_TRUE(copy.open(path.c_str(), false)) << copy.lastError();
    std::vector<std::string> rows;
    auto collect = [](void* context, int, char** columns) {
      static_cast<std::vector<std::string>*>(context)->push_back(columns[0] ? columns[0] : "");
      return 0;
    };
    ASSERT_TRUE(
        copy.execute("PRAGMA integrity_check; SELECT count(*) FROM message", collect, &rows));
    EXPECT_EQ(rows, (std::vector<std::string>{"ok", std::to_string(kSeededNotes)}));
  }

  // Restoring: a copy of the backup becomes the database; the reply says where it is.
  ASSERT_TRUE(owner.writeLine("changedb:" + path));
  ASSERT_TRUE(owner.writeLine("show:20000"));
  const std::optional<std::string> restored = nextMessageLine(owner);
  const std::regex copy("< Restored into a copy of the backup: " + dir() +
                        R"(/notes-restored-\d{8}-\d{6}\.db\. The backup stays as it was\.)");
  EXPECT_TRUE(restored && std::regex_match(*restored, copy)) << restored.value_or("(none)");
  EXPECT_EQ(nextMessageLine(owner), "< bulk entry number 20000");
  EXPECT_EQ(nextMessageLine(owner), "< Show finished.");

  ASSERT_TRUE(owner.writeLine("quit"));
  EXPECT_EQ(bot.waitExit(kExitTimeout), 0);
}

}  // namespace
}  // namespace rig
