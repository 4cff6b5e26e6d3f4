// What goes to the upload server for the owner: the file as it is, or in an encrypted chat the
// file encrypted, whose bytes decrypt with the key of the aesgcm:// link given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bot/common/http_upload.h"
#include "chat/omemo/aesgcm_file.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/download_support.h"

using namespace tamberlin;

namespace {

using download_test::readFile;
using download_test::writeFile;

// Stands in for the server: keeps the bytes and the type it was sent, or refuses.
struct UploadServer {
  bool accepts = true;
  std::string bytes;
  std::string contentType;
  FileUploader uploader() {
    return [this](const UploadSlot&, const std::string& path, const std::string& type,
                  std::string* error) {
      bytes = readFile(path).value_or("");
      contentType = type;
      if (!accepts) *error = "the upload server answered 500";
      return accepts;
    };
  }
};

const UploadSlot kSlot{
    "https://up.localhost/put/a/notes.md", {}, "https://up.localhost/get/a/notes.md"};

TEST(OwnerUpload, PlainChatsGetTheFileAsItIs) {
  TempFolder folder;
  const std::string file = folder.file("notes.md");
  ASSERT_TRUE(writeFile(file, "# notes\n"));
  const OwnerUpload upload = ownerUpload(false, 8, "text/markdown");
  EXPECT_EQ(upload.size, 8u);
  EXPECT_EQ(upload.contentType, "text/markdown");
  UploadServer server;
  std::string link;
  std::string error;
  ASSERT_TRUE(uploadForOwner(kSlot, file, upload, &link, &error, server.uploader())) << error;
  EXPECT_EQ(link, kSlot.getUrl);
  EXPECT_EQ(server.bytes, "# notes\n");
  EXPECT_EQ(server.contentType, "text/markdown");
}

TEST(OwnerUpload, EncryptedChatsGetBytesThatDecryptToTheFile) {
  TempFolder folder;
  const std::string file = folder.file("notes.md");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(writeFile(file, text));
  const OwnerUpload upload = ownerUpload(true, text.size(), "text/markdown");
  EXPECT_EQ(upload.size, text.size() + kAesgcmTagSize);
  EXPECT_EQ(upload.contentType, "application/octet-stream");

  UploadServer server;
  std::string link;
  std::string error;
  ASSERT_TRUE(uploadForOwner(kSlot, file, upload, &link, &error, server.uploader())) << error;
  EXPECT_EQ(server.contentType, "application/octet-stream");
  EXPECT_EQ(server.bytes.size(), upload.size);
  EXPECT_EQ(server.bytes.find("line 1"), std::string::npos);
  ASSERT_EQ(link.rfind("aesgcm://up.localhost/get/a/notes.md#", 0), 0u) << link;
  const std::optional<AesgcmLink> parsed = parseAesgcmLink(link);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->iv.size(), kAesgcmIvSize);
  EXPECT_EQ(parsed->httpsUrl, kSlot.getUrl);

  // What the owner's client does with what it fetched.
  ASSERT_TRUE(writeFile(folder.file("fetched"), server.bytes));
  EXPECT_EQ(decryptFile(folder.file("fetched"), parsed->iv, parsed->key, folder.file("back.md")),
            DecryptOutcome::kDecrypted);
  EXPECT_EQ(readFile(folder.file("back.md")), text);

  // A refused upload gives no link, and either way no encrypted copy stays beside the file.
  server.accepts = false;
  link.clear();
  EXPECT_FALSE(uploadForOwner(kSlot, file, upload, &link, &error, server.uploader()));
  EXPECT_EQ(error, "the upload server answered 500");
  EXPECT_TRUE(link.empty());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"back.md", "fetched", "notes.md"}));
  // A slot whose link is not https has no aesgcm:// form.
  const UploadSlot plainHttp{"http://up.localhost/put/x", {}, "http://up.localhost/get/x"};
  EXPECT_FALSE(uploadForOwner(plainHttp, file, upload, &link, &error, server.uploader()));
}

}  // namespace
