// The text of web pages as the index receives it: character sets, broken markup, what is
// hidden, and pages far larger than the text limit.
#include "extract/html_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"

using namespace tamberlin;

namespace {

struct PageCase {
  const char* name;
  std::string page;
  std::string title;
  std::string body;
};

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

ExtractedText extracted(const std::string& page, size_t maxBodyBytes = 1 << 20) {
  ExtractedText text;
  EXPECT_EQ(extractHtmlText(page, maxBodyBytes, &text), ExtractionResult::kExtracted);
  return text;
}

TEST(HtmlText, ExtractsTheTableOfPages) {
  const std::vector<PageCase> cases = {
      // Character sets: declared, declared the old way, or guessed as browsers guess.
      {"MetaWindows1252",
       "<html><head><meta charset=\"windows-1252\"><title>Caf\xE9</title></head>"
       "<body><p>5 \x80 \x93quoted\x94</p></body></html>",
       "Caf\xC3\xA9", "5 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"MetaLatin1",
       "<meta charset=ISO-8859-1><p>\xE9t\xE9 \xA3"
       "5</p>",
       "",
       "\xC3\xA9t\xC3\xA9 \xC2\xA3"
       "5"},
      {"HttpEquivLatin1",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
       "</head><body>na\xEFve</body></html>",
       "", "na\xC3\xAFve"},
      {"MetaKoi8r", "<meta charset=koi8-r><p>\xD0\xD2\xC9\xD7\xC5\xD4</p>", "",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"NoCharsetUtf8", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>", "", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"NoCharsetLatin1", "<p>caf\xE9 cr\xE8me</p>", "", "caf\xC3\xA9 cr\xC3\xA8me"},
      // A declaration is believed: UTF-8 declared, Latin-1 bytes give replacement characters.
      {"DeclaredUtf8LatinBytes", "<meta charset=utf-8><p>caf\xE9</p>", "", "caf\xEF\xBF\xBD"},
      {"Utf16LittleEndian", std::string("\xFF\xFE<\0p\0>\0h\0\xE9\0", 12), "", "h\xC3\xA9"},
      // Broken markup, as the parser recovers it.
      {"BrokenNesting", "<p><b>bold <i>both</b> italic</i> plain</p>", "",
       "bold both italic plain"},
      {"UnclosedTags", "<title>T</title><p>one<p>two<div>three", "T", "one\ntwo\nthree"},
      // As browsers do, an unclosed title takes the rest of the page.
      {"UnclosedTitle", "<title>T<p>one", "T one", ""},
      {"StrayEndTags", "</div></p>word</b></html> more", "", "word\nmore"},
      {"UnclosedAttribute", "<p>before</p><a href=\"x>lost</a><p>after</p>", "", "before"},
      // Entities, named and numbered.
      {"Entities", "<p>&amp; &eacute; &#8364; &#x20AC; &lt;b&gt; &quot;q&quot;</p>", "",
       "& \xC3\xA9 \xE2\x82\xAC \xE2\x82\xAC <b> \"q\""},
      {"UnknownEntityStaysText", "<p>&nosuch; &amp</p>", "", "&nosuch; &amp"},
      // Only what a reader sees.
      {"ScriptOnly", "<html><head><script>var a = '<p>no</p>';</script></head></html>", "", ""},
      {"StyleNeverAppears",
       "<head><style>p { color: red }</style></head><body><style>.x{}</style><p>seen</p>", "",
       "seen"},
      {"CommentsHidden", "<p>a<!-- hidden -->b<!-- <p>also hidden</p> --></p>", "", "ab"},
      {"NoscriptAndTemplateHidden",
       "<p>a</p><noscript>enable scripts</noscript><template><p>t</p></template><p>b</p>", "",
       "a\nb"},
      {"HeadTextHidden", "<head><meta name=x content=y><title>T</title></head><p>b</p>", "T", "b"},
      {"TitleCollapsedAndNotInBody", "<title>  A \n\t B  </title><p>text</p>", "A B", "text"},
      {"EntitiesInTitle", "<title>Fish &amp; Chips</title>", "Fish & Chips", ""},
      {"SecondTitleIgnored", "<title>real</title><body><svg><title>icon</title></svg>x</body>",
       "real", "x"},
      // Layout: inline elements join, blocks and line breaks end lines, cells are set apart.
      {"InlineJoins", "<p>foo<b>bar</b> <i>baz</i></p>", "", "foobar baz"},
      {"BlocksAndBreaks", "<h1>Head</h1><p>one<br>two</p><ul><li>a<li>b</ul>", "",
       "Head\none\ntwo\na\nb"},
      {"TableCells", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "",
       "a b\nc"},
      {"NoBreakSpaces",
       "<p>a&nbsp;&nbsp;b\xC2\xA0"
       "c</p>",
       "", "a b c"},
      {"PreCollapsed", "<pre>  x\n\n   y  </pre>", "", "x y"},
      {"NulDoesNotEndThePage", std::string("<p>a\0b</p><p>c</p>", 18), "", "a b\nc"},
      {"Empty", "", "", ""},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractedText text = extracted(c.page);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
    EXPECT_TRUE(isValidUtf8(text.body));
  }
}

// A page's declared character set decides its words only when browsers would honour it.
TEST(HtmlText, ReadsTheTableOfDeclaredCharacterSets) {
  const std::vector<PageCase> cases = {
      {"Latin1Euro", "<meta charset=latin1><p>5 \x80</p>", "", "5 \xE2\x82\xAC"},
      {"Utf32DeclaredUtf8Text", "<meta charset=utf-32><p>caf\xC3\xA9</p>", "", "caf\xC3\xA9"},
      {"Ucs2DeclaredUtf8Text", "<meta charset=ucs-2><p>caf\xC3\xA9</p>", "", "caf\xC3\xA9"},
      {"Utf7NotDecoded", "<meta charset=utf-7><p>+AGEAYgBj-</p>", "", "+AGEAYgBj-"},
      {"UnknownLabelIgnored", "<meta charset=foo><p>caf\xE9</p>", "", "caf\xC3\xA9"},
      {"ShiftJis", "<meta charset=x-sjis><p>\x93\xFA\x96\x7B</p>", "", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Gb2312", "<meta charset=gb2312><p>\xD6\xD0\xCE\xC4</p>", "", "\xE4\xB8\xAD\xE6\x96\x87"},
      // Markup could hide in these; the page gives one replacement character and nothing else.
      {"Iso2022Kr", "<meta charset=iso-2022-kr><title>t</title><p>words</p>", "", "\xEF\xBF\xBD"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractedText text = extracted(c.page);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
  }
}

TEST(HtmlText, StopsAtTheLimitBetweenCharacters) {
  std::string page = "<title>t</title><p>";
  for (int i = 0; i < 1000; ++i) page += "\xE2\x82\xAC ";  // "€ " a thousand times
  const ExtractedText text = extracted(page, 100);
  EXPECT_TRUE(isValidUtf8(text.body));
  EXPECT_LE(text.body.size(), 100u);
  EXPECT_GE(text.body.size(), 96u);
  EXPECT_TRUE(startsWith(text.body, "\xE2\x82\xAC \xE2\x82\xAC"));
}

TEST(HtmlText, HugeSingleLine) {
  std::string page = "<html><body><p>";
  while (page.size() < 8 * 1024 * 1024) page += "word&amp;word ";
  page += "</p></body></html>";
  const size_t limit = 4 * 1024 * 1024;
  const ExtractedText text = extracted(page, limit);
  EXPECT_LE(text.body.size(), limit);
  EXPECT_GE(text.body.size(), limit - 20);
  EXPECT_EQ(text.body.find('\n'), std::string::npos);
  EXPECT_TRUE(startsWith(text.body, "word&word word&word "));
}

// Elements left open pile up; beyond the depth limit the rest of the page is dropped, so that
// end tags matching none of them cannot keep the parser busy for hours.
TEST(HtmlText, DeepNestingStopsAtTheDepthLimit) {
  std::string page = "<html><body><p>start</p>";
  const int opened = kMaxElementDepth + 100;
  for (int i = 0; i < opened; ++i) page += "<span>s" + std::to_string(i);
  for (int i = 0; i < 100000; ++i) page += "</p>";
  page += "<p>end</p>";
  const ExtractedText text = extracted(page);
  EXPECT_TRUE(startsWith(text.body, "start\ns0s1s2"));
  // html and body count too: the last span kept is the one at the limit.
  EXPECT_NE(text.body.find("s" + std::to_string(kMaxElementDepth - 3)), std::string::npos);
  EXPECT_EQ(text.body.find("s" + std::to_string(kMaxElementDepth - 1)), std::string::npos);
  EXPECT_EQ(text.body.find("end"), std::string::npos);

  std::string deepButClosed = "<p>";
  for (int i = 0; i < kMaxElementDepth - 10; ++i) deepButClosed += "<b>";
  deepButClosed += "deep";
  for (int i = 0; i < kMaxElementDepth - 10; ++i) deepButClosed += "</b>";
  for (int i = 0; i < 3 * kMaxElementDepth; ++i) deepButClosed += "<i>x</i>";
  EXPECT_EQ(extracted(deepButClosed + "<p>end").body.substr(0, 5), "deepx");
  EXPECT_NE(extracted(deepButClosed + "<p>end").body.find("\nend"), std::string::npos);
}

// A 20 MB page (the parent's limits allow far less memory than a tree of it would take) gives
// its text up to the limit, in order, every paragraph whole until the cut.
TEST(HtmlText, TwentyMegabytePage) {
  std::string page = "<!DOCTYPE html><html><head><title>Big</title></head><body>\n";
  int paragraphs = 0;
  while (page.size() < 20 * 1024 * 1024) {
    page += "<div class=\"c\"><p>paragraph " + std::to_string(paragraphs++) +
            " <a href=\"/x\">link</a> <span>caf\xC3\xA9</span></p></div>\n";
  }
  page += "</body></html>";
  const size_t limit = 4 * 1024 * 1024;
  const ExtractedText text = extracted(page, limit);
  EXPECT_EQ(text.title, "Big");
  EXPECT_LE(text.body.size(), limit);
  EXPECT_GE(text.body.size(), limit - 40);
  EXPECT_TRUE(isValidUtf8(text.body));
  EXPECT_TRUE(startsWith(text.body, "paragraph 0 link caf\xC3\xA9\nparagraph 1 link"));
  // The last whole line is the paragraph its position says.
  const size_t lastLineStart = text.body.rfind('\n', text.body.rfind('\n') - 1) + 1;
  const std::string lastWhole =
      text.body.substr(lastLineStart, text.body.rfind('\n') - lastLineStart);
  const size_t lines = static_cast<size_t>(std::count(text.body.begin(), text.body.end(), '\n'));
  EXPECT_EQ(lastWhole, "paragraph " + std::to_string(lines - 1) + " link caf\xC3\xA9");
}

}  // namespace
