// Reading the argument of snooze: which reminder, and for how long.
//
// Contract: a pure function, any thread; nothing throws except std::bad_alloc.
// The forms: "" (the reminder that fired last, for the default time), "15m" or "15 min" (the one
// that fired last, that long), "12" (note 12, the default time), "12 1h" (note 12, that long).
// A duration is a whole number (1 or more) and a unit: m, min, mins, minute, minutes; h, hour,
// hours; d, day, days; any case, with or without a blank between. Blanks around are ignored.
#ifndef TAMBERLIN_BOT_REMINDERS_SNOOZE_REQUEST_H_
#define TAMBERLIN_BOT_REMINDERS_SNOOZE_REQUEST_H_

#include <cstdint>
#include <optional>

namespace tamberlin {

struct SnoozeRequest {
  static constexpr int64_t kDefaultSeconds = 10 * 60;
  // The longest snooze taken: a year. Longer ones are unreadable.
  static constexpr int64_t kMaxSeconds = 366 * 24 * 3600;

  bool readable = false;
  std::optional<int32_t> note;  // none: the reminder that fired last
  int64_t seconds = kDefaultSeconds;
};

// Reads `argument` (null counts as empty).
SnoozeRequest parseSnoozeRequest(const char* argument);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_REMINDERS_SNOOZE_REQUEST_H_
