// UTF-8: checks, repairs and cuts for text nobody vouches for (downloaded files, exported notes).
//
// Contract
// - Pure functions, any thread; no allocation beyond the output string; nothing throws but
//   std::bad_alloc.
// - Valid means well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// - A repair keeps every valid character as it is and replaces every maximal stretch of bytes
//   that starts no valid character (a stray continuation byte, a truncated sequence, an overlong
//   form, a surrogate, a code point above U+10FFFF, a byte 0xF5..0xFF) with one U+FFFD
//   REPLACEMENT CHARACTER, as Unicode recommends ("maximal subparts").
#ifndef TAMBERLIN_BASE_UTF8_H_
#define TAMBERLIN_BASE_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamberlin {

// U+FFFD in UTF-8.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// True when all of `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// `bytes` repaired; unchanged when valid.
std::string validUtf8(std::string_view bytes);
// Appends validUtf8(bytes) to `out` (no copy of a valid input beyond the append).
void appendValidUtf8(std::string_view bytes, std::string* out);

// The length of the longest valid UTF-8 sequence at the start of `bytes` (0 when the first byte
// starts none), or 0 for an empty view. *codePoint gets its value when the length is not 0.
size_t utf8SequenceLength(std::string_view bytes, uint32_t* codePoint);

// Appends the UTF-8 form of `codePoint` (a surrogate or a value above U+10FFFF gives U+FFFD).
void appendCodePoint(uint32_t codePoint, std::string* out);

// The largest length <= maxBytes that does not split a character of the valid UTF-8 `text`.
size_t utf8PrefixLength(std::string_view text, size_t maxBytes);

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_UTF8_H_
