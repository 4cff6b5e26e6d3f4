// Encrypted files shared in an encrypted chat: an "aesgcm://host/path#FRAGMENT" link names a file
// uploaded encrypted with AES-256-GCM, its 16-byte tag appended to the ciphertext; FRAGMENT is
// the IV then the key in hex (88 digits: a 12-byte IV, today's clients; 96: a 16-byte IV, older
// ones). The "https://" link with the same host and path fetches the ciphertext.
//
// Contract
// - No primitive is our own: AES-256-GCM and the random IV and key come from OpenSSL's libcrypto.
// - Files are read and written in pieces, never whole in memory, so their size is bounded only
//   by the disk.
// - decryptFile() keeps nothing it has not checked: the plaintext goes to a temporary file beside
//   the destination, renamed into place only once the tag verifies; otherwise it is removed.
// - Key material lives in SecretBytes / SecretText; nothing here prints or logs.
// - Any thread; no state between calls. Errors are values; nothing throws but an allocation.
#ifndef TAMBERLIN_CHAT_OMEMO_AESGCM_FILE_H_
#define TAMBERLIN_CHAT_OMEMO_AESGCM_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "chat/omemo/secret_bytes.h"

namespace tamberlin {

constexpr size_t kAesgcmKeySize = 32;
constexpr size_t kAesgcmIvSize = 12;
constexpr size_t kAesgcmTagSize = 16;

struct AesgcmLink {
  std::string httpsUrl;  // "https://host/path", without the fragment
  SecretBytes iv;        // 12 or 16 bytes
  SecretBytes key;       // 32 bytes
};

// True when `link` starts with "aesgcm://" (the scheme in any case).
bool isAesgcmLink(std::string_view link);

// `link` without its fragment ("#..."), for telling the owner which file without its key.
std::string withoutFragment(std::string_view link);

// The https link, IV and key of an aesgcm:// link; none for another scheme, a missing host or
// path, or a fragment that is not exactly 88 or 96 hex digits.
std::optional<AesgcmLink> parseAesgcmLink(std::string_view link);

enum class DecryptOutcome {
  kDecrypted,    // the plaintext is at the destination
  kTagMismatch,  // wrong key, altered or truncated file: nothing kept
  kFailed,       // the file could not be read or the destination written: nothing kept
};

// Decrypts the file at `encryptedPath` (ciphertext then tag) with `iv` and `key` into a new file
// at `plainPath` (mode 0600), replacing one there only when the tag verifies.
DecryptOutcome decryptFile(const std::string& encryptedPath, const SecretBytes& iv,
                           const SecretBytes& key, const std::string& plainPath);

// A file encrypted for upload: removed from the disk when this is destroyed.
class EncryptedFile {
 public:
  EncryptedFile() = default;
  EncryptedFile(std::string path, SecretText fragment)
      : path_(std::move(path)), fragment_(std::move(fragment)) {}
  EncryptedFile(EncryptedFile&& other) noexcept;
  EncryptedFile& operator=(EncryptedFile&& other) noexcept;
  EncryptedFile(const EncryptedFile&) = delete;
  EncryptedFile& operator=(const EncryptedFile&) = delete;
  ~EncryptedFile();

  const std::string& path() const { return path_; }
  // The IV (12 bytes) then the key (32), in lower-case hex: 88 digits.
  const SecretText& fragment() const { return fragment_; }

 private:
  std::string path_;
  SecretText fragment_;
};

// Encrypts the file at `plainPath` with a new random IV and key into a temporary file (mode
// 0600) in `folder`: ciphertext then tag. None when the file cannot be read, the temporary file
// not written, or no random bytes are to be had.
std::optional<EncryptedFile> encryptFile(const std::string& plainPath, const std::string& folder);

// "aesgcm://host/path#fragment" for the upload's "https://host/path" link; empty for a link that
// is not https.
std::string aesgcmLinkFor(const std::string& httpsUrl, const SecretText& fragment);

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OMEMO_AESGCM_FILE_H_
