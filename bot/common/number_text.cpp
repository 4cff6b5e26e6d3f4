#include "bot/common/number_text.h"

#include <climits>
#include <cstdlib>

namespace tamberlin {

namespace {

// Mirrored around '0' at position 35: a negative remainder picks the same digit as the positive
// one, so no value is ever negated and INT32_MIN needs no special case.
constexpr char kDigits[] =
    "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kZero = 35;
static_assert(sizeof kDigits == 72, "71 digits and the terminator");

}  // namespace

char* formatInteger(int32_t value, char* out, int base) {
  if (base < 2 || base > 36) {
    out[0] = '\0';
    return out;
  }
  const bool negative = value < 0;
  int length = 0;
  do {
    out[length++] = kDigits[kZero + value % base];  // % truncates towards zero: sign of value
    value /= base;
  } while (value != 0);
  if (negative) out[length++] = '-';
  out[length] = '\0';
  for (int low = 0, high = length - 1; low < high; ++low, --high) {
    const char swapped = out[low];
    out[low] = out[high];
    out[high] = swapped;
  }
  return out;
}

int32_t leadingInteger(const char* text) {
  if (text == nullptr) return 0;
  // strtoll skips white space and takes a sign like atoi, but reports overflow instead of
  // leaving it undefined.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace tamberlin
