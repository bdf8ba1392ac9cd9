#include "timedomain/KaiserWindow.h"

#include <cmath>

#include <gtest/gtest.h>

#include "TimeDomainRefs.h"

namespace {

TEST(BesselI0Test, SeriesValuesAndTermCounts) {
  struct {
    double x, value, tol;
    int terms;
  } cases[] = {{0.0, 1.0, 0.0, 1}, {1.0, 1.266066, 5e-7, 11}, {6.0, 67.23441, 5e-5, 21}, {13.0, 49444.49, 5e-3, 30}};
  for (const auto& c : cases) {
    int terms = -1;
    EXPECT_NEAR(BesselI0(c.x, terms), c.value, c.tol) << c.x;
    EXPECT_EQ(terms, c.terms) << c.x;
  }
  EXPECT_EQ(BesselI0(0.0), 1.0);
}

TEST(BesselI0Test, MatchesScipyI0) {
  const auto lines = tdref::ReadLines("i0.txt");
  ASSERT_GE(lines.size(), 10u);
  for (const auto& l : lines) {
    const double x = tdref::Num(l[0]), want = tdref::Num(l[1]);
    const double got = BesselI0(x);
    EXPECT_NEAR(got, want, 1e-12 * want) << "x=" << x;
  }
}

TEST(FactorialTest, ProductWhileTheFactorIsAboveOne) {
  EXPECT_EQ(Factorial(0), 1.0);
  EXPECT_EQ(Factorial(1), 1.0);
  EXPECT_EQ(Factorial(-3), 1.0);
  EXPECT_EQ(Factorial(5), 120.0);
  EXPECT_DOUBLE_EQ(Factorial(2.5), 2.5 * 1.5);
}

TEST(SincTest, OneAtZeroAndTheQuotientElsewhere) {
  EXPECT_EQ(Sinc(0.0), 1.0);
  EXPECT_EQ(Sinc(1e-13), 1.0);
  EXPECT_EQ(Sinc(-1e-12), 1.0);
  EXPECT_EQ(Sinc(M_PI), std::sin(M_PI) / M_PI);
  EXPECT_EQ(Sinc(2.0), std::sin(2.0) / 2.0);
}

TEST(KaiserWindowTest, MatchesNumpyKaiser) {
  const auto lines = tdref::ReadLines("kaiser.txt");
  int checked = 0;
  for (std::size_t i = 0; i < lines.size();) {
    const auto& h = lines[i++];
    ASSERT_EQ(h.at(0), "case");
    const int n = tdref::Int(h[1]);
    const double beta = tdref::Num(h[2]), sum = tdref::Num(h[3]);
    const int count = tdref::Int(h[4]);
    SCOPED_TRACE("N=" + std::to_string(n) + " beta=" + h[2]);
    TKaiserWindow w;
    w.Compute(n, beta);
    ASSERT_EQ(w.Coefficients.size(), static_cast<std::size_t>(n));
    EXPECT_NEAR(w.CoefficientSum, sum, 1e-12 * sum);
    for (int k = 0; k < count; ++k, ++i) {
      const int at = tdref::Int(lines.at(i)[0]);
      const double want = tdref::Num(lines[i][1]);
      ASSERT_NEAR(w.GetValue(at), want, 1e-12 * want) << "i=" << at;
    }
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

TEST(KaiserWindowTest, ShortWindowsOfBetaSix) {
  struct {
    int n;
    std::vector<double> w;
    double sum;
  } cases[] = {{5, {0.014873, 0.482956, 1, 0.482956, 0.014873}, 1.995658},
               {4, {0.014873, 0.731895, 0.731895, 0.014873}, 1.493538}};
  for (const auto& c : cases) {
    TKaiserWindow w;
    w.Compute(c.n, 6.0);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(w.GetValue(i), c.w[i], 5e-7) << c.n << " " << i;
    EXPECT_NEAR(w.CoefficientSum, c.sum, 5e-7) << c.n;
  }
}

TEST(KaiserWindowTest, BetaZeroIsAllOnes) {
  TKaiserWindow w;
  w.Compute(37, 0.0);
  for (double v : w.Coefficients) EXPECT_EQ(v, 1.0);
  EXPECT_EQ(w.CoefficientSum, 37.0);
}

TEST(KaiserWindowTest, OddWindowIsSymmetricWithOneAtItsCentre) {
  TKaiserWindow w;
  w.Compute(201, 6.0);
  EXPECT_EQ(w.GetValue(100), 1.0);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(w.GetValue(i), w.GetValue(200 - i), 1e-15) << i;
  EXPECT_NEAR(w.GetValue(0), 1.0 / BesselI0(6.0), 1e-15);
}

TEST(KaiserWindowTest, OnePointIsOne) {
  TKaiserWindow w;
  w.Compute(1, 6.0);
  ASSERT_EQ(w.Coefficients.size(), 1u);
  EXPECT_EQ(w.GetValue(0), 1.0);
  EXPECT_EQ(w.CoefficientSum, 1.0);
}

TEST(KaiserWindowTest, StartsEmptyAndRecomputesOnlyWhenAnInputChanges) {
  TKaiserWindow w;
  EXPECT_TRUE(w.Coefficients.empty());
  EXPECT_EQ(w.Beta, 0.0);
  EXPECT_EQ(w.CoefficientSum, 1.0);
  w.Compute(201, 6.0);
  EXPECT_EQ(w.ComputeCount(), 1);
  w.Compute(201, 6.0 + 5e-13);
  EXPECT_EQ(w.ComputeCount(), 1);
  EXPECT_EQ(w.Beta, 6.0);
  w.Compute(201, 6.001);
  EXPECT_EQ(w.ComputeCount(), 2);
  w.Compute(202, 6.001);
  EXPECT_EQ(w.ComputeCount(), 3);
  EXPECT_EQ(w.Coefficients.size(), 202u);
}

TEST(TimeGateTest, MatchesTheDirectSumOfItsKernel) {
  const auto lines = tdref::ReadLines("gate.txt");
  int checked = 0;
  for (std::size_t i = 0; i < lines.size();) {
    const auto& h = lines[i++];
    ASSERT_EQ(h.at(0), "case");
    const int n = tdref::Int(h[1]), L = tdref::Int(h[2]);
    const double beta = tdref::Num(h[3]), width = tdref::Num(h[4]);
    const int count = tdref::Int(h[5]);
    SCOPED_TRACE("N=" + std::to_string(n) + " L=" + std::to_string(L) + " width=" + h[4]);
    TTimeGate g;
    g.Compute(n, L, beta, 0.0, width);
    ASSERT_EQ(g.Response.size(), static_cast<std::size_t>(n));
    std::vector<TComplex> want;
    for (int k = 0; k < count; ++k, ++i) want.emplace_back(tdref::Num(lines.at(i)[1]), tdref::Num(lines[i][2]));
    const double tol = 1e-10 * std::max(1.0, tdref::MaxAbs(want));
    for (int k = 0; k < count; ++k) {
      ASSERT_NEAR(g.GetValue(k).re, want[k].re, tol) << k;
      ASSERT_NEAR(g.GetValue(k).im, want[k].im, tol) << k;
    }
    ++checked;
  }
  EXPECT_GE(checked, 6);
}

TEST(TimeGateTest, WidthOneKernelPassesEverything) {
  TTimeGate g;
  g.Compute(402, 201, 6.0, 0.0, 1.0);
  for (int k = 0; k < 402; ++k) {
    EXPECT_NEAR(CAbs(g.GetValue(k)), 1.0, 1e-12) << k;
    // Entry 0 is the centre; the sign alternates from one index to the next.
    EXPECT_NEAR(g.GetValue(k).re, (k % 2 ? -1.0 : 1.0), 1e-12) << k;
  }
}

TEST(TimeGateTest, WidthZeroKernelStaysZero) {
  TTimeGate g;
  g.Compute(402, 201, 6.0, 0.0, 0.0);
  for (const TComplex& z : g.Response) EXPECT_EQ(z, TComplex());
}

TEST(TimeGateTest, RecomputesWhenAnyOfItsFiveInputsChanges) {
  TTimeGate g;
  g.Compute(402, 201, 6.0, 1e-9, 0.3);
  const std::vector<TComplex> first = g.Response;
  g.Compute(402, 201, 6.0, 1e-9, 0.3);
  EXPECT_EQ(g.ComputeCount(), 1);
  g.Compute(402, 201, 6.0, 2e-9, 0.3);  // only the centre: same result, computed again
  EXPECT_EQ(g.ComputeCount(), 2);
  EXPECT_EQ(g.Centre, 2e-9);
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(g.Response[k], first[k]);
  g.Compute(402, 199, 6.0, 2e-9, 0.3);
  g.Compute(402, 199, 5.5, 2e-9, 0.3);
  g.Compute(402, 199, 5.5, 2e-9, 0.31);
  g.Compute(400, 199, 5.5, 2e-9, 0.31);
  EXPECT_EQ(g.ComputeCount(), 6);
  EXPECT_EQ(g.KernelLength, 199);
  EXPECT_EQ(g.Window.Coefficients.size(), 199u);
}

TEST(TimeGateTest, KernelLongerThanTheArrayIsCutNotWrittenPast) {
  TTimeGate g;
  g.Compute(8, 21, 6.0, 0.0, 0.5);
  EXPECT_EQ(g.Response.size(), 8u);
  for (const TComplex& z : g.Response) EXPECT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
}

}  // namespace
