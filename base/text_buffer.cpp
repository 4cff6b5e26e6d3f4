/*
 * Keeps one heap copy of a C string, with its length held in 32 bits. Each assign first releases
 * the old copy, then measures, allocates with nothrow new and copies. Any failure leaves the
 * buffer unset and returns null, so text() and the returned pointer agree.
 */
#include "base/text_buffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace tamberlin {

namespace {

// The length is kept in 32 bits; a longer text is treated like storage that cannot be had.
constexpr size_t kMaxLength = std::numeric_limits<int32_t>::max();

}  // namespace

TextBuffer::TextBuffer(const char* text) {
  assign(text);
}

TextBuffer::~TextBuffer() {
  release();
}

void TextBuffer::release() {
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
}

const char* TextBuffer::assign(const char* text) {
  release();
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length > kMaxLength) return nullptr;
  data_ = new (std::nothrow) char[length + 1];
  if (data_ == nullptr) return nullptr;
  std::memcpy(data_, text, length + 1);
  length_ = static_cast<int32_t>(length);
  return data_;
}

const char* TextBuffer::assignJoined(const char* first, const char* second) {
  release();
  const size_t firstLength = first == nullptr ? 0 : std::strlen(first);
  const size_t secondLength = second == nullptr ? 0 : std::strlen(second);
  // The test is written as a subtraction so the sum cannot overflow: with firstLength at the
  // maximum, any nonempty second is refused.
  if (firstLength > kMaxLength || secondLength > kMaxLength - firstLength) return nullptr;
  const size_t length = firstLength + secondLength;
  data_ = new (std::nothrow) char[length + 1];
  if (data_ == nullptr) return nullptr;
  if (firstLength > 0) std::memcpy(data_, first, firstLength);
  if (secondLength > 0) std::memcpy(data_ + firstLength, second, secondLength);
  data_[length] = '\0';
  length_ = static_cast<int32_t>(length);
  return data_;
}

bool TextBuffer::isPrefixOf(const char* text) const {
  if (text == nullptr) return data_ == nullptr;
  // A buffer of length 0, set or unset, reads no bytes of data_ and matches any non-null text.
  if (length_ == 0) return true;
  return std::strncmp(data_, text, static_cast<size_t>(length_)) == 0;
}

}  // namespace tamberlin
