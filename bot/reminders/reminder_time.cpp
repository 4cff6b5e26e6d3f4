// How the words are read: the text is split at white space and each word loses the punctuation
// around it ("(friday," reads as "friday"), keeping what is inside ("9:30", "2026-12-24"). The
// words are then scanned from the left for the pieces of a time: a clock time, a day, a relative
// time ("in 20 min") and a repetition ("every 2 weeks"). The first piece of each sort counts;
// later ones are ignored. A piece that has the shape of a time but not its values ("25:00",
// "31 Feb") refuses the whole text, so that the owner learns of the typing error instead of
// getting a reminder at a time they did not mean.
//
// Clock changes: days are counted on the calendar and wall-clock times turned into calendar
// seconds by localSeconds() (bot/local_calendar.h), so a reminder keeps its wall-clock time. A
// time inside the spring gap ("every day 2:30" on the night the clock jumps from 2:00 to 3:00)
// falls on the jump, 3:00; a time inside the autumn repeat (2:30 when the clock goes back from
// 3:00 to 2:00) falls on its first pass, and the next occurrence is the next day's, so nothing
// fires twice. Hours, minutes and seconds of a relative time are counted in real seconds ("in 2
// hours" is 7200 s later whatever the clock does); its days, weeks and months on the calendar,
// at the same wall-clock time.
#include "bot/reminders/reminder_time.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bot/reminders/local_calendar.h"

namespace tamberlin {

bool Recurrence::operator==(const Recurrence& other) const {
  return unit == other.unit && interval == other.interval && weekday == other.weekday &&
         weekdays == other.weekdays && monthDay == other.monthDay &&
         weekOfMonth == other.weekOfMonth && hour == other.hour && minute == other.minute;
}

namespace {

constexpr int kMaxInterval = 999;
// Farther than this ahead no reminder is meant: a number that large is a typing error.
constexpr int64_t kMaxAheadSeconds = int64_t{100} * 366 * 86400;
constexpr int kDefaultHour = 9;

const char* const kWeekdayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                     "thursday", "friday", "saturday"};
const char* const kShortWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Word {
  std::string written;      // as the owner typed it, without the punctuation around it
  std::string text;         // the same in lower case
  bool endsPhrase = false;  // punctuation that ends a phrase followed it: "friday," or "sun."
};

bool isPhraseEnd(char c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}

std::vector<Word> splitWords(const std::string& text) {
  std::vector<Word> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSpace(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !isSpace(text[end])) ++end;
    size_t first = at;
    size_t last = end;
    while (first < last && !isLetterOrDigit(text[first])) ++first;
    while (last > first && !isLetterOrDigit(text[last - 1])) --last;
    // "a.m." keeps its inner full stop: only the trailing one goes.
    if (first < last) {
      Word word;
      word.written = text.substr(first, last - first);
      word.text = word.written;
      std::transform(word.text.begin(), word.text.end(), word.text.begin(), lowerCase);
      word.endsPhrase = std::any_of(text.begin() + last, text.begin() + end, isPhraseEnd);
      words.push_back(std::move(word));
    } else if (!words.empty() && std::any_of(text.begin() + at, text.begin() + end, [](char c) {
                 // A dash (also the UTF-8 en and em dashes, which begin with 0xE2) or a stop.
                 return isPhraseEnd(c) || c == '-' || static_cast<unsigned char>(c) == 0xE2;
               })) {
      // Punctuation standing alone ("friday - call the bank") ends the phrase before it.
      words.back().endsPhrase = true;
    }
    at = end;
  }
  return words;
}

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// The value of `text` when it is 1 to `maxDigits` digits and nothing else, otherwise -1.
int64_t numberOf(const std::string& text, size_t maxDigits) {
  if (!allDigits(text) || text.size() > maxDigits) return -1;
  int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Splits "10s" into 10 and "s": leading digits (at most `maxDigits`) and the rest.
bool splitNumber(const std::string& text, size_t maxDigits, int64_t* number, std::string* rest) {
  size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  if (digits == 0 || digits > maxDigits) return false;
  *number = numberOf(text.substr(0, digits), maxDigits);
  *rest = text.substr(digits);
  return true;
}

// 0 (Sunday) to 6, or -1. `plural` also takes "mondays".
int weekdayOfWord(const std::string& word, bool plural) {
  static const struct {
    const char* name;
    int weekday;
  } kNames[] = {
      {"sunday", 0}, {"sun", 0},       {"monday", 1}, {"mon", 1},      {"tuesday", 2}, {"tue", 2},
      {"tues", 2},   {"wednesday", 3}, {"wed", 3},    {"thursday", 4}, {"thu", 4},     {"thur", 4},
      {"thurs", 4},  {"friday", 5},    {"fri", 5},    {"saturday", 6}, {"sat", 6},
  };
  for (const auto& name : kNames) {
    if (word == name.name) return name.weekday;
  }
  if (plural && word.size() > 1 && word.back() == 's') {
    for (int weekday = 0; weekday < 7; ++weekday) {
      if (word.compare(0, word.size() - 1, kWeekdayNames[weekday]) == 0) return weekday;
    }
  }
  return -1;
}

// Monday to Friday, and the weekend, as bits of Recurrence::weekdays.
constexpr int kWorkingDays = 0x3e;
constexpr int kWeekendDays = 0x41;

bool isFullWeekdayName(const std::string& word) {
  for (const char* name : kWeekdayNames) {
    if (word == name) return true;
  }
  return false;
}

// 1 to 12, or 0.
int monthOfWord(const std::string& word) {
  static const char* const kLongNames[] = {"january",   "february", "march",    "april",
                                           "may",       "june",     "july",     "august",
                                           "september", "october",  "november", "december"};
  if (word.size() < 3) return 0;
  for (int month = 1; month <= 12; ++month) {
    const char* name = kLongNames[month - 1];
    if (word == name || (word.size() == 3 && word.compare(0, 3, name, 3) == 0)) return month;
  }
  return word == "sept" ? 9 : 0;
}

bool isFullMonthName(const std::string& word) {
  static const char* const kLongNames[] = {"january",   "february", "march",    "april",
                                           "may",       "june",     "july",     "august",
                                           "september", "october",  "november", "december"};
  for (const char* name : kLongNames) {
    if (word == name) return true;
  }
  return false;
}

// "am", "pm", "a.m", "p.m" (the trailing full stop is gone with the punctuation).
bool isMeridiem(const std::string& word, bool* afternoon) {
  if (word == "am" || word == "a.m") {
    *afternoon = false;
    return true;
  }
  if (word == "pm" || word == "p.m") {
    *afternoon = true;
    return true;
  }
  return false;
}

// "1st", "2nd", "3rd", "15th": the number, or -1.
int64_t ordinalOf(const std::string& word) {
  int64_t number = 0;
  std::string rest;
  if (!splitNumber(word, 2, &number, &rest)) return -1;
  return rest == "st" || rest == "nd" || rest == "rd" || rest == "th" ? number : -1;
}

// What reading a piece at one place found.
enum class Found { kNothing, kPiece, kNotATime };

struct Clock {
  int hour = kDefaultHour;
  int minute = 0;
};

// A clock time at words[at]: "9:30", "21:30", "9:30pm", "9pm", "9 pm", "noon", "midnight".
Found readClock(const std::vector<Word>& words, size_t at, Clock* clock, size_t* used) {
  const std::string& text = words[at].text;
  *used = 1;
  if (text == "noon" || text == "midday") {
    *clock = {12, 0};
    return Found::kPiece;
  }
  if (text == "midnight") {
    *clock = {0, 0};
    return Found::kPiece;
  }
  int64_t hour = 0;
  int64_t minute = 0;
  std::string rest;
  if (!splitNumber(text, 2, &hour, &rest)) return Found::kNothing;
  // "9.30" is a clock time only with "am" or "pm" after it: alone it may be a version number.
  const bool withMinutes = !rest.empty() && (rest[0] == ':' || rest[0] == '.');
  const bool dotted = withMinutes && rest[0] == '.';
  if (withMinutes) {
    minute = numberOf(rest.substr(1, 2), 2);
    if (rest.size() < 3 || minute < 0 || !allDigits(rest.substr(1, 2))) return Found::kNothing;
    rest = rest.substr(3);
  }
  bool afternoon = false;
  bool meridiem = false;
  if (!rest.empty()) {
    if (!isMeridiem(rest, &afternoon)) return Found::kNothing;
    meridiem = true;
  } else if (at + 1 < words.size() && isMeridiem(words[at + 1].text, &afternoon)) {
    meridiem = true;
    *used = 2;
  }
  if ((!withMinutes || dotted) && !meridiem) return Found::kNothing;
  if (meridiem) {
    if (hour < 1 || hour > 12 || minute > 59) return Found::kNotATime;
    hour = hour % 12 + (afternoon ? 12 : 0);
  } else if (hour > 23 || minute > 59) {
    return Found::kNotATime;
  }
  *clock = {static_cast<int>(hour), static_cast<int>(minute)};
  return Found::kPiece;
}

// "at" and an hour: "at 9", "at 21", "at 9:30", "at 9pm", "at noon".
Found readAt(const std::vector<Word>& words, size_t at, Clock* clock, size_t* used) {
  if (words[at].text != "at" || at + 1 >= words.size()) return Found::kNothing;
  const Found found = readClock(words, at + 1, clock, used);
  if (found != Found::kNothing) {
    *used += 1;
    return found;
  }
  const int64_t hour = numberOf(words[at + 1].text, 2);
  if (hour < 0 || hour > 23) return Found::kNothing;
  *clock = {static_cast<int>(hour), 0};
  *used = 2;
  return Found::kPiece;
}

// A clock time begins at words[at]: "9:00", "at 9", "noon" (or words shaped like one).
bool clockAt(const std::vector<Word>& words, size_t at) {
  if (at >= words.size()) return false;
  Clock clock;
  size_t used = 0;
  return readAt(words, at, &clock, &used) != Found::kNothing ||
         readClock(words, at, &clock, &used) != Found::kNothing;
}

// A clock time ends just before words[at]: "9:00 sun", "9 pm sun", "at 9 pm sun".
bool clockBefore(const std::vector<Word>& words, size_t at) {
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    Clock clock;
    size_t used = 0;
    const size_t from = at - back;
    Found found = readAt(words, from, &clock, &used);
    if (found == Found::kNothing) found = readClock(words, from, &clock, &used);
    if (found == Found::kPiece && from + used == at) return true;
  }
  return false;
}

// Words after which a day's name is meant as one: "on sun", "next sat", "by friday".
bool isDayPreposition(const std::string& word) {
  static const char* const kWords[] = {"on",    "next", "this",   "by",  "from",
                                       "until", "till", "before", "due", "coming"};
  for (const char* preposition : kWords) {
    if (word == preposition) return true;
  }
  return false;
}

bool isDayPart(const std::string& word) {
  return word == "morning" || word == "afternoon" || word == "evening";
}

// A day's words end before words[end] where a time phrase ends: at the text's end or at
// punctuation, or where a clock time or a part of the day follows.
bool dayPhraseEnds(const std::vector<Word>& words, size_t end) {
  return end >= words.size() || words[end - 1].endsPhrase || clockAt(words, end) ||
         isDayPart(words[end].text);
}

// Whether the weekday named at words[at] is meant as a day: "call mum on sunday", "dentist
// friday", "sun 9:00", "next sat"; not "sunday roast recipe", "put on sun cream", "I sat down".
bool weekdayInTimePhrase(const std::vector<Word>& words, size_t at) {
  const bool after = (at > 0 && isDayPreposition(words[at - 1].text)) || clockBefore(words, at);
  const bool ends = dayPhraseEnds(words, at + 1);
  if (isFullWeekdayName(words[at].text)) return after || ends;
  // A short form is also a word ("sun", "sat", "wed"): only a whole phrase of its own counts.
  const bool timeFollows =
      at + 1 < words.size() && (clockAt(words, at + 1) || isDayPart(words[at + 1].text));
  return timeFollows || ((after || words.size() == 1) && ends);
}

enum class Unit { kNone, kSecond, kMinute, kHour, kDay, kWeek, kMonth, kYear };

Unit unitOfWord(const std::string& word) {
  static const struct {
    const char* name;
    Unit unit;
  } kNames[] = {
      {"s", Unit::kSecond},       {"sec", Unit::kSecond},     {"secs", Unit::kSecond},
      {"second", Unit::kSecond},  {"seconds", Unit::kSecond}, {"m", Unit::kMinute},
      {"min", Unit::kMinute},     {"mins", Unit::kMinute},    {"minute", Unit::kMinute},
      {"minutes", Unit::kMinute}, {"h", Unit::kHour},         {"hr", Unit::kHour},
      {"hrs", Unit::kHour},       {"hour", Unit::kHour},      {"hours", Unit::kHour},
      {"d", Unit::kDay},          {"day", Unit::kDay},        {"days", Unit::kDay},
      {"w", Unit::kWeek},         {"wk", Unit::kWeek},        {"wks", Unit::kWeek},
      {"week", Unit::kWeek},      {"weeks", Unit::kWeek},     {"month", Unit::kMonth},
      {"months", Unit::kMonth},   {"year", Unit::kYear},      {"years", Unit::kYear},
  };
  for (const auto& name : kNames) {
    if (word == name.name) return name.unit;
  }
  return Unit::kNone;
}

// An amount and its unit at words[at]: "20 min", "10s", "a week". `used` counts the words.
bool readAmount(const std::vector<Word>& words, size_t at, int64_t* amount, Unit* unit,
                size_t* used) {
  if (at >= words.size()) return false;
  const std::string& text = words[at].text;
  std::string rest;
  if (text == "a" || text == "an") {
    // "in a week", but not "in a m": a single letter is no unit after an article.
    if (at + 1 >= words.size() || words[at + 1].text.size() < 3) return false;
    *amount = 1;
    *unit = unitOfWord(words[at + 1].text);
    *used = 2;
  } else if (!splitNumber(text, 9, amount, &rest)) {
    return false;
  } else if (!rest.empty()) {
    *unit = unitOfWord(rest);
    *used = 1;
  } else {
    if (at + 1 >= words.size()) return false;
    *unit = unitOfWord(words[at + 1].text);
    *used = 2;
  }
  return *unit != Unit::kNone;
}

struct Relative {
  int64_t amount = 0;
  Unit unit = Unit::kNone;
};

// "in 20 min", "in 2 hours", "in 10s", "in a week".
Found readRelative(const std::vector<Word>& words, size_t at, Relative* relative, size_t* used) {
  if (words[at].text != "in") return Found::kNothing;
  if (!readAmount(words, at + 1, &relative->amount, &relative->unit, used)) return Found::kNothing;
  *used += 1;
  if (relative->amount < 1) return Found::kNotATime;
  return Found::kPiece;
}

struct Repetition {
  Recurrence::Unit unit = Recurrence::Unit::kNone;
  int interval = 1;
  int weekday = -1;
  int weekdays = 0;         // several weekdays (bits), interval 1
  int weekOfMonth = 0;      // monthly on `weekday`: 1 to 4, or -1 for the last
  bool needsClock = false;  // "every evening": a clock time must say when
};

// The repetition a unit names, or why there is none.
Found repetitionOf(Unit unit, int64_t interval, int weekday, Repetition* repetition) {
  switch (unit) {
    case Unit::kNone:
      return Found::kNothing;
    case Unit::kDay:
      repetition->unit = Recurrence::Unit::kDay;
      break;
    case Unit::kWeek:
      repetition->unit = Recurrence::Unit::kWeek;
      break;
    case Unit::kMonth:
      repetition->unit = Recurrence::Unit::kMonth;
      break;
    default:
      return Found::kNotATime;  // "every 2 hours", "every year": no repetition of ours
  }
  if (interval < 1 || interval > kMaxInterval) return Found::kNotATime;
  repetition->interval = static_cast<int>(interval);
  repetition->weekday = weekday;
  return Found::kPiece;
}

// Weekdays named one after another from words[at]: "tuesday and thursday", "mon, wed and fri",
// "mondays", "monday to friday". Their bits (0 when words[at] names none); `used` counts the
// words.
int readWeekdayList(const std::vector<Word>& words, size_t at, size_t* used) {
  int days = 0;
  size_t next = at;
  while (next < words.size()) {
    const int weekday = weekdayOfWord(words[next].text, true);
    if (weekday < 0) break;
    days |= 1 << weekday;
    ++next;
    if (next < words.size() && weekdayOfWord(words[next].text, true) >= 0) continue;
    if (next + 1 >= words.size()) break;
    const std::string& joint = words[next].text;
    const int after = weekdayOfWord(words[next + 1].text, true);
    if (after < 0) break;
    if (joint == "and") {
      ++next;
      continue;
    }
    if (joint != "to" && joint != "through" && joint != "till" && joint != "until") break;
    for (int day = weekday; day != after; day = (day + 1) % 7) days |= 1 << day;
    days |= 1 << after;
    next += 2;
    // "monday to wednesday and friday"
    if (next + 1 >= words.size() || words[next].text != "and" ||
        weekdayOfWord(words[next + 1].text, true) < 0) {
      break;
    }
    ++next;
  }
  *used = next - at;
  return days;
}

// Sets a weekly repetition on the days `days` (bits): one day, or several at interval 1.
Found weeklyOn(int days, int interval, Repetition* repetition) {
  if (interval < 1 || interval > kMaxInterval) return Found::kNotATime;
  repetition->unit = Recurrence::Unit::kWeek;
  repetition->interval = interval;
  for (int weekday = 0; weekday < 7; ++weekday) {
    if (days == 1 << weekday) {
      repetition->weekday = weekday;
      return Found::kPiece;
    }
  }
  if (interval != 1) return Found::kNotATime;  // "every 2 weeks on monday and friday"
  repetition->weekdays = days;
  return Found::kPiece;
}

// "every 2 weeks on monday and friday": the days after a weekly repetition read at words[at]
// (`used` words so far, `found` so far) belong to it, all of them.
Found weeklyDaysAfter(const std::vector<Word>& words, size_t at, Found found,
                      Repetition* repetition, size_t* used) {
  const size_t on = at + *used;
  if (found != Found::kPiece || repetition->unit != Recurrence::Unit::kWeek ||
      on + 1 >= words.size() || words[on].text != "on") {
    return found;
  }
  size_t listWords = 0;
  const int days = readWeekdayList(words, on + 1, &listWords);
  if (days == 0) return found;
  *used += 1 + listWords;
  return weeklyOn(days, repetition->interval, repetition);
}

// The place of an ordinal word: "first" or "1st" 1, ..., "last" -1; 0 when it is none.
int64_t placeOfWord(const std::string& word) {
  static const char* const kPlaces[] = {"first", "second", "third", "fourth", "fifth"};
  for (int place = 0; place < 5; ++place) {
    if (word == kPlaces[place]) return place + 1;
  }
  if (word == "last") return -1;
  const int64_t number = ordinalOf(word);
  return number > 0 ? number : 0;
}

// "of the month", "of every month", "of each month", "of a month", "in the month": the words it
// takes, or 0.
size_t readOfTheMonth(const std::vector<Word>& words, size_t at) {
  if (at + 2 >= words.size()) return 0;
  const std::string& of = words[at].text;
  const std::string& which = words[at + 1].text;
  if ((of == "of" || of == "in") &&
      (which == "the" || which == "every" || which == "each" || which == "a") &&
      words[at + 2].text == "month") {
    return 3;
  }
  return 0;
}

// "every day", "every 2 days", "every 2d", "every monday", "every other week", "every month",
// "every weekday", "every morning", "every tuesday and thursday", "every 2nd monday", "every
// first monday of the month".
Found readEvery(const std::vector<Word>& words, size_t at, Repetition* repetition, size_t* used) {
  if (words[at].text != "every" || at + 1 >= words.size()) return Found::kNothing;
  int64_t amount = 0;
  Unit unit = Unit::kNone;
  size_t amountWords = 0;
  if (readAmount(words, at + 1, &amount, &unit, &amountWords)) {
    *used = 1 + amountWords;
    return weeklyDaysAfter(words, at, repetitionOf(unit, amount, -1, repetition), repetition, used);
  }
  const std::string& first = words[at + 1].text;
  if (first == "weekday" || first == "weekdays" || first == "weekend" || first == "weekends") {
    *used = 2;
    return weeklyOn(first.compare(0, 7, "weekday") == 0 ? kWorkingDays : kWeekendDays, 1,
                    repetition);
  }
  if (first == "morning" || first == "afternoon" || first == "evening" || first == "night") {
    *used = 2;
    repetition->needsClock = first != "morning";
    return repetitionOf(Unit::kDay, 1, -1, repetition);
  }
  // "every 2nd monday", "every first monday of the month", "every last friday".
  const int64_t place = first == "other" ? 2 : placeOfWord(first);
  if (place != 0 && at + 2 < words.size() && weekdayOfWord(words[at + 2].text, true) >= 0) {
    size_t listWords = 0;
    const int days = readWeekdayList(words, at + 2, &listWords);
    const size_t monthWords = readOfTheMonth(words, at + 2 + listWords);
    *used = 2 + listWords + monthWords;
    const bool monthly = monthWords > 0 || (first != "other" && (place == 1 || place == -1));
    if (!monthly) return weeklyOn(days, static_cast<int>(place), repetition);
    int weekday = -1;
    for (int day = 0; day < 7; ++day) {
      if (days == 1 << day) weekday = day;
    }
    // "the fifth monday" is missing from most months; several days of one place are refused
    // rather than cut to one.
    if (weekday < 0 || place > 4) return Found::kNotATime;
    repetition->unit = Recurrence::Unit::kMonth;
    repetition->interval = 1;
    repetition->weekday = weekday;
    repetition->weekOfMonth = static_cast<int>(place);
    return Found::kPiece;
  }
  const bool other = first == "other";
  const size_t unitAt = other ? at + 2 : at + 1;
  if (unitAt >= words.size()) return Found::kNothing;
  const std::string& text = words[unitAt].text;
  if (weekdayOfWord(text, true) >= 0) {
    size_t listWords = 0;
    const int days = readWeekdayList(words, unitAt, &listWords);
    *used = unitAt - at + listWords;
    return weeklyOn(days, other ? 2 : 1, repetition);
  }
  // A single letter is a unit only after a number: "every 2d", not "every d".
  unit = text.size() < 3 ? Unit::kNone : unitOfWord(text);
  *used = unitAt - at + 1;
  return weeklyDaysAfter(words, at, repetitionOf(unit, other ? 2 : 1, -1, repetition), repetition,
                         used);
}

struct Day {
  enum class Kind { kNone, kToday, kTomorrow, kWeekday, kDate } kind = Kind::kNone;
  int weekday = -1;
  CivilDate date;
  bool withYear = false;
};

bool validDate(int64_t year, int64_t month, int64_t day) {
  return year >= 1900 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(static_cast<int>(year), static_cast<int>(month));
}

// "2026-12-24".
Found readIsoDate(const std::string& text, Day* day) {
  const size_t firstDash = text.find('-');
  if (firstDash != 4) return Found::kNothing;
  const size_t secondDash = text.find('-', firstDash + 1);
  if (secondDash == std::string::npos) return Found::kNothing;
  const int64_t year = numberOf(text.substr(0, 4), 4);
  const int64_t month = numberOf(text.substr(5, secondDash - 5), 2);
  const int64_t dayOfMonth = numberOf(text.substr(secondDash + 1), 2);
  if (year < 0 || month < 0 || dayOfMonth < 0) return Found::kNothing;
  if (!validDate(year, month, dayOfMonth)) return Found::kNotATime;
  day->kind = Day::Kind::kDate;
  day->date = {static_cast<int>(year), static_cast<int>(month), static_cast<int>(dayOfMonth)};
  day->withYear = true;
  return Found::kPiece;
}

// A day of the month as written in a date: "24" or "24th"; -1 when it is neither.
int64_t dayNumberOf(const std::string& word) {
  const int64_t plain = numberOf(word, 2);
  return plain >= 0 ? plain : ordinalOf(word);
}

// "24 Dec", "24th of December", "Dec 24", "December 24th", each with an optional year after.
Found readDayAndMonth(const std::vector<Word>& words, size_t at, Day* day, size_t* used) {
  const size_t first = words[at].text == "the" ? at + 1 : at;  // "the 24th of December"
  if (first >= words.size()) return Found::kNothing;
  int64_t dayOfMonth = -1;
  int month = 0;
  size_t next = first;
  size_t monthAt = at;
  if (first == at && (month = monthOfWord(words[at].text)) != 0) {
    if (at + 1 >= words.size()) return Found::kNothing;
    dayOfMonth = dayNumberOf(words[at + 1].text);
    next = at + 2;
  } else {
    dayOfMonth = dayNumberOf(words[first].text);
    next = first + 1;
    if (dayOfMonth >= 0 && next + 1 < words.size() && words[next].text == "of") ++next;
    if (next >= words.size()) return Found::kNothing;
    monthAt = next;
    month = monthOfWord(words[next].text);
    ++next;
  }
  if (dayOfMonth < 0 || month == 0) return Found::kNothing;
  int64_t year = -1;
  if (next < words.size()) {
    year = numberOf(words[next].text, 4);
    if (year >= 1900) {
      ++next;
    } else {
      year = -1;
    }
  }
  // A short month name is also a word ("2 mar bars"): a date only where a time phrase ends.
  if (year < 0 && !isFullMonthName(words[monthAt].text) && !dayPhraseEnds(words, next)) {
    return Found::kNothing;
  }
  *used = next - at;
  // Without a year the 29th of February is a date: the next leap year has it.
  if (!validDate(year >= 0 ? year : 2000, month, dayOfMonth)) return Found::kNotATime;
  day->kind = Day::Kind::kDate;
  day->date = {static_cast<int>(year >= 0 ? year : 0), month, static_cast<int>(dayOfMonth)};
  day->withYear = year >= 0;
  return Found::kPiece;
}

// "the 15th", "the 1st", "15th", "the 15": the day of the month of a monthly repetition.
Found readMonthDay(const std::vector<Word>& words, size_t at, int* monthDay, size_t* used) {
  int64_t number = ordinalOf(words[at].text);
  *used = 1;
  if (number < 0 && words[at].text == "the" && at + 1 < words.size()) {
    number = dayNumberOf(words[at + 1].text);
    *used = 2;
  }
  if (number < 0) return Found::kNothing;
  if (number < 1 || number > 31) return Found::kNotATime;
  *monthDay = static_cast<int>(number);
  return Found::kPiece;
}

// "every monday and every thursday": a second weekly repetition on other days joins the first,
// at one week apart. False when the two cannot be one.
bool joinWeekly(const Repetition& second, Repetition* first) {
  auto days = [](const Repetition& repetition) {
    if (repetition.unit != Recurrence::Unit::kWeek || repetition.interval != 1) return 0;
    if (repetition.weekdays != 0) return repetition.weekdays;
    return repetition.weekday >= 0 ? 1 << repetition.weekday : 0;
  };
  const int joined = days(*first) | days(second);
  if (days(*first) == 0 || days(second) == 0) return false;
  first->weekday = -1;
  first->weekdays = joined;
  for (int weekday = 0; weekday < 7; ++weekday) {
    if (joined == 1 << weekday) {
      first->weekday = weekday;
      first->weekdays = 0;
    }
  }
  return true;
}

// Everything the words say, each piece with the words it was read from.
struct Reading {
  bool hasClock = false;
  Clock clock;
  Day day;
  bool hasRelative = false;
  Relative relative;
  std::string relativeWords;
  bool hasRepetition = false;
  Repetition repetition;
  std::string repetitionWords;
  int monthDay = 0;
  bool monthDayNotATime = false;
  std::string monthDayWords;
  std::string notATime;  // the first words that look like a time but are none
};

std::string wordsFrom(const std::vector<Word>& words, size_t at, size_t count) {
  std::string out;
  for (size_t i = at; i < at + count && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i].written;
  }
  return out;
}

Reading readWords(const std::vector<Word>& words) {
  Reading reading;
  size_t at = 0;
  while (at < words.size()) {
    size_t used = 1;
    const std::string& text = words[at].text;
    Found found = Found::kNothing;
    Clock clock;
    Relative relative;
    Repetition repetition;
    Day day;
    int monthDay = 0;
    if ((found = readEvery(words, at, &repetition, &used)) != Found::kNothing) {
      if (found == Found::kPiece && !reading.hasRepetition) {
        reading.hasRepetition = true;
        reading.repetition = repetition;
        reading.repetitionWords = wordsFrom(words, at, used);
      } else if (found == Found::kPiece && !joinWeekly(repetition, &reading.repetition)) {
        // "every day at 8 and every evening at 20:00": one reminder cannot keep both.
        found = Found::kNotATime;
      }
      // "every day except sunday": a repetition with a part left out is none of ours.
      const size_t next = at + used;
      if (found == Found::kPiece && next < words.size() &&
          (words[next].text == "except" || words[next].text == "excluding")) {
        found = Found::kNotATime;
        used += 1;
      }
    } else if ((found = readRelative(words, at, &relative, &used)) != Found::kNothing) {
      if (found == Found::kPiece && !reading.hasRelative) {
        reading.hasRelative = true;
        reading.relative = relative;
        reading.relativeWords = wordsFrom(words, at, used);
      }
    } else if ((found = readAt(words, at, &clock, &used)) != Found::kNothing ||
               (found = readClock(words, at, &clock, &used)) != Found::kNothing) {
      if (found == Found::kPiece && !reading.hasClock) {
        reading.hasClock = true;
        reading.clock = clock;
      }
    } else if ((found = readIsoDate(text, &day)) != Found::kNothing ||
               (found = readDayAndMonth(words, at, &day, &used)) != Found::kNothing) {
      if (found == Found::kPiece && reading.day.kind == Day::Kind::kNone) reading.day = day;
    } else if ((found = readMonthDay(words, at, &monthDay, &used)) != Found::kNothing) {
      // "32nd" is no time only for a monthly reminder: "my 32nd note" is no error.
      if (reading.monthDay == 0 && !reading.monthDayNotATime) {
        reading.monthDay = monthDay;
        reading.monthDayNotATime = found == Found::kNotATime;
        reading.monthDayWords = wordsFrom(words, at, used);
      }
      found = Found::kNothing;
    } else if (reading.day.kind == Day::Kind::kNone) {
      if (text == "today") {
        reading.day.kind = Day::Kind::kToday;
      } else if (text == "tomorrow") {
        reading.day.kind = Day::Kind::kTomorrow;
      } else if (weekdayOfWord(text, false) >= 0 && weekdayInTimePhrase(words, at)) {
        reading.day.kind = Day::Kind::kWeekday;
        reading.day.weekday = weekdayOfWord(text, false);
      }
    }
    if (found == Found::kNotATime && reading.notATime.empty()) {
      reading.notATime = wordsFrom(words, at, used);
    }
    at += std::max<size_t>(used, 1);
  }
  return reading;
}

ReminderTime notATime(const std::string& words) {
  ReminderTime result;
  result.kind = ReminderTime::Kind::kInvalid;
  result.refusal = "No reminder set: '" + words + "' is not a time.";
  return result;
}

ReminderTime dueAt(int64_t due, int64_t now) {
  ReminderTime result;
  result.due = due;
  if (due <= now) {
    result.kind = ReminderTime::Kind::kPast;
    result.refusal = "No reminder set: " + formatReminderTime(due) + " has already passed.";
  } else {
    result.kind = ReminderTime::Kind::kTime;
  }
  return result;
}

// `clock` (when not null) sets the wall-clock time of a count of days: "in 3 days at 9:00".
ReminderTime relativeTime(const Relative& relative, const Clock* clock, const std::string& words,
                          int64_t now) {
  int64_t seconds = 0;
  switch (relative.unit) {
    case Unit::kSecond:
      seconds = 1;
      break;
    case Unit::kMinute:
      seconds = 60;
      break;
    case Unit::kHour:
      seconds = 3600;
      break;
    case Unit::kDay:
      seconds = 86400;
      break;
    case Unit::kWeek:
      seconds = 7 * 86400;
      break;
    case Unit::kMonth:
      seconds = 31 * 86400;
      break;
    default:
      seconds = 366 * 86400;
      break;
  }
  // The amount has at most 9 digits, so this product cannot overflow.
  if (relative.amount * seconds > kMaxAheadSeconds) return notATime(words);
  if (seconds < 86400) return dueAt(now + relative.amount * seconds, now);
  const LocalTime start = localTimeOf(now);
  CivilDate date = start.date;
  if (relative.unit == Unit::kMonth || relative.unit == Unit::kYear) {
    date = addMonths(date, relative.amount * (relative.unit == Unit::kYear ? 12 : 1));
  } else {
    date = addDays(date, relative.amount * (relative.unit == Unit::kWeek ? 7 : 1));
  }
  if (clock != nullptr) return dueAt(localSeconds(date, clock->hour, clock->minute, 0), now);
  return dueAt(localSeconds(date, start.hour, start.minute, start.second), now);
}

// A one-off reminder at `clock` on `day`: a named day as it is (it may have passed); no day,
// a weekday or a date without a year on the first such day whose time is still ahead.
ReminderTime oneOffTime(const Day& day, const Clock& clock, int64_t now) {
  const CivilDate today = localTimeOf(now).date;
  auto at = [&](const CivilDate& date) { return localSeconds(date, clock.hour, clock.minute, 0); };
  switch (day.kind) {
    case Day::Kind::kNone:
      return dueAt(at(today) > now ? at(today) : at(addDays(today, 1)), now);
    case Day::Kind::kToday:
      return dueAt(at(today), now);
    case Day::Kind::kTomorrow:
      return dueAt(at(addDays(today, 1)), now);
    case Day::Kind::kWeekday: {
      int ahead = (day.weekday - weekdayOf(today) + 7) % 7;
      if (ahead == 0 && at(today) <= now) ahead = 7;
      return dueAt(at(addDays(today, ahead)), now);
    }
    case Day::Kind::kDate:
      break;
  }
  if (day.withYear) return dueAt(at(day.date), now);
  // A leap day comes back within eight years (2096 to 2104 skips one).
  for (int year = today.year; year <= today.year + 8; ++year) {
    if (day.date.day > daysInMonth(year, day.date.month)) continue;
    const int64_t due = at({year, day.date.month, day.date.day});
    if (due > now) return dueAt(due, now);
  }
  return ReminderTime{};
}

ReminderTime repeatingTime(const Reading& reading, int64_t now) {
  if (reading.repetition.unit == Recurrence::Unit::kMonth && reading.monthDayNotATime &&
      reading.repetition.weekOfMonth == 0) {
    return notATime(reading.monthDayWords);
  }
  // "every evening" says no time of its own.
  if (reading.repetition.needsClock && !reading.hasClock) {
    return notATime(reading.repetitionWords);
  }
  // A day named beside the repetition is where it starts ("every day 8:00 from tomorrow"); a
  // weekday beside a weekly one is the day it falls on.
  const CivilDate today = localTimeOf(now).date;
  CivilDate start = today;
  switch (reading.day.kind) {
    case Day::Kind::kNone:
    case Day::Kind::kToday:
      break;
    case Day::Kind::kTomorrow:
      start = addDays(today, 1);
      break;
    case Day::Kind::kWeekday:
      if (reading.repetition.unit != Recurrence::Unit::kWeek || reading.repetition.weekdays != 0) {
        start = addDays(today, (reading.day.weekday - weekdayOf(today) + 7) % 7);
      }
      break;
    case Day::Kind::kDate:
      start = reading.day.date;
      if (reading.day.withYear) break;
      // The next such date, today included; the 29th of February within eight years.
      for (start.year = today.year; start.year <= today.year + 8; ++start.year) {
        if (start.day <= daysInMonth(start.year, start.month) &&
            daysSinceEpoch(start) >= daysSinceEpoch(today)) {
          break;
        }
      }
      break;
  }
  Recurrence recurrence;
  recurrence.unit = reading.repetition.unit;
  recurrence.interval = reading.repetition.interval;
  recurrence.hour = reading.hasClock ? reading.clock.hour : kDefaultHour;
  recurrence.minute = reading.hasClock ? reading.clock.minute : 0;
  if (recurrence.unit == Recurrence::Unit::kWeek && reading.repetition.weekdays != 0) {
    recurrence.weekdays = reading.repetition.weekdays;
  } else if (recurrence.unit == Recurrence::Unit::kWeek) {
    recurrence.weekday = reading.repetition.weekday;
    if (recurrence.weekday < 0 && reading.day.kind == Day::Kind::kWeekday) {
      recurrence.weekday = reading.day.weekday;
    }
    if (recurrence.weekday < 0) recurrence.weekday = weekdayOf(start);
  } else if (recurrence.unit == Recurrence::Unit::kMonth && reading.repetition.weekOfMonth != 0) {
    recurrence.weekday = reading.repetition.weekday;
    recurrence.weekOfMonth = reading.repetition.weekOfMonth;
  } else if (recurrence.unit == Recurrence::Unit::kMonth) {
    recurrence.monthDay = reading.monthDay > 0 ? reading.monthDay : start.day;
  }
  ReminderTime result;
  result.kind = ReminderTime::Kind::kTime;
  result.recurrence = recurrence;
  result.due = nextOccurrence(recurrence, now);
  const int64_t startSeconds = localSeconds(start, 0, 0, 0) - 1;
  if (startSeconds > now) {
    // The day before a later start is no day of the series, whatever the interval says.
    Recurrence first = recurrence;
    first.interval = 1;
    result.due = nextOccurrence(first, startSeconds);
  }
  return result;
}

const char* ordinalSuffix(int number) {
  if (number % 100 >= 11 && number % 100 <= 13) return "th";
  switch (number % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// "weekday" for Monday to Friday, otherwise the days from Monday on: "tuesday and thursday",
// "monday, wednesday and friday".
std::string weekdayListText(int weekdays) {
  if ((weekdays & 0x7f) == kWorkingDays) return "weekday";
  std::vector<const char*> names;
  for (int day = 1; day <= 7; ++day) {
    if (((weekdays >> (day % 7)) & 1) != 0) names.push_back(kWeekdayNames[day % 7]);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string clockText(int hour, int minute) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  return text;
}

}  // namespace

ReminderTime findReminderTime(const std::string& text, int64_t now) {
  const std::vector<Word> words = splitWords(text);
  const Reading reading = readWords(words);
  if (!reading.notATime.empty()) return notATime(reading.notATime);
  if (reading.hasRepetition) return repeatingTime(reading, now);
  if (reading.hasRelative) {
    return relativeTime(reading.relative, reading.hasClock ? &reading.clock : nullptr,
                        reading.relativeWords, now);
  }
  if (!reading.hasClock && reading.day.kind == Day::Kind::kNone) return ReminderTime{};
  return oneOffTime(reading.day, reading.clock, now);
}

// The day of `after` belongs to the series when it is one of its days: the next occurrence is
// then on that day, if its time is still ahead, or `interval` units later. From any other day
// the next occurrence is on the first day of the series ahead. So stepping from one occurrence
// gives the one `interval` units later, and "every 2 weeks" said on a Monday counts that Monday
// as the first of its Mondays.
int64_t nextOccurrence(const Recurrence& recurrence, int64_t after) {
  const LocalTime from = localTimeOf(after);
  const int interval = std::max(1, std::min(recurrence.interval, kMaxInterval));
  const int hour = std::max(0, std::min(recurrence.hour, 23));
  const int minute = std::max(0, std::min(recurrence.minute, 59));
  auto at = [&](const CivilDate& date) { return localSeconds(date, hour, minute, 0); };
  const CivilDate today = from.date;
  switch (recurrence.unit) {
    case Recurrence::Unit::kNone:
      return 0;
    case Recurrence::Unit::kDay:
      return at(today) > after ? at(today) : at(addDays(today, interval));
    case Recurrence::Unit::kWeek: {
      if ((recurrence.weekdays & 0x7f) != 0) {
        // Several days a week: the first of them ahead, today included while its time is.
        for (int ahead = 0; ahead <= 7; ++ahead) {
          const CivilDate day = addDays(today, ahead);
          if (((recurrence.weekdays >> weekdayOf(day)) & 1) != 0 && at(day) > after) {
            return at(day);
          }
        }
        return 0;
      }
      const int weekday = recurrence.weekday >= 0 && recurrence.weekday <= 6 ? recurrence.weekday
                                                                             : weekdayOf(today);
      const int ahead = (weekday - weekdayOf(today) + 7) % 7;
      if (ahead != 0) return at(addDays(today, ahead));
      return at(today) > after ? at(today) : at(addDays(today, int64_t{7} * interval));
    }
    case Recurrence::Unit::kMonth: {
      const int monthDay = std::max(1, std::min(recurrence.monthDay, 31));
      const int weekday = std::max(0, std::min(recurrence.weekday, 6));
      const int place = std::max(-1, std::min(recurrence.weekOfMonth, 4));
      // The day of the series in the month of `month`: its day of the month, or its weekday.
      auto inMonth = [&](const CivilDate& month) {
        const int days = daysInMonth(month.year, month.month);
        if (place > 0) {
          const int firstWeekday = weekdayOf(CivilDate{month.year, month.month, 1});
          return CivilDate{month.year, month.month,
                           1 + (weekday - firstWeekday + 7) % 7 + 7 * (place - 1)};
        }
        if (place < 0) {
          const int lastWeekday = weekdayOf(CivilDate{month.year, month.month, days});
          return CivilDate{month.year, month.month, days - (lastWeekday - weekday + 7) % 7};
        }
        return CivilDate{month.year, month.month, std::min(monthDay, days)};
      };
      const CivilDate thisMonth = inMonth(today);
      if (today.day < thisMonth.day) return at(thisMonth);
      if (today.day == thisMonth.day && at(thisMonth) > after) return at(thisMonth);
      const int step = today.day == thisMonth.day ? interval : 1;
      return at(inMonth(addMonths(CivilDate{today.year, today.month, 1}, step)));
    }
  }
  return 0;
}

int64_t nextOccurrenceFrom(const Recurrence& recurrence, int64_t occurrence, int64_t after) {
  // A century of daily steps at most; beyond that a time off the series beats a long loop.
  constexpr int kMaxSteps = 40000;
  int64_t next = nextOccurrence(recurrence, occurrence);
  for (int step = 0; next != 0 && next <= after; ++step) {
    const int64_t later = nextOccurrence(recurrence, next);
    if (step == kMaxSteps || later <= next) return nextOccurrence(recurrence, after);
    next = later;
  }
  return next;
}

std::string encodeRecurrence(const Recurrence& recurrence) {
  std::string unit;
  std::string day = "-";
  switch (recurrence.unit) {
    case Recurrence::Unit::kNone:
      return "";
    case Recurrence::Unit::kDay:
      unit = "day";
      break;
    case Recurrence::Unit::kWeek:
      unit = "week";
      day = std::to_string(recurrence.weekday);
      if (recurrence.weekdays != 0) {
        day.clear();
        for (int weekday = 0; weekday < 7; ++weekday) {
          if (((recurrence.weekdays >> weekday) & 1) == 0) continue;
          day += (day.empty() ? "" : ",") + std::to_string(weekday);
        }
      }
      break;
    case Recurrence::Unit::kMonth:
      unit = "month";
      day = std::to_string(recurrence.monthDay);
      if (recurrence.weekOfMonth != 0) {
        day = (recurrence.weekOfMonth < 0 ? std::string("L")
                                          : std::to_string(recurrence.weekOfMonth)) +
              "." + std::to_string(recurrence.weekday);
      }
      break;
  }
  return unit + " " + std::to_string(recurrence.interval) + " " + day + " " +
         clockText(recurrence.hour, recurrence.minute);
}

namespace {

// A number as encodeRecurrence() writes it: digits without a leading zero, within the bounds.
bool readStoredNumber(const std::string& text, int low, int high, int* value) {
  if (text.size() > 1 && text[0] == '0') return false;
  const int64_t number = numberOf(text, 3);
  if (number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

// "1,2,3,4,5": at least two weekdays, each once, ascending; their bits.
bool readStoredWeekdays(const std::string& text, int* weekdays) {
  int days = 0;
  int count = 0;
  int previous = -1;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    int weekday = 0;
    const std::string field =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!readStoredNumber(field, 0, 6, &weekday) || weekday <= previous) return false;
    days |= 1 << weekday;
    previous = weekday;
    ++count;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (count < 2) return false;
  *weekdays = days;
  return true;
}

// "2.1" (second Monday), "L.5" (last Friday).
bool readStoredWeekdayOfMonth(const std::string& text, int* place, int* weekday) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::string which = text.substr(0, dot);
  if (which == "L") {
    *place = -1;
  } else if (!readStoredNumber(which, 1, 4, place)) {
    return false;
  }
  return readStoredNumber(text.substr(dot + 1), 0, 6, weekday);
}

}  // namespace

bool decodeRecurrence(const std::string& text, Recurrence* recurrence) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (true) {
    const size_t space = text.find(' ', at);
    fields.push_back(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (text.empty()) {
    *recurrence = Recurrence{};
    return true;
  }
  if (fields.size() != 4) return false;
  Recurrence decoded;
  if (fields[0] == "day") {
    decoded.unit = Recurrence::Unit::kDay;
    if (fields[2] != "-") return false;
  } else if (fields[0] == "week") {
    decoded.unit = Recurrence::Unit::kWeek;
    if (fields[2].find(',') != std::string::npos) {
      // Several days a week repeat every week only.
      if (fields[1] != "1" || !readStoredWeekdays(fields[2], &decoded.weekdays)) return false;
    } else if (!readStoredNumber(fields[2], 0, 6, &decoded.weekday)) {
      return false;
    }
  } else if (fields[0] == "month") {
    decoded.unit = Recurrence::Unit::kMonth;
    if (fields[2].find('.') != std::string::npos) {
      if (!readStoredWeekdayOfMonth(fields[2], &decoded.weekOfMonth, &decoded.weekday)) {
        return false;
      }
    } else if (!readStoredNumber(fields[2], 1, 31, &decoded.monthDay)) {
      return false;
    }
  } else {
    return false;
  }
  if (!readStoredNumber(fields[1], 1, kMaxInterval, &decoded.interval)) return false;
  const std::string& clock = fields[3];
  if (clock.size() != 5 || clock[2] != ':') return false;
  const int64_t hour = numberOf(clock.substr(0, 2), 2);
  const int64_t minute = numberOf(clock.substr(3, 2), 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  decoded.hour = static_cast<int>(hour);
  decoded.minute = static_cast<int>(minute);
  *recurrence = decoded;
  return true;
}

std::string describeRecurrence(const Recurrence& recurrence) {
  const std::string every =
      recurrence.interval == 1 ? "every " : "every " + std::to_string(recurrence.interval) + " ";
  const std::string plural = recurrence.interval == 1 ? "" : "s";
  const std::string at = " at " + clockText(recurrence.hour, recurrence.minute);
  const bool knownWeekday = recurrence.weekday >= 0 && recurrence.weekday <= 6;
  switch (recurrence.unit) {
    case Recurrence::Unit::kNone:
      return "";
    case Recurrence::Unit::kDay:
      return every + "day" + plural + at;
    case Recurrence::Unit::kWeek:
      if ((recurrence.weekdays & 0x7f) != 0)
        return every + weekdayListText(recurrence.weekdays) + at;
      if (!knownWeekday) return every + "week" + plural + at;
      if (recurrence.interval == 1) return every + kWeekdayNames[recurrence.weekday] + at;
      return every + "weeks on " + kWeekdayNames[recurrence.weekday] + at;
    case Recurrence::Unit::kMonth:
      if (recurrence.weekOfMonth != 0 && knownWeekday) {
        static const char* const kPlaces[] = {"last", "first", "second", "third", "fourth"};
        const int place = std::max(-1, std::min(recurrence.weekOfMonth, 4));
        return every + "month" + plural + " on the " + kPlaces[place < 0 ? 0 : place] + " " +
               kWeekdayNames[recurrence.weekday] + at;
      }
      return every + "month" + plural + " on the " + std::to_string(recurrence.monthDay) +
             ordinalSuffix(recurrence.monthDay) + at;
  }
  return "";
}

std::string formatReminderTime(int64_t seconds, bool withYear) {
  const LocalTime local = localTimeOf(seconds);
  char text[64];
  if (withYear) {
    std::snprintf(text, sizeof text, "%s %d %s %d %02d:%02d", kShortWeekdayNames[local.weekday],
                  local.date.day, kShortMonthNames[local.date.month - 1], local.date.year,
                  local.hour, local.minute);
  } else {
    std::snprintf(text, sizeof text, "%s %d %s %02d:%02d", kShortWeekdayNames[local.weekday],
                  local.date.day, kShortMonthNames[local.date.month - 1], local.hour, local.minute);
  }
  return text;
}

}  // namespace tamberlin
