// Integers to text and back, the way the command language and its SQL statements need them.
//
// Contract: pure functions, any thread, no allocation, nothing throws.
#ifndef TAMBERLIN_BOT_COMMON_NUMBER_TEXT_H_
#define TAMBERLIN_BOT_COMMON_NUMBER_TEXT_H_

#include <cstdint>

namespace tamberlin {

// Room for any value in any base: a sign, 32 binary digits and the terminator.
constexpr int kFormatIntegerRoom = 34;

// Writes `value` in `base` (2 to 36, digits above 9 in lower case, '-' before a negative value)
// into `out` and returns `out`. Any other base gives the empty text. `out` must hold
// kFormatIntegerRoom bytes (12 are enough in base 10). INT32_MIN is written whole.
char* formatInteger(int32_t value, char* out, int base);

// The leading decimal integer of `text`, read like atoi: leading white space, an optional sign,
// the digits that follow; 0 when no digit comes first or `text` is null. A value outside the
// 32-bit range gives the nearest bound instead of overflowing.
int32_t leadingInteger(const char* text);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_NUMBER_TEXT_H_
