// Which character set a page declares, and which one it is read in.
#include "extract/html_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlin;

namespace {

struct DeclarationCase {
  const char* name;
  std::string page;
  std::string declared;
};

TEST(HtmlCharset, FindsTheDeclarationOfTheTableOfCases) {
  const std::vector<DeclarationCase> cases = {
      {"None", "<html><head><title>t</title></head></html>", ""},
      {"MetaCharset", "<meta charset=\"windows-1252\">", "windows-1252"},
      {"MetaCharsetUnquotedUpperCase", "<META CHARSET=ISO-8859-1>", "iso-8859-1"},
      {"MetaCharsetSingleQuotesAndBlanks", "<meta charset = ' utf-8 ' />", "utf-8"},
      {"HttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">",
       "iso-8859-1"},
      {"HttpEquivAfterContent", "<meta content='text/html;charset=koi8-r' http-equiv=content-type>",
       "koi8-r"},
      {"HttpEquivQuotedCharset",
       "<meta http-equiv=\"content-type\" content='text/html; charset=\"euc-jp\"'>", "euc-jp"},
      {"ContentWithoutHttpEquiv", "<meta content=\"text/html; charset=koi8-r\">", ""},
      {"OtherHttpEquiv", "<meta http-equiv=refresh content=\"5; charset=koi8-r\">", ""},
      {"CharsetWinsOverContent",
       "<meta http-equiv=content-type content=\"text/html; charset=koi8-r\" charset=utf-8>",
       "utf-8"},
      {"FirstDeclarationWins", "<meta charset=koi8-r><meta charset=utf-8>", "koi8-r"},
      {"InsideComment", "<!-- <meta charset=koi8-r> --><meta charset=utf-8>", "utf-8"},
      {"InsideAttributeValue", "<a title='<meta charset=koi8-r>'>x</a><meta charset=utf-8>",
       "utf-8"},
      {"MetaPrefixIsNoMeta", "<metadata charset=koi8-r><meta charset=utf-8>", "utf-8"},
      {"AfterScriptText", "<script>if (a < b) x();</script><meta charset=koi8-r>", "koi8-r"},
      {"BeyondWindow",
       "<p>" + std::string(kCharsetDeclarationWindow, 'x') + "<meta charset=koi8-r>", ""},
      {"UnclosedComment", "<!-- <meta charset=koi8-r>", ""},
  };
  for (const DeclarationCase& c : cases) {
    EXPECT_EQ(declaredHtmlCharset(c.page), c.declared) << c.name;
  }
}

TEST(HtmlCharset, ChoosesHowToReadTheTableOfPages) {
  const std::vector<DeclarationCase> cases = {
      {"Utf8ByteOrderMark", "\xEF\xBB\xBF<meta charset=koi8-r>", "UTF-8"},
      {"Utf16LeByteOrderMark", "\xFF\xFE<\0h\0", "UTF-16LE"},
      {"Utf16BeByteOrderMark", "\xFE\xFF\0<\0h", "UTF-16BE"},
      {"Latin1ReadAsWindows1252", "<meta charset=iso-8859-1>", "WINDOWS-1252"},
      {"AsciiReadAsWindows1252", "<meta charset=us-ascii>", "WINDOWS-1252"},
      {"Utf16DeclarationReadAsUtf8", "<meta charset=utf-16>", "UTF-8"},
      {"Gb2312ReadAsGb18030", "<meta charset=gb2312>", "GB18030"},
      {"OtherKnownCharset", "<meta charset=koi8-r>", "KOI8-R"},
      {"UnknownLabelValidUtf8", "<meta charset=no-such-set>caf\xC3\xA9", "UTF-8"},
      {"UnknownLabelLatin1Bytes", "<meta charset=no-such-set>caf\xE9", "WINDOWS-1252"},
      {"LabelWithOddCharacters", "<meta charset='utf-8/../x'>caf\xE9", "WINDOWS-1252"},
      {"NoneValidUtf8", "<p>caf\xC3\xA9</p>", "UTF-8"},
      {"NoneLatin1Bytes", "<p>caf\xE9</p>", "WINDOWS-1252"},
  };
  for (const DeclarationCase& c : cases) {
    EXPECT_EQ(htmlCharset(c.page), c.declared) << c.name;
  }
}

}  // namespace
