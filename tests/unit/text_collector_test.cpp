// TextCollector: white space, blocks, repairs and the byte limit, as the index receives them.
#include "extract/text_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/utf8.h"

using namespace tamberlin;

namespace {

const std::string kBlock = "<end of block>";

struct CollectCase {
  const char* name;
  std::vector<std::string> pieces;  // kBlock ends a block, anything else is appended
  std::string expected;
  size_t maxBytes = 1000;
  TextCollector::Lines lines = TextCollector::Lines::kMany;
  bool full = false;
};

TEST(TextCollector, CollectsTheTableOfCases) {
  // Runs of white space, including Unicode spaces, control characters and NUL, become one blank,
  // and a byte order mark vanishes. Block ends in a row give one line end, with none at the start
  // or end, and a line end replaces a pending blank. Invalid bytes become U+FFFD. With kOne, block
  // ends and line breaks become blanks. Once a piece would exceed maxBytes, the collector is full
  // and keeps only what fitted before it.
  const std::vector<CollectCase> cases = {
      {"CollapsesWhiteSpace", {"  a \t b\r\n\f c  "}, "a b c"},
      {"PiecesJoinWithoutBlank", {"foo", "bar", " baz"}, "foobar baz"},
      {"BlankAcrossPieces", {"foo ", " ", " bar"}, "foo bar"},
      {"BlocksMakeOneLineEnd", {"one", kBlock, kBlock, " ", kBlock, "two"}, "one\ntwo"},
      {"NoLineEndAtStartOrEnd", {kBlock, " ", "one", kBlock, "  "}, "one"},
      {"LineEndWinsOverBlank", {"one ", kBlock, " two"}, "one\ntwo"},
      {"UnicodeSpaces",
       {"a\xC2\xA0\xC2\xA0"
        "b\xE3\x80\x80"
        "c\xE2\x80\x83"
        "d"},
       "a b c d"},
      {"ControlCharactersSeparate",
       {"a\x01"
        "b\x7F"
        "c\xC2\x85"
        "d"},
       "a b c d"},
      {"NulSeparates", {std::string("a\0b", 3)}, "a b"},
      {"ByteOrderMarkVanishes", {"\xEF\xBB\xBFword\xEF\xBB\xBF"}, "word"},
      {"InvalidBytesReplaced",
       {"\xFF"
        "ab\xC3"},
       "\xEF\xBF\xBD"
       "ab\xEF\xBF\xBD"},
      {"OneLineMakesBlocksBlanks",
       {"A", kBlock, "B\nC"},
       "A B C",
       1000,
       TextCollector::Lines::kOne},
      {"FitsExactly", {"ab cd"}, "ab cd", 5},
      // "ab €" needs 6 bytes: the euro sign is dropped whole, not cut.
      {"CutBeforeCharacter", {"ab \xE2\x82\xAC"}, "ab", 5, TextCollector::Lines::kMany, true},
      {"NothingAfterFull", {"abcdef", "g"}, "abcd", 4, TextCollector::Lines::kMany, true},
      // A later, shorter character would fit, but the text must stay a prefix of the whole.
      {"StaysAPrefix", {"abc", "\xE2\x82\xAC", "d"}, "abc", 5, TextCollector::Lines::kMany, true},
      {"ZeroLimit", {"a"}, "", 0, TextCollector::Lines::kMany, true},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a fresh collector with its own limit and line mode.
    TextCollector collector(c.maxBytes, c.lines);
    for (const std::string& piece : c.pieces) {
      if (piece == kBlock) {
        collector.endBlock();
      } else {
        collector.append(piece);
      }
    }
    EXPECT_EQ(collector.full(), c.full);
    EXPECT_EQ(collector.text(), c.expected);
    // Every case must stay within its limit and remain valid UTF-8.
    EXPECT_LE(collector.text().size(), c.maxBytes);
    EXPECT_TRUE(isValidUtf8(collector.text()));
  }
}

TEST(TextCollector, TakeHandsOverAndStartsAfresh) {
  TextCollector collector(100);
  collector.append("first ");
  // The trailing blank of "first " is dropped when the text is taken, and the collector starts
  // empty again.
  EXPECT_EQ(collector.take(), "first");
  EXPECT_TRUE(collector.empty());
  collector.append("second");
  EXPECT_EQ(collector.take(), "second");
}

}  // namespace
