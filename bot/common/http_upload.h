// Uploading a file to an upload slot: one HTTPS PUT with libcurl.
//
// Contract
// - HTTPS only (the protocols are limited to https, redirects too); the server's certificate
//   is checked against the system's CA bundle and its name, as for the chat connection.
// - Sends the file's bytes with Content-Length and Content-Type, and the slot's headers.
//   Success is a 2xx answer. Connecting may take kConnectTimeoutSeconds; the whole upload
//   kTransferTimeoutSeconds; a transfer slower than 1 kB/s for a minute is given up.
// - Blocks: run it on a worker, never on the chat thread. Any thread; nothing shared but
//   libcurl's global setup, done once.
// - Errors are values: false with a one-line reason in `error`.
#ifndef TAMBERLIN_BOT_COMMON_HTTP_UPLOAD_H_
#define TAMBERLIN_BOT_COMMON_HTTP_UPLOAD_H_

#include <cstdint>
#include <functional>
#include <string>

#include "chat/upload_slots.h"

namespace tamberlin {

inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kTransferTimeoutSeconds = 600;

bool uploadFile(const UploadSlot& slot, const std::string& path, const std::string& contentType,
                std::string* error);

// What a file going to the owner is uploaded as. In an encrypted chat it goes encrypted
// (AES-256-GCM with a key of its own, its tag appended: an aesgcm:// link), as an opaque
// application/octet-stream of the file's size plus the tag; otherwise as it is.
struct OwnerUpload {
  bool encrypted = false;
  uint64_t size = 0;
  std::string contentType;
};
OwnerUpload ownerUpload(bool encrypted, uint64_t fileSize, const std::string& contentType);

using FileUploader = std::function<bool(const UploadSlot&, const std::string& path,
                                        const std::string& contentType, std::string* error)>;

// Uploads the file at `path` to `slot` as `upload` says and gives the link the owner fetches it
// at in `link`: the slot's GET link, or for an encrypted upload "aesgcm://host/path#IV+KEY" (the
// file encrypted first into a temporary file beside it, removed afterwards; the key is in no
// error text). False with a one-line reason in `error`. Blocks, like uploadFile(), which is
// `uploader` unless a test stands in for the server.
bool uploadForOwner(const UploadSlot& slot, const std::string& path, const OwnerUpload& upload,
                    std::string* link, std::string* error,
                    const FileUploader& uploader = uploadFile);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_HTTP_UPLOAD_H_
