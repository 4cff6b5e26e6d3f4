// Encrypted files (aesgcm:// links): the link the downloader fetches and the one the owner is
// told, and the real downloader's ciphertext from a loopback server decrypted by the worker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/downloads/downloads.h"
#include "chat/omemo/aesgcm_file.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/download_support.h"
#include "tests/unit/http_server.h"

using namespace tamberlin;

namespace {

using download_test::exists;
using download_test::readFile;
using download_test::writeFile;

const std::string kKey =
    "000102030405060708090a0b000102030405060708090a0b0c0d0e0f1011121314151617"
    "18191a1b1c1d1e1f";

TEST(EncryptedLinks, AreFetchedOverHttpsAndToldWithoutTheirKey) {
  struct Case {
    std::string link;
    std::string fetched;
    std::string shown;
  };
  const Case cases[] = {
      {"aesgcm://up.example/s/a%20b.jpg#" + kKey, "https://up.example/s/a%20b.jpg",
       "aesgcm://up.example/s/a%20b.jpg"},
      {"AESGCM://up.example:5281/p.png#00", "https://up.example:5281/p.png",
       "AESGCM://up.example:5281/p.png"},
      {"https://a.example/x#frag", "https://a.example/x#frag", "https://a.example/x#frag"},
      {"www.a.example", "www.a.example", "www.a.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetchedLinkFor(c.link), c.fetched) << c.link;
    EXPECT_EQ(shownLinkFor(c.link), c.shown) << c.link;
  }
}

// The bot takes a typed aesgcm:// link for download: the note and its `url` row keep the text as
// sent, the list file holds the https link alone, and no outcome names the key.
TEST(EncryptedLinks, ADownloadNoteKeepsTheLinkAndListsItsHttpsLink) {
  BotHarness harness;
  ASSERT_TRUE(harness.initialised);
  harness.unlock();
  // Nothing listens there: the fetch fails at once, on loopback.
  const std::string link = "aesgcm://127.0.0.1:1/slot/photo.jpg#" + kKey;
  harness.fromOwner("download:look " + link);
  std::vector<std::string> others;
  const std::vector<std::string> outcomes =
      download_test::waitForOutcomes(*harness.bot.replyQueue(), 1, &others);
  const auto id = download_test::storedId(others);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(download_test::urlRows(harness.bot.database(), *id), std::vector<std::string>{link});
  const std::string folder = harness.folder.path() + "/downloads/" + std::to_string(*id) + "/";
  EXPECT_EQ(readFile(folder + "0.txt"), "https://127.0.0.1:1/slot/photo.jpg");
  EXPECT_EQ(outcomes,
            std::vector<std::string>{"Download failed: aesgcm://127.0.0.1:1/slot/photo.jpg"});
  const auto log = readFile(folder + "0.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->find(kKey.substr(24)), std::string::npos);
}

// The worker on what the real downloader saved from a loopback server (plain http there; the
// list file names the link the downloader fetches).
class EncryptedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ready()) << "python3 -m http.server did not start";
    ASSERT_TRUE(writeFile(plain.file("photo.jpg"), photo));
    // The downloader, found through PATH, writes down its arguments before it runs.
    ASSERT_TRUE(download_test::writeScript(
        bin.path(), "wget",
        "printf '%s\\n' \"$@\" >>'" + bin.file("arguments") + "'\nexec /usr/bin/wget \"$@\""));
    folder = notes.path() + "/";
  }

  // Publishes `bytes` as `name` and runs a job for the aesgcm:// link of it (with `query`) with
  // `fragment`.
  bool fetch(const std::string& name, const std::string& bytes, const std::string& fragment,
             std::string* outcome, const std::string& query = "") {
    EXPECT_TRUE(writeFile(www.file(name), bytes));
    const std::string httpLink = server.url(name);
    link = "aesgcm://" + httpLink.substr(std::string("http://").size()) + query + "#" + fragment;
    int32_t next = 0;
    const std::string listFile = writeListFile(folder, httpLink, &next);
    EXPECT_FALSE(listFile.empty());
    auto outbox = std::make_shared<ReplyQueue>();
    bool succeeded = false;
    {
      download_test::PathGuard path(bin.path() + ":/usr/bin:/bin");
      succeeded = runDownload(DownloadJob(link, listFile, outbox, folder, {}), Env::posix());
    }
    const std::deque<std::string> texts = outbox->takeAll();
    EXPECT_EQ(texts.size(), 1u);
    *outcome = texts.empty() ? "" : texts.front();
    return succeeded;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(notes.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Nothing the downloader was given or wrote holds the key.
  void expectKeyNowhere(const std::string& fragment) {
    for (const std::string& file : {bin.file("arguments"), folder + "0.log", folder + "0.txt"}) {
      const auto text = readFile(file);
      ASSERT_TRUE(text.has_value()) << file;
      EXPECT_EQ(text->find(fragment.substr(24)), std::string::npos) << file;
    }
  }

  const std::string photo = std::string(150000, 'p') + "end of photo";
  TempFolder www;
  TempFolder plain;
  TempFolder notes;
  TempFolder bin;
  std::string folder;
  std::string link;
  test_http::LoopbackHttpServer server{www.path()};
};

TEST_F(EncryptedDownloadTest, TheFileIsKeptDecryptedUnderTheNameOfTheLinksPath) {
  std::optional<EncryptedFile> encrypted = encryptFile(plain.file("photo.jpg"), plain.path());
  ASSERT_TRUE(encrypted);
  const std::string fragment(encrypted->fragment().data(), encrypted->fragment().size());
  std::string outcome;
  EXPECT_TRUE(fetch("photo.jpg", *readFile(encrypted->path()), fragment, &outcome));
  EXPECT_EQ(outcome, "Download succeeded: " + withoutFragment(link));
  EXPECT_EQ(readFile(folder + "photo.jpg"), photo);
  // The ciphertext went; the list file and the log stay, as for any download.
  EXPECT_EQ(entries(), (std::vector<std::string>{"0.log", "0.txt", "photo.jpg"}));
  expectKeyNowhere(fragment);
  // The kept files and the page index find the plaintext.
  EXPECT_EQ(savedFiles({1, 1, link, folder + "0.txt", folder}),
            std::vector<std::string>{folder + "photo.jpg"});
}

TEST_F(EncryptedDownloadTest, AFileWhoseTagDoesNotMatchIsNotKept) {
  std::optional<EncryptedFile> encrypted = encryptFile(plain.file("photo.jpg"), plain.path());
  ASSERT_TRUE(encrypted);
  const std::string fragment(encrypted->fragment().data(), encrypted->fragment().size());
  std::string altered = *readFile(encrypted->path());
  altered[100] = static_cast<char>(altered[100] ^ 0x20);
  std::string outcome;
  EXPECT_FALSE(fetch("photo.jpg", altered, fragment, &outcome));
  EXPECT_EQ(outcome, "Download failed: " + withoutFragment(link) +
                         " could not be decrypted: its tag does not match.");
  EXPECT_EQ(entries(), (std::vector<std::string>{"0.log", "0.txt"}));
  expectKeyNowhere(fragment);
}

// A query may hold slashes; the downloader keeps it in the name it gives.
TEST_F(EncryptedDownloadTest, ALinkWhoseNameLeavesTheFolderFetchesNothing) {
  std::optional<EncryptedFile> encrypted = encryptFile(plain.file("photo.jpg"), plain.path());
  ASSERT_TRUE(encrypted);
  const std::string fragment(encrypted->fragment().data(), encrypted->fragment().size());
  std::string outcome;
  EXPECT_FALSE(
      fetch("photo.jpg", *readFile(encrypted->path()), fragment, &outcome, "?/../../escaped.jpg"));
  EXPECT_EQ(outcome, "Download failed: " + withoutFragment(link));
  EXPECT_EQ(entries(), std::vector<std::string>{"0.txt"});
  EXPECT_FALSE(exists(notes.path() + "/../escaped.jpg"));
}

TEST_F(EncryptedDownloadTest, ALinkWithoutAValidKeyFetchesNothing) {
  std::string outcome;
  EXPECT_FALSE(fetch("photo.jpg", photo, "00ff", &outcome));
  EXPECT_EQ(outcome, "Download failed: " + withoutFragment(link) + ": its key is not valid.");
  EXPECT_EQ(entries(), std::vector<std::string>{"0.txt"});
  EXPECT_FALSE(exists(bin.file("arguments")));
}

}  // namespace
