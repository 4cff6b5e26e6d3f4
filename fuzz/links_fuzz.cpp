// The link scanner on arbitrary text: no crash, and every link it finds lies inside the text and
// holds no white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bot/notes/links.h"

using namespace tamberlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& link : findLinks(text.c_str())) {
    if (link.empty() || link.find_first_of(" \t\n\r\v\f") != std::string::npos) std::abort();
    if (text.find(link) == std::string::npos) std::abort();
  }
  return 0;
}
