// The module object: following the connection, identity, settings and
// their events, queries, the information text and the error timer.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/ECalTestSupport.h"
#include "calkit/CalKitsDM.h"
#include "core/Crc32.h"
#include "core/EAbort.h"
#include "engine/EngineServices.h"

namespace {

using namespace ovra::usbsim;

// Runs f and gives the number of the EAbort it raised, or 0 when it returned normally, so a
// missing abort shows as 0 against the expected 200 or 220. Other exceptions pass through to the
// test.
template <class F>
int AbortNumber(F f) {
  try {
    f();
  } catch (const EAbort& e) {
    return e.ErrorNumber;
  }
  return 0;
}

class ECalModuleTest : public ecaltest::ECalBench {
 protected:
  void SetUp() override {
    ECalBench::SetUp();
    ecal_ = std::make_unique<TECal>();
    ecal_->OnChange = [this] { ++changes_; };
  }
  void TearDown() override {
    // The object goes first, while the bench it was built on still stands. One test points
    // CalKitsModule at a local object, so the global is cleared for the next one.
    ecal_.reset();
    CalKitsModule = nullptr;
    ECalBench::TearDown();
  }
  TSimECalSpec Spec(int type) {
    TSimECalSpec s;
    s.Type = type;
    s.Serial = "SN4711AB";
    s.Factory.Points = 11;
    return s;
  }
  std::unique_ptr<TECal> ecal_;
  int changes_ = 0;
};

TEST_F(ECalModuleTest, FreshObjectHasTheDefaults) {
  EXPECT_EQ(ecal_->GetPath(0), 0);
  for (int p = 1; p < 16; ++p) EXPECT_EQ(ecal_->GetPath(p), 1);
  EXPECT_EQ(ecal_->GetCharacterizationName(), "CHAR0");
  EXPECT_TRUE(ecal_->AutoOrientation);
  EXPECT_TRUE(ecal_->Termocompensation);
  EXPECT_FALSE(ecal_->IsConnected());
  EXPECT_EQ(ecal_->GetPortCount(), 4);
  EXPECT_EQ(ecal_->GetModelName(), "");
  EXPECT_EQ(ecal_->GetSerialNumber(), "00000000");
  double t;
  EXPECT_FALSE(ecal_->GetTemperature(t));
  EXPECT_EQ(changes_, 0);
  // The engine reaches it through its seam while it exists.
  EXPECT_NE(EngineServices.ECal, nullptr);
  ecal_.reset();
  EXPECT_EQ(EngineServices.ECal, nullptr);
}

TEST_F(ECalModuleTest, ConnectingReadsTheIdentityResendsTheStateAndClampsPaths) {
  ecal_->SetPath(3, 3);  // no module: clamped to 0..3
  EXPECT_EQ(ecal_->GetPath(3), 3);
  ecal_->SwitchState = 1;
  changes_ = 0;
  Plug(Spec(0));
  EngineServices.ECal->CheckDevice();  // as the engine does on a USB arrival
  ASSERT_TRUE(ecal_->IsConnected());
  // One event covers the whole connection, although identity, port count and a path entry all
  // change with it.
  EXPECT_EQ(changes_, 1);
  // Type 0 has two ports, so the stored 3 is clamped again, to the highest port index 1.
  EXPECT_EQ(ecal_->GetPath(3), 1);
  EXPECT_EQ(ecal_->GetSerialNumber(), "SN4711AB");
  EXPECT_EQ(ecal_->GetModelName(), "TVX3300K");
  EXPECT_EQ(ecal_->GetPortCount(), 2);
  const auto calls = module_->TakeCalls();
  std::vector<int> requests;
  for (const auto& c : calls) requests.push_back(c.Request);
  // SwitchState was set before a module was there; its value goes out on connecting, in the third
  // request.
  EXPECT_EQ(requests, (std::vector<int>{2, 2, 5, 7}));
  EXPECT_EQ(calls[2].Value, 0x0012);  // state 1 again
  EXPECT_EQ(module_->State(), 1);
  ecal_->CheckDevice();  // still there: nothing
  EXPECT_EQ(changes_, 1);
}

TEST_F(ECalModuleTest, IdentityRulesForSerialAndType) {
  TSimECalSpec spec = Spec(9);
  spec.Serial = std::string("ABCDEFG\0", 8);  // seven letters and a zero byte
  Plug(spec);
  ecal_->CheckDevice();
  EXPECT_EQ(ecal_->GetSerialNumber(), "00000000");
  EXPECT_EQ(ecal_->ModuleType, 9);
  EXPECT_EQ(ecal_->GetPortCount(), 4);
  ecal_->Transport->Close();
  // The right length is not enough: the hyphen is neither letter nor digit, and the whole serial
  // reads as zeros.
  spec.Serial = "AB-12345";
  Plug(spec);
  ecal_->CheckDevice();
  EXPECT_EQ(ecal_->GetSerialNumber(), "00000000");
  ecal_->Transport->Close();
  spec.Serial = "Zz990011";
  Plug(spec);
  // One damaged byte discards the type along with a well-formed serial: ModuleType reads 0 instead
  // of the plugged 9, while the connection stays.
  module_->CorruptByte(72);
  ecal_->CheckDevice();
  EXPECT_TRUE(ecal_->IsConnected());
  EXPECT_EQ(ecal_->GetSerialNumber(), "00000000");
  EXPECT_EQ(ecal_->ModuleType, 0);
  ecal_->Transport->Close();
  // A type outside the table is a 4-port module without a name or areas.
  spec.Type = 300;
  Plug(spec);
  ecal_->CheckDevice();
  EXPECT_EQ(ecal_->ModuleType, 300);
  EXPECT_EQ(ecal_->GetModelName(), "");
  EXPECT_EQ(ecal_->GetPortCount(), 4);
  EXPECT_EQ(ecal_->GetCharacterizationAddress(0), 0u);
}

TEST_F(ECalModuleTest, LosingTheModuleRemovesItsKitAndKeepsTheLastIdentity) {
  TCalKitsModule kitModule;
  TCalKits kits(nullptr);
  kitModule.Kits = &kits;
  CalKitsModule = &kitModule;
  Plug(Spec(4));
  ecal_->CheckDevice();
  kits.ActiveKitIndex = 0;
  kits.AddECalKit("ECal", 50.0);
  ASSERT_NE(kits.ECalKit, nullptr);
  changes_ = 0;
  module_->Unplug();
  ecal_->CheckDevice();
  EXPECT_FALSE(ecal_->IsConnected());
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(kits.ECalKit, nullptr);
  EXPECT_EQ(ecal_->SerialNumber, "SN4711AB");  // kept
  // The getters go by the connection, not by the kept field, and answer as for a fresh object.
  EXPECT_EQ(ecal_->GetSerialNumber(), "00000000");
  EXPECT_EQ(ecal_->GetModelName(), "");
  EXPECT_EQ(ecal_->GetPortCount(), 4);
  ecal_->CheckDevice();
  EXPECT_EQ(changes_, 1);
}

TEST_F(ECalModuleTest, SettingsFireOnlyWhenTheyChange) {
  Plug(Spec(4));
  ecal_->CheckDevice();
  changes_ = 0;
  ecal_->SetPath(2, 7);
  EXPECT_EQ(ecal_->GetPath(2), 3);
  EXPECT_EQ(changes_, 1);
  // The value is clamped before it is compared: 7 becomes 3, which is already stored, so neither
  // call fires.
  ecal_->SetPath(2, 7);
  ecal_->SetPath(2, 3);
  EXPECT_EQ(changes_, 1);
  ecal_->SetPath(2, -4);
  EXPECT_EQ(ecal_->GetPath(2), 0);
  EXPECT_EQ(changes_, 2);
  ecal_->SetCharacterization(9);
  EXPECT_EQ(ecal_->Characterization, 3);
  ecal_->SetCharacterization(3);
  EXPECT_EQ(changes_, 3);
  ecal_->SetCharacterizationName("CHAR2");
  EXPECT_EQ(ecal_->GetCharacterizationName(), "CHAR2");
  EXPECT_EQ(changes_, 4);
  ecal_->SetAutoOrientation(true);
  ecal_->SetTermocompensation(true);
  EXPECT_EQ(changes_, 4);
  ecal_->SetAutoOrientation(false);
  ecal_->SetTermocompensation(false);
  EXPECT_EQ(changes_, 6);
  // The name must match exactly, including case and length. A bad one aborts with 220 and leaves
  // the selection at 2.
  for (const char* bad : {"char1", "CHAR4", "CHAR", "CHAR01", " CHAR1", ""})
    EXPECT_EQ(AbortNumber([&] { ecal_->SetCharacterizationName(bad); }), 220) << bad;
  EXPECT_EQ(ecal_->Characterization, 2);
  // Unlike the value, the port index is not clamped: outside 0..15 the call aborts, and no event
  // fires.
  EXPECT_EQ(AbortNumber([&] { ecal_->SetPath(16, 0); }), 220);
  EXPECT_EQ(AbortNumber([&] { ecal_->SetPath(-1, 0); }), 220);
  EXPECT_EQ(AbortNumber([&] { ecal_->GetPath(16); }), 220);
  EXPECT_EQ(changes_, 6);
}

TEST_F(ECalModuleTest, ConnectorNames) {
  const char* names[13] = {"Type-N50 -M-", "Type-N50 -F-", "3.5mm -M-",  "3.5mm -F-", "2.4mm -M-",
                           "2.4mm -F-",    "Type-N75 -M-", "Type-N75 -F-", "Type-F -M-", "Type-F -F-",
                           "7/16 -M-",     "7/16 -F-",     "APC-7"};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(ecal_->GetConnectorName(i), names[i]);
  EXPECT_EQ(AbortNumber([&] { ecal_->GetConnectorName(13); }), 220);
  EXPECT_EQ(AbortNumber([&] { ecal_->GetConnectorName(-1); }), 220);
}

TEST_F(ECalModuleTest, InformationTextOfATwoPortModule) {
  TSimECalSpec spec = Spec(0);
  spec.Factory.StartHz = 300000;
  spec.Factory.StopHz = 1e9;
  spec.Factory.Points = 1001;
  spec.Factory.TemperatureC = 0.0;
  spec.Factory.Date = spec.Factory.Time = spec.Factory.Location = spec.Factory.Operator = spec.Factory.Analyzer = "";
  spec.Factory.Connectors = {0, 1, -1, -1};
  Plug(spec);
  module_->SetTemperature(25.5);
  ecal_->CheckDevice();
  const std::string text = ecal_->GetInfoText();
  // Sixteen fields make 15 commas. Date and time are joined by a blank, which remains when both
  // are empty, and a characterization temperature of 0.0 leaves its field empty.
  EXPECT_EQ(text, "TVX3300K,SN4711AB,25.5 deg C,CHAR0, ,300000Hz,1000000000Hz,1001,,,,,Type-N50 -M-,Type-N50 -F-,,");
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 15);
  // Without a temperature the text shows 0.
  module_->SetTemperatureFails(true);
  EXPECT_EQ(ecal_->GetInfoText().substr(0, 30), "TVX3300K,SN4711AB,0 deg C,CHAR");
}

TEST_F(ECalModuleTest, InformationTextOfAFourPortModuleWithEverything) {
  TSimECalSpec spec = Spec(11);  // capped factory stop
  spec.Type = 8;
  spec.Factory.Format = 2;
  // With segments the text takes the start of the first, 100000 Hz, and the stop of the last,
  // 8500000000 Hz, and leaves the points field empty.
  spec.Factory.Segments = {{3, 1e5, 1e9}, {5, 1e9, 8.5e9}};
  spec.Factory.TemperatureC = 23.46;
  spec.Factory.Connectors = {2, 3, 12, 11};
  spec.Factory.Adapters = {"AdA", "AdB", "AdC", "AdD"};
  Plug(spec);
  module_->SetTemperature(-3.75);
  ecal_->CheckDevice();
  // Four ports give 20 fields: connectors, then adapters, of the first two ports, followed by
  // those of the other two. Temperatures have one decimal: 23.46 reads 23.5 and -3.75 reads -3.8.
  EXPECT_EQ(ecal_->GetInfoText(),
            "TVX6027.1,SN4711AB,-3.8 deg C,CHAR0,2026-01-15 10:30:00,100000Hz,8500000000Hz,,23.5 deg C,Hollin,Lab,QA,"
            "3.5mm -M-,3.5mm -F-,AdA,AdB,APC-7,7/16 -F-,AdC,AdD");
  // A characterization that cannot be read gives the default header.
  ecal_->SetCharacterization(1);
  // Model, serial, module temperature and the selected name do not depend on the header, so they
  // stay while the later fields are empty.
  EXPECT_EQ(ecal_->GetInfoText(), "TVX6027.1,SN4711AB,-3.8 deg C,CHAR1, ,,,,,,,,,,,,,,,");
}

TEST_F(ECalModuleTest, InformationTextErrors) {
  EXPECT_EQ(AbortNumber([&] { ecal_->GetInfoText(); }), 200);
  TSimECalSpec spec = Spec(0);
  // 13 is one past the last connector code, so building the text aborts with 220, just as
  // GetConnectorName(13) does.
  spec.Factory.Connectors = {0, 13, -1, -1};
  Plug(spec);
  ecal_->CheckDevice();
  EXPECT_EQ(AbortNumber([&] { ecal_->GetInfoText(); }), 220);
}

TEST_F(ECalModuleTest, UsableStopOfTheFactoryCharacterizationInTheText) {
  TSimECalSpec spec = Spec(13);
  spec.Factory.StartHz = 1e6;
  spec.Factory.StopHz = 6e9;
  // Both places hold the same 6 GHz stop, so the difference in the text comes from the selection
  // alone: for this type the factory stop is cut to 4.8 GHz, the user one is not.
  spec.User[0] = spec.Factory;
  spec.User[0].Present = true;
  Plug(spec);
  ecal_->CheckDevice();
  EXPECT_NE(ecal_->GetInfoText().find(",4800000000Hz,"), std::string::npos);
  ecal_->SetCharacterization(1);
  EXPECT_NE(ecal_->GetInfoText().find(",6000000000Hz,"), std::string::npos);
}

TEST_F(ECalModuleTest, DestructionClosesWithALastEvent) {
  Plug(Spec(0));
  ecal_->CheckDevice();
  changes_ = 0;
  ecal_.reset();
  EXPECT_EQ(changes_, 1);
  // Taking the lock succeeds only if the destroyed object has released it.
  EXPECT_TRUE(ovra::platform::NewDeviceLock("TernelRunningMutex-2")->TryLock());
}

TEST_F(ECalModuleTest, ErrorTimerHidesOnlyAnErrorStillShown) {
  shell_.SetECalState(true, "Calibration failed");
  StartECalStateTimer();
  // The timer runs for 10 s: at 9999 ms the error still shows, and one more millisecond hides it.
  clock_.AdvanceMs(9999);
  shell_.Tick();
  EXPECT_TRUE(shell_.Visible);
  clock_.AdvanceMs(1);
  shell_.Tick();
  EXPECT_FALSE(shell_.Visible);
  EXPECT_TRUE(shell_.Timers.empty());
  // A progress text shown in the meantime stays.
  shell_.SetECalState(true, "Calibration failed");
  StartECalStateTimer();
  clock_.AdvanceMs(4000);
  shell_.SetECalState(false, "Measuring");
  // 4000 + 7000 ms is past the 10 s, but the state shown is no longer an error, so it is left
  // alone.
  clock_.AdvanceMs(7000);
  shell_.Tick();
  EXPECT_TRUE(shell_.Visible);
  // Starting again replaces the pending timer.
  shell_.SetECalState(true, "Again");
  StartECalStateTimer();
  clock_.AdvanceMs(6000);
  StartECalStateTimer();
  EXPECT_EQ(shell_.Timers.size(), 1u);
  // Now 12 s after the first start but only 6 s after the second, so the error still shows; it
  // goes 6000 + 4000 = 10000 ms after the restart.
  clock_.AdvanceMs(6000);
  shell_.Tick();
  EXPECT_TRUE(shell_.Visible);
  clock_.AdvanceMs(4000);
  shell_.Tick();
  EXPECT_FALSE(shell_.Visible);
  // Without a shell nothing happens.
  ECalServices.Shell = nullptr;
  StartECalStateTimer();
  HideECalStateTimerProc();
}

}  // namespace
