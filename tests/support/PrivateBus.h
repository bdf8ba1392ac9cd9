// A message bus of its own for a test or a benchmark: a dbus-daemon started
// for it, so nothing depends on (or disturbs) the session it runs in.
#pragma once

#include <QProcess>
#include <QString>

namespace ovra::test {

// Starts daemon as a private session bus and returns its address; empty
// when no dbus-daemon can be started here.
inline QString StartPrivateBus(QProcess& daemon) {
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000)) return {};
  return QString::fromUtf8(daemon.readLine()).trimmed();
}

inline void StopPrivateBus(QProcess& daemon) {
  daemon.kill();
  daemon.waitForFinished(5000);
}

}  // namespace ovra::test
