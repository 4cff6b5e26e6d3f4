/*
 * Sends a local file to an upload slot's PUT link with a single blocking libcurl request, and
 * picks and performs the form a file takes on its way to the owner. uploadFile() opens the file,
 * takes its size for the Content-Length, builds the header list, and counts only a finished
 * transfer with a 2xx status as success. ownerUpload() decides the plain or encrypted form, and
 * uploadForOwner() carries that decision out. For the encrypted form it writes an encrypted copy
 * first, hands that copy to the uploader, and builds the aesgcm link from the slot's GET link.
 */
#include "bot/common/http_upload.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "chat/omemo/aesgcm_file.h"

namespace tamberlin {

namespace {

// Owns the curl handle and its header list together, so every early return frees both; the handle
// may be null when curl_easy_init fails, which uploadFile checks before use.
struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

struct OpenFile {
  std::FILE* file;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
};

// The answer's body is of no use (and must not reach the console, curl's default).
size_t discard(char* /*data*/, size_t size, size_t count, void* /*context*/) {
  return size * count;
}

// On failure curl_slist_append returns null and leaves the old list whole, so easy->headers stays
// valid and is still freed by the destructor.
bool addHeader(EasyHandle* easy, const std::string& line) {
  curl_slist* more = curl_slist_append(easy->headers, line.c_str());
  if (more == nullptr) return false;
  easy->headers = more;
  return true;
}

}  // namespace

bool uploadFile(const UploadSlot& slot, const std::string& path, const std::string& contentType,
                std::string* error) {
  // Not thread-safe in every libcurl: once, before the first handle.
  static std::once_flag globalSetup;
  std::call_once(globalSetup, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // The fstat size becomes CURLOPT_INFILESIZE_LARGE, so curl sends a Content-Length instead of a
  // chunked body.
  OpenFile file{std::fopen(path.c_str(), "rb")};
  struct stat facts {};
  if (file.file == nullptr || ::fstat(::fileno(file.file), &facts) != 0) {
    *error = "cannot read " + path;
    return false;
  }
  EasyHandle easy;
  if (easy.handle == nullptr) {
    *error = "cannot start an upload";
    return false;
  }
  // The && chain stops adding headers after the first failed append, and a single flag reports any
  // of them.
  bool ok = addHeader(&easy, "Content-Type: " + contentType);
  for (const auto& [name, value] : slot.putHeaders)
    ok = ok && addHeader(&easy, name + ": " + value);
  // curl would wait for "100 Continue" first; a service that does not send it costs a second.
  ok = ok && addHeader(&easy, "Expect:");
  if (!ok) {
    *error = "out of memory";
    return false;
  }
  // curl writes its own failure text here during curl_easy_perform, so the buffer must live until
  // then; when it stays empty, curl_easy_strerror supplies the reason instead.
  char message[CURL_ERROR_SIZE] = "";
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, slot.putUrl.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // No read callback is set, so curl reads the body straight from this FILE* with fread.
  curl_easy_setopt(h, CURLOPT_READDATA, file.file);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(facts.st_size));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  // A transfer averaging under 1024 bytes per second for 60 seconds in a row is aborted with a
  // time-out error.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // Worker threads: no signals for time-outs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) {
    *error = message[0] != '\0' ? message : curl_easy_strerror(result);
    return false;
  }
  // A transfer can succeed at the curl level while the server refuses it: a 413 gives "the upload
  // server answered 413", and 201 counts as success.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    *error = "the upload server answered " + std::to_string(status);
    return false;
  }
  return true;
}

// For example, a 1000-byte file in an encrypted chat is announced as 1000 + kAesgcmTagSize bytes,
// because the tag is appended to the ciphertext.
OwnerUpload ownerUpload(bool encrypted, uint64_t fileSize, const std::string& contentType) {
  if (!encrypted) return {false, fileSize, contentType};
  // The server sees bytes without meaning; the client reads the kind from the name once decrypted.
  return {true, fileSize + kAesgcmTagSize, "application/octet-stream"};
}

bool uploadForOwner(const UploadSlot& slot, const std::string& path, const OwnerUpload& upload,
                    std::string* link, std::string* error, const FileUploader& uploader) {
  if (!upload.encrypted) {
    if (!uploader(slot, path, upload.contentType, error)) return false;
    *link = slot.getUrl;
    return true;
  }
  // This link is built only to learn whether the GET link can take the aesgcm form; an empty
  // result stops before any file is encrypted.
  const std::string encryptedLink = aesgcmLinkFor(slot.getUrl, SecretText());
  if (encryptedLink.empty()) {
    *error = "the upload server's link is not https";
    return false;
  }
  // The encrypted copy goes into the source's own folder: "notes/a.pdf" gives "notes", and a bare
  // "a.pdf" gives ".".
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Removed when it goes out of scope, uploaded or not.
  std::optional<EncryptedFile> encrypted = encryptFile(path, folder);
  if (!encrypted) {
    *error = "cannot encrypt " + path;
    return false;
  }
  // The encrypted copy is what goes up; its key appears only in the link built after a successful
  // upload.
  if (!uploader(slot, encrypted->path(), upload.contentType, error)) return false;
  *link = aesgcmLinkFor(slot.getUrl, encrypted->fragment());
  return true;
}

}  // namespace tamberlin
