#include "core/Complex.h"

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
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (TComplex d : {TComplex(0, 0), TComplex(nan, 1), TComplex(1, nan)}) {
    TComplex q = TComplex(1, 1) / d;
    EXPECT_TRUE(std::isnan(q.re));
    EXPECT_TRUE(std::isnan(q.im));
  }
}

TEST(Complex, PlainProduct) {
  TComplex p = TComplex(1, 2) * TComplex(3, 4);
  EXPECT_EQ(p, TComplex(-5, 10));
  EXPECT_TRUE(CIsZero({1e-12, -1e-12}));
  EXPECT_FALSE(CIsZero({2e-12, 0}));
}
