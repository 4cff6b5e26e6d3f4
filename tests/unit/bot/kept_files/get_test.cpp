// get:<id> without a server: the notes keep their files through the real download path (a
// stand-in for the downloader writes the files and its log), and a stand-in for the server's
// upload service says whether there is one, its size limit, and whether it grants a slot. Every
// case where nothing can be sent gets one line saying why (and where the file lies); a note that
// kept more than a handful of files sends the smallest and names the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bot/kept_files/kept_files_feature.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/download_support.h"
#include "tests/unit/fake_upload_slots.h"

namespace {

using Lines = std::vector<std::string>;

class GetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    // The downloader: saves what `served` holds for each link of its list file, under the name
    // it would give it, and names it in its log as it does in the C locale; a link not served
    // fails.
    harness.env.setProgramRunner([this](const ProgramRun& run) {
      ProgramOutcome outcome;
      outcome.end = ProgramOutcome::End::kExited;
      std::string list;
      std::string folder;
      for (size_t i = 0; i + 1 < run.arguments.size(); ++i) {
        if (run.arguments[i] == "-i") list = run.arguments[i + 1];
        if (run.arguments[i] == "-P") folder = run.arguments[i + 1];
      }
      if (!folder.empty() && folder.back() != '/') folder += '/';
      const std::string link = download_test::readFile(list).value_or("");
      const auto found = served.find(link);
      if (found == served.end()) {
        outcome.code = 8;
        return outcome;
      }
      const std::string file = folder + fileNameForLink(link);
      download_test::writeFile(file, found->second);
      download_test::writeFile(run.outputFile, "Saving to: '" + file + "'\n\nsaved\n");
      outcome.code = 0;
      return outcome;
    });
    harness.unlock();
    harness.bot.useUploadSlots(&slots);
  }

  // Sends `body` (with `facts`) and delivers the replies the way the chat thread does, until
  // `outcomes` download outcomes came (bounded); the other replies.
  Lines send(const std::string& body, size_t outcomes = 0, const MessageFacts& facts = {}) {
    harness.bot.handleChatText("owner@localhost/phone", body.c_str(), facts);
    Lines others;
    size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      for (std::string& text : harness.delivered()) {
        if (download_test::isOutcome(text)) {
          ++seen;
        } else {
          others.push_back(std::move(text));
        }
      }
      if (seen >= outcomes) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(seen, outcomes) << body;
    return others;
  }

  // What get: answers, after the upload workers (if any) reported. The replies are taken
  // without the chat thread's hooks, so a download's row stays as it is; download outcomes that
  // come meanwhile are left out.
  Lines get(const std::string& argument, bool waitForUploads = false,
            const MessageFacts& facts = {}) {
    harness.bot.handleChatText("owner@localhost/phone", ("get:" + argument).c_str(), facts);
    Lines replies = answers();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitForUploads && std::chrono::steady_clock::now() < deadline) {
      harness.bot.feature<KeptFilesFeature>()->collectUploads();
      const Lines more = answers();
      replies.insert(replies.end(), more.begin(), more.end());
      if (!more.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return replies;
  }
  Lines answers() {
    Lines out;
    for (std::string& text : harness.replies()) {
      if (!download_test::isOutcome(text)) out.push_back(std::move(text));
    }
    return out;
  }

  std::string noteFolder(int note) const { return harness.bot.downloadHome().noteFolder(note); }

  std::map<std::string, std::string> served;
  BotHarness harness;
  FakeUploadSlots slots;
};

TEST_F(GetTest, EachCaseWhereNothingGoesHasItsLine) {
  served["https://upload.localhost/abc/photo.jpg"] = std::string(1500, 'p');
  served["https://a.example/gone.pdf"] = "%PDF-1.4 gone";
  ASSERT_EQ(send("store:only words"), Lines{"Stored. (messageId: 1)"});
  MessageFacts shared;
  shared.oobUrl = "https://upload.localhost/abc/photo.jpg";
  ASSERT_EQ(send(shared.oobUrl, 1, shared), Lines{"Stored. (messageId: 2)"});
  ASSERT_EQ(send("download:https://a.example/missing.pdf", 1), Lines{"Stored. (messageId: 3)"});
  ASSERT_EQ(send("store:soon gone"), Lines{"Stored. (messageId: 4)"});
  ASSERT_EQ(send("delete:4"), Lines{"Message deleted."});
  ASSERT_EQ(send("download:https://a.example/gone.pdf", 1), Lines{"Stored. (messageId: 5)"});
  std::filesystem::remove(noteFolder(5) + "gone.pdf");
  // Its outcome is not taken yet, so its row stays pending.
  harness.fromOwner("download:https://a.example/later.pdf");
  ASSERT_EQ(harness.replies().front(), "Stored. (messageId: 6)");

  const std::string photo = noteFolder(2) + "photo.jpg";
  const std::string photoLies = ". It lies on the bot's machine at " + photo + ".";
  const UploadSlot unreachable{"https://127.0.0.1:1/put", {}, "https://127.0.0.1:1/get"};
  struct Case {
    const char* argument;
    bool offered;
    std::optional<uint64_t> limit;
    std::optional<UploadSlot> answer;
    Lines replies;
  };
  const Case cases[] = {
      {"", true, {}, {}, {"Send get:<id>, the number of a note."}},
      {"two", true, {}, {}, {"Send get:<id>, the number of a note."}},
      {"-1", true, {}, {}, {"Send get:<id>, the number of a note."}},
      {"99", true, {}, {}, {"No note 99."}},
      {" 1 ", true, {}, {}, {"Note 1 keeps no file: it is no download and no shared file."}},
      {"3", true, {}, {}, {"Note 3 has nothing kept: its download failed."}},
      {"4", true, {}, {}, {"Note 4 is deleted."}},
      {"5", true, {}, {}, {"Note 5's files are no longer on the bot's machine."}},
      {"6", true, {}, {}, {"Note 6 has nothing kept yet: its download has not finished."}},
      {"2", false, {}, {}, {"The server offers no file upload for photo.jpg" + photoLies}},
      {"2",
       true,
       1024,
       {},
       {"photo.jpg is 1.5 KB, over the server's upload limit of 1.0 KB" + photoLies}},
      // Sizes that read the same are told in bytes.
      {"2",
       true,
       1499,
       {},
       {"photo.jpg is 1500 bytes, over the server's upload limit of 1499 bytes" + photoLies}},
      {"2", true, 1500, {}, {"The server gave no upload slot for photo.jpg (refused)" + photoLies}},
  };
  for (const Case& c : cases) {
    slots.offered = c.offered;
    slots.limit = c.limit;
    slots.answer = c.answer;
    EXPECT_EQ(get(c.argument), c.replies) << "get:" << c.argument;
  }
  EXPECT_EQ(slots.requests.size(), 1u);

  // Nothing listens on port 1 of loopback: the upload fails at once.
  slots.answer = unreachable;
  const Lines failed = get("2", true);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind("The upload of photo.jpg failed: ", 0), 0u) << failed[0];
  EXPECT_NE(failed[0].find(photoLies), std::string::npos) << failed[0];
  ASSERT_EQ(slots.requests.size(), 2u);
  EXPECT_EQ(slots.requests[1].fileName, "photo.jpg");
  EXPECT_EQ(slots.requests[1].size, 1500u);
  EXPECT_EQ(slots.requests[1].contentType, "image/jpeg");
}

TEST_F(GetTest, InAnEncryptedChatTheFileGoesEncryptedAndNoCopyStays) {
  served["https://upload.localhost/abc/photo.jpg"] = std::string(1500, 'p');
  MessageFacts shared;
  shared.oobUrl = "https://upload.localhost/abc/photo.jpg";
  ASSERT_EQ(send(shared.oobUrl, 1, shared), Lines{"Stored. (messageId: 1)"});
  // Asked in the encrypted chat: the command came encrypted from one of the owner's devices.
  MessageFacts encrypted;
  encrypted.encrypted = true;
  encrypted.omemoDevice = 7;
  // The server sees the file's size with its tag, as bytes of no kind.
  slots.limit = 1515;
  const std::string photoLies = ". It lies on the bot's machine at " + noteFolder(1) + "photo.jpg.";
  EXPECT_EQ(get("1", false, encrypted),
            Lines{"photo.jpg is 1516 bytes, over the server's upload limit of 1515 "
                  "bytes" +
                  photoLies});
  slots.limit = 1516;
  slots.answer = UploadSlot{"https://127.0.0.1:1/put", {}, "https://127.0.0.1:1/get/photo.jpg"};
  const Lines failed = get("1", true, encrypted);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind("The upload of photo.jpg failed: ", 0), 0u) << failed[0];
  ASSERT_EQ(slots.requests.size(), 1u);
  EXPECT_EQ(slots.requests[0].fileName, "photo.jpg");
  EXPECT_EQ(slots.requests[0].size, 1516u);
  EXPECT_EQ(slots.requests[0].contentType, "application/octet-stream");
  // The encrypted copy went with the failed upload.
  for (const auto& entry : std::filesystem::directory_iterator(noteFolder(1))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".upload-", 0), std::string::npos)
        << entry.path();
  }
}

TEST_F(GetTest, AtMostAHandfulGoTheLargestAreNamed) {
  // Seven files in one note, of these sizes; its folder also holds the list files and logs.
  const std::vector<std::pair<std::string, size_t>> files = {
      {"https://a.example/", 700},        {"https://a.example/a.pdf", 100},
      {"https://a.example/b.png", 9000},  {"https://a.example/c.txt", 200},
      {"https://a.example/d.webp", 5000}, {"https://a.example/e", 300},
      {"https://a.example/f.jpg", 400},
  };
  std::string note = "download:";
  for (const auto& [link, size] : files) {
    served[link] = std::string(size, 'x');
    note += " " + link;
  }
  ASSERT_EQ(send(note, files.size()), Lines{"Stored. (messageId: 1)"});
  // The server refuses every slot here: each file sent says so.
  const Lines replies = get("1");
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0],
            "Note 1 kept 7 files; the 5 smallest come. Left out: d.webp (4.9 KB), b.png (8.8 KB).");
  struct Sent {
    std::string name;
    uint64_t size;
    std::string contentType;
    bool operator==(const Sent& other) const {
      return name == other.name && size == other.size && contentType == other.contentType;
    }
  };
  std::vector<Sent> sent;
  for (const auto& request : slots.requests) {
    sent.push_back({request.fileName, request.size, request.contentType});
  }
  // In the order they were saved; never the downloader's list files or logs.
  EXPECT_EQ(sent, (std::vector<Sent>{{"index.html", 700, "text/html"},
                                     {"a.pdf", 100, "application/pdf"},
                                     {"c.txt", 200, "text/plain"},
                                     {"e", 300, "application/octet-stream"},
                                     {"f.jpg", 400, "image/jpeg"}}));
}

TEST_F(GetTest, SizesReadAsAPhoneShowsThem) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},   {1, "1 byte"},         {1023, "1023 bytes"},    {1024, "1.0 KB"},
      {1536, "1.5 KB"}, {10485760, "10.0 MB"}, {104857600, "100.0 MB"}, {3221225472, "3.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(KeptFilesFeature::sizeText(bytes), text);
}

}  // namespace
