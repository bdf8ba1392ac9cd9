// The synthesizer kinds with per-path references and the low-band and
// tripler paths, end to end: a simulated analyzer of the configured model
// connects through the engine, one sweep runs, and the raw values filed in
// the channel are the simulator's reading of its device under test at each
// point's frequency, within the simulator's noise. The reading's phase turns
// by about a degree per MHz, so a point decoded to a wrong frequency (a lost
// tripler, a wrong reference path, a wrong divider) does not pass, and the
// last point's decoded stimulus is checked to a kilohertz.
#include <cmath>
#include <memory>
#include <string>

#include "core/Complex.h"
#include "engine/ScannerSimSupport.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using engine_sim::ScannerSimTest;

namespace {

struct KindCase {
  int Kind;
  double Start;  // MHz
  double Stop;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << "kind " << c.Kind; }

class ScannerKindsE2ETest : public ScannerSimTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  static TComplex Stored(TMultyRange* r, int32_t p, int32_t s, int32_t k) {
    return r->GetReceiverData(p, s, k) / r->Ports[static_cast<size_t>(s)]->GetReference(k);
  }
};

}  // namespace

TEST_P(ScannerKindsE2ETest, ConfiguredKindSweepsAndFilesTheSimulatorsReadings) {
  const KindCase c = GetParam();
  // Configured as at program start, from the settings file: both kinds are
  // kept as they are (the retired indexes fold onto them or onto 0).
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat",
                             "[Common]\r\nModelIndex=" + std::to_string(c.Kind) + "\r\nAnalyzerCount=1\r\n");
  device_->DataModuleCreate();
  ASSERT_EQ(device_->ModelIndex, c.Kind);
  ASSERT_EQ(device_->AnalyzerCount, 1);
  Plug(0, 4711, c.Kind);
  ASSERT_EQ(rig_->ModelRow(0), c.Kind);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));

  constexpr int32_t n = 41;
  TMultyRange* r = NewRange(n, c.Start, c.Stop);
  int sweepEnds = 0;
  r->OnSweepEnd = [&](TFObject*) { ++sweepEnds; };

  Scan->BuildScanList();
  ASSERT_TRUE(r->Ports[0]->FailedPoints.empty()) << "points the synthesizers could not tune";

  for (const bool shortDut : {true, false}) {
    rig_->SetDut(0, shortDut ? ovra::usbsim::SimShort() : ovra::usbsim::SimLoad());
    rig_->SetNoise(1e-4, 11);
    Scan->BuildScanList();
    Events.clear();
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    ASSERT_TRUE(Until([&] { return Count("complete") >= 1; })) << (shortDut ? "short" : "load");
    EXPECT_EQ(Scan->FSweepState, 0);
    EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), n - 1);

    const double f0 = r->Ports[0]->GetRawPointFrequency(0);
    const double fLast = r->Ports[0]->GetRawPointFrequency(n - 1);
    EXPECT_NEAR(f0, c.Start, 1e-3);  // the synthesizer's tuning grid
    EXPECT_NEAR(fLast, c.Stop, 1e-3);
    // The simulator decoded the last point to its stimulus.
    EXPECT_NEAR(rig_->State(0).LastStimulusMHz, fLast, 1e-3);

    for (int32_t k = 0; k < n; ++k) {
      const double f = r->Ports[0]->GetRawPointFrequency(k);
      const auto [rx, ref] = rig_->Reading(0, f);
      const TComplex want = rx / ref;
      const TComplex got = Stored(r, 0, 0, k);
      // Noise of 1e-4 of the incident wave: well within ten sigma.
      EXPECT_LT(CAbs(got - want), 1e-3) << "point " << k << " at " << f << " MHz";
    }
  }
  EXPECT_GE(sweepEnds, 2);
  EXPECT_EQ(rig_->State(0).EndMarkers, 2u);
}

// Kind 7 from its low band through its top; kind 9 from its low band up
// through the tripler path above 6 GHz.
INSTANTIATE_TEST_SUITE_P(Kinds, ScannerKindsE2ETest,
                         ::testing::Values(KindCase{7, 1.0, 6000.0}, KindCase{9, 1.0, 18000.0}));
