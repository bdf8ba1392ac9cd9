// Trace statistics, flatness, RF filter figures, the analysis settings with
// their coupling, and the analysis run with its result list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {


// 11 points at 100, 110, ..., 200 MHz.
class TraceStatistics : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    MakeChannel(11, 100.0, 200.0);
  }
  // The displayed values; a trace of another length gets a channel of its
  // own from 100 to 200 MHz.
  void SetValues(const std::vector<double>& v) {
    if (static_cast<int32_t>(v.size()) != Range->Count()) MakeChannel(static_cast<int32_t>(v.size()), 100.0, 200.0);
    Trace().DisplayData.assign(v.size(), TComplex{});
    for (size_t k = 0; k < v.size(); ++k) Trace().DisplayData[k] = TComplex{v[k], 0.0};
  }
  std::vector<double> Ramp(int n = 11) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) v[static_cast<size_t>(k)] = k;
    return v;
  }
  // Population statistics of a list of samples.
  static void Expected(const std::vector<double>& s, double& mean, double& dev) {
    double sum = 0;
    for (double x : s) sum += x;
    mean = sum / static_cast<double>(s.size());
    double sq = 0;
    for (double x : s) sq += (x - mean) * (x - mean);
    dev = std::sqrt(sq / static_cast<double>(s.size()));
  }
  // Runs the analysis of type and answers the result list.
  TComplexBuffer Run(const std::string& type) {
    Trace().FunctionType = type;
    Trace().ExecuteFunction();
    return Trace().FunctionResult;
  }
};

TEST_F(TraceStatistics, WholeTraceSeedsTheExtremesFromTheEndPoints) {
  struct Case {
    std::vector<double> Values;
    double Min, MinAt, Max, MaxAt;
  };
  const std::vector<Case> cases = {
      {{1, 2, 6}, 1, 100, 6, 200},
      {{5, 1, 5}, 1, 150, 5, 100},     // equal ends at the maximum: the first point
      {{1, 7, 2, 7}, 1, 100, 7, 200},  // a larger last value: the equal interior point is not reported
      {{7, 0, 3, 0}, 0, 200, 7, 100},  // equal minimum in the interior loses to the seeded last point
      {{2, 9, -4, 3}, -4, 100 + 200.0 / 3, 9, 100 + 100.0 / 3},
  };
  TMeasurement& t = Trace();
  for (const Case& c : cases) {
    SetValues(c.Values);
    TMeasurement::TStatistics s;
    Trace().GetStatistics(true, s);
    SCOPED_TRACE(::testing::PrintToString(c.Values));
    EXPECT_EQ(s.Minimum, c.Min);
    EXPECT_NEAR(s.MinStimulus, c.MinAt, 1e-9);
    EXPECT_EQ(s.Maximum, c.Max);
    EXPECT_NEAR(s.MaxStimulus, c.MaxAt, 1e-9);
    double mean, dev;
    Expected(c.Values, mean, dev);
    EXPECT_DOUBLE_EQ(s.Mean, mean);
    EXPECT_DOUBLE_EQ(s.Deviation, dev);
  }
  (void)t;
  // 1, 2, 6: mean 3, deviation sqrt(14 / 3); no deviation unless asked.
  SetValues({1, 2, 6});
  TMeasurement::TStatistics s;
  Trace().GetStatistics(true, s);
  EXPECT_DOUBLE_EQ(s.Mean, 3.0);
  EXPECT_DOUBLE_EQ(s.Deviation, std::sqrt(14.0 / 3.0));
  Trace().GetStatistics(false, s);
  EXPECT_EQ(s.Deviation, 0.0);
  // A hold reads the held values.
  Trace().HoldType = 1;
  Trace().HoldData = {TComplex{4, 0}, TComplex{4, 0}, TComplex{10, 0}};
  Trace().GetStatistics(false, s);
  EXPECT_EQ(s.Maximum, 10.0);
  EXPECT_EQ(s.Mean, 6.0);
}

TEST_F(TraceStatistics, RangeCountsInterpolatedEndsOnceAndEveryPointBetween) {
  struct Case {
    double A, B;
    std::vector<double> Samples;  // the expected samples, ends included
    double MinAt, MaxAt;
  };
  // Values equal to the point index: v(x) = (x - 100) / 10.
  const std::vector<Case> cases = {
      {100, 200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100, 200},        // both ends on points
      {105, 175, {0.5, 1, 2, 3, 4, 5, 6, 7, 7.5}, 105, 175},           // ends between points
      {175, 105, {0.5, 1, 2, 3, 4, 5, 6, 7, 7.5}, 105, 175},           // reversed: swapped
      {50, 125, {0, 1, 2, 2.5}, 100, 125},                             // clamped to the axis
      {130, 130, {3, 3}, 130, 130},                                    // one stimulus: two samples
      {121, 129, {2.1, 2.9}, 121, 129},                                // one interval, no point inside
      {250, 50, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100, 200},         // reversed off the axis: the whole trace
      {kNoData, 120, {0, 1, 2}, 100, 120},                                // NaN takes its end of the axis
      {130 - 1e-13, 150 + 1e-13, {3, 4, 5}, 130, 150},               // ends nearly on points: counted once
  };
  SetValues(Ramp());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.A) + " .. " + std::to_string(c.B));
    TMeasurement::TStatistics s;
    Trace().GetRangeStatistics(c.A, c.B, true, s);
    double mean, dev;
    Expected(c.Samples, mean, dev);
    EXPECT_NEAR(s.Mean, mean, 1e-12);
    EXPECT_NEAR(s.Deviation, dev, 1e-12);
    EXPECT_NEAR(s.Minimum, c.Samples.front(), 1e-12);
    EXPECT_NEAR(s.Maximum, c.Samples.back(), 1e-12);
    EXPECT_NEAR(s.MinStimulus, c.MinAt, 1e-9);
    EXPECT_NEAR(s.MaxStimulus, c.MaxAt, 1e-9);
  }
  // 1, 2, 6 from the first to the last stimulus: mean 3.
  SetValues({1, 2, 6});
  TMeasurement::TStatistics s;
  Trace().GetRangeStatistics(100, 200, false, s);
  EXPECT_DOUBLE_EQ(s.Mean, 3.0);
  EXPECT_EQ(s.Deviation, 0.0);
  // Equal end values: the maximum is the lower end, an interior tie does not
  // move it.
  SetValues({4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 4});
  Trace().GetRangeStatistics(105, 185, false, s);
  EXPECT_EQ(s.Maximum, 4.0);
  EXPECT_NEAR(s.MaxStimulus, 105.0, 1e-12);
  EXPECT_EQ(s.Minimum, 1.0);
  EXPECT_NEAR(s.MinStimulus, 130.0, 1e-12);
}

TEST_F(TraceStatistics, GroupDelayRangeUsesTheMidpointAxis) {
  SetValues(Ramp());
  TMeasurement& t = Trace();
  t.TraceFormat = TMeasurement::FormatGroupDelay;
  // Stimuli 100, 105, 115, ..., 195: the range 105..195 holds points 1..10.
  ASSERT_DOUBLE_EQ(t.GetStimulus(1), 105.0);
  TMeasurement::TStatistics s;
  t.GetRangeStatistics(105.0, 195.0, true, s);
  double mean, dev;
  Expected({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, mean, dev);
  EXPECT_NEAR(s.Mean, mean, 1e-12);
  EXPECT_NEAR(s.Deviation, dev, 1e-12);
  // Between midpoints: 110 lies halfway from point 1 to point 2.
  t.GetRangeStatistics(110.0, 130.0, false, s);
  Expected({1.5, 2, 3, 3.5}, mean, dev);
  EXPECT_NEAR(s.Mean, mean, 1e-12);
}

TEST_F(TraceStatistics, SmithAndPolarFormatsReadTheirDisplayedValues) {
  // The statistics of a chart format are those of the values GetValue
  // reads (magnitude, dB of the magnitude, resistance, conductance).
  TMeasurement& t = Trace();
  t.DisplayData.assign(11, TComplex{});
  for (size_t k = 0; k < 11; ++k) {
    const double a = 0.7 * static_cast<double>(k);
    t.DisplayData[k] = TComplex{(0.2 + 0.05 * k) * std::cos(a), (0.2 + 0.05 * k) * std::sin(a)};
  }
  for (const int32_t format : {8, 9, 11, 12, 13, 14}) {
    SCOPED_TRACE(format);
    t.TraceFormat = format;
    std::vector<double> all, inner;
    for (int32_t i = 0; i < 11; ++i) all.push_back(t.GetValue(i));
    double mean, dev;
    Expected(all, mean, dev);
    TMeasurement::TStatistics s;
    t.GetStatistics(true, s);
    EXPECT_NEAR(s.Mean, mean, 1e-12 * std::fabs(mean) + 1e-15);
    EXPECT_NEAR(s.Deviation, dev, 1e-12 * dev + 1e-15);
    // 115..165: the interpolated ends and points 2..6.
    inner.push_back(t.InterpolateValue(115.0));
    for (int32_t i = 2; i <= 6; ++i) inner.push_back(t.GetValue(i));
    inner.push_back(t.InterpolateValue(165.0));
    Expected(inner, mean, dev);
    t.GetRangeStatistics(115.0, 165.0, true, s);
    EXPECT_NEAR(s.Mean, mean, 1e-12 * std::fabs(mean) + 1e-15);
    EXPECT_NEAR(s.Deviation, dev, 1e-12 * dev + 1e-15);
  }
}

TEST_F(TraceStatistics, EmptyTraceReadsNothing) {
  Trace().DisplayData.clear();
  Trace().HoldData.clear();
  TMeasurement::TStatistics s;
  s.Mean = 7;
  Trace().GetStatistics(true, s);
  EXPECT_EQ(s.Mean, 0.0);
  EXPECT_EQ(s.Maximum, 0.0);
  Trace().GetRangeStatistics(100, 200, true, s);
  EXPECT_EQ(s.Mean, 0.0);
  TMeasurement::TFlatness f;
  Trace().GetFlatness(100, 200, f);
  EXPECT_EQ(f.Rise, 0.0);
  TMeasurement::TFilterStatistics r;
  Trace().GetFilterStatistics(100, 200, true, 100, 200, r);
  EXPECT_EQ(r.Ripple, 0.0);
  for (const char* type : {"PTP", "MAX", "APE", "PEAK", "ATAR"}) {
    EXPECT_NO_FATAL_FAILURE(Run(type));
  }
  EXPECT_TRUE(Run("ATAR").empty());
  EXPECT_TRUE(Run("APE").empty());
}

TEST_F(TraceStatistics, ZeroSpanEndsEveryAnalysis) {
  // Every point at one stimulus: the walks end, the summaries read the points.
  MakeChannel(11, 150.0, 150.0);
  TMeasurement& t = Trace();
  ASSERT_EQ(t.GetStimulus(0), t.GetStimulus(10));
  t.DisplayData.assign(11, TComplex{});
  for (size_t k = 0; k < 11; ++k) t.DisplayData[k] = TComplex{k % 2 ? 4.0 : 0.0, 0.0};
  t.FunctionTarget = 2.0;
  t.FunctionPeakExcursion = 1.0;
  EXPECT_TRUE(Run("ATAR").empty());
  for (const int32_t polarity : {0, 1, 2}) {
    t.FunctionPeakPolarity = polarity;
    EXPECT_TRUE(Run("APE").empty()) << polarity;
  }
  const TComplexBuffer r = Run("MEAN");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].re, 20.0 / 11.0);
  TMeasurement::TFlatness f;
  t.GetFlatness(150.0, 150.0, f);
  EXPECT_EQ(f.Rise, 0.0);
}

// The line runs between the range's ends as a marker reads the curve
// there; no point outside the range takes part.
TEST_F(TraceStatistics, FlatnessAgainstTheLineBetweenTheRangesEnds) {
  TMeasurement& t = Trace();
  TMeasurement::TFlatness f;
  // A straight line: nothing deviates; the stimulus stays at the start bound.
  SetValues({3, 5.5, 8, 10.5, 13, 15.5, 18, 20.5, 23, 25.5, 28});
  t.GetFlatness(105.0, 195.0, f);
  EXPECT_NEAR(f.DeviationAbove, 0.0, 1e-12);
  EXPECT_NEAR(f.DeviationBelow, 0.0, 1e-12);
  EXPECT_EQ(f.Stimulus, 105.0);
  EXPECT_NEAR(f.Value, 4.25, 1e-12);  // the line at the start, read there
  EXPECT_NEAR(f.LineStart, 4.25, 1e-12);
  EXPECT_NEAR(f.LineStop, 26.75, 1e-12);
  EXPECT_NEAR(f.Rise, 22.5, 1e-12);
  // Both bounds in one interval: the curve between them, nothing deviates.
  t.GetFlatness(121.0, 129.0, f);
  EXPECT_NEAR(f.LineStart, 8.25, 1e-12);
  EXPECT_NEAR(f.LineStop, 10.25, 1e-12);
  EXPECT_NEAR(f.Rise, 2.0, 1e-12);
  EXPECT_EQ(f.Stimulus, 121.0);
  EXPECT_EQ(f.DeviationAbove + f.DeviationBelow, 0.0);
  // One stimulus: its value there, no line.
  t.GetFlatness(125.0, 125.0, f);
  EXPECT_EQ(f.LineStart, 9.25);
  EXPECT_EQ(f.LineStop, 9.25);
  EXPECT_EQ(f.Rise, 0.0);
  EXPECT_EQ(f.Stimulus, 125.0);
  // The range's one measured point: its value at its stimulus.
  SetValues({kNoData, kNoData, kNoData, 4.0, kNoData, kNoData, kNoData, kNoData, kNoData, kNoData, kNoData});
  t.GetFlatness(100.0, 200.0, f);
  EXPECT_EQ(f.LineStart, 4.0);
  EXPECT_EQ(f.LineStop, 4.0);
  EXPECT_EQ(f.Value, 4.0);
  EXPECT_EQ(f.Stimulus, 130.0);
  EXPECT_EQ(f.Rise, 0.0);
  // One stimulus reading an infinite value: that value, no rise and no
  // deviations (a flat 0 would claim a flat line).
  for (const double inf : {kInfinity, -kInfinity}) {
    SetValues({0, 0, inf, 0, 0, 0, 0, 0, 0, 0, 0});
    t.GetFlatness(120.0, 120.0, f);
    EXPECT_EQ(f.Value, inf);
    EXPECT_TRUE(IsNoData(f.Rise)) << f.Rise;
    EXPECT_TRUE(IsNoData(f.DeviationAbove)) << f.DeviationAbove;
    EXPECT_TRUE(IsNoData(f.DeviationBelow)) << f.DeviationBelow;
  }
  SetValues({3, 5.5, 8, 10.5, 13, 15.5, 18, 20.5, 23, 25.5, 28});
  // A point before the range does not draw the line: 155..195 reads 10 at
  // 155 (between 0 at 150 and 20 at 160), not 0 from the 150 point.
  SetValues({0, 0, 0, 0, 0, 0, 20, 20, 20, 20, 20});
  t.GetFlatness(155.0, 195.0, f);
  EXPECT_EQ(f.LineStart, 10.0);
  EXPECT_EQ(f.LineStop, 20.0);
  EXPECT_EQ(f.Rise, 10.0);
  EXPECT_NEAR(f.DeviationAbove, 10.0 - 10.0 * 5.0 / 40.0, 1e-12);  // 160 lies 8.75 above the line
  EXPECT_EQ(f.DeviationBelow, 0.0);
  EXPECT_EQ(f.Stimulus, 160.0);
  // Points off the line v = 2.5 k: 6 above at 130 and 140 (the first
  // wins), 4 below at 170.
  SetValues({0, 2.5, 5, 13.5, 16, 12.5, 15, 13.5, 20, 22.5, 25});
  t.GetFlatness(100.0, 200.0, f);
  EXPECT_EQ(f.DeviationAbove, 6.0);
  EXPECT_EQ(f.DeviationBelow, 4.0);
  EXPECT_EQ(f.Stimulus, 130.0);
  EXPECT_EQ(f.Value, 13.5);
  EXPECT_EQ(f.Rise, 25.0);
  // Bounds off the axis are clamped to it.
  TMeasurement::TFlatness g;
  t.GetFlatness(0.0, 1000.0, g);
  EXPECT_EQ(g.DeviationAbove, f.DeviationAbove);
  EXPECT_EQ(g.Stimulus, f.Stimulus);
}

TEST_F(TraceStatistics, FilterFiguresReadTheBandsPoints) {
  TMeasurement& t = Trace();
  TMeasurement::TFilterStatistics r;
  //          100 110 120 130 140 150 160 170 180 190 200
  SetValues({-9, -1, -2, -1.5, -1, -20, -40, -35, -50, -45, -30});
  t.GetFilterStatistics(100.0, 140.0, false, 0, 0, r);
  EXPECT_EQ(r.Loss, -9.0);
  EXPECT_EQ(r.Ripple, 8.0);
  EXPECT_EQ(r.Rejection, 0.0);  // no stopband
  t.GetFilterStatistics(110.0, 140.0, true, 160.0, 200.0, r);
  EXPECT_EQ(r.Loss, -2.0);
  EXPECT_EQ(r.Ripple, 1.0);
  EXPECT_EQ(r.Rejection, -30.0 - -2.0);
  // Bounds between points: the point before the lower bound lies outside
  // the band (-9 at 100 is not the loss), the last point before the upper
  // bound inside it (-0.5 at 140 is).
  SetValues({-9, -1, -2, -1.5, -0.5, -1, -40, -35, -50, -45, -30});
  t.GetFilterStatistics(109.0, 145.0, true, 165.0, 175.0, r);
  EXPECT_DOUBLE_EQ(r.Loss, -2.0);
  EXPECT_DOUBLE_EQ(r.Ripple, 1.5);
  EXPECT_DOUBLE_EQ(r.Rejection, -35.0 - -2.0);  // the stopband's largest value, 170
  // Bounds given high first read the same band.
  TMeasurement::TFilterStatistics q;
  t.GetFilterStatistics(145.0, 109.0, true, 175.0, 165.0, q);
  EXPECT_EQ(q.Loss, r.Loss);
  EXPECT_EQ(q.Ripple, r.Ripple);
  EXPECT_EQ(q.Rejection, r.Rejection);
}

// Points without data are left out of the flatness and the filter figures,
// whichever end of the range or band they lie at: the figures are those of
// the measured points alone, and a figure over no measured point is no data
// (never 0). A line through an infinite end has no rise and no deviations;
// an infinite point inside deviates infinitely, and an infinite value in a
// band is its loss or its largest value.
// Touching segments (100 to 150 and 150 to 200 MHz, six points each, as
// inserting a segment leaves them) measure 150 MHz twice: two points. A
// range's end there reads the first of them, so the second lies inside a
// range that starts there and outside one that ends there; it takes part in
// the statistics and the flatness of the first.
TEST_F(TraceStatistics, AFrequencyMeasuredTwiceIsAPointOfTheRangeThatStartsOnIt) {
  Range->Segments.Clear();
  Range->Segments.Add(TSegment{100.0, 150.0, 6, 10000, 0.0, 0.0});
  Range->Segments.Add(TSegment{150.0, 200.0, 6, 10000, 0.0, 0.0});
  Range->SetSweepMode(4);
  ASSERT_EQ(Range->Count(), 12);
  ASSERT_EQ(Trace().GetStimulus(5), 150.0);
  ASSERT_EQ(Trace().GetStimulus(6), 150.0);
  // 0 everywhere but the second reading of 150 MHz, -9.
  Trace().DisplayData.assign(12, TComplex{0.0, 0.0});
  Trace().DisplayData[6] = TComplex{-9.0, 0.0};
  TMeasurement::TStatistics s;
  Trace().GetRangeStatistics(150.0, 200.0, true, s);
  // 150 (the first, 0), the second (-9), 160 .. 190 and 200: seven values.
  EXPECT_EQ(s.Minimum, -9.0);
  EXPECT_EQ(s.MinStimulus, 150.0);
  EXPECT_NEAR(s.Mean, -9.0 / 7.0, 1e-12);
  Trace().GetRangeStatistics(100.0, 150.0, true, s);
  EXPECT_EQ(s.Minimum, 0.0);
  EXPECT_EQ(s.Mean, 0.0);
  TMeasurement::TFlatness f;
  Trace().GetFlatness(150.0, 200.0, f);
  EXPECT_EQ(f.LineStart, 0.0);
  EXPECT_EQ(f.DeviationBelow, 9.0);
  EXPECT_EQ(f.Stimulus, 150.0);
  EXPECT_EQ(f.Value, -9.0);
  Trace().GetFlatness(100.0, 150.0, f);
  EXPECT_EQ(f.DeviationBelow, 0.0);
}

// A start a hair below a point (within rounding of it, as a stimulus
// computed from a marker or a client's hertz may be) reads that point as
// the range's end and counts it once, also where the range holds no point
// after it.
TEST_F(TraceStatistics, AStartWithinRoundingOfAPointCountsThatPointOnce) {
  SetValues(Ramp());
  TMeasurement::TStatistics s;
  Trace().GetRangeStatistics(150.0 - 5e-11, 155.0, true, s);
  // The ends alone: 5 (at 150) and 5.5 (at 155).
  EXPECT_NEAR(s.Mean, 5.25, 1e-9);
  EXPECT_NEAR(s.Deviation, 0.25, 1e-9);
}

TEST_F(TraceStatistics, FlatnessAndFilterFiguresLeaveOutPointsWithoutData) {
  const double n = kNoData;
  TMeasurement& t = Trace();
  // The line v = 2.5 k with points 6 above at 130 (and 140) and 4 below at
  // 170, as in the flatness test above; no data at either end.
  struct Flat {
    const char* Name;
    std::vector<double> Values;
    double Above, Below, Rise, At, LineStart;
  };
  const double x = kNoData;  // a figure that must be no data
  const std::vector<Flat> flats = {
      {"no data at the start", {n, 2.5, 5, 13.5, 16, 12.5, 15, 13.5, 20, 22.5, 25}, 6, 4, 22.5, 130, 2.5},
      {"no data at the stop", {0, 2.5, 5, 13.5, 16, 12.5, 15, 13.5, 20, 22.5, n}, 6, 4, 22.5, 130, 0},
      {"no data inside", {0, 2.5, n, 13.5, 16, 12.5, n, 13.5, 20, 22.5, 25}, 6, 4, 25, 130, 0},
      {"no data at all", std::vector<double>(11, n), x, x, x, 100, x},
      {"an infinite end", {-kInfinity, 2.5, 5, 13.5, 16, 12.5, 15, 13.5, 20, 22.5, 25}, x, x, x, 100, -kInfinity},
      {"an infinite point", {0, 2.5, 5, -kInfinity, 10, 12.5, 15, 17.5, 20, 22.5, 25}, 0, kInfinity, 25, 130, 0},
  };
  for (const Flat& c : flats) {
    SCOPED_TRACE(c.Name);
    SetValues(c.Values);
    TMeasurement::TFlatness f;
    t.GetFlatness(100.0, 200.0, f);
    const auto same = [](double got, double want) { return IsNoData(want) ? IsNoData(got) : got == want; };
    EXPECT_TRUE(same(f.DeviationAbove, c.Above)) << f.DeviationAbove;
    EXPECT_TRUE(same(f.DeviationBelow, c.Below)) << f.DeviationBelow;
    EXPECT_TRUE(same(f.Rise, c.Rise)) << f.Rise;
    EXPECT_TRUE(same(f.LineStart, c.LineStart)) << f.LineStart;
    EXPECT_EQ(f.Stimulus, c.At);
  }
  // One stimulus on an infinite value (both ends on one point, or the
  // range's one measured point): that value, no rise and no deviations.
  struct OnePlace {
    const char* Name;
    std::vector<double> Values;
    double Start, Stop, At;
  };
  const std::vector<OnePlace> places = {
      {"both ends on -inf", {0, 2.5, 5, -kInfinity, 10, 12.5, 15, 17.5, 20, 22.5, 25}, 130, 130, 130},
      {"the one measured point +inf", {n, n, n, n, kInfinity, n, n, n, n, n, n}, 100, 200, 140},
  };
  for (const OnePlace& c : places) {
    SCOPED_TRACE(c.Name);
    SetValues(c.Values);
    TMeasurement::TFlatness f;
    t.GetFlatness(c.Start, c.Stop, f);
    EXPECT_TRUE(IsInfinite(f.LineStart)) << f.LineStart;
    EXPECT_EQ(f.LineStop, f.LineStart);
    EXPECT_EQ(f.Stimulus, c.At);
    EXPECT_TRUE(IsNoData(f.Rise)) << f.Rise;
    EXPECT_TRUE(IsNoData(f.DeviationAbove)) << f.DeviationAbove;
    EXPECT_TRUE(IsNoData(f.DeviationBelow)) << f.DeviationBelow;
  }

  // The filter figures: a bound without data leaves the band as its
  // measured points give it, at either end.
  struct Band {
    const char* Name;
    std::vector<double> Values;  // 100 .. 200 MHz
    double Low, High;            // the passband; the stopband is 160..200
    double Loss, Ripple, Rejection;
  };
  const std::vector<Band> bands = {
      {"no data at the low bound", {n, -1, -2, -1.5, -1, -20, -40, -35, -50, -45, -30}, 100, 140, -2, 1, -28},
      {"no data at the high bound", {-1, -1, -2, -1.5, n, -20, -40, -35, -50, -45, -30}, 100, 140, -2, 1, -28},
      {"no data inside", {-1, -1, n, -1.5, -1, -20, -40, n, -50, -45, n}, 100, 140, -1.5, 0.5, -38.5},
      {"no data in the passband", {n, n, n, n, n, -20, -40, -35, -50, -45, -30}, 100, 140, x, x, x},
      {"no data in the stopband", {-1, -1, -2, -1.5, -1, -20, n, n, n, n, n}, 100, 140, -2, 1, x},
      {"-inf in the passband", {-1, -1, -kInfinity, -1.5, -1, -20, -40, -35, -50, -45, -30}, 100, 140, -kInfinity, kInfinity, kInfinity},
  };
  for (const Band& c : bands) {
    SCOPED_TRACE(c.Name);
    SetValues(c.Values);
    TMeasurement::TFilterStatistics r, q;
    t.GetFilterStatistics(c.Low, c.High, true, 160.0, 200.0, r);
    t.GetFilterStatistics(c.High, c.Low, true, 200.0, 160.0, q);  // the bounds in the other order
    for (const TMeasurement::TFilterStatistics* f : {&r, &q}) {
      const auto same = [](double got, double want) { return IsNoData(want) ? IsNoData(got) : got == want; };
      EXPECT_TRUE(same(f->Loss, c.Loss)) << f->Loss;
      EXPECT_TRUE(same(f->Ripple, c.Ripple)) << f->Ripple;
      EXPECT_TRUE(same(f->Rejection, c.Rejection)) << f->Rejection;
    }
  }
}

// The summary analyses over a trace without data: every figure is no data,
// the stimulus of a maximum or minimum too (never 0 Hz); -inf is no
// maximum and +inf no minimum, so a trace at that value everywhere has
// none either.
TEST_F(TraceStatistics, SummariesOfNoDataAreNoData) {
  SetValues(std::vector<double>(11, kNoData));
  for (bool domain : {false, true}) {
    SCOPED_TRACE(domain);
    Trace().FunctionDomain = domain;
    Trace().FunctionStart = 120;
    Trace().FunctionStop = 180;
    for (const char* type : {"PTP", "STDEV", "MEAN", "MAX", "MIN"}) {
      SCOPED_TRACE(type);
      const TComplexBuffer r = Run(type);
      ASSERT_EQ(r.size(), 1u);
      EXPECT_TRUE(IsNoData(r[0].re)) << r[0].re;
      const std::string t = type;
      if (t == "MAX" || t == "MIN") { EXPECT_TRUE(IsNoData(r[0].im)) << r[0].im; }
    }
  }
  Trace().FunctionDomain = false;
  for (const double v : {-kInfinity, kInfinity}) {
    SetValues(std::vector<double>(11, v));
    const TComplexBuffer r = Run(v < 0 ? "MAX" : "MIN");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(IsNoData(r[0].re)) << r[0].re;
    EXPECT_TRUE(IsNoData(r[0].im)) << r[0].im;
    // The other extreme is that value, at an end of the trace (ties go to
    // the end points).
    const TComplexBuffer other = Run(v < 0 ? "MIN" : "MAX");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].re, v);
    EXPECT_TRUE(other[0].im == 100e6 || other[0].im == 200e6) << other[0].im;
  }
}

// The analysis's maximum and minimum are the marker search's: the same
// points of the range (never an end between points), the first of equals.
TEST_F(TraceStatistics, AnalysisMaximumAndMinimumNameTheMarkerSearchsPoint) {
  struct Case {
    const char* What;
    std::vector<double> Values;  // 100 .. 200 MHz
    bool Domain;
    double Start, Stop;
    const char* Type;
    double Value, At;  // At kNoData: no point found
  };
  const std::vector<Case> cases = {
      {"equal maxima inside and at the end: the first", {1, 7, 2, 7}, false, 0, 0, "MAX", 7, 100 + 100.0 / 3},
      {"equal minima inside and at the end: the first", {7, 0, 3, 0}, false, 0, 0, "MIN", 0, 100 + 100.0 / 3},
      {"a range's end between points is no point", Ramp(), true, 105, 195, "MAX", 9, 190},
      {"... at the low end either", Ramp(), true, 105, 195, "MIN", 1, 110},
      {"a range without a point finds none", Ramp(), true, 141, 149, "MAX", 0, kNoData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetValues(c.Values);
    TMeasurement& t = Trace();  // a trace of another length is a new one
    t.FunctionDomain = c.Domain;
    t.FunctionStart = c.Start;
    t.FunctionStop = c.Stop;
    const TComplexBuffer r = Run(c.Type);
    ASSERT_EQ(r.size(), 1u);
    const double first = t.GetStimulus(0), last = t.GetStimulus(static_cast<int32_t>(c.Values.size()) - 1);
    double p = 0.0;
    const bool found = t.SearchMaxMin(std::string(c.Type) == "MAX", p, c.Domain ? c.Start : first,
                                      c.Domain ? c.Stop : last);
    if (IsNoData(c.At)) {
      EXPECT_FALSE(found);
      EXPECT_TRUE(IsNoData(r[0].re)) << r[0].re;
      EXPECT_TRUE(IsNoData(r[0].im)) << r[0].im;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_NEAR(t.StimulusAtPosition(p), c.At, 1e-9);
    EXPECT_EQ(r[0].re, c.Value);
    EXPECT_NEAR(r[0].im, c.At * 1e6, 1e-3);
  }
}

TEST_F(TraceStatistics, SummaryAnalysesInRemoteUnits) {
  TMeasurement& t = Trace();
  SetValues({2, 9, -4, 3, 0, 1, 1, 1, 1, 1, 5});
  struct Case {
    const char* Type;
    double Value, Stimulus;
  };
  double mean, dev;
  Expected({2, 9, -4, 3, 0, 1, 1, 1, 1, 1, 5}, mean, dev);
  const std::vector<Case> cases = {
      {"PTP", 13, 0},       {"ptp", 13, 0},          {"STDEV", dev, 0},       {"stdev?", dev, 0},
      {"MEAN", mean, 0},    {"MAX", 9, 110e6},       {"maximum", 9, 110e6},   {"MIN", -4, 120e6},
      {"Minimum", -4, 120e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    const TComplexBuffer r = Run(c.Type);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].re, c.Value, 1e-12);
    EXPECT_NEAR(r[0].im, c.Stimulus, 1e-3);
  }
  // Nothing matches: the previous results stay.
  Run("APE");
  const TComplexBuffer before = t.FunctionResult;
  for (const char* type : {"", "PT", "XMAX", "AP"}) EXPECT_EQ(Run(type), before) << type;
  // Settings and sweeps do not clear them either.
  t.SetFunctionTarget(-1.0);
  EXPECT_EQ(t.FunctionResult, before);
  // The user range, reordered for the summaries; group delay in seconds.
  t.FunctionDomain = true;
  t.FunctionStart = 150.0;
  t.FunctionStop = 105.0;
  TComplexBuffer r = Run("MAX");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].re, 9.0);
  EXPECT_NEAR(r[0].im, 110e6, 1e-3);
  r = Run("MIN");
  EXPECT_EQ(r[0].re, -4.0);
  t.TraceFormat = TMeasurement::FormatGroupDelay;
  t.FunctionDomain = false;
  r = Run("PTP");
  EXPECT_NEAR(r[0].re, 13e-9, 1e-20);
}

TEST_F(TraceStatistics, AllPeaksAndTheExtremePeak) {
  TMeasurement& t = Trace();
  //          0  1  2  3   4  5  6  7  8  9 10
  SetValues({0, 5, 0, -20, 0, 3, 0, 9, 8.5, 12, 0});
  t.FunctionPeakExcursion = 1.0;
  struct Case {
    int32_t Polarity;
    const char* Type;
    std::vector<int> Points;  // listed points in order
  };
  const std::vector<Case> cases = {
      {0, "APE", {1, 5, 9}},        // 7 does not stand out from 8 (0.5)
      {1, "APE", {0, 3, 6, 10}},    // 8 does not stand out from 7; the ends by their inner side
      {2, "APE", {0, 1, 3, 5, 6, 9, 10}},  // both kinds merged in stimulus order
      {3, "APE", {}},            // a polarity outside the table
      {0, "PEAK", {9}},
      {1, "PEAK", {3}},          // the lowest of the negative peaks
      {2, "PEAK", {9}},          // the highest value, not the largest magnitude
      {-1, "PEAK", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " polarity " + std::to_string(c.Polarity));
    t.FunctionPeakPolarity = c.Polarity;
    const TComplexBuffer r = Run(c.Type);
    ASSERT_EQ(r.size(), c.Points.size());
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(r[k].re, t.DisplayData[static_cast<size_t>(c.Points[k])].re);
      EXPECT_NEAR(r[k].im, t.GetStimulus(c.Points[k]) * 1e6, 1e-3);
    }
  }
  // PEAK keeps the first of equal values.
  SetValues({0, 7, 0, 3, 0, 7, 0, 1, 0, 0, 0});
  t.FunctionPeakPolarity = 0;
  TComplexBuffer r = Run("peak");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].im, 110e6, 1e-3);
  // The user range as held: a reversed one lists nothing; a narrower one
  // only the peaks inside it.
  t.FunctionDomain = true;
  t.FunctionStart = 180.0;
  t.FunctionStop = 120.0;
  EXPECT_TRUE(Run("APE").empty());
  EXPECT_TRUE(Run("PEAK").empty());
  t.FunctionStart = 135.0;
  t.FunctionStop = 180.0;
  r = Run("APE");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].im, 150e6, 1e-3);
  // The listed value is the one the trace shows where the walk found the
  // peak: the held one while a hold is on (here of the same shape, 100
  // above the live points).
  t.FunctionDomain = false;
  t.HoldType = 1;
  t.HoldData.clear();
  for (const TComplex& z : t.DisplayData) t.HoldData.push_back(TComplex{z.re + 100.0, 0.0});
  r = Run("APE");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].re, 107.0);
}

TEST_F(TraceStatistics, PeaksCarryTheirOwnPointOnALogarithmicAxis) {
  // On a logarithmic axis a stimulus taken to its relative position and
  // back may land a hair below itself (and so on the point before). The
  // listed point is the one the walk found.
  MakeChannel(401, 100.0, 6000.0);
  Range->SetSweepMode(1);
  TMeasurement& t = Trace();
  const int32_t n = Range->Count();
  ASSERT_EQ(n, 401);
  t.DisplayData.assign(static_cast<size_t>(n), TComplex{});
  int32_t drift = -1;
  for (int32_t k = 2; k < n - 2 && drift < 0; ++k) {
    if (t.GetPointIndex(t.StimulusAtPosition(t.PositionOfStimulus(t.GetStimulus(k)))) != k) drift = k;
  }
  // The drifting point among peaks spread over the axis, in order.
  std::vector<int32_t> peaks = {100, 200, 300};
  if (drift >= 0) {
    EXPECT_GE(drift, 2);
    peaks = {drift, drift + 100, drift + 200};
  }
  for (int32_t k : peaks) t.DisplayData[static_cast<size_t>(k)] = TComplex{10.0 + k * 0.01, 0.0};
  t.FunctionPeakExcursion = 1.0;
  const TComplexBuffer r = Run("APE");
  ASSERT_EQ(r.size(), peaks.size());
  for (size_t k = 0; k < peaks.size(); ++k) {
    EXPECT_EQ(r[k].re, 10.0 + peaks[k] * 0.01);
    EXPECT_EQ(r[k].im, t.GetStimulus(peaks[k]) * 1e6);
  }
}

TEST_F(TraceStatistics, TargetCrossingsInStimulusOrder) {
  TMeasurement& t = Trace();
  struct Case {
    std::vector<double> Values;
    int32_t Transition;
    double Level;
    std::vector<double> At;
  };
  const std::vector<Case> cases = {
      {{0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 2, 2, {105, 115, 125, 135}},
      {{0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 0, 2, {105, 125}},
      {{0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 1, 2, {115, 135}},
      // Reaching the level at one point from below and turning back: once,
      // falling.
      {{0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0}, 2, 2, {120}},
      {{0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 2, {120}},
      {{0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 2, {}},
      // From above and back: once, rising.
      {{4, 3, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 2, 2, {120}},
      {{4, 3, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 0, 2, {120}},
      {{4, 3, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 1, 2, {}},
      // Through the level at a point: once, in its true direction.
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 2, 2, {120}},
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 0, 2, {120}},
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 1, 2, {}},
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 2, 9, {}},
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 5, 2, {}},
      {{0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 2, kNoData, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Values) + " transition " + std::to_string(c.Transition) + " level " +
                 std::to_string(c.Level));
    SetValues(c.Values);
    t.FunctionTarget = c.Level;
    t.FunctionTargetTransition = c.Transition;
    const TComplexBuffer r = Run("ATAR");
    ASSERT_EQ(r.size(), c.At.size());
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(r[k].re, c.Level);
      EXPECT_NEAR(r[k].im, c.At[k] * 1e6, 1e-3);
    }
  }
  // The user range as held: reversed lists nothing, a narrower one its own.
  SetValues({0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0});
  t.FunctionTarget = 2;
  t.FunctionTargetTransition = 2;
  t.FunctionDomain = true;
  t.FunctionStart = 140.0;
  t.FunctionStop = 100.0;
  EXPECT_TRUE(Run("atar").empty());
  t.FunctionStart = 110.0;
  t.FunctionStop = 130.0;
  const TComplexBuffer r = Run("ATAR");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0].im, 115e6, 1e-3);
  EXPECT_NEAR(r[1].im, 125e6, 1e-3);
  // Group delay: the target in seconds.
  t.FunctionDomain = false;
  t.TraceFormat = TMeasurement::FormatGroupDelay;
  EXPECT_EQ(Run("ATAR").front().re, 2e-9);
}

TEST_F(TraceStatistics, SettingsInRemoteUnitsAndTheirCoupling) {
  List->AddMeasurement(0, 0, 0, 0);
  List->AddMeasurement(0, 0, 0, 3);  // group delay, active
  TMeasurement& a = Trace(0);
  TMeasurement& gd = Trace(2);
  ASSERT_EQ(List->ActiveMeasurement, 2);
  View.Log.clear();

  a.SetFunctionStart(150e6);
  a.SetFunctionStop(175.5e6);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 150.0);
  EXPECT_DOUBLE_EQ(a.GetFunctionStop(), 175.5e6);
  a.SetFunctionStart(kNoData);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 150.0);
  gd.SetFunctionTarget(2e-9);
  gd.SetFunctionPeakExcursion(0.5e-9);
  EXPECT_DOUBLE_EQ(gd.FunctionTarget, 2.0);
  EXPECT_DOUBLE_EQ(gd.FunctionPeakExcursion, 0.5);
  EXPECT_DOUBLE_EQ(gd.GetFunctionTarget(), 2e-9);
  a.SetFunctionTarget(-3.0);
  EXPECT_EQ(a.FunctionTarget, -3.0);
  a.SetFunctionType("apeX");
  EXPECT_EQ(a.FunctionType, "apeX");  // stored as given
  a.SetFunctionPeakPolarity(7);       // not checked
  EXPECT_EQ(a.FunctionPeakPolarity, 7);
  EXPECT_TRUE(View.Log.empty());      // no event

  // Coupling: every trace takes the active trace's range, nothing else.
  gd.SetFunctionStart(110e6);
  gd.SetFunctionStop(120e6);
  gd.SetFunctionDomain(true);
  List->SetFunctionDomainCouple(true);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(Trace(k).FunctionStart, 110.0);
    EXPECT_DOUBLE_EQ(Trace(k).FunctionStop, 120.0);
    EXPECT_TRUE(Trace(k).FunctionDomain);
  }
  EXPECT_EQ(a.FunctionTarget, -3.0);
  EXPECT_EQ(a.FunctionType, "apeX");
  EXPECT_EQ(a.FunctionPeakPolarity, 7);
  // A change on the active trace reaches every trace.
  gd.SetFunctionStop(190e6);
  EXPECT_DOUBLE_EQ(a.FunctionStop, 190.0);
  gd.SetFunctionDomain(false);
  EXPECT_FALSE(Trace(1).FunctionDomain);
  // A change on another trace runs the coupling too: the active trace's
  // range stands.
  a.SetFunctionStart(101e6);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 110.0);
  // A change within the tolerance is no change.
  gd.FunctionStart = 100.0;
  List->SetFunctionDomainCouple(false);
  gd.SetFunctionStart(100e6 + 1e-7);
  EXPECT_DOUBLE_EQ(gd.FunctionStart, 100.0);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 110.0);
  // Unchanged coupling does nothing; switched on again it couples.
  List->SetFunctionDomainCouple(false);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 110.0);
  List->SetFunctionDomainCouple(true);
  EXPECT_DOUBLE_EQ(a.FunctionStart, 100.0);
  EXPECT_TRUE(View.Log.empty());
}


// The coupling gives the active trace's range to the axis it was set on:
// a trace on the same axis takes it in the unit it shows (ns for metres),
// a trace on the frequency axis keeps its own range there and shows the
// coupled one once it shows the time axis.
TEST_F(TraceStatistics, TheCouplingGivesARangeToTheAxisItWasSetOn) {
  List->AddMeasurement(0, 0, 0, 0);
  List->AddMeasurement(0, 0, 0, 0);
  TMeasurement& frequency = Trace(0);
  TMeasurement& ns = Trace(1);
  TMeasurement& metres = Trace(2);
  ASSERT_EQ(List->ActiveMeasurement, 2);
  frequency.SetFunctionStart(150e6);
  frequency.SetFunctionStop(180e6);
  for (TMeasurement* t : {&ns, &metres}) ASSERT_EQ(t->SetEnableTransform(true), "");
  ns.SetMetricSystem(0);
  ASSERT_EQ(metres.MetricSystem, 1);
  metres.SetFunctionStart(0.3);
  metres.SetFunctionStop(0.6);
  List->SetFunctionDomainCouple(true);
  const double perNs = metres.TimeInUnits(1e-9);
  EXPECT_NEAR(ns.FunctionStart, 0.3 / perNs, 1e-12);
  EXPECT_NEAR(ns.FunctionStop, 0.6 / perNs, 1e-12);
  EXPECT_DOUBLE_EQ(frequency.FunctionStart, 150.0) << "the frequency axis keeps its own range";
  EXPECT_DOUBLE_EQ(frequency.FunctionStop, 180.0);
  ASSERT_EQ(frequency.SetEnableTransform(true), "");
  EXPECT_NEAR(frequency.FunctionStart, 0.3, 1e-12) << "the coupled range of the time axis";
  EXPECT_NEAR(frequency.FunctionStop, 0.6, 1e-12);
  ASSERT_EQ(frequency.SetEnableTransform(false), "");
  EXPECT_DOUBLE_EQ(frequency.FunctionStart, 150.0);
  EXPECT_DOUBLE_EQ(frequency.FunctionStop, 180.0);
}

}  // namespace
