// The reading commands the benchmarks measure, each with the statement raw SQLite runs for the
// same rows: the best shape found (docs/performance.md lists the candidates measured).
//
// Contract
// - makeReadCase() gives one or more variants; variant i of `commands` and of `statements`
//   belong together, and each gives `rows` rows on a database of note_corpus.h with `notes`
//   notes. With `withoutIndex`, the statements keep SQLite off the lookup index of `message`
//   that the listing relies on (only for kShowAction and kShowToday). Pure; any thread.
#ifndef TAMBERLIN_BENCH_READ_CASES_H_
#define TAMBERLIN_BENCH_READ_CASES_H_

#include <string>
#include <vector>

enum class Listing { kSearchTen, kSearchThousand, kShowId, kShowAction, kShowToday };

struct ReadCase {
  std::vector<std::string> commands;
  std::vector<std::string> statements;
  int rows = 0;
};

ReadCase makeReadCase(Listing listing, int notes, bool withoutIndex);

#endif  // TAMBERLIN_BENCH_READ_CASES_H_
