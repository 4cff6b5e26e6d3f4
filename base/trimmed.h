// trimmed(): a text without the blanks (spaces, tabs, line ends) around it, for arguments and
// setting lines as the owner typed them. Pure; a null text counts as empty.
#ifndef TAMBERLIN_BASE_TRIMMED_H_
#define TAMBERLIN_BASE_TRIMMED_H_

#include <string>
#include <string_view>

namespace tamberlin {

inline std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

inline std::string trimmed(const char* text) {
  return trimmed(std::string_view(text != nullptr ? text : ""));
}

inline std::string trimmed(const std::string& text) {
  return trimmed(std::string_view(text));
}

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_TRIMMED_H_
