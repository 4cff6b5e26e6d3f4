// FakeEnv: the Env of unit tests, benchmarks and fuzzers. Clocks are set by hand, sleeping
// advances them instead of blocking, and console lines are recorded instead of printed.
//
// Contract
// - Both clocks start at the real ones when the fake is made, or at the given times; setting one
//   never touches the other; sleepSeconds() and advanceSeconds() move both.
// - sleepSeconds() records each wait (waits()) and returns at once.
// - consoleLine() records each line (consoleLines()); nothing reaches the real console.
// - Threads, programs and folders are real: they go to Env::posix(), so tests of downloads run
//   real workers and a real downloader; unless a test sets a program runner
//   (setProgramRunner()), which then stands in for every program.
// - Thread-safe: download workers may call it while the test reads it. It must outlive every
//   object that uses it, and every thread that object started.
#ifndef TAMBERLIN_TESTS_SUPPORT_FAKE_ENV_H_
#define TAMBERLIN_TESTS_SUPPORT_FAKE_ENV_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"

namespace tamberlin {

class FakeEnv : public Env {
 public:
  FakeEnv() : FakeEnv(Env::posix()->monotonicMillis(), Env::posix()->wallMillis()) {}
  FakeEnv(int64_t monotonicMillis, int64_t wallMillis)
      : monotonicMillis_(monotonicMillis), wallMillis_(wallMillis) {}
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

  int64_t monotonicMillis() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return monotonicMillis_;
  }
  int64_t wallMillis() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return wallMillis_;
  }
  void sleepSeconds(int seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back(seconds);
    monotonicMillis_ += int64_t{seconds} * 1000;
    wallMillis_ += int64_t{seconds} * 1000;
  }
  bool startDetachedThread(std::function<void()> body) override {
    return Env::posix()->startDetachedThread(std::move(body));
  }
  using Env::runProgram;
  ProgramOutcome runProgram(const ProgramRun& run) override {
    std::function<ProgramOutcome(const ProgramRun&)> runner;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runner = programRunner_;
    }
    return runner ? runner(run) : Env::posix()->runProgram(run);
  }
  bool makeFolder(const std::string& path) override { return Env::posix()->makeFolder(path); }
  void consoleLine(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    consoleLines_.push_back(text);
  }

  void setMonotonicMillis(int64_t millis) {
    std::lock_guard<std::mutex> lock(mutex_);
    monotonicMillis_ = millis;
  }
  void setWallMillis(int64_t millis) {
    std::lock_guard<std::mutex> lock(mutex_);
    wallMillis_ = millis;
  }
  // Both clocks move on together.
  void advanceSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    monotonicMillis_ += seconds * 1000;
    wallMillis_ += seconds * 1000;
  }

  // From now on every program "runs" as `runner` says (it may write run.outputFile itself);
  // an empty runner runs real programs again. Called from the worker threads that run programs.
  void setProgramRunner(std::function<ProgramOutcome(const ProgramRun&)> runner) {
    std::lock_guard<std::mutex> lock(mutex_);
    programRunner_ = std::move(runner);
  }

  // The waits of sleepSeconds() so far, in order.
  std::vector<int> waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }
  // The console lines so far, in order.
  std::vector<std::string> consoleLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return consoleLines_;
  }
  // The console lines so far, each ended by a line end, as the real console shows them.
  std::string consoleText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& line : consoleLines_) text += line + "\n";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  int64_t monotonicMillis_;
  int64_t wallMillis_;
  std::vector<int> waits_;
  std::vector<std::string> consoleLines_;
  std::function<ProgramOutcome(const ProgramRun&)> programRunner_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_TESTS_SUPPORT_FAKE_ENV_H_
