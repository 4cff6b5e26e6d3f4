// Which character set a page declares, and which one it is read in.
#include "extract/html_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/charset_decoder.h"
#include "extract/encoding_labels.h"

using namespace tamberlin;

namespace {

// The page and the expected string; in the first test this is the declared label, and in the
// others it is the decoder name chosen.
struct DeclarationCase {
  const char* name;
  std::string page;
  std::string declared;
};

TEST(HtmlCharset, FindsTheDeclarationOfTheTableOfCases) {
  // Labels come back lower-cased and trimmed. A content attribute counts only next to
  // http-equiv=content-type, in either order. Comments and attribute values are skipped, and an
  // unclosed comment hides the rest.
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
  // A byte order mark beats any declaration. Without a label that maps to an encoding, the bytes
  // decide: valid UTF-8 gives UTF-8, anything else WINDOWS-1252.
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

struct LabelCase {
  const char* label;
  // The map ignores case and surrounding blanks, as " UTF8\t" shows.
  const char* encoding;  // the standard's name; "" for no label
};

TEST(EncodingLabels, KnowsTheStandardsLabelsAndNoOthers) {
  const std::vector<LabelCase> cases = {
      {"utf-8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"ansi_x3.4-1968", "windows-1252"},
      {"x-sjis", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"gb18030", "gb18030"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"tis-620", "windows-874"},
      {"iso-8859-9", "windows-1254"},
      {"logical", "ISO-8859-8-I"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"ucs-2", "UTF-16LE"},
      {"unicode", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"x-user-defined", "x-user-defined"},
      // Names iconv knows but no browser honours.
      {"utf-32", ""},
      {"utf-7", ""},
      {"ucs-4", ""},
      {"cesu-8", ""},
      {"foo", ""},
      {"", ""},
      {"latin1x", ""},
      {"windows-1252-and-a-very-long-tail", ""},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(encodingForLabel(c.label), c.encoding) << c.label;
  }
}

TEST(EncodingLabels, EveryEncodingHasADecoder) {
  // Pinning the count at 40 makes any added or removed encoding fail here until its decoder is
  // checked.
  const std::vector<std::string_view> encodings = allEncodings();
  EXPECT_EQ(encodings.size(), 40u);
  for (std::string_view encoding : encodings) {
    // Maps each encoding to the name passed to canDecodeCharset, which must accept it.
    const std::string decoder(decoderForEncoding(encoding));
    // glibc has no x-user-defined; a page that declares it is read as windows-1252.
    if (encoding == "x-user-defined") continue;
    EXPECT_TRUE(canDecodeCharset(decoder)) << encoding << " as " << decoder;
  }
  // utf-32 is a label iconv knows but not one of the encodings, so it has no decoder.
  EXPECT_EQ(decoderForEncoding("utf-32"), "");
}

TEST(HtmlCharset, ReadsDeclaredLabelsAsBrowsersDo) {
  // A declared label is first mapped to an encoding and then to a decoder: x-sjis to Shift_JIS to
  // CP932, euc-kr to EUC-KR to CP949, and gb2312 to GBK to GB18030; a replacement encoding stays
  // "replacement".
  const std::vector<DeclarationCase> cases = {
      // No browser reads these: the declaration is ignored and the bytes decide.
      {"Utf32IsNoLabel", "<meta charset=utf-32><p>caf\xC3\xA9", "UTF-8"},
      {"Utf32IsNoLabelLatinBytes", "<meta charset=utf-32><p>caf\xE9", "WINDOWS-1252"},
      {"Utf7IsNoLabel", "<meta charset=utf-7><p>+AGEAYgBj-", "UTF-8"},
      {"UnknownFoo", "<meta charset=foo><p>caf\xE9", "WINDOWS-1252"},
      // A UTF-16 label declared in bytes read as ASCII means UTF-8.
      {"Ucs2ReadAsUtf8", "<meta charset=ucs-2>", "UTF-8"},
      {"Utf16BeReadAsUtf8", "<meta charset=utf-16be>", "UTF-8"},
      {"Unicode11Utf8", "<meta charset=unicode-1-1-utf-8>", "UTF-8"},
      {"Latin1ReadAsWindows1252", "<meta charset=latin1>", "WINDOWS-1252"},
      {"XSjis", "<meta charset=x-sjis>", "CP932"},
      {"Gb2312ReadAsGbk", "<meta charset=gb2312>", "GB18030"},
      {"EucKrReadAsWindows949", "<meta charset=euc-kr>", "CP949"},
      {"MacCyrillic", "<meta charset=x-mac-cyrillic>", "MAC-CYRILLIC"},
      {"UserDefinedReadAsWindows1252", "<meta charset=x-user-defined>", "WINDOWS-1252"},
      {"Iso2022KrReadsNothing", "<meta charset=iso-2022-kr>", "replacement"},
  };
  for (const DeclarationCase& c : cases) {
    // The name is printed with any failure, since the pages alone are hard to tell apart.
    EXPECT_EQ(htmlCharset(c.page), c.declared) << c.name;
  }
}

}  // namespace
