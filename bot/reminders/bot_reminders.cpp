// The bot's reminders: setting one with a remind note, firing them when due (and late after a
// downtime), recording them once sent, and the commands reminders, cancel, snooze, done and
// undone.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/core/bot.h"
#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/reminders/reminder_time.h"
#include "bot/reminders/snooze_request.h"
#include "bot/common/sql_text.h"

namespace tamberlin {

namespace {

constexpr char kRemindersFinished[] = "Reminders finished.";
constexpr char kNothingFired[] = "No reminder has fired yet.";
constexpr char kSnoozeUnreadable[] = "Snooze for how long? For example snooze:15m or snooze:12 1h.";

std::string noteNumber(int32_t id) {
  return std::to_string(id);
}

std::string cancelledText(int32_t id) {
  return "Reminder of note " + noteNumber(id) + " cancelled.";
}

// The rule of a firing, read back; none for a one-off or a rule this bot cannot read.
std::optional<Recurrence> recurrenceOf(const std::string& rule) {
  Recurrence recurrence;
  if (rule.empty() || !decodeRecurrence(rule, &recurrence) || !recurrence.repeats()) {
    return std::nullopt;
  }
  return recurrence;
}

// What the owner reads when a reminder fires at `nowMillis`.
std::string firingText(const Reminders::Firing& firing, int64_t nowMillis) {
  const std::string tail = firing.text + " (note " + noteNumber(firing.messageId) + ")";
  if (nowMillis - firing.at * 1000 > Tamberlin::kLateMillis) {
    return "Reminder (due " + formatReminderTime(firing.at, false) + "): " + tail;
  }
  return "Reminder: " + tail;
}

// While the scheduler's statements fail, they do not wait for another connection's lock: a lock
// held for minutes then costs the chat thread one busy timeout, not one per statement and tick.
class LockWait {
 public:
  LockWait(Database* database, bool wait) : database_(database), saved_(database->busyTimeout()) {
    if (!wait) database_->setBusyTimeout(0);
  }
  ~LockWait() { database_->setBusyTimeout(saved_); }
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

 private:
  Database* database_;
  int saved_;
};

}  // namespace

// --- Setting a reminder --------------------------------------------------------------------------

void Tamberlin::remindAction(const char* action, const char* argument) {
  // "now" for the text's times is the moment the command is handled.
  const ReminderTime time =
      findReminderTime(argument != nullptr ? argument : "", nowSeconds(env()));
  const bool sets = time.kind == ReminderTime::Kind::kTime;
  const int32_t id = storeText(action, argument, nullptr, sets ? &time : nullptr);
  if (id < 0) return;
  switch (time.kind) {
    case ReminderTime::Kind::kNone:
      return;
    case ReminderTime::Kind::kInvalid:
    case ReminderTime::Kind::kPast:
      reply(time.refusal);
      return;
    case ReminderTime::Kind::kTime:
      break;
  }
  std::string text = "Reminder set for " + formatReminderTime(time.due);
  if (time.recurrence.repeats()) text += ", then " + describeRecurrence(time.recurrence);
  reply(text + " (note " + noteNumber(id) + ").");
  refreshNextDue();
}

// --- Firing ----------------------------------------------------------------------------------

void Tamberlin::adoptReminders() {
  // An older file gains the table here; a read-only one cannot, and then has nothing pending.
  reminders_.createTable();
  nextDue_.reset();  // the schedule of the database left is no guess for this one
  refreshNextDue();
}

std::set<Reminders::FiringKey> Tamberlin::firingsHeld() const {
  std::set<Reminders::FiringKey> held;
  for (const FiredReminder& fired : firedReminders_) {
    if (fired.database == databaseName_) held.insert({fired.firing.id, fired.firing.snoozed});
  }
  for (const UnrecordedFiring& record : unrecordedFirings_) {
    const FiredReminder& fired = record.fired;
    if (fired.database == databaseName_) held.insert({fired.firing.id, fired.firing.snoozed});
  }
  return held;
}

void Tamberlin::refreshNextDue() {
  if (!database_.isOpen()) {
    nextDue_.reset();
    nextDueStale_ = false;
    return;
  }
  bool failed = false;
  std::optional<int64_t> next;
  {
    LockWait wait(&database_, !schedulerFailing_);
    next = reminders_.nextDue(firingsHeld(), &failed);
  }
  if (failed) {
    // Not "nothing pending": the last known time stands, and a second later the query runs again.
    schedulerFailing_ = true;
    nextDueStale_ = true;
    nextDueRetryAtMillis_ = env()->monotonicMillis() + kReminderRetryMillis;
    return;
  }
  schedulerFailing_ = false;
  nextDueStale_ = false;
  nextDue_ = next;
}

int64_t Tamberlin::millisUntilDue() const {
  if (!nextDue_ || quitting) return -1;
  // A time already past was due at the last tick and could not fire (a database error), and a
  // failed query is tried again: the regular tick does both, rather than a receive loop that
  // never waits.
  if (nextDueStale_) return -1;
  const int64_t left = *nextDue_ * 1000 - env()->wallMillis();
  return left > 0 ? left : -1;
}

void Tamberlin::fireDueReminders() {
  retryUnrecordedFirings();
  if (!database_.isOpen()) return;
  if (nextDueStale_ && env()->monotonicMillis() >= nextDueRetryAtMillis_) refreshNextDue();
  if (!nextDue_) return;
  const int64_t nowMillis = env()->wallMillis();
  const int64_t now = nowSeconds(env());
  if (*nextDue_ > now) return;
  bool failed = false;
  std::vector<Reminders::Firing> due;
  {
    LockWait wait(&database_, !schedulerFailing_);
    due = reminders_.dueBy(now, firingsHeld(), &failed);
  }
  if (failed) {
    // nextDue_ stays in the past: the next tick, a second later, reads again.
    schedulerFailing_ = true;
    return;
  }
  schedulerFailing_ = false;
  for (Reminders::Firing& firing : due) {
    reply(firingText(firing, nowMillis));
    firedReminders_.push_back({databaseName_, std::move(firing), now});
  }
  refreshNextDue();
}

void Tamberlin::settleReminders(const std::vector<FiredReminder>& sent) {
  if (sent.empty()) return;
  for (const FiredReminder& fired : sent) {
    const Reminders::Firing& firing = fired.firing;
    std::optional<int64_t> next;
    if (!firing.snoozed) {
      if (const std::optional<Recurrence> recurrence = recurrenceOf(firing.rule)) {
        // Stepped from the time that fired to the first after the moment it fired: one firing
        // per downtime, however many times it missed, and the series keeps its days.
        next = nextOccurrenceFrom(*recurrence, firing.at, fired.firedSecond);
      }
    }
    lastFiredStamp_ = std::max(env()->wallMillis(), lastFiredStamp_ + 1);
    UnrecordedFiring record{fired, next, lastFiredStamp_};
    std::string error;
    if (!recordFiring(record, !schedulerFailing_, &error)) holdUnrecorded(std::move(record), error);
  }
  refreshNextDue();
}

bool Tamberlin::recordFiring(const UnrecordedFiring& record, bool waitForLocks,
                             std::string* error) {
  const Reminders::Firing& firing = record.fired.firing;
  if (record.fired.database == databaseName_) {
    LockWait wait(&database_, waitForLocks);
    if (reminders_.recordFired(firing, record.next, record.stampMillis)) return true;
    *error = database_.lastError();
    return false;
  }
  // The owner switched databases meanwhile: the row lives in the earlier one.
  Database earlier;
  if (!waitForLocks) earlier.setBusyTimeout(0);
  if (earlier.open(record.fired.database.c_str(), false) &&
      Reminders(&earlier).recordFired(firing, record.next, record.stampMillis)) {
    return true;
  }
  *error = earlier.lastError();
  return false;
}

void Tamberlin::holdUnrecorded(UnrecordedFiring record, const std::string& error) {
  env()->consoleLine("Reminder of note " + noteNumber(record.fired.firing.messageId) +
                     " sent but not recorded (" + error + "); trying again later.");
  schedulerFailing_ = true;
  if (unrecordedFirings_.empty()) {
    recordRetryWaitMillis_ = kReminderRetryMillis;
    recordRetryAtMillis_ = env()->monotonicMillis() + recordRetryWaitMillis_;
  }
  unrecordedFirings_.push_back(std::move(record));
}

void Tamberlin::retryUnrecordedFirings() {
  if (unrecordedFirings_.empty() || env()->monotonicMillis() < recordRetryAtMillis_) return;
  std::vector<UnrecordedFiring> still;
  for (UnrecordedFiring& record : unrecordedFirings_) {
    std::string error;
    // A retry never waits for a lock: the next one comes soon enough.
    if (!recordFiring(record, false, &error)) still.push_back(std::move(record));
  }
  const bool recorded = still.size() < unrecordedFirings_.size();
  unrecordedFirings_.swap(still);
  if (!unrecordedFirings_.empty()) {
    recordRetryWaitMillis_ = std::min(recordRetryWaitMillis_ * 2, kReminderRetryMostMillis);
    recordRetryAtMillis_ = env()->monotonicMillis() + recordRetryWaitMillis_;
  }
  // A recorded firing has its next time in the table now.
  if (recorded) refreshNextDue();
}

// --- Commands ----------------------------------------------------------------------------------

void Tamberlin::remindersAction(const char* /*action*/, const char* /*argument*/) {
  for (const Reminders::Firing& firing : reminders_.pending()) {
    std::string line =
        noteNumber(firing.messageId) + ": " + formatReminderTime(firing.at) + " " + firing.text;
    if (const std::optional<Recurrence> recurrence = recurrenceOf(firing.rule)) {
      if (!firing.snoozed) line += " (" + describeRecurrence(*recurrence) + ")";
    }
    reply(line);
  }
  reply(kRemindersFinished);
}

void Tamberlin::cancelAction(const char* /*action*/, const char* argument) {
  const int32_t id = leadingInteger(argument);
  const int cancelled = reminders_.cancel(id);
  if (cancelled < 0) {
    reply(database_.lastError());
    return;
  }
  reply(cancelled > 0 ? cancelledText(id) : "Note " + noteNumber(id) + " has no reminder.");
  refreshNextDue();
}

void Tamberlin::cancelReminderOfDeleted(int32_t id) {
  const int cancelled = reminders_.cancel(id);
  if (cancelled < 0) {
    reply(database_.lastError());
    return;
  }
  if (cancelled > 0) {
    reply(cancelledText(id));
    refreshNextDue();
  }
}

void Tamberlin::snoozeAction(const char* /*action*/, const char* argument) {
  const SnoozeRequest request = parseSnoozeRequest(argument);
  if (!request.readable) {
    reply(kSnoozeUnreadable);
    return;
  }
  std::optional<int32_t> note = request.note;
  bool failed = false;
  if (!note) note = reminders_.lastFired(&failed);
  if (failed) {
    reply(database_.lastError());
    return;
  }
  if (!note) {
    reply(kNothingFired);
    return;
  }
  const int64_t until = nowSeconds(env()) + request.seconds;
  const int snoozed = reminders_.snooze(*note, until);
  if (snoozed < 0) {
    reply(database_.lastError());
    return;
  }
  if (snoozed == 0) {
    reply("Note " + noteNumber(*note) + " has no reminder.");
    return;
  }
  reply("Reminder of note " + noteNumber(*note) + " snoozed until " + formatReminderTime(until) +
        ".");
  refreshNextDue();
}

void Tamberlin::markNote(int32_t id, const char* action, const std::string& doneText) {
  if (!database_.execute(sql::updateAction(id, action).c_str())) {
    reply(database_.lastError());
    return;
  }
  reply(database_.changedRows() > 0 ? doneText : "No note " + noteNumber(id) + ".");
}

void Tamberlin::doneAction(const char* /*action*/, const char* argument) {
  const int32_t id = leadingInteger(argument);
  markNote(id, "done", "Note " + noteNumber(id) + " done.");
}

void Tamberlin::undoneAction(const char* /*action*/, const char* argument) {
  const int32_t id = leadingInteger(argument);
  markNote(id, "todo", "Note " + noteNumber(id) + " is open again.");
}

std::string Tamberlin::remindersLeftLine() {
  if (!database_.isOpen()) return "";
  const int64_t count = reminders_.pendingCount();
  if (count <= 0) return "";
  return std::to_string(count) + (count == 1 ? " reminder waits in " : " reminders wait in ") +
         databaseName_ + " until you switch back.";
}

}  // namespace tamberlin
