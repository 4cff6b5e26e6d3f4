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

#include <string>

#include "chat/upload_slots.h"

namespace tamberlin {

inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kTransferTimeoutSeconds = 600;

bool uploadFile(const UploadSlot& slot, const std::string& path, const std::string& contentType,
                std::string* error);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_HTTP_UPLOAD_H_
