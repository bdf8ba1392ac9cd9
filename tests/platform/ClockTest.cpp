/*
 * Checks the time and event-pump functions against replaceable sources: a test installs a
 * FakeClock or a hook through a scope object, then reads MonotonicNs and GetTickMs or calls
 * PumpEvents. Time on the fake clock moves when a test advances it or sleeps on it. The installed
 * clock and hook are shared by all threads, as the last test relies on. Each scope puts back what
 * it replaced, so scopes must nest, and a clock is declared before the scope that points to it.
 */
#include "platform/Clock.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace ovra::platform;

TEST(ClockTest, FakeClockDrivesEveryReading) {
  FakeClock clock(2500000);
  ScopedClock use(&clock);
  EXPECT_EQ(MonotonicNs(), 2500000);
  EXPECT_EQ(GetTickMs(), 2u);
  clock.AdvanceMs(7);
  clock.AdvanceNs(600000);
  EXPECT_EQ(MonotonicNs(), 10100000);
  // 2.5 + 7 + 0.6 = 10.1 ms: the fractions add up in nanoseconds before the tick is rounded down.
  EXPECT_EQ(GetTickMs(), 10u);
  // Sleeping on a fake clock advances it at once.
  auto before = std::chrono::steady_clock::now();
  SleepMs(60000);
  // Measured on the real steady clock, so a SleepMs that really slept its 60 s would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(GetTickMs(), 60010u);
}

TEST(ClockTest, TickWrapsAt32BitsAndDifferencesSurviveTheWrap) {
  const int64_t wrapNs = (int64_t{1} << 32) * 1000000;
  FakeClock clock(wrapNs - 3 * 1000000);
  ScopedClock use(&clock);
  uint32_t start = GetTickMs();
  EXPECT_EQ(start, 0xFFFFFFFDu);
  clock.AdvanceMs(5);
  EXPECT_EQ(GetTickMs(), 2u);
  // Unsigned subtraction works modulo 2^32: 2 - 0xFFFFFFFD = 5, the milliseconds advanced.
  EXPECT_EQ(static_cast<uint32_t>(GetTickMs() - start), 5u);
}

TEST(ClockTest, TickIsMonotonicBeforeTheOrigin) {
  FakeClock clock(-1500000);  // -1.5 ms
  ScopedClock use(&clock);
  uint32_t t0 = GetTickMs();
  EXPECT_EQ(t0, 0xFFFFFFFEu);  // floor(-1.5) = -2
  clock.AdvanceNs(1000000);
  // -0.5 ms floors to -1, one above -2; rounding toward zero would instead stretch tick 0 over
  // almost two milliseconds.
  EXPECT_EQ(static_cast<uint32_t>(GetTickMs() - t0), 1u);
}

TEST(ClockTest, ScopedClockRestoresTheClockBefore) {
  FakeClock outer(1000), inner(2000);
  {
    ScopedClock a(&outer);
    {
      ScopedClock b(&inner);
      EXPECT_EQ(MonotonicNs(), 2000);
    }
    EXPECT_EQ(MonotonicNs(), 1000);
  }
  EXPECT_NE(&CurrentClock(), &outer);
  EXPECT_NE(&CurrentClock(), &inner);
  // The real clock moves forward.
  int64_t a = MonotonicNs();
  int64_t b = MonotonicNs();
  EXPECT_LE(a, b);
}

TEST(ClockTest, PumpWithoutHookSleepsOnTheClockAndReportsNoInput) {
  FakeClock clock(0);
  ScopedClock use(&clock);
  // An empty hook means no hook, whatever was installed before.
  ScopedEventPump none{EventPumpHook()};
  EXPECT_FALSE(PumpEvents(250));
  EXPECT_EQ(clock.NowNs(), 250 * 1000000);
  EXPECT_FALSE(PumpEvents(0));
  EXPECT_EQ(clock.NowNs(), 250 * 1000000);
}

TEST(ClockTest, PumpRunsTheInstalledHookAndScopeRestoresTheOneBefore) {
  std::vector<uint32_t> outerCalls, innerCalls;
  ScopedEventPump outer{[&](uint32_t ms) {
    outerCalls.push_back(ms);
    return true;
  }};
  {
    ScopedEventPump inner{[&](uint32_t ms) {
      innerCalls.push_back(ms);
      return false;
    }};
    EXPECT_FALSE(PumpEvents(5));
  }
  EXPECT_TRUE(PumpEvents(6));
  EXPECT_EQ(innerCalls, std::vector<uint32_t>{5});
  EXPECT_EQ(outerCalls, std::vector<uint32_t>{6});
}

TEST(ClockTest, HookMayReplaceItselfWhileRunning) {
  int calls = 0;
  // SetEventPump restores nothing by itself; this scope puts back the earlier hook at the end.
  ScopedEventPump scope{EventPumpHook()};
  SetEventPump([&](uint32_t) {
    ++calls;
    // PumpEvents must keep the running callable alive until it returns, or its captures would die
    // in mid-call.
    SetEventPump(EventPumpHook());  // drops the running hook
    return true;
  });
  EXPECT_TRUE(PumpEvents(1));
  FakeClock clock(0);
  ScopedClock use(&clock);
  EXPECT_FALSE(PumpEvents(1));
  EXPECT_EQ(calls, 1);
}

// The pumps running on a thread, one inside another: counted while a hook
// runs (also one that throws, and without a hook), per thread.
TEST(ClockTest, PumpDepthCountsThePumpsRunningOnTheThread) {
  FakeClock clock(0);
  ScopedClock use(&clock);
  std::vector<int> seen;
  int otherThread = -1;
  ScopedEventPump scope{[&](uint32_t ms) {
    seen.push_back(PumpDepth());
    if (ms == 2) PumpEvents(1);
    if (ms == 3) throw std::runtime_error("hook");
    // Joined before the hook returns, so otherThread is written before the test reads it.
    std::thread([&] { otherThread = PumpDepth(); }).join();
    return true;
  }};
  EXPECT_EQ(PumpDepth(), 0);
  PumpEvents(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(otherThread, 0) << "another thread pumps nothing";
  EXPECT_EQ(PumpDepth(), 0);
  // The depth must also drop when an exception leaves the hook.
  EXPECT_THROW(PumpEvents(3), std::runtime_error);
  EXPECT_EQ(PumpDepth(), 0);
  {
    ScopedEventPump none{EventPumpHook()};
    PumpEvents(0);
    EXPECT_EQ(PumpDepth(), 0);
  }
}

// Threads read and advance one fake clock and swap hooks while others pump
// (run under ThreadSanitizer).
TEST(ClockTest, FakeClockAndHooksAreSafeAcrossThreads) {
  FakeClock clock(0);
  ScopedClock use(&clock);
  ScopedEventPump scope{[](uint32_t) { return false; }};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      int64_t last = 0;
      for (int i = 0; i < 2000; ++i) {
        clock.AdvanceNs(1000);
        int64_t now = MonotonicNs();
        // Other threads advance the clock too, so the step varies, but no thread may see time go
        // back.
        EXPECT_GE(now, last);
        last = now;
        PumpEvents(0);
        SleepMs(0);
      }
    });
  }
  std::thread swapper([&] {
    for (int i = 0; i < 500; ++i) SetEventPump([i](uint32_t) { return i % 2 == 0; });
  });
  for (auto& t : threads) t.join();
  swapper.join();
  // A lost update among the 8000 advances would leave less than 8,000,000 ns; the zero-length
  // pumps and sleeps add nothing.
  EXPECT_EQ(clock.NowNs(), 4 * 2000 * 1000);
}

}  // namespace
