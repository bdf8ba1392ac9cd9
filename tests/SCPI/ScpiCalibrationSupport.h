#pragma once
// The running program on two simulated analyzers for the calibration
// commands: the rig's terminations swapped as a technician swaps standards,
// the two analyzers joined by a line, and the corrected readings of the
// channel compared with the simulated devices.
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerUnit.h"
#include "platform/qt/Timers.h"
#include "platform/usbsim/SimDut.h"
#include "support/TempDir.h"

namespace scpi_test {

inline std::string Real(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.9E", v);
  return buf;
}

// Numbers of an ASCII array reply.
inline std::vector<double> Numbers(const std::string& reply) {
  std::vector<double> out;
  size_t from = 0;
  while (from < reply.size()) {
    size_t comma = reply.find(',', from);
    if (comma == std::string::npos) comma = reply.size();
    out.push_back(std::stod(reply.substr(from, comma - from)));
    from = comma + 1;
  }
  return out;
}

class ScpiCalibrationTest : public ScpiProgramTest {
 protected:
  // The rig: two analyzers of model 0, each ending in an open port; with a
  // rig text of its own (a module), that rig.
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("System"));
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n");
    if (!RigText().empty()) ovra::test::WriteFileBytes(dir_.File("System/SimRig.ini"), RigText());
    ScpiProgramTest::SetUp();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    Rig = Modules->Rig();
    ASSERT_NE(Rig, nullptr);
    View = MainFrm->GetRangeView(0);
    R = View->GetRange();
    Store = View->GetCalibr();
    ASSERT_NE(Store, nullptr);
    // The fake clock moves on while the event loop runs, so that the wait
    // form's gauge timer (which notices a lost analyzer) and the module's
    // settling waits come due.
    Ticker = std::make_unique<QTimer>();
    QObject::connect(Ticker.get(), &QTimer::timeout, [this] {
      WatchTheWait();
      Clock.AdvanceMs(20);
      ovra::platform::FireDueTimers();
    });
    Ticker->start(2);
    // A small grid keeps the sweeps short.
    R->SetPointCount(Points);
    ASSERT_EQ(R->Count(), Points);
  }
  void TearDown() override {
    Ticker.reset();
    ScpiProgramTest::TearDown();
  }
  virtual std::string RigText() const { return {}; }
  // A measurement still waiting after kWaitBoundS seconds of real time (a
  // sweep that never completes) fails the test and is cancelled, so that
  // the command returns instead of the test hanging.
  void WatchTheWait() {
    const bool waiting = WaitFormInstance && WaitFormInstance->IsModal();
    const auto now = std::chrono::steady_clock::now();
    if (!waiting) {
      WaitSince.reset();
      return;
    }
    if (!WaitSince) WaitSince = now;
    if (now - *WaitSince < std::chrono::seconds(kWaitBoundS)) return;
    ADD_FAILURE() << "a measurement waited " << kWaitBoundS << " s for its sweep: cancelled";
    WaitSince.reset();
    WaitFormInstance->Cancel();
  }
  static constexpr int kWaitBoundS = 20;
  std::optional<std::chrono::steady_clock::time_point> WaitSince;

  std::vector<std::string> TakeErrors(TClient& c) {
    auto e = c.Errors();
    c.Session->ClearErrorQueue();
    return e;
  }
  void Terminate(int port, std::shared_ptr<const ovra::usbsim::ISimOnePort> dut) { Rig->SetDut(port, std::move(dut)); }
  // The line is put in (and taken out) between sweeps: the simulator pairs
  // the passes of two analyzers joined in the middle of one only later.
  void JoinPorts(std::shared_ptr<const ovra::usbsim::ISimTwoPort> net) {
    BetweenSweeps([&] { Rig->ConnectTwoPort(0, 1, std::move(net)); });
  }
  void SeparatePorts() {
    BetweenSweeps([&] {
      Rig->DisconnectPort(0);
      Rig->DisconnectPort(1);
    });
  }
  void BetweenSweeps(const std::function<void()>& change) {
    TScanner* s = GetScanner();
    const int32_t mode = s->FTriggerMode;
    s->SetTriggerMode(0);
    change();
    s->SetTriggerMode(mode);
  }
  // Acquires SHORT, OPEN and LOAD at a port (1..16), swapping them on the
  // rig; the errors queued.
  std::vector<std::string> AcquireOnePort(TClient& c, int port) {
    const std::string p = std::to_string(port);
    Terminate(port - 1, ovra::usbsim::SimShort());
    c.Write("SENS1:CORR:COLL:ACQ:SHOR " + p + "\n");
    Terminate(port - 1, ovra::usbsim::SimOpen());
    c.Write("SENS1:CORR:COLL:ACQ:OPEN " + p + "\n");
    Terminate(port - 1, ovra::usbsim::SimLoad());
    c.Write("SENS1:CORR:COLL:ACQ:LOAD " + p + "\n");
    return TakeErrors(c);
  }
  // Lets the channel sweep on until two more sweeps completed.
  void FreshSweeps() { ASSERT_TRUE(SweepsMore(2)); }
  // The worst distance of the corrected reflection at port index p from
  // the termination's value.
  double ReflectionError(int32_t p, const ovra::usbsim::ISimOnePort& dut) const {
    double worst = 0.0;
    for (int32_t k = 0; k < R->Count(); ++k) {
      const TComplex want = dut.Reflection(R->Ports[static_cast<size_t>(p)]->GetRawPointFrequency(k));
      worst = std::max(worst, CAbs(R->GetCorrectedData(p, p, k) - want));
    }
    return worst;
  }
  // The worst distance of the corrected transmission magnitude (r, s)
  // from the two-port's.
  double TransmissionError(int32_t r, int32_t s, const ovra::usbsim::ISimTwoPort& dut) const {
    double worst = 0.0;
    for (int32_t k = 0; k < R->Count(); ++k) {
      const auto sp = dut.S(R->Ports[static_cast<size_t>(s)]->GetRawPointFrequency(k));
      worst = std::max(worst, std::fabs(CAbs(R->GetCorrectedData(r, s, k)) - CAbs(sp[1])));
    }
    return worst;
  }

  // Through a full two-port correction of ports 1 and 2: a lossy line
  // between them read in both directions, then a termination of port 2.
  void ExpectLineAndTerminationReadBack() {
    const ovra::usbsim::TSimThru line(0.3e-9, 3.0);
    JoinPorts(std::make_shared<ovra::usbsim::TSimThru>(line));
    FreshSweeps();
    EXPECT_LT(TransmissionError(1, 0, line), 5e-3);
    EXPECT_LT(TransmissionError(0, 1, line), 5e-3);
    SeparatePorts();
    const ovra::usbsim::TSimRlc dut(20.0, 3e-9, 0.0, false);
    Terminate(1, std::make_shared<ovra::usbsim::TSimRlc>(dut));
    FreshSweeps();
    EXPECT_LT(ReflectionError(1, dut), 1e-4);
  }

  static constexpr int32_t Points = 51;
  std::unique_ptr<QTimer> Ticker;
  std::shared_ptr<ovra::usbsim::TSimRig> Rig;
  TRangeView* View = nullptr;
  TMultyRange* R = nullptr;
  TCalibr* Store = nullptr;
};

}  // namespace scpi_test
