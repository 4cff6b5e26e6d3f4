// The reminder-time reader on the texts a note holds, and the step to a repeating reminder's next
// time. Times are per text read (or per step), in the zone Europe/Berlin.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bot/reminders/reminder_time.h"

using namespace tamberlin;

namespace {

constexpr int64_t kThursdayMorning = 1797498030;  // 2026-12-17 10:00:30 in Berlin

void setZone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

const char* const kTexts[] = {
    "dentist friday 9:00",
    "tea in 20 min",
    "pay rent every month on the 31st 9:00",
    "buy 3 apples and call mum about http://host:8080/a, version 2.0 of the plan",
};

void BM_FindReminderTime(benchmark::State& state) {
  setZone();
  const std::string text = kTexts[state.range(0)];
  state.SetLabel(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(findReminderTime(text, kThursdayMorning));
  }
}
BENCHMARK(BM_FindReminderTime)->DenseRange(0, 3);

// A long note without a time: the reader's cost per word.
void BM_FindReminderTimeLongNote(benchmark::State& state) {
  setZone();
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "some ordinary words 42, ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(findReminderTime(text, kThursdayMorning));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindReminderTimeLongNote)->Arg(64 * 1024);

void BM_NextOccurrence(benchmark::State& state) {
  setZone();
  Recurrence recurrence;
  if (!decodeRecurrence("month 1 31 09:00", &recurrence)) std::abort();
  int64_t after = kThursdayMorning;
  for (auto _ : state) {
    after = nextOccurrence(recurrence, after);
    // Stays within this century: back to the start every 100 years of months.
    if (after > kThursdayMorning + int64_t{100} * 365 * 86400) after = kThursdayMorning;
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_NextOccurrence);

}  // namespace

BENCHMARK_MAIN();
