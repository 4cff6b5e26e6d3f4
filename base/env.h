// Env: the one seam between the program and the operating system: clocks, sleeping, threads,
// running a program (with limits), making a folder and the console's status lines.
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

// Operating-system limits for a program that reads untrusted input. Zero means no limit.
struct ProgramLimits {
  int cpuSeconds = 0;              // processor time; then the kernel ends the program
  uint64_t addressSpaceBytes = 0;  // memory it may map; an allocation beyond fails
  uint64_t outputBytes = 0;        // the largest file it may write; a write beyond ends it
  int wallSeconds = 0;             // time on the clock; then the caller kills it
};

// One program to run; see Env::runProgram.
struct ProgramRun {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value", each replacing or adding one variable
  bool inheritEnvironment = true;        // false: `environment` is all the program gets
  bool endsWithCaller = false;           // killed when the thread that started it ends
  std::string outputFile;
  bool discardErrors = false;
  ProgramLimits limits;
};

// How a program ended.
struct ProgramOutcome {
  enum class End {
    kNotStarted,  // not found, or no process could be made
    kExited,      // `code` is its exit status
    kSignalled,   // `code` is the signal that ended it (a limit of the kernel's, say)
    kTimedOut,    // killed by the caller after ProgramLimits::wallSeconds
  };
  End end = End::kNotStarted;
  int code = 0;

  bool exitedWith(int status) const { return end == End::kExited && code == status; }
};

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

  // Runs `run.arguments[0]` (searched in PATH) with `run.arguments` as its argument vector,
  // directly (no shell ever reads an argument), under a file mode mask of 077 (what it creates is
  // private), with the process's environment plus `run.environment`. A program that is not found
  // is not started. With `run.inheritEnvironment` false the program gets `run.environment` and
  // nothing of this process's. With `run.endsWithCaller` it is killed (SIGKILL) when the calling
  // thread ends, or the whole process, even by a signal. Standard input reads /dev/null; standard
  // output goes to `run.outputFile` (created 0600, or truncated), standard error there too or, with
  // `run.discardErrors`, to /dev/null; no other descriptor of this process is inherited, and
  // SIGPIPE is back to its default. Blocks until the program ends, or until
  // `run.limits.wallSeconds` have passed: then the program and everything it started in its process
  // group are killed. The other limits are set in the child before exec (see ProgramLimits). The
  // program holds an exclusive lock on the output file for as long as it keeps it open, also after
  // this process has ended; a second run on the same file waits for that lock first.
  virtual ProgramOutcome runProgram(const ProgramRun& run) = 0;

  // The downloader's form: no limits, both streams to `logFile`. True only when the program ran
  // and exited with status 0.
  bool runProgram(const std::vector<std::string>& arguments, const std::string& logFile) {
    ProgramRun run;
    run.arguments = arguments;
    run.outputFile = logFile;
    return runProgram(run).exitedWith(0);
  }

  // Makes one folder level, private to the user (0700). True when the folder exists afterwards.
  virtual bool makeFolder(const std::string& path) = 0;

  // Writes one status line (the line end is added) to the console, at once.
  virtual void consoleLine(const std::string& text) = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_ENV_H_
