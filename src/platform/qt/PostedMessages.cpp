#include "platform/qt/PostedMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <deque>
#include <mutex>

namespace ovra::platform {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct Message {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

}  // namespace

// The messages travel in this queue under its own lock; the event posted
// to the receiver only wakes the GUI thread and carries nothing, so every
// hand-over between the threads goes through that lock.
struct TMessageWindowShared {
  std::mutex mutex;
  QObject* receiver = nullptr;  // guarded by mutex; null once the window is gone
  std::deque<Message> queue;    // guarded by mutex
  bool wakePending = false;     // guarded by mutex
  std::atomic<bool> alive{true};
  TMessageWindow::Handler handler;  // used on the GUI thread only
};

namespace {

class Receiver : public QObject {
 public:
  explicit Receiver(std::shared_ptr<TMessageWindowShared> shared) : shared_(std::move(shared)) {}
  bool Dispatching() const { return dispatching_; }

 protected:
  void customEvent(QEvent*) override {
    // A handler may destroy the window (and with it this receiver, which is
    // then deleted later): keep the shared state and leave `this` alone
    // once the window is gone.
    std::shared_ptr<TMessageWindowShared> shared = shared_;
    std::deque<Message> batch;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      batch.swap(shared->queue);
      shared->wakePending = false;
    }
    dispatching_ = true;
    for (const Message& m : batch) {
      if (!shared->alive.load(std::memory_order_acquire) || !shared->handler) break;
      try {
        shared->handler(m.msg, m.wParam, m.lParam);
      } catch (...) {
        // No exception crosses the event loop.
      }
    }
    dispatching_ = false;
  }

 private:
  std::shared_ptr<TMessageWindowShared> shared_;
  bool dispatching_ = false;
};

}  // namespace

bool TWindowRef::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!shared_->receiver) return false;
  shared_->queue.push_back(Message{msg, wParam, lParam});
  if (!shared_->wakePending) {
    shared_->wakePending = true;
    // Qt drops events still queued for an object when it is deleted.
    QCoreApplication::postEvent(shared_->receiver, new QEvent(kWakeEvent));
  }
  return true;
}

bool TWindowRef::Alive() const { return shared_ && shared_->alive.load(std::memory_order_acquire); }

TMessageWindow::TMessageWindow(Handler handler) : shared_(std::make_shared<TMessageWindowShared>()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw std::runtime_error("no application object for the message window");
  shared_->handler = std::move(handler);
  auto* receiver = new Receiver(shared_);
  if (receiver->thread() != app->thread()) receiver->moveToThread(app->thread());
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->receiver = receiver;
}

TMessageWindow::~TMessageWindow() {
  Receiver* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->alive.store(false, std::memory_order_release);
    receiver = static_cast<Receiver*>(shared_->receiver);
    shared_->receiver = nullptr;
    shared_->queue.clear();
  }
  // Deleting the receiver also removes its pending wake-up. From inside
  // its own delivery it is deleted once that delivery has returned.
  if (receiver && receiver->Dispatching()) {
    receiver->deleteLater();
  } else {
    delete receiver;
  }
}

}  // namespace ovra::platform
