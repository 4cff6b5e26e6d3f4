#include "chat/omemo/aesgcm_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tamberlin {

namespace {

// Big enough that a large file costs few system calls, small enough for any thread's budget.
constexpr size_t kChunkSize = size_t{64} << 10;
// Compared lower-case by isAesgcmLink, so the link's scheme may be in any case; kSchemeSize leaves
// out the terminating NUL (9).
constexpr char kScheme[] = "aesgcm://";
constexpr size_t kSchemeSize = sizeof kScheme - 1;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; false when the close reports an error (a write that did not land).
  bool close() {
    // fd_ is set to -1 before closing, so the destructor never closes the same descriptor a second
    // time.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A temporary file made with mkstemp (mode 0600), removed when it goes unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
    // mkostemp replaces the trailing XXXXXX of path_ in place, so path_ becomes the real name; on
    // failure the path is cleared and the destructor then has nothing to remove.
    fd_ = ::mkostemp(&path_[0], O_CLOEXEC);
    if (fd_ < 0) path_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    // Runs on every early return of the callers, so a partial or unverified file never stays on
    // disk.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }
  // The file stays; its path is handed over.
  std::string release() {
    std::string path;
    // With path_ empty, the destructor no longer removes the file; the caller now owns it.
    path.swap(path_);
    return path;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

bool writeAllTo(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    // A write cut short by a signal is retried. A return of 0 counts as a failure, so the loop
    // cannot spin forever without progress.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads up to `size` bytes; the count read, 0 at the end, -1 on an error.
ssize_t readSome(int fd, uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hexDecode(std::string_view hex, SecretBytes& out) {
  // Two digits per byte, either case: "0f" and "0F" give 15. An odd count or any other character
  // leaves `out` untouched.
  if (hex.size() % 2 != 0) return false;
  SecretBytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  out.swap(bytes);
  return true;
}

void appendHex(const SecretBytes& bytes, SecretText& out) {
  static const char kHex[] = "0123456789abcdef";
  for (const uint8_t byte : bytes) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
}

CipherContext gcmContext(bool encrypt, const SecretBytes& iv, const SecretBytes& key) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const int mode = encrypt ? 1 : 0;
  // Any non-empty IV length is set through SET_IVLEN, so both the 12- and 16-byte IVs of parsed
  // links work. The key must be exactly kAesgcmKeySize bytes.
  if (!context || key.size() != kAesgcmKeySize || iv.empty() ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, mode) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data(), mode) != 1) {
    return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
  }
  return context;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.jpg" gives ".", "/a.jpg" gives "/" and "/data/a.jpg" gives "/data".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isAesgcmLink(std::string_view link) {
  if (link.size() < kSchemeSize) return false;
  for (size_t i = 0; i < kSchemeSize; ++i) {
    char c = link[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::string withoutFragment(std::string_view link) {
  return std::string(link.substr(0, link.find('#')));
}

std::optional<AesgcmLink> parseAesgcmLink(std::string_view link) {
  if (!isAesgcmLink(link)) return std::nullopt;
  const std::string_view rest = link.substr(kSchemeSize);
  const size_t hash = rest.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view hostAndPath = rest.substr(0, hash);
  const std::string_view fragment = rest.substr(hash + 1);
  const size_t slash = hostAndPath.find('/');
  // A host, and a path that names a file.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == hostAndPath.size()) {
    return std::nullopt;
  }
  for (const char c : hostAndPath) {
    // Spaces, control characters and DEL anywhere in the host or path make the link unusable.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  }
  if (fragment.size() != 88 && fragment.size() != 96) return std::nullopt;
  // The key always takes the last 64 digits. 88 digits leave 24 for a 12-byte IV, and 96 leave 32
  // for a 16-byte IV.
  const size_t ivDigits = fragment.size() - 2 * kAesgcmKeySize;
  AesgcmLink parsed;
  if (!hexDecode(fragment.substr(0, ivDigits), parsed.iv) ||
      !hexDecode(fragment.substr(ivDigits), parsed.key)) {
    return std::nullopt;
  }
  parsed.httpsUrl = "https://" + std::string(hostAndPath);
  return parsed;
}

DecryptOutcome decryptFile(const std::string& encryptedPath, const SecretBytes& iv,
                           const SecretBytes& key, const std::string& plainPath) {
  Descriptor in(::open(encryptedPath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat facts {};
  if (in.get() < 0 || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
    return DecryptOutcome::kFailed;
  }
  const uint64_t size = static_cast<uint64_t>(facts.st_size);
  // A file shorter than the tag cannot hold one, so it is reported like an altered or truncated
  // file.
  if (size < kAesgcmTagSize) return DecryptOutcome::kTagMismatch;
  uint64_t left = size - kAesgcmTagSize;
  SecretBytes tag(kAesgcmTagSize);
  // pread takes the trailing tag without moving the file offset, so the loop below still reads the
  // ciphertext from byte 0 and stops before the tag.
  if (::pread(in.get(), tag.data(), tag.size(), static_cast<off_t>(left)) !=
      static_cast<ssize_t>(tag.size())) {
    return DecryptOutcome::kFailed;
  }
  CipherContext context = gcmContext(false, iv, key);
  if (!context) return DecryptOutcome::kFailed;
  // The temporary name sits in the destination's folder, so rename stays within one filesystem:
  // "/data/a.jpg" becomes "/data/.a.jpg.XXXXXX".
  TemporaryFile plain(folderOf(plainPath) + "/." + nameOf(plainPath) + ".XXXXXX");
  if (plain.fd() < 0) return DecryptOutcome::kFailed;
  std::vector<uint8_t> input(kChunkSize);
  std::vector<uint8_t> output(kChunkSize + EVP_MAX_BLOCK_LENGTH);
  while (left > 0) {
    const size_t want = left < kChunkSize ? static_cast<size_t>(left) : kChunkSize;
    const ssize_t got = readSome(in.get(), input.data(), want);
    // A read error, or an end of file before `left` bytes arrived (the file shrank), fails the
    // whole decryption.
    if (got <= 0) return DecryptOutcome::kFailed;
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), output.data(), &written, input.data(),
                          static_cast<int>(got)) != 1 ||
        !writeAllTo(plain.fd(), output.data(), static_cast<size_t>(written))) {
      return DecryptOutcome::kFailed;
    }
    left -= static_cast<uint64_t>(got);
  }
  int last = 0;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1) {
    return DecryptOutcome::kFailed;
  }
  // Only here is the tag checked. Everything written so far is unverified and is removed with the
  // temporary file on this return.
  if (EVP_DecryptFinal_ex(context.get(), output.data(), &last) != 1) {
    return DecryptOutcome::kTagMismatch;
  }
  // The data is synced and the descriptor closed before the rename, so a write error surfaces here
  // as kFailed instead of leaving a damaged file at the destination.
  if (::fsync(plain.fd()) != 0 || !plain.close() ||
      ::rename(plain.path().c_str(), plainPath.c_str()) != 0) {
    return DecryptOutcome::kFailed;
  }
  plain.release();
  return DecryptOutcome::kDecrypted;
}

EncryptedFile::EncryptedFile(EncryptedFile&& other) noexcept
    : path_(std::move(other.path_)), fragment_(std::move(other.fragment_)) {
  // The moved-from object keeps no path, so its destructor does not remove the file that now
  // belongs to this one.
  other.path_.clear();
}

EncryptedFile& EncryptedFile::operator=(EncryptedFile&& other) noexcept {
  if (this != &other) {
    // This object's own file is removed before it takes over the other's.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    fragment_ = std::move(other.fragment_);
    other.path_.clear();
  }
  return *this;
}

EncryptedFile::~EncryptedFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<EncryptedFile> encryptFile(const std::string& plainPath, const std::string& folder) {
  Descriptor in(::open(plainPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::nullopt;
  SecretBytes iv(kAesgcmIvSize);
  SecretBytes key(kAesgcmKeySize);
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1 ||
      RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return std::nullopt;
  }
  CipherContext context = gcmContext(true, iv, key);
  if (!context) return std::nullopt;
  // An empty folder means the current directory.
  TemporaryFile out((folder.empty() ? std::string(".") : folder) + "/.upload-XXXXXX");
  if (out.fd() < 0) return std::nullopt;
  std::vector<uint8_t> input(kChunkSize);
  std::vector<uint8_t> output(kChunkSize + EVP_MAX_BLOCK_LENGTH);
  for (;;) {
    const ssize_t got = readSome(in.get(), input.data(), input.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), output.data(), &written, input.data(),
                          static_cast<int>(got)) != 1 ||
        !writeAllTo(out.fd(), output.data(), static_cast<size_t>(written))) {
      return std::nullopt;
    }
  }
  int last = 0;
  SecretBytes tag(kAesgcmTagSize);
  // The tag is taken only after the final step and is appended after the ciphertext. The file must
  // close cleanly before it is handed out.
  if (EVP_EncryptFinal_ex(context.get(), output.data(), &last) != 1 ||
      !writeAllTo(out.fd(), output.data(), static_cast<size_t>(last)) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1 ||
      !writeAllTo(out.fd(), tag.data(), tag.size()) || !out.close()) {
    return std::nullopt;
  }
  SecretText fragment;
  // Two hex digits for each of the 12 IV and 32 key bytes: 88.
  fragment.reserve(2 * (iv.size() + key.size()));
  appendHex(iv, fragment);
  appendHex(key, fragment);
  return EncryptedFile(out.release(), std::move(fragment));
}

std::string aesgcmLinkFor(const std::string& httpsUrl, const SecretText& fragment) {
  static const std::string kHttps = "https://";
  if (httpsUrl.compare(0, kHttps.size(), kHttps) != 0) return std::string();
  return kScheme + httpsUrl.substr(kHttps.size()) + "#" +
         std::string(fragment.data(), fragment.size());
}

}  // namespace tamberlin
