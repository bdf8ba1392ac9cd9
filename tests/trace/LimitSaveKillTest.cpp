// Table and cable saves killed at random moments: a child process saves a
// limit table, a ripple table and a cable list through the program's file
// operations, generation after generation, and is killed with SIGKILL;
// every file must then read back whole, as the generation saved last or the
// one being saved, never broken or lost, and the temporary files of
// interrupted saves must go at the next save of their file.
//
// OVRA_SAVE_KILLS sets the number of kills (default 60), OVRA_SAVE_KILL_SEED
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

struct TKilledFile {
  const char* Name;    // as the child reports it
  const char* Folder;  // below the program folder
};
const TKilledFile kFiles[] = {{"table.lim", "Limit"}, {"table.rlm", "Limit"}, {"list.cbl", "Cable"}};

// The generation stamped into a file's first and last keys, or -1 when the
// two differ, a row is missing or the file does not read.
long StampOf(const std::string& path, const std::string& name) {
  TFastIni ini(path);
  double a = -1, b = -2;
  if (name == "table.lim") {
    if (ini.ReadInteger("LimitLineData", "SegmentCount", 0) != 2000) return -1;
    a = ini.ReadFloat("LimitLineData", "RelativeArgument", -1);
    b = ini.ReadInteger("LimitLineData", "LimitType1999", -2);
  } else if (name == "table.rlm") {
    if (ini.ReadInteger("RippleLineData", "RippleSegmentCount", 0) != 2000) return -1;
    a = ini.ReadFloat("RippleLineData", "RippleLimit0", -1);
    b = ini.ReadInteger("RippleLineData", "RippleType1999", -2);
  } else {
    const int32_t n = ini.ReadInteger("CableList", "Count", 0);
    if (n != 2014) return -1;
    a = ini.ReadFloat("Cable1", "Loss", -1);
    b = ini.ReadFloat("Cable" + std::to_string(n), "Loss", -2);
  }
  return a == b ? static_cast<long>(a) : -1;
}

TEST(LimitSaveKill, KilledSavesLeaveTheLastOrTheNewGeneration) {
  const long kills = EnvNumber("OVRA_SAVE_KILLS", 60);
  const auto seed = static_cast<unsigned>(EnvNumber("OVRA_SAVE_KILL_SEED", 20261212));
  std::mt19937 rng(seed);
  ovra::test::TempDir dir;
  std::map<std::string, long> done, inProgress;
  std::map<std::string, std::set<long>> mayHaveLanded;
  long next = 1;
  long killsInSave = 0;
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
  auto temporaries = [&] { return TemporaryFiles(dir.File("Limit")) + TemporaryFiles(dir.File("Cable")); };

  for (long k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    inProgress.clear();
    ChildProcess child;
    ASSERT_TRUE(child.Start(OVRA_LIMIT_SAVE_KILL_CHILD, {dir.Path(), std::to_string(next), "0"}));
    const int steps = static_cast<int>(rng() % 5);
    std::string line;
    for (int s = 0; s < steps && child.ReadLine(line); ++s) record(line);
    ::usleep(static_cast<useconds_t>(rng() % 4000));
    child.Kill(SIGKILL);
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    while (child.ReadLine(line, 5000)) record(line);
    killsInSave += !inProgress.empty();

    for (const TKilledFile& f : kFiles) {
      const std::string path = dir.Path() + f.Folder + "/" + f.Name;
      const bool saved = done.count(f.Name) > 0;
      if (!ovra::platform::FileExists(path)) {
        EXPECT_FALSE(saved) << f.Name << " lost";
        continue;
      }
      const long stamp = StampOf(path, f.Name);
      const bool last = saved && stamp == done[f.Name];
      const bool current = (inProgress.count(f.Name) && stamp == inProgress[f.Name]) ||
                           mayHaveLanded[f.Name].count(stamp) > 0;
      EXPECT_TRUE(last || current) << f.Name << ": generation " << stamp << " read, last finished "
                                   << (saved ? done[f.Name] : 0);
    }
    for (const auto& [name, g] : inProgress) mayHaveLanded[name].insert(g);
    ASSERT_LE(temporaries(), 3);
  }
  // One more generation, not killed: nothing is left behind.
  ChildProcess child;
  ASSERT_TRUE(child.Start(OVRA_LIMIT_SAVE_KILL_CHILD, {dir.Path(), std::to_string(next), "1"}));
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(temporaries(), 0);
  for (const TKilledFile& f : kFiles) {
    EXPECT_EQ(StampOf(dir.Path() + f.Folder + "/" + f.Name, f.Name), next) << f.Name;
  }
  std::printf("[ limit-save-kill ] %ld kills (seed %u): %ld during a save; %ld generations\n", kills, seed,
              killsInSave, next);
  EXPECT_GT(killsInSave, 0);
}

}  // namespace
