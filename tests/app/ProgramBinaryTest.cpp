// The built program, headless: started invisible it keeps running on the
// simulator until it is ended.
#include <signal.h>

#include <chrono>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

TEST(ProgramBinary, InvisibleModeRunsHeadlessUntilEnded) {
  ovra::test::ChildProcess p;
  ASSERT_TRUE(p.Start(OVRA_PROGRAM, {"InvisibleMode"}, {"QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(p.Wait(1500), -1) << "the program ended by itself";
  p.Kill(SIGKILL);
  EXPECT_EQ(p.Wait(), 128 + SIGKILL);
}

#include <filesystem>
#include <fstream>

#include "core/ProcessHelpers.h"
#include "platform/NamedLock.h"
#include "support/TempDir.h"

// A second instance waits for the restart lock of the first before it
// creates any module. The copy of the program runs from a folder of its own
// whose damaged rig file makes the scanner row report on the error output:
// that report can only come once the modules are being created.
TEST(ProgramBinary, SecondInstanceWaitsForTheRestartLockBeforeAnyModule) {
  ovra::test::TempDir folder;
  const std::string program = folder.Path() + "ovra";
  std::filesystem::copy_file(OVRA_PROGRAM, program);
  std::filesystem::create_directories(folder.Path() + "System");
  std::ofstream(folder.Path() + "System/SimRig.ini") << "[Rig]\nSpede=Fast\n";

  ovra::platform::NamedLock lock(RestartMutexName);
  ASSERT_TRUE(lock.Lock(10000));
  ovra::test::ChildProcess p;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "exec \"$0\" InvisibleMode 2>&1", program}, {"QT_QPA_PLATFORM=offscreen"}));
  auto sawRigReport = [&](int ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (!p.ReadLine(line, left > 0 ? left : 1)) return false;
      if (line.find("SimRig.ini") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(sawRigReport(1200)) << "modules were created while the lock was held";
  lock.Unlock();
  EXPECT_TRUE(sawRigReport(30000));
  EXPECT_EQ(p.Wait(300), -1);  // it goes on running on the default rig
  p.Kill(SIGKILL);
  p.Wait();
}
