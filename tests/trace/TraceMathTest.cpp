// The small numeric helpers of the trace code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "trace/TraceMath.h"
#include "core/NoData.h"

namespace {

TEST(TraceMath, UnitPhasorMatchesTheLibraryAcrossManyTurns) {
  double worst = 0.0;
  for (int k = -200000; k <= 200000; ++k) {
    // Delays up to 10 s at up to 18 GHz: up to 1.8e11 turns.
    for (const double scale : {1e-5, 0.37, 123.4567, 9.1e6, 1.8e11}) {
      const double u = k * scale / 200000.0 + 1e-3 * k;
      double c = 0, s = 0;
      trace_math::UnitPhasor(u, c, s);
      // The reference: the angle of the turns left after the whole ones.
      const double frac = u - std::nearbyint(u);
      const double x = 2.0 * std::numbers::pi * frac;
      worst = std::fmax(worst, std::fmax(std::fabs(c - std::cos(x)), std::fabs(s - std::sin(x))));
    }
  }
  EXPECT_LT(worst, 4e-16);
  double c = 0, s = 0;
  trace_math::UnitPhasor(0.25, c, s);
  EXPECT_NEAR(c, 0.0, 1e-16);
  EXPECT_EQ(s, 1.0);
  trace_math::UnitPhasor(-0.5, c, s);
  EXPECT_EQ(c, -1.0);
  trace_math::UnitPhasor(kNoData, c, s);
  EXPECT_TRUE(std::isnan(c) && std::isnan(s));
  trace_math::UnitPhasor(3e15, c, s);  // beyond the folding range: the library's values
  EXPECT_EQ(c, std::cos(2.0 * 3.14159265358979323846 * 3e15));
}

TEST(TraceMath, SameValueAndPrefixRules) {
  EXPECT_TRUE(trace_math::SameValue(1.0, 1.0 + 1e-13));
  EXPECT_FALSE(trace_math::SameValue(1.0, 1.0 + 1e-11));
  EXPECT_TRUE(trace_math::SameValue(1e6, 1e6 + 1e-7));  // relative above 1
  EXPECT_FALSE(trace_math::SameValue(std::nan(""), std::nan("")));
  EXPECT_TRUE(trace_math::StartsWithNoCase("mult", "MULT"));
  EXPECT_FALSE(trace_math::StartsWithNoCase("mu", "MULT"));
  EXPECT_NEAR(trace_math::WrapPhase(350.0 * std::numbers::pi / 180.0), -10.0 * std::numbers::pi / 180.0, 1e-14);
  EXPECT_EQ(trace_math::WrapPhase(-1.0), -1.0);
}

// The batch "D/M" quotient is QuotientOrInfinity's bit for bit (CDiv's,
// NaN where CDiv gives NaN; for a divisor that counts as zero an infinite
// value, or no value where the dividend is zero or no value too), whatever
// the case of each point and wherever a point falls in the batch's blocks.
TEST(TraceMath, DivideOrInfinityIsTheQuotientPointForPoint) {
  const double inf = kInfinity;
  const double nan = kNoData;
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Divisors: zero and the edge of zero, ties of the two parts, parts that
  // are not numbers or infinite, far apart magnitudes, signed zeros.
  const std::vector<TComplex> divisors = {
      {0.0, 0.0},     {-0.0, 0.0},    {1e-12, -1e-12}, {1.0000001e-12, 0.0}, {0.0, -2e-12},  {1.0, 1.0},
      {-1.0, 1.0},    {3.0, -3.0},    {nan, 1.0},      {1.0, nan},           {inf, 1.0},     {1.0, -inf},
      {inf, inf},     {1e300, 1e-300}, {1e-300, 1e300}, {1e-5, tiny},        {-2.5, 0.0},    {0.0, 0.75},
      {-0.0, -4.0},   {0.3, -0.4},    {1e200, 1e200},  {-1e-11, 7e-12},     {5e-13, 2.0},   {2.0, 5e-13}};
  // Numerators: values that make a zero part of the quotient, signed zeros
  // and values that overflow.
  const std::vector<TComplex> numerators = {{0.0, 0.0},   {-0.0, -0.0}, {1.0, 1.0},   {1.0, -1.0}, {-3.0, 3.0},
                                            {0.3, -0.4},  {1e300, 1e300}, {nan, 0.0}, {0.0, inf},  {-2.5, 0.0},
                                            {0.0, 0.75}, {4.0, -0.0}};
  std::vector<TComplex> v, m;
  for (const TComplex& d : divisors) {
    for (const TComplex& n : numerators) {
      v.push_back(n);
      m.push_back(d);
    }
  }
  // Random points after them, so that the batch spans several blocks and
  // ends inside one.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  while (v.size() < 1337) {
    v.push_back({u(rng), u(rng)});
    m.push_back({u(rng) * std::pow(10.0, 6 * u(rng)), u(rng) * std::pow(10.0, 6 * u(rng))});
  }
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  auto same = [&](double a, double b) { return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b); };
  for (const size_t count : {v.size(), size_t{1}, size_t{0}}) {
    std::vector<TComplex> q = v;
    trace_math::DivideOrInfinity(q.data(), m.data(), static_cast<int32_t>(count));
    for (size_t k = 0; k < v.size(); ++k) {
      const TComplex want = k >= count ? v[k] : trace_math::QuotientOrInfinity(v[k], m[k]);
      ASSERT_TRUE(same(q[k].re, want.re) && same(q[k].im, want.im))
          << "point " << k << " of " << count << ": (" << v[k].re << ", " << v[k].im << ") / (" << m[k].re << ", "
          << m[k].im << ") gives (" << q[k].re << ", " << q[k].im << "), CDiv (" << want.re << ", " << want.im << ")";
    }
  }
}

TEST(TraceMath, QuotientsByZeroAreInfiniteOrNoValue) {
  const double inf = kInfinity;
  const double nan = kNoData;
  EXPECT_EQ(trace_math::QuotientOrInfinity({0.5, -0.5}, {0.0, 0.0}), TComplex(inf, 0.0));
  EXPECT_TRUE(std::isnan(trace_math::QuotientOrInfinity({0.0, 0.0}, {0.0, 0.0}).re));
  EXPECT_TRUE(std::isnan(trace_math::QuotientOrInfinity({nan, nan}, {0.0, 0.0}).re));
  EXPECT_EQ(trace_math::Reciprocal({inf, 0.0}), TComplex(0.0, 0.0));
  EXPECT_EQ(trace_math::Reciprocal({0.0, 0.0}), TComplex(inf, 0.0));
  EXPECT_EQ(trace_math::ReflectionImpedance({1.0, 0.0}, 50.0), TComplex(inf, 0.0));
  EXPECT_EQ(trace_math::LogMagnitude({0.0, 0.0}, 20.0), -inf);
  EXPECT_EQ(trace_math::SwrOfMagnitude(1.0), inf);
  EXPECT_FALSE(trace_math::HasPhase({0.0, 0.0}));
  EXPECT_FALSE(trace_math::HasPhase({inf, 0.0}));
  EXPECT_FALSE(trace_math::HasPhase({nan, 0.0}));
  EXPECT_TRUE(trace_math::HasPhase({0.0, -1.0}));
}

}  // namespace
