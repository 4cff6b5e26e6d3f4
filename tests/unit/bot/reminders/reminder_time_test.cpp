// Reminder times as the owner writes them, read at a given local time in a given zone, and the
// calendar arithmetic of repeating reminders across month ends, leap days and clock changes.
#include "bot/reminders/reminder_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace tamberlin;

namespace {

// Zone names set as TZ; tzset and the C library's local-time calls in these helpers then read that
// zone's calendar and its clock changes.
const char kBerlin[] = "Europe/Berlin";
const char kNewYork[] = "America/New_York";

// Sets the local zone for one test and puts the previous one back, whatever the test did.
class ReminderTimeTest : public ::testing::Test {
 protected:
  // Copies TZ before any test changes it. The pointer getenv returns can be overwritten by a later
  // setenv, so the text is kept as a std::string rather than held as a pointer.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // An unset TZ and a set one are put back in different ways in TearDown, so whether the
    // variable existed is kept apart from its text.
    hadZone_ = zone != nullptr;
    if (hadZone_) previousZone_ = zone;
  }
  // Runs after every test, even one stopped by a failed ASSERT, so a zone set by one test cannot
  // leak into the next one or into other suites in the same binary.
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", previousZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // localtime_r is not required to re-read TZ, so tzset refreshes the library's zone data after
    // each change. Without it, later conversions could keep using the test's zone.
    tzset();
  }
  // Static because it needs no fixture state. checkFind is a free function outside the fixture and
  // cannot call this, so it repeats the same two steps itself.
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string previousZone_;
};

// "2026-12-17 10:00:30" in the local zone, or with its offset ("2026-10-25 02:30:00 +0100") where
// the wall clock shows that time twice.
int64_t localSeconds(const std::string& text) {
  // Members that sscanf does not fill start at zero, so mktime and timegm never read uninitialised
  // fields.
  std::tm fields{};
  int offsetSign = 0;
  char sign = 0;
  int offsetHours = 0;
  int offsetMinutes = 0;
  // %c skips the space and reads the sign, and each %2d takes two digits. So "+0100" splits into
  // 01 hours and 00 minutes, and "-0500" gives '-', 5 and 0.
  const int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %c%2d%2d", &fields.tm_year,
                               &fields.tm_mon, &fields.tm_mday, &fields.tm_hour, &fields.tm_min,
                               &fields.tm_sec, &sign, &offsetHours, &offsetMinutes);
  // Six fields for a plain local time, nine with an offset. EXPECT is used rather than ASSERT
  // because ASSERT only works in a void function and this one returns a value.
  EXPECT_TRUE(read == 6 || read == 9) << text;
  // struct tm counts years from 1900 and months from 0, so a year Y is stored as Y-1900 and
  // December as 11.
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  // -1 lets mktime look up whether summer time applies. For a wall time the clock shows twice, the
  // C standard does not fix which pass mktime picks, so such times are written with their offset
  // instead.
  fields.tm_isdst = -1;
  // With no offset, the fields are read as local time in the current TZ.
  if (read != 9) return static_cast<int64_t>(std::mktime(&fields));
  offsetSign = sign == '-' ? -1 : 1;
  // timegm reads the fields as UTC and ignores tm_isdst; subtracting the offset then gives the
  // instant. For example, "02:30:00 +0100" is 02:30 UTC minus 3600 s, which is 01:30 UTC: the
  // second pass of an autumn 02:30 in Berlin.
  return static_cast<int64_t>(timegm(&fields)) -
         offsetSign * (offsetHours * 3600 + offsetMinutes * 60);
}

// The local time with its offset, so that both passes of an autumn repeat read apart.
std::string localText(int64_t seconds) {
  // %z below writes the offset as +hhmm or -hhmm. That is the same shape localSeconds reads and
  // every wanted string uses, so results compare as plain text.
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // localtime_r fills a local struct instead of the library's shared one.
  localtime_r(&time, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

// Turns a kind into the word that FindCase::want uses for results that are not a time. "?" covers
// any value outside the four enumerators handled here.
const char* kindName(ReminderTime::Kind kind) {
  switch (kind) {
    case ReminderTime::Kind::kNone:
      return "none";
    case ReminderTime::Kind::kTime:
      return "time";
    case ReminderTime::Kind::kInvalid:
      return "invalid";
    case ReminderTime::Kind::kPast:
      return "past";
  }
  return "?";
}

// One findReminderTime case: the text, the moment it is read, and the zone in which both are read.
struct FindCase {
  const char* text;
  const char* now;  // local time, optionally with its offset
  const char* zone;
  const char* want;             // the due local time with its offset, or "none", "invalid", "past"
  // For a one-shot reminder, the encoded recurrence is expected to be empty, which is the text
  // that Recurrence{} encodes to.
  const char* recurrence = "";  // encoded, for a repeating reminder
};

// Checks one case and returns. The caller's loop then moves on, so one failing case does not hide
// the later ones.
void checkFind(const FindCase& c) {
  // The zone must be set before now is converted, because localSeconds reads the case's local time
  // in it. The fixture's TearDown puts the original zone back.
  setenv("TZ", c.zone, 1);
  tzset();
  const int64_t now = localSeconds(c.now);
  const ReminderTime found = findReminderTime(c.text, now);
  const std::string where = std::string("'") + c.text + "' at " + c.now + " in " + c.zone;
  const std::string want = c.want;
  // For a result that is not a time, only its kind is compared; due is printed to show what was
  // found instead.
  if (want == "none" || want == "invalid" || want == "past") {
    EXPECT_STREQ(kindName(found.kind), c.want) << where << " gave " << localText(found.due);
    return;
  }
  // A fatal failure returns from checkFind alone. This skips the due and recurrence checks, which
  // would otherwise read a result that has no time, and prints the refusal text.
  ASSERT_EQ(found.kind, ReminderTime::Kind::kTime) << where << ": " << found.refusal;
  EXPECT_EQ(localText(found.due), want) << where;
  // A repeating reminder is compared by its encoded text, so each case pins the interval, the day
  // and the time at once.
  EXPECT_EQ(encodeRecurrence(found.recurrence), c.recurrence) << where;
}

// The 30 seconds tell the two ways of counting apart. Relative times keep them ("in 20 min" gives
// 10:20:30), while clock times start on the whole minute ("10:01" gives 10:01:00).
const char kThursday[] = "2026-12-17 10:00:30";  // a Thursday, mid-morning

TEST_F(ReminderTimeTest, ClockTimesDaysAndTheirCombinations) {
  // "10:00" read at 10:00:30 has already passed and goes to tomorrow, while "10:01" is still
  // today. "12am" is the next midnight and "12pm" is noon. "17 Dec" read on that very day after
  // 09:00 moves a year on, and "29 Feb" waits for the next leap year.
  const FindCase cases[] = {
      // A clock time alone: today while it is ahead, otherwise tomorrow.
      {"dentist 9:00", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"21:30", kThursday, kBerlin, "2026-12-17 21:30:00 +0100"},
      {"10:00", kThursday, kBerlin, "2026-12-18 10:00:00 +0100"},
      {"10:01", kThursday, kBerlin, "2026-12-17 10:01:00 +0100"},
      {"9am", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"call at 9:30pm", kThursday, kBerlin, "2026-12-17 21:30:00 +0100"},
      {"9 am", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"9.30am", kThursday, kBerlin, "2026-12-18 09:30:00 +0100"},
      {"7.45 pm", kThursday, kBerlin, "2026-12-17 19:45:00 +0100"},
      {"11 P.M.", kThursday, kBerlin, "2026-12-17 23:00:00 +0100"},
      {"12am", kThursday, kBerlin, "2026-12-18 00:00:00 +0100"},
      {"12pm", kThursday, kBerlin, "2026-12-17 12:00:00 +0100"},
      {"at 9", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"at 21", kThursday, kBerlin, "2026-12-17 21:00:00 +0100"},
      {"lunch at noon", kThursday, kBerlin, "2026-12-17 12:00:00 +0100"},
      {"midnight", kThursday, kBerlin, "2026-12-18 00:00:00 +0100"},
      // A day alone is at 9:00; a weekday is today only while its time is ahead.
      {"tomorrow", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"today 18:00", kThursday, kBerlin, "2026-12-17 18:00:00 +0100"},
      {"friday", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"thu", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"thu 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100"},
      {"Thursday 10:00", kThursday, kBerlin, "2026-12-24 10:00:00 +0100"},
      {"wed", kThursday, kBerlin, "2026-12-23 09:00:00 +0100"},
      {"2026-12-24", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"24 Dec", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"Dec 24", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"24 December", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"December 24th", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"on the 24th of december", kThursday, kBerlin, "2026-12-24 09:00:00 +0100"},
      {"17 Dec", kThursday, kBerlin, "2027-12-17 09:00:00 +0100"},
      {"24 Dec 2027", kThursday, kBerlin, "2027-12-24 09:00:00 +0100"},
      {"29 Feb", kThursday, kBerlin, "2028-02-29 09:00:00 +0100"},
      {"1 Jan", "2026-12-31 10:00:00", kBerlin, "2027-01-01 09:00:00 +0100"},
      {"tomorrow", "2026-12-31 10:00:00", kBerlin, "2027-01-01 09:00:00 +0100"},
      // Both, in any case and with punctuation around the words.
      {"dentist tomorrow 9:00", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"friday at 14:30", kThursday, kBerlin, "2026-12-18 14:30:00 +0100"},
      {"FRIDAY AT 14:30", kThursday, kBerlin, "2026-12-18 14:30:00 +0100"},
      {"dentist (friday, 9:30).", kThursday, kBerlin, "2026-12-18 09:30:00 +0100"},
      {"party 24 Dec 18:00", kThursday, kBerlin, "2026-12-24 18:00:00 +0100"},
      {"9:00 tomorrow", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"tomorrow 9:00", kThursday, kNewYork, "2026-12-18 09:00:00 -0500"},
  };
  // Each case sets its own zone, so the New York case needs no separate setup.
  for (const FindCase& c : cases) checkFind(c);
}

// Short day and month names are everyday words too; a day counts only inside a time phrase.
TEST_F(ReminderTimeTest, DayNamesCountOnlyInsideATimePhrase) {
  // These are expected to count: a day name after "on", "by" or "next", before a colon or dash, or
  // next to a clock time, and a short date followed by a comma, a clock time or a year.
  const FindCase setOne[] = {
      {"call mum on sunday", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"call mum on sunday about the trip", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"call mum sunday", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"Sunday: call mum", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"sunday - call mum", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"sunday morning call mum", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"bins out on sun", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"sun 9:00 bins out", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"bins out at 9:00 sun", kThursday, kBerlin, "2026-12-20 09:00:00 +0100"},
      {"pay rent by fri.", kThursday, kBerlin, "2026-12-18 09:00:00 +0100"},
      {"next sat", kThursday, kBerlin, "2026-12-19 09:00:00 +0100"},
      {"meet sat at 10am", kThursday, kBerlin, "2026-12-19 10:00:00 +0100"},
      {"team call tue 14:00", kThursday, kBerlin, "2026-12-22 14:00:00 +0100"},
      {"2 mar 10:00", kThursday, kBerlin, "2027-03-02 10:00:00 +0100"},
      {"dentist on 2 mar", kThursday, kBerlin, "2027-03-02 09:00:00 +0100"},
      {"dentist 2 mar, bring card", kThursday, kBerlin, "2027-03-02 09:00:00 +0100"},
      {"buy 2 mar 2027 bars", kThursday, kBerlin, "2027-03-02 09:00:00 +0100"},
      {"tax due 2 March", kThursday, kBerlin, "2027-03-02 09:00:00 +0100"},
  };
  for (const FindCase& c : setOne) checkFind(c);
  // The same words used as nouns, verbs or foreign words are expected to set nothing. So is a
  // short date followed by another word with no year, as "buy 2 mar bars" against "buy 2 mar 2027
  // bars" shows.
  const FindCase setNone[] = {
      {"put on sun cream", kThursday, kBerlin, "none"},
      {"I sat down", kThursday, kBerlin, "none"},
      {"buy 2 mar bars", kThursday, kBerlin, "none"},
      {"sunday roast recipe", kThursday, kBerlin, "none"},
      {"monday blues playlist", kThursday, kBerlin, "none"},
      {"the sun sat low over the hills", kThursday, kBerlin, "none"},
      {"sun, sea and sand", kThursday, kBerlin, "none"},
      {"update the sat nav", kThursday, kBerlin, "none"},
      {"a sun hat for the trip", kThursday, kBerlin, "none"},
      {"mon ami Pierre", kThursday, kBerlin, "none"},
      {"she sat.", kThursday, kBerlin, "none"},
      {"2 jan sales bargains", kThursday, kBerlin, "none"},
      {"lend 3 dec cards to Tom", kThursday, kBerlin, "none"},
      {"saturday night fever soundtrack", kThursday, kBerlin, "none"},
  };
  for (const FindCase& c : setNone) checkFind(c);
}

TEST_F(ReminderTimeTest, RelativeTimesCountFromNowToTheSecond) {
  // Seconds, minutes and hours add to now exactly. "in 3 days at 8:15" replaces the clock time.
  // "in 1 month" from the 31st lands on the last day of February: the 28th in a common year, the
  // 29th in a leap year.
  const FindCase cases[] = {
      {"tea in 20 min", kThursday, kBerlin, "2026-12-17 10:20:30 +0100"},
      {"in 45 mins", kThursday, kBerlin, "2026-12-17 10:45:30 +0100"},
      {"in 1 minute", kThursday, kBerlin, "2026-12-17 10:01:30 +0100"},
      {"in 5m", kThursday, kBerlin, "2026-12-17 10:05:30 +0100"},
      {"in 2 hours", kThursday, kBerlin, "2026-12-17 12:00:30 +0100"},
      {"in 2h", kThursday, kBerlin, "2026-12-17 12:00:30 +0100"},
      {"in 1 hr", kThursday, kBerlin, "2026-12-17 11:00:30 +0100"},
      {"in 3 hrs.", kThursday, kBerlin, "2026-12-17 13:00:30 +0100"},
      {"in 3 days", kThursday, kBerlin, "2026-12-20 10:00:30 +0100"},
      {"in 2d", kThursday, kBerlin, "2026-12-19 10:00:30 +0100"},
      {"in 1 week", kThursday, kBerlin, "2026-12-24 10:00:30 +0100"},
      {"in 2 weeks", kThursday, kBerlin, "2026-12-31 10:00:30 +0100"},
      {"in 1w", kThursday, kBerlin, "2026-12-24 10:00:30 +0100"},
      {"in a week", kThursday, kBerlin, "2026-12-24 10:00:30 +0100"},
      {"in 5 seconds", kThursday, kBerlin, "2026-12-17 10:00:35 +0100"},
      {"in 30 sec", kThursday, kBerlin, "2026-12-17 10:01:00 +0100"},
      {"in 10s", kThursday, kBerlin, "2026-12-17 10:00:40 +0100"},
      {"in 3 days at 8:15", kThursday, kBerlin, "2026-12-20 08:15:00 +0100"},
      {"in 2 days", "2026-12-31 23:00:00", kBerlin, "2027-01-02 23:00:00 +0100"},
      {"in 1 month", "2027-01-31 10:00:00", kBerlin, "2027-02-28 10:00:00 +0100"},
      {"in 1 month", "2028-01-31 10:00:00", kBerlin, "2028-02-29 10:00:00 +0100"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, RepeatingRemindersStartAtTheirNextOccurrence) {
  // Encoded as unit, interval, weekday (or "-") and time. A series without "from" starts today
  // while its time is still ahead, otherwise one whole interval on: "every 2 days 7:30" after
  // 10:00 goes to the 19th, but "every 2 weeks 11:00" is today. "every week" and "every month"
  // take today's weekday 4 and day 17. The 31st lands on a short month's last day but stays
  // encoded as 31. "from" sets the first day, and for months also the day number.
  const FindCase cases[] = {
      {"every day 8:00", kThursday, kBerlin, "2026-12-18 08:00:00 +0100", "day 1 - 08:00"},
      {"every day", kThursday, kBerlin, "2026-12-18 09:00:00 +0100", "day 1 - 09:00"},
      {"every day at 11:15", kThursday, kBerlin, "2026-12-17 11:15:00 +0100", "day 1 - 11:15"},
      {"every 2 days 7:30", kThursday, kBerlin, "2026-12-19 07:30:00 +0100", "day 2 - 07:30"},
      {"every other day", kThursday, kBerlin, "2026-12-19 09:00:00 +0100", "day 2 - 09:00"},
      {"every monday 8:00", kThursday, kBerlin, "2026-12-21 08:00:00 +0100", "week 1 1 08:00"},
      {"every Fri 17:00", kThursday, kBerlin, "2026-12-18 17:00:00 +0100", "week 1 5 17:00"},
      {"every other monday", kThursday, kBerlin, "2026-12-21 09:00:00 +0100", "week 2 1 09:00"},
      {"every 2d 7:30", kThursday, kBerlin, "2026-12-19 07:30:00 +0100", "day 2 - 07:30"},
      {"every week", kThursday, kBerlin, "2026-12-24 09:00:00 +0100", "week 1 4 09:00"},
      {"every 2 weeks", kThursday, kBerlin, "2026-12-31 09:00:00 +0100", "week 2 4 09:00"},
      {"every 2 weeks 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100", "week 2 4 11:00"},
      {"every 2 weeks on monday at 9:00", kThursday, kBerlin, "2026-12-21 09:00:00 +0100",
       "week 2 1 09:00"},
      {"every month on the 1st 9:00", kThursday, kBerlin, "2027-01-01 09:00:00 +0100",
       "month 1 1 09:00"},
      {"every month on the 2nd", kThursday, kBerlin, "2027-01-02 09:00:00 +0100",
       "month 1 2 09:00"},
      {"every month on the 3rd", kThursday, kBerlin, "2027-01-03 09:00:00 +0100",
       "month 1 3 09:00"},
      {"pay rent every month on the 15th", kThursday, kBerlin, "2027-01-15 09:00:00 +0100",
       "month 1 15 09:00"},
      {"every month on the 31st", kThursday, kBerlin, "2026-12-31 09:00:00 +0100",
       "month 1 31 09:00"},
      {"every month", kThursday, kBerlin, "2027-01-17 09:00:00 +0100", "month 1 17 09:00"},
      {"every month on the 31st", "2028-02-10 10:00:00", kBerlin, "2028-02-29 09:00:00 +0100",
       "month 1 31 09:00"},
      {"every month on the 31st", "2027-02-10 10:00:00", kBerlin, "2027-02-28 09:00:00 +0100",
       "month 1 31 09:00"},
      {"every month on the 15th", "2026-12-20 10:00:00", kBerlin, "2027-01-15 09:00:00 +0100",
       "month 1 15 09:00"},
      {"every day 8:00 from 2027-01-10", kThursday, kBerlin, "2027-01-10 08:00:00 +0100",
       "day 1 - 08:00"},
      {"every day 8:00 from 10 Jan", kThursday, kBerlin, "2027-01-10 08:00:00 +0100",
       "day 1 - 08:00"},
      {"every 2 days from monday", kThursday, kBerlin, "2026-12-21 09:00:00 +0100",
       "day 2 - 09:00"},
      {"every month from tomorrow", kThursday, kBerlin, "2026-12-18 09:00:00 +0100",
       "month 1 18 09:00"},
      {"every 2 weeks from 2027-01-05", kThursday, kBerlin, "2027-01-05 09:00:00 +0100",
       "week 2 2 09:00"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, SeveralWeekdaysAndWeekdaysOfTheMonthRepeatWhole) {
  // kThursday is Thursday 17 December 2026; the first Monday of January 2027 is the 4th.
  const FindCase cases[] = {
      {"every weekday 8:00", kThursday, kBerlin, "2026-12-18 08:00:00 +0100",
       "week 1 1,2,3,4,5 08:00"},
      {"every weekday 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100",
       "week 1 1,2,3,4,5 11:00"},
      {"every weekday 8:00", "2026-12-19 10:00:00", kBerlin, "2026-12-21 08:00:00 +0100",
       "week 1 1,2,3,4,5 08:00"},
      {"every weekend at 10:00", kThursday, kBerlin, "2026-12-19 10:00:00 +0100",
       "week 1 0,6 10:00"},
      {"every morning 8:00", kThursday, kBerlin, "2026-12-18 08:00:00 +0100", "day 1 - 08:00"},
      {"every morning", kThursday, kBerlin, "2026-12-18 09:00:00 +0100", "day 1 - 09:00"},
      {"every evening at 19:30", kThursday, kBerlin, "2026-12-17 19:30:00 +0100", "day 1 - 19:30"},
      {"every tuesday and thursday 8:00", kThursday, kBerlin, "2026-12-22 08:00:00 +0100",
       "week 1 2,4 08:00"},
      {"every tuesday and thursday 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100",
       "week 1 2,4 11:00"},
      {"every mon, wed and fri", kThursday, kBerlin, "2026-12-18 09:00:00 +0100",
       "week 1 1,3,5 09:00"},
      {"every Mondays and Fridays at 7pm", kThursday, kBerlin, "2026-12-18 19:00:00 +0100",
       "week 1 1,5 19:00"},
      {"every monday to friday 8:00", kThursday, kBerlin, "2026-12-18 08:00:00 +0100",
       "week 1 1,2,3,4,5 08:00"},
      {"every friday to monday 8:00", kThursday, kBerlin, "2026-12-18 08:00:00 +0100",
       "week 1 0,1,5,6 08:00"},
      {"every week on monday and thursday", kThursday, kBerlin, "2026-12-21 09:00:00 +0100",
       "week 1 1,4 09:00"},
      {"every monday and every thursday at 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100",
       "week 1 1,4 11:00"},
      {"every 2nd monday", kThursday, kBerlin, "2026-12-21 09:00:00 +0100", "week 2 1 09:00"},
      {"every second friday 17:00", kThursday, kBerlin, "2026-12-18 17:00:00 +0100",
       "week 2 5 17:00"},
      {"every first monday of the month", kThursday, kBerlin, "2027-01-04 09:00:00 +0100",
       "month 1 1.1 09:00"},
      {"every 1st monday 8:00", kThursday, kBerlin, "2027-01-04 08:00:00 +0100",
       "month 1 1.1 08:00"},
      {"every 2nd monday of the month", kThursday, kBerlin, "2027-01-11 09:00:00 +0100",
       "month 1 2.1 09:00"},
      {"every third thursday of each month 11:00", kThursday, kBerlin, "2026-12-17 11:00:00 +0100",
       "month 1 3.4 11:00"},
      {"every last friday", kThursday, kBerlin, "2026-12-25 09:00:00 +0100", "month 1 L.5 09:00"},
      {"every last thursday of the month", "2026-12-31 10:00:00", kBerlin,
       "2027-01-28 09:00:00 +0100", "month 1 L.4 09:00"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, ClockChangesKeepTheWallClockTime) {
  // A skipped time lands at the moment the clock jumps over it (02:30 gives 03:00 +0200), and a
  // repeated one on its first pass. "in 2 hours" counts elapsed seconds, so 01:30 +0100 plus 7200
  // reads 04:30 +0200, while "in 1 day" keeps the wall time. "3:00" read at 02:45 on the second
  // pass is due 15 minutes later.
  const FindCase cases[] = {
      // Berlin: 2027-03-28 02:00 jumps to 03:00; 2026-10-25 03:00 goes back to 02:00.
      {"every day 8:00", "2027-03-27 10:00:00", kBerlin, "2027-03-28 08:00:00 +0200",
       "day 1 - 08:00"},
      {"every day 2:30", "2027-03-27 10:00:00", kBerlin, "2027-03-28 03:00:00 +0200",
       "day 1 - 02:30"},
      {"tomorrow 2:30", "2027-03-27 10:00:00", kBerlin, "2027-03-28 03:00:00 +0200"},
      {"tomorrow 9:00", "2027-03-27 09:00:00", kBerlin, "2027-03-28 09:00:00 +0200"},
      {"in 2 hours", "2027-03-28 01:30:00", kBerlin, "2027-03-28 04:30:00 +0200"},
      {"in 1 day", "2027-03-27 12:00:00", kBerlin, "2027-03-28 12:00:00 +0200"},
      {"every day 8:00", "2026-10-24 10:00:00", kBerlin, "2026-10-25 08:00:00 +0100",
       "day 1 - 08:00"},
      {"every day 2:30", "2026-10-24 10:00:00", kBerlin, "2026-10-25 02:30:00 +0200",
       "day 1 - 02:30"},
      {"tomorrow 9:00", "2026-10-24 09:00:00", kBerlin, "2026-10-25 09:00:00 +0100"},
      {"in 2 hours", "2026-10-25 01:30:00 +0200", kBerlin, "2026-10-25 02:30:00 +0100"},
      {"in 30 min", "2026-10-25 02:45:00 +0200", kBerlin, "2026-10-25 02:15:00 +0100"},
      {"3:00", "2026-10-25 02:45:00 +0100", kBerlin, "2026-10-25 03:00:00 +0100"},
      // New York: 2027-03-14 02:00 jumps to 03:00; 2026-11-01 02:00 goes back to 01:00.
      {"every day 8:00", "2027-03-13 10:00:00", kNewYork, "2027-03-14 08:00:00 -0400",
       "day 1 - 08:00"},
      {"every day 2:30", "2027-03-13 10:00:00", kNewYork, "2027-03-14 03:00:00 -0400",
       "day 1 - 02:30"},
      {"tomorrow 9:00", "2027-03-13 09:00:00", kNewYork, "2027-03-14 09:00:00 -0400"},
      {"every sunday 8:00", "2026-10-31 10:00:00", kNewYork, "2026-11-01 08:00:00 -0500",
       "week 1 0 08:00"},
      {"tomorrow 1:30", "2026-10-31 10:00:00", kNewYork, "2026-11-01 01:30:00 -0400"},
      {"tomorrow 9:00", "2026-10-31 09:00:00", kNewYork, "2026-11-01 09:00:00 -0500"},
      {"in 2 hours", "2026-11-01 00:30:00", kNewYork, "2026-11-01 01:30:00 -0500"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, AcrossAClockChangeADayIsTwentyThreeOrTwentyFiveHours) {
  struct Case {
    const char* text;
    const char* now;
    const char* zone;
    int64_t seconds;
  };
  // Hours count real seconds whatever the clock does. A day-based time keeps 09:00 instead, and so
  // spans 23 hours when the clock jumps forward and 25 when it falls back.
  const Case cases[] = {
      {"in 2 hours", "2027-03-28 01:30:00", kBerlin, 7200},
      {"in 2 hours", "2026-10-25 01:30:00 +0200", kBerlin, 7200},
      {"in 2 hours", "2027-03-14 01:30:00", kNewYork, 7200},
      {"in 2 hours", "2026-11-01 00:30:00", kNewYork, 7200},
      {"tomorrow 9:00", "2027-03-27 09:00:00", kBerlin, 23 * 3600},
      {"tomorrow 9:00", "2026-10-24 09:00:00", kBerlin, 25 * 3600},
      {"tomorrow 9:00", "2027-03-13 09:00:00", kNewYork, 23 * 3600},
      {"tomorrow 9:00", "2026-10-31 09:00:00", kNewYork, 25 * 3600},
  };
  for (const Case& c : cases) {
    // The zone is set before localSeconds, because both now and the due time are read in the
    // case's zone.
    useZone(c.zone);
    const int64_t now = localSeconds(c.now);
    const ReminderTime found = findReminderTime(c.text, now);
    // EXPECT rather than ASSERT, so every case runs; a result that is not a time still reports its
    // due difference below.
    EXPECT_EQ(found.kind, ReminderTime::Kind::kTime) << c.text << " at " << c.now;
    EXPECT_EQ(found.due - now, c.seconds) << c.text << " at " << c.now << " in " << c.zone;
  }
}

TEST_F(ReminderTimeTest, WordsThatAreNoTimeSetNoReminder) {
  // These are expected to give "none", not "invalid". Numbers in addresses, versions, scores,
  // counts and ordinals form no time phrase, and "in 5" or "in 5 minds" lack a unit. Only a phrase
  // shaped like a time that then falls out of range is refused, as the next test shows.
  const FindCase cases[] = {
      {"buy 3 apples", kThursday, kBerlin, "none"},
      {"call mum", kThursday, kBerlin, "none"},
      {"", kThursday, kBerlin, "none"},
      {"see http://host:8080/a", kThursday, kBerlin, "none"},
      {"version 2.0", kThursday, kBerlin, "none"},
      {"release 10.30 ships", kThursday, kBerlin, "none"},
      {"we won 2:1", kThursday, kBerlin, "none"},
      {"meet at the station", kThursday, kBerlin, "none"},
      {"at 100 percent", kThursday, kBerlin, "none"},
      {"in the evening", kThursday, kBerlin, "none"},
      {"in 5 minds", kThursday, kBerlin, "none"},
      {"in 5", kThursday, kBerlin, "none"},
      {"every time", kThursday, kBerlin, "none"},
      {"every 3 apples", kThursday, kBerlin, "none"},
      {"my 32nd note", kThursday, kBerlin, "none"},
      {"1st place", kThursday, kBerlin, "none"},
      {"room 123:45", kThursday, kBerlin, "none"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, TimesThatCannotBeRefuseTheReminder) {
  // "invalid" marks a time phrase that cannot be met: a clock or date out of range, a zero or
  // overlong count, an interval of 1000 days (999 still encodes), hours as a series unit,
  // "evening" with no clock, weekday lists or places with an interval above one, a fifth weekday,
  // exceptions, or two series. One bad phrase refuses the whole text. "past" marks a valid time
  // already gone, such as "today" after 09:00.
  const FindCase cases[] = {
      {"at 25:00", kThursday, kBerlin, "invalid"},
      {"25:00", kThursday, kBerlin, "invalid"},
      {"24:00", kThursday, kBerlin, "invalid"},
      {"9:75", kThursday, kBerlin, "invalid"},
      {"9.75pm", kThursday, kBerlin, "invalid"},
      {"13pm", kThursday, kBerlin, "invalid"},
      {"0 am", kThursday, kBerlin, "invalid"},
      {"31 Feb", kThursday, kBerlin, "invalid"},
      {"April 31st", kThursday, kBerlin, "invalid"},
      {"32 Dec", kThursday, kBerlin, "invalid"},
      {"2026-02-30", kThursday, kBerlin, "invalid"},
      {"2026-13-01", kThursday, kBerlin, "invalid"},
      {"2027-02-29", kThursday, kBerlin, "invalid"},
      {"in 0 min", kThursday, kBerlin, "invalid"},
      {"in 999999999 weeks", kThursday, kBerlin, "invalid"},
      {"every 0 days", kThursday, kBerlin, "invalid"},
      {"every 1000 days", kThursday, kBerlin, "invalid"},
      {"every 2 hours", kThursday, kBerlin, "invalid"},
      {"every evening", kThursday, kBerlin, "invalid"},
      {"every night", kThursday, kBerlin, "invalid"},
      {"every 2 weeks on monday and friday", kThursday, kBerlin, "invalid"},
      {"every other tuesday and thursday", kThursday, kBerlin, "invalid"},
      {"every 5th monday of the month", kThursday, kBerlin, "invalid"},
      {"every first monday and friday of the month", kThursday, kBerlin, "invalid"},
      {"every day except sunday", kThursday, kBerlin, "invalid"},
      {"every day at 8:00 and every evening at 20:00", kThursday, kBerlin, "invalid"},
      {"every month on the 32nd", kThursday, kBerlin, "invalid"},
      {"tomorrow 9:00 or 25:00", kThursday, kBerlin, "invalid"},
      {"2020-01-01", kThursday, kBerlin, "past"},
      {"today 8:00", kThursday, kBerlin, "past"},
      {"today", kThursday, kBerlin, "past"},
      {"24 Dec 2025", kThursday, kBerlin, "past"},
  };
  for (const FindCase& c : cases) checkFind(c);
}

TEST_F(ReminderTimeTest, RefusalsQuoteTheWordsAndNameTheTime) {
  struct Case {
    const char* text;
    const char* refusal;
  };
  // The refusal quotes the matched words as typed, keeping their case ("In 0 Min") and dropping
  // the brackets or punctuation around them. A past time is named in the shape formatReminderTime
  // gives, with the year.
  const Case cases[] = {
      {"dentist at 25:00", "No reminder set: 'at 25:00' is not a time."},
      {"dentist (9:75)", "No reminder set: '9:75' is not a time."},
      {"party 31 Feb!", "No reminder set: '31 Feb' is not a time."},
      {"tea In 0 Min", "No reminder set: 'In 0 Min' is not a time."},
      {"2020-01-01", "No reminder set: Wed 1 Jan 2020 09:00 has already passed."},
      {"today 8:00", "No reminder set: Thu 17 Dec 2026 08:00 has already passed."},
  };
  // One zone serves all cases, so localSeconds(kThursday) reads mid-morning Berlin time.
  useZone(kBerlin);
  for (const Case& c : cases) {
    EXPECT_EQ(findReminderTime(c.text, localSeconds(kThursday)).refusal, c.refusal) << c.text;
  }
}

TEST_F(ReminderTimeTest, NextOccurrenceStepsByTheCalendar) {
  struct Case {
    const char* recurrence;
    const char* zone;
    const char* after;
    std::vector<const char*> next;  // each after the one before
  };
  // Each wanted time comes from calling nextOccurrence on the one before. Month series clamp to
  // short months but return to the 31st where it exists, so they do not drift. "month 2 3.4",
  // started before January's third Thursday, takes that one first and then the one two months on.
  // From 02:10 on the second pass, that day's 02:30 has already gone by.
  const Case cases[] = {
      {"day 1 - 08:00",
       kBerlin,
       "2027-03-26 08:00:00",
       {"2027-03-27 08:00:00 +0100", "2027-03-28 08:00:00 +0200", "2027-03-29 08:00:00 +0200"}},
      {"day 1 - 02:30",
       kBerlin,
       "2027-03-26 02:30:00",
       {"2027-03-27 02:30:00 +0100", "2027-03-28 03:00:00 +0200", "2027-03-29 02:30:00 +0200"}},
      // The repeated hour fires once, on its first pass.
      {"day 1 - 02:30",
       kBerlin,
       "2026-10-24 02:30:00",
       {"2026-10-25 02:30:00 +0200", "2026-10-26 02:30:00 +0100"}},
      {"day 1 - 02:30", kBerlin, "2026-10-25 02:10:00 +0100", {"2026-10-26 02:30:00 +0100"}},
      {"day 3 - 23:59",
       kBerlin,
       "2026-12-30 23:59:00",
       {"2027-01-02 23:59:00 +0100", "2027-01-05 23:59:00 +0100"}},
      {"week 1 1 08:00", kBerlin, "2026-12-17 10:00:00", {"2026-12-21 08:00:00 +0100"}},
      {"week 2 1 09:00",
       kBerlin,
       "2026-12-21 09:00:00",
       {"2027-01-04 09:00:00 +0100", "2027-01-18 09:00:00 +0100"}},
      {"week 1 0 01:30",
       kNewYork,
       "2026-10-25 01:30:00",
       {"2026-11-01 01:30:00 -0400", "2026-11-08 01:30:00 -0500"}},
      {"month 1 31 09:00",
       kBerlin,
       "2027-12-31 09:00:00",
       {"2028-01-31 09:00:00 +0100", "2028-02-29 09:00:00 +0100", "2028-03-31 09:00:00 +0200",
        "2028-04-30 09:00:00 +0200", "2028-05-31 09:00:00 +0200"}},
      {"month 1 31 09:00",
       kBerlin,
       "2027-01-31 09:00:00",
       {"2027-02-28 09:00:00 +0100", "2027-03-31 09:00:00 +0200"}},
      {"month 3 15 09:00",
       kBerlin,
       "2026-11-15 09:00:00",
       {"2027-02-15 09:00:00 +0100", "2027-05-15 09:00:00 +0200"}},
      {"month 1 1 00:00",
       kNewYork,
       "2026-12-17 10:00:00",
       {"2027-01-01 00:00:00 -0500", "2027-02-01 00:00:00 -0500"}},
      {"week 1 1,2,3,4,5 08:00",
       kBerlin,
       "2027-01-08 08:00:00",
       {"2027-01-11 08:00:00 +0100", "2027-01-12 08:00:00 +0100"}},
      {"week 1 0,6 02:30",
       kBerlin,
       "2027-03-26 12:00:00",
       {"2027-03-27 02:30:00 +0100", "2027-03-28 03:00:00 +0200", "2027-04-03 02:30:00 +0200"}},
      {"month 1 L.5 09:00",
       kBerlin,
       "2027-01-29 09:00:00",
       {"2027-02-26 09:00:00 +0100", "2027-03-26 09:00:00 +0100", "2027-04-30 09:00:00 +0200"}},
      {"month 1 1.1 09:00",
       kBerlin,
       "2027-01-04 09:00:00",
       {"2027-02-01 09:00:00 +0100", "2027-03-01 09:00:00 +0100"}},
      {"month 2 3.4 18:00",
       kBerlin,
       "2027-01-02 10:00:00",
       {"2027-01-21 18:00:00 +0100", "2027-03-18 18:00:00 +0100"}},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    Recurrence recurrence;
    // A refused decode ends the whole test, because the steps below would otherwise run on a
    // default recurrence.
    ASSERT_TRUE(decodeRecurrence(c.recurrence, &recurrence)) << c.recurrence;
    int64_t after = localSeconds(c.after);
    for (const char* want : c.next) {
      // after advances with each result, so one wrong step also makes the following ones fail.
      after = nextOccurrence(recurrence, after);
      EXPECT_EQ(localText(after), want) << c.recurrence << " from " << c.after << " in " << c.zone;
    }
  }
}

TEST_F(ReminderTimeTest, ALateFiringKeepsTheSeriesOnItsOwnDays) {
  struct Case {
    const char* recurrence;
    const char* zone;
    const char* occurrence;  // the time that fired
    const char* fired;       // the moment it fired, late
    const char* next;
  };
  // Stepping starts at the occurrence, not at the firing, so the interval and the days stay in
  // phase. The 3-day series from the 1st, fired on the 2nd, goes to the 4th; fired exactly at
  // 07:30 on the 4th, it goes to the 7th. The two-monthly 31st from January, fired in April, goes
  // to May 31.
  const Case cases[] = {
      // A fortnightly Monday fired on Wednesday: the Monday two weeks on, not a Wednesday.
      {"week 2 1 09:00", kBerlin, "2027-01-04 09:00:00", "2027-01-06 11:00:00",
       "2027-01-18 09:00:00 +0100"},
      // Three weeks late: the first Monday of the series after it.
      {"week 2 1 09:00", kBerlin, "2027-01-04 09:00:00", "2027-01-26 11:00:00",
       "2027-02-01 09:00:00 +0100"},
      {"day 3 - 07:30", kBerlin, "2027-01-01 07:30:00", "2027-01-02 10:00:00",
       "2027-01-04 07:30:00 +0100"},
      {"day 3 - 07:30", kBerlin, "2027-01-01 07:30:00", "2027-01-04 07:30:00",
       "2027-01-07 07:30:00 +0100"},
      {"month 2 15 09:00", kBerlin, "2027-01-15 09:00:00", "2027-02-20 09:00:00",
       "2027-03-15 09:00:00 +0100"},
      {"month 2 31 09:00", kBerlin, "2027-01-31 09:00:00", "2027-04-02 09:00:00",
       "2027-05-31 09:00:00 +0200"},
      // On time: the next of the series, as stepping from the time itself.
      {"week 2 1 09:00", kBerlin, "2027-01-04 09:00:00", "2027-01-04 09:00:00",
       "2027-01-18 09:00:00 +0100"},
      // Across clock changes the series keeps its wall-clock time.
      {"day 2 - 02:30", kBerlin, "2027-03-25 02:30:00", "2027-03-28 12:00:00",
       "2027-03-29 02:30:00 +0200"},
      {"day 2 - 02:30", kBerlin, "2027-03-24 02:30:00", "2027-03-27 12:00:00",
       "2027-03-28 03:00:00 +0200"},
      {"week 2 0 01:30", kNewYork, "2026-10-25 01:30:00", "2026-10-28 09:00:00",
       "2026-11-08 01:30:00 -0500"},
      {"day 1 - 02:30", kBerlin, "2026-10-25 02:30:00 +0200", "2026-10-25 02:40:00 +0100",
       "2026-10-26 02:30:00 +0100"},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    Recurrence recurrence;
    ASSERT_TRUE(decodeRecurrence(c.recurrence, &recurrence)) << c.recurrence;
    // Both moments are read in the case's zone before the call.
    EXPECT_EQ(localText(nextOccurrenceFrom(recurrence, localSeconds(c.occurrence),
                                           localSeconds(c.fired))),
              c.next)
        << c.recurrence << " at " << c.occurrence << " fired " << c.fired << " in " << c.zone;
  }
  // For an empty Recurrence, the expected result is 0.
  EXPECT_EQ(nextOccurrenceFrom(Recurrence{}, 1000, 2000), 0);
  // Years late: one step past the firing, no endless walk.
  useZone(kBerlin);
  Recurrence daily;
  ASSERT_TRUE(decodeRecurrence("day 1 - 08:00", &daily));
  // It fired at 12:00, after that day's 08:00, so the next occurrence is the following morning, in
  // summer time (+0200).
  EXPECT_EQ(localText(nextOccurrenceFrom(daily, localSeconds("2027-01-01 08:00:00"),
                                         localSeconds("2047-06-01 12:00:00"))),
            "2047-06-02 08:00:00 +0200");
}

// A date `days` days or `months` months (on `monthDay`, or the month's last day) after `date`,
// by the C library's UTC calendar, apart from the code under test. "YYYY-MM-DD".
std::string calendarStep(const std::string& date, int days, int months, int monthDay) {
  std::tm fields{};
  // Only the date part is read; the time is set to noon below.
  std::sscanf(date.c_str(), "%d-%d-%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday);
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_hour = 12;
  if (months != 0) {
    // Moving one month past the target and taking day 0 gives the target month's last day. From
    // January 31 with months 1, tm_mon 0 becomes 2, day 0 normalises to February 28 in a common
    // year, and min(28, 31) keeps 28. From February 28 the next step reaches March 31 again.
    fields.tm_mon += months + 1;
    fields.tm_mday = 0;  // the last day of the month before
    std::time_t last = timegm(&fields);
    // gmtime_r turns the normalised instant back into fields, so tm_mday now holds the month's
    // real length.
    gmtime_r(&last, &fields);
    fields.tm_mday = std::min(fields.tm_mday, monthDay);
  }
  // timegm normalises an overflowing day: for example, day 30 plus 3 in December rolls into
  // January 2.
  fields.tm_mday += days;
  const std::time_t moved = timegm(&fields);
  gmtime_r(&moved, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

// Prints no offset, so the two passes of a repeated hour print alike. The zero-padded fields make
// string order match wall-clock order, which the comparisons in the next test rely on.
std::string wallClock(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Years of steps in zones whose clocks change at 2:00 (Berlin, New York), at midnight (Santiago)
// and by half an hour (Lord Howe Island): every step lands on the next day of the series, at the
// first instant its wall clock reaches the wanted time. That is the wanted time itself, the
// moment the clock jumps over it, or its first pass when the clock shows it twice.
TEST_F(ReminderTimeTest, EveryStepLandsOnItsDayAtTheFirstInstantOfItsTime) {
  struct Case {
    const char* zone;
    const char* recurrence;
    const char* firstDate;  // an occurrence on an ordinary day
    int days;               // between occurrences, or
    int months;
    int steps;
  };
  // The step counts cover three to four years: for example, 400 steps of 3 days is 1200 days, and
  // 48 monthly steps is four years. Each series therefore crosses several clock changes in each
  // direction.
  const Case cases[] = {
      {kBerlin, "day 1 - 02:30", "2026-01-01", 1, 0, 1100},
      {kBerlin, "day 3 - 02:30", "2026-01-01", 3, 0, 400},
      {kBerlin, "week 1 0 02:30", "2026-01-04", 7, 0, 160},
      {kBerlin, "month 1 31 02:30", "2026-01-31", 0, 1, 48},
      {kNewYork, "day 1 - 02:30", "2026-01-01", 1, 0, 1100},
      {kNewYork, "day 1 - 01:30", "2026-01-01", 1, 0, 1100},
      {kNewYork, "week 2 0 01:30", "2026-01-04", 14, 0, 80},
      {"America/Santiago", "day 1 - 00:30", "2026-01-01", 1, 0, 1100},
      {"America/Santiago", "day 1 - 23:30", "2026-01-01", 1, 0, 1100},
      {"Australia/Lord_Howe", "day 1 - 02:15", "2026-01-01", 1, 0, 1100},
      {"Australia/Lord_Howe", "day 1 - 01:45", "2026-01-01", 1, 0, 1100},
      {"Australia/Lord_Howe", "month 2 29 09:00", "2026-01-29", 0, 2, 24},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    Recurrence recurrence;
    ASSERT_TRUE(decodeRecurrence(c.recurrence, &recurrence)) << c.recurrence;
    // Room for "HH:MM" and its terminating zero.
    char time[8];
    // The time comes from the decoded recurrence, so the expected wall time follows what decode
    // produced.
    std::snprintf(time, sizeof time, "%02d:%02d", recurrence.hour, recurrence.minute);
    std::string date = c.firstDate;
    // firstDate is an ordinary day, so mktime has only one reading of this local time.
    int64_t due = localSeconds(date + " " + time + ":00");
    for (int step = 1; step <= c.steps; ++step) {
      // Each step starts from the previous result, while the expected date below advances by its
      // own calendar. A drift therefore shows at the step where it happens.
      const int64_t next = nextOccurrence(recurrence, due);
      // monthDay matters only for month steps. Clamping in calendarStep mirrors the series
      // returning to its day after a short month.
      date = calendarStep(date, c.days, c.months, recurrence.monthDay);
      const std::string wanted = date + " " + time + ":00";
      const std::string where = std::string(c.recurrence) + " in " + c.zone + ", step " +
                                std::to_string(step) + " from " + wallClock(due);
      // Strictly later: each step must move past the occurrence it starts from.
      ASSERT_GT(next, due) << where;
      // The first ten characters are the date, so this checks that the result lies on the expected
      // day of the series.
      ASSERT_EQ(wallClock(next).substr(0, 10), date) << where;
      // Equal on an ordinary day. Later only when the clock jumped over the wanted time, in which
      // case the result is the moment of the jump.
      ASSERT_GE(wallClock(next), wanted) << where;
      // Clocks move by half an hour or an hour: an earlier pass of the time would show here.
      for (int64_t back : {1, 1800, 3600}) {
        // The probes stay after the previous occurrence so they do not reach back into it.
        if (next - back > due) {
          // An instant 1 s, 30 min or an hour earlier that already shows the wanted time would be
          // an earlier pass. For Berlin's second 02:30, the instant 3600 s before it also reads
          // 02:30, so that result would fail here.
          ASSERT_LT(wallClock(next - back), wanted) << where << " -" << back;
        }
      }
      due = next;
    }
  }
}

// Sets the fields in the order the encoded text lists them. Weekday -1 goes with "-" in day series
// and with a day number in month series.
Recurrence makeRecurrence(Recurrence::Unit unit, int interval, int weekday, int monthDay, int hour,
                          int minute) {
  Recurrence recurrence;
  recurrence.unit = unit;
  recurrence.interval = interval;
  recurrence.weekday = weekday;
  recurrence.monthDay = monthDay;
  recurrence.hour = hour;
  recurrence.minute = minute;
  return recurrence;
}

Recurrence onWeekdays(int weekdays, int hour, int minute) {
  // Interval is fixed at 1, matching decode's refusal of a weekday list with a longer interval
  // ("week 2 1,3 08:00").
  Recurrence recurrence = makeRecurrence(Recurrence::Unit::kWeek, 1, -1, 0, hour, minute);
  recurrence.weekdays = weekdays;
  return recurrence;
}

Recurrence onWeekdayOfMonth(int interval, int place, int weekday) {
  // place -1 stands for the last such weekday and is encoded as L; the time is fixed at 09:00.
  Recurrence recurrence = makeRecurrence(Recurrence::Unit::kMonth, interval, weekday, 0, 9, 0);
  recurrence.weekOfMonth = place;
  return recurrence;
}

TEST(RecurrenceText, EncodesDecodesAndDescribes) {
  using Unit = Recurrence::Unit;
  struct Case {
    Recurrence recurrence;
    const char* encoded;
    const char* described;
  };
  // Each case pins one recurrence's encoded text and its English description. Decoding that text
  // must then give the same recurrence back.
  const Case cases[] = {
      {Recurrence{}, "", ""},
      {makeRecurrence(Unit::kDay, 1, -1, 0, 8, 0), "day 1 - 08:00", "every day at 08:00"},
      {makeRecurrence(Unit::kDay, 2, -1, 0, 7, 30), "day 2 - 07:30", "every 2 days at 07:30"},
      {makeRecurrence(Unit::kDay, 999, -1, 0, 23, 59), "day 999 - 23:59",
       "every 999 days at 23:59"},
      {makeRecurrence(Unit::kWeek, 1, 1, 0, 8, 0), "week 1 1 08:00", "every monday at 08:00"},
      {makeRecurrence(Unit::kWeek, 2, 1, 0, 9, 0), "week 2 1 09:00",
       "every 2 weeks on monday at 09:00"},
      {makeRecurrence(Unit::kWeek, 1, 0, 0, 0, 0), "week 1 0 00:00", "every sunday at 00:00"},
      {makeRecurrence(Unit::kMonth, 1, -1, 1, 9, 0), "month 1 1 09:00",
       "every month on the 1st at 09:00"},
      {makeRecurrence(Unit::kMonth, 1, -1, 22, 9, 0), "month 1 22 09:00",
       "every month on the 22nd at 09:00"},
      {makeRecurrence(Unit::kMonth, 3, -1, 13, 18, 5), "month 3 13 18:05",
       "every 3 months on the 13th at 18:05"},
      {makeRecurrence(Unit::kMonth, 1, -1, 31, 9, 0), "month 1 31 09:00",
       "every month on the 31st at 09:00"},
      {onWeekdays(0x3e, 8, 0), "week 1 1,2,3,4,5 08:00", "every weekday at 08:00"},
      {onWeekdays(0x14, 8, 0), "week 1 2,4 08:00", "every tuesday and thursday at 08:00"},
      {onWeekdays(0x2a, 7, 15), "week 1 1,3,5 07:15",
       "every monday, wednesday and friday at 07:15"},
      {onWeekdays(0x41, 10, 0), "week 1 0,6 10:00", "every saturday and sunday at 10:00"},
      {onWeekdayOfMonth(1, 1, 1), "month 1 1.1 09:00", "every month on the first monday at 09:00"},
      {onWeekdayOfMonth(1, 4, 2), "month 1 4.2 09:00",
       "every month on the fourth tuesday at 09:00"},
      {onWeekdayOfMonth(2, -1, 5), "month 2 L.5 09:00",
       "every 2 months on the last friday at 09:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeRecurrence(c.recurrence), c.encoded);
    EXPECT_EQ(describeRecurrence(c.recurrence), c.described);
    // Decoding into a recurrence that starts from unrelated values shows that decode sets the
    // fields rather than keeping old ones.
    Recurrence decoded = makeRecurrence(Unit::kWeek, 5, 3, 0, 1, 2);
    EXPECT_TRUE(decodeRecurrence(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(decoded, c.recurrence) << c.encoded;
  }
}

TEST(RecurrenceText, DecodeRefusesWhatEncodeCannotHaveWritten) {
  // Each text is one that encodeRecurrence cannot produce: a wrong unit or case, missing, extra or
  // doubled spaces, leading zeros, one-digit hours, out-of-range counts, days or times, weekday
  // lists that are unordered, repeated or paired with a longer interval, and a NUL carried inside
  // the string.
  const std::string garbage[] = {
      "x",
      "day",
      "day 1 -",
      "day 1 - 8:00",
      "day 0 - 08:00",
      "day 01 - 08:00",
      "day -1 - 08:00",
      "day 1000 - 08:00",
      "day 1 3 08:00",
      "week 1 7 08:00",
      "week 1 -1 08:00",
      "week 1 - 08:00",
      "week 1 01 08:00",
      "month 1 0 09:00",
      "month 1 32 09:00",
      "month 1 - 09:00",
      "day 1 - 24:00",
      "day 1 - 08:60",
      "day 1 - 08:0a",
      "day 1 - 08-00",
      "day 1 - 08:000",
      "day  1 - 08:00",
      " day 1 - 08:00",
      "day 1 - 08:00 ",
      "day 1 - 08:00 x",
      "Day 1 - 08:00",
      "year 1 - 08:00",
      "day 99999999999999999999 - 08:00",
      "week 1 1, 08:00",
      "week 1 1,1 08:00",
      "week 1 3,1 08:00",
      "week 1 1,7 08:00",
      "week 1 ,1 08:00",
      "week 2 1,3 08:00",
      "month 1 0.1 09:00",
      "month 1 5.1 09:00",
      "month 1 1.7 09:00",
      "month 1 l.1 09:00",
      "month 1 1. 09:00",
      "month 1 .1 09:00",
      "day 1 1,3 09:00",
      std::string("day 1 - 08:00\0", 14),
  };
  // Unrelated starting values; a refused decode must leave every one of them untouched.
  const Recurrence before = makeRecurrence(Recurrence::Unit::kWeek, 5, 3, 0, 1, 2);
  for (const std::string& text : garbage) {
    Recurrence recurrence = before;
    EXPECT_FALSE(decodeRecurrence(text, &recurrence)) << "'" << text << "'";
    EXPECT_EQ(recurrence, before) << "'" << text << "'";
  }
}

TEST_F(ReminderTimeTest, FormatsInEnglishWithAndWithoutTheYear) {
  useZone(kBerlin);
  EXPECT_EQ(formatReminderTime(localSeconds("2026-12-18 09:00:00")), "Fri 18 Dec 2026 09:00");
  // false drops the year, and the seconds are cut rather than rounded: 09:00:59 prints as 09:00.
  EXPECT_EQ(formatReminderTime(localSeconds("2026-12-18 09:00:59"), false), "Fri 18 Dec 09:00");
  EXPECT_EQ(formatReminderTime(localSeconds("2027-01-03 00:05:00")), "Sun 3 Jan 2027 00:05");
  // The second pass of 02:30 prints with no mark, exactly as the first pass does.
  EXPECT_EQ(formatReminderTime(localSeconds("2026-10-25 02:30:00 +0100")), "Sun 25 Oct 2026 02:30");
  // The printed day and time follow the zone now set in TZ.
  useZone(kNewYork);
  EXPECT_EQ(formatReminderTime(localSeconds("2027-07-04 23:59:00")), "Sun 4 Jul 2027 23:59");
}

}  // namespace
