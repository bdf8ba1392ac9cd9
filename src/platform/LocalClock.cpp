/*
 * Reads and sets the local time through one replaceable clock object, and checks calendar fields.
 * CurrentLocalClock gives the installed clock or, without one, a built-in system clock whose Set
 * is refused until AllowSystemClockSetting(true).
 */
#include "platform/LocalClock.h"

#include <cerrno>
#include <ctime>

namespace ovra::platform {
namespace {

ILocalClock* g_clock = nullptr;
bool g_allowSetting = false;

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month != 2) return kDays[month - 1];
  // 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

bool IsValidLocalDateTime(const TLocalDateTime& t) {
  return t.Year >= 1601 && t.Year <= 30827 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 &&
         t.Day <= DaysInMonth(t.Year, t.Month) && t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 &&
         t.Second >= 0 && t.Second <= 59;
}

TLocalDateTime SystemLocalClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  return TLocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int32_t SystemLocalClock::Set(const TLocalDateTime& t) {
  if (!g_allowSetting) return EPERM;
  if (!IsValidLocalDateTime(t)) return EINVAL;
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  tm.tm_isdst = -1;  // the zone's rule for that day
  // mktime's -1 is also the valid second before the 1970 epoch, so only errno, cleared here, marks
  // a failure. Times before the epoch, though valid as fields, end in EINVAL below.
  errno = 0;
  const std::time_t when = std::mktime(&tm);
  if (when == static_cast<std::time_t>(-1) && errno != 0) return errno;
  if (when < 0) return EINVAL;
  timespec ts{};
  ts.tv_sec = when;
  ts.tv_nsec = 0;
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) return errno ? errno : EPERM;
  return 0;
}

void AllowSystemClockSetting(bool allow) { g_allowSetting = allow; }

void SetLocalClock(ILocalClock* clock) { g_clock = clock; }

ILocalClock& CurrentLocalClock() {
  static SystemLocalClock system;
  return g_clock ? *g_clock : system;
}

// The old pointer is saved before it is overwritten, so nested scopes must end in reverse order to
// restore it properly.
ScopedLocalClock::ScopedLocalClock(ILocalClock* clock) : previous_(g_clock) { g_clock = clock; }
ScopedLocalClock::~ScopedLocalClock() { g_clock = previous_; }

}  // namespace ovra::platform
