// The note databases that the benchmarks read: generated from a fixed seed, so every run and
// every machine measures the same rows, and cached on disk, so only the first run pays for them.
//
// Contract
// - Every database has the bot's own schema and indexes (it is first opened through
//   Database::open) and `notes` notes of 5 to 15 words, note i having rowid i in `messages` and
//   id i in `message`, with times in 2017-2020 and actions store, todo, idea, buy or download.
// - At every size the same counts are planted: kTenHitWord in exactly kTenHits notes,
//   kThousandHitWord in exactly kThousandHits notes, kListedAction on exactly kListedCount notes.
//   No other note holds those words or that action. `notes` must be at least kMinimumNotes.
// - The cache folder is $TAMBERLIN_BENCH_DATA when set, otherwise bench-data/ in the build
//   folder. A database is written under a temporary name and renamed only once complete, so an
//   interrupted run never leaves a broken one behind.
// - Errors are values: "" as a path, with the reason in `error`. Single thread.
#ifndef TAMBERLIN_BENCH_NOTE_CORPUS_H_
#define TAMBERLIN_BENCH_NOTE_CORPUS_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bot/common/calendar.h"

using namespace tamberlin;

namespace corpus {

constexpr char kTenHitWord[] = "kumquat";
constexpr int kTenHits = 10;
constexpr char kThousandHitWord[] = "plumber";
constexpr int kThousandHits = 1000;
constexpr char kListedAction[] = "remind";
constexpr int kListedCount = 100;
constexpr int kTodayCount = 20;
constexpr int kMinimumNotes = 2 * kThousandHits;

// Where generated databases are kept.
std::string cacheFolder();

// The path of the database with `notes` notes, generated first when the cache lacks it (the
// time it took is printed on standard error).
std::string ensureDatabase(int notes, std::string* error);

// Today's local midnight, found the way the bot finds it for show:today, on the real clock (a
// BenchBot's clocks start there).
inline int64_t localMidnight() {
  return tamberlin::localMidnight(Env::posix());
}

// The ids of the kTodayCount notes that moveNotesIntoToday() dates today.
std::vector<int32_t> todayIds(int notes);

// Dates the todayIds() notes within today's local day window, spread over it, on the open
// connection `handle`. Run once before show:today is measured; false on an SQLite failure.
bool moveNotesIntoToday(sqlite3* handle, int notes);

// `count` note ids between 1 and `notes`, the same ones on every run.
std::vector<int32_t> sampleIds(int notes, int count);

}  // namespace corpus

#endif  // TAMBERLIN_BENCH_NOTE_CORPUS_H_
