// UTF-8 checks and repairs for text that comes from files nobody vouches for.
//
// Contract
// - Pure functions; no allocation beyond the output string; safe from any thread.
// - Valid means well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#ifndef TAMBERLIN_EXTRACT_UTF8_H_
#define TAMBERLIN_EXTRACT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamberlin {

// True when all of `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// The length of the longest valid UTF-8 sequence at the start of `bytes` (0 when the first byte
// starts none), or 0 for an empty view. *codePoint gets its value when the length is not 0.
size_t utf8SequenceLength(std::string_view bytes, uint32_t* codePoint);

// Appends `bytes` to *out with every byte that starts no valid sequence replaced by U+FFFD.
void appendValidUtf8(std::string_view bytes, std::string* out);

// Appends the UTF-8 form of `codePoint` (a surrogate or a value above U+10FFFF gives U+FFFD).
void appendCodePoint(uint32_t codePoint, std::string* out);

// The largest length <= maxBytes that does not split a character of the valid UTF-8 `text`.
size_t utf8PrefixLength(std::string_view text, size_t maxBytes);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_UTF8_H_
