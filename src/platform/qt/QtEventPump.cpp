#include "platform/qt/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "platform/Clock.h"

namespace ovra::platform {

bool QtPumpEvents(uint32_t maxWaitMs) {
  QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
  if (!dispatcher) {
    SleepMs(maxWaitMs);
    return false;
  }
  if (maxWaitMs == 0) {
    // No wait: whatever is pending counts as input.
    return dispatcher->processEvents(QEventLoop::AllEvents);
  }
  // A single-shot timer ends the wait when no event comes first. Qt timers
  // take int milliseconds.
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
  timer.start(static_cast<int>(std::min<uint32_t>(maxWaitMs, 0x7FFFFFFF)));
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  if (timedOut) return false;
  timer.stop();
  // Input arrived: process everything else that is pending (once, so a
  // source that keeps posting cannot hold the caller here).
  dispatcher->processEvents(QEventLoop::AllEvents);
  return true;
}

void InstallQtEventPump() { SetEventPump(&QtPumpEvents); }

}  // namespace ovra::platform
