#include "app/EndSession.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/SafeFile.h"
#include "platform/qt/MessageBoxes.h"

namespace {

// What a signal does now.
enum TSignalEnds : int {
  kAtOnce,   // nothing to keep yet: the process ends
  kInOrder,  // the first one is taken from the event loop
  kUnderWay  // the end is on its way: the process ends
};

std::atomic<int> g_ends{kAtOnce};
std::atomic<bool> g_endAsked{false};
// EndEveryLoop ended the loops: Qt ends every later one at once too, until
// the application's loop runs again.
bool g_loopsEnded = false;
bool g_sigintOurs = false;
int g_pipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;

// Ends the process by sig with the system's own action for it (the status
// of a process ended by that signal). The temporary files of the writes
// under way go first: their renames will not come, and the files they were
// to replace stay as they were. Async-signal-safe.
void EndBySignal(int sig) {
  ovra::platform::RemoveTemporariesOfWritesUnderWay();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  // Pending while the handler runs (the signal is blocked there); it ends
  // the process as the handler returns.
  raise(sig);
}

// Only async-signal-safe work here. Any thread may run it.
void OnSignal(int sig) {
  const int savedErrno = errno;
  int expected = kInOrder;
  // The first signal of the ordered end goes to the event loop; every
  // other one ends the process now.
  if (g_ends.compare_exchange_strong(expected, kUnderWay)) {
    g_endAsked.store(true);
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
  } else {
    EndBySignal(sig);
  }
  errno = savedErrno;
}

void SignalArrived() {
  char buf[16];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  EndInOrder();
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
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { EndInOrder(); }, Qt::QueuedConnection);
    return false;
  }
};

TWindowGoneFilter* g_windowGone = nullptr;

void TakeSignal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Both signals wait while the handler runs: one decision at a time.
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallEndSignals() {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  TakeSignal(SIGTERM);
  // A SIGINT ignored from the start (a background job, a program the bus
  // started) stays ignored, as the one who started the program wants.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  g_sigintOurs = before.sa_handler != SIG_IGN;
  if (g_sigintOurs) TakeSignal(SIGINT);
}

bool EndsOnCtrlC() { return g_sigintOurs && (::isatty(STDIN_FILENO) || ::isatty(STDERR_FILENO)); }

void OrderedEndFromHere() {
  // Where the loop does not take signals, they go on ending the process.
  if (!g_notifier) return;
  int expected = kAtOnce;
  g_ends.compare_exchange_strong(expected, kInOrder);
}

void HoldOrderedEndWhereAsked() {
  const char* fifo = std::getenv("OVRA_HOLD_END");
  if (!fifo || !*fifo) return;
  const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char b = 0;
  while (::read(fd, &b, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

void EndInOrder() {
  // The shutdown routine runs after the application's loop, not under a
  // wait whose code would go on with the modules shut down.
  g_endAsked.store(true);
  g_ends.store(kUnderWay);
  ovra::platform::EndWaits();
  EndEveryLoop();
}

void ForgetEnd() {
  g_endAsked.store(false);
  g_ends.store(g_notifier ? kInOrder : kAtOnce);
  ovra::platform::ResumeWaits();
  // Loops run again once the application's loop has: one turn of it.
  if (g_loopsEnded && QCoreApplication::instance() && QThread::currentThread()->loopLevel() == 0) {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  g_loopsEnded = false;
}

void EndUnderWay() { g_ends.store(kUnderWay); }

bool EndAsked() { return g_endAsked.load(); }

void EndEveryLoop() {
  if (QThread::currentThread()->loopLevel() == 0) return;
  g_loopsEnded = true;
  QCoreApplication::exit(0);
}

void InstallEndSessionHandlers() {
  if (!g_windowGone && QCoreApplication::instance()) {
    g_windowGone = new TWindowGoneFilter;
    QCoreApplication::instance()->installNativeEventFilter(g_windowGone);
  }
  if (g_notifier || g_pipe[0] < 0) return;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] { SignalArrived(); });
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(gui, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
      ovra::platform::RunGuarded([] {
        if (MainFrm) MainFrm->Shutdown();
      });
    });
}
