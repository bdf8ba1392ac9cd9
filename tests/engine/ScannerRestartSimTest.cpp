// A sweep of several analyzers stopped midway and started again at once:
// the analyzers finish their resynchronisation one after the other. The
// start waits until the last one has echoed its marker (the marker would
// clear a synchronised start sent before it), and replies of an analyzer
// that is back in step are kept, not dropped, while another is not yet.
// A bus trigger taken in that moment waits the same way.
#include <chrono>
#include <thread>

#include "engine/ScannerSimSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class RestartSimTest : public ScannerSimTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  TMultyRange* ConnectChannel(int count, int32_t n) {
    for (int d = 0; d < count; ++d) Plug(d, 300 + static_cast<uint32_t>(d));
    device_->AnalyzerCount = count;
    Scan->ConnectNext();
    EXPECT_EQ(ConnectedCount(), count);
    TMultyRange* r = NewRange(n, 100, 1000);
    Scan->FSyncSource = GetParam();
    Scan->BuildScanList();
    Events.clear();
    return r;
  }
  void Start() {
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
  }
};

}  // namespace

// Stopped midway and restarted at once, again and again, at different
// points of the sweep: every restart completes with every point filed.
TEST_P(RestartSimTest, ImmediateRestartsAfterStopsMidSweepAllComplete) {
  TMultyRange* r = ConnectChannel(2, 4001);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Start();
    ASSERT_TRUE(Until([&] { return r->GetLastUpdatedPoint(0, 0) >= 5 * (round % 7) + 1; }));
    Scan->StopSweep();
    const int before = Count("complete");
    Start();
    const bool ok = ovra::test::PumpUntil([&] { return Count("complete") > before; }, 3000);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 4000);
    EXPECT_EQ(r->GetLastUpdatedPoint(1, 0), 4000);
  }
}

INSTANTIATE_TEST_SUITE_P(SyncModes, RestartSimTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 0 ? std::string("FreeRun") : std::string("UsbSync");
                         });

namespace {

struct TBusTriggerCase {
  const char* Name;
  int Model;
  int32_t SyncSource;
  // Analyzer 1 has echoed its marker when the trigger comes, but the engine
  // has not handled the news yet; otherwise its marker is still on the way.
  bool EchoRead;
};

void PrintTo(const TBusTriggerCase& c, std::ostream* os) { *os << c.Name; }

class BusTriggerRestartSimTest : public ScannerSimTest, public ::testing::WithParamInterface<TBusTriggerCase> {
 protected:
  void Start() {
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
  }
  // The sweep states from the trigger on.
  std::vector<int32_t> States;
};

}  // namespace

// On the bus trigger, a sweep is stopped and started again (a new trigger
// source does that) and the trigger follows at once, while analyzer 1's
// writer is slow to hand over its resynchronisation marker. The trigger's
// pass is measured by both analyzers and completes, and the sweep stays in
// MEAS until it does (a remote single trigger waits for that).
TEST_P(BusTriggerRestartSimTest, TriggerRightAfterARestartMeasuresItsPass) {
  const TBusTriggerCase& c = GetParam();
  device_->ModelIndex = c.Model;
  Plug(0, 300);
  Plug(1, 301);
  device_->AnalyzerCount = 2;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 2);
  TMultyRange* r = NewRange(51, 100, 1000);
  Scan->FSyncSource = c.SyncSource;
  Scan->FTriggerSource = 2;
  Scan->BuildScanList();

  // A pass that measures when it is stopped: analyzer 0 holds its list.
  rig_->SetMeasureStall(0, true);
  Start();
  ASSERT_EQ(Scan->FSweepState, 1);
  Scan->Trigger();
  ASSERT_TRUE(Until([&] { return Scan->FSweepState == 2; }));

  rig_->SetWriteStall(1, true);
  Scan->StopSweep();
  rig_->SetMeasureStall(0, false);
  Start();
  ASSERT_EQ(Scan->FSweepState, 1);
  ASSERT_TRUE(Scan->AnyResyncPending());
  if (c.EchoRead) {
    rig_->SetWriteStall(1, false);
    // The reader takes the echo on its own thread; the news waits in the
    // event loop, which does not run here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Scan->AnyResyncPending() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(Scan->AnyResyncPending());
  }

  Scan->OnStateChangeStatus = [this](TFObject*) { States.push_back(Scan->FSweepState); };
  const int before = Count("complete");
  Scan->Trigger();
  if (!c.EchoRead) rig_->SetWriteStall(1, false);
  ASSERT_TRUE(ovra::test::PumpUntil([&] { return Count("complete") > before; }, 5000))
      << "state " << Scan->GetSweepStateText();
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 50);
  EXPECT_EQ(r->GetLastUpdatedPoint(1, 0), 50);
  // MEAS (at the trigger, or when the handshake completes), then HOLD: the
  // sweep never fell back to waiting for a trigger it had taken.
  EXPECT_EQ(States, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(Count("syncerror"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SyncModes, BusTriggerRestartSimTest,
    ::testing::Values(TBusTriggerCase{"FreeRunMarkerOnTheWay", 0, 0, false},
                      TBusTriggerCase{"FreeRunEchoRead", 0, 0, true},
                      TBusTriggerCase{"UsbSyncMarkerOnTheWay", 0, 1, false},
                      TBusTriggerCase{"UsbSyncEchoRead", 0, 1, true},
                      TBusTriggerCase{"TriggerBusMarkerOnTheWay", 1, 2, false},
                      TBusTriggerCase{"TriggerBusEchoRead", 1, 2, true}),
    [](const ::testing::TestParamInfo<TBusTriggerCase>& info) { return std::string(info.param.Name); });
