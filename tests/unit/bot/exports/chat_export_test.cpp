// export: from the chat, without a server: the worker writes the file into exports/ beside the
// database and the owner is told where; with an upload service (a stand-in for the server's) the
// bot asks for a slot for that file and falls back to the path when the slot or the upload fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/bot_harness.h"
#include "tests/unit/csv_reader.h"
#include "tests/unit/fake_upload_slots.h"

using namespace tamberlin;
using Lines = std::vector<std::string>;

namespace {

constexpr auto kWorkerTimeout = std::chrono::seconds(60);

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The replies up to and including the first that starts with "Export", waiting (bounded) for
// the workers.
Lines exportReplies(BotHarness& harness) {
  Lines all;
  const auto deadline = std::chrono::steady_clock::now() + kWorkerTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    harness.bot.feature<ExportsFeature>()->collectFinishedExports();
    for (std::string& text : harness.replies()) all.push_back(std::move(text));
    if (!all.empty() && all.back().rfind("Export", 0) == 0) return all;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  all.push_back("<no export reply in time>");
  return all;
}

// The path in "Export written to <path>.", or "".
std::string writtenPath(const std::string& reply) {
  const std::string prefix = "Export written to ";
  if (reply.rfind(prefix, 0) != 0 || reply.back() != '.') return "";
  return reply.substr(prefix.size(), reply.size() - prefix.size() - 1);
}

unsigned modeOf(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_mode & 0777 : 0;
}

class ChatExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.unlock();
    harness.fromOwner("todo:call the plumber, \"today\"");
    harness.fromOwner("store:manual http://a.example/m.pdf");
    harness.fromOwner("delete:1");
    harness.replies();
  }
  std::string exportsFolder() const { return harness.folder.file("exports"); }

  BotHarness harness;
};

TEST_F(ChatExport, WritesEachFormatIntoThePrivateExportsFolder) {
  struct Case {
    const char* command;
    const char* extension;
  };
  const Case cases[] = {{"export:csv", ".csv"},
                        {"export:md", ".md"},
                        {"export:json", ".json"},
                        {"export:", ".json"},
                        {"export: CSV ", ".csv"}};
  for (const Case& c : cases) {
    harness.fromOwner(c.command);
    const Lines replies = exportReplies(harness);
    ASSERT_EQ(replies.size(), 1u) << c.command << ": " << replies.back();
    const std::string path = writtenPath(replies[0]);
    ASSERT_FALSE(path.empty()) << replies[0];
    EXPECT_EQ(std::filesystem::path(path).parent_path(), exportsFolder()) << c.command;
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("notes-", 0), 0u) << path;
    EXPECT_EQ(std::filesystem::path(path).extension(), c.extension) << c.command;
    EXPECT_EQ(modeOf(path), 0600u) << path;
    const std::string text = readFile(path);
    if (std::string(c.extension) == ".csv") {
      const auto records = readCsv(text);
      ASSERT_TRUE(records.has_value()) << c.command;
      ASSERT_EQ(records->size(), 3u);
      EXPECT_EQ((*records)[1][4], "yes");  // the deleted note is there, marked
      EXPECT_EQ((*records)[1][5], "call the plumber, \"today\"");
      EXPECT_EQ((*records)[2][6], "http://a.example/m.pdf");
    } else if (std::string(c.extension) == ".json") {
      const auto document = nlohmann::json::parse(text);
      EXPECT_EQ(document["notes"].size(), 2u);
      EXPECT_EQ(document["links"][0]["url"], "http://a.example/m.pdf");
    } else {
      EXPECT_NE(text.find("## Note 1 (deleted)"), std::string::npos);
    }
  }
  EXPECT_EQ(modeOf(exportsFolder()), 0700u);
  // Five exports within the same second of the fake clock: five files, none replaced.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exportsFolder()),
                          std::filesystem::directory_iterator()),
            5);
}

// One export at a time: a second export: before the first's outcome is taken gets one line and
// starts nothing; once the first is reported, the next runs.
TEST_F(ChatExport, ASecondExportWhileOneRunsIsRefused) {
  harness.fromOwner("export:csv");
  harness.fromOwner("export:json");
  EXPECT_EQ(harness.replies(), Lines{"An export is already running."});
  const Lines first = exportReplies(harness);
  ASSERT_EQ(first.size(), 1u) << first.back();
  EXPECT_EQ(std::filesystem::path(writtenPath(first[0])).extension(), ".csv") << first[0];

  harness.fromOwner("export:json");
  const Lines next = exportReplies(harness);
  ASSERT_EQ(next.size(), 1u) << next.back();
  EXPECT_EQ(std::filesystem::path(writtenPath(next[0])).extension(), ".json") << next[0];
  // Each export left its one file, and no temporary copy of the database.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exportsFolder()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(ChatExport, UnknownFormatIsRefusedAtOnceAndLeavesTheDialogueAlone) {
  harness.fromOwner("pasted text");
  ASSERT_EQ(harness.replies().size(), 1u);  // the question
  harness.fromOwner("export:pdf");
  EXPECT_EQ(harness.replies(),
            Lines{"Unknown export format 'pdf': send export:md, export:json or export:csv."});
  EXPECT_TRUE(harness.bot.messages().awaitingAnswer());
  EXPECT_EQ(harness.bot.messages().pendingText(), "pasted text");
  EXPECT_FALSE(std::filesystem::exists(exportsFolder()));
}

TEST_F(ChatExport, ExportsTheDatabaseInUseAfterChangedb) {
  const std::string other = harness.folder.file("work.db");
  harness.fromOwner("changedb:" + other);
  harness.fromOwner("store:only in work");
  harness.replies();
  harness.fromOwner("export:json");
  const Lines replies = exportReplies(harness);
  const std::string path = writtenPath(replies.back());
  ASSERT_FALSE(path.empty()) << replies.back();
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("work-", 0), 0u) << path;
  const auto document = nlohmann::json::parse(readFile(path));
  ASSERT_EQ(document["notes"].size(), 1u);
  EXPECT_EQ(document["notes"][0]["text"], "only in work");
}

TEST_F(ChatExport, AFolderThatCannotBeMadeGivesOneFailure) {
  std::ofstream(exportsFolder()) << "a file where the folder should be";
  harness.fromOwner("export:csv");
  const Lines replies = exportReplies(harness);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].rfind("Export failed: ", 0), 0u) << replies[0];
  EXPECT_NE(replies[0].find(exportsFolder()), std::string::npos) << replies[0];
}

TEST_F(ChatExport, AsksForASlotForTheFileAndFallsBackToItsPath) {
  FakeUploadSlots slots;
  harness.bot.useUploadSlots(&slots);
  struct Case {
    const char* what;
    bool offered;
    std::optional<UploadSlot> answer;
    size_t requests;
  };
  // Nothing listens on port 1 of loopback: the upload fails at once.
  const UploadSlot unreachable{
      "https://127.0.0.1:1/put", {{"Authorization", "Bearer x"}}, "https://127.0.0.1:1/get"};
  const Case cases[] = {
      {"no upload service (or the file is too large for it)", false, std::nullopt, 0},
      {"the slot is refused", true, std::nullopt, 1},
      {"the upload fails", true, unreachable, 1},
  };
  for (const Case& c : cases) {
    slots.offered = c.offered;
    slots.answer = c.answer;
    slots.requests.clear();
    harness.fromOwner("export:md");
    const Lines replies = exportReplies(harness);
    ASSERT_EQ(replies.size(), 1u) << c.what << ": " << replies.back();
    const std::string path = writtenPath(replies[0]);
    ASSERT_FALSE(path.empty()) << c.what << ": " << replies[0];
    EXPECT_TRUE(std::filesystem::exists(path)) << c.what;
    ASSERT_EQ(slots.requests.size(), c.requests) << c.what;
    if (c.requests > 0) {
      EXPECT_EQ(slots.requests[0].fileName, std::filesystem::path(path).filename()) << c.what;
      EXPECT_EQ(slots.requests[0].size, std::filesystem::file_size(path)) << c.what;
      EXPECT_EQ(slots.requests[0].contentType, "text/markdown; charset=utf-8") << c.what;
    }
  }
}

}  // namespace

namespace {

TEST_F(ChatExport, InAnEncryptedChatTheExportGoesEncryptedAndNoCopyStays) {
  FakeUploadSlots slots;
  harness.bot.useUploadSlots(&slots);
  // Nothing listens on port 1 of loopback: the upload fails at once.
  slots.answer = UploadSlot{"https://127.0.0.1:1/put", {}, "https://127.0.0.1:1/get/notes.md"};
  // Asked in the encrypted chat: the command came encrypted from one of the owner's devices.
  MessageFacts encrypted;
  encrypted.encrypted = true;
  encrypted.omemoDevice = 7;
  harness.bot.handleChatText("owner@localhost/phone", "export:md", encrypted);
  const Lines replies = exportReplies(harness);
  ASSERT_EQ(replies.size(), 1u) << replies.back();
  const std::string path = writtenPath(replies[0]);
  ASSERT_FALSE(path.empty()) << replies[0];
  ASSERT_EQ(slots.requests.size(), 1u);
  // The server sees the export's size with its tag, as bytes of no kind.
  EXPECT_EQ(slots.requests[0].size, std::filesystem::file_size(path) + 16);
  EXPECT_EQ(slots.requests[0].contentType, "application/octet-stream");
  // Only the export itself is left in its folder: the encrypted copy went.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(exportsFolder())) {
    names.push_back(entry.path().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{path});
}

}  // namespace
