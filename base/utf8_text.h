// Valid UTF-8 out of any bytes, for texts that leave the program in a document (exports).
//
// Contract
// - validUtf8() gives its input unchanged when it is valid UTF-8; otherwise every maximal
//   stretch of bytes that starts no valid character (a stray continuation byte, a truncated
//   sequence, an overlong form, a surrogate, a code point above U+10FFFF, a byte 0xF5..0xFF)
//   becomes one U+FFFD REPLACEMENT CHARACTER, as Unicode recommends ("maximal subparts"). The
//   valid characters around it stay as they are.
// - Pure functions, any thread; nothing throws but std::bad_alloc.
#ifndef TAMBERLIN_BASE_UTF8_TEXT_H_
#define TAMBERLIN_BASE_UTF8_TEXT_H_

#include <string>
#include <string_view>

namespace tamberlin {

// U+FFFD in UTF-8.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

bool isValidUtf8(std::string_view bytes);
std::string validUtf8(std::string_view bytes);
// Appends validUtf8(bytes) to `out` (no copy of a valid input beyond the append).
void appendValidUtf8(std::string_view bytes, std::string* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_UTF8_TEXT_H_
