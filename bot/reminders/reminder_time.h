// Reminder times: finding the time a note's text names, and the calendar arithmetic of recurring
// reminders.
//
// Contract
// - Pure functions of their arguments and the process's local time zone (the TZ setting, read
//   through localtime_r/mktime). Nothing here reads a clock: the caller passes "now".
// - Times are calendar seconds (since 1970-01-01 00:00:00 UTC). Days are counted in local time,
//   so a clock change moves no reminder off its wall-clock time: "every day 8:00" stays at 8:00
//   across summer time. A wall-clock time that does not exist on its day (inside the spring gap)
//   falls on the first existing time after it; one that exists twice (the autumn repeat) is the
//   earlier of the two.
// - English words, case-insensitive, anywhere in the text; see findReminderTime().
// - Nothing throws; a text without a time is no error.
#ifndef TAMBERLIN_BOT_REMINDERS_REMINDER_TIME_H_
#define TAMBERLIN_BOT_REMINDERS_REMINDER_TIME_H_

#include <cstdint>
#include <string>

namespace tamberlin {

// How a reminder repeats after its first time.
struct Recurrence {
  enum class Unit { kNone, kDay, kWeek, kMonth };
  Unit unit = Unit::kNone;  // kNone: fires once
  int interval = 1;         // every `interval` units (1 or more)
  int weekday = -1;         // kWeek: 0 (Sunday) to 6, the day it falls on; kMonth with
                            // weekOfMonth: the weekday it falls on
  int weekdays = 0;         // kWeek on several days (interval 1): bit d set for weekday d, at
                            // least two bits; 0 for the one day in `weekday`
  int monthDay = 0;         // kMonth: 1 to 31, the day of the month (the month's last day when
                            // the month is shorter); 0 with weekOfMonth
  int weekOfMonth = 0;      // kMonth on a weekday: 1 to 4 (its first to fourth in the month) or
                            // -1 (its last); 0 for a day of the month
  int hour = 9;             // local wall-clock time of every occurrence
  int minute = 0;

  bool repeats() const { return unit != Unit::kNone; }
  bool operator==(const Recurrence& other) const;
};

// What a text says about a reminder.
struct ReminderTime {
  enum class Kind {
    kNone,     // no time in the text: the note is only a note
    kTime,     // `due` (and `recurrence`) hold the reminder
    kInvalid,  // something that looks like a time but is none ("at 25:00", "31 Feb")
    kPast,     // a one-off time that has already passed
  };
  Kind kind = Kind::kNone;
  int64_t due = 0;  // kTime, kPast: calendar seconds of the (first) time
  Recurrence recurrence;
  // kInvalid, kPast: the one line that tells the owner why no reminder was set, e.g.
  // "No reminder set: 'at 25:00' is not a time." or
  // "No reminder set: Thu 17 Dec 2026 09:00 has already passed."
  std::string refusal;
};

// Finds the time named in `text`, sent at calendar second `now`.
// - A clock time: "9:00", "21:30", "9am", "9:30pm", "9.30 pm", "9 am", "at 9", "at 21", "noon",
//   "midnight".
// - A day: "today", "tomorrow", weekday names and their three-letter forms ("friday", "fri"),
//   "2026-12-24", "24 Dec", "Dec 24", "24 December", "December 24th".
// - Relative: "in 20 min", "in 2 hours", "in 3 days", "in 1 week", "in 10s" (also "sec",
//   "minutes", "mins", "m", "hrs", "h", "d", "weeks", "w", "a week", "months", ...): counted from
//   `now` to the second; seconds, minutes and hours in real seconds, days, weeks and months on
//   the calendar at the same wall-clock time ("in 3 days at 9:00" sets that time instead).
// - Recurring: "every day 8:00", "every monday 8:00", "every 2 weeks", "every month on the 1st
//   9:00", "every week", "every 2 days 7:30", "every morning 8:00" (every day), "every weekday
//   8:00" (Monday to Friday), "every tuesday and thursday", "every mon, wed and fri", "every
//   monday to friday", "every other monday", "every 2nd monday" (every 2 weeks), "every first
//   monday of the month", "every last friday", "every 3rd tuesday of the month". A repetition it
//   cannot keep whole ("every 2 hours", "every evening" without a clock time, "every 2 weeks on
//   monday and friday", "every 5th monday of the month") is refused, never cut short.
// - A weekday's short form ("sun", "sat") counts only inside a time phrase: after "on", "next",
//   "by" and the like and ending the phrase ("on sun", "next sat."), or beside a clock time ("sun
//   9:00"), or as the whole text; a full name also when it ends the phrase ("dentist friday") or
//   follows such a word ("on sunday at the lake"), but not before other words ("sunday roast
//   recipe"). A date with a short month name counts only when a year, a clock time or the end of
//   the phrase follows it ("2 mar 10:00", "on 2 mar"; not "buy 2 mar bars").
// - Combined: a day and a clock time ("tomorrow 9:00", "friday at 14:30").
// A day without a clock time means 9:00; a clock time without a day means its next occurrence
// (today or tomorrow); a weekday means its next occurrence, today included while the time is
// still ahead; a date without a year means its next occurrence. Every time but a relative one
// falls on a whole minute. A repeating reminder starts at its next occurrence after `now` (or
// on the day named beside it: "every day 8:00 from 2027-01-10"); "every 2 weeks" without a
// weekday falls on today's weekday, "every month" without a day on today's day of the month.
// The first piece of each sort counts. Words shaped like a time without being one ("25:00",
// "31 Feb", "in 0 min", "every 2 hours") give kInvalid; a bare number, "at" without an hour, a
// link or a version number give kNone.
ReminderTime findReminderTime(const std::string& text, int64_t now);

// The first occurrence of `recurrence` strictly after calendar second `after`. The day of
// `after` counts as one of the series when it matches (every day, the weekday, the day of the
// month): from an occurrence the next is `interval` units later; from a day off the series, the
// first matching day ahead. A recurrence that fires once has none: 0.
int64_t nextOccurrence(const Recurrence& recurrence, int64_t after);

// The first occurrence strictly after calendar second `after` of the series that `occurrence`
// is one of: stepped from `occurrence`, so a reminder fired late stays on its own days and times.
// A recurrence that fires once has none: 0.
int64_t nextOccurrenceFrom(const Recurrence& recurrence, int64_t occurrence, int64_t after);

// The recurrence as one short word list for storage, and back: "" for none, otherwise e.g.
// "week 2 1 08:00", "month 1 31 09:00", "day 2 - 07:30" (unit, interval, weekday or month day or
// "-", time); several weekdays as a list, "week 1 1,2,3,4,5 08:00"; a weekday of the month as its
// place and weekday, "month 1 1.1 09:00" (first Monday), "month 1 L.5 09:00" (last Friday).
// Older readers refuse the last two forms, and so take the reminder for a one-off.
// decodeRecurrence() is false (and `recurrence` unchanged) for a text encodeRecurrence() cannot
// have written.
std::string encodeRecurrence(const Recurrence& recurrence);
bool decodeRecurrence(const std::string& text, Recurrence* recurrence);

// "every day at 08:00", "every monday at 08:00", "every 2 weeks on monday at 09:00", "every
// month on the 1st at 09:00", "every weekday at 08:00", "every tuesday and thursday at 08:00",
// "every month on the first monday at 09:00"; empty for none.
std::string describeRecurrence(const Recurrence& recurrence);

// Local time as the owner reads it: "Fri 18 Dec 2026 09:00", or without the year "Fri 18 Dec
// 09:00". English names whatever the locale.
std::string formatReminderTime(int64_t seconds, bool withYear = true);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_REMINDERS_REMINDER_TIME_H_
