// What a command line makes the program do: which mode the arguments select (only a switch in a
// switch position selects one), and the one error line of each broken export command.
#include "app/run_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/export_command.h"

using namespace tamberlin;

namespace {

// A writable argument vector, with the program's name first and a null at the end.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& arguments) : texts_{"tamberlin"} {
    texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

TEST(RunModeTest, OnlyASwitchInSwitchPositionSelectsAMode) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
  };
  const Case cases[] = {
      {{}, RunMode::kBot},
      {{"-u", "bot@example.org", "-g", "me@example.org"}, RunMode::kBot},
      {{"--help"}, RunMode::kHelp},
      {{"--version"}, RunMode::kVersion},
      {{"--check", "-d", "notes.db"}, RunMode::kCheck},
      {{"--init"}, RunMode::kInit},
      {{"--init", "notes", "-u", "bot@example.org", "--no-start"}, RunMode::kInit},
      {{"--config", "bot.conf", "-u", "bot@example.org"}, RunMode::kBot},
      {{"--config", "--export"}, RunMode::kBot},  // a settings file's name
      {{"--extract-text", "page.html"}, RunMode::kExtractText},
      {{"--export", "notes.md"}, RunMode::kExport},
      {{"-d", "notes.db", "--export", "notes.md"}, RunMode::kExport},
      {{"--format", "md", "--export", "-"}, RunMode::kExport},
      // The value of a switch is no switch: the phrase, the database, the reply.
      {{"-h", "--export"}, RunMode::kBot},
      {{"-h", "--export", "-u", "bot@example.org"}, RunMode::kBot},
      {{"-d", "--export", "--format", "md"}, RunMode::kBot},
      {{"-c", "--export"}, RunMode::kBot},
      {{"-phrase", "--export"}, RunMode::kBot},  // only the second byte of a switch counts
      {{"-h", "--export", "--export", "notes.md"}, RunMode::kExport},
      {{"-h", "--help"}, RunMode::kBot},
      // The other modes come first only.
      {{"-d", "notes.db", "--help"}, RunMode::kBot},
      {{"-d", "notes.db", "--check"}, RunMode::kBot},
      {{"-d", "notes.db", "--init"}, RunMode::kBot},
      {{"--check", "--export", "notes.md"}, RunMode::kCheck},
      {{"--help", "--export", "notes.md"}, RunMode::kHelp},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.arguments);
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    EXPECT_EQ(selectRunMode(arguments.argc(), arguments.argv()), c.mode) << line;
  }
}

TEST(RunModeTest, BrokenExportCommandsSayWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // "": no export at all
  };
  const Case cases[] = {
      {{"--export"}, "--export needs a value."},
      {{"--export", "-d", "notes.db"}, "--export needs a value."},
      {{"--export", "notes.md", "-d"}, "-d needs a value."},
      {{"--export", "notes.md", "-d", "--format", "md"}, "-d needs a value."},
      {{"--export", "notes.md", "--format"}, "--format needs a value."},
      {{"--export", "notes.md", "--format", "pdf"}, "unknown format 'pdf': md, json or csv."},
      {{"--export", "notes.txt"},
       "cannot tell the format of 'notes.txt': name it .md, .json or .csv, or give --format "
       "md|json|csv."},
      {{"--export", "notes.md", "extra"}, "unknown argument 'extra' (see --help)."},
      {{"-u", "bot@example.org", "--export", "notes.md"}, "unknown argument '-u' (see --help)."},
      {{"--export", ""}, "--export needs a file name, or - for standard output."},
      {{"--export", "notes.md", "-d", ""}, "-d needs a database file."},
      // Not an export: the bot's run reads these switches.
      {{"-d", "--export", "--format", "md"}, ""},
      {{"-h", "--export"}, ""},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.arguments);
    std::string line;
    for (const std::string& argument : c.arguments) line += "'" + argument + "' ";
    int exitCode = -1;
    testing::internal::CaptureStderr();
    const bool handled = handleExportSwitch(arguments.argc(), arguments.argv(), 0, &exitCode);
    const std::string error = testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      EXPECT_FALSE(handled) << line;
      EXPECT_EQ(error, "") << line;
      continue;
    }
    EXPECT_TRUE(handled) << line;
    EXPECT_EQ(exitCode, 1) << line;
    EXPECT_EQ(error, "Export failed: " + c.error + "\n") << line;
  }
}

}  // namespace
