// What a trace reads at a stimulus, on a point and between two: the value
// of the curve as it is drawn. The curve has no line across a point
// without data, so between two points where either has no data there is
// nothing to read; a marker on a measured point reads it; a scalar format
// reads the line between the displayed values of the two points (a phase
// across +-180 degrees, a log magnitude across 0 dB), never the two stored
// numbers interpolated as a complex value.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/NoData.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

namespace {

// A reflection of the given log magnitude (dB) and angle (degrees).
TComplex Reflection(double db, double degrees = 0.0) {
  const double m = std::pow(10.0, db / 20.0);
  const double a = degrees * std::numbers::pi / 180.0;
  return TComplex{m * std::cos(a), m * std::sin(a)};
}

// Five points at 100, 110, 120, 130 and 140 MHz; point 2 holds no data.
class TraceGapReading : public trace_test::TraceTest {
 protected:
  void SetUp() override {
    Points = 5;
    Stop = 140.0;
    TraceTest::SetUp();
  }
  void Load(const std::vector<TComplex>& values, int32_t format) {
    for (int32_t k = 0; k < Points; ++k) Range->SetCorrectedData(0, 0, k, values[static_cast<size_t>(k)]);
    Trace().SetTraceFormat(format);
    Trace().Recalculate();
  }
  // A marker at stimulus x (MHz): its value and the first number of its
  // read-out pair, as a client's MARKer:Y? gives them.
  TMarker& MarkerAt(double x) {
    TMarkerList& l = *Trace().MarkerList;
    if (!l.GetActive()) l.AddMarker();
    TMarker& m = *l.GetActive();
    m.SetStimulus(x);
    return m;
  }
};

const std::vector<TComplex> kFiveLevels = {Reflection(-10.0), Reflection(-20.0), kComplexNoData, Reflection(-6.0),
                                           Reflection(2.0)};

TEST_F(TraceGapReading, OnAPointItsValueBetweenTwoWithDataTheLineElseNoData) {
  Load(kFiveLevels, TMeasurement::FormatLogMag);
  const struct {
    double X;
    double Value;  // kNoData: no data
    const char* What;
  } cases[] = {
      {100.0, -10.0, "on the first point"},
      {110.0, -20.0, "on a measured point beside one without data"},
      {105.0, -15.0, "between two measured points"},
      {115.0, kNoData, "between a measured point and one without data"},
      {120.0, kNoData, "on the point without data"},
      {125.0, kNoData, "between the point without data and a measured one"},
      {130.0, -6.0, "on a measured point after the one without data"},
      {135.0, -2.0, "between -6 dB and +2 dB: the line through -2 dB"},
      {140.0, 2.0, "on the last point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const double v = Trace().InterpolateValue(c.X);
    TMarker& m = MarkerAt(c.X);
    if (IsNoData(c.Value)) {
      EXPECT_TRUE(IsNoData(v)) << v;
      EXPECT_TRUE(IsNoData(m.Value)) << m.Value;
      EXPECT_TRUE(IsNoData(Trace().GetReadout(m.GetValuePair()).re)) << m.GetValuePair().re;
      EXPECT_EQ(m.GetValueText(), "no data");
    } else {
      EXPECT_NEAR(v, c.Value, 1e-9);
      EXPECT_NEAR(m.Value, c.Value, 1e-9);
      EXPECT_NEAR(Trace().GetReadout(m.GetValuePair()).re, c.Value, 1e-9);
      EXPECT_EQ(m.GetValuePair().im, 0.0);
    }
  }
}

// Phases of 10, 20, 30, 170 and -170 degrees.
const std::vector<TComplex> kAcrossTheEdge = {Reflection(-3.0, 10.0), Reflection(-3.0, 20.0), Reflection(-3.0, 30.0),
                                              Reflection(-3.0, 170.0), Reflection(-3.0, -170.0)};
// An SWR of 3 at point 3, a total reflection (infinite SWR) at point 4.
const std::vector<TComplex> kToTotalReflection = {TComplex{0.2, 0.0}, TComplex{0.2, 0.0}, TComplex{0.2, 0.0},
                                                  TComplex{0.5, 0.0}, TComplex{0.0, 1.0}};

// Between two points a scalar format reads the line between their
// displayed values, the value the curve shows there; a phase the short
// way round its circle; beside an infinite value the nearer point's value.
TEST_F(TraceGapReading, AScalarFormatReadsTheLineBetweenTheDisplayedValues) {
  const struct {
    int32_t Format;
    std::vector<TComplex> Values;
    double X, Value;
    const char* What;
  } cases[] = {
      {TMeasurement::FormatLogMag, kFiveLevels, 132.5, -4.0, "log magnitude from -6 dB to +2 dB"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 131.0, 172.0, "phase from 170 to -170 degrees, a tenth of the way"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 132.5, 175.0, "phase from 170 to -170 degrees, a quarter of the way"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 135.0, 180.0, "phase from 170 to -170 degrees, half way: +180"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 137.5, -175.0, "phase past the edge, three quarters of the way"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 115.0, 25.0, "phase from 20 to 30 degrees: the line"},
      {TMeasurement::FormatPhase, kAcrossTheEdge, 125.0, 100.0, "phase from 30 to 170 degrees: the line"},
      {TMeasurement::FormatPhase,
       {Reflection(-3.0, -170.0), Reflection(-3.0, 170.0), Reflection(-3.0, -10.0), Reflection(-3.0, 170.0),
        Reflection(-3.0, 90.0)},
       101.0, -172.0, "phase from -170 to 170 degrees, a tenth of the way"},
      {TMeasurement::FormatPhase,
       {Reflection(-3.0, -170.0), Reflection(-3.0, 170.0), Reflection(-3.0, -10.0), Reflection(-3.0, 170.0),
        Reflection(-3.0, 90.0)},
       105.0, 180.0, "phase from -170 to 170 degrees, half way: +180 as well"},
      {TMeasurement::FormatPhase,
       {Reflection(-3.0, -170.0), Reflection(-3.0, 170.0), Reflection(-3.0, -10.0), Reflection(-3.0, 170.0),
        Reflection(-3.0, 90.0)},
       125.0, 80.0, "phases exactly 180 degrees apart: the straight line"},
      {TMeasurement::FormatExpandedPhase, kAcrossTheEdge, 137.5, 185.0,
       "expanded phase from 170 to 190 degrees: the straight line, not wrapped"},
      {TMeasurement::FormatSWR, kToTotalReflection, 134.0, 3.0, "SWR 3 beside an infinite SWR: the nearer point"},
      {TMeasurement::FormatSWR, kToTotalReflection, 135.0, 3.0, "... at the middle: the lower stimulus"},
      {TMeasurement::FormatSWR, kToTotalReflection, 136.0, kInfinity, "... past the middle: infinite"},
      {TMeasurement::FormatSWR,
       {TComplex{0.2, 0.0}, TComplex{0.5, 0.0}, TComplex{0.2, 0.0}, TComplex{0.2, 0.0}, TComplex{0.0, 0.5}},
       105.0, 2.25, "SWR from 1.5 to 3"},
      {TMeasurement::FormatReal,
       {TComplex{-0.4, 0.1}, TComplex{0.6, 0.1}, TComplex{0.2, 0.0}, TComplex{0.2, 0.0}, TComplex{0.2, 0.0}},
       102.5, -0.15, "real part from -0.4 to 0.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Load(c.Values, c.Format);
    TMarker& m = MarkerAt(c.X);
    const TComplex readout = Trace().GetReadout(m.GetValuePair());
    if (IsInfinite(c.Value)) {
      EXPECT_EQ(m.Value, c.Value);
      EXPECT_EQ(readout.re, c.Value);
    } else {
      EXPECT_NEAR(m.Value, c.Value, 1e-9);
      EXPECT_NEAR(readout.re, c.Value, 1e-9);
    }
    EXPECT_EQ(readout.im, 0.0);
  }
}

// Two phases half a turn apart have no short way round: the curve takes
// the straight line between them, which stays inside the range the
// format shows, for every pair alike. Phases computed from reflections
// differ from the angles written by a rounding, a hair more or less than
// half a turn apart; the reading does not follow that hair (from 170 to
// -10 degrees it falls through 0, never up through +-180).
TEST_F(TraceGapReading, TwoPhasesHalfATurnApartTakeTheStraightLineWhateverTheirRounding) {
  const auto shown = [](double degrees) {
    while (degrees > 180.0) degrees -= 360.0;
    while (degrees <= -180.0) degrees += 360.0;
    return degrees;
  };
  for (int a = -170; a <= 180; a += 10) {
    for (const bool down : {true, false}) {
      // From a to a - 180 at 100 and 110 MHz, or the other way round.
      const double from = shown(down ? a : a - 180.0), to = shown(down ? a - 180.0 : a);
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " degrees");
      Load({Reflection(-3.0, from), Reflection(-3.0, to), Reflection(-3.0, 0.0), Reflection(-3.0, 0.0),
            Reflection(-3.0, 0.0)},
           TMeasurement::FormatPhase);
      for (const double t : {0.1, 0.517, 0.9}) {
        const double want = from + t * (to - from);
        EXPECT_NEAR(MarkerAt(100.0 + 10.0 * t).Value, want, 1e-9) << "a marker " << t << " of the way";
        EXPECT_NEAR(Trace().InterpolateValue(100.0 + 10.0 * t), want, 1e-9);
      }
      // The curve has no corner between them.
      TMeasurement::TCurveBend bends[2];
      EXPECT_EQ(TMeasurement::CurveBends(true, 100.0, Trace().GetValue(0), 110.0, Trace().GetValue(1), bends), 0);
    }
  }
}

// An infinite reflection (9.9E37 written as an S-parameter) reads in each
// format as that format reads it: infinite in magnitude (log and linear
// magnitude, SWR, the real part, the magnitude read-outs of the Smith and
// polar charts and their Re/Im read-outs), no data where it has no angle
// or no impedance (phase, expanded phase, group delay, R+jX, G+jB), and in
// the imaginary format the part written (0). Between it and its
// neighbours every format and chart follows what the point reads: beside
// a point that reads no data, no data; beside an infinite one, the nearer
// point's reading; beside a finite one, the line. The active memory of the
// same values reads the same.
TEST_F(TraceGapReading, BesideAnInfiniteReflectionEachFormatReadsAsItsPointReads) {
  enum TReads { Infinite, NoData, Finite };
  const struct {
    int32_t Format;
    TReads AtThePoint;
  } formats[] = {
      {TMeasurement::FormatLogMag, Infinite},   {TMeasurement::FormatPhase, NoData},
      {TMeasurement::FormatExpandedPhase, NoData}, {TMeasurement::FormatGroupDelay, NoData},
      {TMeasurement::FormatSWR, Infinite},      {TMeasurement::FormatReal, Infinite},
      {TMeasurement::FormatImag, Finite},       {TMeasurement::FormatLinMag, Infinite},
      {8, Infinite},  // Smith, linear magnitude and phase
      {9, Infinite},  // Smith, log magnitude and phase
      {10, Infinite},  // Smith, Re/Im
      {11, NoData},   // Smith, R+jX: an infinite reflection has no impedance
      {12, NoData},   // Smith, G+jB
      {13, Infinite},  // polar, linear
      {14, Infinite},  // polar, log
      {15, Infinite},  // polar, Re/Im
  };
  // Points at 100 .. 140 MHz; the infinite reflection at 120 MHz.
  const std::vector<TComplex> values = {TComplex{0.5, 0.0}, TComplex{0.5, 0.0}, kComplexInfinity, TComplex{0.0, 0.5},
                                        TComplex{0.0, 0.5}};
  ASSERT_TRUE(IsInfinite(FromRemoteValue(9.9e37)));
  const auto same = [](double a, double b) { return (IsNoData(a) && IsNoData(b)) || a == b; };
  struct TReading {
    double Value;
    TComplex Readout;
  };
  for (const auto& f : formats) {
    SCOPED_TRACE("format " + std::to_string(f.Format));
    Load(values, f.Format);
    Trace().MemoryList->Clear();
    ASSERT_TRUE(Trace().MemoryList->AddMemory());
    Trace().Recalculate();
    for (const bool memory : {false, true}) {
      SCOPED_TRACE(memory ? "memory" : "data");
      const auto read = [&](double x) {
        TMarker& m = MarkerAt(x);
        m.Update();
        if (!memory) return TReading{m.Value, Trace().GetReadout(m.GetValuePair())};
        // A chart's memory read-out is that of its pair alone.
        const TComplex r = Trace().GetReadout(m.MemoryValuePair);
        return TReading{Trace().IsPolarFormat() ? r.re : m.MemoryValue, r};
      };
      const TReading point = read(120.0);
      switch (f.AtThePoint) {
        case Infinite:
          EXPECT_TRUE(IsInfinite(point.Value)) << point.Value;
          EXPECT_TRUE(IsInfinite(point.Readout.re)) << point.Readout.re;
          break;
        case NoData:
          EXPECT_TRUE(IsNoData(point.Value)) << point.Value;
          EXPECT_TRUE(IsNoData(point.Readout.re)) << point.Readout.re;
          break;
        case Finite:
          EXPECT_TRUE(IsFinite(point.Value)) << point.Value;
          break;
      }
      // Beside it, a fifth of the way from each neighbour and from the point.
      const struct {
        double X, Nearer, Other;
      } beside[] = {{112.0, 110.0, 120.0}, {118.0, 120.0, 110.0}, {122.0, 120.0, 130.0}, {128.0, 130.0, 120.0}};
      for (const auto& b : beside) {
        SCOPED_TRACE("at " + std::to_string(b.X));
        const TReading r = read(b.X);
        if (f.AtThePoint == NoData) {
          EXPECT_TRUE(IsNoData(r.Value)) << r.Value;
          EXPECT_TRUE(IsNoData(r.Readout.re)) << r.Readout.re;
        } else if (f.AtThePoint == Infinite) {
          const TReading n = read(b.Nearer);
          EXPECT_TRUE(same(r.Value, n.Value)) << r.Value << " " << n.Value;
          EXPECT_TRUE(same(r.Readout.re, n.Readout.re)) << r.Readout.re << " " << n.Readout.re;
          EXPECT_TRUE(same(r.Readout.im, n.Readout.im)) << r.Readout.im << " " << n.Readout.im;
        } else {
          const TReading n = read(b.Nearer), o = read(b.Other);
          EXPECT_NEAR(r.Value, n.Value + 0.2 * (o.Value - n.Value), 1e-12);
        }
      }
    }
  }
}

TEST_F(TraceGapReading, ATraceWithoutPointsReadsNoData) {
  Load(kFiveLevels, TMeasurement::FormatLogMag);
  TMarker& m = MarkerAt(105.0);
  Trace().DisplayData.clear();
  Trace().DisplayChanged();
  EXPECT_TRUE(IsNoData(Trace().InterpolateValue(105.0)));
  EXPECT_TRUE(IsNoData(Trace().InterpolatePair(105.0)));
  m.Update();
  EXPECT_TRUE(IsNoData(m.Value));
  EXPECT_EQ(m.GetValueText(), "no data");
  Trace().SetTraceFormat(11);  // Smith chart
  Trace().DisplayData.clear();
  EXPECT_TRUE(IsNoData(Trace().InterpolatePair(105.0)));
}

// A limit segment whose end stands where the trace has no line compares
// nothing there: no fail from a value that is not there; a segment end on
// a measured point compares it.
TEST_F(TraceGapReading, ALimitSegmentEndInAGapComparesNothing) {
  Load(kFiveLevels, TMeasurement::FormatLogMag);
  TMeasurement& t = Trace();
  const struct {
    double Beg, End;
    int32_t Verdict;  // 1 pass, 0 fail, -1 no verdict
    bool BegFails, EndFails;
    const char* What;
  } cases[] = {
      // An upper line at -30 dB: every measured value fails it.
      {112.0, 128.0, -1, false, false, "both ends beside the point without data, no point inside"},
      {115.0, 135.0, 0, false, true, "the start in the gap compares nothing, point 3 and the end fail"},
      {110.0, 118.0, 0, true, false, "the start on a measured point fails, the end in the gap compares nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<LimitSegment> s(1);
    s[0] = {c.Beg, c.End, -30.0, -30.0, 2};
    t.SetLimitTest(true);
    t.LimitLine->Assign(s);
    const int32_t verdict = t.LimitLine->NoVerdict() ? -1 : t.LimitLine->Passed() ? 1 : 0;
    EXPECT_EQ(verdict, c.Verdict);
    bool begFails = false, endFails = false;
    for (const FailBound& b : t.LimitLine->FailBounds) {
      begFails |= b.BegFail;
      endFails |= b.EndFail;
    }
    EXPECT_EQ(begFails, c.BegFails);
    EXPECT_EQ(endFails, c.EndFails);
  }
}

}  // namespace
