// Smoothing width, weights, zero skip and cut ends; max / min hold and its
// restarts; the four transfer operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/EAbort.h"
#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {


class TraceSmooth : public TraceTest {
 protected:
  // Smooths f (as FormattedData) with the trace's settings, every point
  // once in order, and returns DisplayData.
  TComplexBuffer Smooth(const TComplexBuffer& f) {
    TMeasurement& t = Trace();
    t.FormattedData = f;
    t.DisplayData.assign(f.size(), TComplex{-99.0, -99.0});
    for (int32_t i = 0; i < static_cast<int32_t>(f.size()); ++i) t.SmoothAndHoldPoint(i, t.DisplayData);
    return t.DisplayData;
  }
  // The rule written out: raised-cosine weights, zero points skipped, the
  // window cut at the ends.
  static TComplex Expected(const TComplexBuffer& f, int32_t c, int32_t h) {
    double sr = 0, si = 0, ws = 0;
    for (int32_t k = -h; k <= h; ++k) {
      const int32_t p = c + k;
      if (p < 0 || p >= static_cast<int32_t>(f.size())) continue;
      const TComplex v = f[static_cast<size_t>(p)];
      if (std::fabs(v.re) <= 1e-12 && std::fabs(v.im) <= 1e-12) continue;
      const double w = (std::cos(k * std::numbers::pi / (h + 1)) + 1) * 0.5;
      sr += w * v.re;
      si += w * v.im;
      ws += w;
    }
    return ws == 0 ? f[static_cast<size_t>(c)] : TComplex{sr / ws, si / ws};
  }
};

TEST_F(TraceSmooth, HalfWidthFollowsTheApertureAndPointCount) {
  TMeasurement& t = Trace();
  struct Case {
    int32_t N;
    double Aperture;
    int32_t H;
  };
  for (const Case& c : std::vector<Case>{{201, 1.0, 1}, {201, 0.2, 0}, {1601, 20.0, 160}, {16001, 1.0, 80},
                                         {1, 20.0, 0}, {2, 20.0, 0}}) {
    t.SmoAperture = c.Aperture;
    EXPECT_EQ(t.SmoothingHalfWidth(c.N), c.H) << c.N << " " << c.Aperture;
  }
  t.SmoAperture = kNoData;
  EXPECT_EQ(t.SmoothingHalfWidth(201), 0);
}

TEST_F(TraceSmooth, ApertureSetterClampsAndFiresOnlyOnAChange) {
  TMeasurement& t = Trace();
  const std::vector<std::pair<double, double>> cases = {{50.0, 20.0}, {0.0, 0.01}, {-3.0, 0.01}, {kNoData, 0.01},
                                                         {2.5, 2.5}};
  for (const auto& [in, stored] : cases) {
    t.SetSmoAperture(in);
    EXPECT_EQ(t.SmoAperture, stored) << in;
  }
  View.Log.clear();
  t.SetSmoAperture(2.5);
  t.SetSmoAperture(2.5 + 1e-13);
  EXPECT_TRUE(View.Log.empty());
  t.SetSmoothing(true);
  t.SetSmoothing(true);
  const std::vector<std::string> expected = {"repaint", "change:trace0"};
  EXPECT_EQ(View.Log, expected);
}

TEST_F(TraceSmooth, WeightsZeroSkipAndCutEnds) {
  MakeChannel(201, 100.0, 300.0);
  TMeasurement& t = Trace();
  t.TraceFormat = 10;  // complex: both parts are smoothed
  t.Smoothing = true;
  t.SmoAperture = 1.0;  // h = 1: weights 0.5, 1, 0.5
  TComplexBuffer f(201);
  for (size_t k = 0; k < f.size(); ++k) f[k] = TComplex{static_cast<double>(k % 5) + 1.0, 0.25 * k};
  TComplexBuffer out = Smooth(f);
  EXPECT_DOUBLE_EQ(out[10].re, (0.5 * f[9].re + f[10].re + 0.5 * f[11].re) / 2.0);
  EXPECT_DOUBLE_EQ(out[10].im, (0.5 * f[9].im + f[10].im + 0.5 * f[11].im) / 2.0);
  // Cut at both ends.
  EXPECT_DOUBLE_EQ(out[0].re, (f[0].re + 0.5 * f[1].re) / 1.5);
  EXPECT_DOUBLE_EQ(out[200].re, (0.5 * f[199].re + f[200].re) / 1.5);

  // Wider window with zeros: the rule written out, at every point.
  t.SmoAperture = 5.0;  // h = 5
  f[50] = TComplex{};
  f[52] = TComplex{1e-13, -1e-13};
  for (size_t k = 100; k < 120; ++k) f[k] = TComplex{};
  out = Smooth(f);
  for (int32_t c = 0; c < 201; ++c) {
    const TComplex e = Expected(f, c, 5);
    EXPECT_NEAR(out[static_cast<size_t>(c)].re, e.re, 1e-12 * std::fmax(1.0, std::fabs(e.re))) << c;
    EXPECT_NEAR(out[static_cast<size_t>(c)].im, e.im, 1e-12 * std::fmax(1.0, std::fabs(e.im))) << c;
  }
  // A window of zeros only keeps the centre's own value.
  EXPECT_EQ(out[110], f[110]);
  // Aperture 0.2 on 201 points: h = 0, a copy.
  t.SmoAperture = 0.2;
  EXPECT_EQ(Smooth(f), f);
}

TEST_F(TraceSmooth, ReverseSweepSmoothsTheSameValues) {
  MakeChannel(101, 100.0, 300.0);
  TMeasurement& t = Trace();
  t.TraceFormat = 10;
  t.Smoothing = true;
  t.SmoAperture = 7.0;
  TComplexBuffer f(101);
  for (size_t k = 0; k < f.size(); ++k) f[k] = TComplex{std::sin(0.3 * k), std::cos(0.11 * k)};
  const TComplexBuffer forward = Smooth(f);
  Range->SetSweepReverse(true);
  // A reverse sweep delivers the points last to first.
  t.FormattedData = f;
  t.DisplayData.assign(f.size(), TComplex{});
  for (int32_t i = 100; i >= 0; --i) t.SmoothAndHoldPoint(i, t.DisplayData);
  for (size_t k = 0; k < f.size(); ++k) {
    EXPECT_NEAR(t.DisplayData[k].re, forward[k].re, 1e-12) << k;
    EXPECT_NEAR(t.DisplayData[k].im, forward[k].im, 1e-12) << k;
  }
}

// A point without data, or with an infinite value, keeps it; its
// neighbours are smoothed without it, so neither spreads over a window.
TEST_F(TraceSmooth, PointsWithoutAFiniteValueKeepItAndSpreadNot) {
  MakeChannel(101, 100.0, 300.0);
  TMeasurement& t = Trace();
  t.Smoothing = true;
  t.SmoAperture = 5.0;  // h = 3
  for (const double special : {kNoData, -kInfinity}) {
    SCOPED_TRACE(special);
    TComplexBuffer f(101, TComplex{2.0, 0.0});
    f[50] = TComplex{special, 0.0};
    const TComplexBuffer out = Smooth(f);
    for (int32_t k = 0; k < 101; ++k) {
      if (k == 50) {
        EXPECT_TRUE(std::isnan(special) ? std::isnan(out[50].re) : out[50].re == special);
      } else {
        EXPECT_DOUBLE_EQ(out[static_cast<size_t>(k)].re, 2.0) << k;
      }
    }
  }
}

TEST_F(TraceSmooth, MaxAndMinHoldWithRestart) {
  MakeChannel(3, 100.0, 300.0);
  TMeasurement& t = Trace();
  struct Case {
    int32_t HoldType;
    bool RestartFirst;
    std::vector<double> Sweeps;  // display value at point 1 in successive sweeps
    double Held;
  };
  const std::vector<Case> cases = {
      {1, false, {1, 3, 2}, 50}, {2, false, {1, 3, 2}, 1}, {1, true, {1, 3, 2}, 3},
      {1, true, {-5}, -5},  // restart takes the value whatever was held
      {2, false, {4, kNoData, 6}, 4}, {0, false, {1, 3, 2}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HoldType);
    t.HoldType = c.HoldType;
    t.HoldData.assign(3, TComplex{50.0, 0.0});
    t.RestartHold = c.RestartFirst;
    t.FormattedData.assign(3, TComplex{});
    t.DisplayData.assign(3, TComplex{});
    for (const double v : c.Sweeps) {
      t.FormattedData[1] = TComplex{v, 0.0};
      t.SmoothAndHoldPoint(1, t.DisplayData);
      t.RestartHold = false;  // the end of the sweep
    }
    EXPECT_EQ(t.HoldData[1].re, c.Held);
  }
  // Smith and polar formats never update the hold.
  t.HoldType = 1;
  t.TraceFormat = 11;
  t.HoldData.assign(3, TComplex{0.0, 0.0});
  t.FormattedData[1] = TComplex{9.0, 1.0};
  t.SmoothAndHoldPoint(1, t.DisplayData);
  EXPECT_EQ(t.HoldData[1], TComplex(0.0, 0.0));
  // ... and read their displayed data whatever the hold type.
  EXPECT_EQ(t.GetFormattedPoint(1), TComplex(9.0, 1.0));
  // A hold buffer of another size is taken over from the output.
  t.TraceFormat = 0;
  t.HoldData.clear();
  t.SmoothAndHoldPoint(1, t.DisplayData);
  EXPECT_EQ(t.HoldData, t.DisplayData);
}

TEST_F(TraceSmooth, HoldFollowsTheSmoothedPointsDuringASweep) {
  MakeChannel(51, 100.0, 300.0);
  TMeasurement& t = Trace();
  t.Smoothing = true;
  t.SmoAperture = 10.0;  // h = 3: the display lags the sweep by 3 points
  t.HoldType = 1;
  t.RestartHold = false;
  t.HoldData.assign(51, TComplex{-100.0, 0.0});
  t.FormattedData.assign(51, TComplex{1.0, 0.0});
  t.DisplayData.assign(51, TComplex{});
  for (int32_t i = 0; i < 51; ++i) t.SmoothAndHoldPoint(i, t.DisplayData);
  // Every point holds the smoothed value of this sweep, none the stale one.
  for (size_t k = 0; k < 51; ++k) EXPECT_DOUBLE_EQ(t.HoldData[k].re, 1.0) << k;
}

TEST_F(TraceSmooth, HoldTypeSettersAndResetHold) {
  TMeasurement& t = Trace();
  t.HoldData.assign(t.HoldData.size(), TComplex{7.0, 0.0});
  t.SetMaxHold();
  EXPECT_TRUE(t.IsMaxHold());
  EXPECT_EQ(t.HoldData[0].re, 7.0);  // kept
  t.SetMaxHold();
  t.SetHoldType(2);
  const std::vector<std::string> expected = {"change:trace0", "change:trace0"};
  EXPECT_EQ(View.Log, expected);
  t.DisplayData.assign(t.DisplayData.size(), TComplex{3.0, 1.0});
  t.ResetHold();
  EXPECT_EQ(t.HoldData, t.DisplayData);
}

TEST_F(TraceSmooth, DataPointAndFormattedPointReadTheRightBuffer) {
  TMeasurement& t = Trace();
  t.AcquiredData[2] = TComplex{1.0, 2.0};
  t.ProcessedData[2] = TComplex{3.0, 4.0};
  t.DisplayData[2] = TComplex{12.5, 0.0};
  t.HoldData[2] = TComplex{20.0, 0.0};
  EXPECT_EQ(t.GetDataPoint(2), TComplex(1.0, 2.0));
  t.EnableGating = true;
  EXPECT_EQ(t.GetDataPoint(2), TComplex(3.0, 4.0));
  EXPECT_EQ(t.GetFormattedPoint(2), TComplex(12.5, 0.0));
  t.HoldType = 1;
  EXPECT_EQ(t.GetFormattedPoint(2), TComplex(20.0, 0.0));
  t.HoldType = 0;
  t.TraceFormat = 3;
  EXPECT_DOUBLE_EQ(t.GetFormattedPoint(2).re, 1.25e-8);
}

TEST_F(TraceSmooth, SetDataFormatsWithoutAcquisitionOrHoldReset) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.PhaseOffset = 45.0;  // not applied to written data
  t.HoldType = 1;
  t.HoldData.assign(t.HoldData.size(), TComplex{1000.0, 0.0});
  t.RestartHold = false;
  TComplexBuffer data(static_cast<size_t>(Points));
  for (size_t k = 0; k < data.size(); ++k) data[k] = TComplex{0.1 * (k + 1), 0.0};
  View.Log.clear();
  t.SetData(data);
  EXPECT_EQ(t.AcquiredData, data);
  EXPECT_EQ(t.ProcessedData, data);
  for (size_t k = 0; k < data.size(); ++k) EXPECT_DOUBLE_EQ(t.DisplayData[k].re, 20.0 * std::log10(data[k].re));
  EXPECT_EQ(t.HoldData[0].re, 1000.0);
  const std::vector<std::string> expected = {"repaint"};
  EXPECT_EQ(View.Log, expected);
  // With the transform on only ProcessedData takes the values.
  t.EnableTransform = true;
  TComplexBuffer other(data.size(), TComplex{0.5, 0.0});
  t.SetData(other);
  EXPECT_EQ(t.AcquiredData, data);
  EXPECT_EQ(t.GetDataPoint(3), TComplex(0.5, 0.0));
}

TEST_F(TraceSmooth, SetFormattedDataTakesSecondsForGroupDelay) {
  TMeasurement& t = Trace();
  t.TraceFormat = 3;
  std::fill(t.FormattedData.begin(), t.FormattedData.end(), TComplex{});  // zeros mark it untouched
  TComplexBuffer data(static_cast<size_t>(Points), TComplex{2e-9, 5.0});
  t.SetFormattedData(data);
  EXPECT_DOUBLE_EQ(t.DisplayData[4].re, 2.0);
  EXPECT_EQ(t.DisplayData[4].im, 0.0);
  EXPECT_EQ(t.FormattedData[4], TComplex(0.0, 0.0));  // untouched
  t.TraceFormat = 10;
  t.SetFormattedData(data);
  EXPECT_EQ(t.DisplayData[4], TComplex(2e-9, 5.0));
}

TEST_F(TraceSmooth, TransferArraysOfAWrongCountRaiseAndChangeNothing) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.Recalculate();
  const TComplexBuffer acquired = t.AcquiredData, display = t.DisplayData;
  for (const size_t n : {static_cast<size_t>(Points - 1), static_cast<size_t>(Points + 1), size_t{0}}) {
    const TComplexBuffer data(n, TComplex{1.0, 1.0});
    for (const bool formatted : {false, true}) {
      try {
        formatted ? t.SetFormattedData(data) : t.SetData(data);
        ADD_FAILURE() << n;
      } catch (const EAbort& e) {
        EXPECT_EQ(e.ErrorNumber, 220);
        EXPECT_STREQ(e.what(), "Parameter error");
      }
    }
  }
  EXPECT_EQ(t.AcquiredData, acquired);
  EXPECT_EQ(t.DisplayData, display);
}

}  // namespace
