// The bot's reminders: setting one with a remind note, firing them when due (and late after a
// downtime), recording them once sent, and the commands reminders, cancel and snooze.
#include "bot/reminders/reminders_feature.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/reminders/reminder_time.h"
#include "bot/reminders/snooze_request.h"
#include "db/database.h"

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
  if (nowMillis - firing.at * 1000 > RemindersFeature::kLateMillis) {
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

RemindersFeature::RemindersFeature(BotCore* core) : Feature(core), reminders_(&core->database()) {}

std::vector<CommandRow> RemindersFeature::commands() {
  return {
      {"reminders", "", "lists the pending reminders",
       "reminders:", [this](const char*, const char*) { listReminders(); }},
      {"cancel", "<id>", "cancels the reminder of a note", "cancel:12",
       [this](const char*, const char* argument) { cancel(argument); }},
      {"snooze", "[<id>] <time>", "fires a reminder again that much later (the last one fired)",
       "snooze:12 1h", [this](const char*, const char* argument) { snooze(argument); }},
  };
}

bool RemindersFeature::storingNote(NoteDraft* note) {
  storing_ = ReminderTime();
  correctionCancelled_ = false;
  if (note->command == "edit") return storingCorrection(*note);
  if (note->command != "remind") return true;
  // "now" for the text's times is the moment the command is handled.
  storing_ = findReminderTime(note->text, nowSeconds(env()));
  // The note never exists without its reminder.
  if (storing_.kind == ReminderTime::Kind::kTime &&
      !reminders_.add(note->id, storing_.due, encodeRecurrence(storing_.recurrence))) {
    reply(database().lastError());
    return false;
  }
  return true;
}

// A remind: note's text was corrected: its reminder is read again from the new words.
bool RemindersFeature::storingCorrection(const NoteDraft& note) {
  if (note.action != "remind") return true;
  const int cancelled = reminders_.cancel(note.id);
  if (cancelled < 0) {
    reply(database().lastError());
    return false;
  }
  correctionCancelled_ = cancelled > 0;
  storing_ = findReminderTime(note.text, nowSeconds(env()));
  if (storing_.kind == ReminderTime::Kind::kTime &&
      !reminders_.replace(note.id, storing_.due, encodeRecurrence(storing_.recurrence))) {
    reply(database().lastError());
    return false;
  }
  return true;
}

void RemindersFeature::noteDropped(const NoteDraft&) {
  refreshNextDue();
}

void RemindersFeature::noteStored(const NoteDraft& note) {
  if (note.command == "edit" && note.action == "remind") {
    // The usual lines: where it is set now, why none is, or that the old one is gone.
    if (storing_.kind != ReminderTime::Kind::kTime && correctionCancelled_) {
      reply(cancelledText(note.id));
    }
    if (storing_.kind == ReminderTime::Kind::kNone) {
      refreshNextDue();
      return;
    }
  } else if (note.command != "remind") {
    return;
  }
  switch (storing_.kind) {
    case ReminderTime::Kind::kNone:
      return;
    case ReminderTime::Kind::kInvalid:
    case ReminderTime::Kind::kPast:
      reply(storing_.refusal);
      return;
    case ReminderTime::Kind::kTime:
      break;
  }
  std::string text = "Reminder set for " + formatReminderTime(storing_.due);
  if (storing_.recurrence.repeats()) text += ", then " + describeRecurrence(storing_.recurrence);
  replyNaming(note.id, text + " (note " + noteNumber(note.id) + ").");
  refreshNextDue();
}

// --- Firing ----------------------------------------------------------------------------------

void RemindersFeature::databaseChanging() {
  // Reminders belong to their database: the owner hears which wait behind in the old one.
  leftLine_ = remindersLeftLine();
}

void RemindersFeature::databaseOpened(bool atStart, const std::string& previous) {
  // An older file gains the table here; a read-only one cannot, and then has nothing pending.
  reminders_.createTable();
  nextDue_.reset();  // the schedule of the database left is no guess for this one
  refreshNextDue();
  if (atStart) return;
  if (!leftLine_.empty() && core().databaseName() != previous) reply(leftLine_);
  leftLine_.clear();
  fireDueReminders();
}

void RemindersFeature::tick() {
  if (core().isOnline() && !core().isQuitting()) fireDueReminders();
}

void RemindersFeature::repliesTaken() {
  // Fired on this thread, so their texts are all among the texts taken now.
  sending_.swap(firedReminders_);
}

void RemindersFeature::repliesSent(bool allSent, uint64_t ticket) {
  std::vector<FiredReminder> fired;
  fired.swap(sending_);
  if (!allSent) {
    firedReminders_ = std::move(fired);  // still in flight: nothing new fired meanwhile
    return;
  }
  std::vector<FiredReminder> sent;
  for (FiredReminder& firing : fired) {
    if (firing.ticket == 0) firing.ticket = ticket;
    // Not yet acknowledged: still in flight, so it is neither fired again nor recorded.
    (core().chatDelivered(firing.ticket) ? sent : firedReminders_).push_back(std::move(firing));
  }
  settleReminders(sent);
}

std::set<Reminders::FiringKey> RemindersFeature::firingsHeld() const {
  std::set<Reminders::FiringKey> held;
  for (const FiredReminder& fired : firedReminders_) {
    if (fired.database == core().databaseName())
      held.insert({fired.firing.id, fired.firing.snoozed});
  }
  for (const UnrecordedFiring& record : unrecordedFirings_) {
    const FiredReminder& fired = record.fired;
    if (fired.database == core().databaseName())
      held.insert({fired.firing.id, fired.firing.snoozed});
  }
  return held;
}

void RemindersFeature::refreshNextDue() {
  if (!database().isOpen()) {
    nextDue_.reset();
    nextDueStale_ = false;
    return;
  }
  bool failed = false;
  std::optional<int64_t> next;
  {
    LockWait wait(&database(), !schedulerFailing_);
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

int64_t RemindersFeature::millisUntilDue() const {
  if (!nextDue_ || core().isQuitting()) return -1;
  // A time already past was due at the last tick and could not fire (a database error), and a
  // failed query is tried again: the regular tick does both, rather than a receive loop that
  // never waits.
  if (nextDueStale_) return -1;
  const int64_t left = *nextDue_ * 1000 - env()->wallMillis();
  return left > 0 ? left : -1;
}

void RemindersFeature::fireDueReminders() {
  retryUnrecordedFirings();
  if (!database().isOpen()) return;
  if (nextDueStale_ && env()->monotonicMillis() >= nextDueRetryAtMillis_) refreshNextDue();
  if (!nextDue_) return;
  const int64_t nowMillis = env()->wallMillis();
  const int64_t now = nowSeconds(env());
  if (*nextDue_ > now) return;
  bool failed = false;
  std::vector<Reminders::Firing> due;
  {
    LockWait wait(&database(), !schedulerFailing_);
    due = reminders_.dueBy(now, firingsHeld(), &failed);
  }
  if (failed) {
    // nextDue_ stays in the past: the next tick, a second later, reads again.
    schedulerFailing_ = true;
    return;
  }
  schedulerFailing_ = false;
  for (Reminders::Firing& firing : due) {
    replyNaming(firing.messageId, firingText(firing, nowMillis));
    firedReminders_.push_back({core().databaseName(), std::move(firing), now});
  }
  refreshNextDue();
}

void RemindersFeature::settleReminders(const std::vector<FiredReminder>& sent) {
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

bool RemindersFeature::recordFiring(const UnrecordedFiring& record, bool waitForLocks,
                                    std::string* error) {
  const Reminders::Firing& firing = record.fired.firing;
  if (record.fired.database == core().databaseName()) {
    LockWait wait(&database(), waitForLocks);
    if (reminders_.recordFired(firing, record.next, record.stampMillis)) return true;
    *error = database().lastError();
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

void RemindersFeature::holdUnrecorded(UnrecordedFiring record, const std::string& error) {
  env()->consoleLine("Reminder of note " + noteNumber(record.fired.firing.messageId) +
                     " sent but not recorded (" + error + "); trying again later.");
  schedulerFailing_ = true;
  if (unrecordedFirings_.empty()) {
    recordRetryWaitMillis_ = kReminderRetryMillis;
    recordRetryAtMillis_ = env()->monotonicMillis() + recordRetryWaitMillis_;
  }
  unrecordedFirings_.push_back(std::move(record));
}

void RemindersFeature::retryUnrecordedFirings() {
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

void RemindersFeature::listReminders() {
  for (const Reminders::Firing& firing : reminders_.pending()) {
    std::string line =
        noteNumber(firing.messageId) + ": " + formatReminderTime(firing.at) + " " + firing.text;
    if (const std::optional<Recurrence> recurrence = recurrenceOf(firing.rule)) {
      if (!firing.snoozed) line += " (" + describeRecurrence(*recurrence) + ")";
    }
    replyNaming(firing.messageId, line);
  }
  reply(kRemindersFinished);
}

void RemindersFeature::cancel(const char* argument) {
  const int32_t id = leadingInteger(argument);
  const int cancelled = reminders_.cancel(id);
  if (cancelled < 0) {
    reply(database().lastError());
    return;
  }
  reply(cancelled > 0 ? cancelledText(id) : "Note " + noteNumber(id) + " has no reminder.");
  refreshNextDue();
}

void RemindersFeature::noteDeleted(int32_t id) {
  const int cancelled = reminders_.cancel(id);
  if (cancelled < 0) {
    reply(database().lastError());
    return;
  }
  if (cancelled > 0) {
    reply(cancelledText(id));
    refreshNextDue();
  }
}

void RemindersFeature::snooze(const char* argument) {
  const SnoozeRequest request = parseSnoozeRequest(argument);
  if (!request.readable) {
    reply(kSnoozeUnreadable);
    return;
  }
  std::optional<int32_t> note = request.note;
  bool failed = false;
  if (!note) note = reminders_.lastFired(&failed);
  if (failed) {
    reply(database().lastError());
    return;
  }
  if (!note) {
    reply(kNothingFired);
    return;
  }
  const int64_t until = nowSeconds(env()) + request.seconds;
  const int snoozed = reminders_.snooze(*note, until);
  if (snoozed < 0) {
    reply(database().lastError());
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

std::string RemindersFeature::remindersLeftLine() {
  if (!database().isOpen()) return "";
  const int64_t count = reminders_.pendingCount();
  if (count <= 0) return "";
  return std::to_string(count) + (count == 1 ? " reminder waits in " : " reminders wait in ") +
         core().databaseName() + " until you switch back.";
}

}  // namespace tamberlin
