// The ranking function of full-text searches: an Okapi BM25 score computed from FTS4's
// matchinfo(), registered on a connection as the SQL function rank_bm25.
//
// Contract
// - SQL: rank_bm25(matchinfo(table, 'pcnalx'), weight0, weight1, ...) gives a real number, larger
//   for a better match: each column's score is multiplied by its weight (a missing weight is 1).
//   Any other matchinfo format, or a blob too short for its own counts, gives 0.
// - registerRankFunction() registers it on `connection` (owned by the caller); true on success.
//   The function keeps no state, so any connection of any thread may use it.
// - Nothing throws.
#ifndef TAMBERLIN_DB_FTS_RANK_H_
#define TAMBERLIN_DB_FTS_RANK_H_

struct sqlite3;

namespace tamberlin {

inline constexpr const char* kRankFunctionName = "rank_bm25";

bool registerRankFunction(sqlite3* connection);

}  // namespace tamberlin

#endif  // TAMBERLIN_DB_FTS_RANK_H_
