// Service requests, identity values and the hidden window of the engine.
#include "engine/ScannerEngine.h"
#include "engine/ScannerSimSupport.h"

using engine_sim::ScannerSimTest;

// The address is split at 16 bits: 0x1000A is 1 * 0x10000 + 0x000A, so the low half travels as the
// request's value and the high half as its index. A read that forgot the high half would still
// pass with a small address.
TEST_F(ScannerSimTest, MemoryReadSplitsTheAddressIntoValueAndIndex) {
  Plug(0, 1);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  // Connecting issues vendor requests of its own; taking them here leaves just the read's request
  // to be counted below.
  rig_->TakeVendorCalls(0);
  uint8_t buffer[4] = {};
  EXPECT_EQ(Scan->ReadDeviceMemory(0, 0x1000A, buffer, 4), 4u);
  const auto calls = rig_->TakeVendorCalls(0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Request, 3);
  EXPECT_EQ(calls[0].Value, 0x000A);
  EXPECT_EQ(calls[0].Index, 1);
  EXPECT_EQ(Scan->ReadDeviceMemory(1, 0, buffer, 4), 0u);  // no analyzer there
}

TEST_F(ScannerSimTest, StandbyRequestOnlyWhenTheStateDiffers) {
  Plug(0, 1);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  rig_->TakeVendorCalls(0);
  Scan->SetDeviceStandby(0, false);  // the analyzer is awake already
  EXPECT_TRUE(rig_->TakeVendorCalls(0).empty());
  Events.clear();
  // The simulator's state is checked right after this call without running the event loop, so the
  // request must have arrived by the time it returns.
  Scan->SetStandby(true);
  EXPECT_TRUE(rig_->State(0).Standby);
  EXPECT_TRUE(Scan->FSlotStandby[0]);
  EXPECT_EQ(Count("change"), 1);
  // No sweep starts in standby.
  Scan->StartSweep(0);
  EXPECT_EQ(Scan->FSweepState, 0);
}

// The mode is stored and announced even though the connected analyzer, of the fixture's default
// model, gets no request.
TEST_F(ScannerSimTest, PowerSourceOnlyReachesKindsEightAndNine) {
  Plug(0, 1);
  Scan->ConnectNext();
  rig_->TakeVendorCalls(0);
  Events.clear();
  Scan->SetPowerSource(2);
  EXPECT_EQ(Scan->FPowerSourceMode, 2);
  EXPECT_EQ(Count("change"), 1);
  EXPECT_TRUE(rig_->TakeVendorCalls(0).empty());
}

// One supply situation: caps is what the simulated analyzer reports and GetPowerSourceStatus must
// return unchanged; source sets both the simulated supply and the engine's mode.
struct PowerCase {
  uint8_t caps;
  uint8_t source;
  bool insufficient;
};

class PowerInsufficientTest : public ScannerSimTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerInsufficientTest, KindNineReportsItsSupply) {
  device_->ModelIndex = 9;
  ovra::usbsim::TSimAnalyzerSetup setup;
  setup.Model = 9;
  setup.Serial = 3;
  setup.PowerCaps = GetParam().caps;
  setup.PowerSource = GetParam().source;
  ASSERT_TRUE(rig_->AddAnalyzer(0, setup));
  // Source 2 selects mode 2 and anything else mode 1, set before connecting.
  Scan->FPowerSourceMode = GetParam().source == 2 ? 2 : 1;
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  EXPECT_EQ(Scan->IsPowerInsufficient(), GetParam().insufficient);
  EXPECT_EQ(Scan->GetPowerSourceStatus(0), GetParam().caps);
}

// Caps 0 in mode 1 is insufficient, while caps 1 in mode 1 and caps 2 in mode 2 suffice.
INSTANTIATE_TEST_SUITE_P(Supplies, PowerInsufficientTest,
                         ::testing::Values(PowerCase{0, 1, true}, PowerCase{1, 1, false}, PowerCase{2, 2, false}));

// Time is read from the fake clock, so the 700 ms wait costs no real time. An empty slot must not
// advance it at all; a connected one advances it by 700 to 720 ms.
TEST_F(ScannerSimTest, WaitDeviceReturnsAtOnceForASlotNotConnected) {
  const int64_t before = Clock.NowNs();
  Scan->WaitDevice(700, 0);
  EXPECT_EQ(Clock.NowNs(), before);
  Plug(0, 1);
  Scan->ConnectNext();
  const int64_t start = Clock.NowNs();
  Scan->WaitDevice(700, 0);
  EXPECT_GE(Clock.NowNs() - start, int64_t(700) * 1000000);
  EXPECT_LT(Clock.NowNs() - start, int64_t(720) * 1000000);
}

// With reference source 2, analyzer 0 puts its reference out and takes none in, while analyzers 1
// and 2 do the reverse.
TEST_F(ScannerSimTest, ReferenceSettingsFollowTheLinkedMode) {
  device_->ModelIndex = 7;
  for (int d = 0; d < 3; ++d) Plug(d, 10 + d);
  device_->AnalyzerCount = 3;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 3);
  Scan->FReferenceSource = 2;
  const int64_t before = Clock.NowNs();
  Scan->SendReferenceSettings();
  EXPECT_GE(Clock.NowNs() - before, int64_t(150) * 1000000);
  // The writer threads deliver the settings on their own time.
  EXPECT_TRUE(Until([&] { return rig_->State(0).ReferenceOutput == 1; }));
  EXPECT_EQ(rig_->State(0).ReferenceInput, 0);
  for (int d = 1; d < 3; ++d) {
    EXPECT_TRUE(Until([&] { return rig_->State(d).ReferenceInput == 1; })) << d;
    EXPECT_EQ(rig_->State(d).ReferenceOutput, 0) << d;
  }
}

TEST_F(ScannerSimTest, HardwareVersionAndOffsetsAreClamped) {
  Scan->SetHardwareVersion(0, 12);
  EXPECT_EQ(Scan->GetHardwareVersion(0), 9);
  Scan->SetHardwareVersion(0, 0);
  EXPECT_EQ(Scan->GetHardwareVersion(0), 1);

  device_->ModelIndex = 0;
  // The limit applies to the stored ratio, and the scale depends on the model. Here 500 Hz would
  // be 0.0005, is cut to 0.00032 and reads back as 0.00032 * 1e6 = 320 Hz.
  Scan->SetRefOffsetHz(0, 500);
  EXPECT_DOUBLE_EQ(Scan->FRefOffset[0], 0.00032);
  EXPECT_DOUBLE_EQ(device_->GetRefOffset(0), 0.00032);
  EXPECT_NEAR(Scan->GetRefOffsetHz(0), 320.0, 1e-9);
  device_->ModelIndex = 7;
  // For model 7 the scale is 250000 per unit: 100 Hz would be 0.0004, so it too is cut to 0.00032,
  // which reads back as 80 Hz.
  Scan->SetRefOffsetHz(1, 100);
  EXPECT_DOUBLE_EQ(Scan->FRefOffset[1], 0.00032);
  EXPECT_NEAR(Scan->GetRefOffsetHz(1), 80.0, 1e-9);
  Scan->FReferenceSource = 1;
  EXPECT_EQ(Scan->GetRefOffsetHz(1), 0.0);
}

TEST_F(ScannerSimTest, SetRefOffsetStoresOnlyChangesAndFires) {
  Events.clear();
  Scan->SetRefOffset(0, 1e-4);
  // Repeating the stored value must not fire a second change event.
  Scan->SetRefOffset(0, 1e-4);
  EXPECT_EQ(Count("change"), 1);
  Scan->SetRefOffset(0, -1.0);
  EXPECT_DOUBLE_EQ(Scan->FRefOffset[0], -0.00032);
}

// The maximum falls back to -100 when no slot is connected, whereas a single empty slot reads 0.
TEST_F(ScannerSimTest, TemperatureWithoutAnalyzersIsTheSentinel) {
  EXPECT_EQ(Scan->GetMaxTemperature(), -100.0);
  EXPECT_EQ(Scan->GetTemperature(0), 0.0);
}

TEST_F(ScannerSimTest, HiddenWindowAnswersOneToEveryMessage) {
  EXPECT_EQ(Scan->ScannerWndProc(0x0001, 0, 0), 1);
  EXPECT_EQ(Scan->ScannerWndProc(0x219, 0x8004, 0), 1);
  EXPECT_EQ(ECal.Checks, 1);
  // Closing suppresses the ECal check but not the answer, which stays 1.
  Scan->FClosing = true;
  EXPECT_EQ(Scan->ScannerWndProc(0x219, 0x8004, 0), 1);
  EXPECT_EQ(ECal.Checks, 1);  // ignored while closing
}

TEST_F(ScannerSimTest, EngineIsCreatedThroughTheScannerModule) {
  InstallScannerEngine();
  TScannerModule module;
  module.DataModuleCreate();
  ASSERT_NE(module.Scanner, nullptr);
  EXPECT_NE(dynamic_cast<TScanner*>(module.Scanner), nullptr);
  EXPECT_EQ(module.Scanner->GetDeviceSerialText(0), "00000000");
  EXPECT_FALSE(module.Scanner->AllDevicesConnected());
  module.DataModuleDestroy();
  // The factory is static and outlives this module, so it is cleared to keep later tests from
  // inheriting it.
  TScannerModule::SetEngineFactory(nullptr);
}
