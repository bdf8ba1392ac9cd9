#pragma once
// What the benchmarks of the whole program share: one offscreen widget
// application, temporary folders, and pumping events until a condition.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Process.h"

namespace bench_program {

// The widget application of the benchmark program (offscreen unless the
// environment names a platform).
inline QApplication* App() {
  static QApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does at start.
    ovra::platform::KeepLargeBlocksForReuse();
    static int argc = 1;
    static char name[] = "bench_program";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    a->setQuitOnLastWindowClosed(false);
    return a;
  }();
  return app;
}

// A new folder made from a mkdtemp pattern, with a trailing '/'.
inline std::string TempFolder(const char* pattern) {
  std::string f = pattern;
  if (!mkdtemp(f.data())) std::abort();
  return f + "/";
}

// Processes events until pred holds; after boundSeconds says so on stderr
// and aborts (a rig whose analyzers never connect, say because another
// program holds them, would otherwise wait for ever).
template <class Pred>
void PumpUntil(Pred pred, int boundSeconds = 300) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "the program did not reach the state the benchmark waits for within %d s\n", boundSeconds);
      std::abort();
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

}  // namespace bench_program
