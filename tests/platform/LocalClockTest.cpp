// The local clock service: the calendar check, the fake that tests install,
// and the system clock, which a test program can read but never set.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/LocalClock.h"

using namespace ovra::platform;

TEST(LocalClock, CalendarCheck) {
  struct {
    TLocalDateTime T;
    bool Valid;
  } const kCases[] = {
      {{2024, 2, 29, 0, 0, 0}, true},     // leap year
      {{2023, 2, 29, 0, 0, 0}, false},    // not one
      {{2000, 2, 29, 23, 59, 59}, true},  // divisible by 400
      {{1900, 2, 29, 12, 0, 0}, false},   // by 100 only
      {{2024, 4, 31, 0, 0, 0}, false},
      {{2024, 12, 31, 0, 0, 0}, true},
      {{2024, 13, 1, 0, 0, 0}, false},
      {{2024, 0, 1, 0, 0, 0}, false},
      {{2024, 1, 0, 0, 0, 0}, false},
      {{2024, 1, 1, 24, 0, 0}, false},
      {{2024, 1, 1, 0, 60, 0}, false},
      {{2024, 1, 1, 0, 0, 60}, false},
      {{2024, 1, 1, -1, 0, 0}, false},
      {{1601, 1, 1, 0, 0, 0}, true},
      {{1600, 12, 31, 0, 0, 0}, false},
      {{30827, 12, 31, 23, 59, 59}, true},
      {{30828, 1, 1, 0, 0, 0}, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.T.Year) + "-" + std::to_string(k.T.Month) + "-" + std::to_string(k.T.Day) + " " +
                 std::to_string(k.T.Hour) + ":" + std::to_string(k.T.Minute) + ":" + std::to_string(k.T.Second));
    EXPECT_EQ(IsValidLocalDateTime(k.T), k.Valid);
  }
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 11), 30);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
}

TEST(LocalClock, SystemClockReadsButATestProgramCannotSetIt) {
  SystemLocalClock system;
  const TLocalDateTime now = system.Now();
  EXPECT_TRUE(IsValidLocalDateTime(now));
  EXPECT_GE(now.Year, 2020);
  // Only the program's main allows setting; here the request is refused as
  // the system refuses a caller without the privilege.
  EXPECT_EQ(system.Set(TLocalDateTime{2001, 1, 1, 0, 0, 0}), EPERM);
  EXPECT_GE(system.Now().Year, 2020);
}

TEST(LocalClock, ScopedFakeIsTheCurrentClockAndRestoresTheOld) {
  FakeLocalClock outer({2030, 5, 6, 7, 8, 9});
  {
    ScopedLocalClock a(&outer);
    EXPECT_EQ(CurrentLocalClock().Now().Year, 2030);
    FakeLocalClock inner;
    {
      ScopedLocalClock b(&inner);
      EXPECT_EQ(CurrentLocalClock().Set({2031, 1, 2, 3, 4, 5}), 0);
      EXPECT_EQ(inner.Value.Year, 2031);
      inner.Refusal = EPERM;
      EXPECT_EQ(CurrentLocalClock().Set({2032, 1, 2, 3, 4, 5}), EPERM);
      EXPECT_EQ(inner.Value.Year, 2031);
      EXPECT_EQ(inner.SetCount, 2);
    }
    EXPECT_EQ(&CurrentLocalClock(), &outer);
  }
  EXPECT_NE(dynamic_cast<SystemLocalClock*>(&CurrentLocalClock()), nullptr);
}
