// Calendar time as the tables keep it: whole seconds since 1970-01-01 00:00:00 UTC, written as
// the low 32 bits in signed decimal.
#ifndef TAMBERLIN_BOT_COMMON_CALENDAR_H_
#define TAMBERLIN_BOT_COMMON_CALENDAR_H_

#include <cstdint>

#include "base/env.h"

namespace tamberlin {

// The low 32 bits of `seconds`, signed: the width of every `added` column.
int32_t toAdded(int64_t seconds);
// Whole calendar seconds of `env`'s wall clock, rounded down as time() rounds.
int64_t nowSeconds(Env* env);
// The current calendar time of `env`'s wall clock, as toAdded() writes it.
int32_t nowAdded(Env* env);
// Calendar seconds of today's local midnight by `env`'s wall clock; the daylight-saving flag
// stays as the conversion of the current time gave it.
int64_t localMidnight(Env* env);

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_COMMON_CALENDAR_H_
