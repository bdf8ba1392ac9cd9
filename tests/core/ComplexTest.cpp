/*
 * Checks complex division, product, near-zero test and magnitude, with expected values worked out
 * by hand. Most of the weight is on edge cases: bad divisors, NaN and infinite parts, and
 * magnitudes whose squares leave the range of a double.
 */
#include "core/Complex.h"
#include "core/NoData.h"

#include <gtest/gtest.h>

TEST(Complex, SmithQuotient) {
  TComplex q = TComplex(1, 2) / TComplex(3, 4);
  EXPECT_NEAR(q.re, 0.44, 1e-15);
  EXPECT_NEAR(q.im, 0.08, 1e-15);
  q = TComplex(1, 2) / TComplex(4, 3);  // the |d| >= |c| branch with c < d swapped
  EXPECT_NEAR(q.re, 0.4, 1e-15);
  EXPECT_NEAR(q.im, 0.2, 1e-15);
  q = TComplex(1, 1) / TComplex(0, 2);
  EXPECT_DOUBLE_EQ(q.re, 0.5);
  EXPECT_DOUBLE_EQ(q.im, -0.5);
}

TEST(Complex, BadDivisorGivesNaNInBothParts) {
  const double nan = kNoData;
  for (TComplex d : {TComplex(0, 0), TComplex(nan, 1), TComplex(1, nan)}) {
    TComplex q = TComplex(1, 1) / d;
    EXPECT_TRUE(std::isnan(q.re));
    EXPECT_TRUE(std::isnan(q.im));
  }
}

TEST(Complex, PlainProduct) {
  TComplex p = TComplex(1, 2) * TComplex(3, 4);
  EXPECT_EQ(p, TComplex(-5, 10));
  // The limit applies to each part: 1e-12 still counts as zero, 2e-12 does not.
  EXPECT_TRUE(CIsZero({1e-12, -1e-12}));
  EXPECT_FALSE(CIsZero({2e-12, 0}));
}

TEST(Complex, MagnitudeAcrossTheWholeRange) {
  const double inf = kInfinity;
  const double nan = kNoData;
  EXPECT_DOUBLE_EQ(CAbs({3, 4}), 5.0);
  EXPECT_DOUBLE_EQ(CAbs({3e200, 4e200}), 5e200);    // squares would overflow
  EXPECT_DOUBLE_EQ(CAbs({3e-200, 4e-200}), 5e-200);  // squares would underflow
  EXPECT_EQ(CAbs({0, 0}), 0.0);
  // An infinite part wins over NaN, as in std::hypot.
  EXPECT_EQ(CAbs({inf, nan}), inf);
  EXPECT_TRUE(std::isnan(CAbs({nan, 1})));
}
