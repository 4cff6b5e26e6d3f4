// Quoting user text as an SQL string literal.
#include "bot/common/sql_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamberlin;

namespace {

TEST(QuoteSql, DoublesEverySingleQuote) {
  // A null pointer yields nullopt, while the empty string yields an empty string, so callers can
  // tell missing text from empty text.
  EXPECT_EQ(quoteSql(nullptr), std::nullopt);
  EXPECT_EQ(quoteSql(""), std::string());
  EXPECT_EQ(quoteSql("''"), std::string("''''"));
  EXPECT_EQ(quoteSql("it's"), std::string("it''s"));
  // Backslashes are not escape characters here; only the quote is doubled.
  EXPECT_EQ(quoteSql("back\\slash\\'"), std::string("back\\slash\\''"));
  // Bytes above ASCII pass through unchanged.
  EXPECT_EQ(quoteSql("Gr\xC3\xBC\xC3\x9F"
                     "e"),
            std::string("Gr\xC3\xBC\xC3\x9F"
                        "e"));
}

}  // namespace
