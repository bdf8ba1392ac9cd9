#pragma once
// Time, waits and the event pump.
//
// Every time reading, wait and period of the program goes through one
// process-wide clock that tests replace with a FakeClock, so no test has to
// sleep for real. The clock pointer and the event-pump hook may be read from
// any thread; they are set at start-up or by a test before the code under
// test runs.
//
// The event pump lets code that waits keep the user interface alive: the
// program installs a hook that runs its Qt event loop (platform/qt), tests
// install a fake. Without a hook PumpEvents only sleeps through the clock.
#include <atomic>
#include <cstdint>
#include <functional>

namespace ovra::platform {

class IClock {
 public:
  virtual ~IClock() = default;
  // Nanoseconds on a monotonic time line (the origin is arbitrary).
  virtual int64_t NowNs() = 0;
  // Lets ms milliseconds of this clock pass. The real clock sleeps.
  virtual void SleepMs(uint32_t ms);
};

// The real steady clock.
class SteadyClock : public IClock {
 public:
  int64_t NowNs() override;
};

// A clock that moves only when told (or when something sleeps on it).
// Safe to read and advance from several threads.
class FakeClock : public IClock {
 public:
  explicit FakeClock(int64_t startNs = 0) : now_(startNs) {}
  int64_t NowNs() override { return now_.load(std::memory_order_acquire); }
  // Sleeping on a fake clock advances it instead of blocking.
  void SleepMs(uint32_t ms) override { AdvanceMs(ms); }
  void AdvanceMs(int64_t ms) { AdvanceNs(ms * 1000000); }
  void AdvanceNs(int64_t ns) { now_.fetch_add(ns, std::memory_order_acq_rel); }
  void SetNs(int64_t ns) { now_.store(ns, std::memory_order_release); }

 private:
  std::atomic<int64_t> now_;
};

// Installs the clock used by everything below; nullptr restores the real
// steady clock. The caller keeps the clock alive while it is installed.
void SetClock(IClock* clock);
// The installed clock (never null).
IClock& CurrentClock();

// Nanoseconds from the installed clock.
int64_t MonotonicNs();
// Millisecond tick of the installed clock, wrapping at 2^32 like a 32-bit
// system tick. Compare ticks by unsigned difference only.
uint32_t GetTickMs();
// Lets ms milliseconds pass on the installed clock (a FakeClock advances).
void SleepMs(uint32_t ms);

// Waits up to maxWaitMs for input, processes every pending event, and
// returns true when input arrived, false when the time ran out.
using EventPumpHook = std::function<bool(uint32_t maxWaitMs)>;

// Installs the event-pump hook (an empty function removes it).
void SetEventPump(EventPumpHook hook);
// A hook is installed.
bool HasEventPump();
// Runs the hook. Without a hook: sleeps maxWaitMs on the installed clock
// (no real wait on a FakeClock) and returns false, as no input can arrive.
bool PumpEvents(uint32_t maxWaitMs);
// How many PumpEvents run on the calling thread now, one inside another.
// A pumped wait runs events without a loop of its own, so the thread's
// loop level does not show it: code that must not act inside a wait (end
// the program under it) asks this too.
int PumpDepth();

// The program's end was asked from outside (a signal): from here on nobody
// and nothing outside the program is waited for. A box or a form's modal
// run answers as by the answer that changes nothing, and a wait for a
// sweep or for a remote client's trigger state ends, so that the waits
// return soon and the end runs after them. Set once: the program ends.
void EndWaits();
bool WaitsEnded();
// Back to waiting as before any end: for a process that runs the program's
// end more than once (a test's), never in the program.
void ResumeWaits();

// Installs a clock for the lifetime of the object, then restores the one
// installed before.
class ScopedClock {
 public:
  explicit ScopedClock(IClock* clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  IClock* previous_;
};

// Installs an event-pump hook for the lifetime of the object, then restores
// the one installed before.
class ScopedEventPump {
 public:
  explicit ScopedEventPump(EventPumpHook hook);
  ~ScopedEventPump();
  ScopedEventPump(const ScopedEventPump&) = delete;
  ScopedEventPump& operator=(const ScopedEventPump&) = delete;

 private:
  EventPumpHook previous_;
};

}  // namespace ovra::platform
