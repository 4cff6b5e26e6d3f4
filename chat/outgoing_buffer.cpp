#include "chat/outgoing_buffer.h"

#include <sys/socket.h>

#include <cerrno>

namespace tamberlin {

namespace {

// Written bytes are cut off the front only once they are this many, so a trickle of small
// writes does not move the rest of the buffer each time.
constexpr size_t kCompactAt = 16 * 1024;

}  // namespace

void OutgoingBuffer::append(const char* data, size_t size) {
  data_.append(data, size);
}

OutgoingBuffer::Flush OutgoingBuffer::flush(int fd) {
  Flush result = Flush::kDrained;
  while (pending() > 0) {
    const ssize_t sent = ::send(fd, data_.data() + offset_, pending(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      offset_ += static_cast<size_t>(sent);
      written_ += static_cast<uint64_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    result =
        sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Flush::kBlocked : Flush::kFailed;
    break;
  }
  if (pending() == 0) {
    data_.clear();
    offset_ = 0;
  } else if (offset_ >= kCompactAt) {
    data_.erase(0, offset_);
    offset_ = 0;
  }
  return result;
}

void OutgoingBuffer::clear() {
  data_.clear();
  offset_ = 0;
}

}  // namespace tamberlin
