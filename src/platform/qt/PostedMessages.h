#pragma once
// Posted messages from worker threads to a receiver on the GUI thread.
//
// TMessageWindow plays the part of a hidden window: it is made and
// destroyed on the GUI thread and runs its handler there for every message
// posted to it. Worker threads keep a TWindowRef and post through it; a
// message is never delivered once the window is gone (posting then returns
// false, and messages still queued are dropped). The header is free of Qt.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace ovra::platform {

struct TMessageWindowShared;

// A thread-safe, copyable reference to a message window.
class TWindowRef {
 public:
  TWindowRef() = default;
  // Queues the message for the window's handler on the GUI thread. False
  // when the reference is empty or the window is gone.
  bool PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) const;
  // True while the window exists.
  bool Alive() const;
  bool Empty() const { return !shared_; }

 private:
  friend class TMessageWindow;
  explicit TWindowRef(std::shared_ptr<TMessageWindowShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<TMessageWindowShared> shared_;
};

class TMessageWindow {
 public:
  using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
  // Raises std::runtime_error when the window cannot be made (no event
  // loop to deliver to: no application object).
  explicit TMessageWindow(Handler handler);
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  TWindowRef Ref() const { return TWindowRef(shared_); }

 private:
  std::shared_ptr<TMessageWindowShared> shared_;
};

}  // namespace ovra::platform
