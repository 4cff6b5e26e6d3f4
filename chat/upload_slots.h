// UploadSlots: asks the owner's server for a place to upload a file to (HTTP file upload), so
// that the bot can hand the owner a link instead of a path on its own machine.
//
// Contract
// - Threads: the chat thread only, like every other use of the connection. The callback of
//   requestSlot() runs on the chat thread too, exactly once: with a slot, or with none and a
//   reason (no service, refused, no answer in time, connection lost).
// - available() tells whether the server offered an upload service on this login, and whether
//   a file of `size` bytes is within the size the service announced; maxFileSize() is that size
//   (none: no service, or it announced no limit).
// - The real one is HttpUploadService (chat/http_upload_service.h); unit tests of the bot stand
//   in for it.
#ifndef TAMBERLIN_CHAT_UPLOAD_SLOTS_H_
#define TAMBERLIN_CHAT_UPLOAD_SLOTS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamberlin {

// Where to PUT the file (with these headers) and where it can be fetched afterwards.
struct UploadSlot {
  std::string putUrl;
  std::vector<std::pair<std::string, std::string>> putHeaders;
  std::string getUrl;
};

class UploadSlots {
 public:
  using SlotCallback = std::function<void(std::optional<UploadSlot> slot, std::string reason)>;

  virtual ~UploadSlots() = default;
  virtual bool available(uint64_t size) const = 0;
  virtual std::optional<uint64_t> maxFileSize() const { return std::nullopt; }
  virtual void requestSlot(const std::string& fileName, uint64_t size,
                           const std::string& contentType, SlotCallback done) = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_UPLOAD_SLOTS_H_
