// State saves killed at random moments: the whole program saves its state
// generation after generation and is killed with SIGKILL; the state file
// must then read back whole, as the generation saved last or the one being
// saved, never broken or lost, and interrupted saves leave at most one
// temporary file behind until the next save of the file.
//
// OVRA_STATE_SAVE_KILLS sets the number of kills (default 8; the goal of
// a long run is 1000), OVRA_SAVE_KILL_SEED the random seed.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using ovra::test::ChildProcess;
using ovra::test::EnvNumber;
using ovra::test::TemporaryFiles;

// The generation of a whole file, -1 for a broken one.
long StampOf(const std::string& path) {
  TFastIni ini(path);
  if (ini.ReadInteger("Network analyzer", "Version", 0) != 1) return -1;
  if (!ini.ValueExists("Network analyzer", "ActiveKitIndex")) return -1;
  const std::string a = ini.ReadString("RangeView0", "MeasCaption", "a");
  const std::string b = ini.ReadString("RangeView15", "MeasCaption", "b");
  if (a != b || a.size() < 2) return -1;
  return std::stol(a.substr(1));
}

TEST(StateSaveKill, KilledSavesLeaveTheLastOrTheNewGeneration) {
  const long kills = EnvNumber("OVRA_STATE_SAVE_KILLS", 8);
  const auto seed = static_cast<unsigned>(EnvNumber("OVRA_SAVE_KILL_SEED", 20261212));
  std::mt19937 rng(seed);
  ovra::test::TempDir dir;
  const std::string path = dir.Path() + "State/state.cfg";
  long done = -1, next = 1, killsInSave = 0;
  std::set<long> mayHaveLanded;
  for (long k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    ChildProcess child;
    ASSERT_TRUE(child.Start(OVRA_STATE_SAVE_KILL_CHILD, {dir.Path(), std::to_string(next)},
                            {"QT_QPA_PLATFORM=offscreen"}));
    long inProgress = -1;
    auto record = [&](const std::string& line) {
      std::istringstream s(line);
      char what = 0;
      std::string file;
      long g = 0;
      s >> what >> file >> g;
      if (what == 'S') inProgress = g;
      if (what == 'D') {
        done = g;
        inProgress = -1;
        mayHaveLanded.clear();
      }
      next = std::max(next, g + 1);
    };
    std::string line;
    // Wait for the first save to begin, then a few more steps.
    ASSERT_TRUE(child.ReadLine(line, 60000));
    record(line);
    const int steps = static_cast<int>(rng() % 4);
    for (int s = 0; s < steps && child.ReadLine(line); ++s) record(line);
    ::usleep(static_cast<useconds_t>(rng() % 20000));
    child.Kill(SIGKILL);
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    while (child.ReadLine(line, 5000)) record(line);
    killsInSave += inProgress >= 0;
    if (!ovra::platform::FileExists(path)) {
      EXPECT_EQ(done, -1) << "state file lost";
    } else {
      const long stamp = StampOf(path);
      EXPECT_TRUE(stamp == done || stamp == inProgress || mayHaveLanded.count(stamp))
          << "generation " << stamp << " read, last finished " << done;
    }
    if (inProgress >= 0) mayHaveLanded.insert(inProgress);
    EXPECT_LE(TemporaryFiles(dir.Path() + "State"), 1);
  }
  EXPECT_GT(killsInSave, 0) << "no kill landed inside a save";
}

}  // namespace
