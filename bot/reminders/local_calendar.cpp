#include "bot/reminders/local_calendar.h"

#include <algorithm>
#include <ctime>

namespace tamberlin {

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}

// The day-count conversions follow Howard Hinnant's civil-date algorithms: eras of 400 years,
// with the year starting in March so that the leap day is the year's last.
int64_t daysSinceEpoch(const CivilDate& date) {
  const int64_t year = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate dateOfDay(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  date.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

CivilDate addDays(const CivilDate& date, int64_t days) {
  return dateOfDay(daysSinceEpoch(date) + days);
}

CivilDate addMonths(const CivilDate& date, int64_t months) {
  const int64_t index = static_cast<int64_t>(date.year) * 12 + (date.month - 1) + months;
  CivilDate moved;
  moved.year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
  moved.month = static_cast<int>(index - static_cast<int64_t>(moved.year) * 12) + 1;
  moved.day = std::min(date.day, daysInMonth(moved.year, moved.month));
  return moved;
}

int weekdayOf(const CivilDate& date) {
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((daysSinceEpoch(date) + 4) % 7 + 7) % 7);
}

LocalTime localTimeOf(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  LocalTime out;
  out.date.year = local.tm_year + 1900;
  out.date.month = local.tm_mon + 1;
  out.date.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.weekday = local.tm_wday;
  return out;
}

namespace {

// The wall clock at `seconds` read as if it were UTC: calendar seconds plus the zone's offset.
int64_t wallSeconds(int64_t seconds) {
  const LocalTime local = localTimeOf(seconds);
  return daysSinceEpoch(local.date) * 86400 + local.hour * 3600 + local.minute * 60 + local.second;
}

}  // namespace

// mktime with tm_isdst = -1 gives a first answer; which of its interpretations it picks inside a
// gap or a repeat differs between C libraries, so the answer is settled here from the offsets in
// force a day before and a day after. Every instant whose wall clock reads the wanted time is
// one of `wanted - offset` for those offsets: the earliest of them that really reads it is the
// answer (the first pass of an autumn repeat). When none does, the time lies in a spring gap,
// and the answer is the first instant whose wall clock has passed it: the jump itself.
int64_t localSeconds(const CivilDate& date, int hour, int minute, int second) {
  std::tm wanted{};
  wanted.tm_year = date.year - 1900;
  wanted.tm_mon = date.month - 1;
  wanted.tm_mday = date.day;
  wanted.tm_hour = hour;
  wanted.tm_min = minute;
  wanted.tm_sec = second;
  wanted.tm_isdst = -1;
  const int64_t guess = static_cast<int64_t>(std::mktime(&wanted));
  const int64_t wall = daysSinceEpoch(date) * 86400 + hour * 3600 + minute * 60 + second;

  int64_t offsets[3];
  int count = 0;
  for (int64_t probe : {guess - 86400, guess, guess + 86400}) {
    offsets[count++] = wallSeconds(probe) - probe;
  }
  bool found = false;
  int64_t earliest = 0;
  for (int64_t offset : offsets) {
    const int64_t candidate = wall - offset;
    if (wallSeconds(candidate) != wall) continue;
    if (!found || candidate < earliest) earliest = candidate;
    found = true;
  }
  if (found) return earliest;

  const int64_t smallest = *std::min_element(offsets, offsets + count);
  const int64_t largest = *std::max_element(offsets, offsets + count);
  int64_t low = wall - largest;  // its wall clock is still before the wanted time
  int64_t high = wall - smallest;
  if (wallSeconds(high) < wall) return guess;  // no gap this search understands
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    if (wallSeconds(middle) >= wall) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

}  // namespace tamberlin
