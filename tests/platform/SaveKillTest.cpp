// Saves killed at random moments: a child process saves an INI file, a
// channel state section, a kit file and a segment file through the
// program's save routines, generation after generation, and is killed with
// SIGKILL; every file must then read back whole as the generation saved
// last or the one being saved, and the temporary files of interrupted
// saves must go at the next save of their file.
//
// OVRA_SAVE_KILLS sets the number of kills (default 200), OVRA_SAVE_KILL_SEED
// the random seed.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using ovra::test::EnvNumber;
using ovra::test::TemporaryFiles;

using ovra::test::ChildProcess;

const char* const kFiles[] = {"settings.ini", "state.ini", "kit.ckd", "sweep.seg"};

// The generation stamped twice into a file (at its start and its end), or
// -1 when the two differ or the file does not read.
long StampOf(const std::string& path, const std::string& name) {
  TFastIni ini(path);
  std::string a, b;
  if (name == "kit.ckd") {
    a = ini.ReadString("CalKit", "Description", "?");
    b = ini.ReadString("Thru", "Name", "!");
  } else if (name == "sweep.seg") {
    if (ini.ReadInteger("SegmentSweepData", "SegmentCount", 0) != 300) return -1;
    a = ini.ReadString("SegmentSweepData", "SegmentIFBW0", "?");
    b = ini.ReadString("SegmentSweepData", "SegmentIFBW299", "!");
  } else {
    a = ini.ReadString("Generation", "G", "?");
    b = ini.ReadString("End", "G", "!");
    if (name == "state.ini" && !ini.ValueExists("ChannelRange", "ExtLossAtDC15")) return -1;
  }
  return a == b ? std::atol(a.c_str()) : -1;
}

TEST(SaveKill, KilledSavesLeaveTheLastOrTheNewGenerationAndTheirTemporaryFilesGo) {
  const long kills = EnvNumber("OVRA_SAVE_KILLS", 200);
  const auto seed = static_cast<unsigned>(EnvNumber("OVRA_SAVE_KILL_SEED", 20261212));
  std::mt19937 rng(seed);
  ovra::test::TempDir dir;
  // Per file: the generation saved last, the one being saved when the child
  // was killed, and the killed saves since the last finished one, any of
  // which may have landed (its rename done, its report not).
  std::map<std::string, long> done, inProgress;
  std::map<std::string, std::set<long>> mayHaveLanded;
  long next = 1;
  long killsInSave = 0, killsLeavingTemp = 0, maxTemps = 0;

  auto record = [&](const std::string& line) {
    std::istringstream s(line);
    char what = 0;
    std::string file;
    long g = 0;
    s >> what >> file >> g;
    if (what == 'S') inProgress[file] = g;
    if (what == 'D') {
      done[file] = g;
      inProgress.erase(file);
      mayHaveLanded.erase(file);
    }
    next = std::max(next, g + 1);
  };

  for (long k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    inProgress.clear();
    ChildProcess child;
    ASSERT_TRUE(child.Start(OVRA_SAVE_KILL_CHILD, {dir.Path(), std::to_string(next), "0"}));
    // Run through a random number of steps, then kill after a random short
    // while: mostly in the middle of a save.
    const int steps = static_cast<int>(rng() % 6);
    std::string line;
    for (int s = 0; s < steps && child.ReadLine(line); ++s) record(line);
    ::usleep(static_cast<useconds_t>(rng() % 3000));
    child.Kill(SIGKILL);
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    while (child.ReadLine(line, 5000)) record(line);
    killsInSave += !inProgress.empty();

    for (const char* name : kFiles) {
      const std::string path = dir.File(name);
      const bool saved = done.count(name) > 0;
      if (!ovra::platform::FileExists(path)) {
        EXPECT_FALSE(saved) << name << " lost";
        continue;
      }
      const long stamp = StampOf(path, name);
      const bool last = saved && stamp == done[name];
      const bool current = (inProgress.count(name) && stamp == inProgress[name]) ||
                           mayHaveLanded[name].count(stamp) > 0;
      EXPECT_TRUE(last || current) << name << ": generation " << stamp << " read, last finished "
                                   << (saved ? done[name] : 0) << ", in progress "
                                   << (inProgress.count(name) ? inProgress[name] : 0);
    }
    for (const auto& [name, g] : inProgress) mayHaveLanded[name].insert(g);
    const int temps = TemporaryFiles(dir.Path());
    killsLeavingTemp += temps > 0;
    maxTemps = std::max<long>(maxTemps, temps);
    // Each save removes what earlier saves of its file left: at most one
    // temporary file per file, of the save that was killed.
    ASSERT_LE(temps, 4);
  }
  // One more generation of every file, not killed: nothing is left behind.
  ChildProcess child;
  ASSERT_TRUE(child.Start(OVRA_SAVE_KILL_CHILD, {dir.Path(), std::to_string(next), "1"}));
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
  for (const char* name : kFiles) EXPECT_EQ(StampOf(dir.File(name), name), next) << name;

  std::printf("[ save-kill ] %ld kills (seed %u): %ld during a save, %ld left a temporary file (at most %ld at once),"
              " all removed by the next saves; %ld generations\n",
              kills, seed, killsInSave, killsLeavingTemp, maxTemps, next);
  EXPECT_GT(killsInSave, 0);
}

}  // namespace
