// Switch states: the states of each type, LOAD and OPEN2 state choices,
// switching with its settling wait, the impedance and thru operations and
// their refusal while a module procedure runs.
#include <vector>

#include <gtest/gtest.h>

#include "calibration/CalibratorDM.h"
#include "calibration/ECalTestSupport.h"
#include "core/EAbort.h"
#include "hardware/ScannerDM.h"

namespace {

using namespace ovra::usbsim;

template <class F>
int AbortNumber(F f) {
  try {
    f();
  } catch (const EAbort& e) {
    return e.ErrorNumber;
  }
  return 0;
}

class FakeScanner : public IScannerEngine {
 public:
  int GetHardwareVersion(int) override { return 1; }
  std::string GetDeviceSerialText(int) override { return "00000001"; }
  bool AllDevicesConnected() override { return Connected; }
  void DisconnectAll() override {}
  void ConnectNext() override {}
  bool Connected = true;
};

class ECalSwitchTest : public ecaltest::ECalBench {
 protected:
  void SetUp() override {
    ECalBench::SetUp();
    scannerModule_.Scanner = &scanner_;
    ScannerModule = &scannerModule_;
  }
  void TearDown() override {
    ecal_.reset();
    ScannerModule = nullptr;
    scannerModule_.Scanner = nullptr;
    ECalBench::TearDown();
  }
  void Connect(int type) {
    TSimECalSpec spec;
    spec.Type = type;
    spec.Factory.Points = 5;
    Plug(spec);
    ecal_ = std::make_unique<TECal>();
    ecal_->CheckDevice();
    ASSERT_TRUE(ecal_->IsConnected());
    ecal_->OnChange = [this] { ++changes_; };
    module_->TakeCalls();
  }
  // Pumps recorded by the event-pump hook; each advances the clock by its
  // slice, as a blocking wait for input that saw none.
  ovra::platform::ScopedEventPump pump_{[this](uint32_t ms) {
    pumps_.push_back(ms);
    clock_.AdvanceMs(ms);
    if (onPump_) onPump_();
    return false;
  }};
  std::vector<uint32_t> pumps_;
  std::function<void()> onPump_;
  FakeScanner scanner_;
  TScannerModule scannerModule_;
  std::unique_ptr<TECal> ecal_;
  int changes_ = 0;
};

TEST_F(ECalSwitchTest, ValidStatesOfEachType) {
  TECal ecal;
  for (int type = -1; type <= 15; ++type) {
    ecal.ModuleType = type;
    for (int s = -2; s <= 19; ++s) EXPECT_EQ(ecal.IsStateValid(s), SimECalStateValid(type, s)) << type << " " << s;
  }
  // A few rows written out.
  ecal.ModuleType = 3;
  std::vector<int> valid;
  for (int s = 0; s < 18; ++s)
    if (ecal.IsStateValid(s)) valid.push_back(s);
  EXPECT_EQ(valid, (std::vector<int>{0, 1, 3, 4, 5, 6, 16, 17}));
  ecal.ModuleType = 8;
  valid.clear();
  for (int s = 0; s < 18; ++s)
    if (ecal.IsStateValid(s)) valid.push_back(s);
  EXPECT_EQ(valid, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}));
  // The states agree with the standards each type has.
  for (int type = 0; type < 15; ++type) {
    ecal.ModuleType = type;
    EXPECT_EQ(ModuleHasStandard(type, kECalLoad2), ecal.IsStateValid(7)) << type;
    EXPECT_EQ(ModuleHasStandard(type, kECalOpen2),
              ecal.IsStateValid(8) || (ecal.IsStateValid(16) && ecal.IsStateValid(17)))
        << type;
  }
}

TEST_F(ECalSwitchTest, LoadAndOpen2StateChoices) {
  TECal ecal;
  for (int type : {0, 1, 4, 5, 8, 9, 10}) {
    ecal.ModuleType = type;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(ecal.GetLoadState(p), 2);
  }
  for (int type : {3, 7, 12, 14}) {
    ecal.ModuleType = type;
    EXPECT_EQ(ecal.GetLoadState(0), 4);
    EXPECT_EQ(ecal.GetLoadState(1), 5);
    EXPECT_EQ(ecal.GetLoadState(2), 2);  // no state loads C: the fallback
    EXPECT_EQ(ecal.GetLoadState(-1), 2);
  }
  ecal.ModuleType = 3;
  EXPECT_EQ(ecal.GetOpen2State(0), 16);
  EXPECT_EQ(ecal.GetOpen2State(1), 17);
  EXPECT_EQ(ecal.GetOpen2State(2), 8);
  for (int type : {1, 5, 8}) {
    ecal.ModuleType = type;
    EXPECT_EQ(ecal.GetOpen2State(0), 8);
  }
  ecal.ModuleType = 0;
  EXPECT_EQ(ecal.GetOpen2State(0), 8);
  EXPECT_EQ(ecal.GetOpen2State(1), 8);
  ecal.ModuleType = 4;
  EXPECT_EQ(ecal.GetSettleTime(), 2000);
  ecal.ModuleType = 9;
  EXPECT_EQ(ecal.GetSettleTime(), 500);
}

TEST_F(ECalSwitchTest, SwitchingSendsFiresAndSettles) {
  Connect(1);
  const int64_t t0 = clock_.NowNs();
  EXPECT_TRUE(ecal_->SetSwitchState(8, 2000));
  EXPECT_EQ(ecal_->SwitchState, 8);
  EXPECT_EQ(module_->State(), 8);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(module_->TakeCalls().size(), 1u);
  EXPECT_EQ(clock_.NowNs() - t0, 2000 * 1000000LL);
  // Short blocking slices, not a spin.
  EXPECT_EQ(pumps_.size(), 200u);
  for (uint32_t ms : pumps_) EXPECT_EQ(ms, 10u);
  // The same state again: no request, no event, no wait - even unplugged.
  pumps_.clear();
  module_->Unplug();
  EXPECT_TRUE(ecal_->SetSwitchState(8, 2000));
  EXPECT_TRUE(pumps_.empty());
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(module_->TakeCalls().empty());
  // The module refuses: false, state unchanged.
  EXPECT_FALSE(ecal_->SetSwitchState(2, 500));
  EXPECT_EQ(ecal_->SwitchState, 8);
  EXPECT_EQ(changes_, 1);
}

TEST_F(ECalSwitchTest, StatesTheTypeLacksAreNotSent) {
  Connect(0);
  EXPECT_FALSE(ecal_->SetSwitchState(7, 500));
  EXPECT_FALSE(ecal_->SetSwitchState(18, 500));
  EXPECT_FALSE(ecal_->SetSwitchState(-1, 500));
  EXPECT_TRUE(module_->TakeCalls().empty());
  module_->SetRefusedState(3, true);
  EXPECT_FALSE(ecal_->SetSwitchState(3, 500));
  EXPECT_EQ(ecal_->SwitchState, 0);
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(pumps_.empty());
}

TEST_F(ECalSwitchTest, SettlingWait) {
  TECal ecal;
  EXPECT_TRUE(ecal.WaitSettle(0));
  EXPECT_TRUE(ecal.WaitSettle(-5));
  EXPECT_TRUE(pumps_.empty());
  EXPECT_TRUE(ecal.WaitSettle(25));
  EXPECT_EQ(pumps_, (std::vector<uint32_t>{10, 10, 5}));
  // A lost analyzer slot ends the wait at once (true).
  pumps_.clear();
  onPump_ = [this] {
    if (pumps_.size() == 3) scanner_.Connected = false;
  };
  EXPECT_TRUE(ecal.WaitSettle(2000));
  EXPECT_EQ(pumps_.size(), 3u);
  // Without a scanner nothing can be lost: the full time.
  pumps_.clear();
  ScannerModule = nullptr;
  EXPECT_TRUE(ecal.WaitSettle(100));
  EXPECT_EQ(pumps_.size(), 10u);
}

TEST_F(ECalSwitchTest, UnplugWhileSettlingLeavesAUsableObject) {
  Connect(4);
  onPump_ = [this] {
    if (pumps_.size() == 5) {
      module_->Unplug();
      ecal_->CheckDevice();  // the engine passes the removal on
    }
  };
  EXPECT_TRUE(ecal_->SetSwitchState(2, 2000));
  EXPECT_FALSE(ecal_->IsConnected());
  EXPECT_EQ(changes_, 2);  // the switch and the loss
  onPump_ = nullptr;
  EXPECT_FALSE(ecal_->SetSwitchState(0, 2000));
  module_->Replug();
  ecal_->CheckDevice();
  ASSERT_TRUE(ecal_->IsConnected());
  EXPECT_EQ(module_->State(), 2);  // the stored state was sent again
  EXPECT_TRUE(ecal_->SetSwitchState(0, 10));
}

TEST_F(ECalSwitchTest, ImpedanceStateNames) {
  // Without a module there is no state to name: said, once, by the module
  // object.
  {
    TECal none;
    try {
      none.GetImpedanceStateName(0);
      ADD_FAILURE() << "a state named without a module";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 200);
      EXPECT_STREQ(e.what(), "no calibration module is connected");
    }
  }
  Connect(4);
  ASSERT_EQ(ecal_->GetPortCount(), 4);
  TECal& ecal = *ecal_;
  struct Case {
    int state;
    const char* names[4];
  } cases[] = {{0, {"SHOR", "SHOR", "SHOR", "SHOR"}},   {1, {"OPEN", "OPEN", "OPEN", "OPEN"}},
               {2, {"LOAD", "LOAD", "LOAD", "LOAD"}},   {3, {"UNKN", "UNKN", "UNKN", "UNKN"}},
               {4, {"LOAD", "SHOR", "SHOR", "SHOR"}},   {5, {"SHOR", "LOAD", "SHOR", "SHOR"}},
               {6, {"CHK", "CHK", "CHK", "CHK"}},       {7, {"LOAD2", "LOAD2", "LOAD2", "LOAD2"}},
               {8, {"OPEN2", "OPEN2", "OPEN2", "OPEN2"}}, {9, {"SHOR", "SHOR", "LOAD", "SHOR"}},
               {10, {"SHOR", "SHOR", "SHOR", "LOAD"}},  {13, {"UNKN", "UNKN", "UNKN", "UNKN"}},
               {16, {"OPEN2", "SHOR", "SHOR", "SHOR"}}, {17, {"SHOR", "OPEN2", "SHOR", "SHOR"}}};
  for (const Case& c : cases) {
    ecal.SwitchState = c.state;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(ecal.GetImpedanceStateName(p), c.names[p]) << c.state << " " << p;
  }
  EXPECT_EQ(AbortNumber([&] { ecal.GetImpedanceStateName(4); }), 220);
  EXPECT_EQ(AbortNumber([&] { ecal.GetImpedanceStateName(-1); }), 220);
  // A module port it lacks names the ports it has.
  try {
    ecal.GetImpedanceStateName(4);
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "a module port is one of 1 to 4 (5 given)");
  }
}

TEST_F(ECalSwitchTest, ImpedanceKeywordsMatchByPrefixIgnoringCase) {
  Connect(3);
  struct Case {
    int port;
    const char* name;
    int state;
  } cases[] = {{0, "SHORt", 0}, {0, "load", 4},  {1, "LoAd", 5},      {1, "OPEN2", 17}, {0, "open2", 16},
               {0, "open", 1},  {1, "sHoRtEd", 0}, {1, "LOADX", 5}, {0, "OPENING", 1}};
  for (const Case& c : cases) {
    ecal_->SetImpedanceState(c.port, c.name);
    EXPECT_EQ(ecal_->SwitchState, c.state) << c.name;
  }
  // LOAD2 is tested before LOAD: type 3 has no state 7, so nothing is sent
  // and the query answers the previous state's name.
  module_->TakeCalls();
  ecal_->SetImpedanceState(0, "load2");
  EXPECT_TRUE(module_->TakeCalls().empty());
  EXPECT_EQ(ecal_->SwitchState, 1);
  EXPECT_EQ(ecal_->GetImpedanceStateName(0), "OPEN");
  for (const char* bad : {"OPE", "", "SHO", "LOA", "THRU", " OPEN"})
    EXPECT_EQ(AbortNumber([&] { ecal_->SetImpedanceState(0, bad); }), 220) << bad;
  EXPECT_EQ(AbortNumber([&] { ecal_->SetImpedanceState(2, "OPEN"); }), 220);  // a 2-port module has no C
  EXPECT_TRUE(module_->TakeCalls().empty());
}

TEST_F(ECalSwitchTest, ThruStatesInEitherOrder) {
  Connect(0);
  ecal_->SetThruState(1, 0);
  EXPECT_EQ(ecal_->SwitchState, 3);
  ecal_->SetSwitchState(0, 0);
  ecal_->SetThruState(0, 1);
  EXPECT_EQ(ecal_->SwitchState, 3);
  ecal_->SetSwitchState(0, 0);
  ecal_->SetThruState(0, 0);
  EXPECT_EQ(ecal_->SwitchState, 3);
  for (const auto& pair : {std::pair{0, 2}, std::pair{4, 0}, std::pair{-1, 1}, std::pair{1, 15}}) {
    const int a = pair.first, b = pair.second;  // named copies: the lambda captures them
    EXPECT_EQ(AbortNumber([&] { ecal_->SetThruState(a, b); }), 220) << a << " " << b;
  }
  ecal_.reset();
  Connect(9);
  const int states[4][4] = {{3, 3, 11, 12}, {3, 3, 13, 14}, {11, 13, 3, 15}, {12, 14, 15, 3}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      ecal_->SetSwitchState(0, 0);
      ecal_->SetThruState(a, b);
      EXPECT_EQ(ecal_->SwitchState, states[a][b]) << a << b;
      EXPECT_EQ(module_->State(), states[a][b]);
    }
}

TEST_F(ECalSwitchTest, OutsideSwitchingIsRefusedWhileAProcedureRuns) {
  Connect(4);
  ecal_->ProcedureRunning = true;
  EXPECT_EQ(AbortNumber([&] { ecal_->SetImpedanceState(0, "OPEN"); }), 200);
  EXPECT_EQ(AbortNumber([&] { ecal_->SetThruState(0, 3); }), 200);
  EXPECT_EQ(AbortNumber([&] { ecal_->SelectSwitchState(1); }), 200);
  EXPECT_EQ(ecal_->GetImpedanceStateName(0), "SHOR");  // queries stay allowed
  EXPECT_EQ(AbortNumber([&] { ecal_->SetImpedanceState(0, "BAD"); }), 220);  // the name is checked first
  EXPECT_TRUE(ecal_->SetSwitchState(1, 0));  // the procedure itself still switches
  ecal_->ProcedureRunning = false;
  // A measurement of the calibration data module holds the turn.
  TCalibrator calibrator;
  {
    TOneSweepTurn measuring(&calibrator);
    EXPECT_EQ(AbortNumber([&] { ecal_->SetImpedanceState(0, "LOAD"); }), 200);
  }
  ecal_->SetImpedanceState(0, "LOAD");
  EXPECT_EQ(ecal_->SwitchState, 2);
}

TEST_F(ECalSwitchTest, ARemoteSwitchDuringTheSettlingWaitIsServed) {
  Connect(4);
  onPump_ = [this] {
    if (pumps_.size() == 2) ecal_->SetImpedanceState(3, "OPEN");
  };
  EXPECT_TRUE(ecal_->SetSwitchState(2, 100));
  EXPECT_EQ(ecal_->SwitchState, 1);
  EXPECT_EQ(module_->State(), 1);
}

}  // namespace
