// Encrypted files of aesgcm:// links: the link read, a file decrypted only when its tag verifies,
// a file encrypted for upload that decrypts again.
#include "chat/omemo/aesgcm_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "omemo_test_support.h"

namespace tamberlin {
namespace {

// Key 00 01 .. 1f; IV 00 01 .. 0b (or .. 0f); "hello world" encrypted by another AES-GCM
// implementation (python's cryptography), ciphertext then tag.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// IVs of 12 and 16 bytes, 24 and 32 digits; with the 64-digit key the fragments are 88 or 96
// digits long.
const std::string kShortIvHex = "000102030405060708090a0b";
const std::string kLongIvHex = "000102030405060708090a0b0c0d0e0f";
// Each is 27 bytes: the 11 bytes of "hello world" followed by a 16-byte tag.
const std::string kShortIvCiphertextHex = "2f67ba77aac5b574ff2df305301c56437e2377b98ef3961c271928";
const std::string kLongIvCiphertextHex = "0f09cc1a56c43d47ef93bfa9ec4f75b28d75c1dfab55ba3413c59a";

// Reads two digits at a time; an odd last digit is dropped because i + 1 must stay inside the
// string. Non-hex input makes std::stoi throw.
std::string bytesOfHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Writes lower-case digits, high nibble first, so 0x1f becomes "1f" and results compare with the
// lower-case constants.
std::string hexOf(const SecretBytes& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : bytes) hex += {kHex[byte >> 4], kHex[byte & 15]};
  return hex;
}

// The folder's entries, hidden ones too: what a failed decryption must not leave behind.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted for a stable comparison.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AesgcmLinkTest, ReadsBothFragmentLengthsAndRefusesMalformedLinks) {
  const std::string path = "upload.example.org/slot/abc/photo%20one.jpg";
  // Both IV lengths must parse to the same https URL, with the %20 escape kept, and to the same IV
  // and key bytes.
  for (const std::string& iv : {kShortIvHex, kLongIvHex}) {
    const auto parsed = parseAesgcmLink("aesgcm://" + path + "#" + iv + kKeyHex);
    ASSERT_TRUE(parsed) << iv.size();
    EXPECT_EQ(parsed->httpsUrl, "https://" + path);
    EXPECT_EQ(hexOf(parsed->iv), iv);
    EXPECT_EQ(hexOf(parsed->key), kKeyHex);
  }
  // Upper-case digits and scheme are the same link.
  std::string upper = kShortIvHex + kKeyHex;
  // Only the digits are upper-cased here; hexOf still gives lower case, so the key compares equal
  // to kKeyHex.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto parsed = parseAesgcmLink("AESGCM://" + path + "#" + upper);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(hexOf(parsed->key), kKeyHex);

  const std::string fragment = kShortIvHex + kKeyHex;
  // Lengths 87, 89 and 98 lie beside the accepted 88 and 96. The "not hex" and "second mark" cases
  // are 88 characters long, so the length alone does not refuse them.
  const std::string refused[] = {
      "https://" + path + "#" + fragment,                      // another scheme
      "aesgcm://" + path,                                      // no fragment
      "aesgcm://" + path + "#",                                // empty fragment
      "aesgcm://" + path + "#" + fragment.substr(1),           // 87 digits
      "aesgcm://" + path + "#" + fragment + "0",               // 89 digits
      "aesgcm://" + path + "#" + kLongIvHex + kKeyHex + "00",  // 98 digits
      "aesgcm://" + path + "#" + fragment.substr(0, 64),       // a key alone
      "aesgcm://" + path + "#" + fragment.substr(1) + "g",     // not hex
      "aesgcm://" + path + "#" + fragment.substr(2) + "#0",    // a second mark
      "aesgcm:///slot/photo.jpg#" + fragment,                  // no host
      "aesgcm://upload.example.org#" + fragment,               // no path
      "aesgcm://upload.example.org/#" + fragment,              // no file in the path
      "aesgcm://upload.example.org/a b.jpg#" + fragment,       // a blank
      "aesgcm:/" + path + "#" + fragment,                      // one slash
  };
  for (const std::string& link : refused) EXPECT_FALSE(parseAesgcmLink(link)) << link;
}

TEST(AesgcmLinkTest, TellsTheSchemeAndDropsTheFragment) {
  EXPECT_TRUE(isAesgcmLink("aesgcm://h/p#00"));
  EXPECT_TRUE(isAesgcmLink("AesGcm://h/p"));
  EXPECT_FALSE(isAesgcmLink("https://h/p"));
  EXPECT_FALSE(isAesgcmLink("aesgcm:"));
  EXPECT_EQ(withoutFragment("aesgcm://h/p.jpg#0011"), "aesgcm://h/p.jpg");
  EXPECT_EQ(withoutFragment("aesgcm://h/p.jpg"), "aesgcm://h/p.jpg");
  // aesgcmLinkFor swaps https for aesgcm and appends the fragment; an http URL gives an empty
  // string.
  EXPECT_EQ(aesgcmLinkFor("https://h/slot/p.jpg", SecretText("00ff")),
            "aesgcm://h/slot/p.jpg#00ff");
  EXPECT_EQ(aesgcmLinkFor("http://h/slot/p.jpg", SecretText("00ff")), "");
}

class AesgcmFileTest : public ::testing::Test {
 protected:
  // Builds the SecretBytes that decryptFile takes from a hex constant, through bytesOfHex.
  SecretBytes secretOfHex(const std::string& hex) {
    const std::string bytes = bytesOfHex(hex);
    return secretBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  TemporaryFolder folder_;
};

TEST_F(AesgcmFileTest, DecryptsWhatAnotherImplementationEncryptedWithEitherIvLength) {
  struct Case {
    std::string ivHex;
    std::string ciphertextHex;
  };
  for (const Case& c :
       {Case{kShortIvHex, kShortIvCiphertextHex}, Case{kLongIvHex, kLongIvCiphertextHex}}) {
    writeFile(folder_ / "photo.enc", bytesOfHex(c.ciphertextHex));
    const auto link = parseAesgcmLink("aesgcm://h/photo.jpg#" + c.ivHex + kKeyHex);
    ASSERT_TRUE(link);
    EXPECT_EQ(decryptFile(folder_ / "photo.enc", link->iv, link->key, folder_ / "photo.jpg"),
              DecryptOutcome::kDecrypted);
    EXPECT_EQ(readFile(folder_ / "photo.jpg"), "hello world");
    // Only the permission bits are compared; 0600 means read and write for the owner alone.
    struct stat facts {};
    ASSERT_EQ(::stat((folder_ / "photo.jpg").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
  }
}

TEST_F(AesgcmFileTest, AWrongTagAKeyOrATruncatedFileKeepsNothing) {
  const std::string good = bytesOfHex(kShortIvCiphertextHex);
  std::string flippedTag = good;
  // Flipping the low bit of the last byte changes the tag, and flipping the first byte changes the
  // ciphertext the tag covers. Both must come back as kTagMismatch.
  flippedTag.back() = static_cast<char>(flippedTag.back() ^ 1);
  std::string flippedText = good;
  flippedText[0] = static_cast<char>(flippedText[0] ^ 1);
  struct Case {
    const char* what;
    std::string file;
    std::string keyHex;
  };
  std::string otherKey = kKeyHex;
  // Changes the first key digit from 0 to 1, so the key differs in its first byte only.
  otherKey[0] = '1';
  const Case cases[] = {
      {"tag altered", flippedTag, kKeyHex},
      {"text altered", flippedText, kKeyHex},
      {"truncated", good.substr(0, good.size() - 3), kKeyHex},
      {"shorter than a tag", good.substr(0, 10), kKeyHex},
      {"empty", "", kKeyHex},
      {"wrong key", good, otherKey},
  };
  for (const Case& c : cases) {
    writeFile(folder_ / "in.enc", c.file);
    EXPECT_EQ(decryptFile(folder_ / "in.enc", secretOfHex(kShortIvHex), secretOfHex(c.keyHex),
                          folder_ / "out.txt"),
              DecryptOutcome::kTagMismatch)
        << c.what;
    // After each case only the input is left: no partial output and no hidden working file.
    EXPECT_EQ(entriesOf(folder_.path()), std::vector<std::string>{"in.enc"}) << c.what;
  }
  // A file already at the destination stays as it was.
  writeFile(folder_ / "in.enc", flippedTag);
  writeFile(folder_ / "out.txt", "earlier");
  EXPECT_EQ(decryptFile(folder_ / "in.enc", secretOfHex(kShortIvHex), secretOfHex(kKeyHex),
                        folder_ / "out.txt"),
            DecryptOutcome::kTagMismatch);
  EXPECT_EQ(readFile(folder_ / "out.txt"), "earlier");
  // A missing input gives kFailed, an outcome kept apart from kTagMismatch.
  EXPECT_EQ(decryptFile(folder_ / "missing.enc", secretOfHex(kShortIvHex), secretOfHex(kKeyHex),
                        folder_ / "out.txt"),
            DecryptOutcome::kFailed);
}

TEST_F(AesgcmFileTest, AnEncryptedFileDecryptsToTheSameBytesAcrossManyPieces) {
  // Larger than one piece of the stream, and not a multiple of the block size.
  std::string plain;
  // 200001 bytes is odd, so it is no multiple of the 16-byte block; the empty text is run as well.
  for (size_t i = 0; i < 200001; ++i) plain.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
  for (const std::string& text : {plain, std::string()}) {
    writeFile(folder_ / "plain.bin", text);
    std::string encryptedPath;
    {
      // The EncryptedFile lives only in this block; once it is destroyed, its file must be gone,
      // as checked after the block.
      std::optional<EncryptedFile> encrypted = encryptFile(folder_ / "plain.bin", folder_.path());
      ASSERT_TRUE(encrypted);
      encryptedPath = encrypted->path();
      // The output is the ciphertext, as long as the input, plus the tag: 200001 + 16 bytes, or
      // the tag alone for the empty text.
      EXPECT_EQ(readFile(encryptedPath).size(), text.size() + kAesgcmTagSize);
      struct stat facts {};
      ASSERT_EQ(::stat(encryptedPath.c_str(), &facts), 0);
      EXPECT_EQ(facts.st_mode & 0777, 0600u);
      // 88 digits is the short form parseAesgcmLink takes, 24 for a 12-byte IV then 64 for the
      // key.
      ASSERT_EQ(encrypted->fragment().size(), 88u);
      const std::string fragment(encrypted->fragment().data(), encrypted->fragment().size());
      const auto link = parseAesgcmLink("aesgcm://h/plain.bin#" + fragment);
      ASSERT_TRUE(link);
      EXPECT_EQ(decryptFile(encryptedPath, link->iv, link->key, folder_ / "back.bin"),
                DecryptOutcome::kDecrypted);
      EXPECT_EQ(readFile(folder_ / "back.bin"), text);
    }
    // The encrypted copy goes with its owner.
    EXPECT_FALSE(std::filesystem::exists(encryptedPath));
  }
  // Each file gets a key of its own.
  const auto first = encryptFile(folder_ / "plain.bin", folder_.path());
  const auto second = encryptFile(folder_ / "plain.bin", folder_.path());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->fragment(), second->fragment());
  // A missing source yields an empty optional rather than a file.
  EXPECT_FALSE(encryptFile(folder_ / "missing.bin", folder_.path()));
}

}  // namespace
}  // namespace tamberlin
