// The calibration measurements a client waits for, cut short by the
// program's end: the main window is closed (the shutdown then runs below
// the measurement, and what the measurement still uses, the calibration
// module's object, stays until it has returned), or another client sends
// "SYST:TERM" (the wait form closes as by Cancel, and the shutdown runs
// once the loops have returned), while the measurement runs under the wait
// form, the analyzers stalled so that only the end ends it. The client is not told that the measurement
// completed: the "*OPC?" behind the command is not answered, and its next
// line, received before the end, reads why.
#include <QTimer>

#include <ostream>
#include <string>
#include <vector>

#include "ScpiCalibrationSupport.h"
#include "ScpiSocketClient.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "calibration/Tavex/ECalUnit.h"
#include "platform/usbsim/SimECal.h"

using namespace scpi_test;

namespace {

struct TEndedMeasurement {
  const char* Command;
  const char* Told;
};

void PrintTo(const TEndedMeasurement& m, std::ostream* os) { *os << '"' << m.Command << '"'; }

class ScpiCalibrationAtTheEnd : public ScpiCalibrationTest, public ::testing::WithParamInterface<TEndedMeasurement> {
 protected:
  void SetUp() override {
    ScpiCalibrationTest::SetUp();
    if (HasFatalFailure()) return;
    // A module cabled to both analyzers, for its procedures.
    ovra::usbsim::TSimECalSpec spec;
    spec.Serial = "EC000778";
    Sim = ovra::usbsim::TSimECal::Plug(Rig, 2, spec, true);
    Sim->SetCable(0, 1);
    Sim->SetCable(1, 0);
    ASSERT_NE(MainFrm->GetECal(), nullptr);
    MainFrm->GetECal()->CheckDevice();
    ASSERT_TRUE(MainFrm->GetECal()->IsConnected());
    R->SetStartFrequency(10.0);
    R->SetStopFrequency(900.0);
  }
  void TearDown() override {
    Sim.reset();
    ScpiCalibrationTest::TearDown();
  }
  std::shared_ptr<ovra::usbsim::TSimECal> Sim;
};

TEST_P(ScpiCalibrationAtTheEnd, ACloseDuringTheMeasurementIsNoResult) {
  const TEndedMeasurement& m = GetParam();
  TClient& c = Connect();
  c.Write("SENS:CORR:COLL:ECAL:PATH 1,2;PATH 2,1\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  Rig->SetMeasureStall(0, true);
  Rig->SetMeasureStall(1, true);
  bool closed = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (closed || !WaitFormInstance || !WaitFormInstance->IsModal()) return;
    closed = true;
    MainFrm->close();
  });
  closer.start(1);
  c.Write(std::string(m.Command) + ";*OPC?\nSYST:ERR?\n");
  Rig->SetMeasureStall(0, false);
  Rig->SetMeasureStall(1, false);
  EXPECT_TRUE(closed) << "the measurement never waited";
  EXPECT_TRUE(MainFrm->FShuttingDown);
  EXPECT_EQ(c.Lines(), std::vector<std::string>{m.Told});
}

// Another client's "SYST:TERM" during the measurement: the waiting client
// (on the socket server, as the terminating one sees it) is told the same,
// also for a later "*OPC?", and nothing says that the measurement
// completed.
TEST_P(ScpiCalibrationAtTheEnd, ATerminateFromAnotherClientDuringTheMeasurementIsNoResult) {
  const TEndedMeasurement& m = GetParam();
  const uint16_t port = ListenOnAFreePort();
  ASSERT_NE(port, 0);
  TClient& c = Connect();
  c.Write("SENS:CORR:COLL:ECAL:PATH 1,2;PATH 2,1\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  Rig->SetMeasureStall(0, true);
  Rig->SetMeasureStall(1, true);
  TClient& other = Connect();
  bool terminated = false;
  QTimer ender;
  QObject::connect(&ender, &QTimer::timeout, [&] {
    if (terminated || !WaitFormInstance || !WaitFormInstance->IsModal()) return;
    terminated = true;
    other.Write("SYST:TERM\n");
  });
  ender.start(1);
  std::vector<std::string> lines;
  RunWhilePumping([&] {
    TSocketClient waiting;
    if (!waiting.Connect(port) || !waiting.Send(std::string(m.Command) + ";*OPC?\nSYST:ERR?\n*OPC?\nSYST:ERR?\n"))
      return;
    std::string line;
    while (lines.size() < 2 && waiting.ReadLine(line, 30000)) lines.push_back(line);
  });
  Rig->SetMeasureStall(0, false);
  Rig->SetMeasureStall(1, false);
  EXPECT_TRUE(terminated) << "the measurement never waited";
  // The loops have returned: the program entry runs the rest of the end.
  EndAfterTheLoops();
  EXPECT_TRUE(MainFrm->FShuttingDown);
  EXPECT_EQ(lines, (std::vector<std::string>{m.Told, m.Told}));
}

const TEndedMeasurement kMeasurements[] = {
    {"SENS1:CORR:COLL:ACQ:OPEN 1",
     "-200, The program is ending: the measurement of the standard was stopped before it completed; nothing was "
     "filed"},
    {"SENS1:CORR:COLL:ECAL:SOLT1 1",
     "-200, The program is ending: the automatic calibration was stopped before it completed"},
    {"SENS:CORR:COLL:ECAL:ORI:EXEC 1,2",
     "-200, The program is ending: the orientation of the calibration module was stopped before it completed"},
    {"SENS1:CORR:COLL:ECAL:CHEC:EXEC 1,2",
     "-200, The program is ending: the check of the calibration was stopped before it completed"},
};

std::string MeasurementName(const ::testing::TestParamInfo<TEndedMeasurement>& info) {
  static const char* const kNames[] = {"Standard", "AutomaticCalibration", "Orientation", "Check"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Measurements, ScpiCalibrationAtTheEnd, ::testing::ValuesIn(kMeasurements), MeasurementName);

}  // namespace
