// A message bus of its own for a test or a benchmark: a dbus-daemon started
// for it, so nothing depends on (or disturbs) the session it runs in.
//
// The daemon is started with posix_spawn (ChildProcess), not QProcess: Qt
// starts its children with a clone that shares the parent's memory, and
// ThreadSanitizer's hooks around that clone run in both processes and
// undo the starting thread's state twice; the tool then skips that
// thread's locks, threads and memory for the rest of the process.
#pragma once

#include <csignal>

#include <QStandardPaths>
#include <QString>

#include "support/ChildProcess.h"

namespace ovra::test {

// Starts daemon as a private session bus and returns its address; empty
// when no dbus-daemon can be started here.
inline QString StartPrivateBus(ChildProcess& daemon) {
  const QString path = QStandardPaths::findExecutable("dbus-daemon");
  if (path.isEmpty() || !daemon.Start(path.toStdString(), {"--session", "--nofork", "--print-address=1"})) return {};
  std::string address;
  if (!daemon.ReadLine(address, 10000)) return {};
  return QString::fromStdString(address).trimmed();
}

inline void StopPrivateBus(ChildProcess& daemon) {
  daemon.Kill(SIGKILL);
  daemon.Wait(5000);
}

}  // namespace ovra::test
