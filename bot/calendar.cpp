/*
 * Reads the system clock directly through time() to give the 32-bit added form and today's local
 * midnight.
 */
#include "bot/calendar.h"

#include <ctime>

namespace tamberlin {

int32_t toAdded(int64_t seconds) {
  // The casts through unsigned types keep only the low 32 bits, so 2147483648 reads as
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

int32_t nowAdded() {
  return toAdded(static_cast<int64_t>(std::time(nullptr)));
}

int64_t localMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace tamberlin
