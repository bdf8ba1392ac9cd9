// The bus's single sweep on the running program (simulated analyzers): a
// call that another call of the bus, or an SCPI client, cut short fails
// with the reason, naming what stopped it; never success for a sweep that
// did not complete.
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "AutomationProgramSupport.h"
#include "SCPI/DeviceFunctionsUnit.h"
#include "app/WaitFormUnit.h"
#include "platform/Waits.h"
#include "../SCPI/ScpiSessionSupport.h"

using namespace tlb_test;

namespace {

class AutomationStoppedWaits : public AutomationProgramTest {
 protected:
  void TearDown() override {
    if (Modules && Modules->Rig()) Modules->Rig()->SetMeasureStall(0, false);
    AutomationProgramTest::TearDown();
  }
  // The bus's SINGle, with stop run on the event loop once its sweep
  // measures (the analyzer stalled, so that it cannot complete first).
  TResult SingleWithAStop(const std::function<void()>& stop) {
    Modules->Rig()->SetMeasureStall(0, true);
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stopped || GetScanner()->GetSweepState() != 2) return;
      stopped = true;
      stop();
      Modules->Rig()->SetMeasureStall(0, false);
    });
    poll.start(1);
    const TResult r = Root.Child("TRIGger").Child("SEQuence").Call("SINGle");
    EXPECT_TRUE(stopped);
    return r;
  }
};

const HRESULT kExecutionError = MakeResult(0x800402C8u);

}  // namespace

TEST_F(AutomationStoppedWaits, ASingleSweepAnotherCallStoppedFailsNamingTheCall) {
  ASSERT_TRUE(BusSourceWaiting());
  TObject other = Root.Child("TRIGger").Child("SEQuence");
  const TResult r = SingleWithAStop([&] { EXPECT_EQ(other.Put("SOURce", TVariant::Text("INT")).Hr, S_OK); });
  EXPECT_EQ(r.Hr, kExecutionError);
  EXPECT_EQ(r.Description(),
            "Execution error: the single sweep was stopped before it completed: a client of the automation bus called "
            "TRIGger.SEQuence.SOURce");
}

TEST_F(AutomationStoppedWaits, ASingleSweepAnScpiClientStoppedFailsNamingTheCommand) {
  ASSERT_TRUE(BusSourceWaiting());
  scpi_test::TClient client;
  const TResult r = SingleWithAStop([&] { client.Write("ABOR\n"); });
  EXPECT_EQ(r.Hr, kExecutionError);
  EXPECT_EQ(r.Description(), "Execution error: the single sweep was stopped before it completed: another client sent ABORt");
}

// An SCPI client's acquisition of a standard that comes while the bus's
// single sweep measures stops that sweep: the call fails at once, naming
// the client's command, while the acquisition still measures; the client
// reads "1" once its standard is filed. (A step that finds the call still
// waiting while the acquisition measures lets the acquisition go, so that
// the test ends and says so.)
TEST_F(AutomationStoppedWaits, AnAcquisitionInsideTheSingleSweepEndsItAtOnceAndGoesOn) {
  ASSERT_TRUE(BusSourceWaiting());
  scpi_test::TClient client;
  client.Session->UpdateSweepWait();
  Modules->Rig()->SetMeasureStall(0, true);
  bool calling = false, sent = false, held = false;
  int heldPolls = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!calling || sent || GetScanner()->GetSweepState() != 2) return;
    sent = true;
    client.Write("SENS1:CORR:COLL:OPEN 1;*OPC?\n");
  });
  // A timer of its own: the command runs inside the first one's slot,
  // which Qt does not enter again meanwhile.
  QTimer rescue;
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (!calling || !sent) return;
    if (!held && WaitFormInstance && WaitFormInstance->IsModal() && ++heldPolls > 20) {
      held = true;
      Modules->Rig()->SetMeasureStall(0, false);
    }
  });
  poll.start(1);
  rescue.start(1);
  calling = true;
  const TResult r = Root.Child("TRIGger").Child("SEQuence").Call("SINGle");
  calling = false;
  const bool acquiring = WaitFormInstance && WaitFormInstance->IsModal();
  Modules->Rig()->SetMeasureStall(0, false);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(held) << "the call's answer waited for the acquisition";
  EXPECT_TRUE(acquiring);
  EXPECT_EQ(r.Hr, kExecutionError);
  EXPECT_EQ(r.Description(),
            "Execution error: the single sweep was stopped before it completed: another client sent "
            "SENSe:CORRection:COLLect:ACQuire:OPEN");
  // The client's parked command goes on with its acquisition.
  ASSERT_TRUE(Until([&] {
    if (client.Session->Parked() && ovra::platform::WaitsRunning() == 0) client.Session->ContinueInput();
    return !client.Session->Parked();
  }));
  EXPECT_EQ(client.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(client.Errors().empty());
}

// Undisturbed, it succeeds once the channel is measured.
TEST_F(AutomationStoppedWaits, AnUndisturbedSingleSweepSucceeds) {
  ASSERT_TRUE(BusSourceWaiting());
  const int sweeps = Sweeps;
  EXPECT_EQ(Root.Child("TRIGger").Child("SEQuence").Call("SINGle").Hr, S_OK);
  EXPECT_GT(Sweeps, sweeps);
}
