// TextBuffer: an owned, NUL-terminated byte string that is replaced only as a whole.
//
// Contract
// - States: unset (text() is null, length() is 0) or set (text() points to length() bytes plus a
//   NUL; the empty text is set with length 0).
// - Ownership: the buffer owns its storage (array new/delete). It is never copied; set one buffer
//   from another with assign(other.text()).
// - assign/assignJoined release the old storage before reading their arguments, so an argument
//   must never point into the buffer itself.
// - Allocation failure leaves the buffer unset and returns null; nothing throws.
// - Not thread-safe: one thread at a time.
#ifndef TAMBERLIN_BASE_TEXT_BUFFER_H_
#define TAMBERLIN_BASE_TEXT_BUFFER_H_

#include <cstdint>

namespace tamberlin {

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(const char* text);
  ~TextBuffer();

  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Frees the storage, if any; the buffer is unset afterwards.
  void release();

  // Replaces the content with a copy of `text`. A null text leaves the buffer unset.
  // Returns the new storage, or null.
  const char* assign(const char* text);

  // Replaces the content with `first` followed by `second` (either may be null). Always leaves a
  // set buffer when storage is available: two null texts give the empty text.
  const char* assignJoined(const char* first, const char* second);

  int32_t length() const { return length_; }
  const char* text() const { return data_; }

  // True when `text` begins with this buffer's whole text. A buffer of length 0 is a prefix of
  // every text; for a null `text` the result is true only when the buffer is unset.
  bool isPrefixOf(const char* text) const;

 private:
  char* data_ = nullptr;
  int32_t length_ = 0;
};

// The buffer's text, or "" when it is unset; never null.
inline const char* textOrEmpty(const TextBuffer& buffer) {
  return buffer.text() ? buffer.text() : "";
}

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_TEXT_BUFFER_H_
