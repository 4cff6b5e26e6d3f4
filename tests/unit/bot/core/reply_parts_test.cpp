// Long texts cut into numbered parts a server takes: at line breaks where they fit, else at
// character boundaries, never inside a character.
#include "bot/core/reply_parts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/utf8.h"

using namespace tamberlin;

namespace {

using Parts = std::vector<std::string>;

TEST(ReplyParts, Table) {
  struct Case {
    const char* what;
    std::string text;
    size_t maxBytes;
    Parts parts;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const Case cases[] = {
      {"fits: unchanged", "short", 64, {"short"}},
      {"exactly the size: unchanged", std::string(64, 'a'), 64, {std::string(64, 'a')}},
      {"empty", "", 64, {""}},
      {"cut at the line break that fits, which is dropped",
       std::string(30, 'a') + "\n" + std::string(30, 'b') + "\n" + std::string(30, 'c'),
       64,
       {"(1/3) " + std::string(30, 'a'), "(2/3) " + std::string(30, 'b'),
        "(3/3) " + std::string(30, 'c')}},
      {"the last line break that fits, so two short lines share a part",
       "aaaa\nbbbb\n" + std::string(56, 'c'),
       64,
       {"(1/2) aaaa\nbbbb", "(2/2) " + std::string(56, 'c')}},
      {"one long line: cut where it fits",
       std::string(100, 'x'),
       64,
       {"(1/2) " + std::string(58, 'x'), "(2/2) " + std::string(42, 'x')}},
      {"never inside a character",
       std::string(57, 'x') + euro + "yyyyy",
       64,
       {"(1/2) " + std::string(57, 'x'), "(2/2) " + euro + "yyyyy"}},
      {"blanks stay as they are",
       std::string(58, ' ') + "  tail ",
       64,
       {"(1/2) " + std::string(58, ' '), "(2/2)   tail "}},
      {"a line break right at the end leaves no empty part",
       std::string(30, 'a') + "\n" + std::string(58, 'b') + "\n",
       64,
       {"(1/2) " + std::string(30, 'a'), "(2/2) " + std::string(58, 'b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replyParts(c.text, c.maxBytes), c.parts);
  }
}

// A huge line of multi-byte characters: every part within the size, valid UTF-8, numbered in
// order with the count's digits, and together the whole text.
TEST(ReplyParts, OneHugeLineOfMultiByteCharacters) {
  std::string text;
  const char* const characters[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x8E\x89"};
  for (size_t i = 0; text.size() < 300 * 1000; ++i) text += characters[i % 4];
  const Parts parts = replyParts(text, 1000);
  ASSERT_GE(parts.size(), 300u);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(parts[i].size(), 1000u);
    const std::string number =
        "(" + std::to_string(i + 1) + "/" + std::to_string(parts.size()) + ") ";
    ASSERT_EQ(parts[i].compare(0, number.size(), number), 0) << parts[i].substr(0, 20);
    const std::string piece = parts[i].substr(number.size());
    EXPECT_TRUE(isValidUtf8(piece));
    joined += piece;
  }
  EXPECT_EQ(joined, text);
}

// Around the count that takes one more digit, the numbering still fits.
TEST(ReplyParts, NumberingFitsWhenTheCountGrowsADigit) {
  for (size_t length = 9 * 58 - 3; length <= 10 * 58 + 3; ++length) {
    SCOPED_TRACE(length);
    const Parts parts = replyParts(std::string(length, 'x'), 64);
    for (const std::string& part : parts) EXPECT_LE(part.size(), 64u);
    std::string joined;
    for (const std::string& part : parts) joined += part.substr(part.find(") ") + 2);
    EXPECT_EQ(joined, std::string(length, 'x'));
  }
}

// Each part names the note the text named; a text that had its stanza id keeps it on its first
// part; the texts within the size pass unchanged, in order; splitting again changes nothing.
TEST(ReplyParts, SplitRepliesKeepsNotesIdsAndOrder) {
  std::deque<Reply> replies = {
      {"before", 0, ""},
      {std::string(100, 'n'), 7, "b42"},
      {std::string(100, 'p'), 0, ""},
      {"Show finished.", 0, ""},
  };
  const std::deque<Reply> split = splitReplies(replies, 64);
  ASSERT_EQ(split.size(), 6u);
  EXPECT_EQ(split[0].text, "before");
  EXPECT_EQ(split[1].note, 7);
  EXPECT_EQ(split[1].id, "b42");
  EXPECT_EQ(split[2].note, 7);
  EXPECT_EQ(split[2].id, "");
  EXPECT_EQ(split[3].note, 0);
  EXPECT_EQ(split[3].text.substr(0, 6), "(1/2) ");
  EXPECT_EQ(split[5].text, "Show finished.");

  const std::deque<Reply> again = splitReplies(split, 64);
  ASSERT_EQ(again.size(), split.size());
  for (size_t i = 0; i < split.size(); ++i) EXPECT_EQ(again[i].text, split[i].text);
}

// The default size leaves room for the worst escaping: every byte of a part written as &apos;.
TEST(ReplyParts, DefaultSizeStaysFarBelowTheServersLimit) {
  const Parts parts = replyParts(std::string(100 * 1000, '\''));
  for (const std::string& part : parts) EXPECT_LE(part.size() * 6 + 1024, 256u * 1024 / 2);
}

}  // namespace
