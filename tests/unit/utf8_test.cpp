// UTF-8 checks: what counts as valid, how invalid bytes are replaced, and where text may be cut.
#include "extract/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlin;

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string repaired;  // appendValidUtf8's output
};

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, ValidatesAndRepairsTheTableOfCases) {
  // Each invalid byte becomes one replacement. For example, the overlong "\xC0\xAF" gives two, and
  // the cut-off "\xE2\x82" at the end gives two.
  const std::vector<Utf8Case> cases = {
      {"Empty", "", true, ""},
      {"Ascii", "plain text", true, "plain text"},
      {"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"NulIsValid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"LoneLatin1Byte", "caf\xE9!", false, "caf" + kReplacement + "!"},
      {"ContinuationWithoutLead", "\x80x", false, kReplacement + "x"},
      {"OverlongSlash", "\xC0\xAF", false, kReplacement + kReplacement},
      {"OverlongThreeBytes", "\xE0\x80\xAF", false, kReplacement + kReplacement + kReplacement},
      {"Surrogate", "\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},
      {"AboveUnicode", "\xF4\x90\x80\x80", false,
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"CutAtEnd", "ok\xE2\x82", false, "ok" + kReplacement + kReplacement},
      {"LeadFollowedByAscii",
       "\xC3"
       "a",
       false, kReplacement + "a"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    // The "<" placed first shows that appendValidUtf8 adds to its output rather than overwriting
    // it.
    std::string repaired = "<";
    appendValidUtf8(c.bytes, &repaired);
    EXPECT_EQ(repaired, "<" + c.repaired);
    EXPECT_TRUE(isValidUtf8(repaired));
  }
}

TEST(Utf8, CodePointsEncodeAndBadOnesBecomeTheReplacement) {
  // The surrogate 0xD800 and 0x110000, one above the last code point, give the replacement.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, kReplacement},
      {0x110000, kReplacement},
  };
  for (const auto& [codePoint, expected] : cases) {
    std::string out;
    appendCodePoint(codePoint, &out);
    EXPECT_EQ(out, expected) << codePoint;
  }
}

TEST(Utf8, PrefixLengthNeverSplitsACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: 1+2+3+4 bytes
  // Each limit gives the longest prefix ending on a character boundary. For example, limit 5 falls
  // inside the € that spans bytes 3 to 5, so the result is 3.
  const std::vector<std::pair<size_t, size_t>> cases = {
      {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {100, 10},
  };
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(utf8PrefixLength(text, limit), expected) << limit;
  }
}

}  // namespace
