// The bus's single sweep on the running program (simulated analyzers): a
// call that another call of the bus, or an SCPI client, cut short fails
// with the reason, naming what stopped it; never success for a sweep that
// did not complete.
#include <QTimer>

#include <functional>
#include <string>

#include "AutomationProgramSupport.h"
#include "SCPI/DeviceFunctionsUnit.h"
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

// Undisturbed, it succeeds once the channel is measured.
TEST_F(AutomationStoppedWaits, AnUndisturbedSingleSweepSucceeds) {
  ASSERT_TRUE(BusSourceWaiting());
  const int sweeps = Sweeps;
  EXPECT_EQ(Root.Child("TRIGger").Child("SEQuence").Call("SINGle").Hr, S_OK);
  EXPECT_GT(Sweeps, sweeps);
}
