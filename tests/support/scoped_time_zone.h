// ScopedTimeZone: sets the TZ of the process for one test and puts the old value back, so that
// local dates in names and listings are the same on every machine.
//
// Contract: one object at a time, on the test's thread; no other thread may read local time
// meanwhile.
#ifndef TAMBERLIN_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
#define TAMBERLIN_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <string>

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

#endif  // TAMBERLIN_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
