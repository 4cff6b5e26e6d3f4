// Calendar time as the tables keep it: whole seconds since 1970-01-01 00:00:00 UTC, written as
// the low 32 bits in signed decimal.
#ifndef TAMBERLIN_BOT_CALENDAR_H_
#define TAMBERLIN_BOT_CALENDAR_H_

#include <cstdint>

namespace tamberlin {

// The low 32 bits of `seconds`, signed: the width of every `added` column.
int32_t toAdded(int64_t seconds);
// The current calendar time, as toAdded() writes it.
int32_t nowAdded();
// Calendar seconds of today's local midnight; the daylight-saving flag stays as the conversion
// of the current time gave it.
int64_t localMidnight();

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CALENDAR_H_
