/*
 * Routes time readings, sleeps and event pumping through a replaceable clock and hook. The clock
 * is an atomic pointer that falls back to the steady clock when null; the hook is a shared pointer
 * guarded by a mutex. PumpEvents runs the hook, or sleeps on the clock without one. The scoped
 * classes put back what they found, so nested ones must end in reverse order.
 */
#include "platform/Clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace ovra::platform {
namespace {

SteadyClock g_steadyClock;
std::atomic<IClock*> g_clock{nullptr};

std::mutex g_pumpLock;
// Shared so that a running hook survives being replaced meanwhile.
std::shared_ptr<const EventPumpHook> g_pump;

std::shared_ptr<const EventPumpHook> CurrentPump() {
  std::lock_guard<std::mutex> lock(g_pumpLock);
  return g_pump;
}

// The pumps running on this thread, one inside another.
thread_local int t_pumpDepth = 0;

std::atomic<bool> g_waitsEnded{false};

struct TPumpDepth {
  TPumpDepth() { ++t_pumpDepth; }
  ~TPumpDepth() { --t_pumpDepth; }
  TPumpDepth(const TPumpDepth&) = delete;
  TPumpDepth& operator=(const TPumpDepth&) = delete;
};

}  // namespace

void IClock::SleepMs(uint32_t ms) {
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t SteadyClock::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

IClock& CurrentClock() {
  // Loaded once, so a concurrent SetClock(nullptr) cannot put a null between the test and the use.
  IClock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_steadyClock;
}

int64_t MonotonicNs() { return CurrentClock().NowNs(); }

uint32_t GetTickMs() {
  // Floor division, so ticks stay monotonic also for a negative origin.
  int64_t ns = MonotonicNs();
  int64_t ms = ns / 1000000;
  // Division truncates toward zero: for -1 ns it gives 0 with remainder -1, so ms becomes -1 and
  // the tick 0xFFFFFFFF, just before 0.
  if (ns % 1000000 < 0) --ms;
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

void SetEventPump(EventPumpHook hook) {
  auto p = hook ? std::make_shared<const EventPumpHook>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> lock(g_pumpLock);
  g_pump = std::move(p);
}

bool HasEventPump() { return CurrentPump() != nullptr; }

bool PumpEvents(uint32_t maxWaitMs) {
  const TPumpDepth depth;
  // The lock is already released when the hook runs, so a hook may itself pump or replace the
  // hook.
  auto pump = CurrentPump();
  if (pump) return (*pump)(maxWaitMs);
  SleepMs(maxWaitMs);
  return false;
}

int PumpDepth() { return t_pumpDepth; }

void EndWaits() { g_waitsEnded.store(true); }

bool WaitsEnded() { return g_waitsEnded.load(); }

void ResumeWaits() { g_waitsEnded.store(false); }

ScopedClock::ScopedClock(IClock* clock) : previous_(g_clock.exchange(clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { SetClock(previous_); }

ScopedEventPump::ScopedEventPump(EventPumpHook hook) {
  auto pump = CurrentPump();
  // With no hook installed previous_ stays empty, and the destructor then removes the hook.
  if (pump) previous_ = *pump;
  SetEventPump(std::move(hook));
}

ScopedEventPump::~ScopedEventPump() { SetEventPump(std::move(previous_)); }

}  // namespace ovra::platform
