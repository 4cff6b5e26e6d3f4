// Reminders: the reminder table of one note database and the queries the scheduler needs.
//
// Contract
// - Works on a Database it does not own, which must outlive it. Every call uses whatever that
//   Database has open at the time, so the bot's changedb, which swaps its Database in place,
//   needs no new Reminders.
// - Single thread: the chat thread, like the Database.
// - Times are calendar seconds (64-bit) except the firing stamp, which is calendar milliseconds
//   so that two firings in one second keep their order.
// - A reminder row belongs to one note (its id, message.id) and holds at most two pending times:
//   its regular time (`due`) and one extra time asked for by snooze. A one-off keeps its row
//   after it fired, with no regular time, so that snooze still finds it.
// - Errors are values: false, -1 or an empty result, with the reason in the database's
//   lastError(). Statements carry numbers only, and rule texts through quoteSql. Nothing throws
//   except std::bad_alloc.
#ifndef TAMBERLIN_BOT_REMINDERS_REMINDERS_H_
#define TAMBERLIN_BOT_REMINDERS_REMINDERS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"

namespace tamberlin {

class Reminders {
 public:
  // One time at which a reminder fires: its regular time or its snooze.
  struct Firing {
    int64_t id = 0;         // the reminder's row
    int32_t messageId = 0;  // its note
    int64_t at = 0;         // the time it is due
    bool snoozed = false;   // `at` is the snooze time, not the regular one
    std::string rule;       // how it repeats, as encodeRecurrence() wrote it ("" for a one-off)
    std::string text;       // the note's text ("" when the note has none)
  };
  // A firing as the scheduler tells them apart: (row, snoozed).
  using FiringKey = std::pair<int64_t, bool>;

  explicit Reminders(Database* database) : database_(database) {}
  Reminders(const Reminders&) = delete;
  Reminders& operator=(const Reminders&) = delete;

  // Makes the table and its indexes where missing.
  bool createTable();

  // A reminder for note `messageId` at `due`, repeating by `rule`. False when the note has one
  // already or the insert fails.
  bool add(int32_t messageId, int64_t due, const std::string& rule);
  // The same, in place of the reminder note `messageId` had (fired, snoozed or cancelled).
  bool replace(int32_t messageId, int64_t due, const std::string& rule);

  // The firings due at or before `now`, soonest first, except those in `skip`. A failed query
  // gives none and sets `*failed` (when given) to true.
  std::vector<Firing> dueBy(int64_t now, const std::set<FiringKey>& skip, bool* failed = nullptr);
  // The soonest pending time of any firing not in `skip`; none when nothing waits, or when the
  // query failed, which sets `*failed` (when given) to true.
  std::optional<int64_t> nextDue(const std::set<FiringKey>& skip, bool* failed = nullptr);
  // Every pending firing with its note's text, soonest first (by note for equal times).
  std::vector<Firing> pending();
  // Reminders with at least one pending time; -1 when the query fails.
  int64_t pendingCount();

  // Drops both pending times of note `messageId`'s reminder: 1 when something was pending, 0
  // when nothing was, -1 on failure.
  int cancel(int32_t messageId);
  // Sets the extra time of note `messageId`'s reminder to `until` (replacing an earlier snooze):
  // 1 done, 0 when the note has no reminder row, -1 on failure.
  int snooze(int32_t messageId, int64_t until);
  // The note whose reminder was recorded as fired last; none when none has fired, or when the
  // query failed, which sets `*failed` (when given) to true.
  std::optional<int32_t> lastFired(bool* failed = nullptr);

  // Records `firing` as sent at `stampMillis`. A regular firing moves the regular time on to
  // `next` (none: the reminder has no more regular times); a snooze firing drops the snooze.
  // Either only when the time is still the one that fired: a cancel or snooze while the firing
  // was in flight stands.
  bool recordFired(const Firing& firing, std::optional<int64_t> next, int64_t stampMillis);

 private:
  bool insert(const char* verb, int32_t messageId, int64_t due, const std::string& rule);
  std::vector<Firing> firings(const std::string& condition, bool* failed);

  Database* database_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_REMINDERS_REMINDERS_H_
