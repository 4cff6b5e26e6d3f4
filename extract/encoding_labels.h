// The names a page may give its character set, read as browsers read them: the label table of
// the WHATWG Encoding Standard, and for each of its encodings the decoder name iconv knows.
//
// Contract
// - Pure functions over fixed tables: safe from any thread, never fail.
// - encodingForLabel() knows every label of every encoding the standard lists and nothing else:
//   "utf-32", "utf-7" and made-up names are no labels.
#ifndef TAMBERLIN_EXTRACT_ENCODING_LABELS_H_
#define TAMBERLIN_EXTRACT_ENCODING_LABELS_H_

#include <string_view>
#include <vector>

namespace tamberlin {

// The encoding that must decode nothing readable (labels such as iso-2022-kr, hz-gb-2312): its
// decoder gives one U+FFFD for the whole input.
inline constexpr std::string_view kReplacementEncoding = "replacement";

// The standard's name of the encoding `label` stands for ("windows-1252" for "Latin1 "), after
// trimming ASCII white space and ignoring ASCII case; "" when it is no label.
std::string_view encodingForLabel(std::string_view label);

// The name the C library's iconv reads the encoding by ("CP932" for "Shift_JIS"): the
// standard's decoder or the nearest glibc has. kReplacementEncoding stays itself; "" for a name
// that is not one of the standard's encodings.
std::string_view decoderForEncoding(std::string_view encoding);

// Every encoding of the standard, by its name.
std::vector<std::string_view> allEncodings();

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_ENCODING_LABELS_H_
