// One marker: placement by stimulus and by relative position, update after
// a range change, tracking, relative read-out, remote stimulus, value texts
// of every format, marker to setting, hover, mnemonics and its keys.
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/UnitsDM.h"
#include "trace/LimitLine.h"
#include "trace/MemoryList.h"
#include "trace/MarkerTestSupport.h"
#include "core/NoData.h"

using marker_test::MarkerTest;

namespace {


class MarkerUnitTest : public MarkerTest {
 protected:
  void SetUp() override {
    MarkerTest::SetUp();
    AddMarkers(1);
    View.Log.clear();
  }
  TMarker& M() { return Marker(0); }
  // The same reflection at every point.
  void SetConstantPair(TComplex gamma) { SetPairs(0, std::vector<TComplex>(21, gamma)); }
};

TEST_F(MarkerUnitTest, NewMarkerStandsInTheMiddleWithAWholeTraceSearchRange) {
  EXPECT_DOUBLE_EQ(M().RelativeX, 0.5);
  EXPECT_DOUBLE_EQ(M().Argument, 200.0);
  EXPECT_DOUBLE_EQ(M().Value, 0.0);  // the top of the parabola
  EXPECT_DOUBLE_EQ(M().SearchStart, 100.0);
  EXPECT_DOUBLE_EQ(M().SearchStop, 300.0);
  EXPECT_DOUBLE_EQ(M().PeakExcursion, 1.0);
  EXPECT_EQ(M().TargetTrans, 2);
  EXPECT_EQ(M().GetTargetTransitionMnemonic(), "BOTH");
  EXPECT_EQ(M().Measurement, &Trace());
  EXPECT_EQ(M().MarkerList, &Markers());
}

TEST_F(MarkerUnitTest, MovesClampAndKeepStimulusAndPositionInStep) {
  struct Case {
    const char* what;
    bool byStimulus;
    double input;
    double argument, position;
  };
  const std::vector<Case> cases = {
      {"stimulus inside", true, 150.0, 150.0, 0.25},
      {"stimulus below", true, 20.0, 100.0, 0.0},
      {"stimulus above", true, 1e9, 300.0, 1.0},
      {"stimulus NaN", true, std::nan(""), 100.0, 0.0},
      {"position inside", false, 0.75, 250.0, 0.75},
      {"position 1.5", false, 1.5, 300.0, 1.0},
      {"position -3", false, -3.0, 100.0, 0.0},
      {"position NaN", false, std::nan(""), 100.0, 0.0},
  };
  for (const Case& c : cases) {
    M().SetPosition(0.5);
    if (c.byStimulus) {
      M().SetStimulus(c.input);
    } else {
      M().SetPosition(c.input);
    }
    EXPECT_DOUBLE_EQ(M().Argument, c.argument) << c.what;
    EXPECT_DOUBLE_EQ(M().RelativeX, c.position) << c.what;
    EXPECT_DOUBLE_EQ(M().Value, Trace().InterpolateValue(c.argument)) << c.what;
  }
}

TEST_F(MarkerUnitTest, AMoveWithinTheToleranceChangesNothing) {
  M().SetStimulus(150.0);
  View.Log.clear();
  M().SetStimulus(150.0 + 5e-16);
  M().SetPosition(0.25 + 1e-13);
  EXPECT_TRUE(View.Log.empty());
  EXPECT_DOUBLE_EQ(M().Argument, 150.0);
  M().SetStimulus(151.0);
  // A move couples the channel, repaints and tells the window.
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:markers0"}));
}

TEST_F(MarkerUnitTest, UpdateKeepsTheStimulusAndClampsItToTheNewRange) {
  AddMarkers(2);
  Marker(0).SetStimulus(120.0);
  Marker(1).SetStimulus(210.0);
  Range->SetStartFrequency(150.0);
  Range->SetStopFrequency(250.0);
  Trace().UpdateRange();
  EXPECT_DOUBLE_EQ(Marker(0).Argument, 150.0);
  EXPECT_DOUBLE_EQ(Marker(0).RelativeX, 0.0);
  EXPECT_DOUBLE_EQ(Marker(1).Argument, 210.0);
  EXPECT_NEAR(Marker(1).RelativeX, 0.6, 1e-12);
}

TEST_F(MarkerUnitTest, TrackingRerunsTheSearchAfterEverySweep) {
  M().SetMarkerSearch(0);
  M().SetTracking(true);
  for (int top : {4, 13, 18}) {
    SetValues(0, [top](int i) { return -std::abs(i - top); });
    EXPECT_DOUBLE_EQ(M().Argument, 100.0 + 10.0 * top) << top;
  }
  // A search that fails leaves the marker at its clamped stimulus.
  M().SetMarkerSearch(2);
  M().SetPeakExcursion(50.0);
  SetValues(0, [](int i) { return 0.1 * i; });
  EXPECT_FALSE(M().Update());
  EXPECT_DOUBLE_EQ(M().Argument, 280.0);
  M().SetTracking(false);
  M().SetMarkerSearch(0);
  EXPECT_FALSE(M().Update());
  EXPECT_DOUBLE_EQ(M().Argument, 280.0);
  EXPECT_TRUE(M().SetSearchAndExecute(1));
  EXPECT_DOUBLE_EQ(M().Argument, 100.0);
}

// Tracking and range searches take no result from a point without data;
// one that finds nothing keeps the marker where it was and says why.
TEST_F(MarkerUnitTest, SearchesTakeNoResultFromPointsWithoutData) {
  // A sweep held half way: points 0..9 measured (the top at 140 MHz).
  M().SetMarkerSearch(0);
  M().SetTracking(true);
  SetValues(0, [](int i) { return i < 10 ? -std::abs(i - 4.0) : kNoData; });
  EXPECT_DOUBLE_EQ(M().Argument, 140.0);
  // The range over the unmeasured half: nothing, and why.
  M().SetTracking(false);
  M().SetSearchStart(200.0);
  M().SetSearchStop(300.0);
  M().SetSearchRangeOn(true);
  std::string why;
  EXPECT_FALSE(M().SetSearchAndExecute(1, &why));
  EXPECT_EQ(why, "no point of the search range holds measured data");
  EXPECT_DOUBLE_EQ(M().Argument, 140.0);
  M().SetSearchRangeOn(false);
  // A tracked target of -30 beside a jump from -26 to -inf is no crossing:
  // the marker stays at 140 MHz.
  M().SetTargetValue(-30.0);
  M().SetMarkerSearch(8);
  M().SetTracking(true);
  SetValues(0, [](int i) { return i == 15 ? -kInfinity : i == 14 || i == 16 ? -26.0 : -6.0; });
  EXPECT_FALSE(M().Update());
  EXPECT_DOUBLE_EQ(M().Argument, 140.0);
  why.clear();
  EXPECT_FALSE(M().ExecuteSearch(&why));
  EXPECT_NE(why.find("a jump to or from an infinite value crosses no level"), std::string::npos) << why;
}

TEST_F(MarkerUnitTest, SearchRangeBoundsTheSearch) {
  SetValues(0, [](int i) { return std::sin(0.5 * i); });
  M().SetSearchStart(180.0);
  M().SetSearchStop(240.0);
  M().SetSearchRangeOn(true);
  ASSERT_TRUE(M().SetSearchAndExecute(0));
  double position = 0.0;
  ASSERT_TRUE(Trace().SearchMaxMin(true, position, 180.0, 240.0));
  EXPECT_DOUBLE_EQ(M().RelativeX, position);
  M().SetSearchStart(-5.0);
  M().SetSearchStop(std::nan(""));
  EXPECT_DOUBLE_EQ(M().SearchStart, 100.0);
  EXPECT_DOUBLE_EQ(M().SearchStop, 100.0);
}

TEST_F(MarkerUnitTest, ExcursionAndTargetClampToTheFormatLimits) {
  const double lo = Trace().GetMin(), hi = Trace().GetMax();
  struct Case {
    double input, expected;
  };
  for (const Case& c : {Case{std::nan(""), lo}, Case{1e300, hi}, Case{-1e300, lo}, Case{2.5, 2.5}}) {
    M().SetPeakExcursion(c.input);
    M().SetTargetValue(c.input);
    EXPECT_DOUBLE_EQ(M().PeakExcursion, c.expected) << c.input;
    EXPECT_DOUBLE_EQ(M().TargetValue, c.expected) << c.input;
  }
}

TEST_F(MarkerUnitTest, ReadsRelativeToTheReferenceMarker) {
  Markers().SetEnableReference(true);
  TMarker& ref = Marker(15);
  ref.SetStimulus(150.0);
  M().SetStimulus(152.0);
  EXPECT_DOUBLE_EQ(M().GetRelativeStimulus(), 2.0);
  EXPECT_DOUBLE_EQ(M().GetRemoteStimulus(), 2e6);
  EXPECT_DOUBLE_EQ(ref.GetRelativeStimulus(), 150.0);
  EXPECT_DOUBLE_EQ(ref.GetRemoteStimulus(), 150e6);
  M().SetRemoteStimulus(1e6);
  EXPECT_DOUBLE_EQ(M().Argument, 151.0);
  M().SetRelativeStimulus(-30.0);
  EXPECT_DOUBLE_EQ(M().Argument, 120.0);
  EXPECT_NEAR(M().GetValuePair().re, M().ValuePair.re - ref.ValuePair.re, 1e-15);
  EXPECT_EQ(M().GetStimulusText(), FormatValueWithUnit(8, "MHz", -30.0));
  Markers().SetEnableReference(false);
  EXPECT_DOUBLE_EQ(M().GetRemoteStimulus(), 120e6);
  M().SetRemoteStimulus(250e6);
  EXPECT_DOUBLE_EQ(M().Argument, 250.0);
}

TEST_F(MarkerUnitTest, ValueTextsOfTheFormats) {
  const TComplex gamma{0.3, -0.4};  // |gamma| 0.5, angle -53.13 degrees
  const double mag = 0.5, db = 20.0 * std::log10(0.5), deg = std::atan2(-0.4, 0.3) * 180.0 / std::numbers::pi;
  View.ValDigits = 4;
  struct Case {
    int32_t format;
    std::string expected;
  };
  const std::string degree = "\xC2\xB0";
  const std::vector<Case> cases = {
      {8, FormatValueWithUnit(4, "", mag) + " " + FormatValueWithUnit(4, degree, deg)},
      {13, FormatValueWithUnit(4, "", mag) + " " + FormatValueWithUnit(4, degree, deg)},
      {9, FormatValueWithUnit(4, "dB", db) + " " + FormatValueWithUnit(4, degree, deg)},
      {14, FormatValueWithUnit(4, "dB", db) + " " + FormatValueWithUnit(4, degree, deg)},
      {10, FormatComplexWithUnit(4, "", 0.3, -0.4)},
      {15, FormatComplexWithUnit(4, "", 0.3, -0.4)},
      {5, FormatValueWithUnit(4, "", 0.3)},
  };
  for (const Case& c : cases) {
    Trace().SetTraceFormat(c.format);
    SetConstantPair(gamma);
    EXPECT_EQ(M().GetValueText(), c.expected) << c.format;
  }
  EXPECT_EQ(FormatValueWithUnit(4, "dB", db).substr(0, 6), "-6.021");
  Trace().SetTraceFormat(0);
  SetValues(0, [](int) { return -12.5; });
  EXPECT_EQ(M().GetValueText(), FormatValueWithUnit(4, "dB", -12.5));
  Trace().TraceFormat = 16;
  EXPECT_EQ(M().GetValueText(), "");
}

// A Re/Im read-out shows each part as it is: where one part is infinite
// (9.9E37 written as a part), "∞" for it and the other part's value; an
// impedance with an infinite part is the one point at infinity, "∞ Ohm".
TEST_F(MarkerUnitTest, AReImReadoutShowsEachPartOfAValueWithAnInfinitePart) {
  View.ValDigits = 4;
  const std::string inf = "\xE2\x88\x9E";
  const struct {
    int32_t Format;
    TComplex Pair;
    std::vector<std::string> Fields;
  } cases[] = {
      {10, {kInfinity, 0.0}, {" " + inf, "+ j0.000"}},
      {10, {0.0, kInfinity}, {" 0.000", "+ j" + inf}},
      {15, {kInfinity, 0.0}, {" " + inf, "+ j0.000"}},
      {15, {0.0, kInfinity}, {" 0.000", "+ j" + inf}},
      {10, {-kInfinity, 0.25}, {"-" + inf, "+ j0.250"}},
      {15, {0.5, -kInfinity}, {" 0.500", "- j" + inf}},
      {10, {kInfinity, -kInfinity}, {" " + inf, "- j" + inf}},
      {10, {0.3, -0.4}, {" 0.300", "- j0.400"}},
      {10, kComplexNoData, {"no data"}},
      {11, {1.0, 0.0}, {" " + inf + " Ohm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + ": " + std::to_string(c.Pair.re) + ", " + std::to_string(c.Pair.im));
    Trace().SetTraceFormat(c.Format);
    SetConstantPair(c.Pair);
    EXPECT_EQ(M().GetValueFields(), c.Fields);
  }
}

// The reflection of an impedance against 50 ohm.
TComplex GammaOf(TComplex z) { return (z - TComplex{50.0, 0.0}) / (z + TComplex{50.0, 0.0}); }

TEST_F(MarkerUnitTest, SmithReadoutsNameTheEquivalentElement) {
  M().SetStimulus(100.0);
  struct Case {
    int32_t format;
    TComplex z;
    const char* element;
  };
  // 50 / (2 pi 1e8) H = 79.577 nH; 1 / (2 pi 1e8 x 50) F = 31.831 pF; an
  // admittance of 20 + j20 mS (z = 25 - j25) reads a capacitance
  // 0.02 / (2 pi 1e8) F, one of 20 - j20 mS an inductance 1 / (2 pi 1e8 x 0.02) H.
  const std::vector<Case> cases = {
      {11, {50.0, 50.0}, "79.577 nH"},
      {11, {50.0, -50.0}, "31.831 pF"},
      {12, {25.0, -25.0}, "31.831 pF"},
      {12, {25.0, 25.0}, "79.577 nH"},
  };
  for (const Case& c : cases) {
    Trace().SetTraceFormat(c.format);
    SetConstantPair(GammaOf(c.z));
    const TComplex r = Trace().GetReadout(M().ValuePair);
    const std::string unit = c.format == 11 ? "Ohm" : "S";
    const std::string text = M().GetValueText();
    EXPECT_EQ(text.rfind(FormatComplexWithUnit(5, unit, r.re, r.im) + " ", 0), 0u) << text;
    EXPECT_NE(text.find(c.element), std::string::npos) << text;
  }
  // On the time-domain axis the stimulus is no frequency: no element.
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  SetConstantPair(GammaOf({50.0, 50.0}));
  const TComplex r = Trace().GetReadout(M().ValuePair);
  EXPECT_EQ(M().GetValueText(), FormatComplexWithUnit(5, "S", r.re, r.im));
}

// A read-out that does not fit its box wraps between the parts of a value,
// never inside one: the value texts in their parts, which joined by blanks
// are the texts.
TEST_F(MarkerUnitTest, ValueFieldsAreThePartsOfTheValueText) {
  M().SetStimulus(100.0);
  const struct {
    int32_t format;
    bool transform;
    size_t parts;
  } cases[] = {{0, false, 1}, {5, false, 1}, {8, false, 2}, {9, false, 2}, {10, false, 2},
               {11, false, 3}, {12, false, 3}, {11, true, 2}, {16, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Trace().SetEnableTransform(c.transform);
    Trace().SetTraceFormat(c.format);
    SetConstantPair(GammaOf({30.0, -20.0}));
    const std::vector<std::string> fields = M().GetValueFields();
    ASSERT_EQ(fields.size(), c.parts);
    std::string joined;
    for (const std::string& f : fields) joined += (joined.empty() ? "" : " ") + f;
    EXPECT_EQ(joined, M().GetValueText());
    if (c.parts == 3) {
      EXPECT_NE(fields[2].find("pF"), std::string::npos) << fields[2];
    }
    if (c.format == 10 || c.format == 11) {
      EXPECT_EQ(fields[1].rfind("- j", 0), 0u) << fields[1];
    }
  }
  Trace().SetEnableTransform(false);
  Trace().SetTraceFormat(0);
  M().MemoryValue = -3.0;
  EXPECT_EQ(M().GetMemoryValueFields(), std::vector<std::string>{M().GetMemoryValueText()});
}

TEST_F(MarkerUnitTest, AnAngularFrequencyOfZeroGivesAnInfiniteElement) {
  Trace().SetTraceFormat(11);
  for (TComplex z : {TComplex{50.0, 50.0}, TComplex{50.0, -50.0}, TComplex{50.0, 0.0}}) {
    // A marker read before its first update after a load stands at 0.
    M().Argument = 0.0;
    M().ValuePair = GammaOf(z);
    const std::string text = M().GetValueText();
    EXPECT_NE(text.find("\xE2\x88\x9E"), std::string::npos) << text;
  }
}

TEST_F(MarkerUnitTest, ReadsTheActiveMemoryAtItsStimulus) {
  FillPair(0, 0);
  Trace().Recalculate();
  M().SetStimulus(173.0);
  // Without a memory the memory values keep what they held.
  M().MemoryValue = 1.25;
  M().Update();
  EXPECT_DOUBLE_EQ(M().MemoryValue, 1.25);
  ASSERT_TRUE(Trace().MemoryList->AddMemory());
  FillPair(0, 0, false, 3);
  Trace().Recalculate();
  const TMemoryTrace& memory = *Trace().MemoryList->GetActive();
  EXPECT_DOUBLE_EQ(M().MemoryValue, memory.InterpolateValue(173.0));
  EXPECT_EQ(M().MemoryValuePair, memory.InterpolatePair(173.0));
  EXPECT_DOUBLE_EQ(M().Value, Trace().InterpolateValue(173.0));
  EXPECT_GT(std::fabs(M().Value - M().MemoryValue), 1e-3);
  EXPECT_EQ(M().GetMemoryValueText(), FormatValueWithUnit(5, "dB", M().MemoryValue));
}

TEST_F(MarkerUnitTest, MemoryTextReadsTheMemoryValues) {
  Trace().SetTraceFormat(0);
  M().MemoryValue = -7.25;
  EXPECT_EQ(M().GetMemoryValueText(), FormatValueWithUnit(5, "dB", -7.25));
}

TEST_F(MarkerUnitTest, ApplyToSettingUsesTheAbsoluteStimulusAndValue) {
  Markers().SetEnableReference(true);
  Marker(15).SetStimulus(110.0);
  M().SetStimulus(150.0);
  M().ApplyToSetting("start");
  EXPECT_DOUBLE_EQ(Range->MinFrequency, 150.0);
  Trace().UpdateRange();
  M().SetStimulus(260.0);
  M().ApplyToSetting("STOP");
  EXPECT_DOUBLE_EQ(Range->MaxFrequency, 260.0);
  Trace().UpdateRange();
  M().SetStimulus(200.0);
  M().ApplyToSetting("CENTer");
  EXPECT_DOUBLE_EQ(Range->MinFrequency + Range->MaxFrequency, 400.0);
  // Without data at the marker (or at an infinite value) the reference
  // and the limit offset stay, and the marker says why; with data they
  // take the marker's value.
  const double before = Trace().GetRefValue();
  ASSERT_TRUE(std::isnan(M().Value));
  EXPECT_EQ(M().ApplyToSetting("RLEVel"), "no measured data at the marker to take the level from");
  EXPECT_EQ(M().ApplyToSetting(TMarkerSetting::LimitOffset),
            "no measured data at the marker to take the limit offset from");
  EXPECT_EQ(Trace().GetRefValue(), before);
  EXPECT_EQ(Trace().LimitLine->RelativeValue, 0.0);
  SetValues(0, [](int) { return kInfinity; });
  EXPECT_EQ(M().SettingRefusal(TMarkerSetting::RefLevel), "the value at the marker is infinite");
  EXPECT_EQ(M().ApplyToSetting(TMarkerSetting::LimitOffset), "the value at the marker is infinite");
  EXPECT_EQ(Trace().LimitLine->RelativeValue, 0.0);
  SetValues(0, [](int i) { return -0.5 * (i - 10) * (i - 10); });
  EXPECT_EQ(M().ApplyToSetting("RLEVel"), "");
  EXPECT_DOUBLE_EQ(Trace().GetRefValue(), M().Value);
  EXPECT_EQ(M().ApplyToSetting(TMarkerSetting::LimitOffset), "");
  EXPECT_DOUBLE_EQ(Trace().LimitLine->RelativeValue, M().Value);
  const double start = Range->MinFrequency, stop = Range->MaxFrequency, ref = Trace().GetRefValue();
  M().ApplyToSetting("SPAN");
  M().ApplyToSetting("");
  EXPECT_DOUBLE_EQ(Range->MinFrequency, start);
  EXPECT_DOUBLE_EQ(Range->MaxFrequency, stop);
  EXPECT_DOUBLE_EQ(Trace().GetRefValue(), ref);
}

TEST_F(MarkerUnitTest, ApplyToSettingOnTheTimeAxisSetsTheTransformWindow) {
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  M().SetPosition(0.75);
  const double x = M().Argument;
  M().ApplyToSetting("STAR");
  EXPECT_NEAR(Trace().GetTransformStartInUnits(), x, 1e-9 * std::fabs(x) + 1e-12);
}

// A search range belongs to its axis: each axis keeps its own, the time
// axis's in whatever unit it is shown, and an axis without one searches
// the whole axis. A state keeps both ranges, and an older state (the range
// of the axis shown alone) still reads.
TEST_F(MarkerUnitTest, EachAxisKeepsItsOwnSearchRange) {
  TMeasurement& t = Trace();
  FillPair(0, 0);
  t.Recalculate();
  M().SetSearchRangeOn(true);
  M().SetSearchStart(180.0);
  M().SetSearchStop(240.0);
  ASSERT_EQ(t.SetEnableTransform(true), "");
  const double first = t.GetStimulus(0), last = t.GetStimulus(t.PointCount() - 1);
  EXPECT_DOUBLE_EQ(M().SearchStart, first) << "no range on the time axis yet: the whole axis";
  EXPECT_DOUBLE_EQ(M().SearchStop, last);
  EXPECT_TRUE(M().SetSearchAndExecute(0)) << "the maximum is found on the time axis";
  // A range of the time axis, in metres, reads in ns once the unit is ns.
  ASSERT_EQ(t.MetricSystem, 1);
  const double metres = t.TimeInUnits(1.0);
  M().SetSearchStart(first / 2);
  M().SetSearchStop(last / 4);
  t.SetMetricSystem(0);
  EXPECT_NEAR(M().SearchStart, first / 2 / metres * 1e9, 1e-9);
  EXPECT_NEAR(M().SearchStop, last / 4 / metres * 1e9, 1e-9);
  const double timeStart = M().SearchStart, timeStop = M().SearchStop;
  // Each axis shows its own range again.
  ASSERT_EQ(t.SetEnableTransform(false), "");
  EXPECT_DOUBLE_EQ(M().SearchStart, 180.0);
  EXPECT_DOUBLE_EQ(M().SearchStop, 240.0);
  ASSERT_EQ(t.SetEnableTransform(true), "");
  EXPECT_NEAR(M().SearchStart, timeStart, 1e-9);
  EXPECT_NEAR(M().SearchStop, timeStop, 1e-9);

  // The state keeps both, each in its own unit, and brings both back.
  TFastIni ini("");
  M().SaveToIni(ini, "M");
  EXPECT_NEAR(ini.ReadFloat("M", "SearchStart", 0.0), timeStart, 1e-9) << "the range shown";
  EXPECT_DOUBLE_EQ(ini.ReadFloat("M", "SearchFrequencyStart", 0.0), 180.0);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("M", "SearchFrequencyStop", 0.0), 240.0);
  EXPECT_NEAR(ini.ReadFloat("M", "SearchTimeStart", 0.0), timeStart * 1e-9, 1e-18);
  EXPECT_NEAR(ini.ReadFloat("M", "SearchTimeStop", 0.0), timeStop * 1e-9, 1e-18);
  ASSERT_EQ(t.SetEnableTransform(false), "");
  AddMarkers(2);
  TMarker& other = Marker(1);
  other.LoadFromIni(ini, "M");
  other.Tag = 1;  // the section is marker 1's own now: the list updates it
  other.Update();
  EXPECT_DOUBLE_EQ(other.SearchStart, 180.0) << "the frequency range, though the file was saved on the time axis";
  EXPECT_DOUBLE_EQ(other.SearchStop, 240.0);
  ASSERT_EQ(t.SetEnableTransform(true), "");
  EXPECT_NEAR(other.SearchStart, timeStart, 1e-9);
  EXPECT_NEAR(other.SearchStop, timeStop, 1e-9);

  // An older state holds the range of the axis its trace showed alone.
  TFastIni older("");
  older.WriteFloat("M", "SearchStart", timeStart);
  older.WriteFloat("M", "SearchStop", timeStop);
  other.LoadFromIni(older, "M");
  other.Tag = 1;
  other.Update();
  EXPECT_NEAR(other.SearchStart, timeStart, 1e-9);
  EXPECT_NEAR(other.SearchStop, timeStop, 1e-9);
  ASSERT_EQ(t.SetEnableTransform(false), "");
  EXPECT_DOUBLE_EQ(other.SearchStart, 100.0) << "the frequency axis had no range in it: the whole axis";
  EXPECT_DOUBLE_EQ(other.SearchStop, 300.0);
}

TEST_F(MarkerUnitTest, HoverUsesTheHalfOpenLineRectangle) {
  M().ReadoutLineRect = TTraceRect{10, 20, 30, 25};
  struct Case {
    int x, y;
    bool changed, hovered;
  };
  const std::vector<Case> cases = {{10, 20, true, true},  {29, 24, false, true}, {30, 24, true, false},
                                   {15, 25, false, false}, {15, 22, true, true},  {9, 22, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(M().UpdateHover(c.x, c.y), c.changed) << c.x << "," << c.y;
    EXPECT_EQ(M().Hovered, c.hovered) << c.x << "," << c.y;
  }
  M().UpdateHover(12, 21);
  EXPECT_TRUE(M().ClearHover());
  EXPECT_FALSE(M().ClearHover());
}

TEST_F(MarkerUnitTest, SearchPolarityAndTransitionMnemonics) {
  struct Case {
    const char* text;
    int32_t search;
  };
  const std::vector<Case> search = {{"MAXimum", 0}, {"min", 1},  {"PEAK", 2}, {"lpeak", 4}, {"RPEak", 5},
                                    {"TARGet", 6},  {"ltar", 7}, {"RTAR", 8}, {"xyz", 8},   {"", 8}};
  for (const Case& c : search) {
    M().SetSearchMnemonic(c.text);
    EXPECT_EQ(M().MarkerSearch, c.search) << c.text;
  }
  const std::vector<std::pair<int32_t, std::string>> written = {{0, "MAX"},  {1, "MIN"},  {2, "PEAK"}, {3, "PEAK"},
                                                                {4, "LPE"},  {5, "RPE"},  {6, "TARG"}, {7, "LTAR"},
                                                                {8, "RTAR"}, {9, ""},     {-1, ""}};
  for (const auto& [code, text] : written) {
    M().MarkerSearch = code;
    EXPECT_EQ(M().GetSearchMnemonic(), text) << code;
  }
  const std::vector<Case> polarity = {{"POSitive", 0}, {"neg", 1}, {"BOTH", 2}, {"none", 2}};
  for (const Case& c : polarity) {
    M().SetPeakPolarityMnemonic(c.text);
    M().SetTargetTransitionMnemonic(c.text);
    EXPECT_EQ(M().PeakPolarity, c.search) << c.text;
    EXPECT_EQ(M().TargetTrans, c.search) << c.text;
  }
  M().PeakPolarity = 5;
  EXPECT_EQ(M().GetPeakPolarityMnemonic(), "");
  M().TargetTrans = 0;
  EXPECT_EQ(M().GetTargetTransitionMnemonic(), "POS");
  // Selecting a kind does not search.
  M().SetPosition(0.3);
  M().SetSearchMnemonic("MAX");
  EXPECT_DOUBLE_EQ(M().RelativeX, 0.3);
}

TEST_F(MarkerUnitTest, KeysRoundTripAndMissingKeysTakeTheirDefaults) {
  M().SetStimulus(130.0);
  M().SetTracking(true);
  M().SetSearchRangeOn(true);
  M().SetSearchStart(110.0);
  M().SetSearchStop(290.0);
  M().SetMarkerSearch(7);
  M().SetPeakPolarity(1);
  M().SetPeakExcursion(4.5);
  M().SetTargetValue(-20.0);
  M().SetTargetTransition(0);
  TFastIni ini("");
  M().SaveToIni(ini, "M");
  AddMarkers(2);
  TMarker& other = Marker(1);
  other.LoadFromIni(ini, "M");
  EXPECT_EQ(other.Tag, 0);
  EXPECT_DOUBLE_EQ(other.Argument, 130.0);
  EXPECT_DOUBLE_EQ(other.RelativeX, 0.15);
  EXPECT_TRUE(other.Tracking);
  EXPECT_TRUE(other.SearchRangeOn);
  EXPECT_DOUBLE_EQ(other.SearchStart, 110.0);
  EXPECT_DOUBLE_EQ(other.SearchStop, 290.0);
  EXPECT_EQ(other.MarkerSearch, 7);
  EXPECT_EQ(other.PeakPolarity, 1);
  EXPECT_DOUBLE_EQ(other.PeakExcursion, 4.5);
  EXPECT_DOUBLE_EQ(other.TargetValue, -20.0);
  EXPECT_EQ(other.TargetTrans, 0);
  TFastIni empty("");
  other.LoadFromIni(empty, "M");
  EXPECT_EQ(other.Tag, 0);
  EXPECT_EQ(other.TargetTrans, 2);
  EXPECT_DOUBLE_EQ(other.RelativeX, 0.5);
  EXPECT_DOUBLE_EQ(other.PeakExcursion, 1.0);
}

}  // namespace

namespace {

// Equivalent elements of Smith read-outs against scikit-rf loads
// (tools/ref/trace_marker_refs.py): the reactance or susceptance read back
// from the load's reflection, and X / omega, -1 / (omega X) and their
// admittance mirror images.
TEST_F(MarkerUnitTest, EquivalentElementsMatchTheReferenceLoads) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/marker_elements.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    double f, kind, sre, sim, reactive, inductance, element, built;
    ASSERT_TRUE(ls >> f >> kind >> sre >> sim >> reactive >> inductance >> element >> built);
    const bool admittance = kind != 0.0;
    Trace().TraceFormat = admittance ? 12 : 11;
    const TComplex r = Trace().GetReadout(TComplex{sre, sim});
    EXPECT_NEAR(r.im, reactive, 1e-12 * std::fabs(reactive)) << line;
    bool isInductance = false;
    const double w = 2.0 * std::numbers::pi * f * 1e6;
    const double got = EquivalentElement(r.im, w, admittance, isInductance);
    EXPECT_EQ(isInductance, inductance != 0.0) << line;
    EXPECT_NEAR(got, element, 1e-12 * std::fabs(element)) << line;
    EXPECT_NEAR(got, built, 1e-9 * built) << line;
    // The read-out text shows the same element.
    M().Argument = f;
    M().ValuePair = TComplex{sre, sim};
    static const TUnits units;
    const std::string expected =
        units.FormatValue(got, isInductance ? units.InductanceUnits : units.CapacitanceUnits, 5);
    const std::string text = M().GetValueText();
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 72);
}

}  // namespace
