#include "db/fts_rank.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tamberlin {

namespace {

// The usual BM25 constants: how fast repeated hits stop counting, and how much a long column
// is discounted against the average.
constexpr double kTermSaturation = 1.2;
constexpr double kLengthNormalisation = 0.75;
// A word found in more than half of the documents would get a negative weight; it still counts
// a little instead.
constexpr double kSmallestIdf = 1e-6;

// matchinfo 'pcnalx': phrases, columns, rows, average lengths (c), lengths of this row (c), then
// three numbers per phrase and column: hits here, hits in all rows, rows with a hit.
void rankBm25(sqlite3_context* context, int argumentCount, sqlite3_value** arguments) {
  if (argumentCount < 1) {
    sqlite3_result_double(context, 0);
    return;
  }
  const int bytes = sqlite3_value_bytes(arguments[0]);
  const void* blob = sqlite3_value_blob(arguments[0]);
  const size_t count = blob != nullptr && bytes > 0 ? static_cast<size_t>(bytes) / 4 : 0;
  auto at = [&](size_t i) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(blob) + i * 4, 4);
    return static_cast<double>(value);
  };
  if (count < 3) {
    sqlite3_result_double(context, 0);
    return;
  }
  const size_t phrases = static_cast<size_t>(at(0));
  const size_t columns = static_cast<size_t>(at(1));
  const double rows = at(2);
  const size_t averages = 3;
  const size_t lengths = averages + columns;
  const size_t hits = lengths + columns;
  if (count != hits + 3 * phrases * columns) {
    sqlite3_result_double(context, 0);
    return;
  }
  double score = 0;
  for (size_t column = 0; column < columns; ++column) {
    double weight = 1;
    if (static_cast<size_t>(argumentCount) > column + 1) {
      weight = sqlite3_value_double(arguments[column + 1]);
    }
    if (weight == 0) continue;
    const double average = at(averages + column) > 0 ? at(averages + column) : 1;
    const double length = at(lengths + column);
    for (size_t phrase = 0; phrase < phrases; ++phrase) {
      const size_t base = hits + 3 * (phrase * columns + column);
      const double here = at(base);
      if (here == 0) continue;
      const double withHit = at(base + 2);
      double idf = std::log((rows - withHit + 0.5) / (withHit + 0.5));
      if (idf < kSmallestIdf) idf = kSmallestIdf;
      const double saturated = here * (kTermSaturation + 1) /
                               (here + kTermSaturation * (1 - kLengthNormalisation +
                                                          kLengthNormalisation * length / average));
      score += weight * idf * saturated;
    }
  }
  sqlite3_result_double(context, score);
}

}  // namespace

bool registerRankFunction(sqlite3* connection) {
  return connection != nullptr &&
         sqlite3_create_function(connection, kRankFunctionName, -1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 rankBm25, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace tamberlin
