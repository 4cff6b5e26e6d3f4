/*
 * The stored calendar forms are derived from the Env's wall clock in milliseconds, which is turned
 * into whole seconds before any use.
 */
#include "bot/common/calendar.h"

#include <ctime>

namespace tamberlin {

int32_t toAdded(int64_t seconds) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

int64_t nowSeconds(Env* env) {
  const int64_t millis = env->wallMillis();
  // Negative values are floored: -1500 ms gives -2 seconds, not the -1 that division alone would
  // give.
  return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

int32_t nowAdded(Env* env) {
  return toAdded(nowSeconds(env));
}

int64_t localMidnight(Env* env) {
  const std::time_t now = static_cast<std::time_t>(nowSeconds(env));
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace tamberlin
