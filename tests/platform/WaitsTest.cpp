// The one owner of waits and the fibers its works run on, driven by a
// scripted event pump: each pass of a running wait runs the next scripted
// event (or none), and what the owner posts to the GUI thread queues
// behind them.
#include "platform/Waits.h"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Fibers.h"

namespace {

using namespace ovra::platform;

// Values each line of work keeps apart, as the acting party and the
// opened forms are: two, so that a slot other than the first is looked at.
void* g_acting = nullptr;
void* g_opening = nullptr;
[[maybe_unused]] const bool g_actingSlots = [] {
  RegisterFiberSlot({[] { return g_acting; }, [](void* v) { g_acting = v; }});
  RegisterFiberSlot({[] { return g_opening; }, [](void* v) { g_opening = v; }});
  return true;
}();

TEST(Fibers, AFiberGoesOnWhereItGaveWayWithItsOwnSlotsAndTheExceptionItHandles) {
  int mine = 1, its = 2;
  g_acting = &mine;
  g_opening = &mine;
  std::vector<std::string> seen;
  TFiber f([&] {
    seen.push_back(g_acting || g_opening ? "the caller's" : "empty");
    g_acting = &its;
    g_opening = &its;
    try {
      throw std::runtime_error("the fiber's");
    } catch (const std::exception&) {
      // Gives way inside its handler; the caller handles one of its own
      // meanwhile.
      TFiber::Yield();
      try {
        throw;
      } catch (const std::runtime_error& e) {
        seen.push_back(e.what());
      }
    }
    seen.push_back(g_acting == &its && g_opening == &its ? "its own" : "lost");
    EXPECT_FALSE(TFiber::Current()->Resume());  // not while it runs
    throw std::logic_error("the end");
  });
  EXPECT_EQ(TFiber::Current(), nullptr);
  EXPECT_TRUE(f.Resume());
  EXPECT_FALSE(f.Finished());
  EXPECT_EQ(g_acting, &mine);
  EXPECT_EQ(g_opening, &mine);
  try {
    throw std::out_of_range("the caller's");
  } catch (const std::out_of_range&) {
    // Resumed from inside the caller's handler.
    EXPECT_TRUE(f.Resume());
    try {
      throw;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "the caller's");
    }
  }
  EXPECT_TRUE(f.Finished());
  EXPECT_EQ(g_acting, &mine);
  EXPECT_EQ(g_opening, &mine);
  EXPECT_EQ(seen, (std::vector<std::string>{"empty", "the fiber's", "its own"}));
  EXPECT_THROW(std::rethrow_exception(f.Failure()), std::logic_error);
  EXPECT_FALSE(f.Resume());
  g_acting = nullptr;
  g_opening = nullptr;
}

class Waits : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaitWorkTicker([this](bool on) { Ticks.push_back(on); });
  }
  void TearDown() override {
    OnParkedWaitsTurn(this, nullptr);
    FinishWaitWorks();
    SetWaitWorkTicker(nullptr);
  }
  bool Next() {
    if (Events.empty()) return false;
    auto e = std::move(Events.front());
    Events.pop_front();
    e();
    return true;
  }

  std::deque<std::function<void()>> Events;
  std::vector<uint32_t> PassBlocks;  // how long each pass could block
  std::vector<bool> Ticks;           // the ticker asked on and off
  ScopedEventPump Pump{[this](uint32_t ms) {
    PassBlocks.push_back(ms);
    return Next();
  }};
  FakeClock Clock;
  ScopedClock UseClock{&Clock};
};

// A running wait (client A's), and work that begins inside one of its
// passes (B's acquisition): the work starts at once, gives way at its wait,
// and A's wait returns as soon as A's own work is settled, while B's goes
// on. Once no wait runs, the loop's ticks give B's its turns (each a look,
// never a wait of its own) until it has finished.
TEST_F(Waits, WorkBegunInsideAWaitStartsAtOnceAndNeverHoldsThatWaitsAnswer) {
  bool aSettled = false, bSettled = false, bStarted = false, bFinished = false;
  std::shared_ptr<TWaitWork> b;
  Events.push_back([&] {
    EXPECT_EQ(WaitsRunning(), 1);
    b = RunWork([&] {
      bStarted = true;
      EXPECT_EQ(Await([&] { return bSettled; }), TAwaited::Settled);
      bFinished = true;
    });
    // Started, and back here at its wait.
    EXPECT_TRUE(bStarted);
    EXPECT_FALSE(bFinished);
  });
  Events.push_back([&] { aSettled = true; });
  int passes = 0;
  EXPECT_EQ(Await([&] { return aSettled || ++passes > 50; }), TAwaited::Settled);
  EXPECT_TRUE(aSettled) << "A's wait was held";
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->Finished());
  EXPECT_EQ(WaitsRunning(), 0);
  EXPECT_EQ(UnfinishedWaitWorks(), 1u);
  EXPECT_EQ(Ticks, std::vector<bool>{true});

  // The ticks: a look each, until its wait is settled.
  StepWaitWorks();
  EXPECT_FALSE(bFinished);
  EXPECT_EQ(WaitsRunning(), 0);
  bSettled = true;
  StepWaitWorks();
  EXPECT_TRUE(bFinished);
  EXPECT_TRUE(b->Finished());
  EXPECT_EQ(UnfinishedWaitWorks(), 0u);
  EXPECT_EQ(Ticks, (std::vector<bool>{true, false}));
}

// Where no wait runs, work runs at once on the caller's stack: each of its
// waits is the running wait, inside which another that may park parks, and
// its exception goes on to the caller.
TEST_F(Waits, WorkWhereNoWaitRunsRunsAtOnceAndItsWaitsAreRunningWaits) {
  int runningOutside = -1;
  bool parked = false, done = false;
  EXPECT_THROW(RunWork([&] {
                 runningOutside = WaitsRunning();
                 Events.push_back([&] {
                   try {
                     Await([] { return false; }, true);
                   } catch (const EParkedWait&) {
                     parked = true;
                   }
                   done = true;
                 });
                 Await([&] { return done; });
                 throw std::runtime_error("refused");
               }),
               std::runtime_error);
  EXPECT_EQ(runningOutside, 0);
  EXPECT_TRUE(parked);
  EXPECT_EQ(WaitsRunning(), 0);
}

// The turns of what is parked come after each pass of a running wait and
// once the last has returned; a text client's work that would wait there
// parks (AwaitWork with mayPark) and keeps its work, which goes on at the
// passes.
TEST_F(Waits, ParkedWorkGoesOnAtTheTurnsOfTheRunningWait) {
  std::vector<int> turns;
  OnParkedWaitsTurn(this, [&] { turns.push_back(WaitsRunning()); });
  bool bSettled = false, parked = false;
  std::shared_ptr<TWaitWork> b;
  Events.push_back([&] {
    b = RunWork([&] { Await([&] { return bSettled; }); });
    try {
      AwaitWork(*b, true);
    } catch (const EParkedWait&) {
      parked = true;
    }
  });
  Events.push_back([&] { bSettled = true; });
  int passes = 0;
  Await([&] { return (b && b->Finished()) || ++passes > 50; });
  EXPECT_TRUE(parked);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->Finished()) << "the running wait's passes never gave it a turn";
  ASSERT_GE(turns.size(), 3u);
  EXPECT_EQ(turns.front(), 1);
  EXPECT_EQ(turns.back(), 0);
}

// A work's wait for a time: the running wait's passes block no longer than
// it asked, so that it is looked at in time.
TEST_F(Waits, AWorksWaitForATimeShortensThePasses) {
  bool done = false;
  std::shared_ptr<TWaitWork> b;
  Events.push_back([&] { b = RunWork([&] { Await([] { return false; }, false, 10); }); });
  Events.push_back([] {});
  Events.push_back([&] { done = true; });
  Await([&] { return done; });
  ASSERT_EQ(PassBlocks.size(), 3u);
  EXPECT_EQ(PassBlocks[0], kWaitPassMs);
  EXPECT_EQ(PassBlocks[1], 10u);
  EXPECT_EQ(PassBlocks[2], 10u);
}

// The program's end: a work whose waits would never settle is abandoned,
// each of its waits ends at once, and it runs to its end.
TEST_F(Waits, TheEndAbandonsWorkWhoseWaitsNeverSettle) {
  std::vector<TAwaited> ends;
  bool finished = false, aSettled = false;
  std::shared_ptr<TWaitWork> b;
  Events.push_back([&] {
    b = RunWork([&] {
      ends.push_back(Await([] { return false; }));
      ends.push_back(Await([] { return false; }));
      finished = true;
    });
    aSettled = true;
  });
  Await([&] { return aSettled; });
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->Finished());
  FinishWaitWorks();
  EXPECT_TRUE(finished);
  EXPECT_EQ(ends, (std::vector<TAwaited>{TAwaited::Abandoned, TAwaited::Abandoned}));
  EXPECT_EQ(UnfinishedWaitWorks(), 0u);
}

}  // namespace
