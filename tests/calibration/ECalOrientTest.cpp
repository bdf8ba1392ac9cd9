// The automatic orientation: the raw levels it sweeps for, its thresholds,
// the order of the thru candidates, what it writes into the path table and
// what it restores, and the check of a path or result table.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "calibration/ECalRigSupport.h"

namespace {

using namespace ovra::usbsim;
using ecal_rig::TCabling;
using ecal_rig::TSweep;

constexpr int A = 0, B = 1, C = 2, D = 3;

TSimECalSpec Spec(int type) {
  TSimECalSpec spec;
  spec.Type = type;
  return spec;
}

class ECalOrientTest : public ecal_rig::ECalRigTest {
 protected:
  // Rewrites the readings of every finished orientation sweep: the level
  // (dB) the script gives the module's state, at every receiver.
  void Script(std::map<int, double> levels) {
    Wait.Levels = [levels](TMultyRange& r, int state) {
      const auto it = levels.find(state);
      const double db = it == levels.end() ? -100.0 : it->second;
      for (int32_t p = 0; p < 2; ++p)
        for (int32_t s = 0; s < 2; ++s)
          if (r.HasPath(p, s)) r.SetReceiverData(p, s, 0, TComplex{std::pow(10.0, db / 20.0), 0.0});
    };
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> v;
    for (const std::string& e : Shell.Log)
      if (e.rfind("error:", 0) == 0) v.push_back(e.substr(6));
    return v;
  }
};

TEST(ECalOrientThresholds, DropsAndThruLevelsHaveExclusiveBoundaries) {
  const std::pair<double, int> drops[] = {{-3.0, 0}, {0.0, 0},  {0.3, 0}, {0.3000001, -1}, {3.0, -1},
                                          {5.9, -1}, {6.0, 0},  {6.01, 1}, {40.0, 1},      {INFINITY, 1},
                                          {NAN, 0}};
  for (auto [d, want] : drops) EXPECT_EQ(OrientationResponse(d), want) << d;
  const std::pair<double, bool> levels[] = {{-30.0, false}, {-30.0001, false}, {-29.9999, true}, {0.0, true},
                                            {-INFINITY, false}, {NAN, false}};
  for (auto [t, want] : levels) EXPECT_EQ(OrientationThru(t), want) << t;
}

TEST_F(ECalOrientTest, DetectionSweepsRawLevelsAt100MHzWithShortSettlingAndRestoresEverything) {
  Build(Spec(0), TCabling{B, A});
  // The user left the module in "Load All Ports" and low output power on.
  ASSERT_TRUE(Ecal->SetSwitchState(2, 0));
  Scan->SetLowPower(true);
  Scan->StopSweep();
  Scan->OnSweepComplete = nullptr;
  const size_t children = Scan->Children.size();
  Wait.Settled = 0;
  TECal::TOrientation result;
  ASSERT_TRUE(Ecal->DetectOrientation(result, 1, 0));
  // Reference SHORT, LOAD at A, LOAD at B, then the thru A-B.
  ASSERT_EQ(Wait.States(), (std::vector<int>{0, 4, 5, 3}));
  for (const TSweep& s : Wait.Sweeps) {
    EXPECT_EQ(s.Caption, "Auto-Orientation");
    EXPECT_TRUE(s.Hidden);
    EXPECT_EQ(s.Source, 0);
    EXPECT_EQ(s.Points, 2);
    EXPECT_DOUBLE_EQ(s.FirstMHz, 100.0);
    EXPECT_DOUBLE_EQ(s.LastMHz, 100.0);
    EXPECT_EQ(s.IFBandwidth, 1000);
    EXPECT_FALSE(s.LowPower);  // measured at normal power
    EXPECT_EQ(s.SettledMs, 100);
  }
  TECal::TOrientation want;
  want.fill(-1);
  want[0] = B;
  want[1] = A;
  EXPECT_EQ(result, want);
  EXPECT_EQ(Ecal->Path[0], B);
  EXPECT_EQ(Ecal->Path[1], A);
  // Back as they were before the orientation: the module's state, low
  // power, the channel ranges.
  EXPECT_EQ(ModuleSim->State(), 2);
  EXPECT_EQ(Ecal->SwitchState, 2);
  EXPECT_TRUE(Scan->GetLowPower());
  EXPECT_TRUE(Scan->FSuspendedRanges.empty());
  EXPECT_TRUE(Range()->Active);
  EXPECT_EQ(Scan->Children.size(), children);
  EXPECT_EQ(Shell.Log, (std::vector<std::string>{"state:Auto-Orientation", "hide"}));
}

TEST_F(ECalOrientTest, ScriptedLevelsDecideThePortsAndTheCandidateOrder) {
  struct Row {
    const char* What;
    int Type;
    int A, B;
    std::map<int, double> Levels;
    bool Ok;
    std::vector<int> States;  // swept, in order
    int ResultB, ResultA;
    int PathB;  // the path entry of b afterwards (3: untouched)
  };
  const Row rows[] = {
      {"two ports", 0, 1, 0, {{0, 0.0}, {4, -0.2}, {5, -20.0}, {3, -10.0}}, true, {0, 4, 5, 3}, B, A, B},
      {"one port: three sweeps, b alone", 0, 0, 0, {{0, 0.0}, {4, -20.0}, {5, 0.0}}, true, {0, 4, 5}, A, -1, A},
      {"unclear drop: stops at once", 0, 1, 0, {{0, 0.0}, {4, -5.9}, {5, -20.0}}, false, {0, 4}, -1, -1, 3},
      {"two module ports respond", 0, 1, 0, {{0, 0.0}, {4, -20.0}, {5, -20.0}}, false, {0, 4, 5}, A, -1, 3},
      {"no module port responds", 0, 1, 0, {{0, 0.0}, {4, -0.1}, {5, 0.0}}, false, {0, 4, 5}, -1, -1, 3},
      {"no thru above -30 dB: the path of b is written all the same", 0, 1, 0,
       {{0, 0.0}, {4, -20.0}, {5, 0.0}, {3, -31.0}}, false, {0, 4, 5, 3}, A, -1, A},
      {"four ports, b at C: A-C, B-C, C-D in order, the first that passes", 4, 1, 0,
       {{0, 0.0}, {4, 0.0}, {5, 0.0}, {9, -20.0}, {10, 0.0}, {11, -10.0}, {13, -60.0}, {15, -5.0}},
       true, {0, 4, 5, 9, 10, 11, 13, 15}, C, A, C},
      {"four ports, b at D: only C-D passes", 4, 1, 0,
       {{0, 0.0}, {4, 0.0}, {5, 0.0}, {9, 0.0}, {10, -20.0}, {12, -40.0}, {14, -35.0}, {15, -12.0}},
       true, {0, 4, 5, 9, 10, 12, 14, 15}, D, C, D},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(row.Type), TCabling{A, B});
    Ecal->Path.fill(3);  // so that every entry written shows
    Scan->OnSweepComplete = nullptr;
    Script(row.Levels);
    TECal::TOrientation result;
    EXPECT_EQ(Ecal->DetectOrientation(result, row.A, row.B), row.Ok);
    EXPECT_EQ(Wait.States(), row.States);
    EXPECT_EQ(result[static_cast<size_t>(row.B)], row.ResultB);
    if (row.A != row.B) {
      EXPECT_EQ(result[static_cast<size_t>(row.A)], row.ResultA);
    }
    // The path of b is written once b alone responded, even when the thru
    // test then fails; that of a only on success.
    EXPECT_EQ(Ecal->Path[static_cast<size_t>(row.B)], row.PathB);
    if (row.A != row.B) {
      EXPECT_EQ(Ecal->Path[static_cast<size_t>(row.A)], row.Ok ? row.ResultA : 3);
    }
    EXPECT_EQ(Errors(), row.Ok ? std::vector<std::string>{} : std::vector<std::string>{"Auto-Orientation Error"});
    EXPECT_EQ(ModuleSim->State(), 0);
  }
}

TEST_F(ECalOrientTest, AutoOrientShowsItsErrorTwiceAndRestartsTheSweepUnlessInHold) {
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold);
    TearDown();
    SetUp();
    Build(Spec(0), TCabling{B, A});
    if (hold) Scan->FTriggerMode = 0;
    int ours = 0;
    Scan->OnSweepComplete = [&](TFObject*) { ++ours; };
    Script({{0, 0.0}, {4, 0.0}, {5, 0.0}});
    EXPECT_FALSE(Ecal->AutoOrient(1, 0));
    EXPECT_EQ(Shell.Log, (std::vector<std::string>{"state:Auto-Orientation", "error:Auto-Orientation Error",
                                                   "error:Auto-Orientation Error"}));
    EXPECT_EQ(Sweeping(), !hold);
    if (!hold) {
      EXPECT_TRUE(Until([&] { return ours > 0; }));
    }
    // Without the script the real cabling is found.
    Wait.Levels = nullptr;
    Shell.Log.clear();
    EXPECT_TRUE(Ecal->AutoOrient(1, 0));
    EXPECT_EQ(Ecal->Path[0], B);
    EXPECT_EQ(Ecal->Path[1], A);
    EXPECT_EQ(Shell.Log, (std::vector<std::string>{"state:Auto-Orientation", "hide"}));
    EXPECT_EQ(Sweeping(), !hold);
    EXPECT_FALSE(Ecal->ProcedureRunning);
  }
}

TEST_F(ECalOrientTest, DetectionFailsWhenTheModuleRefusesAStateAndStillRestores) {
  Build(Spec(0), TCabling{B, A});
  ModuleSim->SetRefusedState(5, true);
  Scan->SetLowPower(true);
  Scan->StopSweep();
  Scan->OnSweepComplete = nullptr;
  TECal::TOrientation result;
  EXPECT_FALSE(Ecal->DetectOrientation(result, 1, 0));
  EXPECT_EQ(Wait.States(), (std::vector<int>{0, 4}));
  EXPECT_EQ(Errors(), std::vector<std::string>{"Auto-Orientation Error"});
  EXPECT_EQ(ModuleSim->State(), 0);
  EXPECT_TRUE(Scan->GetLowPower());
  EXPECT_TRUE(Range()->Active);
}

TEST_F(ECalOrientTest, CheckOrientationNamesTheTableItFoundWanting) {
  Build(Spec(0), TCabling{B, A});
  struct Row {
    int A, B;
    std::array<int, 2> Table;  // entries of analyzer ports 0 and 1
    bool Ok;
  };
  const Row rows[] = {
      {1, 0, {0, 1}, true},   {0, 0, {1, -1}, true},  {1, 0, {1, 1}, false}, {1, 0, {0, -1}, false},
      {1, 0, {2, 1}, false},  // a 2-port module has no port C
      {0, 1, {0, 2}, false},  {16, 0, {0, 1}, false}, {0, -1, {0, 1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.A) + "," + std::to_string(row.B) + " " + std::to_string(row.Table[0]) + "," +
                 std::to_string(row.Table[1]));
    TECal::TOrientation table;
    table.fill(-1);
    table[0] = row.Table[0];
    table[1] = row.Table[1];
    Shell.Log.clear();
    EXPECT_EQ(Ecal->CheckOrientation(row.A, row.B, table), row.Ok);
    EXPECT_EQ(Errors(), row.Ok ? std::vector<std::string>{}
                               : std::vector<std::string>{"Auto-Orientation Error for Analyzer Port(s)"});
    // The same entries held by the path table itself.
    Ecal->Path = table;
    Shell.Log.clear();
    EXPECT_EQ(Ecal->CheckOrientation(row.A, row.B, Ecal->Path), row.Ok);
    EXPECT_EQ(Errors(), row.Ok ? std::vector<std::string>{}
                               : std::vector<std::string>{"Orientation Settings Error for Analyzer Port(s)"});
  }
}

}  // namespace
