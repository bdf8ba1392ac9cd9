// The built program, headless: started invisible it keeps running on the
// simulator until it is ended.
#include <signal.h>

#include <chrono>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"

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

#include "core/FastIni.h"
#include "SCPI/ScpiSocketClient.h"

namespace {

using ovra::test::FreePort;

}  // namespace

// A program folder that ran once with one rig remembers its analyzer's
// serial number; started with another rig it waits for that analyzer and
// says so on the error output, naming the absent analyzer and the attached
// ones it does not take.
TEST(ProgramBinary, AnotherRigNamesTheAbsentAndTheUnconfiguredAnalyzers) {
  ovra::test::TempDir folder, runtime;
  const std::string program = folder.Path() + "ovra";
  std::filesystem::copy_file(OVRA_PROGRAM, program);
  std::filesystem::create_directories(folder.Path() + "System");
  const std::string rig = folder.Path() + "System/SimRig.ini";
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.Path()};
  std::ofstream(rig) << "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=2101\n";
  {
    ovra::test::ChildProcess first;
    ASSERT_TRUE(first.Start(program, {"InvisibleMode"}, env));
    // The connected analyzer's serial number is saved at once.
    ASSERT_TRUE(ovra::test::WaitUntil(
        [&] { return TFastIni(folder.Path() + "System/Setup.dat").ReadInteger("Common", "AnalyzerSerial0", 0) == 2101; }));
    first.Kill(SIGTERM);
    ASSERT_EQ(first.Wait(), 0);
  }

  std::ofstream(rig, std::ios::trunc) << "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=3101\n"
                                         "[Analyzer 1]\nModel=0\nSerial=3102\n";
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  ovra::test::ChildProcess second;
  ASSERT_TRUE(second.Start(
      "/bin/sh", {"-c", "exec \"$0\" InvisibleMode EnableSocket:" + std::to_string(port) + " 2>&1", program}, env));
  std::string line, report;
  while (report.empty() && second.ReadLine(line, 30000))
    if (line.find("not attached") != std::string::npos) report = line;
  EXPECT_NE(report.find("00002101 (port 1)"), std::string::npos) << report;
  EXPECT_NE(report.find("Arvel 00003101"), std::string::npos) << report;
  EXPECT_NE(report.find("Arvel 00003102"), std::string::npos) << report;
  EXPECT_NE(report.find("Devices dialog"), std::string::npos) << report;
  EXPECT_EQ(second.Wait(200), -1) << "it goes on waiting for its analyzer";

  // Done as the report says, remotely, the attached analyzers are taken.
  const std::string remote = "(remotely: DEV:REML once, then DEV:ADDN once for each analyzer)";
  ASSERT_NE(report.find(remote), std::string::npos) << report;
  scpi_test::TSocketClient client;
  ASSERT_TRUE(ovra::test::WaitUntil([&] { return client.Connect(port); }));
  EXPECT_EQ(client.Query("SYST:READ?"), "0");
  ASSERT_TRUE(client.Send("DEV:REML\n"));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.Send("DEV:ADDN\n"));
    EXPECT_TRUE(ovra::test::WaitUntil([&] { return client.Query("SYST:READ?") == "1"; })) << i;
  }
  EXPECT_EQ(client.Query("DEV:COUN?"), "2");
  EXPECT_EQ(client.Query("DEV:SER? 1"), "00003101");
  EXPECT_EQ(client.Query("DEV:SER? 2"), "00003102");
  EXPECT_EQ(client.Query("SYST:ERR?"), "0, No error");
  client.Close();
  second.Kill(SIGTERM);
  EXPECT_EQ(second.Wait(), 0);
}
