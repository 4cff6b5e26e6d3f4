// FakeUploadSlots: the server's upload service as the bot sees it, for tests without a server:
// offered or not, its size limit, and the slot it gives (none: refused). Records what it was
// asked.
#ifndef TAMBERLIN_TESTS_UNIT_FAKE_UPLOAD_SLOTS_H_
#define TAMBERLIN_TESTS_UNIT_FAKE_UPLOAD_SLOTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/upload_slots.h"

class FakeUploadSlots : public tamberlin::UploadSlots {
 public:
  struct Request {
    std::string fileName;
    uint64_t size;
    std::string contentType;
  };
  bool offered = true;
  std::optional<uint64_t> limit;  // none: the server names no limit
  std::optional<tamberlin::UploadSlot> answer;
  std::vector<Request> requests;

  bool available(uint64_t size) const override { return offered && (!limit || size <= *limit); }
  std::optional<uint64_t> maxFileSize() const override { return offered ? limit : std::nullopt; }
  void requestSlot(const std::string& fileName, uint64_t size, const std::string& contentType,
                   SlotCallback done) override {
    requests.push_back({fileName, size, contentType});
    done(answer, answer ? "" : "refused");
  }
};

#endif  // TAMBERLIN_TESTS_UNIT_FAKE_UPLOAD_SLOTS_H_
