// The marker, search, statistics, limit, ripple and time-domain objects on
// the running program (simulated analyzer, channel 1's active trace)
// through the in-process client. The sweep is held and the trace's
// displayed values written by the test.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "AutomationProgramSupport.h"
#include "channel/Range.h"
#include "core/NoData.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

HRESULT ErrorOf(uint32_t number) { return MakeResult(0x80040200u + number); }
TVariant Text(const std::string& s) { return TVariant::Text(s); }
TVariant Real(double v) { return TVariant::Double(v); }
TVariant Flag(bool on) { return TVariant::Bool(on ? -1 : 0); }
TVariant Whole(int32_t v) { return TVariant::Long(v); }

TVariant Numbers(const std::vector<double>& v) { return TVariant::Array(TSafeArray::FromDoubles(v)); }

// A rows x columns array of doubles (lower bounds 0), filled in order.
TVariant Matrix(uint32_t rows, uint32_t columns, const std::vector<double>& v) {
  TSafeArray a(VT_R8, {{0, rows}, {0, columns}});
  for (size_t i = 0; i < v.size() && i < a.ElementCount(); ++i) a.R8Data()[i] = v[i];
  return TVariant::Array(std::move(a));
}

// A boolean result: 1 for true, 0 for false (anything else is no boolean).
int Truth(const TResult& r) { return r.Value.Type() == VT_BOOL ? r.Value.RawBool() : -99; }

std::vector<double> DoublesOf(const TResult& r) {
  std::vector<double> out;
  const TSafeArray* a = r.Value.RawArray();
  if (!a || a->Dims() != 1 || a->LowerBound(0) != 0) return out;
  for (size_t i = 0; i < a->ElementCount(); ++i) {
    double d = 0;
    VariantToDouble(a->ElementAt(i), d);
    out.push_back(d);
  }
  return out;
}

class AutomationAnalysisObjects : public AutomationProgramTest {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    Selected = Root.Child("CALCulate").Child("SELected");
  }
  void TearDown() override {
    Selected = TObject();
    AutomationProgramTest::TearDown();
  }
  void Hold() {
    TScanner* s = GetScanner();
    s->SetTriggerMode(0);
    ASSERT_TRUE(Until([&] { return s->GetSweepState() == 0; }));
  }
  TRangeView& View() { return *MainFrm->GetRangeView(0); }
  TMeasureList& List() { return *GetMeasureList(View().Traces()); }
  TMeasurement& Trace() { return *List().GetActive(); }
  TMarkerList& Markers() { return *Trace().MarkerList; }
  TMultyRange& Range() { return *View().GetRange(); }
  // A linear grid of n points from start to stop MHz, held.
  void Grid(int32_t n, double start, double stop) {
    Hold();
    Range().BeginUpdate();
    Range().SetSweepMode(0);
    Range().SetPointCount(n);
    Range().SetStartFrequency(start);
    Range().SetStopFrequency(stop);
    Range().EndUpdate();
    Hold();
  }
  void SetValues(const std::function<double(int32_t)>& y) {
    TComplexBuffer data(static_cast<size_t>(Trace().PointCount()));
    for (size_t i = 0; i < data.size(); ++i) data[i] = TComplex{y(static_cast<int32_t>(i)), 0.0};
    Trace().SetFormattedData(data);
  }
  // 101 points from 500 to 1500 MHz with a peak of 0.5 dB at 1000 MHz
  // falling 1 dB per point.
  void Peak() {
    Grid(101, 500, 1500);
    SetValues([](int32_t i) { return 0.5 - std::fabs(i - 50.0); });
  }
  TObject Marker(int32_t m) { return Selected.Child("MARKer", {Whole(m)}); }
  TObject Selected;
};

}  // namespace

TEST_F(AutomationAnalysisObjects, MarkersByObjectIndexWithAbsoluteStimulus) {
  Peak();
  // MARKer takes 1..16, 1 when omitted.
  EXPECT_EQ(Selected.Get("MARKer", {Whole(17)}).Hr, ErrorOf(203));
  EXPECT_EQ(Selected.Get("MARKer", {Whole(17)}).Description(), "Marker index out of range");
  EXPECT_EQ(Selected.Get("MARKer", {Whole(0)}).Hr, ErrorOf(203));
  ASSERT_EQ(Selected.Child("MARKer").Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_TRUE(Markers().IsMarkerOn(0));

  // Switching on creates markers up to the number; the count is clamped.
  ASSERT_EQ(Marker(3).Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(Marker(3).Get("STATe")), 1);
  EXPECT_EQ(Truth(Marker(4).Get("STATe")), 0);
  EXPECT_EQ(Marker(1).Get("COUNt").Long(), 3);
  ASSERT_EQ(Marker(1).Put("COUNt", Whole(2000000000)).Hr, S_OK);
  EXPECT_EQ(Markers().GetCount(), 15);
  ASSERT_EQ(Marker(1).Put("COUNt", Whole(-5)).Hr, S_OK);
  EXPECT_EQ(Markers().GetCount(), 0);

  // The reference marker is MARKer(16), not counted.
  ASSERT_EQ(Marker(16).Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(Marker(16).Get("STATe")), 1);
  EXPECT_EQ(Truth(Marker(1).Child("REFerence").Get("STATe")), 1);
  EXPECT_EQ(Marker(1).Get("COUNt").Long(), 0);

  // ACTivate switches on and makes active.
  ASSERT_EQ(Marker(2).Call("ACTivate").Hr, S_OK);
  EXPECT_EQ(Markers().GetCount(), 2);
  EXPECT_EQ(Markers().GetActive()->Tag, 1);

  // X is absolute on this road: reference at 1 GHz, marker 2 at 1.5 GHz.
  ASSERT_EQ(Marker(16).Put("X", Real(1e9)).Hr, S_OK);
  ASSERT_EQ(Marker(2).Put("X", Real(1.5e9)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(Marker(2).Get("X").Double(), 1.5e9);
  EXPECT_DOUBLE_EQ(Markers().FindMarker(1)->GetRemoteStimulus(), 0.5e9) << "relative on the text road";
  ASSERT_EQ(Marker(2).Put("X", Real(1.2e9)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(Markers().FindMarker(1)->Argument, 1200.0);
  ASSERT_EQ(Marker(16).Put("STATe", Flag(false)).Hr, S_OK);

  // Y: two doubles in display units.
  ASSERT_EQ(Marker(1).Put("X", Real(0.7e9)).Hr, S_OK);
  const TResult y = Marker(1).Get("Y");
  ASSERT_EQ(y.Hr, S_OK);
  EXPECT_EQ(DoublesOf(y), (std::vector<double>{-29.5, 0.0}));

  // Marker to setting, by prefix (other text is refused: below).
  ASSERT_EQ(Marker(1).Put("SET_", Text("start")).Hr, S_OK);
  EXPECT_DOUBLE_EQ(Range().MinFrequency, 700.0);
  // DELay: the electrical delay that leaves no group delay at the marker,
  // from acquired data that are a line of 2 ns.
  TComplexBuffer line(static_cast<size_t>(Trace().PointCount()));
  for (size_t i = 0; i < line.size(); ++i) {
    const double phase = -2.0 * 3.14159265358979323846 * Range().Points[i].Frequency * 1e6 * 2e-9;
    line[i] = TComplex{std::cos(phase), std::sin(phase)};
  }
  Trace().SetData(line);
  ASSERT_EQ(Marker(1).Put("SET_", Text("delay")).Hr, S_OK);
  EXPECT_NEAR(Trace().ElectricalDelay, 2e-9, 1e-18);
  Trace().SetData(TComplexBuffer(line.size()));
  const TResult noData = Marker(1).Put("SET_", Text("DEL"));
  EXPECT_EQ(noData.Hr, ErrorOf(200));
  EXPECT_EQ(noData.Description(), "Execution error: no measured data at the marker to take the delay from");
  EXPECT_NEAR(Trace().ElectricalDelay, 2e-9, 1e-18);

  ASSERT_EQ(Marker(1).Put("COUPle", Flag(true)).Hr, S_OK);
  EXPECT_TRUE(List().MarkerCouple);
  EXPECT_EQ(Truth(Marker(1).Get("COUPle")), 1);
}

// A member on a marker that is not on never acts on another marker: 204
// "Marker not active" and nothing changes; on a list without markers too.
TEST_F(AutomationAnalysisObjects, MissingMarkersAreRefusedAndUntouched) {
  Peak();
  struct Case {
    const char* What;
    std::function<TResult()> Call;
  };
  auto cases = [&] {
    return std::vector<Case>{
        {"X get", [&] { return Marker(5).Get("X"); }},
        {"X put", [&] { return Marker(5).Put("X", Real(0.6e9)); }},
        {"Y", [&] { return Marker(5).Get("Y"); }},
        {"SET_", [&] { return Marker(5).Put("SET_", Text("STAR")); }},
        {"EXECute", [&] { return Marker(5).Child("FUNCtion").Call("EXECute"); }},
        {"TYPE put", [&] { return Marker(5).Child("FUNCtion").Put("TYPE", Text("MIN")); }},
        {"TARGet get", [&] { return Marker(5).Child("FUNCtion").Get("TARGet"); }},
        {"TRACking put", [&] { return Marker(5).Child("FUNCtion").Put("TRACking", Flag(true)); }},
        {"PPOLarity put", [&] { return Marker(5).Child("FUNCtion").Put("PPOLarity", Text("NEG")); }},
        {"DOMain STARt put", [&] { return Marker(5).Child("FUNCtion").Child("DOMain").Put("STARt", Real(0.6e9)); }},
        {"DOMain STATe get", [&] { return Marker(5).Child("FUNCtion").Child("DOMain").Get("STATe"); }},
    };
  };
  // Without any marker: every case, the active-marker ones included.
  for (const Case& k : cases()) {
    const TResult r = k.Call();
    EXPECT_EQ(r.Hr, ErrorOf(204)) << k.What;
    EXPECT_EQ(r.Description(), "Marker not active") << k.What;
  }
  EXPECT_EQ(Markers().GetCount(), 0);
  EXPECT_DOUBLE_EQ(Range().MinFrequency, 500.0);

  // With markers 1 and 2 on: marker 5 is refused, markers 1 and 2 untouched.
  ASSERT_EQ(Marker(2).Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(Marker(1).Put("X", Real(0.8e9)).Hr, S_OK);
  ASSERT_EQ(Marker(2).Put("X", Real(0.9e9)).Hr, S_OK);
  for (const Case& k : cases()) {
    if (std::string(k.What).rfind("DOMain", 0) == 0) continue;  // the active marker exists
    EXPECT_EQ(k.Call().Hr, ErrorOf(204)) << k.What;
  }
  TMarker& last = *Markers().FindMarker(1);
  EXPECT_DOUBLE_EQ(Markers().FindMarker(0)->Argument, 800.0);
  EXPECT_DOUBLE_EQ(last.Argument, 900.0);
  EXPECT_FALSE(last.Tracking);
  EXPECT_EQ(last.GetSearchMnemonic(), "MAX");
  EXPECT_DOUBLE_EQ(Range().MinFrequency, 500.0);
  EXPECT_EQ(Markers().GetCount(), 2);
  // A missing marker reads off; the statistics objects need no marker.
  EXPECT_EQ(Truth(Marker(5).Get("STATe")), 0);
  EXPECT_EQ(Marker(5).Get("STATe").Hr, S_OK);
}

TEST_F(AutomationAnalysisObjects, MarkerSearchAndBandwidth) {
  Peak();
  ASSERT_EQ(Marker(2).Put("STATe", Flag(true)).Hr, S_OK);
  TObject f = Marker(1).Child("FUNCtion");
  // Texts by prefix in any case (text matching nothing is refused: below).
  ASSERT_EQ(f.Put("TYPE", Text("rpeak")).Hr, S_OK);
  EXPECT_EQ(f.Get("TYPE").Text(), "RPE");
  ASSERT_EQ(f.Put("TYPE", Text("MAXimum")).Hr, S_OK);
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_DOUBLE_EQ(Marker(1).Get("X").Double(), 1e9);
  ASSERT_EQ(f.Put("PEXCursion", Real(2.5)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(f.Get("PEXCursion").Double(), 2.5);
  ASSERT_EQ(f.Put("PPOLarity", Text("neg")).Hr, S_OK);
  EXPECT_EQ(f.Get("PPOLarity").Text(), "NEG");
  ASSERT_EQ(f.Put("TARGet", Real(-20.25)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(f.Get("TARGet").Double(), -20.25);
  ASSERT_EQ(f.Put("TTRansition", Text("POSitive")).Hr, S_OK);
  EXPECT_EQ(f.Get("TTRansition").Text(), "POS");
  ASSERT_EQ(f.Put("TYPE", Text("LTAR")).Hr, S_OK);
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_DOUBLE_EQ(Marker(1).Get("X").Double(), 0.7925e9);
  ASSERT_EQ(f.Put("TRACking", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(f.Get("TRACking")), 1);
  // Marker 2 is not touched by marker 1's settings.
  EXPECT_EQ(Markers().FindMarker(1)->GetSearchMnemonic(), "MAX");
  EXPECT_FALSE(Markers().FindMarker(1)->Tracking);

  // The active marker's search range (marker 2 is active).
  TObject d = f.Child("DOMain");
  ASSERT_EQ(d.Put("STARt", Real(0.6e9)).Hr, S_OK);
  ASSERT_EQ(d.Put("STOP", Real(9e9)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(d.Get("STARt").Double(), 0.6e9);
  EXPECT_DOUBLE_EQ(d.Get("STOP").Double(), 1.5e9) << "clamped to the axis";
  EXPECT_DOUBLE_EQ(Markers().GetActive()->SearchStart, 600.0);
  ASSERT_EQ(d.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(d.Get("STATe")), 1);
  ASSERT_EQ(d.Put("COUPle", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(d.Get("COUPle")), 0);

  // Bandwidth: the threshold is the list's, TYPE and REFerence by text.
  TObject b = Marker(1).Child("BWIDth");
  ASSERT_EQ(b.Put("THReshold", Real(-6.5)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(Marker(7).Child("BWIDth").Get("THReshold").Double(), -6.5);
  ASSERT_EQ(b.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(b.Get("STATe")), 1);
  ASSERT_EQ(b.Put("TYPE", Text("notch")).Hr, S_OK);
  EXPECT_EQ(b.Get("TYPE").Text(), "NOTC");
  ASSERT_EQ(b.Put("TYPE", Text("bpass")).Hr, S_OK);
  EXPECT_EQ(b.Get("TYPE").Text(), "BPAS");
  ASSERT_EQ(b.Put("REFerence", Text("marker")).Hr, S_OK);
  EXPECT_EQ(b.Get("REFerence").Text(), "MARK");
  // With the marker reference, a marker that is not on is 204.
  EXPECT_EQ(Marker(3).Child("BWIDth").Get("DATA").Hr, ErrorOf(204));
  ASSERT_EQ(b.Put("REFerence", Text("max")).Hr, S_OK);
  EXPECT_EQ(b.Get("REFerence").Text(), "MAX");
  // Around the maximum (0.5 dB): -6 at 935 and 1065 MHz.
  const std::vector<double> data = DoublesOf(Marker(3).Child("BWIDth").Get("DATA"));
  ASSERT_EQ(data.size(), 4u);
  EXPECT_NEAR(data[0], 130e6, 1);
  EXPECT_NEAR(data[1], 1e9, 1);
  EXPECT_NEAR(data[2], 1e9 / 130e6, 1e-6);
  EXPECT_NEAR(data[3], 0.5, 1e-9);
}

// On the bus as on the text road: a search that finds nothing fails with
// the reason and leaves the marker; a bandwidth that cannot be computed is
// no data (never 0 Hz); a limit offset from a marker on -inf dB or on no
// data is refused with the reason and the offset stays.
TEST_F(AutomationAnalysisObjects, SearchesAndMarkerFiguresWithoutDataOrInfinity) {
  Grid(5, 100, 500);
  SetValues([](int32_t i) { return i == 2 ? -kInfinity : i == 0 || i == 4 ? -6.0 : -26.0; });
  ASSERT_EQ(Marker(1).Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(Marker(1).Put("X", Real(100e6)).Hr, S_OK);
  TObject f = Marker(1).Child("FUNCtion");
  ASSERT_EQ(f.Put("TARGet", Real(-30)).Hr, S_OK);
  ASSERT_EQ(f.Put("TYPE", Text("TARG")).Hr, S_OK);
  const TResult target = f.Call("EXECute");
  EXPECT_EQ(target.Hr, ErrorOf(200));
  EXPECT_EQ(target.Description(),
            "Execution error: the marker search found nothing: the trace does not cross the target level in the "
            "search range (a jump to or from an infinite value crosses no level)");
  EXPECT_DOUBLE_EQ(Marker(1).Get("X").Double(), 100e6);
  // The notch at -inf dB is the minimum; the offset takes no -inf.
  ASSERT_EQ(f.Put("TYPE", Text("MIN")).Hr, S_OK);
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_DOUBLE_EQ(Marker(1).Get("X").Double(), 300e6);
  TObject offset = Selected.Child("LIMit").Child("OFFSet");
  ASSERT_EQ(offset.Put("AMPLitude", Real(2)).Hr, S_OK);
  const TResult infinite = offset.Call("MARKer");
  EXPECT_EQ(infinite.Hr, ErrorOf(200));
  EXPECT_EQ(infinite.Description(), "Execution error: the value at the marker is infinite");
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), 2.0);
  // Around the maximum at 100 MHz nothing crosses on the left.
  TObject b = Marker(1).Child("BWIDth");
  ASSERT_EQ(b.Put("REFerence", Text("MAX")).Hr, S_OK);
  EXPECT_EQ(DoublesOf(b.Get("DATA")), (std::vector<double>{9.91e37, 9.91e37, 9.91e37, -6.0}));

  // No data: nothing found, nothing measured, nothing taken.
  SetValues([](int32_t) { return kNoData; });
  ASSERT_EQ(f.Put("TYPE", Text("MAX")).Hr, S_OK);
  const TResult none = f.Call("EXECute");
  EXPECT_EQ(none.Hr, ErrorOf(200));
  EXPECT_EQ(none.Description(),
            "Execution error: the marker search found nothing: no point of the search range holds measured data");
  EXPECT_DOUBLE_EQ(Marker(1).Get("X").Double(), 300e6);
  EXPECT_EQ(DoublesOf(b.Get("DATA")), (std::vector<double>{9.91e37, 9.91e37, 9.91e37, 9.91e37}));
  const TResult noData = offset.Call("MARKer");
  EXPECT_EQ(noData.Hr, ErrorOf(200));
  EXPECT_EQ(noData.Description(), "Execution error: no measured data at the marker to take the limit offset from");
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), 2.0);
}

// A gate over a trace holding one written -inf point leaves no data at any
// point: the members that take a setting from the marker fail saying so,
// however often called, and the delay of the ungated line of 2 ns beneath,
// the reference level and the limit offset stay as they were.
TEST_F(AutomationAnalysisObjects, NoSettingFromAMarkerTheGateLeavesWithoutData) {
  Grid(101, 500, 1500);
  TComplexBuffer line(static_cast<size_t>(Trace().PointCount()));
  for (size_t i = 0; i < line.size(); ++i) {
    const double phase = -2.0 * 3.14159265358979323846 * Range().Points[i].Frequency * 1e6 * 2e-9;
    line[i] = TComplex{std::cos(phase), std::sin(phase)};
  }
  line[20] = TComplex{-kInfinity, 0.0};
  Trace().SetData(line);
  Trace().SetTraceFormat(TMeasurement::FormatPhase);
  ASSERT_EQ(Marker(1).Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(Marker(1).Put("X", Real(1e9)).Hr, S_OK);
  TObject offset = Selected.Child("LIMit").Child("OFFSet");
  ASSERT_EQ(offset.Put("AMPLitude", Real(2)).Hr, S_OK);
  Trace().SetRefValue(10.0);
  Trace().SetEnableGating(true);
  EXPECT_EQ(DoublesOf(Marker(1).Get("Y")), (std::vector<double>{9.91e37, 0.0}));
  const std::string refused = "Execution error: no measured data at the marker to take the ";
  for (int k = 0; k < 2; ++k) {
    const TResult delay = Marker(1).Put("SET_", Text("DEL"));
    EXPECT_EQ(delay.Hr, ErrorOf(200));
    EXPECT_EQ(delay.Description(), refused + "delay from");
    EXPECT_EQ(Trace().ElectricalDelay, 0.0);
  }
  const TResult level = Marker(1).Put("SET_", Text("RLEV"));
  EXPECT_EQ(level.Hr, ErrorOf(200));
  EXPECT_EQ(level.Description(), refused + "level from");
  EXPECT_EQ(Trace().GetRefValue(), 10.0);
  const TResult limit = offset.Call("MARKer");
  EXPECT_EQ(limit.Hr, ErrorOf(200));
  EXPECT_EQ(limit.Description(), refused + "limit offset from");
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), 2.0);
}

TEST_F(AutomationAnalysisObjects, TraceAnalysisAndStatistics) {
  Grid(101, 500, 1500);
  SetValues([](int32_t i) { return i == 10 ? -5.0 : i == 40 ? 0.0 : i == 70 ? -2.0 : -20.0; });
  TObject f = Selected.Child("FUNCtion");
  EXPECT_EQ(f.Get("POINts").Long(), 0);
  const TResult empty = f.Get("DATA");
  ASSERT_EQ(empty.Hr, S_OK);
  ASSERT_NE(empty.Value.RawArray(), nullptr);
  EXPECT_EQ(empty.Value.RawArray()->ElementCount(), 0u);
  // The type is stored as written; EXECute runs the analysis it begins with.
  ASSERT_EQ(f.Put("TYPE", Text("maximum")).Hr, S_OK);
  EXPECT_EQ(f.Get("TYPE").Text(), "maximum");
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_EQ(DoublesOf(f.Get("DATA")), (std::vector<double>{0.0, 0.9e9}));
  ASSERT_EQ(f.Put("TYPE", Text("APE")).Hr, S_OK);
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_EQ(f.Get("POINts").Long(), 3);
  EXPECT_EQ(DoublesOf(f.Get("DATA")), (std::vector<double>{-5.0, 0.6e9, 0.0, 0.9e9, -2.0, 1.2e9}));
  TObject d = f.Child("DOMain");
  ASSERT_EQ(d.Put("STARt", Real(1e9)).Hr, S_OK);
  ASSERT_EQ(d.Put("STOP", Real(1.3e9)).Hr, S_OK);
  ASSERT_EQ(d.Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(f.Call("EXECute").Hr, S_OK);
  EXPECT_EQ(f.Get("POINts").Long(), 1);
  EXPECT_DOUBLE_EQ(d.Get("STARt").Double(), 1e9);
  EXPECT_DOUBLE_EQ(d.Get("STOP").Double(), 1.3e9);
  EXPECT_EQ(Truth(d.Get("STATe")), 1);
  ASSERT_EQ(d.Put("COUPle", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(d.Get("COUPle")), 1);
  // Polarity and transition texts by prefix (other text is refused: below).
  const struct {
    const char* Put;
    const char* Reads;
  } texts[] = {{"neg", "NEG"}, {"BOTH", "BOTH"}, {"positive", "POS"}};
  for (const char* member : {"PPOLarity", "TTRansition"})
    for (const auto& t : texts) {
      ASSERT_EQ(f.Put(member, Text(t.Put)).Hr, S_OK);
      EXPECT_EQ(f.Get(member).Text(), t.Reads) << member << " " << t.Put;
    }
  ASSERT_EQ(f.Put("PEXCursion", Real(4)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(f.Get("PEXCursion").Double(), 4.0);
  ASSERT_EQ(f.Put("TARGet", Real(-10)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(f.Get("TARGet").Double(), -10.0);

  // Statistics: three doubles; the range by 1-based marker numbers.
  TObject st = Selected.Child("MSTatistics");
  ASSERT_EQ(st.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(st.Get("STATe")), 1);
  TObject range = st.Child("DOMain");
  TObject ends = range.Child("MARKer");
  // Between markers 1 and 2 while marker 2 is not on: refused saying so.
  const TResult lacking = range.Put("STATe", Flag(true));
  EXPECT_EQ(lacking.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(lacking.Description(),
            "Execution error: the statistics range runs between two markers that are on; markers 1 and 2 are not on");
  EXPECT_EQ(Truth(range.Get("STATe")), 0);
  ASSERT_EQ(Marker(2).Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(ends.Put("STARt", Whole(1)).Hr, S_OK);
  ASSERT_EQ(ends.Put("STOP", Whole(2)).Hr, S_OK);
  EXPECT_EQ(ends.Get("STARt").Long(), 1);
  EXPECT_EQ(ends.Get("STOP").Long(), 2);
  ASSERT_EQ(range.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(range.Get("STATe")), 1);
  EXPECT_EQ(Markers().StatStart, 0);
  EXPECT_EQ(Markers().StatStop, 1);
  Markers().FindMarker(0)->SetStimulus(500.0);
  Markers().FindMarker(1)->SetStimulus(700.0);
  const std::vector<double> stats = DoublesOf(st.Get("DATA"));
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_LT(stats[0], -5.0);
  EXPECT_GT(stats[0], -20.0);
  EXPECT_DOUBLE_EQ(stats[2], 15.0);
}

TEST_F(AutomationAnalysisObjects, LimitTableTestAndReports) {
  Grid(101, 500, 1500);
  SetValues([](int32_t i) { return i == 60 ? -5.0 : -20.0; });
  TObject lim = Selected.Child("LIMit");
  const std::vector<double> one = {1, 1, 1e9, 2e9, -10, -10};
  ASSERT_EQ(lim.Put("DATA", Numbers(one)).Hr, S_OK);
  EXPECT_EQ(DoublesOf(lim.Get("DATA")), one);
  // A 1 x 6 row is the list; a 2 x 3 array is none.
  EXPECT_EQ(lim.Put("DATA", Matrix(1, 6, one)).Hr, S_OK);
  EXPECT_EQ(lim.Put("DATA", Matrix(2, 3, one)).Hr, ErrorOf(220));
  // Refused tables leave the table as it was: the count, the length, a
  // type code, a NaN count.
  const std::vector<std::vector<double>> bad = {
      {2, 1, 1e9, 2e9, 0, 0},
      {2, 1, 1e9, 2e9, 0, 0, 3, 1e9, 2e9, 0, 0},
      {1, 1, 1e9, 2e9, 0},
      {NAN, 1, 1e9, 2e9, 0, 0},
      {},
  };
  for (const auto& b : bad) {
    const TResult r = lim.Put("DATA", Numbers(b));
    EXPECT_EQ(r.Hr, ErrorOf(214)) << b.size();
    EXPECT_EQ(r.Description(), "Invalid limit data");
    EXPECT_EQ(DoublesOf(lim.Get("DATA")), one);
  }

  // The test: one failing point at 1100 MHz; FAIL reads 1, not -1.
  ASSERT_EQ(lim.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(lim.Get("STATe")), 1);
  const TResult fail = lim.Get("FAIL");
  EXPECT_EQ(fail.Value.Type(), VT_BOOL);
  EXPECT_EQ(Truth(fail), 1);
  TObject report = lim.Child("REPort");
  EXPECT_EQ(report.Get("POINts").Long(), 1);
  EXPECT_EQ(DoublesOf(report.Get("DATA")), (std::vector<double>{1.1e9}));
  const std::vector<double> all = DoublesOf(report.Get("ALL"));
  ASSERT_EQ(all.size(), 4u * 101);
  EXPECT_EQ(all[4 * 60 + 1], 0.0);
  EXPECT_EQ(all[4 * 60 + 2], -10.0);
  EXPECT_EQ(all[4 * 61 + 1], 1.0);
  EXPECT_EQ(all[4 * 10 + 1], -1.0);
  ASSERT_EQ(lim.Child("DISPlay").Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(lim.Child("DISPlay").Get("STATe")), 1);
  EXPECT_TRUE(Trace().ShowLimit);

  // Offsets move the table; no failing point is an empty array.
  TObject offset = lim.Child("OFFSet");
  ASSERT_EQ(offset.Put("AMPLitude", Real(6)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), 6.0);
  EXPECT_EQ(Truth(lim.Get("FAIL")), 0);
  EXPECT_EQ(report.Get("POINts").Long(), 0);
  const TResult none = report.Get("DATA");
  ASSERT_EQ(none.Hr, S_OK);
  ASSERT_NE(none.Value.RawArray(), nullptr);
  EXPECT_EQ(none.Value.RawArray()->ElementCount(), 0u);
  ASSERT_EQ(offset.Put("STIMulus", Real(1e6)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(offset.Get("STIMulus").Double(), 1e6);
  // MARKer: the amplitude offset becomes the active marker's value, the
  // stimulus offset stays; without a marker it is refused.
  const TResult noMarker = offset.Call("MARKer");
  EXPECT_EQ(noMarker.Hr, ErrorOf(204));
  EXPECT_EQ(noMarker.Description(), "Marker is not active");
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), 6.0);
  ASSERT_EQ(Marker(1).Put("STATe", Flag(true)).Hr, S_OK);
  Markers().FindMarker(0)->SetStimulus(1100.0);
  ASSERT_DOUBLE_EQ(Markers().FindMarker(0)->Value, -5.0);
  EXPECT_EQ(offset.Call("MARKer").Hr, S_OK);
  EXPECT_DOUBLE_EQ(offset.Get("AMPLitude").Double(), -5.0);
  EXPECT_DOUBLE_EQ(offset.Get("STIMulus").Double(), 1e6);
  ASSERT_EQ(offset.Put("AMPLitude", Real(0)).Hr, S_OK);
  ASSERT_EQ(lim.Put("STATe", Flag(false)).Hr, S_OK);
  EXPECT_EQ(Truth(lim.Get("FAIL")), 0);
}

// On the bus as over SCPI: a segment end between points that fails is a
// stimulus of the report, counted, and a row of the point table.
TEST_F(AutomationAnalysisObjects, ALimitSegmentEndThatFailsIsReported) {
  Grid(11, 100, 1100);
  SetValues([](int32_t i) { return i == 1 ? 0.0 : i == 6 ? kInfinity : -20.0; });
  TObject lim = Selected.Child("LIMit");
  TObject report = lim.Child("REPort");
  ASSERT_EQ(lim.Put("STATe", Flag(true)).Hr, S_OK);
  const struct {
    std::vector<double> Table;
    double Failed;  // kNoData: nothing fails
  } cases[] = {
      {{1, 1, 250e6, 450e6, -15, -15}, 250e6},                              // -10 dB read at 250 MHz
      {{2, 1, 300e6, 640e6, -15, -15, 1, 640e6, 660e6, -15, -15}, 660e6},  // +inf read at 660 MHz
      {{1, 1, 300e6, 640e6, -15, -15}, kNoData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Table.size());
    ASSERT_EQ(lim.Put("DATA", Numbers(c.Table)).Hr, S_OK);
    const bool fails = !IsNoData(c.Failed);
    EXPECT_EQ(Truth(lim.Get("FAIL")), fails ? 1 : 0);
    EXPECT_EQ(report.Get("POINts").Long(), fails ? 1 : 0);
    EXPECT_EQ(DoublesOf(report.Get("DATA")), fails ? std::vector<double>{c.Failed} : std::vector<double>{});
    const std::vector<double> all = DoublesOf(report.Get("ALL"));
    ASSERT_EQ(all.size() % 4, 0u);
    for (size_t k = 0; k < all.size(); k += 4) {
      const bool failing = all[k + 1] == 0.0;
      EXPECT_EQ(failing, all[k] == c.Failed) << all[k];
    }
  }
}

// A limit or ripple test that compared no measured point is no pass on the
// bus either: its verdict and its reports fail with the reason; once the
// trace holds data, they answer.
TEST_F(AutomationAnalysisObjects, ATestOverNoMeasuredPointIsNoPass) {
  Grid(5, 100, 500);
  SetValues([](int32_t) { return kNoData; });
  TObject lim = Selected.Child("LIMit");
  TObject rl = Selected.Child("RLIMit");
  ASSERT_EQ(lim.Put("DATA", Numbers({1, 2, 1e6, 20e9, -100, -100})).Hr, S_OK);
  ASSERT_EQ(lim.Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(rl.Put("DATA", Numbers({1, 1, 1e6, 8e9, 1})).Hr, S_OK);
  ASSERT_EQ(rl.Put("STATe", Flag(true)).Hr, S_OK);
  const std::string limit = "Query ignored: the limit test compared no measured point with a limit";
  const std::string ripple = "Query ignored: the ripple test had no measured value in a tested segment";
  const struct {
    const char* What;
    std::function<TResult()> Call;
    std::string Why;
  } kRefused[] = {
      {"LIMit FAIL", [&] { return lim.Get("FAIL"); }, limit},
      {"LIMit REPort POINts", [&] { return lim.Child("REPort").Get("POINts"); }, limit},
      {"LIMit REPort DATA", [&] { return lim.Child("REPort").Get("DATA"); }, limit},
      {"RLIMit FAIL", [&] { return rl.Get("FAIL"); }, ripple},
      {"RLIMit REPort DATA", [&] { return rl.Child("REPort").Get("DATA"); }, ripple},
  };
  for (const auto& k : kRefused) {
    const TResult r = k.Call();
    EXPECT_EQ(r.Hr, ErrorOf(403)) << k.What;
    EXPECT_EQ(r.Description(), k.Why) << k.What;
  }
  // Measured: the lower limit of -100 dB passes, the ripple of 0 too.
  SetValues([](int32_t) { return -20.0; });
  EXPECT_EQ(Truth(lim.Get("FAIL")), 0);
  EXPECT_EQ(lim.Child("REPort").Get("POINts").Long(), 0);
  EXPECT_EQ(Truth(rl.Get("FAIL")), 0);
  EXPECT_EQ(DoublesOf(rl.Child("REPort").Get("DATA")), (std::vector<double>{1, 1, 0, 0}));
}

TEST_F(AutomationAnalysisObjects, RippleTableTestAndReport) {
  Grid(101, 500, 1500);
  SetValues([](int32_t i) { return i == 60 ? -5.0 : -20.0; });
  TObject rl = Selected.Child("RLIMit");
  const std::vector<double> one = {1, 1, 1e9, 2e9, 1};
  ASSERT_EQ(rl.Put("DATA", Numbers(one)).Hr, S_OK);
  EXPECT_EQ(DoublesOf(rl.Get("DATA")), one);
  const TResult bad = rl.Put("DATA", Numbers({1, 2, 1e9, 2e9, 1}));
  EXPECT_EQ(bad.Hr, ErrorOf(214));
  EXPECT_EQ(bad.Description(), "Invalid limit data");
  EXPECT_EQ(DoublesOf(rl.Get("DATA")), one);
  ASSERT_EQ(rl.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(rl.Get("STATe")), 1);
  EXPECT_EQ(Truth(rl.Get("FAIL")), 1);
  EXPECT_EQ(DoublesOf(rl.Child("REPort").Get("DATA")), (std::vector<double>{1, 1, 15, 1}));
  // The display: LINE switches the line; SELect and Value store nothing.
  TObject disp = rl.Child("DISPlay");
  ASSERT_EQ(disp.Put("LINE", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(disp.Get("LINE")), 1);
  EXPECT_TRUE(Trace().ShowRippleLimit);
  ASSERT_EQ(disp.Put("SELect", Whole(4)).Hr, S_OK);
  EXPECT_EQ(disp.Get("SELect").Long(), 1);
  ASSERT_EQ(disp.Put("Value", Text("ABS")).Hr, S_OK);
  EXPECT_EQ(disp.Get("Value").Text(), "");
  ASSERT_EQ(rl.Put("STATe", Flag(false)).Hr, S_OK);
  EXPECT_EQ(Truth(rl.Get("FAIL")), 0);
}

// On the bus as over SCPI: the analysis range and the limit and ripple
// tables belong to the axis they were set on; the time axis analyses whole
// and has no tables until it has its own, and each axis's come back with
// it.
TEST_F(AutomationAnalysisObjects, TheAnalysisRangeAndTheTablesBelongToTheirAxis) {
  Grid(201, 1000, 3000);
  TObject range = Selected.Child("FUNCtion").Child("DOMain");
  TObject lim = Selected.Child("LIMit");
  TObject rl = Selected.Child("RLIMit");
  TObject time = Selected.Child("TRANsform").Child("TIME");
  const auto expectNear = [](const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * std::fabs(want[i])) << what << " " << i;
  };
  const std::vector<double> limitHz = {1, 1, 1.8e9, 2.2e9, -10, -10}, rippleHz = {1, 1, 1.8e9, 2.2e9, 3};
  const std::vector<double> limitS = {1, 2, 1e-9, 5e-9, -30, -30}, rippleS = {1, 1, 1e-9, 5e-9, 2};
  ASSERT_EQ(range.Put("STARt", Real(1806.65e6)).Hr, S_OK);
  ASSERT_EQ(range.Put("STOP", Real(2202.5e6)).Hr, S_OK);
  ASSERT_EQ(lim.Put("DATA", Numbers(limitHz)).Hr, S_OK);
  ASSERT_EQ(rl.Put("DATA", Numbers(rippleHz)).Hr, S_OK);
  ASSERT_EQ(time.Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(Selected.Child("TRANsform").Child("DISTance").Put("UNIT", Text("SEC")).Hr, S_OK);
  const TMeasurement& t = Trace();
  EXPECT_NEAR(range.Get("STARt").Double(), t.StimulusToRemote(t.GetStimulus(0)), 1e-18) << "the whole time axis";
  EXPECT_NEAR(range.Get("STOP").Double(), t.StimulusToRemote(t.GetStimulus(t.PointCount() - 1)), 1e-18);
  EXPECT_EQ(DoublesOf(lim.Get("DATA")), (std::vector<double>{0}));
  EXPECT_EQ(DoublesOf(rl.Get("DATA")), (std::vector<double>{0}));
  ASSERT_EQ(range.Put("STARt", Real(1e-9)).Hr, S_OK);
  ASSERT_EQ(range.Put("STOP", Real(5e-9)).Hr, S_OK);
  ASSERT_EQ(lim.Put("DATA", Numbers(limitS)).Hr, S_OK);
  ASSERT_EQ(rl.Put("DATA", Numbers(rippleS)).Hr, S_OK);

  ASSERT_EQ(time.Put("STATe", Flag(false)).Hr, S_OK);
  expectNear({range.Get("STARt").Double(), range.Get("STOP").Double()}, {1806.65e6, 2202.5e6}, "frequency range");
  expectNear(DoublesOf(lim.Get("DATA")), limitHz, "frequency limits");
  expectNear(DoublesOf(rl.Get("DATA")), rippleHz, "frequency ripple");
  ASSERT_EQ(time.Put("STATe", Flag(true)).Hr, S_OK);
  expectNear({range.Get("STARt").Double(), range.Get("STOP").Double()}, {1e-9, 5e-9}, "time range");
  expectNear(DoublesOf(lim.Get("DATA")), limitS, "time limits");
  expectNear(DoublesOf(rl.Get("DATA")), rippleS, "time ripple");
}

TEST_F(AutomationAnalysisObjects, TransformAndGateInTheTracesUnit) {
  Grid(201, 100, 1100);
  View().SetVelocityFactor(0.5);
  TObject tr = Selected.Child("TRANsform");
  TObject time = tr.Child("TIME");
  TObject dist = tr.Child("DISTance");
  // The TIME STATe put switches the transform as its text twin does.
  ASSERT_EQ(time.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_TRUE(Trace().EnableTransform);
  EXPECT_EQ(Truth(time.Get("STATe")), 1);

  ASSERT_EQ(dist.Put("UNIT", Text("sec")).Hr, S_OK);
  ASSERT_EQ(time.Put("STARt", Real(1e-8)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(time.Get("STARt").Double(), 1e-8);
  EXPECT_DOUBLE_EQ(dist.Get("MINimum").Double(), 1e-8);
  // Metres (by prefix, any case), one way through the velocity factor.
  ASSERT_EQ(dist.Put("UNIT", Text("Metre")).Hr, S_OK);
  EXPECT_EQ(dist.Get("UNIT").Text(), "MET");
  ASSERT_EQ(dist.Put("MINimum", Real(3)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(time.Get("STARt").Double(), 3.0);
  EXPECT_DOUBLE_EQ(dist.Get("MINimum").Double(), 3.0);
  ASSERT_EQ(dist.Put("UNIT", Text("FEET")).Hr, S_OK);
  EXPECT_NEAR(dist.Get("MINimum").Double(), 3.0 / 0.3048, 1e-9);
  // An unknown unit: 224 as an exception, the unit unchanged.
  const TResult km = dist.Put("UNIT", Text("km"));
  EXPECT_EQ(km.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(km.Description(), "Illegal parameter value");
  EXPECT_EQ(dist.Get("UNIT").Text(), "FEET");
  ASSERT_EQ(dist.Put("UNIT", Text("SEC")).Hr, S_OK);
  EXPECT_DOUBLE_EQ(dist.Get("MINimum").Double(), time.Get("STARt").Double());
  // Beyond the time axis: the start clamped, the stop kept 1 ns above it.
  ASSERT_EQ(time.Put("STARt", Real(1)).Hr, S_OK);
  EXPECT_NEAR(time.Get("STARt").Double(), 200.0 / 1e9 - 1e-9, 1e-18);
  EXPECT_NEAR(dist.Get("MAXimum").Double(), 200.0 / 1e9, 1e-18);
  ASSERT_EQ(time.Put("CENTer", Real(0)).Hr, S_OK);
  ASSERT_EQ(dist.Put("SPAN", Real(2e-8)).Hr, S_OK);
  EXPECT_NEAR(time.Get("SPAN").Double(), 2e-8, 1e-18);
  EXPECT_NEAR(dist.Get("CENTer").Double(), 0.0, 1e-18);
  EXPECT_NE(time.Put("STARt", Real(NAN)).Hr, S_OK);
  EXPECT_NEAR(time.Get("STARt").Double(), -1e-8, 1e-18) << "NaN changes nothing";

  // Kaiser window by name and beta.
  ASSERT_EQ(tr.Put("KWINdow", Text("max")).Hr, S_OK);
  EXPECT_EQ(tr.Get("KWINdow").Text(), "MAX");
  EXPECT_DOUBLE_EQ(time.Get("KBESsel").Double(), 13.0);
  ASSERT_EQ(time.Put("KBESsel", Real(4.5)).Hr, S_OK);
  EXPECT_EQ(tr.Get("KWINdow").Text(), "");
  ASSERT_EQ(time.Put("KBESsel", Real(20)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(time.Get("KBESsel").Double(), 13.0);
  ASSERT_EQ(time.Put("KBESsel", Real(6.12345)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(time.Get("KBESsel").Double(), 6.123);
  ASSERT_EQ(time.Put("KBESsel", Real(6)).Hr, S_OK);
  EXPECT_NEAR(time.Child("IMPulse").Get("WIDTh").Double(), 1.951707512 * 999.7 / 1000.0, 1e-6);
  EXPECT_DOUBLE_EQ(time.Child("STEP").Get("RTIMe").Double(), time.Child("IMPulse").Get("WIDTh").Double());
  ASSERT_EQ(time.Child("IMPulse").Put("WIDTh", Real(1.808806642 * 0.9997)).Hr, S_OK);
  EXPECT_NEAR(time.Get("KBESsel").Double(), 5.0, 1e-9);

  // Response transitions.
  ASSERT_EQ(time.Put("STIMulus", Text("step")).Hr, S_OK);
  ASSERT_EQ(time.Put("TYPE", Text("LPAS")).Hr, S_OK);
  EXPECT_EQ(time.Get("TYPE").Text(), "LPAS");
  EXPECT_EQ(time.Get("STIMulus").Text(), "STEP");
  ASSERT_EQ(time.Put("TYPE", Text("LPAS")).Hr, S_OK);
  EXPECT_EQ(time.Get("STIMulus").Text(), "STEP");
  ASSERT_EQ(time.Put("TYPE", Text("bpass")).Hr, S_OK);
  EXPECT_EQ(time.Get("TYPE").Text(), "BPAS");

  // The gate: shape and type refuse unknown text with their numbers.
  TObject gate = Selected.Child("FILTer").Child("GATE").Child("TIME");
  ASSERT_EQ(gate.Put("STARt", Real(-5e-9)).Hr, S_OK);
  ASSERT_EQ(gate.Put("STOP", Real(5e-9)).Hr, S_OK);
  EXPECT_NEAR(gate.Get("SPAN").Double(), 1e-8, 1e-18);
  EXPECT_NEAR(gate.Get("CENTer").Double(), 0.0, 1e-18);
  ASSERT_EQ(gate.Put("SPAN", Real(4e-9)).Hr, S_OK);
  EXPECT_NEAR(gate.Get("STARt").Double(), -2e-9, 1e-18);
  ASSERT_EQ(gate.Put("SHAPe", Text("Normal")).Hr, S_OK);
  EXPECT_EQ(gate.Get("SHAPe").Text(), "NORM");
  const struct {
    const char* Member;
    const char* Put;
    uint32_t Number;
    const char* Message;
  } refused[] = {{"SHAPe", "N", 218, "Invalid gating shape specifier"},
                 {"TYPE", "band", 219, "Invalid gating type specifier"}};
  for (const auto& k : refused) {
    const TResult r = gate.Put(k.Member, Text(k.Put));
    EXPECT_EQ(r.Hr, ErrorOf(k.Number)) << k.Member;
    EXPECT_EQ(r.Description(), k.Message);
  }
  EXPECT_EQ(gate.Get("SHAPe").Text(), "NORM");
  EXPECT_EQ(gate.Get("TYPE").Text(), "BPAS");
  ASSERT_EQ(gate.Put("TYPE", Text("notch")).Hr, S_OK);
  EXPECT_EQ(gate.Get("TYPE").Text(), "NOTC");
  ASSERT_EQ(gate.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_EQ(Truth(gate.Get("STATe")), 1);
  EXPECT_TRUE(Trace().EnableGating);
}

// The gate's switch takes what the transform's takes: on a segment sweep
// both fail saying why, and the sweep stays a segment sweep.
TEST_F(AutomationAnalysisObjects, TheGateIsRefusedOnASegmentSweepAsTheTransformIs) {
  Grid(201, 100, 1100);
  Range().SetSweepMode(4);
  Hold();
  TObject gate = Selected.Child("FILTer").Child("GATE").Child("TIME");
  TObject time = Selected.Child("TRANsform").Child("TIME");
  const TResult g = gate.Put("STATe", Flag(true));
  EXPECT_EQ(g.Hr, ErrorOf(200));
  EXPECT_EQ(g.Description(), "Execution error: the time gate needs a linear frequency sweep");
  const TResult t = time.Put("STATe", Flag(true));
  EXPECT_EQ(t.Hr, ErrorOf(200));
  EXPECT_EQ(t.Description(), "Execution error: the time-domain transform needs a linear frequency sweep");
  EXPECT_EQ(Truth(gate.Get("STATe")), 0);
  EXPECT_EQ(Range().SweepMode, 4);
  EXPECT_EQ(gate.Put("STATe", Flag(false)).Hr, S_OK);
}

// Every member follows the channel's active trace: the same object reads
// and writes the trace that is active at the moment of the call.
TEST_F(AutomationAnalysisObjects, ObjectsFollowTheActiveTrace) {
  Grid(101, 500, 1500);
  TObject time = Selected.Child("TRANsform").Child("TIME");
  TObject lim = Selected.Child("LIMit");
  TObject marker = Marker(1);
  ASSERT_EQ(Root.Child("CALCulate").Child("PARameter").Put("COUNt", Whole(2)).Hr, S_OK);
  ASSERT_EQ(List().Count(), 2);
  TMeasurement& first = *List().GetItem(0);
  TMeasurement& second = *List().GetItem(1);
  ASSERT_EQ(Root.Child("CALCulate").Child("PARameter", {Whole(2)}).Call("SELect").Hr, S_OK);
  ASSERT_EQ(&Trace(), &second);
  ASSERT_EQ(time.Put("KBESsel", Real(2)).Hr, S_OK);
  ASSERT_EQ(lim.Put("STATe", Flag(true)).Hr, S_OK);
  ASSERT_EQ(marker.Put("STATe", Flag(true)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(second.Beta, 2.0);
  EXPECT_TRUE(second.LimitTest);
  EXPECT_EQ(second.MarkerList->GetCount(), 1);
  EXPECT_DOUBLE_EQ(first.Beta, 6.0);
  EXPECT_FALSE(first.LimitTest);
  EXPECT_EQ(first.MarkerList->GetCount(), 0);
  ASSERT_EQ(Root.Child("CALCulate").Child("PARameter", {Whole(1)}).Call("SELect").Hr, S_OK);
  EXPECT_DOUBLE_EQ(time.Get("KBESsel").Double(), 6.0);
  EXPECT_EQ(Truth(lim.Get("STATe")), 0);
  EXPECT_EQ(Truth(marker.Get("STATe")), 0);
  EXPECT_EQ(marker.Get("X").Hr, ErrorOf(204));
}

// A member that takes one of a few names refuses any other text, naming
// them, and keeps its setting (the text road's choices are checked by the
// parser; the bus hands over any text).
TEST_F(AutomationAnalysisObjects, NameMembersRefuseOtherTextNamingWhatTheyTake) {
  Peak();
  ASSERT_EQ(Marker(1).Put("STATe", Flag(true)).Hr, S_OK);
  TObject transform = Selected.Child("TRANsform");
  const struct {
    TObject Object;
    const char* Member;
    const char* Names;
  } kMembers[] = {
      {Marker(1).Child("BWIDth"), "TYPE", "BPAS, NOTC"},
      {Marker(1).Child("BWIDth"), "REFerence", "MAX, MARK, MIN"},
      {Marker(1), "SET_", "STAR, STOP, CENT, RLEV, DEL"},
      {Marker(1).Child("FUNCtion"), "PPOLarity", "POS, NEG, BOTH"},
      {Marker(1).Child("FUNCtion"), "TTRansition", "POS, NEG, BOTH"},
      {Marker(1).Child("FUNCtion"), "TYPE", "MAX, MIN, PEAK, LPE, RPE, TARG, LTAR, RTAR"},
      {Selected.Child("FUNCtion"), "PPOLarity", "POS, NEG, BOTH"},
      {Selected.Child("FUNCtion"), "TTRansition", "POS, NEG, BOTH"},
      {Selected.Child("FUNCtion"), "TYPE", "PTP, STDEV, MEAN, MAX, MIN, PEAK, APE, ATAR"},
      {transform, "KWINdow", "MIN, NORM, MAX"},
      {transform.Child("TIME"), "TYPE", "BPAS, LPAS"},
      {transform.Child("TIME"), "STIMulus", "IMP, STEP"},
  };
  for (const auto& k : kMembers) {
    SCOPED_TRACE(k.Member);
    TObject o = k.Object;
    const std::string before = o.Get(k.Member).Text();
    const TResult r = o.Put(k.Member, Text("other"));
    EXPECT_EQ(r.Hr, ErrorOf(224));
    EXPECT_EQ(r.Description(), std::string("Illegal parameter value: \"other\" is none of ") + k.Names);
    EXPECT_EQ(o.Get(k.Member).Text(), before);
  }
}
