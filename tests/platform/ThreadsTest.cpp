// Thread primitives: the auto-reset event and the thread object.
#include "platform/Threads.h"

#include <atomic>

#include <gtest/gtest.h>

namespace {

using namespace ovra::platform;

TEST(AutoResetEvent, ReleasesOneWaitAndKeepsASetWithoutWaiter) {
  TAutoResetEvent e;
  EXPECT_FALSE(e.WaitFor(0));
  e.SetEvent();
  e.SetEvent();  // not counted
  EXPECT_TRUE(e.WaitFor(0));
  EXPECT_FALSE(e.WaitFor(0));
}

class Worker : public TThread {
 public:
  // The order matters: Execute waits on the event without a timeout, so the flag must be set
  // before the wake-up or the loop would block again. The final wait keeps event and passes alive
  // until the thread has left them.
  ~Worker() override {
    Terminate();
    event.SetEvent();
    WaitFor();
  }
  TAutoResetEvent event;
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      event.WaitFor();
      ++passes;
    }
  }
};

TEST(Thread, RunsUntilTerminatedAndThenReportsFinished) {
  Worker w;
  EXPECT_FALSE(w.Finished());
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.Start());
  w.event.SetEvent();
  // One pass shows that the thread has taken the event. It is not terminated yet, so the zero
  // timeout below must report it as unfinished.
  while (w.passes == 0) {
  }
  EXPECT_FALSE(w.WaitForFinished(0));
  w.Terminate();
  w.event.SetEvent();
  EXPECT_TRUE(w.WaitForFinished(-1));
  EXPECT_TRUE(w.Finished());
  w.WaitFor();
}

class Thrower : public TThread {
 public:
  ~Thrower() override { WaitFor(); }

 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, AnExceptionEndsTheThreadQuietly) {
  Thrower t;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.WaitForFinished(-1));
}

TEST(Thread, NeverStartedCountsAsFinishedForWaiters) {
  // The destructor also runs here, so its WaitFor must return for a thread that never started.
  Worker w;
  EXPECT_TRUE(w.WaitForFinished(0));
}

}  // namespace
