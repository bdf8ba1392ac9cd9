#include "platform/Threads.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace ovra::platform {

void TAutoResetEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = true;
  }
  cv_.notify_one();
}

bool TAutoResetEvent::WaitFor(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_);
  if (timeoutMs < 0) {
    cv_.wait(lock, [this] { return signalled_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) {
    return false;
  }
  signalled_ = false;
  return true;
}

TThread::~TThread() {
  // A derived class should have waited already; joining here keeps the
  // process from aborting on a joinable std::thread.
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

bool TThread::Start() {
  if (started_) return false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  started_ = true;
  return true;
}

void TThread::Run() {
  // No exception leaves a thread entry: an unexpected one ends the thread
  // like a normal return (the owner sees it finished).
  try {
    Execute();
  } catch (...) {
  }
  SetFinished();
}

void TThread::SetFinished() {
  {
    std::lock_guard<std::mutex> lock(finishMutex_);
    finished_.store(true, std::memory_order_release);
  }
  finishCv_.notify_all();
}

bool TThread::WaitForFinished(int timeoutMs) {
  if (!started_) return true;
  std::unique_lock<std::mutex> lock(finishMutex_);
  if (timeoutMs < 0) {
    finishCv_.wait(lock, [this] { return finished_.load(std::memory_order_acquire); });
    return true;
  }
  return finishCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return finished_.load(std::memory_order_acquire); });
}

void TThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace ovra::platform
