// Under ThreadSanitizer only: a thread that started a child process the
// way the tests and the program do is still watched by the tool. A start
// that leaves the tool's state of the starting thread undone (a child that
// shares the parent's memory, whose start the tool's hooks undo in both
// processes) makes the tool skip that thread's locks, threads and memory
// from then on, and every later check of the process passes unseen.
//
// The probe runs in a child run of this program, with the tool told to go
// on after a report and to write it to the standard output: it starts a
// child one way, then races a second thread on a plain int, and the run
// must report that race.
#if defined(__SANITIZE_THREAD__)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/MissingDependency.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace {

using ovra::test::ChildProcess;

constexpr const char* kProbeVariable = "OVRA_CHILD_START_PROBE";
constexpr const char* kNoBus = "probe: no dbus-daemon";

int gProbeShared = 0;

void RaceOnAPlainInt() {
  std::thread other([] { gProbeShared = 1; });
  gProbeShared = 2;
  other.join();
}

// Starts a child the way named, lets it end; false when it cannot.
bool StartChild(const std::string& way) {
  if (way == "none") return true;
  if (way == "spawn") {
    ChildProcess child;
    if (!child.Start(OVRA_PLATFORM_CHILD, {"args"})) return false;
    std::string line;
    while (child.ReadLine(line)) {
    }
    return child.Wait() == 0;
  }
  if (way == "detached") {
    ovra::test::TempDir tmp;
    const std::string file = tmp.File("out");
    if (!ovra::platform::StartDetachedProcess(OVRA_PLATFORM_CHILD, {"write", file}, nullptr)) return false;
    return ovra::test::WaitUntil([&] { return !ovra::test::ReadFileBytes(file).empty(); });
  }
  if (way == "bus") {
    ChildProcess daemon;
    if (ovra::test::StartPrivateBus(daemon).isEmpty()) {
      std::printf("%s\n", kNoBus);
      return false;
    }
    ovra::test::StopPrivateBus(daemon);
    return true;
  }
  return false;
}

TEST(ChildStartWatch, ARaceAfterAChildStartIsStillReported) {
  if (const char* way = std::getenv(kProbeVariable)) {
    // The probe's own run.
    if (!StartChild(way)) {
      std::printf("probe: cannot start a child (%s)\n", way);
      return;
    }
    RaceOnAPlainInt();
    std::printf("probe: done\n");
    return;
  }
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const char* options = std::getenv("TSAN_OPTIONS");
  const std::string tsanOptions =
      std::string("TSAN_OPTIONS=") + (options ? options : "") + ":halt_on_error=0:log_path=stdout";
  // "none" shows the probe finds the race at all; the others are the ways
  // children are started: the tests' helper (posix_spawn), the program's
  // own detached start (fork), the tests' private message bus.
  for (const std::string way : {"none", "spawn", "detached", "bus"}) {
    SCOPED_TRACE(way);
    ChildProcess probe;
    ASSERT_TRUE(probe.Start(self, {"--gtest_filter=ChildStartWatch.ARaceAfterAChildStartIsStillReported"},
                            {std::string(kProbeVariable) + "=" + way, tsanOptions, "GTEST_TOTAL_SHARDS=1",
                             "GTEST_SHARD_INDEX=0"}));
    std::string out, line;
    while (probe.ReadLine(line, 120000)) out += line + "\n";
    EXPECT_NE(probe.Wait(), -1);
    if (way == "bus" && out.find(kNoBus) != std::string::npos) {
      OVRA_MISSING_DEPENDENCY("no dbus-daemon");
      continue;
    }
    EXPECT_NE(out.find("probe: done"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << out;
    EXPECT_NE(out.find("gProbeShared"), std::string::npos) << out;
  }
}

}  // namespace

#endif
