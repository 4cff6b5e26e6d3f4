// RemindersFeature: the reminder of a remind: note, firing it when due (and late after a
// downtime), recording it once sent, and the commands reminders:, cancel: and snooze:.
//
// Contract
// - A note stored by remind: whose text names a time gets a row in its database's `reminder`
//   table in the note's own transaction; "Reminder set for ..." follows "Stored.". A time that
//   cannot be read or is past gets its refusal, and the note stays.
// - The next due time of the open database is kept in memory (never polled) and recomputed after
//   every change; what is due by the wall clock fires while online (the chat thread wakes at that
//   time, see millisUntilDue) and at each login, and changedb fires what the new database has
//   due and says how many reminders wait in the old one.
// - A fired reminder is in flight until its text was acknowledged by the server; only then is it
//   recorded as fired (in its own database, after a changedb too), so a reminder is never fired
//   twice by one bot and never lost: a stop between sending and recording fires it once more
//   after the next start. A firing more than kLateMillis after its time says when it was due. A
//   recurring reminder moves on to the first time of its own series after both the time that
//   fired and the moment it fired: after a long downtime it fires once, not once per missed
//   time, and stays on its days.
// - A firing whose record cannot be written (a lock, a full disk) is held as fired in memory,
//   never sent again by this bot, told once on the console and recorded later; a failed query
//   for the next due time keeps the last known one and is tried again a second later.
// - Deleting a note cancels its reminder, saying so when one was pending. Correcting the text of
//   a note tagged remind reads its time again: the reminder is set anew (a new time, or the same
//   one), or, when the new text names none, cancelled, with the usual lines.
#ifndef TAMBERLIN_BOT_REMINDERS_REMINDERS_FEATURE_H_
#define TAMBERLIN_BOT_REMINDERS_REMINDERS_FEATURE_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bot/core/feature.h"
#include "bot/reminders/reminder_time.h"
#include "bot/reminders/reminders.h"

namespace tamberlin {

class RemindersFeature : public Feature {
 public:
  // A reminder delivered more than this after its time is marked late.
  static constexpr int64_t kLateMillis = 60 * 1000;
  // A failed query of the reminder schedule is tried again after this; a failed record of a
  // sent firing after this, doubled after each further failure up to the most.
  static constexpr int64_t kReminderRetryMillis = 1000;
  static constexpr int64_t kReminderRetryMostMillis = 60 * 1000;

  explicit RemindersFeature(BotCore* core);

  std::vector<CommandRow> commands() override;
  bool storingNote(NoteDraft* note) override;
  void noteStored(const NoteDraft& note) override;
  void noteDropped(const NoteDraft& note) override;
  void noteDeleted(int32_t id) override;
  // Makes the database's reminder table when missing and finds its next due time; after a
  // changedb, tells what waits in the database left and fires what is due.
  void databaseOpened(bool atStart, const std::string& previous) override;
  void databaseChanging() override;
  void closing() override { nextDue_.reset(); }
  void loggedIn() override { fireDueReminders(); }
  void tick() override;
  int64_t millisUntilDue() const override;
  void repliesTaken() override;
  void repliesSent(bool allSent, uint64_t ticket) override;

  // Fires every reminder of the open database that is due by the wall clock and not in flight:
  // queues its text and holds it in flight until its text was delivered. Does nothing (and reads
  // no row) before the next due time. First tries again, when their time has come, the records
  // that failed and a failed query for the next due time.
  void fireDueReminders();
  // The next due time (calendar seconds) of the open database's reminders not in flight.
  std::optional<int64_t> nextReminderDue() const { return nextDue_; }

 private:
  // Inside the transaction of a corrected note: its reminder read again (see noteStored).
  bool storingCorrection(const NoteDraft& note);
  // A firing whose text was queued and not yet sent, with the database it belongs to and the
  // calendar second it fired.
  struct FiredReminder {
    std::string database;
    Reminders::Firing firing;
    int64_t firedSecond = 0;
    // The chat message that carried its text (BotCore::lastChatTicket()); 0: not sent yet.
    uint64_t ticket = 0;
  };
  // A sent firing whose record could not be written: held as fired, so this bot never sends it
  // again, and recorded later (a restart before that sends it once more).
  struct UnrecordedFiring {
    FiredReminder fired;
    std::optional<int64_t> next;  // its next regular time, as recorded
    int64_t stampMillis = 0;
  };

  void listReminders();
  void cancel(const char* argument);
  void snooze(const char* argument);
  // Recomputes nextDue_ from the open database, leaving out the firings in flight or unrecorded.
  // A failed query keeps the last known time and is tried again a second later.
  void refreshNextDue();
  // The firings of the open database that must not fire again now: in flight or unrecorded.
  std::set<Reminders::FiringKey> firingsHeld() const;
  // Writes the record of one sent firing in its database (the current one, or another opened
  // for the moment), waiting for a lock only with `waitForLocks`; false, with the reason in
  // `*error`, when it cannot.
  bool recordFiring(const UnrecordedFiring& record, bool waitForLocks, std::string* error);
  // Keeps a firing whose record failed, telling the console why, once.
  void holdUnrecorded(UnrecordedFiring record, const std::string& error);
  // Tries the held records again once their wait is over; the wait doubles after each failure.
  void retryUnrecordedFirings();
  // Records each sent firing in its database (the current one, or another opened for the
  // moment) and moves a recurring one on.
  void settleReminders(const std::vector<FiredReminder>& sent);
  // Reminders pending in the open database, as the line changedb says when leaving it; "" for
  // none.
  std::string remindersLeftLine();

  // The reminder table of the open database.
  Reminders reminders_;
  // The time the text of the note being stored names.
  ReminderTime storing_;
  bool correctionCancelled_ = false;  // the corrected note's reminder was pending
  // What remindersLeftLine() said before changedb opened another database.
  std::string leftLine_;
  // Firings handed to the reply queue and not yet recorded, oldest first; those taken while
  // their texts are being sent.
  std::vector<FiredReminder> firedReminders_;
  std::vector<FiredReminder> sending_;
  // The soonest time (calendar seconds) of the open database's reminders not in flight.
  std::optional<int64_t> nextDue_;
  // The stamp of the last firing recorded: each later one gets a greater stamp.
  int64_t lastFiredStamp_ = 0;
  // Sent firings whose record failed, oldest first, and when (monotonic) to try them again.
  std::vector<UnrecordedFiring> unrecordedFirings_;
  int64_t recordRetryAtMillis_ = 0;
  int64_t recordRetryWaitMillis_ = 0;
  // The last query for the next due time failed: nextDue_ is the last known one, and the query
  // runs again at nextDueRetryAtMillis_ (monotonic).
  bool nextDueStale_ = false;
  int64_t nextDueRetryAtMillis_ = 0;
  // A statement of the scheduler failed and none has succeeded since: its statements do not wait
  // for locks meanwhile, so a lock held for long costs the chat thread one busy timeout.
  bool schedulerFailing_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_REMINDERS_REMINDERS_FEATURE_H_
