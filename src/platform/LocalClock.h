#pragma once
// The computer's local date and time: read and set.
//
// Remote clients may read and set the clock of the computer the program
// runs on. Everything goes through one process-wide local clock that tests
// replace with a FakeLocalClock, so no test ever touches the machine's
// clock. The system clock reads the local time always; it sets the time
// only once the program has allowed it (AllowSystemClockSetting, done by the
// program's main), so code that runs in a test binary without a fake can
// read the clock but never change it.
#include <cstdint>

namespace ovra::platform {

// A local date and time to the second.
struct TLocalDateTime {
  int32_t Year = 0;
  int32_t Month = 0;   // 1..12
  int32_t Day = 0;     // 1..days of the month
  int32_t Hour = 0;    // 0..23
  int32_t Minute = 0;  // 0..59
  int32_t Second = 0;  // 0..59
};

// Days of the month of the Gregorian calendar (0 for a month outside 1..12).
int32_t DaysInMonth(int32_t year, int32_t month);
// True when every field is in its range: year 1601..30827, month 1..12, day
// 1..days of that month, hour 0..23, minute 0..59, second 0..59.
bool IsValidLocalDateTime(const TLocalDateTime& t);

class ILocalClock {
 public:
  virtual ~ILocalClock() = default;
  virtual TLocalDateTime Now() = 0;
  // Sets the local date and time (whole seconds, the fraction becomes 0).
  // 0 when done, else the system's reason (an errno value, EPERM for a
  // missing privilege, EINVAL for a time the system does not take); the
  // clock is then unchanged. The caller has checked the fields.
  virtual int32_t Set(const TLocalDateTime& t) = 0;
};

// The computer's clock in the local time zone.
class SystemLocalClock : public ILocalClock {
 public:
  TLocalDateTime Now() override;
  // EPERM until AllowSystemClockSetting(true).
  int32_t Set(const TLocalDateTime& t) override;
};

// A clock that stands still until set; it can be told to refuse.
class FakeLocalClock : public ILocalClock {
 public:
  explicit FakeLocalClock(const TLocalDateTime& start = {2024, 1, 1, 0, 0, 0}) : Value(start) {}
  TLocalDateTime Now() override { return Value; }
  int32_t Set(const TLocalDateTime& t) override {
    ++SetCount;
    if (Refusal) return Refusal;
    Value = t;
    return 0;
  }
  TLocalDateTime Value;
  int32_t Refusal = 0;   // the errno that Set answers (0: it sets)
  int32_t SetCount = 0;  // calls of Set, refused or not
};

// Lets the system clock set the computer's time (the program's main only).
void AllowSystemClockSetting(bool allow);

// Installs the local clock (nullptr: the system clock). The caller keeps it
// alive while it is installed. GUI thread.
void SetLocalClock(ILocalClock* clock);
ILocalClock& CurrentLocalClock();

// Installs a local clock for the lifetime of the object.
class ScopedLocalClock {
 public:
  explicit ScopedLocalClock(ILocalClock* clock);
  ~ScopedLocalClock();
  ScopedLocalClock(const ScopedLocalClock&) = delete;
  ScopedLocalClock& operator=(const ScopedLocalClock&) = delete;

 private:
  ILocalClock* previous_;
};

}  // namespace ovra::platform
