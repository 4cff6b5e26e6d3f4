/*
 * Parses the argument of snooze by trying three forms on the trimmed text in turn: the whole text
 * as a note number, the whole text as a duration, then a first word that is a note number followed
 * by blanks and a duration. The first form that reads completely sets readable. Numbers are read
 * up to nine digits and multiplied by a unit looked up without regard to case. Empty text is
 * readable and keeps the defaults; text that matches no form stays unreadable with the defaults.
 */
#include "bot/reminders/snooze_request.h"

#include <cctype>
#include <string>

namespace tamberlin {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Reads the leading digits of `text` from `*at` (at most nine of them, so no overflow); false
// when there is no digit or too many.
bool readWholeNumber(const std::string& text, size_t* at, int64_t* value) {
  const size_t start = *at;
  int64_t result = 0;
  while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at]))) {
    // A tenth digit is refused, so the largest number read is 999999999, which fits both int64_t
    // arithmetic and the int32_t cast in readNote.
    if (*at - start >= 9) return false;
    result = result * 10 + (text[*at] - '0');
    ++*at;
  }
  *value = result;
  return *at > start;
}

int64_t unitSeconds(std::string unit) {
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    int64_t seconds;
  } kUnits[] = {
      {"m", 60},      {"min", 60},     {"mins", 60}, {"minute", 60}, {"minutes", 60}, {"h", 3600},
      {"hour", 3600}, {"hours", 3600}, {"d", 86400}, {"day", 86400}, {"days", 86400},
  };
  for (const auto& known : kUnits) {
    if (unit == known.name) return known.seconds;
  }
  return 0;
}

// "15m", "15 min": the seconds, or none.
std::optional<int64_t> readDuration(const std::string& text) {
  size_t at = 0;
  int64_t count = 0;
  // A count of zero is refused, so "0m" is unreadable.
  if (!readWholeNumber(text, &at, &count) || count == 0) return std::nullopt;
  while (at < text.size() && isBlank(text[at])) ++at;
  // The whole rest of the text must be a unit: "15 min" gives 15 * 60 = 900 seconds, while "15mx"
  // gives unit 0 and nothing.
  const int64_t unit = unitSeconds(text.substr(at));
  // Dividing instead of multiplying avoids overflow: for days the limit is 31622400 / 86400 = 366,
  // so "366d" is read and "367d" is refused.
  if (unit == 0 || count > SnoozeRequest::kMaxSeconds / unit) return std::nullopt;
  return count * unit;
}

// "12": the note number, or none.
std::optional<int32_t> readNote(const std::string& text) {
  size_t at = 0;
  int64_t value = 0;
  // Trailing characters make this fail, so "12 1h" is not read as a note here and reaches the
  // split form below.
  if (!readWholeNumber(text, &at, &value) || at != text.size()) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

SnoozeRequest parseSnoozeRequest(const char* argument) {
  const std::string text = trimmed(argument != nullptr ? argument : "");
  SnoozeRequest request;
  if (text.empty()) {
    request.readable = true;
    return request;
  }
  if (const std::optional<int32_t> note = readNote(text)) {
    request.readable = true;
    request.note = note;
    return request;
  }
  if (const std::optional<int64_t> seconds = readDuration(text)) {
    request.readable = true;
    request.seconds = *seconds;
    return request;
  }
  // "12 1h": a note, blanks, a duration.
  size_t at = 0;
  while (at < text.size() && !isBlank(text[at])) ++at;
  const std::optional<int32_t> note = readNote(text.substr(0, at));
  // For "12 1h" the first word is "12" and the trimmed rest is "1h", giving note 12 for 3600
  // seconds; both parts must read, or nothing is set.
  const std::optional<int64_t> seconds = readDuration(trimmed(text.substr(at)));
  if (note && seconds) {
    request.readable = true;
    request.note = note;
    request.seconds = *seconds;
  }
  return request;
}

}  // namespace tamberlin
