// The small numeric helpers of the trace code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "trace/TraceMath.h"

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
  trace_math::UnitPhasor(std::numeric_limits<double>::quiet_NaN(), c, s);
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

}  // namespace
