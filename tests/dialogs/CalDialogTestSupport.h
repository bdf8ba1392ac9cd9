#pragma once
// What the tests of the calibration dialogs share: the program on
// simulated analyzers (one port each, joined by a thru when asked) with an
// automatic calibration module on the bus when asked, the standards
// presented on the analyzers' ports, the wait form scripted to finish or
// cancel its sweep, and the active channel's calibration store.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "DialogTestSupport.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/Timers.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimECal.h"
#include "platform/usbsim/SimRig.h"

namespace cal_dialog_test {

using namespace ovra::platform;
using ovra::usbsim::ISimOnePort;

class CalDialogTest : public dialog_test::DialogTest {
 protected:
  void TearDown() override {
    if (ViewProperties) ViewProperties->UseDigitalPanel = true;
    DialogTest::TearDown();
  }

  // The program on `analyzers` analyzers of model 1; moduleSection: the
  // rig file's text of an automatic calibration module ("" none), e.g.
  // "[ECal 2]\r\nType=0\r\nA=1\r\nB=0\r\n".
  void StartRig(int analyzers = 2, const std::string& moduleSection = "") {
    const std::string system = dir_.Path() + "System";
    ovra::platform::ForceDirectories(system);
    Write(system + "/Setup.dat",
          "[Common]\r\nModelIndex=1\r\nAnalyzerCount=" + std::to_string(analyzers) + "\r\n");
    std::string rig = "[Rig]\r\nSpeed=Fast\r\n";
    for (int i = 0; i < analyzers; ++i)
      rig += "[Analyzer " + std::to_string(i) + "]\r\nModel=1\r\nSerial=" + std::to_string(100 + i) + "\r\n";
    rig += moduleSection;
    Write(system + "/SimRig.ini", rig);
    Start();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    ASSERT_TRUE(SweepsTicking(1));
    // The ideal kit, as the simulator's open, short, load and thru.
    CalKitsModule->Kits->SelectKit(0);
  }

  // An automatic calibration module at device index 2, its ports cabled
  // to the analyzers given (-1: none), found by the module object.
  std::shared_ptr<ovra::usbsim::TSimECal> PlugModule(ovra::usbsim::TSimECalSpec spec = {},
                                                     std::array<int, 4> cables = {1, 0, -1, -1}) {
    auto m = ovra::usbsim::TSimECal::Plug(Rig(), 2, spec, true);
    for (int p = 0; p < 4; ++p)
      if (cables[static_cast<size_t>(p)] >= 0) m->SetCable(p, cables[static_cast<size_t>(p)]);
    ECal->CheckDevice();
    EXPECT_TRUE(Until([] { return ECal->IsConnected(); }));
    return m;
  }
  void UnplugModule(ovra::usbsim::TSimECal& m) {
    m.Unplug();
    ECal->CheckDevice();
    EXPECT_TRUE(Until([] { return !ECal->IsConnected(); }));
  }
  std::shared_ptr<ovra::usbsim::TSimRig> Rig() { return Modules->Rig(); }
  // Changes what the analyzers' ports end in between two sweeps, as a
  // hand on the bench would: a pass of the simulated analyzers that was
  // told of another cabling would wait for its other end for ever.
  void ChangeRig(const std::function<void()>& change) {
    TScanner* s = GetScanner();
    s->StopSweep();
    change();
    EXPECT_TRUE(Until([&] { return !s->AnyResyncPending() && !s->FResyncing; }));
    if (s->PrepareScanItem(0)) s->StartSweep(0);
  }
  // A one-port on an analyzer's port (a thru there is taken off).
  void Present(int port, std::shared_ptr<const ISimOnePort> dut) {
    ChangeRig([&] {
      Rig()->DisconnectPort(port);
      Rig()->SetDut(port, std::move(dut));
    });
  }
  void PresentThru(std::shared_ptr<const ovra::usbsim::ISimTwoPort> line =
                       std::make_shared<ovra::usbsim::TSimThru>(0.0, 0.0)) {
    ChangeRig([&] { Rig()->ConnectTwoPort(0, 1, std::move(line)); });
  }

  // The next wait form finishes its sweep (check runs first). A pass of
  // the simulated analyzers can stall now and then on a loaded machine: a
  // wait that does not end within 10 s is cancelled, as the user would,
  // and *finished tells (MeasureUntil measures again then).
  void WaitFinishes(std::function<void(TDialogForm&)> check = {}, bool* finished = nullptr) {
    Expect("TWaitFrm", [check, finished](TDialogForm& f) {
      if (check) check(f);
      const bool done = app_test::PumpUntil([&] { return f.ModalResult() != mrNone; }, 10000);
      if (!done) dynamic_cast<TWaitFrm&>(f).Cancel();
      if (finished) *finished = done && f.ModalResult() == mrOk;
    });
  }
  // Presses a measurement key (with waits wait forms) until measured()
  // holds, three times at most.
  bool MeasureUntil(QWidget* key, int waits, const std::function<bool()>& measured) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (int i = 0; i < waits; ++i) WaitFinishes();
      MouseDown(key);
      if (measured()) return true;
    }
    return false;
  }
  void WaitCancelled() {
    Expect("TWaitFrm", [](TDialogForm& f) { dynamic_cast<TWaitFrm&>(f).Cancel(); });
  }

  // Waits for n more complete sweeps while the program's clock and its
  // timers move on (the scanner's resynchronisation waits run on them).
  bool SweepsTicking(int n) {
    const int target = Sweeps + n;
    return Until([&] {
      Clock.AdvanceMs(20);
      FireDueTimers();
      return Sweeps >= target;
    });
  }

  static TCalibr& Store() { return *MainFrm->GetActiveRangeView()->GetCalibr(); }
  static TMultyRange* Range() { return MainFrm->GetActiveRange(); }

  static std::string Value(const QWidget& form, const std::string& row) {
    auto* p = Child<TLabelPanel>(form, ("pn" + row + "Value").c_str());
    return p ? p->Caption() : "<no " + row + ">";
  }
  static std::string Label(const QWidget& form, const std::string& row) {
    auto* p = Child<TLabelPanel>(form, ("pn" + row).c_str());
    return p ? p->Caption() : "<no " + row + ">";
  }
  static bool Seen(const QWidget* w) { return w && w->width() > 0 && w->height() > 0; }
  static uint32_t ColorOf(const QWidget& form, const char* name) {
    auto* p = Child<TPanel>(form, name);
    return p ? p->Color() : 0;
  }
};

}  // namespace cal_dialog_test
