#pragma once
// A few threads kept for splitting one large piece of work (reading the
// blocks of a large file, say) into tasks, started on first use and ended
// at exit. A job is a number of tasks that the calling thread and the kept
// threads take one by one as each comes free, so a caller never waits for
// a thread that has not started: on a busy machine the caller runs most
// tasks itself.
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

  // Runs task(k) for every k in [0, n) and returns when all have run. The
  // task must not throw. A second caller while a job runs does all of its
  // tasks itself.
  template <class F>
  void Run(std::size_t n, F&& task) {
    std::unique_lock lock(mutex_);
    if (job_ || threads_.empty() || n < 2) {
      lock.unlock();
      for (std::size_t k = 0; k < n; ++k) task(k);
      return;
    }
    const std::function<void(std::size_t)> fn(std::ref(task));
    job_ = &fn;
    count_ = n;
    next_ = 0;
    finished_ = 0;
    wake_.notify_all();
    while (next_ < count_) {
      const std::size_t k = next_++;
      lock.unlock();
      task(k);
      lock.lock();
      ++finished_;
    }
    done_.wait(lock, [this] { return finished_ == count_; });
    job_ = nullptr;
    count_ = 0;
  }

 private:
  TTaskThreads();
  ~TTaskThreads();
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0, next_ = 0, finished_ = 0;
  bool stop_ = false;
};
