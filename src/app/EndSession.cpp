#include "app/EndSession.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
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

}  // namespace

void InstallEndSessionHandlers() {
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
  if (!g_notifier) return;
  std::signal(SIGTERM, SIG_DFL);
  QObject::disconnect(g_commit);
  delete g_notifier;
  g_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}
