#pragma once
// Thread primitives of the transport: a critical section, an auto-reset
// event and a thread object with a termination request and a "finished"
// flag, in the shape the transport's reader and writer threads use them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ovra::platform {

// A non-recursive lock. Enter/Leave pair up on the same thread.
class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  // BasicLockable, so std::lock_guard works too.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::mutex m_;
};

// An event that releases one waiter and resets itself; a SetEvent with no
// waiter is kept until the next wait.
class TAutoResetEvent {
 public:
  void SetEvent();
  // Waits until the event is set (timeoutMs < 0: no limit). True when it
  // was set, false on time-out. The time-out is real time: it only bounds
  // how long a thread parks, it never measures anything.
  bool WaitFor(int timeoutMs = -1);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// A worker thread. The derived class overrides Execute; the creator calls
// Start once construction is complete (so Execute never sees a half-built
// object). Terminate only asks: Execute polls Terminated(). Finished() is
// set after Execute returns (or by the thread itself through SetFinished).
// The destructor of the derived class must call WaitFor (or Join) before
// its own members go away; the base destructor joins as a last resort.
class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread; false when it could not be started.
  bool Start();
  bool Started() const { return started_; }
  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits until the thread has finished, at most timeoutMs (< 0: no limit).
  // True when it has finished.
  bool WaitForFinished(int timeoutMs);
  // Waits for the thread to finish and joins it.
  void WaitFor();

 protected:
  virtual void Execute() = 0;
  // Marks the thread finished (Execute's last step). Called again by the
  // thread entry after Execute returns, which is harmless.
  void SetFinished();

 private:
  void Run();

  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex finishMutex_;
  std::condition_variable finishCv_;
};

}  // namespace ovra::platform
