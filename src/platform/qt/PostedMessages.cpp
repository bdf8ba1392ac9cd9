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
  explicit Receiver(TMessageWindowShared* shared) : shared_(shared) {}

 protected:
  void customEvent(QEvent*) override {
    // Deliver what is queued now; messages posted meanwhile wake us again.
    std::deque<Message> batch;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      batch.swap(shared_->queue);
      shared_->wakePending = false;
    }
    for (const Message& m : batch) {
      if (!shared_->alive.load(std::memory_order_acquire) || !shared_->handler) return;
      try {
        shared_->handler(m.msg, m.wParam, m.lParam);
      } catch (...) {
        // No exception crosses the event loop.
      }
    }
  }

 private:
  TMessageWindowShared* shared_;  // outlives the receiver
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
  auto* receiver = new Receiver(shared_.get());
  if (receiver->thread() != app->thread()) receiver->moveToThread(app->thread());
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->receiver = receiver;
}

TMessageWindow::~TMessageWindow() {
  QObject* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->alive.store(false, std::memory_order_release);
    receiver = shared_->receiver;
    shared_->receiver = nullptr;
    shared_->queue.clear();
  }
  // Deleting the receiver also removes its pending wake-up.
  delete receiver;
}

}  // namespace ovra::platform
