#pragma once
// Timers of the forms, on the program's clock.
//
// A TTimer has an interval in milliseconds, an enabled flag and an OnTimer
// handler, like the timer component of the original. Its period is kept on
// the installed clock (platform/Clock.h): enabling it sets the next due
// tick to now + interval. In the program a QTimer wakes it; with manual
// timers (tests, SetManualTimers) nothing fires by itself, and
// FireDueTimers runs every enabled timer whose due tick the clock has
// reached, so tests advance a FakeClock and fire by hand.
//
// OnTimer runs on the GUI thread; an exception it raises is shown through
// the application's message boxes and goes no further.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace ovra::platform {

class TTimer {
 public:
  using TTimerEvent = std::function<void(TTimer* sender)>;

  // Interval 1000 ms and enabled, as the component starts.
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return FInterval; }
  // Restarts the period when the timer is enabled.
  void SetInterval(uint32_t ms);
  bool Enabled() const { return FEnabled; }
  // Enabling (also when already enabled) starts a new period.
  void SetEnabled(bool on);
  // Tick (GetTickMs) at which the timer fires next; meaningful while enabled.
  uint32_t DueTick() const { return FDue; }
  // True when enabled and the clock has reached the due tick.
  bool Due() const;
  // Runs OnTimer now (as the period's end does) and starts the next period.
  void Fire();

  TTimerEvent OnTimer;

 private:
  void Arm();
  uint32_t FInterval = 1000;
  bool FEnabled = true;
  uint32_t FDue = 0;
  std::unique_ptr<QTimer> FQTimer;
};

// With manual timers on, TTimer never starts a QTimer; timers already
// running keep theirs. Tests switch it on before making their forms.
void SetManualTimers(bool manual);
bool ManualTimers();
// Fires every enabled timer whose due tick has come, each once, in the
// order the timers were made. Returns the number fired.
int FireDueTimers();
// Number of enabled timers whose due tick has come.
int DueTimerCount();

}  // namespace ovra::platform
