// The reminder-time reader on arbitrary text, read at an arbitrary moment of this century in a
// zone with summer time: no crash or hang, every reminder lies ahead of the moment it was read
// at, every refusal has its line, and every repetition survives being stored and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bot/reminders/reminder_time.h"

using namespace tamberlin;

namespace {

bool setZone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool zoneSet = setZone();
  (void)zoneSet;
  // The first four bytes pick the moment: any second from 2000 to about 2136.
  uint32_t moment = 0;
  if (size >= sizeof moment) {
    std::memcpy(&moment, data, sizeof moment);
    data += sizeof moment;
    size -= sizeof moment;
  }
  const int64_t now = int64_t{946684800} + moment;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReminderTime found = findReminderTime(text, now);
  switch (found.kind) {
    case ReminderTime::Kind::kNone:
      if (!found.refusal.empty() || found.recurrence.repeats()) std::abort();
      break;
    case ReminderTime::Kind::kInvalid:
    case ReminderTime::Kind::kPast:
      if (found.refusal.empty()) std::abort();
      break;
    case ReminderTime::Kind::kTime: {
      if (found.due <= now || !found.refusal.empty()) std::abort();
      Recurrence stored;
      stored.unit = Recurrence::Unit::kMonth;
      if (!decodeRecurrence(encodeRecurrence(found.recurrence), &stored)) std::abort();
      if (!(stored == found.recurrence)) std::abort();
      if (found.recurrence.repeats()) {
        if (describeRecurrence(found.recurrence).empty()) std::abort();
        if (nextOccurrence(found.recurrence, found.due) <= found.due) std::abort();
      }
      break;
    }
  }
  return 0;
}
