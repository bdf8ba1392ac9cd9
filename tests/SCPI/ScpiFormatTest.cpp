// "%+.9E" text, byte for byte what C's printf writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SCPI/ScpiFormat.h"
#include "core/NoData.h"

namespace {
std::string Printf(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%+.9E", v);
  return std::string(buf, static_cast<size_t>(n));
}
}  // namespace

TEST(ScpiFormat, RealTextMatchesPrintf) {
  const double special[] = {0.0,
                            -0.0,
                            1e9,
                            -1e9,
                            1.0,
                            0.1,
                            123456789.0,
                            1234567890.5,   // a tie at the tenth digit (exact in binary)
                            1234567891.5,
                            9.9999999995,   // rounds up into the next decade
                            9.99999999949,
                            99999999995.0,  // exact tie, rounds to even
                            1e100,
                            1e-100,
                            1e-300,
                            5e-324,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            kInfinity,
                            -kInfinity,
                            kNoData,
                            -kNoData};
  for (double v : special) EXPECT_EQ(FormatRealText(v), Printf(v)) << v;
  EXPECT_EQ(FormatRealText(1e9), "+1.000000000E+09");
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(FormatRealText(v), Printf(v)) << bits;
    // Values of a trace's range too.
    double w = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
    ASSERT_EQ(FormatRealText(w), Printf(w));
  }
}

// What no measurement gives leaves as SCPI's numbers for it; every other
// value as it is.
TEST(ScpiFormat, ReplyValuesOfInfinityAndNoData) {
  const double inf = kInfinity;
  EXPECT_EQ(ToRemoteValue(inf), 9.9e37);
  EXPECT_EQ(ToRemoteValue(-inf), -9.9e37);
  EXPECT_EQ(ToRemoteValue(kNoData), 9.91e37);
  EXPECT_EQ(FormatRealText(ToRemoteValue(-inf)), "-9.900000000E+37");
  EXPECT_EQ(FormatRealText(ToRemoteValue(std::nan(""))), "+9.910000000E+37");
  for (const double v : {0.0, -1.5, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 5e-324})
    EXPECT_EQ(ToRemoteValue(v), v);
  std::vector<double> scratch;
  const std::vector<double> finite{1.0, -2.0};
  EXPECT_EQ(ToRemoteValues(finite, scratch).data(), finite.data());  // no copy
  const std::vector<double> mixed{1.0, -inf};
  const auto sent = ToRemoteValues(mixed, scratch);
  EXPECT_EQ(std::vector<double>(sent.begin(), sent.end()), (std::vector<double>{1.0, -9.9e37}));
}

// What a client writes back: the reserved numbers (as doubles or as the
// singles of a REAL32 block) are no data and the infinities again; every
// other number stays what it is.
TEST(ScpiFormat, WrittenValuesOfInfinityAndNoData) {
  const double inf = kInfinity;
  EXPECT_TRUE(std::isnan(FromRemoteValue(9.91e37)));
  EXPECT_TRUE(std::isnan(FromRemoteValue(-9.91e37)));
  EXPECT_TRUE(std::isnan(FromRemoteValue(static_cast<float>(9.91e37))));
  EXPECT_EQ(FromRemoteValue(9.9e37), inf);
  EXPECT_EQ(FromRemoteValue(-9.9e37), -inf);
  EXPECT_EQ(FromRemoteValue(static_cast<float>(-9.9e37)), -inf);
  // As the text road's parser scales "9.91E37" and "+9.900000000E+37"
  // (step by step, a few units in the last place off), and as a single
  // widened and printed with seven digits.
  EXPECT_TRUE(std::isnan(FromRemoteValue(9.9099999999999986e37)));
  EXPECT_TRUE(std::isnan(FromRemoteValue(9.909999e37)));
  EXPECT_EQ(FromRemoteValue(9.9000000000000012e37), inf);
  EXPECT_EQ(FromRemoteValue(-9.900001e37), -inf);
  for (const double v : {0.0, -1.5, 9.8e37, 9.905e37, 9.9e37 * (1 + 2e-6), 1e38, std::numeric_limits<double>::max(),
                         inf, -inf})
    EXPECT_EQ(FromRemoteValue(v), v);
  for (const double v : {1.0, 9.9e37, -9.9e37, 9.91e37}) {
    const double back = FromRemoteValue(v);
    EXPECT_EQ(ToRemoteValue(back), v == -9.91e37 ? 9.91e37 : v);
  }
}

TEST(ScpiFormat, ArraysAsText) {
  std::string t;
  VariantArrayToText({}, t);
  EXPECT_EQ(t, "");
  const double v[] = {1.0, -2.5};
  VariantArrayToText(v, t);
  EXPECT_EQ(t, "+1.000000000E+00,-2.500000000E+00");
  const int32_t n[] = {1, -2, 300};
  VariantArrayToIntegerText(n, t);
  EXPECT_EQ(t, "1,-2,300");
  const std::string s[] = {"A", "BC"};
  VariantArrayToStringText(s, t);
  EXPECT_EQ(t, "A,BC");
}

TEST(ScpiFormat, BlocksOfManyValuesInEveryOrder) {
  // Long enough for the vector paths, with a tail, and with the values
  // whose single-precision form is special.
  std::vector<double> v;
  for (int i = 0; i < 37; ++i) v.push_back(std::ldexp(1.0 + i / 37.0, i * 9 - 160) * (i % 2 ? -1 : 1));
  v.push_back(kInfinity);
  v.push_back(1e300);
  v.push_back(-3.4028235677973366e38);
  v.push_back(3.4028235677973362e38);
  v.push_back(1e-50);
  std::vector<char> out(v.size() * 8 + 16);
  for (int real64 = 0; real64 < 2; ++real64)
    for (int swapped = 0; swapped < 2; ++swapped) {
      const size_t w = real64 ? 8 : 4;
      ASSERT_EQ(VariantArrayToBlock(v, out.data(), out.size(), real64, swapped), 8 + v.size() * w);
      for (size_t i = 0; i < v.size(); ++i) {
        unsigned char expect[8];
        if (real64) {
          std::memcpy(expect, &v[i], 8);
        } else {
          // The IEEE rounding of a double to single: overflow to infinity
          // from half an ulp above the largest single.
          float f = std::fabs(v[i]) >= 3.4028235677973366e38 ? std::copysign(INFINITY, static_cast<float>(v[i] > 0 ? 1 : -1))
                                                               : static_cast<float>(v[i]);
          std::memcpy(expect, &f, 4);
        }
        if (swapped) std::reverse(expect, expect + w);
        ASSERT_EQ(std::memcmp(out.data() + 8 + i * w, expect, w), 0) << "value " << i << " real64 " << real64
                                                                      << " swapped " << swapped;
      }
    }
}
