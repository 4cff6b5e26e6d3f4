// export: through the real server. With the server's HTTP file upload (prosody's
// http_file_share over HTTPS with the test CA), the owner gets a link, and fetching it with wget
// gives exactly the file that `tamberlin --export` writes from the same database; without it,
// the owner is told the path of the file in exports/ beside the database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/rig/rig_test.h"

namespace rig {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ChatExportTest : public RigTest {
 protected:
  // Runs `argv` to its end (bounded); its exit code, or -1.
  int run(const std::vector<std::string>& argv) {
    ChildProcess::Launch launch;
    launch.name = argv.front();
    launch.argv = argv;
    launch.pipeStdin = false;
    std::string error;
    std::unique_ptr<ChildProcess> process = ChildProcess::start(launch, &error);
    if (!process) {
      ADD_FAILURE() << error;
      return -1;
    }
    const std::optional<int> code = process->waitExit(kExitTimeout);
    if (code != 0) ADD_FAILURE() << process->transcript();
    return code.value_or(-1);
  }

  // The owner stores two notes, deletes one, and asks for an export; the bot's answer.
  std::optional<std::string> storeThenExport(const std::string& command) {
    ChildProcess& bot = startBot();
    EXPECT_TRUE(bot.waitForLine("Connected.", kLoginTimeout));
    ChildProcess& owner = startOwnerInWindow();
    owner.writeLine("todo:call the plumber, \"today\"");
    EXPECT_EQ(nextMessageLine(owner), "< Stored. (messageId: 1)");
    owner.writeLine("store:manual https://a.example/m.pdf");
    EXPECT_EQ(nextMessageLine(owner), "< Stored. (messageId: 2)");
    owner.writeLine("delete:1");
    EXPECT_EQ(nextMessageLine(owner), "< Message deleted.");
    owner.writeLine(command);
    return nextMessageLine(owner);
  }

  // What `tamberlin --export` writes for the bot's database, as `extension`.
  std::string exportedByTheCommandLine(const std::string& extension) {
    const std::string path = dir() + "/expected." + extension;
    run({TAMBERLIN_BINARY, "--export", path, "-d", botSettings().databasePath});
    return readFile(path);
  }

  std::string exportsFolder() const { return dir() + "/exports"; }
};

TEST_F(ChatExportTest, WithUploadTheLinkGivesTheExportedFile) {
  server().stop();
  startServer({ServerMode::kUpload});
  const std::optional<std::string> answer = storeThenExport("export:csv");
  const std::string prefix = "< Export ready: https://localhost:5281/";
  ASSERT_TRUE(answer && answer->rfind(prefix, 0) == 0) << answer.value_or("(no answer)");
  const std::string url = answer->substr(std::string("< Export ready: ").size());
  EXPECT_NE(url.find(".csv"), std::string::npos) << url;

  // The namespace trusts the test CA through the system bundle: wget checks the certificate.
  const std::string fetched = dir() + "/fetched.csv";
  ASSERT_EQ(run({"/usr/bin/wget", "--quiet", "--tries=1", "--timeout=30",
                 "--output-document=" + fetched, url}),
            0);
  // CSV carries no export time: the same database gives the same bytes.
  const std::string expected = exportedByTheCommandLine("csv");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(readFile(fetched), expected);
  // The owner has it from the server: no copy stays on the bot's machine.
  EXPECT_TRUE(std::filesystem::is_empty(exportsFolder()));
}

TEST_F(ChatExportTest, WithoutUploadTheFileIsInTheExportsFolder) {
  const std::optional<std::string> answer = storeThenExport("export:csv");
  const std::string prefix = "< Export written to " + exportsFolder() + "/notes-";
  ASSERT_TRUE(answer && answer->rfind(prefix, 0) == 0 && answer->back() == '.')
      << answer.value_or("(no answer)");
  const std::string path =
      answer->substr(std::string("< Export written to ").size(),
                     answer->size() - std::string("< Export written to ").size() - 1);
  EXPECT_EQ(std::filesystem::path(path).extension(), ".csv");
  EXPECT_EQ(readFile(path), exportedByTheCommandLine("csv"));
  struct stat facts {};
  ASSERT_EQ(::stat(path.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(exportsFolder().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace rig
