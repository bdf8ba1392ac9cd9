// A sweep of several analyzers stopped midway and started again at once:
// the analyzers finish their resynchronisation one after the other. The
// start waits until the last one has echoed its marker (the marker would
// clear a synchronised start sent before it), and replies of an analyzer
// that is back in step are kept, not dropped, while another is not yet.
#include "engine/ScannerSimSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class RestartSimTest : public ScannerSimTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  TMultyRange* Setup(int count, int32_t n) {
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
  TMultyRange* r = Setup(2, 4001);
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
