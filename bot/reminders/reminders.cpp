/*
 * Keeps the reminder rows of one note database by building SQL from numbers and quoted rule texts
 * and running it through the Database, whose row callbacks fill a vector or an optional. Each
 * row's regular time (`due`) and snooze time come back as separate firings from one UNION ALL
 * query, so callers tell them apart by (row, snoozed). nextDue instead runs two one-row queries,
 * one per column. recordFired moves a time on only while it still equals the time that fired.
 */
#include "bot/reminders/reminders.h"

#include <algorithm>
#include <cstdlib>

#include "bot/common/sql_text.h"
#include "db/schema.h"

namespace tamberlin {

namespace {

std::string number(int64_t value) {
  return std::to_string(static_cast<long long>(value));
}

int64_t readNumber(const char* text) {
  return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
}

// Columns: id, messageId, time, snoozed (0/1), rule, text.
int collectFiring(void* context, int columnCount, char** columns) {
  // A row without an id or a time is dropped rather than kept as zero; a NULL messageId or snoozed
  // column reads as 0 through readNumber.
  if (columnCount < 6 || columns[0] == nullptr || columns[2] == nullptr) return 0;
  Reminders::Firing firing;
  firing.id = readNumber(columns[0]);
  firing.messageId = static_cast<int32_t>(readNumber(columns[1]));
  firing.at = readNumber(columns[2]);
  firing.snoozed = readNumber(columns[3]) != 0;
  firing.rule = columns[4] != nullptr ? columns[4] : "";
  firing.text = columns[5] != nullptr ? columns[5] : "";
  static_cast<std::vector<Reminders::Firing>*>(context)->push_back(std::move(firing));
  return 0;
}

int collectNumber(void* context, int columnCount, char** columns) {
  // When the query returns no row the callback never runs and the optional stays empty, which
  // lastFired reads as nothing fired yet.
  if (columnCount >= 1 && columns[0] != nullptr) {
    *static_cast<std::optional<int64_t>*>(context) = readNumber(columns[0]);
  }
  return 0;
}

// The rows of `skip` with the given kind, as "id NOT IN (...)" (or nothing when there are none).
std::string excluding(const std::set<Reminders::FiringKey>& skip, bool snoozed) {
  // Only keys of the asked kind count: skip {(4,false),(7,true),(9,false)} with snoozed false
  // gives " AND id NOT IN (4,9)".
  std::string list;
  for (const Reminders::FiringKey& key : skip) {
    if (key.second != snoozed) continue;
    list += (list.empty() ? "" : ",") + number(key.first);
  }
  return list.empty() ? std::string() : " AND id NOT IN (" + list + ")";
}

// The first pending time of one kind outside `skip`: an index scan that stops at its first row.
std::string firstTime(const char* column, const std::set<Reminders::FiringKey>& skip,
                      bool snoozed) {
  // The column name is spliced in as given, so it has to be "due" or "snooze"; ORDER BY with LIMIT
  // 1 yields the earliest value or no row.
  return std::string("SELECT ") + column + " FROM reminder WHERE " + column + " IS NOT NULL" +
         excluding(skip, snoozed) + " ORDER BY " + column + " LIMIT 1";
}

}  // namespace

bool Reminders::createTable() {
  return database_->execute(kReminderTableStatement);
}

bool Reminders::add(int32_t messageId, int64_t due, const std::string& rule) {
  return insert("INSERT", messageId, due, rule);
}

bool Reminders::replace(int32_t messageId, int64_t due, const std::string& rule) {
  return insert("INSERT OR REPLACE", messageId, due, rule);
}

bool Reminders::insert(const char* verb, int32_t messageId, int64_t due, const std::string& rule) {
  const std::string statement = std::string(verb) + " INTO reminder(messageId, due, rule) VALUES(" +
                                number(messageId) + ", " + number(due) + ", '" +
                                *quoteSql(rule.c_str()) + "')";
  return database_->execute(statement.c_str());
}

// Both kinds of firing that meet `condition` (on the column `t`), with their note's text, by
// time. The text is looked up per row by the note's primary key.
std::vector<Reminders::Firing> Reminders::firings(const std::string& condition, bool* failed) {
  // Two lookups reach the text: the reminder's messageId to message.id, then that row's messageId
  // to messages.rowid; a miss at either step gives NULL, which collectFiring turns into "".
  const std::string text =
      "(SELECT contents FROM messages WHERE rowid = (SELECT messageId FROM message WHERE "
      "message.id = r.messageId))";
  // One reminder can yield two rows; equal times sort by note, then the regular firing before the
  // snooze.
  const std::string statement =
      "SELECT id, messageId, t, snoozed, rule, " + text +
      " FROM (SELECT id, messageId, due AS t, 0 AS snoozed, rule FROM reminder WHERE due IS NOT "
      "NULL UNION ALL SELECT id, messageId, snooze AS t, 1 AS snoozed, rule FROM reminder WHERE "
      "snooze IS NOT NULL) AS r WHERE " +
      condition + " ORDER BY t, messageId, snoozed";
  std::vector<Firing> rows;
  // On failure any rows already collected are dropped, so the caller never sees a partial list.
  if (!database_->execute(statement.c_str(), collectFiring, &rows)) {
    if (failed != nullptr) *failed = true;
    rows.clear();
  }
  return rows;
}

std::vector<Reminders::Firing> Reminders::dueBy(int64_t now, const std::set<FiringKey>& skip,
                                                bool* failed) {
  std::vector<Firing> due;
  // Here `skip` is applied in C++ after the query, whereas nextDue puts it into the SQL.
  for (Firing& firing : firings("t <= " + number(now), failed)) {
    if (skip.count({firing.id, firing.snoozed}) == 0) due.push_back(std::move(firing));
  }
  return due;
}

std::optional<int64_t> Reminders::nextDue(const std::set<FiringKey>& skip, bool* failed) {
  std::optional<int64_t> regular;
  std::optional<int64_t> snoozed;
  // The second query is not tried after a failed first: it would only wait for the same lock.
  if (!database_->execute(firstTime("due", skip, false).c_str(), collectNumber, &regular) ||
      !database_->execute(firstTime("snooze", skip, true).c_str(), collectNumber, &snoozed)) {
    if (failed != nullptr) *failed = true;
    return std::nullopt;
  }
  // The earlier of the two kinds wins; with only one kind pending, that one is returned.
  if (regular && snoozed) return std::min(*regular, *snoozed);
  return regular ? regular : snoozed;
}

std::vector<Reminders::Firing> Reminders::pending() {
  // The condition "1" matches every row, so this lists all pending firings.
  return firings("1", nullptr);
}

int64_t Reminders::pendingCount() {
  std::optional<int64_t> count;
  if (!database_->execute(
          "SELECT count(*) FROM reminder WHERE due IS NOT NULL OR snooze IS NOT NULL",
          collectNumber, &count) ||
      !count) {
    return -1;
  }
  return *count;
}

int Reminders::cancel(int32_t messageId) {
  const std::string statement =
      "UPDATE reminder SET due = NULL, snooze = NULL WHERE messageId = " + number(messageId) +
      " AND (due IS NOT NULL OR snooze IS NOT NULL)";
  if (!database_->execute(statement.c_str())) return -1;
  // The WHERE clause needs a pending time, so a row whose times are already cleared reports 0, not
  // 1.
  return database_->changedRows() > 0 ? 1 : 0;
}

int Reminders::snooze(int32_t messageId, int64_t until) {
  const std::string statement =
      "UPDATE reminder SET snooze = " + number(until) + " WHERE messageId = " + number(messageId);
  if (!database_->execute(statement.c_str())) return -1;
  return database_->changedRows() > 0 ? 1 : 0;
}

std::optional<int32_t> Reminders::lastFired(bool* failed) {
  std::optional<int64_t> messageId;
  if (!database_->execute(
          "SELECT messageId FROM reminder WHERE firedAt IS NOT NULL ORDER BY firedAt DESC LIMIT 1",
          collectNumber, &messageId)) {
    if (failed != nullptr) *failed = true;
    return std::nullopt;
  }
  if (!messageId) return std::nullopt;
  return static_cast<int32_t>(*messageId);
}

bool Reminders::recordFired(const Firing& firing, std::optional<int64_t> next,
                            int64_t stampMillis) {
  const char* column = firing.snoozed ? "snooze" : "due";
  // A snooze firing always clears the snooze; a regular one moves to `next`, or to NULL when there
  // is none.
  const std::string after = firing.snoozed || !next ? std::string("NULL") : number(*next);
  // firedAt is stamped in every case, but the time changes only while it still equals the fired
  // one: if `due` was 1000 when it fired and a replace set it to 2000 meanwhile, 2000 stands.
  const std::string statement = std::string("UPDATE reminder SET firedAt = ") +
                                number(stampMillis) + ", " + column + " = CASE WHEN " + column +
                                " = " + number(firing.at) + " THEN " + after + " ELSE " + column +
                                " END WHERE id = " + number(firing.id);
  return database_->execute(statement.c_str());
}

}  // namespace tamberlin
