// Turns text in a named character set into UTF-8, through the C library's iconv.
//
// Contract
// - `charset` is a name iconv knows (any case): "UTF-8", "WINDOWS-1252", "SHIFT_JIS", ...; or
//   kReplacementEncoding (extract/encoding_labels.h), which reads any input as one U+FFFD.
// - Decoding never stops at bad input: a byte that the character set cannot read becomes U+FFFD
//   and decoding goes on with the next byte; the output is always valid UTF-8.
// - False (and *out unchanged) only when the character set is unknown.
// - Safe from any thread (each call opens its own converter). Nothing throws but std::bad_alloc.
#ifndef TAMBERLIN_EXTRACT_CHARSET_DECODER_H_
#define TAMBERLIN_EXTRACT_CHARSET_DECODER_H_

#include <string>
#include <string_view>

namespace tamberlin {

// True when decodeToUtf8() can read `charset`.
bool canDecodeCharset(const std::string& charset);

// Appends the UTF-8 form of `bytes`, read as `charset`, to *out.
bool decodeToUtf8(std::string_view bytes, const std::string& charset, std::string* out);

}  // namespace tamberlin

#endif  // TAMBERLIN_EXTRACT_CHARSET_DECODER_H_
