// The confidence check: which traces get memories of which characterized
// S-parameter, the fall-back to port b alone, the module left in its check
// state with the sweep running, and nothing changed on failure. A
// recording double of the trace seam shows the calls; the end-to-end runs
// use the trace lists and memory traces themselves.
#include <algorithm>
#include <string>
#include <vector>

#include "calibration/ECalRigSupport.h"
#include "channel/MemoRange.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceCalibrationLink.h"
#include "trace/TraceTestSupport.h"

namespace {

using namespace ovra::usbsim;
using ecal_rig::TCabling;

// The module ports these tests cable (A = 0 .. D = 3).
constexpr int A = 0, B = 1, C = 2;

TSimECalSpec Spec(int type) {
  TSimECalSpec spec;
  spec.Type = type;
  return spec;
}

// The traces of channel 0, recording what is done to them: "clear:i",
// "add:i:<set>" with the data set named by its S11 at the first frequency,
// "math:i:code".
class RecordingTraces : public ICalibrationTraces {
 public:
  struct TTrace {
    int32_t R, S;
  };
  int32_t TraceCount(int32_t channel) override { return channel == 0 ? static_cast<int32_t>(Traces.size()) : 0; }
  bool TracePorts(int32_t channel, int32_t trace, int32_t& r, int32_t& s) override {
    if (channel != 0 || trace < 0 || trace >= static_cast<int32_t>(Traces.size())) return false;
    r = Traces[static_cast<size_t>(trace)].R;
    s = Traces[static_cast<size_t>(trace)].S;
    return true;
  }
  void ClearMemories(int32_t, int32_t trace) override { Log.push_back("clear:" + std::to_string(trace)); }
  bool AddMemoryFromParam(int32_t, int32_t trace, const TFixtParam& data) override {
    Sets.push_back(data);
    Log.push_back("add:" + std::to_string(trace));
    return true;
  }
  void SetDataMath(int32_t, int32_t trace, int32_t code) override {
    Log.push_back("math:" + std::to_string(trace) + ":" + std::to_string(code));
  }
  std::vector<TTrace> Traces;
  std::vector<std::string> Log;
  std::vector<TFixtParam> Sets;
};

class ECalCheckTest : public ecal_rig::ECalRigTest {
 public:
  void SetUp() override {
    ECalRigTest::SetUp();
    Recording = RecordingTraces{};
    CalibrationServices.Traces = &Recording;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> v;
    for (const std::string& e : Shell.Log)
      if (e.rfind("error:", 0) == 0) v.push_back(e.substr(6));
    return v;
  }
  // The largest difference between a list on the characterization grid and
  // the simulated check standard's S(r, c).
  static double Distance(const std::vector<double>& fHz, const std::vector<TComplex>& values, int r, int c) {
    const TSimECalStandards st;
    double worst = values.size() == fHz.size() ? 0.0 : 1e9;
    for (size_t i = 0; i < values.size() && i < fHz.size(); ++i)
      worst = std::max(worst, CAbs(values[i] - st.Check(r, c, fHz[i])));
    return worst;
  }
  RecordingTraces Recording;
};

TEST_F(ECalCheckTest, EachTraceBetweenTheTwoPortsGetsItsOwnParameterSeenFromItsSourcePort) {
  struct Row {
    const char* What;
    int Type;
    TCabling Cabling;
    int A, B;
    std::vector<std::string> Log;
    // Per call of AddMemoryFromParam: the module ports of the data set's
    // S11, S21, S12, S22 as (receiving, driving).
    std::vector<std::array<std::pair<int, int>, 4>> Sets;
  };
  const Row rows[] = {
      {"two ports, b = 0 at B, a = 1 at A", 0, {B, A}, 1, 0,
       {"clear:0", "add:0", "math:0:0", "clear:1", "add:1", "math:1:0", "clear:2", "add:2", "math:2:0", "clear:3",
        "add:3", "math:3:0"},
       {{{{B, B}, {A, B}, {B, A}, {A, A}}},
        {{{B, B}, {A, B}, {B, A}, {A, A}}},
        {{{A, A}, {B, A}, {A, B}, {B, B}}},
        {{{A, A}, {B, A}, {A, B}, {B, B}}}}},
      {"four ports, b = 0 at C, a = 1 at A: entry [A][C] from block 52", 5, {C, A}, 1, 0,
       {"clear:0", "add:0", "math:0:0", "clear:1", "add:1", "math:1:0", "clear:2", "add:2", "math:2:0", "clear:3",
        "add:3", "math:3:0"},
       {{{{C, C}, {A, C}, {C, A}, {A, A}}},
        {{{C, C}, {A, C}, {C, A}, {A, A}}},
        {{{A, A}, {C, A}, {A, C}, {C, C}}},
        {{{A, A}, {C, A}, {A, C}, {C, C}}}}},
      {"one port: the trace of b filled twice with the same values", 0, {B, A}, 0, 0,
       {"clear:0", "add:0", "math:0:0", "clear:0", "add:0", "math:0:0"},
       {{{{B, B}, {B, B}, {B, B}, {B, B}}}, {{{B, B}, {B, B}, {B, B}, {B, B}}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(row.Type), row.Cabling);
    // S11, S21, S12, S22, S33 and S13, in this order.
    Recording.Traces = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {0, 2}};
    ASSERT_TRUE(Ecal->ConfidenceCheck(0, row.A, row.B));
    EXPECT_EQ(Recording.Log, row.Log);
    ASSERT_EQ(Recording.Sets.size(), row.Sets.size());
    for (size_t k = 0; k < row.Sets.size(); ++k) {
      const TFixtParam& set = Recording.Sets[k];
      ASSERT_EQ(set.Freq.size(), 201u);
      std::vector<double> fHz(set.Freq.size());
      for (size_t i = 0; i < fHz.size(); ++i) fHz[i] = set.Freq[i] * 1e6;
      const std::vector<TComplex>* lists[4] = {&set.S11, &set.S21, &set.S12, &set.S22};
      for (int e = 0; e < 4; ++e) {
        const auto [r, c] = row.Sets[k][static_cast<size_t>(e)];
        EXPECT_LT(Distance(fHz, *lists[e], r, c), 2e-6) << "set " << k << " element " << e;
      }
    }
    EXPECT_EQ(ModuleSim->State(), 6);  // left on the check standard
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(ECalCheckTest, WithoutAModulePortAtAItFallsBackToBAlone) {
  Build(Spec(0), TCabling{B, -1});
  Recording.Traces = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  ASSERT_TRUE(Ecal->ConfidenceCheck(0, 1, 0));
  // The two-port detection finds no thru; the one-port one finds b.
  EXPECT_EQ(Errors(), std::vector<std::string>{"Auto-Orientation Error"});
  EXPECT_EQ(Wait.States(), (std::vector<int>{0, 4, 5, 3, 0, 4, 5}));
  EXPECT_EQ(Recording.Log, (std::vector<std::string>{"clear:0", "add:0", "math:0:0", "clear:0", "add:0", "math:0:0"}));
  EXPECT_EQ(Ecal->Path[0], B);
  EXPECT_EQ(ModuleSim->State(), 6);
}

TEST_F(ECalCheckTest, FailuresChangeNoTraceAndStillStartTheSweepEvenInHold) {
  struct Row {
    const char* What;
    std::function<void(ECalCheckTest&)> Setup;
    std::vector<std::string> Errors;
  };
  const Row rows[] = {
      {"both orientations fail", [](ECalCheckTest& t) { t.ModuleSim->SetCable(B, -1); },
       {"Auto-Orientation Error", "Auto-Orientation Error", "Auto-Orientation Error"}},
      {"path table maps both ports to one module port",
       [](ECalCheckTest& t) {
         t.Ecal->SetAutoOrientation(false);
         t.Ecal->SetPath(0, B);
         t.Ecal->SetPath(1, B);
       },
       {"Orientation Settings Error for Analyzer Port(s)"}},
      {"a check block unreadable",
       [](ECalCheckTest& t) { t.ModuleSim->CorruptByte(128 + 302 + 12 * (6 * 201 + 8) + 100); },
       {"AutoCal Module Reading Error"}},
      {"checked channel beyond the characterization, active channel within",
       [](ECalCheckTest& t) {
         t.Range()->SetStopFrequency(1200.0);
         t.Win->Active = 1;
       },
       {"Frequency Range Exceeds Tavex Characterization Range"}},
      {"the module refuses its check state", [](ECalCheckTest& t) { t.ModuleSim->SetRefusedState(6, true); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(0), TCabling{B, A});
    Recording.Traces = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::array<std::vector<TComplex>, 16> before = Ecal->CheckData;
    Scan->FTriggerMode = 0;  // hold
    row.Setup(*this);
    EXPECT_FALSE(Ecal->ConfidenceCheck(0, 1, 0));
    EXPECT_EQ(Errors(), row.Errors);
    EXPECT_TRUE(Recording.Log.empty());
    EXPECT_NE(ModuleSim->State(), 6);
    if (row.Errors.size() == 1 && row.Errors[0] == "AutoCal Module Reading Error") {
      EXPECT_EQ(Ecal->CheckData, before);
    }
    EXPECT_TRUE(Sweeping());
    EXPECT_TRUE(Range()->Active);
    EXPECT_FALSE(Ecal->ProcedureRunning);
  }
}

// --- End to end with the trace lists ----------------------------------------------

class ECalCheckEndToEnd : public ECalCheckTest {
 protected:
  void MakeTraces() {
    View.Range = Range();
    List = std::make_unique<TMeasureList>(&View);
    View.List = List.get();
    for (auto [r, s] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) List->AddMeasurement(0, r, s, 0);
    Link = std::make_unique<TTraceCalibrationLink>([this](int32_t c) { return c == 0 ? List.get() : nullptr; });
    CalibrationServices.Traces = Link.get();
  }
  void TearDown() override {
    CalibrationServices.Traces = nullptr;
    Link.reset();
    List.reset();
    View.Range = nullptr;
    ECalCheckTest::TearDown();
  }
  trace_test::FakeView View;
  std::unique_ptr<TMeasureList> List;
  std::unique_ptr<TTraceCalibrationLink> Link;
};

TEST_F(ECalCheckEndToEnd, AfterACalibrationTheCheckStandardReadsAsItsCharacterization) {
  struct Row {
    int Type;
    TCabling Cabling;
  };
  for (const Row& row : {Row{0, {B, A}}, Row{5, {C, A}}}) {
    SCOPED_TRACE(row.Type);
    TearDown();
    SetUp();
    Build(Spec(row.Type), row.Cabling);
    MakeTraces();
    // A trace with several memories keeps only the new one.
    ASSERT_TRUE(List->GetItem(0)->MemoryList->AddMemory());
    Cal->ECalType = kCalF2ST;
    ASSERT_TRUE(Ecal->Calibrate(0, 1, false, 0));
    Scan->FTriggerMode = 0;
    ASSERT_TRUE(Ecal->ConfidenceCheck(0, 1, 0));
    EXPECT_EQ(ModuleSim->State(), 6);
    EXPECT_TRUE(Sweeping());
    const int pb = row.Cabling[0], pa = row.Cabling[1];
    // Trace i measures S(r, s); its memory is the check standard's entry of
    // the module ports behind r and s.
    const std::pair<int, int> mod[4] = {{pb, pb}, {pa, pb}, {pb, pa}, {pa, pa}};
    const TSimECalStandards st;
    for (int32_t i = 0; i < 4; ++i) {
      TMeasurement* t = List->GetItem(i);
      ASSERT_EQ(t->MemoryList->Count(), 1) << i;
      EXPECT_EQ(t->DataMath, 0) << i;
      EXPECT_EQ(t->TraceDisplay, 2) << i;
      const TMemoRange* m = t->MemoryList->GetActive()->Range;
      ASSERT_EQ(m->Count(), Range()->Count());
      double worst = 0.0;
      for (int32_t k = 0; k < m->Count(); ++k)
        worst = std::max(worst, CAbs(m->Points[static_cast<size_t>(k)].Value -
                                     st.Check(mod[i].first, mod[i].second, Range()->Points[static_cast<size_t>(k)].Frequency * 1e6)));
      EXPECT_LT(worst, 1e-4) << i;  // interpolated from the 5 MHz grid
    }
    // The channel sweeps on with the module presenting the check standard:
    // every trace shows its corrected measurement divided by its memory.
    SweepChannel(Range(), {0, 1});
    for (int32_t i = 0; i < 4; ++i) {
      TMeasurement* t = List->GetItem(i);
      t->Recalculate();
      const TMemoRange* m = t->MemoryList->GetActive()->Range;
      double worst = 0.0;
      for (int32_t k = 0; k < Range()->Count(); ++k) {
        const TComplex want = Range()->GetCorrectedData(t->RPort, t->SPort, k) / m->Points[static_cast<size_t>(k)].Value;
        worst = std::max(worst, CAbs(t->AcquiredData[static_cast<size_t>(k)] - want) / CAbs(want));
      }
      EXPECT_LT(worst, 1e-12) << i;
    }
  }
}

}  // namespace
