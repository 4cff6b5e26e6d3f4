// Which character set a web page is written in, decided as browsers decide it.
//
// Contract
// - Pure functions of the page's bytes (and of which character sets iconv knows): safe from
//   any thread, never fail.
// - The answer is a name decodeToUtf8() (extract/charset_decoder.h) can read.
#ifndef TAMBERLIN_EXTRACT_HTML_CHARSET_H_
#define TAMBERLIN_EXTRACT_HTML_CHARSET_H_

#include <string>
#include <string_view>

namespace tamberlin {

// How many leading bytes of a page are searched for a declared character set.
constexpr size_t kCharsetDeclarationWindow = 8192;

// The character set a <meta charset=...> or <meta http-equiv="Content-Type" content="...;
// charset=..."> tag in the first kCharsetDeclarationWindow bytes declares, lower case, as
// written; "" when none does. Comments are skipped; the first declaring tag wins.
std::string declaredHtmlCharset(std::string_view page);

// The character set to read the page in:
// 1. a byte order mark (UTF-8, UTF-16LE, UTF-16BE) decides;
// 2. else the declared character set, as browsers read its name: the label table of the WHATWG
//    Encoding Standard (extract/encoding_labels.h), a UTF-16 label as UTF-8, Latin-1 and ASCII as
//    windows-1252, GB2312 as GBK (read by gb18030), the labels of the replacement encoding
//    (iso-2022-kr, hz-gb-2312, ...) as kReplacementEncoding; a name that is no label there
//    ("utf-32", "utf-7", "foo") is ignored;
// 3. else UTF-8 when the whole page is valid UTF-8, windows-1252 when it is not.
std::string htmlCharset(std::string_view page);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_HTML_CHARSET_H_
