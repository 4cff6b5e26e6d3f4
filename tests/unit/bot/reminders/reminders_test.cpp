// Reminders from the owner's side: setting them with remind notes, firing on time and late after a
// downtime, recurring ones moving on, snooze, cancel, delete, done and undone, changedb, and the
// promise that a fired reminder is recorded only once sent and never fired twice. Real SQLite
// files; the FakeEnv's wall clock stands in for time passing.
#include "bot/reminders/reminders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bot/core/action_table.h"
#include "bot/reminders/reminder_time.h"
#include "bot/reminders/snooze_request.h"
#include "tests/unit/bot_harness.h"
#include "tests/unit/db_rows.h"

using namespace tamberlin;

namespace {

using Lines = std::vector<std::string>;

// ---- Reading snooze's argument ------------------------------------------------------------------

TEST(SnoozeRequest, ReadsWhichReminderAndHowLong) {
  struct Case {
    const char* argument;
    bool readable;
    std::optional<int32_t> note;
    int64_t seconds;
  };
  // Rows that name no duration expect the parser's default length. Unreadable rows carry it too,
  // but their note and seconds are never compared.
  constexpr int64_t kDefault = SnoozeRequest::kDefaultSeconds;
  // A lone number names a note, not a length: "15" is note 15 with the default length, and "12 1h"
  // is note 12 for 3600 s. Units read in any case, with or without a space, as m, min, minute,
  // mins, h, hour, hours, d and days. An argument is unreadable if it has zero, a minus sign, a
  // fraction, an unknown unit, a word for the note or a third word. A length as large as "400d" is
  // also unreadable, while "2 days" passes.
  const Case cases[] = {
      {"", true, std::nullopt, kDefault},
      {"  ", true, std::nullopt, kDefault},
      {"15m", true, std::nullopt, 15 * 60},
      {"15 min", true, std::nullopt, 15 * 60},
      {"1 minute", true, std::nullopt, 60},
      {"45mins", true, std::nullopt, 45 * 60},
      {"2h", true, std::nullopt, 2 * 3600},
      {"1 HOUR", true, std::nullopt, 3600},
      {"3 hours", true, std::nullopt, 3 * 3600},
      {"1d", true, std::nullopt, 86400},
      {"2 days", true, std::nullopt, 2 * 86400},
      {"12", true, 12, kDefault},
      {"12 1h", true, 12, 3600},
      {" 12   30 min ", true, 12, 30 * 60},
      {"12 2d", true, 12, 2 * 86400},
      {"0m", false, std::nullopt, kDefault},
      {"15", true, 15, kDefault},
      {"15x", false, std::nullopt, kDefault},
      {"m", false, std::nullopt, kDefault},
      {"-5m", false, std::nullopt, kDefault},
      {"1.5h", false, std::nullopt, kDefault},
      {"12 soon", false, std::nullopt, kDefault},
      {"12 1h more", false, std::nullopt, kDefault},
      {"a 1h", false, std::nullopt, kDefault},
      {"400d", false, std::nullopt, kDefault},
      {"9999999999m", false, std::nullopt, kDefault},
  };
  for (const Case& c : cases) {
    const SnoozeRequest request = parseSnoozeRequest(c.argument);
    EXPECT_EQ(request.readable, c.readable) << "'" << c.argument << "'";
    if (!c.readable) continue;
    EXPECT_EQ(request.note, c.note) << "'" << c.argument << "'";
    EXPECT_EQ(request.seconds, c.seconds) << "'" << c.argument << "'";
  }
  // A null argument is readable, like the empty one, and only that flag is checked for it.
  EXPECT_TRUE(parseSnoozeRequest(nullptr).readable);
}

// ---- The table ----------------------------------------------------------------------------------

class ReminderTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is a real SQLite file in a fresh temporary folder, so each test starts from an
    // empty file.
    ASSERT_TRUE(database.open(folder.file("notes.db").c_str(), true));
    ASSERT_TRUE(reminders.createTable());
    // The second createTable runs on a table that already exists and must still succeed, as it
    // does whenever the bot opens an old file.
    ASSERT_TRUE(reminders.createTable()) << "a second open must find the table there";
  }

  // Members are built in declaration order and destroyed in reverse. The folder outlives the
  // database, and the database outlives the Reminders that holds its address.
  TempFolder folder;
  Database database;
  Reminders reminders{&database};
};

// Note 1 is due at 500, note 2 recurs from 300, and note 3 is due at 900 with a snooze at 200. A
// FiringKey pairs a note with whether the firing is its snooze, so note 3's two firings can be
// skipped apart.
TEST_F(ReminderTableTest, NextDueLeavesOutFiringsInFlightOfEitherKind) {
  ASSERT_TRUE(reminders.add(1, 500, ""));
  ASSERT_TRUE(reminders.add(2, 300, "day 1 0 08:00"));
  ASSERT_TRUE(reminders.add(3, 900, ""));
  // A second add for a note that already has a reminder fails, so there is one row per note.
  EXPECT_FALSE(reminders.add(3, 100, "")) << "one reminder per note";
  // snooze returns how many reminders it changed. It sets a snooze time beside note 3's due time
  // rather than moving that due time.
  ASSERT_EQ(reminders.snooze(3, 200), 1);
  struct Case {
    std::set<Reminders::FiringKey> skip;
    std::optional<int64_t> next;
  };
  // Traced: with nothing skipped, the next time is the snooze at 200. Skipping the snooze gives
  // note 2 at 300, and skipping note 2 as well gives note 1 at 500. Skipping all four firings
  // leaves nothing. The last row skips note 3's regular firing but not its snooze, so 200 comes
  // back.
  const Case cases[] = {
      {{}, 200},
      {{{3, true}}, 300},
      {{{3, true}, {2, false}}, 500},
      {{{3, false}, {3, true}, {2, false}, {1, false}}, std::nullopt},
      {{{3, false}, {2, false}, {1, false}}, 200},
  };
  for (const Case& c : cases) EXPECT_EQ(reminders.nextDue(c.skip), c.next);

  std::vector<std::string> due;
  // dueBy returns every firing at or before 500 that is not skipped, soonest first. That is note
  // 3's snooze at 200, then note 1 at exactly 500. Note 2 is skipped, and note 3's regular 900 is
  // later.
  for (const auto& firing : reminders.dueBy(500, {{2, false}})) {
    due.push_back(std::to_string(firing.messageId) + "@" + std::to_string(firing.at) +
                  (firing.snoozed ? " snoozed" : ""));
  }
  EXPECT_EQ(due, (Lines{"3@200 snoozed", "1@500"}));
  // pendingCount counts reminders, not firings: three notes, though note 3 has two times.
  EXPECT_EQ(reminders.pendingCount(), 3);
}

TEST_F(ReminderTableTest, ACancelOrSnoozeWhileInFlightStandsWhenTheFiringIsRecorded) {
  ASSERT_TRUE(reminders.add(1, 500, ""));
  ASSERT_TRUE(reminders.add(2, 600, "day 1 0 08:00"));
  // Both firings are handed out but neither is recorded yet. That gap is the in-flight state the
  // next steps act in.
  const std::vector<Reminders::Firing> due = reminders.dueBy(600, {});
  ASSERT_EQ(due.size(), 2u);
  // While both are in flight, note 1 is cancelled and note 2 gets a new time by snooze.
  EXPECT_EQ(reminders.cancel(1), 1);
  // A second cancel finds no due time left and reports 0 changes.
  EXPECT_EQ(reminders.cancel(1), 0);
  EXPECT_EQ(reminders.snooze(2, 700), 1);
  EXPECT_EQ(reminders.snooze(9, 700), 0) << "note 9 has no reminder";
  // recordFired takes the firing, the next regular time (none for a one-off) and the send time.
  // Note 1 keeps the NULL due its cancel left and gains firedAt 10000. Note 2 moves on to 86400
  // but keeps the snooze at 700 set while it was in flight.
  ASSERT_TRUE(reminders.recordFired(due[0], std::nullopt, 10'000));
  ASSERT_TRUE(reminders.recordFired(due[1], 86'400, 10'001));
  EXPECT_EQ(queryRows(database, "SELECT messageId, due, snooze, firedAt FROM reminder ORDER BY id"),
            (Lines{"1|NULL|NULL|10000", "2|86400|700|10001"}));
  // lastFired is the note of the last recorded firing, here note 2.
  EXPECT_EQ(reminders.lastFired(), 2);
  // The snooze fires; a second recording of the same firing changes nothing more.
  const std::vector<Reminders::Firing> snoozed = reminders.dueBy(700, {});
  ASSERT_EQ(snoozed.size(), 1u);
  EXPECT_TRUE(snoozed[0].snoozed);
  ASSERT_TRUE(reminders.recordFired(snoozed[0], std::nullopt, 10'002));
  // Between two records of note 2's snooze, note 1 gets a snooze at 800 even though it was fired
  // and cancelled, and snooze still counts it as changed.
  ASSERT_TRUE(reminders.snooze(1, 800));
  // Recording the same snooze firing a second time leaves note 1's new snooze alone and note 2
  // without a snooze. A repeated record spills onto no other note.
  ASSERT_TRUE(reminders.recordFired(snoozed[0], std::nullopt, 10'003));
  EXPECT_EQ(queryRows(database, "SELECT messageId, due, snooze FROM reminder ORDER BY id"),
            (Lines{"1|NULL|800", "2|86400|NULL"}));
}

// ---- The bot ------------------------------------------------------------------------------------

// The bot's tests read local times in UTC, starting at 10:17:30 (far from the 8:00 of the
// recurring examples), so that what falls due together does not hang on the machine's zone.
class UtcZone {
 public:
  // The old TZ, if any, is kept so the destructor can put it back. tzset makes the C library's
  // local-time conversions see the change at once.
  UtcZone() {
    const char* zone = ::getenv("TZ");
    if (zone != nullptr) saved_ = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // TZ is put back exactly: the old value if there was one, otherwise unset. tzset runs again so
  // later code sees the restored zone.
  ~UtcZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // This is empty when TZ was unset, which is told apart from a TZ set to an empty string.
  std::optional<std::string> saved_;
};

class ReminderTest : public ::testing::Test {
 protected:
  // 1'800'000'000 minus 20'833 × 86'400 leaves 28'800 s, so that second falls at 08:00 UTC. Adding
  // 2 h 17 min 30 s gives 10:17:30.
  static constexpr int64_t kStartSecond = 1'800'000'000 + 2 * 3600 + 17 * 60 + 30;

  void SetUp() override {
    ASSERT_TRUE(harness.initialised);
    harness.env.setWallMillis(kStartSecond * 1000);
    harness.unlock();
  }

  // The wall clock is truncated to whole seconds, the unit reminders are stored and compared in.
  int64_t now() { return harness.env.wallMillis() / 1000; }
  // Moves the wall clock to `second` and fires what is due; the texts as sent.
  Lines fireAt(int64_t second) {
    // fireDueReminders only queues the reminder texts, and deliver sends them. The tests below
    // expect the record in the database only after that send.
    harness.env.setWallMillis(second * 1000);
    bot().feature<RemindersFeature>()->fireDueReminders();
    return harness.deliver(bot());
  }
  Lines command(const std::string& text) {
    // Each command comes from the owner's account, and the helper returns the replies delivered
    // after it.
    bot().handleChatText("owner@localhost/phone", text.c_str());
    return harness.deliver(bot());
  }
  // The bot as after a stop and a start on the same files, `seconds` later.
  void restart(int64_t seconds) {
    // The old bot is cleaned up before the new one opens the same files.
    current().cleanup();
    // The clocks move on, as over a real downtime of that length.
    harness.advanceSeconds(seconds);
    restarted = std::make_unique<Tamberlin>(&harness.env);
    // newOptions on the same folder points the new bot at the same database file, so pending
    // reminders and the last fired note carry over.
    ASSERT_TRUE(restarted->initialise(BotHarness::newOptions(harness.folder)));
    // The harness phrase is sent to the new bot and its replies thrown away, so later helpers see
    // only the replies to their own steps.
    restarted->handleChatText("owner@localhost/phone", BotHarness::kPhrase);
    restarted->replyQueue()->takeAll();
  }
  // Once a restart has happened, every helper works on the newest bot, and harness.bot is left as
  // the cleaned-up first one.
  Tamberlin& current() { return restarted ? *restarted : harness.bot; }
  Tamberlin& bot() { return current(); }
  // The last column is 1 once a firing was recorded. rule is an empty string for a one-off, as in
  // "1|NULL|NULL||1".
  Lines reminderRows() {
    return queryRows(bot().database(),
                     "SELECT messageId, due, snooze, rule, firedAt IS NOT NULL FROM reminder ORDER "
                     "BY messageId");
  }
  static std::string note(int id) { return " (note " + std::to_string(id) + ")"; }

  // The zone is declared first, so it is built before the harness and destroyed after both bots.
  // Every local time stays UTC for their whole life.
  UtcZone zone;
  BotHarness harness;
  std::unique_ptr<Tamberlin> restarted;
};

TEST_F(ReminderTest, ARemindNoteGetsAReminderWhenItsTextNamesATime) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // replies dropped
    std::string input;
    std::string text;  // what the parser reads
    bool setsReminder;
  };
  const Case cases[] = {
      {"relative", {}, "remind:tea in 5 minutes", "tea in 5 minutes", true},
      {"recurring", {}, "remind:standup every monday 8:00", "standup every monday 8:00", true},
      {"on weekdays", {}, "remind:standup every weekday 8:00", "standup every weekday 8:00", true},
      {"on two days",
       {},
       "remind:gym every tuesday and thursday 18:00",
       "gym every tuesday and thursday 18:00",
       true},
      {"a weekday of the month",
       {},
       "remind:rent every first monday of the month",
       "rent every first monday of the month",
       true},
      {"a day's short name as a word", {}, "remind:put on sun cream", "put on sun cream", false},
      {"a repetition it cannot keep whole",
       {},
       "remind:gym every 2 weeks on monday and friday",
       "gym every 2 weeks on monday and friday",
       false},
      {"no time: only a note", {}, "remind:dentist", "dentist", false},
      {"not a time", {}, "remind:call at 25:00", "call at 25:00", false},
      {"yes:remind on the pending text",
       {"water the plants in 2 hours"},
       "yes:remind",
       "water the plants in 2 hours",
       true},
      {"another action names no reminder", {}, "todo:pay in 5 minutes", "", false},
  };
  // Each case stores exactly one note, so ids count up with the cases. The pending text before
  // yes:remind is stored only by yes:remind itself.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& text : c.before) command(text);
    const Lines replies = command(c.input);
    ++id;
    Lines expected = {"Stored. (messageId: " + std::to_string(id) + ")"};
    // Expected lines are built from the parser's own result for the same text and second. This
    // checks how the bot uses the parser, not how the parser reads each phrase.
    const ReminderTime time = findReminderTime(c.text, now());
    if (c.setsReminder) {
      ASSERT_EQ(time.kind, ReminderTime::Kind::kTime);
      std::string line = "Reminder set for " + formatReminderTime(time.due);
      // A recurring reminder adds ", then" and the rule's description after its first time.
      if (time.recurrence.repeats()) line += ", then " + describeRecurrence(time.recurrence);
      expected.push_back(line + note(id) + ".");
    } else if (!c.text.empty() && time.kind != ReminderTime::Kind::kNone) {
      expected.push_back(time.refusal);
    }
    EXPECT_EQ(replies, expected);
    const Lines rows = queryRows(
        bot().database(), "SELECT due, rule FROM reminder WHERE messageId=" + std::to_string(id));
    if (c.setsReminder) {
      // The stored row holds the first due time and the rule, encoded as the parser's recurrence
      // encodes.
      EXPECT_EQ(rows, Lines{std::to_string(time.due) + "|" + encodeRecurrence(time.recurrence)});
    } else {
      EXPECT_TRUE(rows.empty());
    }
  }
  // The refusal of a time that is none is the parser's own line, after "Stored.".
  EXPECT_EQ(findReminderTime("call at 25:00", now()).kind, ReminderTime::Kind::kInvalid);
}

TEST_F(ReminderTest, FiresOnTimeOnceAndIsRecordedOnlyAfterItWasSent) {
  command("remind:tea in 5 minutes");
  const int64_t due = now() + 300;
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), due);
  // One second early nothing fires. At its due second it fires with the plain "Reminder:" line.
  EXPECT_TRUE(fireAt(due - 1).empty());
  EXPECT_EQ(fireAt(due), Lines{"Reminder: tea in 5 minutes" + note(1)});
  // Once sent and recorded, a one-off has no further time. Its row shows due NULL and fired 1, and
  // a minute later it does not fire again.
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), std::nullopt);
  EXPECT_EQ(reminderRows(), Lines{"1|NULL|NULL||1"});
  EXPECT_TRUE(fireAt(due + 60).empty());
  // On time means within a minute of its time.
  command("remind:kettle in 1 minute");
  // Kettle is due 60 s after it is set and is fired 120 s after. It is 60 s late and still counts
  // as on time.
  EXPECT_EQ(fireAt(now() + 120), Lines{"Reminder: kettle in 1 minute" + note(2)});
  command("remind:pot in 1 minute");
  const int64_t pot = now() + 60;
  // Pot is fired 61 s late, so its line names its due time. The cut-off lies between 60 and 61
  // seconds.
  EXPECT_EQ(fireAt(pot + 61), Lines{"Reminder (due " + formatReminderTime(pot, false) +
                                    "): pot in 1 minute" + note(3)});
}

// Correcting a remind: note reads its time again: moved, cancelled, set again; a fired one-off
// is set anew by a new time.
TEST_F(ReminderTest, ACorrectedRemindNoteHasItsReminderReadAgain) {
  command("remind:tea in 5 minutes");
  auto due = [&] { return bot().feature<RemindersFeature>()->nextReminderDue(); };
  // Each correction reads the whole new text again. A new time moves the reminder, and text
  // without a time cancels it.
  EXPECT_EQ(command("edit:1 tea in 10 minutes"),
            (Lines{"Corrected note 1.",
                   "Reminder set for " + formatReminderTime(now() + 600) + note(1) + "."}));
  EXPECT_EQ(due(), now() + 600);
  EXPECT_EQ(command("edit:1 tea some time"),
            (Lines{"Corrected note 1.", "Reminder of note 1 cancelled."}));
  EXPECT_EQ(due(), std::nullopt);
  // append adds a line to the note, and the time in that line sets the reminder again. The fired
  // text shows both lines.
  EXPECT_EQ(command("append:1 in 2 minutes"),
            (Lines{"Corrected note 1.",
                   "Reminder set for " + formatReminderTime(now() + 120) + note(1) + "."}));
  EXPECT_EQ(fireAt(now() + 120), Lines{"Reminder: tea some time\nin 2 minutes" + note(1)});
  // After the one-off has fired, a corrected text with a time gives it a new reminder rather than
  // being ignored as done.
  EXPECT_EQ(command("edit:1 tea in 1 hour"),
            (Lines{"Corrected note 1.",
                   "Reminder set for " + formatReminderTime(now() + 3600) + note(1) + "."}));
  // A note of another kind keeps no reminder, whatever its new words.
  command("todo:call in 5 minutes");
  EXPECT_EQ(command("edit:2 call in 6 minutes"), Lines{"Corrected note 2."});
  EXPECT_EQ(reminderRows().size(), 1u);
}

TEST_F(ReminderTest, InFlightItFiresOnceAndStaysPendingUntilSent) {
  command("remind:tea in 5 minutes");
  const int64_t due = now() + 300;
  // The clock is set directly so the firing can be queued without being delivered.
  harness.env.setWallMillis(due * 1000);
  bot().feature<RemindersFeature>()->fireDueReminders();
  // The connection takes nothing: the text stays queued, the reminder pending and in flight.
  bot().deliverReplies([](std::deque<Reply>&) {});
  EXPECT_EQ(bot().replyQueue()->size(), 1u);
  // Calls at the same second and 30 s later must not queue a second copy while the first is in
  // flight.
  bot().feature<RemindersFeature>()->fireDueReminders();
  harness.env.setWallMillis((due + 30) * 1000);
  bot().feature<RemindersFeature>()->fireDueReminders();
  EXPECT_EQ(bot().replyQueue()->size(), 1u) << "fired twice while in flight";
  // The row still holds its due time and no fired mark, since nothing was sent.
  EXPECT_EQ(reminderRows(), Lines{"1|" + std::to_string(due) + "|NULL||0"});
  // A stop before it was sent: the next start fires it once more.
  restart(3600);
  EXPECT_EQ(fireAt(now()), Lines{"Reminder (due " + formatReminderTime(due, false) +
                                 "): tea in 5 minutes" + note(1)});
  EXPECT_EQ(reminderRows(), Lines{"1|NULL|NULL||1"});
}

TEST_F(ReminderTest, DueWhileStoppedItFiresLateAfterTheNextStartAndRecurringOnesOnce) {
  command("remind:tea in 5 minutes");
  command("remind:standup every day 8:00");
  const int64_t tea = now() + 300;
  // The standup's first time is read by the parser at the same second its note was stored.
  const ReminderTime standup = findReminderTime("standup every day 8:00", now());
  ASSERT_EQ(standup.kind, ReminderTime::Kind::kTime);
  // Three days and ten minutes of downtime pass over tea's time and three of the standup's 08:00
  // times.
  restart(3 * 86400 + 600);
  const int64_t back = now();
  Lines expected = {
      "Reminder (due " + formatReminderTime(tea, false) + "): tea in 5 minutes" + note(1),
      "Reminder (due " + formatReminderTime(standup.due, false) + "): standup every day 8:00" +
          note(2)};
  // Late firings come soonest first. The standup's first 08:00 is the next day, after tea at
  // 10:22:30, but the swap keeps the order right either way.
  if (standup.due < tea) std::swap(expected[0], expected[1]);
  EXPECT_EQ(fireAt(back), expected);
  // Three missed days: one firing, and the next time lies ahead.
  const int64_t next = nextOccurrence(standup.recurrence, back);
  EXPECT_GT(next, back);
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), next);
  EXPECT_TRUE(fireAt(next - 1).empty());
  EXPECT_EQ(fireAt(next), Lines{"Reminder: standup every day 8:00" + note(2)});
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(),
            nextOccurrence(standup.recurrence, next));
}

TEST_F(ReminderTest, ARecurringOneFiredLateStaysOnItsOwnDays) {
  struct Case {
    const char* remind;
    int64_t late;  // seconds after its first time that the bot comes back
    int64_t step;  // from its first time to the next one after the late firing
  };
  // Traced: the fortnightly review, back 2 days and 1 hour late, keeps its fortnight, with its
  // next time 14 days after the first. Watering every 3 days, back 1 day 10 minutes late, is next
  // due at 3 days. Back 4 days late, its 3-day time has also passed, so one late firing covers
  // both and the next is at 6 days.
  const Case cases[] = {
      {"review every 2 weeks on monday 9:00", 2 * 86400 + 3600, 14 * 86400},
      {"water every 3 days 7:30", 86400 + 600, 3 * 86400},
      {"water every 3 days 7:30", 4 * 86400, 6 * 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remind);
    const Lines set = command(std::string("remind:") + c.remind);
    ASSERT_EQ(set.size(), 2u);
    // The note number is cut from "Stored. (messageId: N)", from after ": " up to but not
    // including the closing parenthesis.
    const std::string id =
        set[0].substr(set[0].find(": ") + 2, set[0].size() - set[0].find(": ") - 3);
    const ReminderTime time = findReminderTime(c.remind, now());
    ASSERT_EQ(time.kind, ReminderTime::Kind::kTime);
    // Stopped over its first time, started again late.
    restart(time.due + c.late - now());
    EXPECT_EQ(fireAt(now()), Lines{"Reminder (due " + formatReminderTime(time.due, false) +
                                   "): " + c.remind + " (note " + id + ")"});
    EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), time.due + c.step);
    EXPECT_EQ(fireAt(time.due + c.step),
              Lines{"Reminder: " + std::string(c.remind) + " (note " + id + ")"});
    // Cancelling here leaves nothing pending for the next row, which reuses the same wording.
    EXPECT_EQ(command("cancel:" + id), Lines{"Reminder of note " + id + " cancelled."});
  }
}

TEST_F(ReminderTest, ListsPendingOnesSoonestFirst) {
  // With nothing pending, the list is only its end line.
  EXPECT_EQ(command("reminders:"), Lines{"Reminders finished."});
  command("remind:later in 3 hours");
  command("remind:standup every monday 8:00");
  command("remind:sooner in 20 min");
  // A store: note with a time sets no reminder, and note 5 is cancelled before listing, so neither
  // appears.
  command("store:no reminder in 5 minutes");
  command("remind:gone in 1 hour");
  command("cancel:5");
  const int64_t start = now();
  const ReminderTime standup = findReminderTime("standup every monday 8:00", start);
  struct Row {
    int64_t at;
    std::string line;
  };
  // Each line shows the note number, the next time and the text, and a recurring one adds its rule
  // in parentheses.
  std::vector<Row> rows = {
      {start + 3 * 3600, "1: " + formatReminderTime(start + 3 * 3600) + " later in 3 hours"},
      {standup.due, "2: " + formatReminderTime(standup.due) + " standup every monday 8:00 (" +
                        describeRecurrence(standup.recurrence) + ")"},
      {start + 1200, "3: " + formatReminderTime(start + 1200) + " sooner in 20 min"},
  };
  // The standup's place depends on the weekday of the start, so the expected order is sorted from
  // the times rather than written out.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.at < b.at; });
  Lines expected;
  for (const Row& row : rows) expected.push_back(row.line);
  expected.push_back("Reminders finished.");
  EXPECT_EQ(command("reminders:"), expected);
}

TEST_F(ReminderTest, CancelAndDeleteStopAReminder) {
  command("remind:tea in 5 minutes");
  command("remind:kettle in 10 minutes");
  command("todo:no reminder");
  const int64_t start = now();
  EXPECT_EQ(command("cancel:1"), Lines{"Reminder of note 1 cancelled."});
  // cancel gives the same answer for a note whose reminder is gone, a note of another kind and a
  // note that does not exist.
  EXPECT_EQ(command("cancel:1"), Lines{"Note 1 has no reminder."});
  EXPECT_EQ(command("cancel:3"), Lines{"Note 3 has no reminder."});
  EXPECT_EQ(command("cancel:77"), Lines{"Note 77 has no reminder."});
  // With tea cancelled, the next due time is kettle's, 600 s after the start.
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), start + 600);
  // Deleting a note with a reminder cancels the reminder and says so. Deleting a note without one
  // says only that it was deleted.
  EXPECT_EQ(command("delete:2"), (Lines{"Message deleted.", "Reminder of note 2 cancelled."}));
  EXPECT_EQ(command("delete:3"), Lines{"Message deleted."});
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), std::nullopt);
  // An hour later nothing fires, so neither the cancel nor the delete left a firing behind.
  EXPECT_TRUE(fireAt(start + 3600).empty());
  EXPECT_EQ(command("reminders:"), Lines{"Reminders finished."});
}

TEST_F(ReminderTest, SnoozeFiresTheLastOneOrANamedOneAgainAndSurvivesARestart) {
  EXPECT_EQ(command("snooze:"), Lines{"No reminder has fired yet."});
  // An unreadable argument gets the usage line even before any firing, so the argument is read
  // before the last fired note is looked up.
  EXPECT_EQ(command("snooze:soon"),
            Lines{"Snooze for how long? For example snooze:15m or snooze:12 1h."});
  command("remind:tea in 5 minutes");
  command("remind:standup every day 8:00");
  command("remind:kettle in 6 minutes");
  EXPECT_EQ(command("snooze:"), Lines{"No reminder has fired yet."});
  // Tea fires at 300 s and kettle at its own 360 s, which makes kettle the last fired.
  EXPECT_EQ(fireAt(now() + 300), Lines{"Reminder: tea in 5 minutes" + note(1)});
  EXPECT_EQ(fireAt(now() + 60), Lines{"Reminder: kettle in 6 minutes" + note(3)});

  // The last one fired is note 3, also for a bot started anew on the file.
  restart(60);
  EXPECT_EQ(command("snooze:15m"),
            Lines{"Reminder of note 3 snoozed until " + formatReminderTime(now() + 900) + "."});
  int64_t snoozedUntil = now() + 900;
  // "snooze:1" names note 1, a fired one-off, and takes the default length. This expectation fixes
  // that default at 600 seconds.
  EXPECT_EQ(command("snooze:1"),
            Lines{"Reminder of note 1 snoozed until " + formatReminderTime(now() + 600) + "."});
  // A note without a reminder cannot be snoozed, whatever the length.
  EXPECT_EQ(command("snooze:42 1h"), Lines{"Note 42 has no reminder."});
  EXPECT_EQ(fireAt(now() + 600), Lines{"Reminder: tea in 5 minutes" + note(1)});
  // Tea's snooze fires 600 s on, and kettle's snooze fires 300 s after that, at the time set by
  // the first snooze.
  EXPECT_EQ(fireAt(snoozedUntil), Lines{"Reminder: kettle in 6 minutes" + note(3)});

  // A snooze of a recurring one is one extra firing; its regular times go on.
  const int64_t regular = *bot().feature<RemindersFeature>()->nextReminderDue();
  EXPECT_EQ(command("snooze:2 1h"),
            Lines{"Reminder of note 2 snoozed until " + formatReminderTime(now() + 3600) + "."});
  snoozedUntil = now() + 3600;
  // The one-hour snooze must come before the regular time for the order below to hold.
  ASSERT_LT(snoozedUntil, regular);
  EXPECT_EQ(command("reminders:").size(), 3u) << "the snooze, the regular time, the end line";
  EXPECT_EQ(fireAt(snoozedUntil), Lines{"Reminder: standup every day 8:00" + note(2)});
  // Firing the snooze leaves the regular time as it was. That time then fires and moves on to a
  // later one.
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), regular);
  EXPECT_EQ(fireAt(regular), Lines{"Reminder: standup every day 8:00" + note(2)});
  EXPECT_GT(*bot().feature<RemindersFeature>()->nextReminderDue(), regular);
}

TEST_F(ReminderTest, DoneAndUndoneMoveANoteBetweenTodoAndDone) {
  command("todo:call the plumber");
  command("todo:buy bread");
  struct Step {
    std::string input;
    Lines replies;
  };
  // Steps run in order against the same two notes, and show lists a kind's notes in id order.
  const Step steps[] = {
      {"done:1", {"Note 1 done."}},
      {"show:todo", {"buy bread", "Show finished."}},
      {"show:done", {"call the plumber", "Show finished."}},
      {"done:9", {"No note 9."}},
      {"undone:9", {"No note 9."}},
      {"undone:1", {"Note 1 is open again."}},
      {"show:todo", {"call the plumber", "buy bread", "Show finished."}},
      {"show:done", {"Show finished."}},
  };
  for (const Step& step : steps) EXPECT_EQ(command(step.input), step.replies) << step.input;
}

TEST_F(ReminderTest, ChangeDbLeavesRemindersBehindAndDeliversThemOnTheWayBack) {
  command("remind:tea in 5 minutes");
  command("remind:kettle in 2 hours");
  command("remind:standup every day 8:00");
  const int64_t tea = now() + 300;
  // The bot names the file it leaves by its canonical path, so the expectation canonicalises too.
  const std::string first = std::filesystem::canonical(harness.folder.file("notes.db")).string();
  const std::string other = harness.folder.file("other.db");
  // Leaving a file with pending reminders reports how many wait there. The new file has none, so
  // nothing is due.
  EXPECT_EQ(command("changedb:" + other),
            Lines{"3 reminders wait in " + first + " until you switch back."});
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), std::nullopt);
  // Ids count per file, so the first note in other.db is note 1.
  command("remind:only here in 1 minute");
  const int64_t here = now() + 60;
  // It is fired 3540 s late, an hour after it was set, so it carries its due time.
  EXPECT_EQ(fireAt(here + 3540), Lines{"Reminder (due " + formatReminderTime(here, false) +
                                       "): only here in 1 minute" + note(1)});
  // Switching to the file already open answers nothing.
  EXPECT_TRUE(command("changedb:" + other).empty()) << "the same file: nothing waits elsewhere";

  // Back: what came due meanwhile arrives, late; the others still wait.
  EXPECT_EQ(
      command("changedb:" + harness.folder.file("notes.db")),
      Lines{"Reminder (due " + formatReminderTime(tea, false) + "): tea in 5 minutes" + note(1)});
  // Leaving again counts only the two still pending.
  EXPECT_EQ(command("changedb:" + other),
            Lines{"2 reminders wait in " + first + " until you switch back."});
  command("remind:one more in 1 day");
  // Leaving other.db counts only the reminder added there, not the one that already fired. The
  // singular wording and that file's canonical path are used.
  EXPECT_EQ(command("changedb:" + harness.folder.file("notes.db")),
            Lines{"1 reminder waits in " + std::filesystem::canonical(other).string() +
                  " until you switch back."});
}

TEST_F(ReminderTest, AFiringSentAfterAChangeDbIsRecordedInItsOwnDatabase) {
  command("remind:tea in 5 minutes");
  // The tea firing is queued but not sent before the switch.
  harness.env.setWallMillis((now() + 300) * 1000);
  bot().feature<RemindersFeature>()->fireDueReminders();
  // Still queued when the owner switches.
  bot().handleChatText("owner@localhost/phone",
                       ("changedb:" + harness.folder.file("b.db")).c_str());
  // The text is sent after the switch, and the switch still counted it among notes.db's pending
  // reminders.
  EXPECT_EQ(harness.deliver(bot()),
            (Lines{"Reminder: tea in 5 minutes" + note(1),
                   "1 reminder waits in " +
                       std::filesystem::canonical(harness.folder.file("notes.db")).string() +
                       " until you switch back."}));
  // A separate connection shows the record went to notes.db, where the firing came from, not to
  // b.db, which was open when it was sent.
  Database first;
  ASSERT_TRUE(first.open(harness.folder.file("notes.db").c_str(), false));
  EXPECT_EQ(queryRows(first, "SELECT due, firedAt IS NOT NULL FROM reminder"), Lines{"NULL|1"});
}

// ---- Database faults ----------------------------------------------------------------------------

// A second connection to the bot's file that makes the bot's statements fail: a write lock
// (BEGIN IMMEDIATE: reads go on, writes are locked out), an exclusive lock (neither), or a
// trigger that refuses every change of a reminder (as a full disk or a read-only folder would,
// for as long as it lasts).
class DatabaseFault {
 public:
  // kWriteLock holds an IMMEDIATE transaction open and kExclusiveLock an EXCLUSIVE one, while
  // kRefusedWrite installs a trigger instead.
  enum class Kind { kWriteLock, kExclusiveLock, kRefusedWrite };

  // The second connection opens the bot's existing file. The fault starts here and lasts until
  // end().
  DatabaseFault(const std::string& path, Kind kind) : kind_(kind) {
    EXPECT_TRUE(other_.open(path.c_str(), false)) << other_.lastError();
    switch (kind) {
      case Kind::kWriteLock:
        EXPECT_TRUE(other_.execute("BEGIN IMMEDIATE")) << other_.lastError();
        break;
      case Kind::kExclusiveLock:
        EXPECT_TRUE(other_.execute("BEGIN EXCLUSIVE")) << other_.lastError();
        break;
      case Kind::kRefusedWrite:
        // The trigger runs before each UPDATE of a reminder row and aborts it with this message.
        // Inserts and deletes do not fire it.
        EXPECT_TRUE(other_.execute(
            "CREATE TRIGGER refuse BEFORE UPDATE ON reminder BEGIN SELECT RAISE(ABORT, "
            "'database or disk is full'); END"))
            << other_.lastError();
        break;
    }
  }
  // Ending in the destructor lifts the fault when its scope closes. ended_ makes any later end()
  // do nothing.
  ~DatabaseFault() { end(); }
  // Copying is deleted so no two objects can end the same fault or share the connection.
  DatabaseFault(const DatabaseFault&) = delete;
  DatabaseFault& operator=(const DatabaseFault&) = delete;

  void end() {
    if (ended_) return;
    ended_ = true;
    if (kind_ == Kind::kRefusedWrite) {
      EXPECT_TRUE(other_.execute("DROP TRIGGER refuse")) << other_.lastError();
    } else {
      EXPECT_TRUE(other_.execute("ROLLBACK")) << other_.lastError();
    }
  }
  // What the bot's statement that is refused says.
  std::string error() const {
    // A statement stopped by a lock reports "database is locked", and one stopped by the trigger
    // reports the RAISE text.
    return kind_ == Kind::kRefusedWrite ? "database or disk is full" : "database is locked";
  }

 private:
  Kind kind_;
  Database other_;
  bool ended_ = false;
};

class ReminderFaultTest : public ReminderTest {
 protected:
  void SetUp() override {
    ReminderTest::SetUp();
    // Locks fail the bot's statements after a short wait, as they would after five seconds.
    bot().database().setBusyTimeout(50);
  }
  // One turn of the chat thread `seconds` later on both clocks: fires what is due, sends.
  Lines tick(int64_t seconds = 1) {
    // Unlike fireAt, which only sets the wall clock, this moves the clocks forward, by one second
    // unless told otherwise.
    harness.advanceSeconds(seconds);
    bot().feature<RemindersFeature>()->fireDueReminders();
    return harness.deliver(bot());
  }
  // Returns each console line containing `part`, so tests can count how often a problem was
  // reported.
  Lines consoleLinesWith(const std::string& part) {
    Lines found;
    for (const std::string& line : harness.env.consoleLines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The reminder rows as another connection sees them: "note|due|snooze|fired".
  Lines rowsSeenOutside() {
    // A fresh connection each call shows the rows as they stand in the file, not as the bot's
    // connection sees them.
    Database outside;
    EXPECT_TRUE(outside.open(harness.folder.file("notes.db").c_str(), false));
    return queryRows(outside,
                     "SELECT messageId, due, snooze, firedAt IS NOT NULL FROM reminder ORDER BY "
                     "messageId");
  }
};

TEST_F(ReminderFaultTest, AFiringWhoseRecordCannotBeWrittenArrivesOnceAndIsRecordedLater) {
  struct Case {
    const char* what;
    DatabaseFault::Kind kind;
    const char* remind;
  };
  // The write lock blocks the bot's writes but not its reads, and the trigger blocks only updates.
  // The second row is recurring, so its record also moves its due time.
  const Case cases[] = {
      {"a write lock", DatabaseFault::Kind::kWriteLock, "tea in 5 minutes"},
      {"a refused write", DatabaseFault::Kind::kRefusedWrite, "standup every day 8:00"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    command(std::string("remind:") + c.remind);
    ++id;
    const ReminderTime time = findReminderTime(c.remind, now());
    ASSERT_EQ(time.kind, ReminderTime::Kind::kTime);
    // The unrecorded row keeps its first due time, with no snooze and no fired mark.
    const std::string row = std::to_string(id) + "|" + std::to_string(time.due) + "|NULL|0";
    const std::string consoleLine =
        "Reminder of note " + std::to_string(id) + " sent but not recorded (";
    // The fault starts after the reminder is stored but before its time.
    DatabaseFault fault(harness.folder.file("notes.db"), c.kind);
    harness.env.setWallMillis(time.due * 1000);
    bot().feature<RemindersFeature>()->fireDueReminders();
    // The text is sent once although its record fails, and the console reports the failure once.
    EXPECT_EQ(harness.deliver(bot()), Lines{"Reminder: " + std::string(c.remind) + note(id)});
    EXPECT_EQ(consoleLinesWith(consoleLine),
              Lines{consoleLine + fault.error() + "); trying again later."});
    // Two minutes of ticks while the fault lasts: not sent again, told once, and cancel says why
    // it cannot.
    for (int second = 0; second < 120; ++second) EXPECT_TRUE(tick().empty()) << second;
    // Cancel and snooze both need a write, so each answers with the database's error.
    EXPECT_EQ(command("cancel:" + std::to_string(id)), Lines{fault.error()});
    EXPECT_EQ(command("snooze:" + std::to_string(id) + " 1h"), Lines{fault.error()});
    EXPECT_EQ(consoleLinesWith(consoleLine).size(), 1u);
    // rowsSeenOutside is sorted by note, so back() is this case's row.
    EXPECT_EQ(rowsSeenOutside().back(), row);
    // Once the fault is gone, a later tick (the wait has grown to a minute at most) records it.
    fault.end();
    for (int second = 0; second < 61; ++second) EXPECT_TRUE(tick().empty()) << second;
    // A one-off is recorded with no further time. A recurring one gets its next time counted on
    // from its first time, past the present second.
    const std::string recorded =
        std::to_string(id) + "|" +
        (time.recurrence.repeats()
             ? std::to_string(nextOccurrenceFrom(time.recurrence, time.due, now()))
             : std::string("NULL")) +
        "|NULL|1";
    EXPECT_EQ(rowsSeenOutside().back(), recorded);
    EXPECT_EQ(consoleLinesWith(consoleLine).size(), 1u);
    // The recurring reminder is cancelled here, so in both cases nothing is pending when the next
    // case stores its note.
    if (time.recurrence.repeats()) {
      EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(),
                nextOccurrence(time.recurrence, now()));
      EXPECT_EQ(command("cancel:" + std::to_string(id)),
                Lines{"Reminder of note " + std::to_string(id) + " cancelled."});
    }
    EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), std::nullopt);
  }
}

TEST_F(ReminderFaultTest, AFiringUnrecordedAtAStopComesOnceMoreAfterTheStart) {
  command("remind:tea in 5 minutes");
  const int64_t due = now() + 300;
  {
    // The fault lives in its own scope and ends before the restart.
    DatabaseFault fault(harness.folder.file("notes.db"), DatabaseFault::Kind::kRefusedWrite);
    EXPECT_EQ(fireAt(due), Lines{"Reminder: tea in 5 minutes" + note(1)});
    // Five more seconds of ticks while writes are refused do not send the text again.
    EXPECT_TRUE(tick(5).empty());
  }
  // No record was written before the stop, so the new start fires the reminder once more, late,
  // and this time records it.
  restart(3600);
  EXPECT_EQ(fireAt(now()), Lines{"Reminder (due " + formatReminderTime(due, false) +
                                 "): tea in 5 minutes" + note(1)});
  EXPECT_EQ(reminderRows(), Lines{"1|NULL|NULL||1"});
}

TEST_F(ReminderFaultTest, ALockAcrossTheDueTimeDelaysTheFiringAndLosesNothing) {
  command("remind:tea in 5 minutes");
  command("remind:kettle in 20 minutes");
  command("remind:pot in 30 minutes");
  const int64_t tea = now() + 300;
  const int64_t kettle = tea + 900;
  const int64_t pot = tea + 1500;
  {
    // Locked from before the due time: nothing can be read, the schedule is kept, never taken
    // for "nothing pending".
    DatabaseFault fault(harness.folder.file("notes.db"), DatabaseFault::Kind::kExclusiveLock);
    // The clock starts two seconds before tea's time. Ten one-second ticks carry it eight seconds
    // past that time while nothing can be read.
    harness.env.setWallMillis((tea - 2) * 1000);
    for (int second = 0; second < 10; ++second) {
      EXPECT_TRUE(tick().empty()) << second;
      EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), tea) << second;
    }
    // Both snooze and cancel need the database, and both report the lock.
    EXPECT_EQ(command("snooze:"), Lines{fault.error()});
    EXPECT_EQ(command("cancel:2"), Lines{fault.error()});
  }
  // The first tick after the lock fires tea nine seconds late, still with the plain on-time line.
  EXPECT_EQ(tick(), Lines{"Reminder: tea in 5 minutes" + note(1)});
  EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), kettle);
  // Kettle and pot are untouched by the lock.
  EXPECT_EQ(reminderRows(), (Lines{"1|NULL|NULL||1", "2|" + std::to_string(kettle) + "|NULL||0",
                                   "3|" + std::to_string(pot) + "|NULL||0"}));

  // Locked between the firing and its record: the record and the next query fail, the known
  // schedule stands, and both are done once the lock goes.
  harness.env.setWallMillis(kettle * 1000);
  // Kettle's firing is queued before the lock and sent while it holds, so its record fails.
  bot().feature<RemindersFeature>()->fireDueReminders();
  {
    DatabaseFault fault(harness.folder.file("notes.db"), DatabaseFault::Kind::kExclusiveLock);
    EXPECT_EQ(harness.deliver(bot()), Lines{"Reminder: kettle in 20 minutes" + note(2)});
    // With kettle in flight and queries blocked, the schedule known from before still names pot as
    // next.
    EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), pot);
    for (int second = 0; second < 5; ++second) EXPECT_TRUE(tick().empty()) << second;
    EXPECT_EQ(bot().feature<RemindersFeature>()->nextReminderDue(), pot);
  }
  // A tick ten seconds after the lock ends writes kettle's record.
  EXPECT_TRUE(tick(10).empty());
  EXPECT_EQ(rowsSeenOutside()[1], "2|NULL|NULL|1");
  EXPECT_EQ(fireAt(pot), Lines{"Reminder: pot in 30 minutes" + note(3)});
  // Only the failed record was reported. Tea, recorded normally, left no console line.
  EXPECT_EQ(consoleLinesWith("Reminder of note 2 sent but not recorded").size(), 1u);
  EXPECT_TRUE(consoleLinesWith("Reminder of note 1").empty());
}

// The receive loop waits until the next due time, and never for a time already past.
class WaitingBot : public Tamberlin {
 public:
  using Tamberlin::millisUntilDue;
  using Tamberlin::Tamberlin;
};

TEST(ReminderWait, TheReceiveLoopIsToldHowLongUntilTheNextDueTime) {
  UtcZone zone;
  TempFolder folder;
  const int64_t start = 1'800'000'000;
  // The wall clock starts 250 ms into the start second.
  FakeEnv env{5'000'000, start * 1000 + 250};
  WaitingBot bot(&env);
  ASSERT_TRUE(bot.initialise(BotHarness::newOptions(folder)));
  // -1 means the loop does not wait. Here it is because nothing is pending.
  EXPECT_EQ(bot.millisUntilDue(), -1) << "nothing pending";
  bot.handleChatText("owner@localhost/phone", BotHarness::kPhrase);
  bot.handleChatText("owner@localhost/phone", "remind:tea in 5 minutes");
  const int64_t due = start + 300;
  struct Case {
    int64_t wallMillis;
    int64_t wait;
  };
  // Traced: set at start plus 250 ms, tea is due at start plus 300 s, so the wait is 300'000 minus
  // 250 ms. One millisecond before its due time the wait is 1. At or after the due time it is -1,
  // so the loop does not wait.
  const Case cases[] = {
      {start * 1000 + 250, 300'000 - 250},
      {due * 1000 - 1, 1},
      {due * 1000, -1},  // due: the tick that comes now fires it
      {due * 1000 + 5000, -1},
  };
  for (const Case& c : cases) {
    env.setWallMillis(c.wallMillis);
    EXPECT_EQ(bot.millisUntilDue(), c.wait) << c.wallMillis;
  }
  bot.feature<RemindersFeature>()->fireDueReminders();
  // The in-flight firing is not counted as a due time and nothing else is pending, so the wait is
  // -1 before and after sending.
  EXPECT_EQ(bot.millisUntilDue(), -1) << "in flight";
  EXPECT_EQ(BotHarness::deliver(bot).back(), "Reminder: tea in 5 minutes (note 1)");
  EXPECT_EQ(bot.millisUntilDue(), -1) << "fired";
}

TEST(ReminderDispatch, TheNewCommandsAreNoActions) {
  BotHarness harness;
  // Each of these names is found as a bot command but has no entry in the action table.
  for (const char* name : {"reminders", "cancel", "snooze", "done", "undone"}) {
    EXPECT_NE(harness.bot.findCommand(name), nullptr) << name;
    EXPECT_EQ(findAction(name), nullptr) << name;
  }
}

}  // namespace
