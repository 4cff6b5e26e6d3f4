/*
 * Maps chat message ids to note numbers and keeps each sender's last reaction set per message, in
 * two tables of the bot's open database. Every statement is built as text, and each id enters it
 * only after quotedId() bounds and quotes it. open() creates both tables and drops rows older than
 * kKeepSeconds. find() reads through lookupRow, which also checks the note's `message` row to tell
 * a live note from a deleted one. Writes use INSERT OR REPLACE, so a later record for the same id,
 * or the same id and sender, replaces the earlier one.
 */
#include "bot/core/message_notes.h"

#include <cstdlib>

#include "bot/common/sql_text.h"
#include "db/database.h"

namespace tamberlin {

namespace {

// The id as a quoted literal, or no value when it cannot be one.
std::optional<std::string> quotedId(const std::string& id) {
  // An empty id or one over kMaxIdBytes is refused here. A 300-byte id is therefore never stored:
  // remember() says false and find() gives kUnknown.
  if (id.empty() || id.size() > MessageNotes::kMaxIdBytes) return std::nullopt;
  std::optional<std::string> quoted = quoteSql(id.c_str());
  if (!quoted) return std::nullopt;
  return "'" + *quoted + "'";
}

int lookupRow(void* context, int columnCount, char** columns) {
  auto* lookup = static_cast<MessageNotes::Lookup*>(context);
  // A row without a note leaves the lookup at its default, kUnknown with note 0.
  if (columnCount < 2 || columns[0] == nullptr) return 0;
  lookup->note = static_cast<int32_t>(std::strtol(columns[0], nullptr, 10));
  // A note whose bookkeeping row is gone counts as deleted too.
  const bool deleted = columns[1] == nullptr || std::strtol(columns[1], nullptr, 10) != 0;
  lookup->state =
      deleted ? MessageNotes::Lookup::State::kDeletedNote : MessageNotes::Lookup::State::kNote;
  return 0;
}

}  // namespace

bool MessageNotes::open(int64_t now) {
  const std::string statements =
      "CREATE TABLE IF NOT EXISTS messageNote(messageId TEXT PRIMARY KEY, note INTEGER NOT NULL, "
      "at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS messageReaction(messageId TEXT NOT NULL, sender TEXT NOT NULL, "
      "reactions TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(messageId, sender));"
      "DELETE FROM messageNote WHERE at < " +
      std::to_string(now - kKeepSeconds) +
      ";"
      "DELETE FROM messageReaction WHERE at < " +
      std::to_string(now - kKeepSeconds) + ";";
  // All four statements go in one call. With now = 3,000,000, rows whose `at` is below 3,000,000 -
  // 2,592,000 = 408,000 are deleted from both tables.
  return database_->execute(statements.c_str());
}

bool MessageNotes::remember(const std::string& id, int32_t note, int64_t now) {
  const std::optional<std::string> quoted = quotedId(id);
  if (!quoted) return false;
  const std::string statement = "INSERT OR REPLACE INTO messageNote(messageId, note, at) VALUES(" +
                                *quoted + ", " + std::to_string(note) + ", " + std::to_string(now) +
                                ")";
  return database_->execute(statement.c_str());
}

MessageNotes::Lookup MessageNotes::find(const std::string& id) const {
  Lookup lookup;
  const std::optional<std::string> quoted = quotedId(id);
  // A refused id gives the default Lookup, kUnknown, the same as an id never recorded.
  if (!quoted) return lookup;
  const std::string statement =
      "SELECT n.note, (SELECT deleted FROM message WHERE message.id = n.note) FROM messageNote n "
      "WHERE n.messageId = " +
      *quoted + " LIMIT 1";
  // When no row matches, lookupRow never runs, so the result stays kUnknown.
  database_->execute(statement.c_str(), lookupRow, &lookup);
  return lookup;
}

std::string MessageNotes::reactions(const std::string& id, const std::string& sender) const {
  const std::optional<std::string> quoted = quotedId(id);
  const std::optional<std::string> who = quotedId(sender);
  // A refused id or sender gives "", the same answer as no stored set.
  if (!quoted || !who) return "";
  const std::string statement =
      "SELECT reactions FROM messageReaction WHERE messageId = " + *quoted +
      " AND sender = " + *who + " LIMIT 1";
  std::string found;
  database_->execute(statement.c_str(), collectText, &found);
  return found;
}

bool MessageNotes::rememberReactions(const std::string& id, const std::string& sender,
                                     const std::string& reactions, int64_t now) {
  const std::optional<std::string> quoted = quotedId(id);
  const std::optional<std::string> who = quotedId(sender);
  const std::optional<std::string> set = quoteSql(reactions.c_str());
  // Nothing is written unless the id, the sender and the reaction text all quote.
  if (!quoted || !who || !set) return false;
  const std::string statement =
      "INSERT OR REPLACE INTO messageReaction(messageId, sender, reactions, at) VALUES(" + *quoted +
      ", " + *who + ", '" + *set + "', " + std::to_string(now) + ")";
  return database_->execute(statement.c_str());
}

}  // namespace tamberlin
