// Integers to text in bases 2 to 36, and text to integers as atoi reads them, without overflow.
#include "bot/common/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

using namespace tamberlin;

namespace {

TEST(FormatInteger, DigitsSignsAndBases) {
  struct Case {
    int32_t value;
    int base;
    const char* text;
  };
  const Case cases[] = {
      {0, 10, "0"},
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
      {-1, 2, "-1"},
      {35, 36, "z"},
      {-71, 36, "-1z"},
      {1234567, 10, "1234567"},
      {5, 1, ""},
      {5, 37, ""},
      {5, 0, ""},
      {-5, -10, ""},
  };
  for (const Case& c : cases) {
    char out[kFormatIntegerRoom];
    // Filling with 'X' makes the check see whether a terminator was written, including the empty
    // text for bases outside 2 to 36; the longest case, INT32_MIN in base 2, needs a sign, 32
    // digits and the terminator.
    std::fill(std::begin(out), std::end(out), 'X');
    // The result is expected to be the buffer passed in.
    EXPECT_EQ(formatInteger(c.value, out, c.base), out);
    EXPECT_STREQ(out, c.text) << c.value << " in base " << c.base;
  }
}

// Blanks and one sign may lead; reading stops at the first non-digit, so "- 5" and "0x1f" give 0,
// and values past the int32 range clamp to its ends.
TEST(LeadingInteger, ReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"7", 7},
      {"12abc", 12},
      {"  -3x", -3},
      {"\t+5", 5},
      {"abc", 0},
      {"", 0},
      {nullptr, 0},
      {"- 5", 0},
      {"0x1f", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-2147483649", INT32_MIN},
  };
  for (const Case& c : cases) {
    // A null text is printed as "(null)" because streaming a null char pointer is undefined.
    EXPECT_EQ(leadingInteger(c.text), c.value) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
