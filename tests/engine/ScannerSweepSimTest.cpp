// Sweeps on the simulated rig: replies filed point by point, completion
// events, continuous restarts, stop with stale replies dropped, external and
// bus triggers, several analyzers in each sync mode, lost synchronisation.
#include <cmath>
#include <cstring>

#include "core/Complex.h"
#include "engine/ScannerSimSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class SweepSimTest : public ScannerSimTest {
 protected:
  // Connects count analyzers of the configured model and makes one channel
  // of n points.
  TMultyRange* ConnectChannel(int count, int32_t n) {
    ConnectAnalyzers(count);
    TMultyRange* r = NewRange(n, 100, 1000);
    r->OnSweepEnd = [this](TFObject* sender) {
      EXPECT_EQ(sender, Scan.get());
      ++SweepEnds;
    };
    Scan->BuildScanList();
    Events.clear();
    return r;
  }

  void Start() {
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
  }

  bool UntilComplete(int sweeps = 1) {
    return Until([&] { return Count("complete") >= sweeps; });
  }

  // The stored ratio of receiver and reference reading of a point.
  static TComplex Stored(TMultyRange* r, int32_t p, int32_t s, int32_t k) {
    return r->GetReceiverData(p, s, k) / r->Ports[static_cast<size_t>(s)]->GetReference(k);
  }

  int SweepEnds = 0;
};

}  // namespace

TEST_F(SweepSimTest, SingleSweepFilesEveryPointAndEndsInHold) {
  TMultyRange* r = ConnectChannel(1, 21);
  TScanner* scan = Scan.get();
  int32_t stateAtComplete = -1;
  Scan->OnSweepCompleteStatus = [&](TFObject*) {
    Events.push_back("completestatus");
    stateAtComplete = scan->FSweepState;
  };
  Start();
  EXPECT_EQ(Scan->FSweepState, 2);
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(Scan->FSweepState, 0);
  EXPECT_EQ(stateAtComplete, 0);
  // Completion status, then completion, as the last two events.
  ASSERT_GE(Events.size(), 2u);
  EXPECT_EQ(Events[Events.size() - 2], "completestatus");
  EXPECT_EQ(Events.back(), "complete");
  EXPECT_GE(SweepEnds, 1);
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 20);
  for (int32_t k = 0; k < 21; ++k) {
    const auto [rx, ref] = rig_->Reading(0, r->Ports[0]->GetRawPointFrequency(k));
    const TComplex want = rx / ref;
    const TComplex got = Stored(r, 0, 0, k);
    EXPECT_LT(CAbs(got - want), 1e-5 * (1 + CAbs(want))) << k;
  }
  EXPECT_EQ(rig_->State(0).EndMarkers, 1u);
}

TEST_F(SweepSimTest, ContinuousModeRestartsFromTheCompletionHandler) {
  ConnectChannel(1, 11);
  TScanner* scan = Scan.get();
  int completions = 0;
  Scan->OnSweepComplete = [&](TFObject*) {
    Events.push_back("complete");
    if (++completions < 3) {
      scan->PrepareScanItem(0);
      scan->StartSweep(0);
    }
  };
  Start();
  ASSERT_TRUE(UntilComplete(3));
  EXPECT_EQ(rig_->State(0).EndMarkers, 3u);
  EXPECT_EQ(Scan->FSweepState, 0);
}

TEST_F(SweepSimTest, StopMidSweepResynchronisesAndDropsStaleReplies) {
  TMultyRange* r = ConnectChannel(1, 201);
  rig_->SetMeasureStall(0, true);  // nothing arrives before the stop
  Start();
  Scan->StopSweep();
  rig_->SetMeasureStall(0, false);
  EXPECT_EQ(Scan->FSweepState, 0);
  ASSERT_TRUE(Until([&] { return !Scan->AnyResyncPending(); }));
  ovra::test::PumpPosted();
  EXPECT_EQ(Count("complete"), 0);
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), -1);
  // The next sweep runs normally.
  Start();
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 200);
}

TEST_F(SweepSimTest, ExternalTriggerArmsAndTheFirstDataSwitchesToMeas) {
  device_->ModelIndex = 1;
  TMultyRange* r = ConnectChannel(1, 11);
  Scan->FTriggerSource = 1;
  Start();
  EXPECT_EQ(Scan->FSweepState, 1);
  ASSERT_TRUE(Until([&] { return rig_->State(0).Armed; }));
  ovra::test::PumpPosted();
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), -1);
  rig_->InjectTrigger(0);
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 10);
  // HOLD -> WAIT at the start, WAIT -> MEAS with the first data, then HOLD.
  EXPECT_EQ(Count("statestatus"), 3);
}

TEST_F(SweepSimTest, BusTriggerStartsAWaitingSweep) {
  ConnectChannel(1, 11);
  Scan->FTriggerSource = 2;
  Start();
  EXPECT_EQ(Scan->FSweepState, 1);
  // Nothing measures before the trigger: a start sent now would reach the
  // analyzer through the transport's threads, so it is watched for a while.
  EXPECT_FALSE(ovra::test::PumpUntil([&] { return rig_->State(0).PointsMeasured > 0; }, 500));
  Scan->Trigger();
  EXPECT_EQ(Scan->FSweepState, 2);
  ASSERT_TRUE(UntilComplete());
}

TEST_F(SweepSimTest, TwoAnalyzersFreeRunStoreOnlyTheSourcesReceiver) {
  TMultyRange* r = ConnectChannel(2, 11);
  Scan->FSyncSource = 0;
  Start();
  ASSERT_TRUE(UntilComplete());
  // Slot 1 is not the source: its receiver reading was replaced.
  EXPECT_EQ(r->GetLastUpdatedPoint(1, 0), 10);
  for (int32_t k = 0; k < 11; ++k) {
    const TComplex rx = r->GetReceiverData(1, 0, k);
    // (1e-9, 1e-9) filed as a transmission magnitude
    EXPECT_DOUBLE_EQ(rx.re, std::sqrt(2.0) * 1e-9) << k;
    EXPECT_DOUBLE_EQ(rx.im, 0.0) << k;
  }
  // The source's own reflection keeps its reading.
  EXPECT_GT(CAbs(r->GetReceiverData(0, 0, 5)), 1e-3);
  EXPECT_EQ(rig_->State(0).EndMarkers, 1u);
  EXPECT_EQ(rig_->State(1).EndMarkers, 1u);
  EXPECT_TRUE(rig_->State(0).SignalOn);
  EXPECT_FALSE(rig_->State(1).SignalOn);
}

TEST_F(SweepSimTest, UsbSyncDistributesTheStartCounter) {
  ConnectChannel(2, 11);
  Scan->FSyncSource = 1;
  rig_->TakeVendorCalls(0);
  rig_->TakeVendorCalls(1);
  Start();
  ASSERT_TRUE(UntilComplete());
  auto calls0 = rig_->TakeVendorCalls(0);
  auto calls1 = rig_->TakeVendorCalls(1);
  uint16_t start0 = 0, start1 = 0;
  int role1 = 0;
  for (const auto& c : calls0)
    if (c.Request == 17) start0 = c.Value;
  for (const auto& c : calls1) {
    if (c.Request == 17) start1 = c.Value;
    if (c.Request == 19) role1 = c.Value;
  }
  EXPECT_EQ(start0, start1);
  EXPECT_NE(start0, 0);
  EXPECT_EQ(role1, 2);  // slot 1 waits for the synchronised start
}

TEST_F(SweepSimTest, TriggerBusHandshakeStartsWhenBothAreInSync) {
  device_->ModelIndex = 1;
  ConnectChannel(2, 11);
  Scan->FSyncSource = 2;
  Start();
  ASSERT_TRUE(UntilComplete());
  EXPECT_GE(Count("syncdone"), 1);
  EXPECT_EQ(Count("syncerror"), 0);
}

TEST_F(SweepSimTest, TriggerBusOutOfSyncIsRetried) {
  device_->ModelIndex = 1;
  ConnectChannel(2, 11);
  Scan->FSyncSource = 2;
  rig_->SetBusOutOfSync(1, 1);
  Start();
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(Count("syncerror"), 1);
  EXPECT_EQ(Count("syncdone"), 1);
}

TEST_F(SweepSimTest, LostSynchronisationRecoversAndTheSweepCompletes) {
  TMultyRange* r = ConnectChannel(1, 51);
  Scan->FSyncSource = 0;
  rig_->LoseSyncAfter(0, 10);
  Start();
  ASSERT_TRUE(UntilComplete());
  EXPECT_FALSE(Scan->FResyncing);
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 50);
}

TEST_F(SweepSimTest, AnalyzerUnpluggedMidSweepLeavesTheSweepIncomplete) {
  ConnectChannel(1, 201);
  rig_->UnplugAfterPoints(0, 20);
  Start();
  ASSERT_TRUE(Until([&] { return Count("disconnect") == 1; }));
  ovra::test::PumpPosted();
  EXPECT_EQ(Count("complete"), 0);
  // No new sweep starts until it is back.
  Scan->StopSweep();
  Start();
  EXPECT_EQ(Scan->FSweepState, 0);
}

TEST_F(SweepSimTest, UsbStartCounterFollowsTheSourceCounter) {
  ConnectChannel(2, 11);
  Scan->FSyncSource = 1;
  // source counter -> start counter sent to every analyzer
  const std::vector<std::pair<int, int>> cases{{100, 120}, {2040, 13}, {2027, 2047}};
  for (auto [counter, start] : cases) {
    const int now = rig_->SyncCounter();
    Clock.AdvanceMs(((counter - now) % 2048 + 2048) % 2048);
    ASSERT_EQ(rig_->SyncCounter(), counter);
    rig_->TakeVendorCalls(0);
    rig_->TakeVendorCalls(1);
    Scan->StopSweep();
    Start();
    for (int d = 0; d < 2; ++d) {
      int sent = -1;
      for (const auto& c : rig_->TakeVendorCalls(d))
        if (c.Request == 17) sent = c.Value;
      EXPECT_EQ(sent, start) << counter << " device " << d;
    }
    ASSERT_TRUE(Until([&] { return Count("complete") >= 1; })) << counter;
    Events.clear();
  }
}

TEST_F(SweepSimTest, ItemWithTwoSourcePortsIsSweptTwiceAndFinishedOnce) {
  TMultyRange* r = ConnectChannel(2, 11);
  r->SetSourceEnabled(0, true);
  r->SetSourceEnabled(1, true);
  Scan->BuildScanList();
  int dataChanges = 0;
  r->OnDataChange = [&](TFObject*) { ++dataChanges; };
  Start();
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(rig_->State(0).EndMarkers, 2u);
  EXPECT_EQ(rig_->State(1).EndMarkers, 2u);
  EXPECT_EQ(dataChanges, 1);
  // Both reflections were measured, each while its own analyzer radiated.
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 10);
  EXPECT_EQ(r->GetLastUpdatedPoint(1, 1), 10);
}

TEST_F(SweepSimTest, TemperatureReportAloneUpdatesStatusButNotTheChannel) {
  ConnectChannel(1, 11);
  rig_->SetTemperature(0, 30.5);
  rig_->SetTemperatureReports(true);
  Clock.AdvanceMs(1500);
  rig_->Poke();
  ASSERT_TRUE(Until([&] { return Scan->FTemperature[0] != -100.0; }));
  EXPECT_NEAR(Scan->GetTemperature(0), 30.5, 0.25);
  EXPECT_GE(Count("change"), 1);
  EXPECT_EQ(SweepEnds, 0);
}

TEST_F(SweepSimTest, ShortAndLoadAtTwoPortsMatchTheSimulatorWithinItsNoise) {
  TMultyRange* r = ConnectChannel(2, 51);
  rig_->SetDut(0, ovra::usbsim::SimShort());
  rig_->SetDut(1, ovra::usbsim::SimLoad());
  rig_->SetNoise(1e-4, 7);
  for (int32_t port = 0; port < 2; ++port) {
    // One pass with this port's analyzer as the only source: it radiates
    // while its reflection is measured (and still does when the expected
    // reading is asked for below).
    r->SetSourceEnabled(0, port == 0);
    r->SetSourceEnabled(1, port == 1);
    Scan->BuildScanList();
    Events.clear();
    Start();
    ASSERT_TRUE(UntilComplete()) << port;
    for (int32_t k = 0; k < 51; ++k) {
      const auto [rx, ref] = rig_->Reading(port, r->Ports[static_cast<size_t>(port)]->GetRawPointFrequency(k));
      const TComplex want = rx / ref;
      const TComplex got = Stored(r, port, port, k);
      // Noise of 1e-4 of the reference reading: well within ten sigma.
      EXPECT_LT(CAbs(got - want), 1e-3) << "port " << port << " point " << k;
    }
  }
  // The short and the load are told apart: the two ports differ.
  EXPECT_GT(CAbs(Stored(r, 0, 0, 25) - Stored(r, 1, 1, 25)), 0.1);
}

TEST_F(SweepSimTest, StoredValuesAreNeverExactlyZero) {
  TMultyRange* r = ConnectChannel(1, 11);
  Scan->FItemIndex = 0;
  Scan->FSweepState = 2;  // points are filed only while a sweep runs
  struct Case {
    float re, im;
    double wantRe, wantIm;
  };
  const std::vector<Case> cases{
      {0.0f, 0.0f, 1e-9, 1e-9},  // zero: both parts replaced
      {0.5f, 0.0f, 0.5, 1e-9},   // real: the imaginary part replaced
      {0.0f, 0.5f, 0.0, 0.5},    // imaginary: unchanged
      {-0.25f, 0.75f, -0.25, 0.75},
      // Around the 1e-12 threshold of the magnitude and of the imaginary part.
      {1e-13f, -1e-13f, 1e-9, 1e-9},
      {7e-13f, 7e-13f, 1e-9, 1e-9},       // |v| 9.9e-13
      {8e-13f, 8e-13f, 8e-13f, 1e-9},     // |v| 1.13e-12, the imaginary part still tiny
      {1e-12f, 0.0f, 1e-9, 1e-9},         // the float just below 1e-12
      {1.0000001e-12f, 0.0f, 1.0000001e-12f, 1e-9},  // and the one just above
      {0.0f, -1.0000001e-12f, 0.0, -1.0000001e-12f},
  };
  // The reference reading's phase is taken off the receiver reading.
  const float refRe = 0.6f, refIm = 0.8f;
  const TComplex ref(refRe, refIm);
  const TComplex w = TComplex(CAbs(ref), 0.0) / ref;
  for (size_t k = 0; k < cases.size(); ++k) {
    TReply reply;
    reply.Bytes[0] = static_cast<uint8_t>(k);
    std::memcpy(&reply.Bytes[4], &cases[k].re, 4);
    std::memcpy(&reply.Bytes[8], &cases[k].im, 4);
    std::memcpy(&reply.Bytes[12], &refRe, 4);
    std::memcpy(&reply.Bytes[16], &refIm, 4);
    ASSERT_EQ(Scan->ProcessReply(0, reply), 1) << k;
    const TComplex want = TComplex(cases[k].wantRe, cases[k].wantIm) * w;
    const TComplex got = r->GetReceiverData(0, 0, static_cast<int32_t>(k));
    EXPECT_NEAR(got.re, want.re, 1e-15) << k;
    EXPECT_NEAR(got.im, want.im, 1e-15) << k;
  }
  Scan->FSweepState = 0;
}

namespace {
class OwnBusKindTest : public SweepSimTest, public ::testing::WithParamInterface<int> {};
}  // namespace

TEST_P(OwnBusKindTest, TriggerBusStartsAtOnceWithoutHandshake) {
  device_->ModelIndex = GetParam();
  TMultyRange* r = ConnectChannel(2, 11);
  Scan->FSyncSource = 2;
  rig_->SetBusOutOfSync(1, 1);  // the answers of these kinds are not looked at
  Start();
  EXPECT_EQ(Scan->FSweepState, 2);
  ASSERT_TRUE(UntilComplete());
  EXPECT_EQ(Count("syncdone"), 0);
  EXPECT_EQ(Count("syncerror"), 0);
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 10);
  EXPECT_EQ(rig_->State(0).EndMarkers, 1u);
  EXPECT_EQ(rig_->State(1).EndMarkers, 1u);
}

INSTANTIATE_TEST_SUITE_P(KindsSevenAndNine, OwnBusKindTest, ::testing::Values(7, 9));
