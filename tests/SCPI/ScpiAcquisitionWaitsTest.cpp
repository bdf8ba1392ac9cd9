// A standard's acquisition is a wait like every other, on the running
// program (two simulated analyzers, the bus trigger, continuous sweeping):
// - begun inside another client's wait, it starts at once (its sweep stops
//   the sweep the other waits for, or brings the state it waits for), and
//   the other client's answer comes then, not when the acquisition ends;
//   the acquisition goes on and its client reads "1" once the standard is
//   filed;
// - a client's wait that begins inside an acquisition parks: the
//   acquisition's client reads "1" once its standard is filed, and the
//   other client once its own work is settled.
// The sweeps are held measuring (the analyzer of port 1 stalled). The steps
// run from a timer, in whichever loop runs; a step that finds an answer
// held by someone else's work lets that work go, so that the test ends and
// says so.
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SCPI/TriggerOperations.h"
#include "ScpiHeldSweepSupport.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "hardware/FakePowerMeterLib.h"
#include "hardware/PowerMeter.h"
#include "platform/Waits.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace scpi_test;

namespace {

class ScpiAcquisitionWaits : public ScpiHeldSweepTest {
 protected:
  void SetUp() override {
    ScpiHeldSweepTest::SetUp();
    if (HasFatalFailure()) return;
    // The test's sessions are served as the server serves its own: a
    // parked one after each pass of the waits running.
    OnParkedWaitsTurn(this, [this] {
      if (RemoteWaitsRunning() == 0) return;
      for (const auto& c : Clients)
        if (c->Session->Parked() && !c->Session->Dispatching()) c->Session->ContinueInput();
    });
    GetScanner()->SetTriggerSourceText("BUS");
    GetScanner()->SetTriggerMode(2);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 1; }));
    QObject::connect(&Poll, &QTimer::timeout, [this] {
      if (Step) Step();
    });
    Poll.start(1);
    // A timer of its own: a command the step sends runs inside its slot,
    // which Qt does not enter again meanwhile.
    QObject::connect(&RescuePoll, &QTimer::timeout, [this] {
      if (Rescue) Rescue();
    });
    RescuePoll.start(1);
  }
  void TearDown() override {
    Poll.stop();
    RescuePoll.stop();
    Step = nullptr;
    Rescue = nullptr;
    OnParkedWaitsTurn(this, nullptr);
    HoldSweep(false);
    ScpiHeldSweepTest::TearDown();
  }
  void AtWaitPass() override {}
  static bool Measuring() { return GetScanner()->GetSweepState() == 2; }
  // A standard's sweep runs under the wait form.
  static bool Acquiring() { return WaitFormInstance && WaitFormInstance->IsModal(); }
  static bool Filed(int32_t standard) {
    const TCalibr* store = MainFrm->GetRangeView(0)->GetCalibr();
    return store && store->IsStandardMeasured(standard, 0, 0);
  }
  // Parked clients take their turns (once no wait runs, from the loop, as
  // the server gives them) until none is parked and no work is left.
  bool Settle() {
    return Until([this] {
      bool parked = false;
      for (const auto& c : Clients) {
        if (c->Session->Parked() && !c->Session->Dispatching() && RemoteWaitsRunning() == 0)
          c->Session->ContinueInput();
        parked = parked || c->Session->Parked();
      }
      return !parked && ovra::platform::UnfinishedWaitWorks() == 0;
    });
  }

  // Channel 1 sweeps 3 points and its first trace measures power, read from
  // the simulated sensor (1 mW, its reading at the third look). The trace,
  // once the meter is ready and the sweep waits for its trigger; else none.
  TMeasurement* MeasurePower(ovra::test::FakePowerMeterLib& sensor, TClient& c) {
    EXPECT_TRUE(sensor.Ok()) << sensor.Path();
    EXPECT_NE(PowerMeter, nullptr);
    if (!sensor.Ok() || !PowerMeter) return nullptr;
    sensor.Reset();
    sensor.Set("polls", "3");
    sensor.Set("power_w", "0.001");
    Rsnrpz->SetLibraryName(OVRA_FAKE_RSNRPZ);
    PowerMeter->PowerMeterType = 0;
    c.Write("SENS1:SWE:POIN 3\n");
    TMeasurement* trace = GetMeasureList(MainFrm->GetRangeView(0)->Traces())->GetItem(0);
    EXPECT_NE(trace, nullptr);
    if (!trace) return nullptr;
    trace->SetMeasMode(3);
    const bool ready = Until([] { return PowerMeter->State() == 1 && GetScanner()->GetSweepState() == 1; });
    EXPECT_TRUE(ready) << PowerMeter->StatusText();
    return ready ? trace : nullptr;
  }

  QTimer Poll;
  std::function<void()> Step;
  // Lets a held wait go (the fault), so that the test ends and says so.
  QTimer RescuePoll;
  std::function<void()> Rescue;
};

// Client a waits in one of the three forms; client b's acquisition comes
// while a's sweep measures (or, for a's wait for MEAS, while the sweep
// waits for its trigger). The acquisition stops a's sweep, naming b's
// command (or its sweep brings MEAS): a reads its answer at once, while
// b's acquisition still measures.
struct TInside {
  const char* Wait;
  bool MeasuringFirst;  // b comes once a's own sweep measures
  const char* Acquire;
  int32_t Standard;
  std::vector<std::string> Lines;  // a's replies
  std::vector<std::string> Errors;  // a's errors
};

void PrintTo(const TInside& k, std::ostream* os) { *os << '"' << k.Wait << "\" / \"" << k.Acquire << '"'; }

const TInside kInside[] = {
    {"TRIG:SING;*OPC?\n", true, "SENS1:CORR:COLL:OPEN 1;*OPC?\n", kStdOpen, {},
     {"-200, Execution error: the single sweep was stopped before it completed: another client sent "
      "SENSe:CORRection:COLLect:ACQuire:OPEN"}},
    {"*TRG;:TRIG:WAIT WAIT;*OPC?\n", true, "SENS1:CORR:COLL:SHOR 1;*OPC?\n", kStdShort, {},
     {"-200, Execution error: the wait for the trigger state WAIT ended: the sweep it waited for was stopped before "
      "it completed: another client sent SENSe:CORRection:COLLect:ACQuire:SHORt"}},
    {"TRIG:WAIT MEAS;*OPC?\n", false, "SENS1:CORR:COLL:LOAD 1;*OPC?\n", kStdLoad, {"1"}, {}},
};

class ScpiAcquisitionInsideAWait : public ScpiAcquisitionWaits, public ::testing::WithParamInterface<TInside> {};

TEST_P(ScpiAcquisitionInsideAWait, TheWaitIsAnsweredWhenItsOwnWorkIsSettledAndTheAcquisitionGoesOn) {
  const TInside& k = GetParam();
  TClient& a = Connect();
  TClient& b = Connect();
  bool sent = false, held = false;
  int heldPolls = 0;
  Step = [&] {
    if (sent || !a.Session->Dispatching() || (k.MeasuringFirst && !Measuring())) return;
    sent = true;
    b.Write(k.Acquire);
  };
  Rescue = [&] {
    // The fault: a still waits while b's acquisition measures.
    if (sent && !held && a.Session->Dispatching() && Acquiring() && ++heldPolls > 20) {
      held = true;
      HoldSweep(false);
    }
  };
  HoldSweep(true);
  a.Write(k.Wait);
  const bool acquiring = Acquiring();
  ASSERT_TRUE(sent) << "a never waited";
  EXPECT_FALSE(held) << "a's answer waited for b's acquisition";
  EXPECT_TRUE(acquiring) << "b's acquisition did not go on";
  EXPECT_EQ(a.Lines(), k.Lines);
  EXPECT_EQ(a.Errors(), k.Errors);
  EXPECT_TRUE(b.Lines().empty());

  // b's acquisition completes; its standard is filed and b reads "1".
  Step = nullptr;
  Rescue = nullptr;
  HoldSweep(false);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(b.Errors().empty());
  EXPECT_TRUE(Filed(k.Standard));
  EXPECT_FALSE(Acquiring());
}

INSTANTIATE_TEST_SUITE_P(Forms, ScpiAcquisitionInsideAWait, ::testing::ValuesIn(kInside));

// The other way round: b's acquisition measures, and a's wait for HOLD
// (which the acquisition's end brings: it stops its sweep) begins inside
// it and parks. b reads "1" once its standard is filed, never held by a's
// wait (which, run inside the acquisition, would wait for a hold that only
// the acquisition's return brings); a reads "1" once the state has come.
TEST_F(ScpiAcquisitionWaits, AWaitThatBeginsInsideAnAcquisitionNeverHoldsItsAnswer) {
  TClient& a = Connect();
  TClient& b = Connect();
  bool sent = false;
  std::string held;  // what held b's answer
  int heldPolls = 0;
  QElapsedTimer sinceSent;
  Step = [&] {
    if (sent || !Acquiring()) return;
    sent = true;
    sinceSent.start();
    a.Write("TRIG:WAIT HOLD;*OPC?\n");
    HoldSweep(false);
  };
  Rescue = [&] {
    if (!sent || !held.empty() || !b.Session->Dispatching()) return;
    // A parked wait runs no loop of its own: a timer that fires while a's
    // command runs, with b's acquisition measuring, fires inside a's wait.
    if (a.Session->Dispatching() && Acquiring() && ++heldPolls > 20)
      held = "a's wait ran inside b's acquisition instead of parking";
    // Whatever else holds b's answer: it never takes seconds.
    else if (sinceSent.elapsed() > 5000)
      held = "b's answer did not come within 5 s of a's wait";
    if (held.empty()) return;
    // Let everything go so that the test ends and says so: the sweep, and
    // a (it leaves, so its wait ends and the acquisition can return).
    HoldSweep(false);
    if (a.Session->Dispatching()) a.Session->Disconnect();
  };
  HoldSweep(true);
  b.Write("SENS1:CORR:COLL:OPEN 1;*OPC?\n");
  ASSERT_TRUE(sent) << "b's acquisition never measured";
  EXPECT_TRUE(held.empty()) << held;
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(b.Errors().empty());
  EXPECT_TRUE(Filed(kStdOpen));

  Step = nullptr;
  Rescue = nullptr;
  ASSERT_TRUE(Settle());
  EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(a.Errors().empty());
}

// A power meter's reading is a wait too. One analyzer; channel 1's trace
// measures power (the meter is read at each of its 3 points: a simulated
// sensor that has its reading at the third look); a's "*TRG" starts the
// sweep, a trigger and no wait. While the meter is read, where no client
// waits, b's "TRIG:WAIT WAIT;*OPC?" begins: it parks, the readings and the
// sweep go on, and b reads "1" once the sweep's end brings the state. Run
// inside the reading, b's wait would hold the reading, and with it the
// sweep whose end it waits for.
class ScpiPowerReadingWaits : public ScpiAcquisitionWaits {
 protected:
  ScpiPowerReadingWaits() { Analyzers = 1; }
};

TEST_F(ScpiPowerReadingWaits, AWaitThatBeginsWhileAPowerMeterIsReadParks) {
  ovra::test::FakePowerMeterLib sensor{OVRA_FAKE_RSNRPZ};
  TClient& a = Connect();
  TClient& b = Connect();
  TMeasurement* trace = MeasurePower(sensor, a);
  ASSERT_NE(trace, nullptr);
  const long long looksBefore = sensor.Counter("polls");

  bool sent = false;
  std::string held;  // what held the reading
  int heldPolls = 0;
  QElapsedTimer sinceSent;
  Step = [&] {
    if (sent || !PowerMeter->Measuring() || a.Session->Dispatching()) return;
    sent = true;
    sinceSent.start();
    b.Write("TRIG:WAIT WAIT;*OPC?\n");
  };
  Rescue = [&] {
    if (!sent || !held.empty() || !b.Session->Dispatching()) return;
    // A parked wait runs no loop of its own: a timer that fires while b's
    // command runs, with the meter being read, fires inside b's wait.
    if (PowerMeter->Measuring() && ++heldPolls > 20)
      held = "b's wait ran inside the meter's reading instead of parking";
    else if (sinceSent.elapsed() > 5000)
      held = "b's answer did not come within 5 s";
    // b leaves: its wait ends, and the reading can return.
    if (!held.empty()) b.Session->Disconnect();
  };
  a.Write("*TRG\n");
  ASSERT_TRUE(Until([&] { return sent; })) << "the meter was never read";
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(held.empty()) << held;
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(b.Errors().empty());
  EXPECT_TRUE(a.Errors().empty());
  // Every point of the sweep read the meter, three looks each.
  EXPECT_GE(sensor.Counter("polls") - looksBefore, 9);
  Step = nullptr;
  Rescue = nullptr;
  trace->SetMeasMode(0);
}

// A power trace on an instrument of two analyzers sweeps like any other:
// channel 1's trace measures power (the simulated sensor has its reading of
// 1 mW at the third look); after "*TRG" every point of the trace is read
// and the sweep ends, back to WAIT for the next trigger, within seconds.
TEST_F(ScpiAcquisitionWaits, APowerTraceOnTwoAnalyzersIsReadWholeAndTheSweepEnds) {
  ovra::test::FakePowerMeterLib sensor{OVRA_FAKE_RSNRPZ};
  TClient& a = Connect();
  TMeasurement* trace = MeasurePower(sensor, a);
  ASSERT_NE(trace, nullptr);
  TMultyRange* range = MainFrm->GetRangeView(0)->GetRange();
  ASSERT_NE(range, nullptr);
  ASSERT_EQ(range->Count(), 3);
  for (int32_t k = 0; k < range->Count(); ++k) range->Points[static_cast<size_t>(k)].MeasuredPower = -100.0;

  const auto read = [range] {
    int32_t n = 0;
    for (int32_t k = 0; k < range->Count(); ++k)
      if (std::fabs(range->Points[static_cast<size_t>(k)].MeasuredPower) < 1e-9) ++n;
    return n;
  };
  a.Write("*TRG\n");
  EXPECT_TRUE(app_test::PumpUntil([&] { return GetScanner()->GetSweepState() == 1 && read() == 3; }, 5000))
      << "5 s after the trigger: sweep state " << GetScanner()->GetSweepState() << ", " << read()
      << " of 3 points read";
  EXPECT_EQ(read(), 3);
  EXPECT_TRUE(a.Errors().empty());
  trace->SetMeasMode(0);
}

}  // namespace
