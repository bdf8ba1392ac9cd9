#pragma once
// The whole program in a test: a temporary program folder and lock folder,
// the creation table on the simulated rig, manual form timers on a fake
// clock, scripted message boxes, and the delayed start-up fired by hand.
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/AppModules.h"
#include "app/EndSession.h"
#include "app/MainForm.h"
#include "app/ProgramMain.h"
#include "channel/ChannelServices.h"
#include "display/DisplayServices.h"
#include "display/GuiTestSupport.h"
#include "display/TraceLinks.h"
#include "platform/qt/Panels.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "platform/GuiThread.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/usbsim/SimRig.h"
#include "support/TempDir.h"

namespace app_test {

inline bool PumpUntil(const std::function<bool()>& pred, int boundMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class AppTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ovra::platform::SetProgramFolder(dir_.Path());
    ovra::platform::SetNamedLockFolder(lockDir_.Path());
    savedChannel_ = ChannelServices;
    savedEngine_ = EngineServices;
    savedDisplay_ = DisplayServices;
    Modules = std::make_unique<TApplicationModules>();
  }
  void TearDown() override {
    Modules.reset();
    // An end a test asked for (a remote client's) holds for that test only.
    ForgetEnd();
    QCoreApplication::processEvents();
    ChannelServices = savedChannel_;
    EngineServices = savedEngine_;
    DisplayServices = savedDisplay_;
    ovra::platform::SetNamedLockFolder("");
    ovra::platform::SetProgramFolder("");
    GuiTest::TearDown();
  }
  // Creates every module and runs the delayed start-up.
  void Start() {
    Modules->CreateAll();
    ASSERT_NE(MainFrm, nullptr);
    Clock.AdvanceMs(300);
    ovra::platform::FireDueTimers();
    ASSERT_NE(MainFrm->GetRangeView(0), nullptr);
    TScanner* s = GetScanner();
    ASSERT_NE(s, nullptr);
    auto chained = s->OnSweepComplete;
    s->OnSweepComplete = [this, chained](TFObject* sender) {
      ++Sweeps;
      if (chained) chained(sender);
    };
  }
  // Before Start: the settings and the simulator's rig of n analyzers of
  // the model (serial numbers from 100, device the rig lines of each
  // analyzer's device under test): a channel of n ports.
  void WriteAnalyzers(int n, int model = 0, const std::string& device = "") {
    const std::string system = dir_.Path() + "System";
    ovra::platform::ForceDirectories(system);
    ovra::platform::WriteFileAtomic(system + "/Setup.dat", "[Common]\r\nModelIndex=" + std::to_string(model) +
                                                               "\r\nAnalyzerCount=" + std::to_string(n) + "\r\n");
    std::string rig = "[Rig]\r\nSpeed=Fast\r\n";
    for (int i = 0; i < n; ++i)
      rig += "[Analyzer " + std::to_string(i) + "]\r\nModel=" + std::to_string(model) +
             "\r\nSerial=" + std::to_string(100 + i) + "\r\n" + device;
    ovra::platform::WriteFileAtomic(system + "/SimRig.ini", rig);
  }
  // Before Start: analyzers 1001 and 1002 configured, 2101 and 2102 on the
  // rig, so that none of the program's analyzers is attached.
  void WriteOtherAnalyzers() {
    const std::string system = dir_.Path() + "System";
    ovra::platform::ForceDirectories(system);
    ovra::platform::WriteFileAtomic(
        system + "/Setup.dat",
        "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\nAnalyzerSerial0=1001\r\nAnalyzerSerial1=1002\r\n");
    ovra::platform::WriteFileAtomic(
        system + "/SimRig.ini",
        "[Rig]\r\nSpeed=Fast\r\n[Analyzer 0]\r\nModel=0\r\nSerial=2101\r\n[Analyzer 1]\r\nModel=0\r\nSerial=2102\r\n");
  }
  bool Until(const std::function<bool()>& pred) { return PumpUntil(pred); }
  // Waits for n more complete sweeps.
  bool SweepsMore(int n) {
    const int target = Sweeps + n;
    return Until([&] { return Sweeps >= target; });
  }

  ovra::test::TempDir dir_;
  ovra::test::TempDir lockDir_;
  std::unique_ptr<TApplicationModules> Modules;
  int Sweeps = 0;

 private:
  TChannelServices savedChannel_;
  TEngineServices savedEngine_;
  TDisplayServices savedDisplay_;
};

}  // namespace app_test
