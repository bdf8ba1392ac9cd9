#include "platform/qt/QtGuiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <mutex>

#include "platform/GuiThread.h"
#include "platform/Waits.h"

namespace ovra::platform {

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How often unfinished waiting work looks whether its wait is settled.
constexpr int kWaitWorkTickMs = 10;

// The work travels in this queue under its lock; the posted event only
// wakes the GUI thread.
std::mutex g_mutex;
QObject* g_anchor = nullptr;                  // guarded by g_mutex
std::deque<std::function<void()>> g_pending;  // guarded by g_mutex
bool g_wakePending = false;                   // guarded by g_mutex

// Child of the application object; its end stops the posting.
class PosterAnchor : public QObject {
 public:
  explicit PosterAnchor(QObject* parent) : QObject(parent) {}
  ~PosterAnchor() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_anchor == this) {
      g_anchor = nullptr;
      g_pending.clear();
      g_wakePending = false;
    }
  }

 protected:
  void customEvent(QEvent*) override {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      batch.swap(g_pending);
      g_wakePending = false;
    }
    for (auto& fn : batch) {
      try {
        fn();
      } catch (...) {
        // No exception crosses the event loop.
      }
    }
  }
};

bool Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_anchor) return false;
  g_pending.push_back(std::move(fn));
  if (!g_wakePending) {
    g_wakePending = true;
    QCoreApplication::postEvent(g_anchor, new QEvent(kRunEvent));
  }
  return true;
}

}  // namespace

bool InstallQtGuiPoster() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_anchor && g_anchor->parent() == app && HasGuiPoster()) return true;
  }
  auto* anchor = new PosterAnchor(app);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_anchor = anchor;
  }
  SetGuiPoster(&Post);
  // Work that waits on a stack of its own looks whether its wait is settled
  // at these ticks while no running wait gives it turns (platform/Waits.h).
  auto* ticks = new QTimer(anchor);
  QObject::connect(ticks, &QTimer::timeout, ticks, [] { StepWaitWorks(); });
  SetWaitWorkTicker([ticks = QPointer<QTimer>(ticks)](bool on) {
    if (!ticks) return;
    if (on)
      ticks->start(kWaitWorkTickMs);
    else
      ticks->stop();
  });
  return true;
}

}  // namespace ovra::platform
