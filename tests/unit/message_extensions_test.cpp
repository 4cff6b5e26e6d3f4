// Cutting code point ranges out of a body, as a reply's fallback names them, also from text that
// is not valid UTF-8.
#include "chat/message_extensions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tamberlin;

namespace {

TEST(MessageExtensionsTest, CodePointRangesCut) {
  const std::string e = "\xC3\xA9";            // é, 2 bytes
  const std::string cat = "\xF0\x9F\x90\x88";  // 🐈, 4 bytes
  const std::string stray = "\x80";            // a lone continuation byte
  struct Case {
    std::string name;
    std::string text;
    std::vector<CodePointRange> ranges;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"nothing to cut", "abc", {}, "abc"},
      {"all", "abc", {{std::nullopt, std::nullopt}}, ""},
      {"all of nothing", "", {{std::nullopt, std::nullopt}}, ""},
      {"empty range of nothing", "", {{0, 0}}, ""},
      {"past nothing", "", {{0, 1}}, std::nullopt},
      {"two-byte characters", e + e + "x" + e, {{1, 3}}, e + e},
      {"four-byte characters", cat + "ab" + cat, {{0, 2}}, "b" + cat},
      {"to the end", "ab" + cat, {{1, 3}}, "a"},
      {"past the end", "ab" + cat, {{1, 4}}, std::nullopt},
      {"start after end", "abc", {{2, 1}}, std::nullopt},
      {"a stray byte is one", "a" + stray + "bc", {{1, 2}}, "abc"},
      {"a cut-off character", "ab\xF0\x9F", {{2, 4}}, "ab"},
      {"in any order", "0123456789", {{8, 9}, {0, 2}, {4, 6}}, "23679"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutCodePointRanges(c.text, c.ranges), c.kept);
  }
}

}  // namespace
