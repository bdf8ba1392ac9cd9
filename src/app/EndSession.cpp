#include "app/EndSession.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/MainForm.h"
#include "platform/qt/MessageBoxes.h"

namespace {

int g_pipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
QMetaObject::Connection g_commit;

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

void SignalArrived() {
  char buf[16];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  ovra::platform::RunGuarded([] {
    if (MainFrm) MainFrm->EndSession();
    else QCoreApplication::quit();
  });
}

// The X server's note that a window was destroyed (the core protocol's
// DestroyNotify: code 17, the window's id at byte 8).
constexpr uint8_t kDestroyNotify = 17;

// The main window destroyed by another client of the X server (not by the
// program, which forgets a window's id as it destroys it): the program
// has no window left to be ended through, so it ends itself in order.
class TWindowGoneFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    if ((bytes[0] & 0x7F) != kDestroyNotify) return false;
    uint32_t window = 0;
    std::memcpy(&window, bytes + 8, sizeof window);
    if (!MainFrm || window == 0 || MainFrm->internalWinId() != static_cast<WId>(window)) return false;
    // Not inside the window system's dispatch: from the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          ovra::platform::RunGuarded([] {
            if (MainFrm) MainFrm->EndSession();
            else QCoreApplication::quit();
          });
        },
        Qt::QueuedConnection);
    return false;
  }
};

TWindowGoneFilter* g_windowGone = nullptr;

}  // namespace

void InstallEndSessionHandlers() {
  if (!g_windowGone && QCoreApplication::instance()) {
    g_windowGone = new TWindowGoneFilter;
    QCoreApplication::instance()->installNativeEventFilter(g_windowGone);
  }
  if (g_notifier) return;
  if (::pipe(g_pipe) != 0) return;
  for (int fd : g_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] { SignalArrived(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    g_commit = QObject::connect(gui, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
      ovra::platform::RunGuarded([] {
        if (MainFrm) MainFrm->Shutdown();
      });
    });
}

void RemoveEndSessionHandlers() {
  if (g_windowGone) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(g_windowGone);
    delete g_windowGone;
    g_windowGone = nullptr;
  }
  if (!g_notifier) return;
  std::signal(SIGTERM, SIG_DFL);
  QObject::disconnect(g_commit);
  delete g_notifier;
  g_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}
