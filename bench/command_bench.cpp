// The bot's own command path (MessageCommands::processCommand on a real database file, replies
// taken from its outbox) beside raw sqlite3_exec of the best statement for the same rows, at 1e4,
// 1e5 and 1e6 notes.
//
// Benchmarks are named case/side/notes:
// - side "paired": every iteration runs the command through the bot and the statement through
//   raw SQLite, in alternating order, so both sides meet the same machine at the same moment.
//   Counters: bot_us and raw_us (medians of the run), ratio (bot_us / raw_us), their maxima,
//   and rows (rows each side gives). The Time column is the sum of both sides.
// - side "raw-noindex": the raw statement kept off the lookup index it relies on, to show what
//   the index saves. Counter raw_us.
// scripts/bench turns the medians over the repetitions into docs/performance.md's table.
// edit/paired/N: edit: of a note in the middle, beside the raw update of its text.
// reminders_list/paired/10000: `reminders:` with 10,000 pending reminders on 10,000 notes, beside
// the raw statement that lists the same rows in the same order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "bench/bench_bot.h"
#include "bench/latencies.h"
#include "bench/raw_connection.h"
#include "bench/read_cases.h"
#include "bench/size_setup.h"

namespace {

constexpr int kSizes[] = {10000, 100000, 1000000};
constexpr char kStoreText[] = "ask about the garden fence on Monday";
constexpr char kStoreAction[] = "todo";

SizeSetup* setupOrSkip(benchmark::State& state, int notes) {
  std::string error;
  SizeSetup* setup = SizeSetup::forSize(notes, &error);
  if (setup == nullptr) state.SkipWithError(error.c_str());
  return setup;
}

bool closesListing(const std::deque<std::string>& replies, int rows) {
  return replies.size() == static_cast<size_t>(rows) + 1 &&
         (replies.back() == "Search finished." || replies.back() == "Show finished.");
}

void reportPair(benchmark::State& state, Latencies* bot, Latencies* raw) {
  const double botMedian = bot->medianMicroseconds();
  const double rawMedian = raw->medianMicroseconds();
  bot->report(state, "bot");
  raw->report(state, "raw");
  state.counters["ratio"] = rawMedian > 0 ? botMedian / rawMedian : 0;
}

void pairedReads(benchmark::State& state, Listing listing, int notes) {
  SizeSetup* setup = setupOrSkip(state, notes);
  if (setup == nullptr) return;
  const ReadCase reads = makeReadCase(listing, notes, false);
  // Every variant must give its rows on both sides, or the figures mean nothing.
  for (size_t i = 0; i < reads.commands.size(); ++i) {
    std::vector<std::string> rows;
    if (!closesListing(setup->reader().command(reads.commands[i].c_str()), reads.rows) ||
        !setup->raw().query(reads.statements[i].c_str(), &rows) ||
        rows.size() != static_cast<size_t>(reads.rows)) {
      state.SkipWithError(("unexpected rows for " + reads.commands[i]).c_str());
      return;
    }
  }
  Latencies bot(state);
  Latencies raw(state);
  size_t next = 0;
  for (auto _ : state) {
    const size_t variant = next % reads.commands.size();
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (next % 2 == 0)) {
        bot.start();
        std::deque<std::string> replies = setup->reader().command(reads.commands[variant].c_str());
        benchmark::DoNotOptimize(replies);
        bot.stop();
      } else {
        raw.start();
        std::vector<std::string> rows;
        setup->raw().query(reads.statements[variant].c_str(), &rows);
        benchmark::DoNotOptimize(rows);
        raw.stop();
      }
    }
    ++next;
  }
  reportPair(state, &bot, &raw);
  state.counters["rows"] = reads.rows;
}

void rawReadsWithoutIndex(benchmark::State& state, Listing listing, int notes) {
  SizeSetup* setup = setupOrSkip(state, notes);
  if (setup == nullptr) return;
  const ReadCase reads = makeReadCase(listing, notes, true);
  std::vector<std::string> rows;
  if (!setup->raw().query(reads.statements[0].c_str(), &rows) ||
      rows.size() != static_cast<size_t>(reads.rows)) {
    state.SkipWithError(("unexpected rows from " + reads.statements[0]).c_str());
    return;
  }
  Latencies raw(state);
  for (auto _ : state) {
    raw.start();
    setup->raw().query(reads.statements[0].c_str(), &rows);
    benchmark::DoNotOptimize(rows);
    raw.stop();
  }
  raw.report(state, "raw");
  state.counters["rows"] = reads.rows;
}

// Calls `turn(next, true)` (the bot's) and `turn(next, false)` (raw SQLite's) once each per
// iteration, in alternating order so that neither always finds the cache the other warmed. A turn
// that gives false ends the run (it said why); then this gives false too.
template <typename Turn>
bool alternateTurns(benchmark::State& state, Turn turn) {
  size_t next = 0;
  for (auto _ : state) {
    for (int each = 0; each < 2; ++each) {
      if (!turn(next, (each == 0) == (next % 2 == 0))) return false;
    }
    ++next;
  }
  return true;
}

// Runs `botWrite` and `rawWrite` once each per iteration (see alternateTurns), timing each;
// `rawWrite` gives the statement raw SQLite runs. Reports the pair; false after a failed write.
template <typename BotWrite, typename RawWrite>
void pairedWrites(benchmark::State& state, SizeSetup* setup, BotWrite botWrite, RawWrite rawWrite) {
  Latencies bot(state);
  Latencies raw(state);
  const bool allWritten = alternateTurns(state, [&](size_t next, bool botsTurn) {
    if (botsTurn) {
      bot.start();
      std::deque<std::string> replies = setup->writer().command(botWrite(next).c_str());
      benchmark::DoNotOptimize(replies);
      bot.stop();
      return true;
    }
    const std::string sql = rawWrite(next);
    raw.start();
    const bool written = setup->rawWriter().exec(sql.c_str());
    raw.stop();
    if (!written) state.SkipWithError(setup->rawWriter().error().c_str());
    return written;
  });
  if (allWritten) reportPair(state, &bot, &raw);
}

// The bot's storing command, and raw SQLite writing the same rows in one transaction: the note,
// its bookkeeping row and the action update. Both write into the same copy of the database.
void pairedStores(benchmark::State& state, int notes) {
  SizeSetup* setup = setupOrSkip(state, notes);
  if (setup == nullptr) return;
  std::string error;
  if (!setup->startWriting(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string command = std::string(kStoreAction) + ":" + kStoreText;
  const std::deque<std::string> replies = setup->writer().command(command.c_str());
  if (replies.size() != 1 || replies.front().rfind("Stored. (messageId: ", 0) != 0) {
    state.SkipWithError("the store command did not answer \"Stored.\"");
    return;
  }
  const std::string note =
      std::string("INSERT INTO messages(contents) VALUES('") + kStoreText + "');";
  const std::string tag =
      std::string("UPDATE message SET action='") + kStoreAction + "' WHERE id=last_insert_rowid();";
  pairedWrites(
      state, setup, [&](size_t) { return command; },
      [&](size_t) {
        return "BEGIN IMMEDIATE;" + note +
               "INSERT INTO message(messageId, added, action, showCount, readCount, deleted) "
               "VALUES(last_insert_rowid(), " +
               std::to_string(static_cast<int32_t>(std::time(nullptr))) + ", 'store', 0, 0, 0);" +
               tag + "COMMIT;";
      });
}

// edit: on a note in the middle of the database, and raw SQLite replacing the same text (the
// full-text row by the note's bookkeeping row) in one transaction. Both write the same copy.
void pairedEdits(benchmark::State& state, int notes) {
  SizeSetup* setup = setupOrSkip(state, notes);
  if (setup == nullptr) return;
  std::string error;
  if (!setup->startWriting(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string id = std::to_string(notes / 2);
  const std::string texts[] = {"call the garden centre about the fence",
                               "call the garden centre about the gate"};
  const std::deque<std::string> replies =
      setup->writer().command(("edit:" + id + " " + texts[0]).c_str());
  if (replies.empty() || replies.front() != "Corrected note " + id + ".") {
    state.SkipWithError("the edit command did not answer \"Corrected note N.\"");
    return;
  }
  pairedWrites(
      state, setup, [&](size_t next) { return "edit:" + id + " " + texts[next % 2]; },
      [&](size_t next) {
        return "BEGIN IMMEDIATE;UPDATE messages SET contents='" + texts[next % 2] +
               "' WHERE rowid=(SELECT messageId FROM message WHERE id=" + id + ");COMMIT;";
      });
}

// A fresh note database with `count` notes, each with a one-off reminder a minute after the one
// before, the first an hour after `start`. Written in one transaction after the bot made the file.
bool writeReminders(const std::string& path, int count, int64_t start, std::string* error) {
  {
    BenchBot maker(path);  // the schema and the reminder table, as the bot makes them
    if (!maker.ok()) {
      *error = "the bot could not make " + path;
      return false;
    }
  }
  RawConnection raw(path);
  std::string sql = "BEGIN;";
  for (int i = 1; i <= count; ++i) {
    const std::string id = std::to_string(i);
    sql += "INSERT INTO messages(rowid, contents) VALUES(" + id + ", 'call the garden centre " +
           id + "');INSERT INTO message(id, messageId, added, action, showCount, readCount, " +
           "deleted) VALUES(" + id + ", " + id + ", 0, 'remind', 0, 0, 0);" +
           "INSERT INTO reminder(messageId, due, rule) VALUES(" + id + ", " +
           std::to_string(start + 3600 + 60 * int64_t{count - i}) + ", '');";
  }
  sql += "COMMIT;";
  if (!raw.ok() || !raw.exec(sql.c_str())) {
    *error = raw.error();
    return false;
  }
  return true;
}

void pairedReminderList(benchmark::State& state, int count) {
  TempFolder folder("tamberlin-bench-reminders");
  const std::string path = folder.file("reminders.db");
  std::string error;
  if (!folder.ok() || !writeReminders(path, count, std::time(nullptr), &error)) {
    state.SkipWithError(("could not write the reminders: " + error).c_str());
    return;
  }
  BenchBot bot(path);
  RawConnection raw(path);
  const char* statement =
      "SELECT reminder.messageId, due, contents FROM reminder JOIN message ON message.id = "
      "reminder.messageId JOIN messages ON messages.rowid = message.messageId WHERE due IS NOT "
      "NULL ORDER BY due";
  std::vector<std::string> rows;
  const std::deque<std::string> listed = bot.command("reminders:");
  if (!bot.ok() || !raw.ok() || listed.size() != static_cast<size_t>(count) + 1 ||
      listed.back() != "Reminders finished." || !raw.query(statement, &rows) ||
      rows.size() != static_cast<size_t>(count)) {
    state.SkipWithError("unexpected rows from reminders:");
    return;
  }
  Latencies botTimes(state);
  Latencies rawTimes(state);
  alternateTurns(state, [&](size_t, bool botsTurn) {
    if (botsTurn) {
      botTimes.start();
      std::deque<std::string> replies = bot.command("reminders:");
      benchmark::DoNotOptimize(replies);
      botTimes.stop();
    } else {
      rawTimes.start();
      raw.query(statement, &rows);
      benchmark::DoNotOptimize(rows);
      rawTimes.stop();
    }
    return true;
  });
  reportPair(state, &botTimes, &rawTimes);
  state.counters["rows"] = count;
}

struct NamedListing {
  const char* name;
  Listing listing;
  bool measureWithoutIndex;
};

const NamedListing kListings[] = {
    {"search_10_hits", Listing::kSearchTen, false},
    {"search_1000_hits", Listing::kSearchThousand, false},
    {"show_id", Listing::kShowId, false},
    {"show_action", Listing::kShowAction, true},
    {"show_today", Listing::kShowToday, true},
};

void configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void registerAll() {
  for (int notes : kSizes) {
    const std::string size = "/" + std::to_string(notes);
    for (const NamedListing& entry : kListings) {
      const std::string name = entry.name;
      configure(benchmark::RegisterBenchmark((name + "/paired" + size).c_str(), pairedReads,
                                             entry.listing, notes));
      if (entry.measureWithoutIndex) {
        configure(benchmark::RegisterBenchmark((name + "/raw-noindex" + size).c_str(),
                                               rawReadsWithoutIndex, entry.listing, notes));
      }
    }
    configure(benchmark::RegisterBenchmark(("store/paired" + size).c_str(), pairedStores, notes));
    configure(benchmark::RegisterBenchmark(("edit/paired" + size).c_str(), pairedEdits, notes));
  }
  configure(benchmark::RegisterBenchmark("reminders_list/paired/10000", pairedReminderList, 10000));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("sqlite_version", sqlite3_libversion());
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
