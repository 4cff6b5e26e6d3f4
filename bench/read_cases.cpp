/*
 * Builds, for each listing, the bot commands and the SQL that should yield the same rows, with the
 * expected row count taken from the corpus constants. Statements are assembled as strings, and
 * text literals go through quoted().
 */
#include "bench/read_cases.h"

#include <cstdint>

#include "bench/note_corpus.h"

namespace {

// kShowId samples this many note ids, giving as many command and statement pairs.
constexpr int kShowIdVariants = 64;

// Makes an SQL literal by doubling each single quote, e.g. it's becomes 'it''s'.
std::string quoted(const char* text) {
  std::string literal = "'";
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at == '\'') literal += '\'';
    literal += *at;
  }
  return literal + "'";
}

// The full-text index picks the notes; each bookkeeping row is found through message(messageId).
std::string searchStatement(const char* query) {
  // CROSS JOIN stops SQLite from reordering the join, so the MATCH on messages stays the outer
  // loop.
  return "SELECT message.id, messages.contents FROM messages CROSS JOIN message ON "
         "message.messageId=messages.rowid WHERE messages.contents MATCH " +
         quoted(query);
}

// id is the primary key: at most one bookkeeping row, so no temporary table for IN is needed.
std::string oneNoteStatement(int32_t id) {
  return "SELECT contents FROM messages WHERE rowid = (SELECT messageId FROM message WHERE id=" +
         std::to_string(id) + ")";
}

// The condition goes in verbatim; NOT INDEXED forbids any index on message in the subquery, so
// SQLite must scan the table.
std::string listStatement(const std::string& condition, bool withoutIndex) {
  return std::string(
             "SELECT contents FROM messages WHERE rowid IN (SELECT messageId FROM "
             "message ") +
         (withoutIndex ? "NOT INDEXED " : "") + "WHERE " + condition + ")";
}

}  // namespace

ReadCase makeReadCase(Listing listing, int notes, bool withoutIndex) {
  ReadCase made;
  switch (listing) {
    case Listing::kSearchTen:
      made.commands = {std::string("search:") + corpus::kTenHitWord};
      made.statements = {searchStatement(corpus::kTenHitWord)};
      made.rows = corpus::kTenHits;
      break;
    case Listing::kSearchThousand:
      made.commands = {std::string("search:") + corpus::kThousandHitWord};
      made.statements = {searchStatement(corpus::kThousandHitWord)};
      made.rows = corpus::kThousandHits;
      break;
    case Listing::kShowId:
      // Both vectors grow in step, which keeps command i paired with statement i.
      for (int32_t id : corpus::sampleIds(notes, kShowIdVariants)) {
        made.commands.push_back("show:" + std::to_string(id));
        made.statements.push_back(oneNoteStatement(id));
      }
      // Each of the sampled ids gives exactly one row.
      made.rows = 1;
      break;
    case Listing::kShowAction:
      made.commands = {std::string("show:") + corpus::kListedAction};
      made.statements = {listStatement("action=" + quoted(corpus::kListedAction), withoutIndex)};
      made.rows = corpus::kListedCount;
      break;
    case Listing::kShowToday: {
      // The window the bot computes: local midnight to 86400 s later, both ends included.
      const int64_t start = corpus::localMidnight();
      made.commands = {"show:today"};
      // Both bounds are inclusive, e.g. a midnight of 1000 matches added from 1000 through 87400.
      made.statements = {listStatement(
          "added >= " + std::to_string(start) + " AND added <= " + std::to_string(start + 86400),
          withoutIndex)};
      made.rows = corpus::kTodayCount;
      break;
    }
  }
  return made;
}
