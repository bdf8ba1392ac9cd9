#pragma once
// A fake clock whose sleeps run a hook after the time has moved on: what
// another program does while the code under test waits on the clock.
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace ovra::test {

class SleepHookClock : public ovra::platform::FakeClock {
 public:
  void SleepMs(uint32_t ms) override {
    FakeClock::SleepMs(ms);
    if (AtSleep) AtSleep();
  }
  std::function<void()> AtSleep;
};

}  // namespace ovra::test
