#include "core/TaskThreads.h"

#include <algorithm>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// How long a thread that finished its part of a job waits awake for the
// next job before it sleeps.
constexpr unsigned kLingerMicros = 100;

// A short pause of a waiting loop that leaves the core to its other
// hardware thread.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  for (int k = 0; k < 32; ++k) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

TTaskThreads& TTaskThreads::Instance() {
  static TTaskThreads threads;
  return threads;
}

unsigned TTaskThreads::UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

TTaskThreads::TTaskThreads() {
  const unsigned n = std::clamp(UsableProcessors(), 1u, 8u) - 1;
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

bool TTaskThreads::Begin(std::size_t n, const std::function<void(std::size_t)>& fn) {
  {
    std::lock_guard lock(mutex_);
    if (job_ || threads_.empty()) return false;
    job_ = &fn;
    count_ = n;
    ++job_number_;
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    published_.store(job_number_, std::memory_order_release);
  }
  // Woken after the lock is let go, so that they do not wake only to wait
  // for it.
  wake_.notify_all();
  return true;
}

void TTaskThreads::Take(const std::function<void(std::size_t)>& fn) {
  const std::size_t n = count_;  // set before this job's threads were let in
  std::size_t ran = 0;
  for (std::size_t k = next_.fetch_add(1, std::memory_order_relaxed); k < n;
       k = next_.fetch_add(1, std::memory_order_relaxed)) {
    fn(k);
    ++ran;
  }
  if (ran && finished_.fetch_add(ran, std::memory_order_acq_rel) + ran == n) {
    std::lock_guard lock(mutex_);
    done_.notify_all();
  }
}

void TTaskThreads::End() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return finished_.load(std::memory_order_acquire) == count_ && inside_ == 0; });
  job_ = nullptr;
  count_ = 0;
}

bool TTaskThreads::Launch(std::size_t n, const std::function<void(std::size_t)>& task) {
  return n > 0 && Begin(n, task);
}

void TTaskThreads::Join(const std::function<void(std::size_t)>& task) {
  Take(task);
  End();
}

void TTaskThreads::Prepare(unsigned micros) {
  {
    std::lock_guard lock(mutex_);
    if (job_ || threads_.empty()) return;
    ++prepare_number_;
    awake_until_ = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  }
  // One wake-up here; the first thread awake wakes the others while the
  // caller goes on.
  wake_.notify_one();
}

void TTaskThreads::Serve() {
  unsigned long seen = 0;
  unsigned long prepared = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stop_ || prepare_number_ != prepared ||
             (job_ && job_number_ != seen && next_.load(std::memory_order_relaxed) < count_);
    });
    if (stop_) return;
    if (prepare_number_ != prepared && !(job_ && job_number_ != seen)) {
      // Kept awake for a job about to come: waiting on the lock's wake-up
      // would take longer than the job's tasks.
      prepared = prepare_number_;
      const auto until = awake_until_;
      const unsigned long before = published_.load(std::memory_order_relaxed);
      const bool first = spread_number_ != prepared;
      spread_number_ = prepared;
      lock.unlock();
      if (first) wake_.notify_all();
      while (published_.load(std::memory_order_acquire) == before && std::chrono::steady_clock::now() < until)
        Relax();
      lock.lock();
      continue;
    }
    prepared = prepare_number_;
    seen = job_number_;
    const std::function<void(std::size_t)>* job = job_;
    ++inside_;
    lock.unlock();
    Take(*job);
    lock.lock();
    if (--inside_ == 0) done_.notify_all();
    // A large file's reader gives its jobs one after the other (the chunks,
    // then the lines): a thread stays awake for a moment for the next one.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLingerMicros);
    while (published_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) Relax();
    lock.lock();
  }
}
