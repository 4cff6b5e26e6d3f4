// SizeSetup: everything the benchmarks use at one number of notes: the cached database, a bot
// and a raw connection reading it, and, for the storing benchmarks, a bot and a raw connection
// writing into a private copy (so the cached file keeps its planted counts).
//
// Contract
// - forSize() makes the setup on first use and keeps it until the process ends; it returns null
//   with the reason in `error` when the database cannot be had. The notes of todayIds() are
//   dated today on the way.
// - startWriting() copies the database into a temporary folder once; the copy is removed with
//   the setup. Single thread.
#ifndef TAMBERLIN_BENCH_SIZE_SETUP_H_
#define TAMBERLIN_BENCH_SIZE_SETUP_H_

#include <memory>
#include <string>

#include "bench/bench_bot.h"
#include "bench/raw_connection.h"
#include "tests/support/temp_folder.h"

class SizeSetup {
 public:
  static SizeSetup* forSize(int notes, std::string* error);

  int notes() const { return notes_; }
  BenchBot& reader() { return *reader_; }
  RawConnection& raw() { return *raw_; }

  bool startWriting(std::string* error);
  BenchBot& writer() { return *writer_; }
  RawConnection& rawWriter() { return *rawWriter_; }

 private:
  explicit SizeSetup(int notes) : notes_(notes) {}
  bool start(std::string* error);

  int notes_;
  std::string path_;
  std::unique_ptr<RawConnection> raw_;
  std::unique_ptr<BenchBot> reader_;
  TempFolder copyFolder_;
  std::unique_ptr<BenchBot> writer_;
  std::unique_ptr<RawConnection> rawWriter_;
};

#endif  // TAMBERLIN_BENCH_SIZE_SETUP_H_
