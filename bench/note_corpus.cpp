/*
 * Builds the note databases the benchmarks read and keeps them in a cache folder, one file per
 * note count and format version. ensureDatabase reuses a cached file when present; otherwise it
 * lets Database create the bot's schema in a ".partial" file, has fillDatabase write every row in
 * one transaction, and renames the file into place. fillDatabase draws everything from one seeded
 * Random: first the vocabulary, then the three planted marks, then each note's words, action and
 * time step, so reordering any draw changes every row. todayIds and moveNotesIntoToday redate a
 * fixed spread of notes; sampleIds picks repeatable ids.
 */
#include "bench/note_corpus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "db/database.h"

using namespace tamberlin;

#ifndef TAMBERLIN_BENCH_DATA_DIR
// Used only when the build defines no folder; cacheFolder lets TAMBERLIN_BENCH_DATA override it.
#define TAMBERLIN_BENCH_DATA_DIR "bench-data"
#endif

namespace corpus {
namespace {

// Bump when the generated rows change, so stale cached files are not reused.
constexpr int kFormatVersion = 1;
constexpr uint64_t kSeed = 0x5eed2017u;
// Also the size of the Zipf table, whose ranks index the vocabulary, so both must stay equal.
constexpr int kVocabularySize = 20000;
constexpr int kMinimumWords = 5;
constexpr int kMaximumWords = 15;
constexpr int32_t kFirstAdded = 1500000000;  // 2017-07-14
constexpr int kMaximumStepSeconds = 180;     // a million notes span about three years

// SplitMix64: tiny, and the same sequence on every compiler and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed step and mixes it, so one seed always yields the same
  // sequence.
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound); the modulo bias is far below anything measured here.
  uint64_t below(uint64_t bound) { return next() % bound; }
  // Keeps the top 53 bits and scales by 2^-53, giving a value in [0, 1) that never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

// Pronounceable made-up words, distinct, none of them a planted word.
std::vector<std::string> makeVocabulary(Random* random) {
  static const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h",  "l",  "m",  "n",  "p",
                                        "r", "s", "t", "v", "w", "br", "st", "tr", "gr", "sh"};
  static const char* const kNuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou"};
  // Seeding the set with the planted words means a generated word can never equal one, so only
  // planted notes hold them.
  std::unordered_set<std::string> seen = {kTenHitWord, kThousandHitWord};
  std::vector<std::string> words;
  words.reserve(kVocabularySize);
  // A duplicate is dropped and another word drawn, so the loop ends only with kVocabularySize
  // distinct words.
  while (static_cast<int>(words.size()) < kVocabularySize) {
    std::string word;
    const int syllables = 1 + static_cast<int>(random->below(4));
    for (int i = 0; i < syllables; ++i) {
      word += kOnsets[random->below(sizeof kOnsets / sizeof kOnsets[0])];
      word += kNuclei[random->below(sizeof kNuclei / sizeof kNuclei[0])];
    }
    if (random->below(3) == 0) word += "n";
    if (seen.insert(word).second) words.push_back(word);
  }
  return words;
}

// Cumulative Zipf weights (rank r has weight 1/r), so that a few words are in most notes and
// most words in few, as in real text.
std::vector<double> zipfCumulative(int size) {
  // For size 3 the running totals are 1, 1.5 and 1.8333; divided by the total they become 0.545,
  // 0.818 and exactly 1.0.
  std::vector<double> cumulative(size);
  double total = 0;
  for (int rank = 0; rank < size; ++rank) {
    total += 1.0 / (rank + 1);
    cumulative[rank] = total;
  }
  for (double& value : cumulative) value /= total;
  return cumulative;
}

// Lower-bound search for the first rank whose cumulative weight is at least `unit`; with the
// size-3 table, 0.6 gives rank 1. The table must not be empty.
int pickRank(const std::vector<double>& cumulative, double unit) {
  size_t low = 0;
  size_t high = cumulative.size() - 1;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (cumulative[middle] < unit) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return static_cast<int>(low);
}

// Marks exactly `count` distinct notes (0-based) with `bit`.
void plant(std::vector<uint8_t>* marks, int count, uint8_t bit, Random* random) {
  int planted = 0;
  // A note that already has the bit is drawn again, so `count` must not exceed the number of
  // notes; ensureDatabase's minimum keeps it within.
  while (planted < count) {
    uint8_t& mark = (*marks)[random->below(marks->size())];
    if ((mark & bit) != 0) continue;
    mark |= bit;
    ++planted;
  }
}

// Distinct bits, so one byte per note can carry any mix of the three marks.
constexpr uint8_t kTenHitMark = 1;
constexpr uint8_t kThousandHitMark = 2;
constexpr uint8_t kListedMark = 4;

struct CloseConnection {
  void operator()(sqlite3* handle) const { sqlite3_close(handle); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Returns an empty Statement when preparation fails; the caller checks for that.
Statement prepare(sqlite3* handle, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
  return Statement(statement);
}

// Always returns false, so a caller can write `return fail(...)`.
bool fail(sqlite3* handle, std::string* error) {
  *error = sqlite3_errmsg(handle);
  return false;
}

// Writes the notes into the empty database at `path` in one transaction, through prepared
// statements: the rows are the bot's, only the way in is faster.
bool fillDatabase(const std::string& path, int notes, std::string* error) {
  sqlite3* opened = nullptr;
  // Without SQLITE_OPEN_CREATE the file must already exist; ensureDatabase has Database create it
  // first.
  const int status = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
  Connection handle(opened);
  if (status != SQLITE_OK) return fail(handle.get(), error);
  // The file is renamed into place only when complete, so it needs no journal on the way.
  if (sqlite3_exec(handle.get(),
                   "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-131072; "
                   "BEGIN;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(handle.get(), error);
  }
  // Each note goes into messages first; its new rowid becomes message.messageId. The tables start
  // empty, so note i gets rowid i.
  Statement insertNote = prepare(handle.get(), "INSERT INTO messages(contents) VALUES(?1)");
  Statement insertRow = prepare(handle.get(),
                                "INSERT INTO message(messageId, added, showCount, readCount, "
                                "action, deleted) VALUES(?1, ?2, 0, 0, ?3, 0)");
  if (!insertNote || !insertRow) return fail(handle.get(), error);

  Random random(kSeed);
  const std::vector<std::string> vocabulary = makeVocabulary(&random);
  const std::vector<double> cumulative = zipfCumulative(kVocabularySize);
  std::vector<uint8_t> marks(notes, 0);
  // The three plant calls consume draws in a fixed order, before any note text.
  plant(&marks, kTenHits, kTenHitMark, &random);
  plant(&marks, kThousandHits, kThousandHitMark, &random);
  plant(&marks, kListedCount, kListedMark, &random);
  static const char* const kOrdinaryActions[] = {"store", "store", "store", "store", "store",
                                                 "todo",  "todo",  "idea",  "buy",   "download"};

  std::vector<std::string> words;
  std::string text;
  int64_t added = kFirstAdded;
  for (int note = 0; note < notes; ++note) {
    // below(11) plus 5 gives 5 to 15 words.
    const int count =
        kMinimumWords + static_cast<int>(random.below(kMaximumWords - kMinimumWords + 1));
    words.clear();
    for (int i = 0; i < count; ++i)
      words.push_back(vocabulary[pickRank(cumulative, random.unit())]);
    // Planted words take distinct places, so a note may hold both.
    if (marks[note] & kTenHitMark) words[0] = kTenHitWord;
    // A note has at least 5 words, so the first and last places differ.
    if (marks[note] & kThousandHitMark) words[count - 1] = kThousandHitWord;
    text.clear();
    for (const std::string& word : words) {
      if (!text.empty()) text += ' ';
      text += word;
    }
    const char* action =
        (marks[note] & kListedMark)
            ? kListedAction
            : kOrdinaryActions[random.below(sizeof kOrdinaryActions / sizeof kOrdinaryActions[0])];
    // Each step is 1 to 180 seconds, so `added` rises strictly from note to note.
    added += 1 + static_cast<int64_t>(random.below(kMaximumStepSeconds));

    // SQLITE_STATIC is enough because `text` is not changed until after the step and reset.
    sqlite3_bind_text(insertNote.get(), 1, text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(insertNote.get()) != SQLITE_DONE) return fail(handle.get(), error);
    sqlite3_reset(insertNote.get());
    sqlite3_bind_int64(insertRow.get(), 1, sqlite3_last_insert_rowid(handle.get()));
    sqlite3_bind_int64(insertRow.get(), 2, added);
    sqlite3_bind_text(insertRow.get(), 3, action, -1, SQLITE_STATIC);
    if (sqlite3_step(insertRow.get()) != SQLITE_DONE) return fail(handle.get(), error);
    sqlite3_reset(insertRow.get());
  }
  // Both statements are finalized before COMMIT.
  insertNote.reset();
  insertRow.reset();
  if (sqlite3_exec(handle.get(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(handle.get(), error);
  }
  return true;
}

}  // namespace

std::string cacheFolder() {
  const char* configured = std::getenv("TAMBERLIN_BENCH_DATA");
  // An empty variable counts as unset.
  return configured != nullptr && *configured != '\0' ? configured : TAMBERLIN_BENCH_DATA_DIR;
}

std::string ensureDatabase(int notes, std::string* error) {
  // Planting needs at least kMinimumNotes notes; below that the caller gets "".
  if (notes < kMinimumNotes) {
    *error = "too few notes for the planted words";
    return "";
  }
  const std::string folder = cacheFolder();
  // For 100000 notes this is <folder>/notes-100000-v1.db.
  const std::string path =
      folder + "/notes-" + std::to_string(notes) + "-v" + std::to_string(kFormatVersion) + ".db";
  // An existing file is reused without checking its contents.
  if (Database::fileExists(path.c_str())) return path;

  std::error_code fileError;
  std::filesystem::create_directories(folder, fileError);
  const std::string partial = path + ".partial";
  // Clears a partial file left by an earlier interrupted run.
  std::filesystem::remove(partial, fileError);

  const auto started = std::chrono::steady_clock::now();
  {
    // The schema and the indexes exactly as the bot makes them.
    Database database;
    // The Database closes at the end of this block, before fillDatabase opens its own connection.
    if (!database.open(partial.c_str(), true) || !database.indexesReady()) {
      *error = std::string("could not create ") + partial + ": " + database.lastError();
      return "";
    }
  }
  if (!fillDatabase(partial, notes, error)) {
    std::filesystem::remove(partial, fileError);
    return "";
  }
  // Only a complete file ever gets the cached name.
  std::filesystem::rename(partial, path, fileError);
  if (fileError) {
    *error = "could not rename " + partial + ": " + fileError.message();
    return "";
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr, "Generated %s: %d notes in %.1f s\n", path.c_str(), notes, took.count());
  return path;
}

std::vector<int32_t> todayIds(int notes) {
  std::vector<int32_t> ids;
  // For 100000 notes the step is 5000: ids 1, 5001, …, 95001. Integer division leaves any
  // remainder of notes unused.
  for (int i = 0; i < kTodayCount; ++i) ids.push_back(1 + i * (notes / kTodayCount));
  return ids;
}

bool moveNotesIntoToday(sqlite3* handle, int notes) {
  const int64_t midnight = localMidnight();
  const std::vector<int32_t> ids = todayIds(notes);
  std::string sql = "BEGIN;";
  for (size_t i = 0; i < ids.size(); ++i) {
    // Spreads the notes from midnight+60 by 86280/20 seconds each; i=19 gives midnight+82026, so
    // all stay inside the local day.
    const int64_t added = midnight + 60 + static_cast<int64_t>(i) * (86400 - 120) / kTodayCount;
    sql += "UPDATE message SET added=" + std::to_string(added) +
           " WHERE id=" + std::to_string(ids[i]) + ";";
  }
  sql += "COMMIT;";
  return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<int32_t> sampleIds(int notes, int count) {
  // Mixing in `notes` gives each database size its own sample; draws are not deduplicated, so an
  // id can repeat.
  Random random(kSeed ^ static_cast<uint64_t>(notes));
  std::vector<int32_t> ids;
  // below(notes) is 0 to notes-1, so ids run from 1 to notes.
  for (int i = 0; i < count; ++i) ids.push_back(1 + static_cast<int32_t>(random.below(notes)));
  return ids;
}

}  // namespace corpus
