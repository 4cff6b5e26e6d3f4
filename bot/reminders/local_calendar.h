// Dates and wall-clock times in the process's local time zone (the TZ setting), for reminders.
//
// Contract
// - CivilDate arithmetic is pure calendar arithmetic (proleptic Gregorian); it never looks at a
//   time zone, so "one day later" is the next date, whatever the clock does in between.
// - localSeconds() turns a date and wall-clock time into calendar seconds through mktime
//   (tm_isdst = -1). A wall-clock time that does not exist (the spring gap) gives the first
//   existing time after it, which is the moment the clock jumps; one that exists twice (the
//   autumn repeat) gives the earlier of the two.
// - Thread-safe as far as localtime_r and mktime are; nothing throws.
#ifndef TAMBERLIN_BOT_REMINDERS_LOCAL_CALENDAR_H_
#define TAMBERLIN_BOT_REMINDERS_LOCAL_CALENDAR_H_

#include <cstdint>

namespace tamberlin {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length
};

// A date and wall-clock time as localtime_r gives them.
struct LocalTime {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 (Sunday) to 6
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
// Days since 1970-01-01 of `date`, and back.
int64_t daysSinceEpoch(const CivilDate& date);
CivilDate dateOfDay(int64_t days);
CivilDate addDays(const CivilDate& date, int64_t days);
// `months` months later, on the same day or the month's last day when it is shorter.
CivilDate addMonths(const CivilDate& date, int64_t months);
int weekdayOf(const CivilDate& date);  // 0 (Sunday) to 6

LocalTime localTimeOf(int64_t seconds);
// Calendar seconds of the local wall-clock time `hour`:`minute`:`second` on `date`; see above for
// the times a clock change skips or repeats.
int64_t localSeconds(const CivilDate& date, int hour, int minute, int second);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_REMINDERS_LOCAL_CALENDAR_H_
