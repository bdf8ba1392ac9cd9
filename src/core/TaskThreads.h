#pragma once
// A few threads kept for splitting one large piece of work (reading the
// blocks of a large file, say) into tasks, started on first use and ended
// at exit. A job is a number of tasks that the calling thread and the kept
// threads take one by one as each comes free, so a caller never waits for
// a thread that has not started: on a busy machine the caller runs most
// tasks itself.
//
// Threads are kept for the processors the process may run on (its
// affinity, as taskset or a container's processor set limits it), up to
// eight in all with the caller: a process held to one processor keeps none,
// and its caller runs every task.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TTaskThreads {
 public:
  static TTaskThreads& Instance();
  TTaskThreads(const TTaskThreads&) = delete;
  TTaskThreads& operator=(const TTaskThreads&) = delete;

  // The threads a job can run on: the kept threads and the caller.
  std::size_t Size() const { return threads_.size() + 1; }
  // The processors the calling thread may run on, at least 1.
  static unsigned UsableProcessors();

  // Runs task(k) for every k in [0, n) and returns when all have run. The
  // task must not throw. A second caller while a job runs does all of its
  // tasks itself.
  template <class F>
  void Run(std::size_t n, F&& task) {
    const std::function<void(std::size_t)> fn(std::ref(task));
    if (n < 2 || !Begin(n, fn)) {
      for (std::size_t k = 0; k < n; ++k) task(k);
      return;
    }
    Take(fn);
    End();
  }

  // Wakes the threads for a job that the caller is about to give (after
  // reading a file, say): they wait for it awake for up to `micros`
  // microseconds, so that it starts on every thread at once.
  void Prepare(unsigned micros);

  // A job that the kept threads run while the caller goes on with other
  // work: Launch hands the n tasks to the threads and returns at once; Join
  // (with the same task) runs on the calling thread the tasks no thread has
  // begun, then waits for the others. The task must not throw and must live
  // until Join. Launch answers false, starting nothing, while another job
  // runs or when no thread was started; the caller does the work itself
  // then, and does not call Join. Meanwhile a Run from the caller (or any
  // other thread) does all of its tasks itself.
  bool Launch(std::size_t n, const std::function<void(std::size_t)>& task);
  void Join(const std::function<void(std::size_t)>& task);

 private:
  TTaskThreads();
  ~TTaskThreads();
  void Serve();
  // Publishes a job and wakes the threads; false when another job runs or
  // no thread was started.
  bool Begin(std::size_t n, const std::function<void(std::size_t)>& fn);
  // Runs tasks of the current job until none is left.
  void Take(const std::function<void(std::size_t)>& fn);
  // Waits until every task has run and every thread has left the job.
  void End();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  // Guarded by mutex_: the job, its number and the threads inside it.
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  unsigned long job_number_ = 0;
  std::size_t inside_ = 0;
  bool stop_ = false;
  unsigned long prepare_number_ = 0, spread_number_ = 0;
  std::chrono::steady_clock::time_point awake_until_{};
  // The job number, also read without the lock by threads kept awake.
  std::atomic<unsigned long> published_{0};
  // Taken without the lock by the threads inside the job.
  std::atomic<std::size_t> next_{0}, finished_{0};
};
