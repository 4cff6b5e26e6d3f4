// Latencies: the wall-clock time of every command of one benchmark run, for medians. Google
// Benchmark reports means; a median is what one command usually costs, and no rare slow command
// (a full-text segment merge during a store, another process's disk flush) can move it.
//
// Contract
// - start()/stop() bracket one command; report() sets the counters <name>_us (median) and
//   <name>_max_us on the state. Single thread; no allocation between start() and stop() once
//   reserve() has room.
#ifndef TAMBERLIN_BENCH_LATENCIES_H_
#define TAMBERLIN_BENCH_LATENCIES_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

class Latencies {
 public:
  explicit Latencies(const benchmark::State& state) {
    samples_.reserve(static_cast<size_t>(state.max_iterations));
  }

  void start() { started_ = Clock::now(); }
  void stop() { samples_.push_back(Clock::now() - started_); }

  // Microseconds; 0 when nothing was measured.
  double medianMicroseconds() {
    if (samples_.empty()) return 0;
    std::sort(samples_.begin(), samples_.end());
    const size_t middle = samples_.size() / 2;
    const Clock::duration median =
        samples_.size() % 2 == 1 ? samples_[middle] : (samples_[middle - 1] + samples_[middle]) / 2;
    return microseconds(median);
  }
  double maxMicroseconds() const {
    return samples_.empty() ? 0 : microseconds(*std::max_element(samples_.begin(), samples_.end()));
  }

  void report(benchmark::State& state, const std::string& name) {
    state.counters[name + "_us"] = medianMicroseconds();
    state.counters[name + "_max_us"] = maxMicroseconds();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static double microseconds(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
  }

  std::vector<Clock::duration> samples_;
  Clock::time_point started_;
};

#endif  // TAMBERLIN_BENCH_LATENCIES_H_
