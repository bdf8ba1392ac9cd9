// The connection chain on the simulated rig: slots filled in order,
// identity and initialisation, lost and returning analyzers, other
// hardware, adding, removing and reordering slots.
#include <algorithm>

#include "engine/ScannerSimSupport.h"
#include "platform/DevicePresence.h"

using engine_sim::ScannerSimTest;

namespace {

std::vector<uint8_t> CallsOf(const std::vector<ovra::usbsim::TSimVendorCall>& calls, uint8_t request) {
  std::vector<uint8_t> out;
  for (const auto& c : calls)
    if (c.Request == request) out.push_back(static_cast<uint8_t>(c.Value));
  return out;
}

}  // namespace

TEST_F(ScannerSimTest, ThreeAnalyzersConnectSlotByslotAndFireConnectOnce) {
  Plug(0, 1111);
  Plug(1, 2222);
  Plug(2, 3333);
  device_->AnalyzerCount = 3;
  const int64_t before = Clock.NowNs();
  Scan->ConnectNext();

  EXPECT_EQ(Scan->FSlotCount, 3);
  EXPECT_EQ(ConnectedCount(), 3);
  EXPECT_TRUE(Scan->AllDevicesConnected());
  EXPECT_EQ(Scan->GetDeviceSerial(0), 1111u);
  EXPECT_EQ(Scan->GetDeviceSerial(1), 2222u);
  EXPECT_EQ(Scan->GetDeviceSerial(2), 3333u);
  EXPECT_EQ(Scan->GetDeviceSerialText(2), "00003333");
  EXPECT_EQ(device_->GetAnalyzerSerial(1), 2222u);
  EXPECT_EQ(Count("connect"), 1);
  EXPECT_EQ(Count("loading"), 3);
  EXPECT_FALSE(Scan->FConnecting);
  // Each analyzer got one initialisation command and its factory
  // calibration read, in slot order.
  // (The writer threads deliver the commands on their own time.)
  for (int d = 0; d < 3; ++d) EXPECT_TRUE(Until([&] { return rig_->State(d).InitCommands == 1u; })) << d;
  EXPECT_EQ(Cal.FactoryReads, (std::vector<int32_t>{0, 1, 2}));
  // Model kind 0: version preset to 2; 700 + 1500 ms of waits per analyzer
  // ran on the clock, none for real.
  EXPECT_EQ(Scan->GetHardwareVersion(1), 2);
  EXPECT_GE(Clock.NowNs() - before, int64_t(3) * 2200 * 1000000);
  // Ready only after the last slot: the connect event is the last one.
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ(Events.back(), "connect");
}

TEST_F(ScannerSimTest, InitialisationLeavesStandbyAndSendsReferenceSetting) {
  Plug(0, 42);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  const auto calls = rig_->TakeVendorCalls(0);
  // Query, then leave standby (the first status read reports not in
  // standby only when the analyzer says so; the sim starts awake, so only
  // the query is needed).
  const auto power = CallsOf(calls, 18);
  ASSERT_FALSE(power.empty());
  EXPECT_EQ(power.front(), 0);
  EXPECT_FALSE(rig_->State(0).Standby);
  EXPECT_EQ(rig_->State(0).ReferenceInput, 0);
}

TEST_F(ScannerSimTest, AnalyzerInStandbyIsWokenDuringInitialisation) {
  ovra::usbsim::TSimAnalyzerSetup setup;
  setup.Model = 0;
  setup.Serial = 7;
  setup.Standby = true;
  ASSERT_TRUE(rig_->AddAnalyzer(0, setup));
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  EXPECT_EQ(CallsOf(rig_->TakeVendorCalls(0), 18), (std::vector<uint8_t>{0, 2}));
  EXPECT_FALSE(rig_->State(0).Standby);
}

TEST_F(ScannerSimTest, SameAnalyzerKeepsStoredOffsetAnotherReplacesSerial) {
  Plug(0, 500);
  device_->AnalyzerSerial[0] = 500;
  device_->RefOffset[0] = 1.5e-4;
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  EXPECT_DOUBLE_EQ(Scan->FRefOffset[0], 1.5e-4);

  // A fresh engine, the slot not pinned and another analyzer in it: the
  // engine's offset stays, the serial replaces the stored one.
  Scan.reset();
  ovra::test::PumpPosted();
  device_->AnalyzerSerial[0] = 0;
  device_->RefOffset[0] = 2e-4;
  rig_->RemoveAnalyzer(0);
  Plug(0, 777);
  Scan = std::make_unique<TScanner>();
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  EXPECT_DOUBLE_EQ(Scan->FRefOffset[0], 0.0);
  EXPECT_EQ(device_->GetAnalyzerSerial(0), 777u);
}

TEST_F(ScannerSimTest, InvalidIdentityRecordLeavesSerialUnchanged) {
  Plug(0, 1234);
  rig_->WriteMemory(0, 4096, {0x00});  // kind 0 keeps its record at 4096
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  EXPECT_EQ(Scan->GetDeviceSerial(0), 0u);
  // An unknown serial does not replace what the settings hold.
  EXPECT_EQ(device_->GetAnalyzerSerial(0), 0u);
}

TEST_F(ScannerSimTest, UnplugMarksSlotLostAndReplugReinitialises) {
  Plug(0, 99);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  // The writer has delivered the first initialisation before the cable goes.
  ASSERT_TRUE(Until([&] { return rig_->State(0).InitCommands == 1u; }));
  Events.clear();

  rig_->Unplug(0);
  ASSERT_TRUE(Until([&] { return !Scan->IsDeviceConnected(0); }));
  EXPECT_EQ(Count("disconnect"), 1);
  EXPECT_EQ(Scan->GetDeviceSerial(0), 0u);
  EXPECT_EQ(Scan->GetHardwareVersion(0), 1);
  EXPECT_NE(Scan->FThreads[0], nullptr);  // the transport waits for the analyzer
  EXPECT_FALSE(Scan->AllDevicesConnected());

  rig_->Replug(0);
  ASSERT_TRUE(Until([&] { return Scan->IsDeviceConnected(0); }));
  EXPECT_EQ(Scan->GetDeviceSerial(0), 99u);
  EXPECT_TRUE(Until([&] { return rig_->State(0).InitCommands == 2u; })) << rig_->State(0).InitCommands;
  EXPECT_EQ(Count("connect"), 1);
  EXPECT_EQ(ECal.Checks, 1);  // the removal; the arrival was taken by the slot
}

TEST_F(ScannerSimTest, ArrivalWhileEveryslotIsConnectedAsksTheCalibrationModule) {
  Plug(0, 5);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  Plug(3, 6);
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Arrival, "Ezusb-3");
  ASSERT_TRUE(Until([&] { return ECal.Checks == 1; }));
  EXPECT_EQ(Scan->FSlotCount, 1);
}

TEST_F(ScannerSimTest, OtherModelOnFirstSlotRaisesNewHardware) {
  device_->ModelIndex = 0;
  Plug(0, 10, 1);
  Scan->ConnectNext();
  EXPECT_EQ(Count("newhardware"), 1);
  EXPECT_TRUE(Scan->FClosing);
  EXPECT_EQ(Scan->FThreads[0], nullptr);
  EXPECT_EQ(device_->ModelIndex, 1);  // the restart starts with that model
  // Everything after is ignored.
  Scan->ConnectNext();
  EXPECT_EQ(Scan->FThreads[0], nullptr);
}

TEST_F(ScannerSimTest, OtherModelUnderAutomationIsLeftAlone) {
  EngineServices.Automation = true;
  device_->ModelIndex = 0;
  Plug(0, 10, 1);
  Scan->ConnectNext();
  EXPECT_EQ(Count("newhardware"), 0);
  EXPECT_FALSE(Scan->FClosing);
  EXPECT_FALSE(Scan->IsDeviceConnected(0));
  EXPECT_EQ(device_->ModelIndex, 0);
}

TEST_F(ScannerSimTest, SlotLostDuringInitialisationKeepsPinnedSerialAndChainGoesOn) {
  Plug(0, 4321);
  Plug(1, 8765);
  device_->AnalyzerCount = 2;
  device_->AnalyzerSerial[0] = 4321;  // pinned by the user
  device_->AnalyzerSerial[1] = 8765;
  rig_->FailVendorRequest(0, 18, 0);  // the power status read fails
  Scan->ConnectNext();
  EXPECT_FALSE(Scan->IsDeviceConnected(0));
  EXPECT_TRUE(Scan->IsDeviceConnected(1));
  EXPECT_EQ(Count("disconnect"), 1);
  EXPECT_EQ(Count("connect"), 0);
  EXPECT_EQ(device_->GetAnalyzerSerial(0), 4321u);
  EXPECT_EQ(device_->GetAnalyzerSerial(1), 8765u);
  EXPECT_EQ(Scan->FSlotCount, 2);
}

TEST_F(ScannerSimTest, DisconnectAllReleasesEverySlotIntoStandby) {
  for (int d = 0; d < 3; ++d) Plug(d, 100 + d);
  device_->AnalyzerCount = 3;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 3);
  Events.clear();
  Scan->DisconnectAll();
  EXPECT_EQ(Scan->FSlotCount, 1);
  EXPECT_EQ(ConnectedCount(), 0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Scan->FThreads[s], nullptr);
  for (int d = 0; d < 3; ++d) {
    EXPECT_TRUE(rig_->State(d).Standby) << d;
    EXPECT_EQ(rig_->OpenHandles(d), 0) << d;
  }
  EXPECT_TRUE(Events.empty());
}

TEST_F(ScannerSimTest, SuspendDisconnectsAndResumeReconnectsFromSlotZero) {
  Plug(0, 1);
  Plug(1, 2);
  device_->AnalyzerCount = 2;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 2);
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Suspend);
  ASSERT_TRUE(Until([&] { return Scan->FThreads[0] == nullptr; }));
  EXPECT_EQ(Scan->FSlotCount, 1);
  const int64_t before = Clock.NowNs();
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Resume);
  ASSERT_TRUE(Until([&] { return ConnectedCount() == 2; }));
  EXPECT_GE(Clock.NowNs() - before, int64_t(200) * 1000000);
  EXPECT_EQ(Scan->FSlotCount, 2);
}

TEST_F(ScannerSimTest, AddDeviceConnectsOneMoreAndRemoveLastReleasesIt) {
  Plug(0, 1);
  Plug(1, 2);
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 1);
  Events.clear();
  Scan->AddDevice();
  EXPECT_EQ(device_->AnalyzerCount, 2);
  EXPECT_EQ(ConnectedCount(), 2);
  EXPECT_EQ(Count("connect"), 1);

  Events.clear();
  Scan->RemoveLastDevice();
  EXPECT_EQ(device_->AnalyzerCount, 1);
  EXPECT_EQ(Scan->FSlotCount, 1);
  EXPECT_EQ(Scan->FThreads[1], nullptr);
  EXPECT_TRUE(rig_->State(1).Standby);
  EXPECT_EQ(Count("connect"), 1);  // slot 0 remains: the engine is ready
}

// The chain takes sixteen analyzers: a seventeenth is refused with the
// reason, and nothing is touched.
TEST_F(ScannerSimTest, AddDeviceBeyondSixteenIsRefusedSayingWhy) {
  Plug(0, 1);
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 1);
  device_->AnalyzerCount = 16;
  Events.clear();
  EXPECT_EQ(Scan->AddDevice(), "the instrument has 16 analyzers, the most it takes");
  EXPECT_EQ(device_->AnalyzerCount, 16);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(ConnectedCount(), 1);
}

TEST_F(ScannerSimTest, RemovingTheOnlyAnalyzerKeepsCountOne) {
  Plug(0, 1);
  Scan->ConnectNext();
  Events.clear();
  Scan->RemoveLastDevice();
  EXPECT_EQ(device_->AnalyzerCount, 1);
  EXPECT_EQ(Scan->FSlotCount, 1);
  EXPECT_FALSE(Scan->IsDeviceConnected(0));
  EXPECT_EQ(Count("connect"), 0);
}

TEST_F(ScannerSimTest, MoveDeviceSwapsSlotsButNotAtTheEnds) {
  Plug(0, 11);
  Plug(1, 22);
  device_->AnalyzerCount = 2;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 2);
  EXPECT_FALSE(Scan->MoveDeviceUp(0));
  EXPECT_FALSE(Scan->MoveDeviceDown(1));
  EXPECT_TRUE(Scan->MoveDeviceUp(1));
  EXPECT_EQ(Scan->GetDeviceSerial(0), 22u);
  EXPECT_EQ(Scan->GetDeviceSerial(1), 11u);
  EXPECT_EQ(device_->GetAnalyzerSerial(0), 22u);
  EXPECT_EQ(Cal.Swaps, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  // Replies of the analyzer now in slot 0 are handled as slot 0's.
  EXPECT_EQ(Scan->SlotOf(Scan->FThreads[0]), 0);
  // The transports follow too, so a reconnection after an unplug looks for
  // the analyzer pinned to the slot the transport now serves.
  EXPECT_EQ(Scan->FThreads[0]->Slot(), 0);
  EXPECT_EQ(Scan->FThreads[1]->Slot(), 1);
}

TEST_F(ScannerSimTest, TransportsLeftAtDestructionAreStopped) {
  Plug(0, 1);
  Scan->ConnectNext();
  ASSERT_TRUE(Scan->IsDeviceConnected(0));
  Scan.reset();
  ovra::test::PumpPosted();
  EXPECT_EQ(rig_->OpenHandles(0), 0);
}

// A search that finds nothing to take says what the chain waits for: the
// pinned serial numbers nobody carries and the free analyzers it passed over.
TEST_F(ScannerSimTest, FailedSearchNamesAbsentAndUnconfiguredAnalyzers) {
  struct TPlug {
    int Index;
    uint32_t Serial;
    int Model;
    bool Boot;
  };
  struct TCase {
    const char* Name;
    int Count;
    std::vector<uint32_t> Pinned;
    std::vector<TPlug> Plugs;
    bool AutoDetect;
    bool Automation;
    std::string Expected;
  };
  const TCase cases[] = {
      {"another analyzer than the pinned one", 1, {2101}, {{0, 3101, 0, false}}, true, false,
       "Analyzers not attached: 00002101 (port 1). Attached, not configured: Arvel 00003101."},
      {"the first pinned one absent, the second there", 2, {2101, 2102},
       {{0, 2102, 0, false}, {1, 3101, 0, false}}, true, false,
       "Analyzers not attached: 00002101 (port 1). Attached, not configured: Arvel 00003101."},
      {"more slots than analyzers", 2, {2101, 0}, {{0, 2101, 0, false}}, true, false,
       "Analyzers not attached: any analyzer (port 2)."},
      {"nothing attached", 1, {2101}, {}, true, false, "Analyzers not attached: 00002101 (port 1)."},
      {"another family without auto-detection", 1, {0}, {{0, 4101, 1, false}}, false, false,
       "Attached, not configured: Corvat 00004101."},
      {"another family waiting for its firmware", 1, {0}, {{0, 4102, 7, true}}, false, false,
       "Attached, not configured: Brenn (without its firmware)."},
      {"another model under automation", 1, {0}, {{0, 10, 1, false}}, true, true,
       "Attached, not configured: Corvat 00000010."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int d = 0; d < 4; ++d) rig_->RemoveAnalyzer(d);
    Scan.reset();
    ovra::test::PumpPosted();
    device_->ModelIndex = 0;
    device_->AutoDetect = c.AutoDetect;
    device_->AnalyzerCount = c.Count;
    device_->AnalyzerSerial = {};
    for (size_t s = 0; s < c.Pinned.size(); ++s) device_->AnalyzerSerial[s] = c.Pinned[s];
    EngineServices.Automation = c.Automation;
    for (const TPlug& p : c.Plugs) {
      ovra::usbsim::TSimAnalyzerSetup setup;
      setup.Model = p.Model;
      setup.Serial = p.Serial;
      setup.Boot = p.Boot;
      ASSERT_TRUE(rig_->AddAnalyzer(p.Index, setup));
    }
    Scan = std::make_unique<TScanner>();
    Events.clear();
    Record(Scan->OnMissingAnalyzers, "missing");
    Scan->ConnectNext();
    EXPECT_FALSE(Scan->AllDevicesConnected());
    EXPECT_EQ(Scan->MissingAnalyzersText(), c.Expected);
    EXPECT_EQ(Count("missing"), 1);
  }
}

TEST_F(ScannerSimTest, MissingAnalyzersReportIsToldOnceAndClearedWhenTheSlotsAreTaken) {
  device_->AnalyzerSerial[0] = 2101;
  Plug(0, 3101);
  Record(Scan->OnMissingAnalyzers, "missing");
  Scan->ConnectNext();
  ASSERT_EQ(Scan->MissingAnalyzersText(),
            "Analyzers not attached: 00002101 (port 1). Attached, not configured: Arvel 00003101.");
  // The same outcome again (an arrival that changes nothing) is not told
  // again.
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Arrival, "Ezusb-5");
  ASSERT_TRUE(Until([&] { return ECal.Checks == 1; }));
  EXPECT_EQ(Count("missing"), 1);

  // Remove Last forgets the pinned serial (the report says so); Add Next
  // takes what is there.
  Scan->RemoveLastDevice();
  EXPECT_EQ(Count("missing"), 2);
  Scan->AddDevice();
  ASSERT_TRUE(Scan->AllDevicesConnected());
  EXPECT_EQ(Scan->GetDeviceSerial(0), 3101u);
  EXPECT_EQ(device_->GetAnalyzerSerial(0), 3101u);
  EXPECT_EQ(Scan->MissingAnalyzersText(), "");
  EXPECT_EQ(Count("missing"), 3);
}

// Remove Last forgets the last slot's serial: the report says at once what
// is missing now, without the removed serial, until Add Next takes what is
// there.
TEST_F(ScannerSimTest, MissingAnalyzersReportFollowsRemoveLast) {
  struct TCase {
    const char* Name;
    int Count;
    std::vector<uint32_t> Pinned;
    std::vector<uint32_t> Plugs;
    std::string Before, After;
  } const cases[] = {
      {"one slot, another analyzer attached", 1, {2101}, {3101},
       "Analyzers not attached: 00002101 (port 1). Attached, not configured: Arvel 00003101.",
       "Attached, not configured: Arvel 00003101."},
      {"two slots, nothing attached", 2, {2101, 2102}, {},
       "Analyzers not attached: 00002101 (port 1), 00002102 (port 2).",
       "Analyzers not attached: 00002101 (port 1)."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int d = 0; d < 4; ++d) rig_->RemoveAnalyzer(d);
    Scan.reset();
    ovra::test::PumpPosted();
    device_->AnalyzerCount = c.Count;
    device_->AnalyzerSerial = {};
    for (size_t s = 0; s < c.Pinned.size(); ++s) device_->AnalyzerSerial[s] = c.Pinned[s];
    for (size_t d = 0; d < c.Plugs.size(); ++d) Plug(static_cast<int>(d), c.Plugs[d]);
    Scan = std::make_unique<TScanner>();
    Events.clear();
    Record(Scan->OnMissingAnalyzers, "missing");
    Scan->ConnectNext();
    ASSERT_EQ(Scan->MissingAnalyzersText(), c.Before);
    Scan->RemoveLastDevice();
    EXPECT_FALSE(Scan->AllDevicesConnected());
    EXPECT_EQ(Scan->MissingAnalyzersText(), c.After);
    EXPECT_EQ(Count("missing"), 2);
  }
}

TEST_F(ScannerSimTest, MissingAnalyzersReportClearsWhenThePinnedAnalyzerArrives) {
  device_->AnalyzerSerial[0] = 2101;
  Record(Scan->OnMissingAnalyzers, "missing");
  Scan->ConnectNext();
  ASSERT_EQ(Scan->MissingAnalyzersText(), "Analyzers not attached: 00002101 (port 1).");
  Plug(2, 2101);
  ovra::platform::NotifyDeviceEvent(ovra::platform::TDeviceEvent::Arrival, "Ezusb-2");
  ASSERT_TRUE(Until([&] { return Scan->AllDevicesConnected(); }));
  EXPECT_EQ(Scan->MissingAnalyzersText(), "");
  EXPECT_EQ(Count("missing"), 2);
  EXPECT_EQ(Count("connect"), 1);
}
