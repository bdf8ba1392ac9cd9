// Calibration commands meeting faults on the running program: an analyzer
// unplugged in the middle of an acquisition, a cancelled wait, a second
// acquisition asked for while one runs, a reset and a disconnect from
// another session meanwhile. Each ends cleanly, tells its client, files
// nothing half-measured and leaves the instrument sweeping.
#include <QTimer>

#include <functional>

#include "ScpiCalibrationSupport.h"
#include "app/WaitFormUnit.h"

using namespace scpi_test;

namespace {

// What a client hears of an acquisition that something stopped: what did,
// and that nothing was filed.
std::string NotFiled(const std::string& cause) {
  return "-200, Execution error: the measurement of the standard was stopped before it completed: " + cause +
         "; nothing was filed";
}
// The wait form's Cancel (a person at the window).
const std::string kCancelled = NotFiled("an action at the window");

class ScpiCalibrationFaults : public ScpiCalibrationTest {
 protected:
  // Runs work inside the next measurement's wait: the analyzer of port 1
  // is stalled so that the wait lasts until work has run. Then the wait is
  // cancelled, or, with cancel false, left to end by itself (a wait still
  // running two seconds later is cancelled and marked hung).
  void DuringNextWait(std::function<void()> work, bool cancel = true) {
    Rig->SetMeasureStall(0, true);
    Inside = false;
    Hung = false;
    auto* poll = new QTimer(MainFrm);
    auto ticks = std::make_shared<int>(-1);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, work, cancel, ticks] {
      const bool waiting = WaitFormInstance && WaitFormInstance->IsModal();
      if (*ticks < 0) {
        // The work comes once the measurement's sweep runs (the stalled
        // analyzer holds it mid-sweep): a command before the sweep began
        // would only precede it.
        if (!waiting || GetScanner()->GetSweepState() == 0) return;
        *ticks = 0;
        Inside = true;
        work();
        if (!cancel) return;
      } else if (waiting && ++*ticks < 400) {
        return;
      }
      if (WaitFormInstance && WaitFormInstance->IsModal()) {
        Hung = !cancel;
        WaitFormInstance->Cancel();
      }
      poll->stop();
      poll->deleteLater();
    });
    poll->start(5);
  }
  void Unstall() {
    Rig->SetMeasureStall(0, false);
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  }
  static int RangeCount() {
    int n = 0;
    for (TFObject* child : GetScanner()->Children) n += dynamic_cast<TMultyRange*>(child) != nullptr;
    return n;
  }
  bool Inside = false;
  bool Hung = false;
};

TEST_F(ScpiCalibrationFaults, AnAnalyzerLostMidAcquisitionFilesNothing) {
  TClient& c = Connect();
  Terminate(0, ovra::usbsim::SimOpen());
  // The cable is pulled while the acquisition's sweep is under way (the
  // analyzer stalled, so that the sweep cannot finish first); the wait
  // notices it by itself.
  DuringNextWait([this] { Rig->Unplug(0); }, false);
  c.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n");
  EXPECT_TRUE(Inside);
  EXPECT_FALSE(Hung) << "the wait must end when its analyzer is gone";
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{NotFiled("the analyzer of port 1 was lost")});
  EXPECT_FALSE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_TRUE(Store->GetOpenData(0).empty());
  // Back again, the same command measures.
  Rig->SetMeasureStall(0, false);
  Rig->Replug(0);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  c.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_EQ(Store->GetOpenData(0).size(), static_cast<size_t>(Points));
}

TEST_F(ScpiCalibrationFaults, ACancelledWaitIsAnErrorAndTheSweepGoesOn) {
  TClient& c = Connect();
  DuringNextWait([] {});
  c.Write("SENS1:CORR:COLL:ACQ:SHOR 1\n");
  EXPECT_TRUE(Inside);
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{kCancelled});
  EXPECT_FALSE(Store->IsStandardMeasured(kStdShort, 0, 0));
  Unstall();
  EXPECT_TRUE(SweepsMore(2)) << "the channel sweeps again";
}

TEST_F(ScpiCalibrationFaults, OthersAreServedDuringAnAcquisitionWhileItsOwnLinesQueue) {
  TClient& a = Connect();
  TClient& b = Connect();
  std::string idnB, linesA = "none";
  std::vector<std::string> errorsB;
  size_t repliesA = 0;
  DuringNextWait([&] {
    // The acquiring session has not answered its next line yet.
    repliesA = a.Lines().size();
    idnB = b.Query("*IDN?");
    // A second acquisition while one runs: the calibration module's 200.
    b.Write("SENS1:CORR:COLL:ACQ:LOAD 1\n");
    errorsB = TakeErrors(b);
    // The other session may change the method meanwhile.
    b.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  });
  a.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n*IDN?\n");
  EXPECT_TRUE(Inside);
  EXPECT_EQ(repliesA, 0u) << "the line after the acquisition waited";
  EXPECT_EQ(a.Lines().size(), 1u) << "and ran afterwards";
  EXPECT_FALSE(idnB.empty());
  EXPECT_NE(idnB, "<no reply>");
  EXPECT_EQ(errorsB, std::vector<std::string>{"-200, Execution error"});
  EXPECT_EQ(TakeErrors(a), std::vector<std::string>{kCancelled}) << "cancelled";
  EXPECT_FALSE(Store->IsStandardMeasured(kStdLoad, 0, 0));
  EXPECT_EQ(a.Query("SENS1:CORR:COLL:METH:TYPE?"), "SOLT1");
  Unstall();
  // Nothing is left locked: the next acquisition measures.
  Terminate(0, ovra::usbsim::SimLoad());
  a.Write("SENS1:CORR:COLL:ACQ:LOAD 1\n");
  EXPECT_TRUE(TakeErrors(a).empty());
  EXPECT_TRUE(Store->IsStandardMeasured(kStdLoad, 0, 0));
}

TEST_F(ScpiCalibrationFaults, AResetFromAnotherSessionEndsTheAcquisition) {
  TClient& a = Connect();
  TClient& b = Connect();
  R->SetPointCount(31);
  const int ranges = RangeCount();
  DuringNextWait(
      [&] {
        b.Write("*RST\n");
        Rig->SetMeasureStall(0, false);
      },
      false);
  a.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n");
  EXPECT_TRUE(Inside);
  EXPECT_FALSE(Hung) << "the reset took the scanner from the wait: it must end the wait";
  EXPECT_EQ(TakeErrors(a), std::vector<std::string>{NotFiled("another client sent *RST")});
  EXPECT_TRUE(TakeErrors(b).empty());
  EXPECT_FALSE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  // The preset took effect: the default grid, and the trigger in hold.
  Unstall();
  TMultyRange* range = MainFrm->GetRangeView(0)->GetRange();
  EXPECT_NE(range->Count(), 31);
  // The copy the measurement swept is gone, and the channel takes part
  // in the sweep again.
  EXPECT_EQ(RangeCount(), ranges);
  EXPECT_TRUE(range->Active);
  b.Write("TRIG:SING\n");
  EXPECT_TRUE(SweepsMore(1));
}

// Another client's command that stops the acquisition's sweep: whether it
// starts the sweep again (an abort in continuous mode), leaves it held or
// waiting for a trigger nobody sends, the acquisition ends at once, files
// nothing and names the command; the client's next "*OPC?" is refused once.
struct TAcquisitionStop {
  const char* Name;
  const char* Command;
  const char* Cause;
};

void PrintTo(const TAcquisitionStop& c, std::ostream* os) { *os << c.Name; }

class ScpiAcquisitionStopped : public ScpiCalibrationFaults, public ::testing::WithParamInterface<TAcquisitionStop> {};

TEST_P(ScpiAcquisitionStopped, TheAcquisitionEndsNamingTheCommandAndFilesNothing) {
  const TAcquisitionStop& stop = GetParam();
  TClient& a = Connect();
  TClient& b = Connect();
  DuringNextWait(
      [&] {
        b.Write(std::string(stop.Command) + "\n");
        Rig->SetMeasureStall(0, false);
      },
      false);
  a.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n*OPC?\n*OPC?\n");
  EXPECT_TRUE(Inside);
  EXPECT_FALSE(Hung) << "the acquisition was left waiting";
  EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"}) << "one *OPC? refused, the next answered";
  const std::string error = NotFiled(stop.Cause);
  EXPECT_EQ(TakeErrors(a), (std::vector<std::string>{error, error}));
  EXPECT_TRUE(TakeErrors(b).empty());
  EXPECT_FALSE(Store->IsStandardMeasured(kStdOpen, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ScpiAcquisitionStopped,
    ::testing::Values(TAcquisitionStop{"AbortRestarts", "ABOR", "another client sent ABORt"},
                      TAcquisitionStop{"Hold", "INIT:CONT OFF", "another client sent INITiate:CONTinuous"},
                      TAcquisitionStop{"BusTrigger", "TRIG:SOUR BUS", "another client sent TRIGger:SEQuence:SOURce"},
                      // The channel's stimulus changes under the measurement:
                      // what it measures would be filed for points the
                      // channel no longer has.
                      TAcquisitionStop{"Points", "SENS1:SWE:POIN 101", "another client sent SENSe:SWEep:POINts"},
                      TAcquisitionStop{"Span", "SENS1:FREQ:STOP 2E9", "another client sent SENSe:FREQuency:STOP"}),
    [](const ::testing::TestParamInfo<TAcquisitionStop>& info) { return std::string(info.param.Name); });

TEST_F(ScpiCalibrationFaults, TheAcquiringClientLeavesMidAcquisition) {
  TClient& a = Connect();
  bool alive = true;
  DuringNextWait([&] {
    a.Connection.IsConnected = false;
    alive = a.Session->Disconnect();
  });
  Terminate(0, ovra::usbsim::SimOpen());
  const bool receiving = a.Write("SENS1:CORR:COLL:ACQ:OPEN 1;:SENS1:CORR:COLL:ACQ:LOAD 1\n");
  EXPECT_TRUE(Inside);
  EXPECT_FALSE(alive) << "the session is dispatching: it stays until the command returns";
  EXPECT_FALSE(receiving) << "then its owner destroys it";
  EXPECT_FALSE(Store->IsStandardMeasured(kStdLoad, 0, 0)) << "the rest of the message is dropped";
  a.Session.reset();
  Unstall();
  EXPECT_TRUE(SweepsMore(1));
}

}  // namespace
