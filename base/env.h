// Env: the one seam between the program and the operating system: clocks, sleeping, threads,
// running a program, making a folder and the console's status lines.
//
// Contract
// - Env::posix() is the real one: stateless, safe from any thread, never destroyed (it outlives
//   every worker thread). Tests, benchmarks and fuzzers use the fake in tests/support/fake_env.h.
// - Whoever takes an Env* does not own it; it must outlive that object and every thread the
//   object starts.
// - Nothing throws. Failures are values (false).
// - A new platform call becomes a member here, implemented in base/env_posix.cpp and in the fake.
// - monotonicMillis() never goes back and does not wrap; wallMillis() is calendar time and may
//   jump (clock changes, NTP). Local-time conversions of calendar time are pure functions of
//   their input and the TZ setting, so they live beside their callers, not here.
#ifndef TAMBERLIN_BASE_ENV_H_
#define TAMBERLIN_BASE_ENV_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamberlin {

class Env {
 public:
  virtual ~Env() = default;

  // The process's real environment.
  static Env* posix();

  // Clocks, in milliseconds.
  virtual int64_t monotonicMillis() = 0;
  virtual int64_t wallMillis() = 0;

  // Blocks the calling thread.
  virtual void sleepSeconds(int seconds) = 0;

  // Runs `body` on a new detached thread. False (and `body` never runs) when no thread could be
  // started.
  virtual bool startDetachedThread(std::function<void()> body) = 0;

  // Runs `arguments[0]` (searched in PATH) with `arguments` as its argument vector, directly (no
  // shell ever reads an argument), under a file mode mask of 077 (what it creates is private).
  // A program that is not found is a failure. Standard input reads /dev/null, standard output
  // and error go to `logFile` (created 0600, or truncated); no other descriptor of this process
  // is inherited, and SIGPIPE is back to its default. Blocks until the program ends. True only
  // when it ran and exited with status 0.
  // The program holds an exclusive lock on `logFile` for as long as it keeps it open, also after
  // this process has ended; a second run on the same log waits for that lock before it starts.
  virtual bool runProgram(const std::vector<std::string>& arguments,
                          const std::string& logFile) = 0;

  // Makes one folder level, private to the user (0700). True when the folder exists afterwards.
  virtual bool makeFolder(const std::string& path) = 0;

  // Writes one status line (the line end is added) to the console, at once.
  virtual void consoleLine(const std::string& text) = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_ENV_H_
