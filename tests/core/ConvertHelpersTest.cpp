/*
 * Checks helpers for packed colours, stepping a value up or down, converting delay to length, and
 * interpolating in an evenly spaced table. Most tests run a table of inputs and expected results,
 * with NaN, out-of-range and empty input among them. The colour helpers share a replaceable source
 * of system colours, so a test that sets it must put the default back.
 */
#include "core/ConvertHelpers.h"
#include "core/NoData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {


TEST(ColorHelpers, PartsAndMakeColorUseBgrByteOrder) {
  // Red sits in the lowest byte and blue in the third, so the hex value reads blue, green, red.
  const uint32_t c = MakeColor(0x56, 0x34, 0x12);
  EXPECT_EQ(c, 0x00123456u);
  EXPECT_EQ(GetRed(c), 0x56);
  EXPECT_EQ(GetGreen(c), 0x34);
  EXPECT_EQ(GetBlue(c), 0x12);
}

TEST(ColorHelpers, Arithmetic) {
  const uint32_t black = MakeColor(0, 0, 0);
  const uint32_t white = MakeColor(255, 255, 255);
  const uint32_t gray128 = MakeColor(128, 128, 128);
  const uint32_t a = MakeColor(200, 100, 10);
  const uint32_t b = MakeColor(0, 50, 250);
  struct Case {
    const char* what;
    uint32_t got, want;
  } cases[] = {
      {"invert black", InvertColor(black), white},
      {"invert colour", InvertColor(a), MakeColor(55, 155, 245)},
      {"scale up caps", ScaleColor(gray128, 3), white},
      {"scale down", ScaleColor(gray128, 0.5), MakeColor(64, 64, 64)},
      {"scale truncates", ScaleColor(MakeColor(3, 5, 7), 0.5), MakeColor(1, 2, 3)},
      {"scale negative", ScaleColor(a, -2), black},
      {"scale NaN", ScaleColor(a, kNoData), black},
      {"blend 255", BlendColor(a, b, 255), a},
      {"blend 0", BlendColor(a, b, 0), b},
      {"blend 300 clamps", BlendColor(a, b, 300), a},
      {"blend -5 clamps", BlendColor(a, b, -5), b},
      {"blend half", BlendColor(a, b, 127.5), MakeColor(100, 75, 130)},
      {"blend NaN", BlendColor(a, b, kNoData), b},
      {"gray of red", GrayColor(MakeColor(255, 0, 0)), MakeColor(85, 85, 85)},
      {"gray truncates", GrayColor(MakeColor(1, 1, 0)), black},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ColorHelpers, SystemColoursAreResolvedFirst) {
  // The top bit marks a system colour and the low bits hold its index.
  const uint32_t windowColor = 0x80000005u;  // system colour 5: window background
  EXPECT_EQ(ColorToRGB(windowColor), MakeColor(255, 255, 255));
  EXPECT_EQ(InvertColor(windowColor), MakeColor(0, 0, 0));
  EXPECT_EQ(ColorToRGB(0x800000FFu), 0u);  // no such system colour
  SetSystemColorSource([](int index) { return index == 5 ? MakeColor(10, 20, 30) : 0u; });
  EXPECT_EQ(GetRed(windowColor), 10);
  EXPECT_EQ(GetBlue(windowColor), 30);
  EXPECT_EQ(GrayColor(windowColor), MakeColor(20, 20, 20));
  // The source outlives this test, so the default is restored for whatever runs next.
  SetSystemColorSource(nullptr);
  EXPECT_EQ(GetRed(windowColor), 255);
  EXPECT_EQ(ColorToRGB(0x00123456u), 0x00123456u);
}

TEST(StepValue, StepsByAtLeastATenthOfTheDecade) {
  // The step used is the larger of the given step and a tenth of the value's decade, and the
  // result lands on a multiple of it. For 999 the decade is 100 and the step 10, so 1009 becomes
  // 1010.
  struct Case {
    double value;
    int32_t direction;
    double step;
    double expected;
  } cases[] = {
      {250, 1, 1, 260},     {250, -1, 1, 240},   {-250, -1, 1, -260}, {-250, 1, 1, -240},
      {0.5, 1, 1, 2},       {0.5, -1, 1, 0},     {0, 1, 0.1, 0.1},    {0, -1, 0.1, -0.1},
      {5, 1, 1, 6},         {15, 1, 1, 16},      {999, 1, 1, 1010},   {1000, 1, 1, 1100},
      {253, 1, 1, 260},     {3, 1, 5, 10},       {1e6, -1, 1, 9e5},   {7, 0, 1, 7},
  };
  for (const auto& c : cases) {
    double v = c.value;
    StepValue(v, c.direction, c.step);
    EXPECT_NEAR(v, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)))
        << c.value << " dir " << c.direction << " step " << c.step;
  }
}

TEST(StepValue, AZeroStepAtZeroLeavesTheValue) {
  // Zero has no decade to take a step from, so only the given step could move it.
  double v = 0;
  StepValue(v, 1, 0);
  EXPECT_EQ(v, 0.0);
  v = 5;
  StepValue(v, 1, 0);  // the decade still gives a step
  EXPECT_NEAR(v, 5.1, 1e-12);
  v = kInfinity;
  StepValue(v, 1, 1);
  EXPECT_EQ(v, kInfinity);
}

TEST(DelayLength, ConversionsRoundTrip) {
  EXPECT_DOUBLE_EQ(DelayToLength(1e-9, 1), 0.299792458);
  EXPECT_NEAR(LengthToDelay(0.299792458, 1), 1e-9, 1e-24);
  // Length shrinks with the square root of the second argument, so 4 halves it.
  EXPECT_DOUBLE_EQ(DelayToLength(1e-9, 4), 0.299792458 / 2);
  EXPECT_NEAR(LengthToDelay(DelayToLength(2.5e-10, 2.2), 2.2), 2.5e-10, 1e-25);
  EXPECT_EQ(DelayToLength(0, 1), 0.0);
}

TEST(InterpolateUniform, LinearBetweenEvenlySpacedSamples) {
  // Five samples from 10 to 50 lie 10 apart. For x = 47.5 the position is 3.75, giving 15 + 0.75 *
  // (31 - 15) = 27.
  const std::vector<double> t = {1, 3, 7, 15, 31};  // at x = 10, 20, 30, 40, 50
  struct Case {
    double x, expected;
  } cases[] = {
      {10, 1},  {20, 3},   {30, 7},  {40, 15},  {50, 31},  // on the samples
      {15, 2},  {25, 5},   {47.5, 27},                     // between them
      {0, 1},   {-1e300, 1}, {60, 31}, {1e300, 31},        // outside: end samples
  };
  for (const auto& c : cases) EXPECT_NEAR(InterpolateUniform(t, 10, 50, c.x), c.expected, 1e-12) << c.x;
}

TEST(InterpolateUniform, StaysInsideTheTable) {
  // Just below the top, rounding puts x on the last sample's index.
  // (With these limits (x - xmin) / h comes out as exactly 2 for the last
  // double below xmax.)
  const std::vector<double> t = {0.0, 1.0, 2.0};
  const double xmin = -2.7123777872954733, xmax = 6.7408764612882095;
  const double below = std::nextafter(xmax, 0.0);
  // Makes sure the limits still produce the rounding case. At position 2 the last sample has no
  // right neighbour to interpolate with.
  ASSERT_GE((below - xmin) / ((xmax - xmin) / 2), 2.0);
  EXPECT_NEAR(InterpolateUniform(t, xmin, xmax, below), 2.0, 1e-9);
  for (double x = xmin; x < xmax; x += 1e-3) {
    const double v = InterpolateUniform(t, xmin, xmax, x);
    EXPECT_GE(v, -1e-9);
    EXPECT_LE(v, 2.0 + 1e-9);
  }
  EXPECT_TRUE(std::isnan(InterpolateUniform(t, xmin, xmax, kNoData)));
  EXPECT_TRUE(std::isnan(InterpolateUniform(t, kNoData, xmax, 0.5)));
  EXPECT_TRUE(std::isnan(InterpolateUniform({}, xmin, xmax, 0.5)));
  // A single sample leaves no interval to divide the range by, so its value is returned as it is.
  const std::vector<double> one = {4.0};
  EXPECT_EQ(InterpolateUniform(one, 0, 1, 0.5), 4.0);
}

}  // namespace
