// Conversion and formats of one point: what zero and singular inputs give
// (an infinite value, or no value where there is none), SWR, group delay
// and expanded phase in both sweep directions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {

constexpr double kPi = std::numbers::pi;
// The reflection magnitude of a corrected short: 1 - 4.4e-8 (-3.8e-7 dB).
const double kShort = 1.0 - 4.4e-8;

// actual is expected: the same infinity, no value for no value, else
// within 1e-12 relative.
void ExpectValue(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, 1e-12 * std::fmax(1.0, std::fabs(expected)));
  }
}

class TraceFormat : public TraceTest {
 protected:
  // Formats v alone at point 2 of the trace and returns FormattedData[2].
  TComplex Format(int32_t format, TComplex v, int32_t measMode = 0) {
    TMeasurement& t = Trace();
    t.TraceFormat = format;
    t.MeasMode = measMode;
    TComplexBuffer source(static_cast<size_t>(Points), TComplex{});
    source[2] = v;
    t.ConvertAndFormatPoint(2, source);
    return t.FormattedData[2];
  }
  TComplex Convert(int32_t type, TComplex v, int32_t rport = 0, int32_t sport = 0) {
    TMeasurement& t = Trace();
    t.ConversionOn = true;
    t.ConversionType = type;
    t.RPort = rport;
    t.SPort = sport;
    return Format(10, v);  // a complex format keeps the converted value
  }
};

struct ScalarCase {
  int32_t Format;
  int32_t MeasMode;
  TComplex Input;
  double Expected;
};

TEST_F(TraceFormat, ScalarFormatsOfOrdinaryAndSingularValues) {
  const std::vector<ScalarCase> cases = {
      {0, 0, {0.5, 0.0}, 20.0 * std::log10(0.5)},  // -6.0206 dB
      {0, 3, {0.5, 0.0}, 10.0 * std::log10(0.5)},  // power: -3.0103 dB
      {0, 0, {0.0, 0.0}, -kInfinity},                   // the level of nothing
      {0, 3, {0.0, 0.0}, -kInfinity},
      {0, 0, {1e-13, -1e-13}, -kInfinity},
      {0, 0, {kInfinity, 0.0}, kInfinity},                   // a quotient by zero
      {1, 0, {0.0, -1.0}, -90.0},
      {1, 0, {-1.0, 0.0}, 180.0},
      {1, 0, {0.0, 0.0}, kNoData},                    // zero has no angle
      {1, 0, {kInfinity, 0.0}, kNoData},
      {4, 0, {0.5, 0.0}, 3.0},
      {4, 0, {0.0, 2.0}, kInfinity},                    // above total reflection: no standing wave ratio
      {4, 0, {1.0, 0.0}, kInfinity},                    // total reflection
      {4, 0, {0.99999995, 0.0}, 1.99999995 / (1.0 - 0.99999995)},  // below total reflection: large, finite
      {4, 0, {kShort, 0.0}, (1.0 + kShort) / (1.0 - kShort)},      // a corrected short (0.0000 dB)
      {4, 0, {0.0, -1.0}, kInfinity},                                   // total reflection at another angle
      {4, 0, {0.9999, 0.0}, 1.9999 / (1.0 - 0.9999)},  // above the scale, still the value
      {4, 0, {0.0, 0.0}, 1.0},
      {4, 0, {kInfinity, 0.0}, kInfinity},
      {5, 0, {0.3, 0.4}, 0.3},
      {6, 0, {0.3, 0.4}, 0.4},
      {7, 0, {0.3, 0.4}, 0.5},
      {17, 0, {0.5, 0.0}, 10.0 * std::log10(0.5)},
      {17, 0, {0.0, 0.0}, -kInfinity},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.Format) + " input " + std::to_string(c.Input.re) + "," +
                 std::to_string(c.Input.im));
    const TComplex f = Format(c.Format, c.Input, c.MeasMode);
    ExpectValue(f.re, c.Expected);
    EXPECT_EQ(f.im, 0.0);
  }
  EXPECT_NEAR(Format(0, {0.5, 0.0}).re, -6.0206, 1e-4);
  EXPECT_NEAR(Format(0, {0.5, 0.0}, 3).re, -3.0103, 1e-4);
}

TEST_F(TraceFormat, ComplexFormatsKeepTheValue) {
  for (const int32_t format : {8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 99, -1}) {
    EXPECT_EQ(Format(format, {0.25, -0.75}), TComplex(0.25, -0.75)) << format;
  }
}

TEST_F(TraceFormat, MissingValuesFlowThroughAsNaN) {
  for (const int32_t format : {0, 1, 4, 5, 7, 17, 10}) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(std::isnan(Format(format, {kNoData, 0.0}).re));
  }
  for (const int32_t type : {0, 1, 2, 3}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(std::isnan(Convert(type, {kNoData, kNoData}).re));
    EXPECT_TRUE(std::isnan(Convert(type, {kNoData, kNoData}, 1).re));
  }
}

TEST_F(TraceFormat, IndexOutsideOrSourceOfAnotherSizeChangesNothing) {
  TMeasurement& t = Trace();
  t.FormattedData.assign(t.FormattedData.size(), TComplex{5.0, 5.0});
  TComplexBuffer small(static_cast<size_t>(Points - 1), TComplex{1.0, 0.0});
  t.ConvertAndFormatPoint(0, small);
  TComplexBuffer right(static_cast<size_t>(Points), TComplex{1.0, 0.0});
  t.ConvertAndFormatPoint(Points, right);
  t.ConvertAndFormatPoint(-1, right);
  for (const TComplex& v : t.FormattedData) EXPECT_EQ(v, TComplex(5.0, 5.0));
}

struct ConversionCase {
  int32_t Type;
  TComplex Input;
  TComplex Expected;
  int32_t RPort = 0;
};

TEST_F(TraceFormat, ConversionsWithTheirSingularValues) {
  const std::vector<ConversionCase> cases = {
      {0, {0.0, 0.0}, {50.0, 0.0}},
      {0, {1.0, 0.0}, {kInfinity, 0.0}},  // an open: infinite impedance
      {1, {1.0, 0.0}, {0.0, 0.0}},   // and no admittance
      {0, {0.2, 0.1}, TComplex{50.0, 0.0} * TComplex{1.2, 0.1} / TComplex{0.8, -0.1}},
      {1, {-1.0, 0.0}, {kInfinity, 0.0}},  // a short: impedance 0, infinite admittance
      {1, {0.0, 0.0}, {0.02, 0.0}},
      {0, {1.0, 0.0}, {0.0, 0.0}, 1},       // transmission: 2 x 50 / 1 - 100
      {0, {0.0, 0.0}, {kInfinity, 0.0}, 1},      // nothing passes: an open in series
      {1, {0.0, 0.0}, {0.0, 0.0}, 1},
      {0, {0.5, 0.0}, {100.0, 0.0}, 1},
      {1, {0.5, 0.0}, {0.01, 0.0}, 1},
      {2, {0.5, 0.0}, {2.0, 0.0}},
      {2, {0.0, 0.0}, {kInfinity, 0.0}},
      {2, {kInfinity, 0.0}, {0.0, 0.0}},
      {3, {0.3, 0.4}, {0.3, -0.4}},
      {7, {0.3, 0.4}, {0.3, 0.4}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + " input " + std::to_string(c.Input.re) + " rport " +
                 std::to_string(c.RPort));
    const TComplex r = Convert(c.Type, c.Input, c.RPort, 0);
    ExpectValue(r.re, c.Expected.re);
    ExpectValue(r.im, c.Expected.im);
  }
}

TEST_F(TraceFormat, ConversionRewritesTheSourceAndUsesThePortImpedances) {
  TMeasurement& t = Trace();
  t.ConversionOn = true;
  t.TraceFormat = 5;
  TComplexBuffer source(static_cast<size_t>(Points), TComplex{});
  source[1] = TComplex{0.0, 0.0};
  t.ConvertAndFormatPoint(1, source);
  EXPECT_EQ(source[1], TComplex(50.0, 0.0));
  // Port impedance conversion on: the source port's impedance.
  Range->SetPortZ0(0, 75.0);
  Range->SetPortZ0(1, 25.0);
  Range->ZConvEnabled = true;
  EXPECT_NEAR(Convert(0, {0.0, 0.0}).re, 75.0, 1e-12);
  // Transmission: 2 sqrt(Z0r Z0s) / v - (Z0r + Z0s), Z0r of port 1.
  const TComplex z = Convert(0, {0.5, 0.0}, 1, 0);
  EXPECT_NEAR(z.re, 2.0 * std::sqrt(25.0 * 75.0) / 0.5 - 100.0, 1e-12);
}

TEST_F(TraceFormat, GroupDelayOfADelayLineInBothDirections) {
  MakeChannel(5, 100.0, 104.0);  // 1 MHz apart
  TMeasurement& t = Trace();
  t.TraceFormat = 3;
  TComplexBuffer s(5);
  for (int32_t k = 0; k < 5; ++k) {
    const double ph = -36.0 * k * kPi / 180.0;  // -36 degrees per MHz: 100 ns
    s[static_cast<size_t>(k)] = TComplex{std::cos(ph), std::sin(ph)};
  }
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    Range->SetSweepReverse(reverse);
    t.FormattedData.assign(5, TComplex{-1.0, -1.0});
    TComplexBuffer src = s;
    if (reverse) {
      for (int32_t i = 4; i >= 0; --i) t.ConvertAndFormatPoint(i, src);
    } else {
      for (int32_t i = 0; i < 5; ++i) t.ConvertAndFormatPoint(i, src);
    }
    for (int32_t k = 0; k < 5; ++k) EXPECT_NEAR(t.FormattedData[static_cast<size_t>(k)].re, 100.0, 1e-9) << k;
    EXPECT_EQ(t.FormattedData[0], t.FormattedData[1]);
  }
  // A step of +350 degrees is taken as -10 degrees.
  Range->SetSweepReverse(false);
  TComplexBuffer src(5, TComplex{1.0, 0.0});
  const double ph = 350.0 * kPi / 180.0;
  src[1] = TComplex{std::cos(ph), std::sin(ph)};
  t.ConvertAndFormatPoint(1, src);
  EXPECT_NEAR(t.FormattedData[1].re, 10.0 / 360.0 * 1000.0, 1e-9);
  // A zero value has no angle: the pair has no delay; nor has a pair
  // without a frequency step.
  src[1] = TComplex{};
  t.ConvertAndFormatPoint(1, src);
  EXPECT_TRUE(std::isnan(t.FormattedData[1].re));
  src[1] = TComplex{kNoData, kNoData};
  t.ConvertAndFormatPoint(1, src);
  EXPECT_TRUE(std::isnan(t.FormattedData[1].re));
  // Forward point 0 writes point 1 and leaves point 0.
  t.FormattedData.assign(5, TComplex{-1.0, 0.0});
  src = s;
  t.ConvertAndFormatPoint(0, src);
  EXPECT_EQ(t.FormattedData[0].re, -1.0);
  EXPECT_NEAR(t.FormattedData[1].re, 100.0, 1e-9);
}

TEST_F(TraceFormat, GroupDelayOnAOnePointGridIsNoValue) {
  MakeChannel(2, 100.0, 200.0);
  Range->SetPointCount(1);
  // The channel may refuse one point; force a one-point trace either way.
  TMeasurement& t = Trace();
  t.TraceFormat = 3;
  t.FormattedData.assign(1, TComplex{7.0, 7.0});
  TComplexBuffer src(1, TComplex{0.5, 0.5});
  for (const bool reverse : {false, true}) {
    Range->SweepReverse = reverse;
    t.ConvertAndFormatPoint(0, src);
    EXPECT_TRUE(std::isnan(t.FormattedData[0].re));
    EXPECT_EQ(t.FormattedData[0].im, 0.0);
  }
}

TEST_F(TraceFormat, ExpandedPhaseAccumulatesFromTheFirstMeasuredEnd) {
  MakeChannel(8, 100.0, 800.0);
  TMeasurement& t = Trace();
  t.TraceFormat = 2;
  TComplexBuffer s(8);
  for (int32_t k = 0; k < 8; ++k) {
    const double ph = -100.0 * k * kPi / 180.0;
    s[static_cast<size_t>(k)] = TComplex{std::cos(ph), std::sin(ph)};
  }
  TComplexBuffer src = s;
  for (int32_t i = 0; i < 8; ++i) t.ConvertAndFormatPoint(i, src);
  for (int32_t k = 0; k < 8; ++k) EXPECT_NEAR(t.FormattedData[static_cast<size_t>(k)].re, -100.0 * k, 1e-9) << k;
  // Reverse: the last point is its own phase, the rest accumulate from it.
  Range->SetSweepReverse(true);
  for (int32_t i = 7; i >= 0; --i) t.ConvertAndFormatPoint(i, src);
  const double last = std::remainder(-700.0, 360.0);  // -340 wraps to 20
  for (int32_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(t.FormattedData[static_cast<size_t>(k)].re, last + 100.0 * (7 - k), 1e-9) << k;
  }
  // A zero point has no phase; the next one starts again from its own
  // angle (-400 degrees reads 320 - 360 = -40) and accumulates from there,
  // in the point-by-point path and the whole-trace one alike.
  Range->SetSweepReverse(false);
  src = s;
  src[3] = TComplex{};
  for (int32_t i = 0; i < 8; ++i) t.ConvertAndFormatPoint(i, src);
  auto expectGap = [&] {
    EXPECT_NEAR(t.FormattedData[2].re, -200.0, 1e-9);
    EXPECT_TRUE(std::isnan(t.FormattedData[3].re));
    EXPECT_NEAR(t.FormattedData[4].re, -40.0, 1e-9);
    EXPECT_NEAR(t.FormattedData[5].re, -140.0, 1e-9);
  };
  expectGap();
  t.FormattedData.assign(8, TComplex{});
  t.SetData(src);
  expectGap();
}

}  // namespace
