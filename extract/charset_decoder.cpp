#include "extract/charset_decoder.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include "base/utf8.h"
#include "extract/encoding_labels.h"

namespace tamberlin {

namespace {

bool isUtf8Name(const std::string& charset) {
  return strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0;
}

// One iconv converter to UTF-8, closed when it goes.
class Converter {
 public:
  explicit Converter(const std::string& from) : handle_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

bool canDecodeCharset(const std::string& charset) {
  return isUtf8Name(charset) || charset == kReplacementEncoding || Converter(charset).ok();
}

bool decodeToUtf8(std::string_view bytes, const std::string& charset, std::string* out) {
  if (isUtf8Name(charset)) {
    appendValidUtf8(bytes, out);
    return true;
  }
  if (charset == kReplacementEncoding) {
    // Text in these character sets could smuggle markup past a reader; none of it is read.
    if (!bytes.empty()) out->append(kReplacementCharacter);
    return true;
  }
  Converter converter(charset);
  if (!converter.ok()) return false;
  char buffer[64 * 1024];
  // iconv's interface takes a char** for its input, though it never writes through it.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  bool flushed = false;
  while (!flushed) {
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    size_t done;
    if (inLeft > 0) {
      done = iconv(converter.get(), &in, &inLeft, &outAt, &outLeft);
    } else {
      // The end of the input: a stateful character set may still owe a shift back.
      done = iconv(converter.get(), nullptr, nullptr, &outAt, &outLeft);
      flushed = true;
    }
    const int error = done == static_cast<size_t>(-1) ? errno : 0;
    // What iconv writes is UTF-8 it made itself, but the check costs little next to the
    // conversion and keeps the promise of valid output whatever the converter does.
    appendValidUtf8(std::string_view(buffer, sizeof buffer - outLeft), out);
    if (error == EILSEQ || error == EINVAL) {
      // A byte this character set cannot read, or a character cut off by the end of the input.
      out->append(kReplacementCharacter);
      ++in;
      --inLeft;
      flushed = false;
    } else if (error == E2BIG) {
      flushed = false;  // the buffer was full: go on from where iconv stopped
    } else if (error != 0) {
      return true;
    }
  }
  return true;
}

}  // namespace tamberlin
