// The kept task threads: every task of a job runs once, whoever takes it,
// with or without the threads woken ahead; a job given from inside a task
// or from a second thread at the same time runs all its tasks on its caller;
// a launched job runs while its caller goes on, and ends with Join. The
// threads are kept for the processors the process may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "core/TaskThreads.h"

namespace {

// Runs a job of n tasks, each counting its own slot; true when every slot
// was counted exactly once.
bool EveryTaskOnce(std::size_t n) {
  std::vector<std::atomic<int>> ran(n);
  TTaskThreads::Instance().Run(n, [&](std::size_t k) { ran[k].fetch_add(1, std::memory_order_relaxed); });
  for (const auto& r : ran)
    if (r.load() != 1) return false;
  return true;
}

}  // namespace

TEST(TaskThreads, EveryTaskRunsOnceJobAfterJob) {
  TTaskThreads& pool = TTaskThreads::Instance();
  // Jobs back to back, some announced ahead, some announced and never
  // given (the woken threads must go back to waiting), of every size from
  // none to many more tasks than threads.
  for (int job = 0; job < 400; ++job) {
    const std::size_t n = static_cast<std::size_t>(job % 37);
    if (job % 3 == 0) pool.Prepare(job % 2 ? 50 : 2000);
    if (job % 7 == 0) continue;
    ASSERT_TRUE(EveryTaskOnce(n)) << "job " << job << " of " << n << " tasks";
  }
}

TEST(TaskThreads, AJobFromInsideATaskRunsOnItsCaller) {
  std::atomic<int> inner{0};
  std::vector<std::atomic<int>> outer(8);
  TTaskThreads::Instance().Run(outer.size(), [&](std::size_t k) {
    const auto self = std::this_thread::get_id();
    bool sameThread = true;
    TTaskThreads::Instance().Run(5, [&](std::size_t) {
      sameThread = sameThread && std::this_thread::get_id() == self;
      inner.fetch_add(1);
    });
    if (sameThread) outer[k].fetch_add(1);
  });
  EXPECT_EQ(inner.load(), 40);
  for (const auto& o : outer) EXPECT_EQ(o.load(), 1);
}

TEST(TaskThreads, TwoCallersAtOnceBothFinish) {
  std::atomic<bool> ok1{true}, ok2{true};
  std::thread a([&] {
    for (int j = 0; j < 200; ++j) ok1 = ok1 && EveryTaskOnce(17);
  });
  std::thread b([&] {
    for (int j = 0; j < 200; ++j) ok2 = ok2 && EveryTaskOnce(9);
  });
  a.join();
  b.join();
  EXPECT_TRUE(ok1.load());
  EXPECT_TRUE(ok2.load());
}

TEST(TaskThreads, ALaunchedJobRunsWhileItsCallerGoesOnAndEndsWithJoin) {
  TTaskThreads& pool = TTaskThreads::Instance();
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + static_cast<std::size_t>(round % 23);
    std::vector<std::atomic<int>> ran(n);
    const std::function<void(std::size_t)> task = [&](std::size_t k) { ran[k].fetch_add(1); };
    if (!pool.Launch(n, task)) {
      // No thread to take it: the caller does the work.
      for (std::size_t k = 0; k < n; ++k) task(k);
    } else {
      // Meanwhile a job of the caller's runs on the caller alone.
      const auto self = std::this_thread::get_id();
      std::atomic<int> elsewhere{0};
      pool.Run(6, [&](std::size_t) {
        if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
      });
      EXPECT_EQ(elsewhere.load(), 0);
      // A second launch waits for the first to end.
      EXPECT_FALSE(pool.Launch(3, task));
      pool.Join(task);
    }
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(ran[k].load(), 1) << "round " << round << " task " << k;
  }
  // The threads serve ordinary jobs again afterwards.
  EXPECT_TRUE(EveryTaskOnce(40));
}

namespace {

// Holds the calling thread to the first processor it may run on; false
// when that cannot be done.
bool HoldToOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  return false;
}

}  // namespace

TEST(TaskThreads, UsableProcessorsFollowTheAffinity) {
  const unsigned all = TTaskThreads::UsableProcessors();
  EXPECT_GE(all, 1u);
  unsigned held = 0;
  bool pinned = false;
  std::thread t([&] {
    pinned = HoldToOneProcessor();
    held = TTaskThreads::UsableProcessors();
  });
  t.join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(held, 1u);
  // The calling thread's own processors are unchanged.
  EXPECT_EQ(TTaskThreads::UsableProcessors(), all);
}

// In a process of its own: holds it to one processor, runs a job and ends
// with status 0 when every task ran on the caller and no thread was kept.
[[noreturn]] static void RunOnOneProcessorAndExit() {
  if (!HoldToOneProcessor()) std::_Exit(2);
  TTaskThreads& pool = TTaskThreads::Instance();
  const auto self = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  std::atomic<int> ran{0};
  pool.Run(64, [&](std::size_t) {
    if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
    ran.fetch_add(1);
  });
  std::_Exit(pool.Size() == 1 && elsewhere.load() == 0 && ran.load() == 64 ? 0 : 1);
}

// A process held to one processor (taskset -c N) keeps no threads: every
// task runs on its caller. The threads are made at the first use, so this
// runs in a process of its own.
TEST(TaskThreadsDeathTest, AProcessOnOneProcessorKeepsNoThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunOnOneProcessorAndExit(), ::testing::ExitedWithCode(0), "");
}
