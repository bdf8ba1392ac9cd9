#include "core/TaskThreads.h"

#include <algorithm>
#include <system_error>

TTaskThreads& TTaskThreads::Instance() {
  static TTaskThreads threads;
  return threads;
}

TTaskThreads::TTaskThreads() {
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
  for (unsigned k = 0; k < n; ++k) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the caller does the rest
    }
  }
}

TTaskThreads::~TTaskThreads() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TTaskThreads::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (job_ && next_ < count_); });
    if (stop_) return;
    const std::size_t k = next_++;
    const std::function<void(std::size_t)>* job = job_;
    lock.unlock();
    (*job)(k);
    lock.lock();
    if (++finished_ == count_) done_.notify_all();
  }
}
