// OutgoingBuffer: bytes on their way to a socket, written without ever blocking the caller.
//
// Contract
// - append() takes any amount and never fails: the XMPP library must be able to hand over a
//   whole stanza at once. Whoever produces the bytes keeps the total small by asking
//   backlogged() before producing more; the buffer itself does not refuse.
// - flush(fd) writes as much as the socket accepts right now (never waits) and keeps the rest,
//   in order, for the next flush. Bytes leave in exactly the order they were appended.
// - Errors are values: flush() tells whether everything went, the socket is full for now, or
//   the socket failed (errno as the send left it).
// - Threads: one object, one thread (the chat thread).
#ifndef TAMBERLIN_CHAT_OUTGOING_BUFFER_H_
#define TAMBERLIN_CHAT_OUTGOING_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamberlin {

class OutgoingBuffer {
 public:
  // Above this many waiting bytes the producer should hold back.
  static constexpr size_t kDefaultBound = 64 * 1024;

  enum class Flush {
    kDrained,  // nothing is left
    kBlocked,  // the socket takes no more for now; wait until it is writable
    kFailed,   // the socket is broken; what is left will never go
  };

  explicit OutgoingBuffer(size_t bound = kDefaultBound) : bound_(bound) {}

  void append(const char* data, size_t size);
  void append(const std::string& data) { append(data.data(), data.size()); }
  Flush flush(int fd);
  // Drops what is waiting (the connection is gone).
  void clear();

  size_t pending() const { return data_.size() - offset_; }
  bool backlogged() const { return pending() >= bound_; }
  // Bytes the kernel has accepted since construction.
  uint64_t written() const { return written_; }

 private:
  size_t bound_;
  std::string data_;
  size_t offset_ = 0;  // bytes at the front of data_ already written
  uint64_t written_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_OUTGOING_BUFFER_H_
