/*
 * Checks ChirpZ and ChirpZLog against stored reference values, directly computed sums and guard
 * values placed behind the output. The sum under test is out[k] = sum over m of x[m] * B^(m+d) *
 * W^(-k(m+d)); ChirpZ takes W and B themselves, ChirpZLog their logarithms. Y and V are work
 * vectors owned by the caller, and the tests pass the same pair to calls of different sizes, so
 * what one call leaves in them must not disturb the next.
 */
#include "timedomain/ChirpZ.h"

#include <cmath>

#include <gtest/gtest.h>

#include "TimeDomainRefs.h"

namespace {

TEST(ChirpZTest, MatchesScipyCztWithTheOffsetFactor) {
  const auto lines = tdref::ReadLines("czt.txt");
  int checked = 0;
  std::vector<TComplex> Y, V;
  // No step in the loop head: the header line and each value line move i on themselves, so it
  // stands at the next header after each case.
  for (std::size_t i = 0; i < lines.size();) {
    const auto& h = lines[i++];
    ASSERT_EQ(h.at(0), "case");
    const int nin = tdref::Int(h[1]), mout = tdref::Int(h[2]);
    const TComplex logW(tdref::Num(h[3]), tdref::Num(h[4]));
    const TComplex logB(tdref::Num(h[5]), tdref::Num(h[6]));
    const double d = tdref::Num(h[7]);
    const bool principal = tdref::Int(h[8]) != 0;
    const int seed = tdref::Int(h[9]), count = tdref::Int(h[10]);
    SCOPED_TRACE("nin=" + std::to_string(nin) + " mout=" + std::to_string(mout));
    const std::vector<TComplex> x = tdref::Signal(nin, seed);
    // One slot more than Mout holds a guard value. It is popped before the tolerance is taken, or
    // its magnitude could loosen the check.
    std::vector<TComplex> out(static_cast<std::size_t>(mout) + 1, TComplex(7.0, 7.0));
    if (principal)
      ChirpZ(x.data(), nin, out.data(), mout, CExp(logW), CExp(logB), d, Y, V);
    else
      ChirpZLog(x.data(), nin, out.data(), mout, logW, logB, d, Y, V);
    EXPECT_EQ(out[mout], TComplex(7.0, 7.0)) << "wrote past Mout";
    out.pop_back();
    const double tol = 1e-10 * tdref::MaxAbs(out);
    for (int k = 0; k < count; ++k, ++i) {
      const auto& l = lines.at(i);
      const int at = tdref::Int(l[0]);
      ASSERT_NEAR(out[at].re, tdref::Num(l[1]), tol) << "k=" << at;
      ASSERT_NEAR(out[at].im, tdref::Num(l[2]), tol) << "k=" << at;
    }
    ++checked;
  }
  // Keeps a reference file with few or no cases from passing.
  EXPECT_GE(checked, 8);
}

// With B = 1 and d = 0, W = exp(+j 2 pi / N) gives the forward DFT and
// W = exp(-j 2 pi / N) the unscaled inverse one.
TEST(ChirpZTest, UnitContourGivesTheForwardAndInverseDft) {
  std::vector<TComplex> Y, V;
  for (int n : {1, 2, 7, 64, 201}) {
    for (bool inverse : {false, true}) {
      const std::vector<TComplex> x = tdref::Signal(n, 21);
      const auto want = tdref::DirectDft(x, inverse);
      std::vector<TComplex> out(static_cast<std::size_t>(n));
      // The powers of W are negative, hence the plus sign for the forward direction: for n = 4, W
      // = j and W^-1 = -j, the first forward root.
      const double a = (inverse ? -2.0 : 2.0) * M_PI / n;
      ChirpZ(x.data(), n, out.data(), n, TComplex(std::cos(a), std::sin(a)), TComplex(1.0, 0.0), 0.0, Y, V);
      for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(out[k].re, want[k].re, 1e-12 * n) << n << " " << k;
        ASSERT_NEAR(out[k].im, want[k].im, 1e-12 * n) << n << " " << k;
      }
    }
  }
}

// Only Mout values are written, whether below or above Nin.
TEST(ChirpZTest, FillsExactlyMoutOutputs) {
  std::vector<TComplex> Y, V;
  const std::vector<TComplex> x = tdref::Signal(50, 5);
  for (int mout : {1, 13, 50, 120}) {
    std::vector<TComplex> out(static_cast<std::size_t>(mout) + 3, TComplex(-9.0, 9.0));
    ChirpZ(x.data(), 50, out.data(), mout, TComplex(std::cos(0.1), -std::sin(0.1)), TComplex(0.0, 1.0), 0.5, Y, V);
    for (int k = 0; k < mout; ++k) EXPECT_NE(out[k], TComplex(-9.0, 9.0)) << k;
    for (int k = mout; k < mout + 3; ++k) EXPECT_EQ(out[k], TComplex(-9.0, 9.0)) << k;
    EXPECT_EQ(Y.size(), V.size());
    // A circular convolution needs at least Nin + Mout - 1 points to keep wrapped terms off the
    // wanted outputs: 169 for 50 in and 120 out.
    EXPECT_GE(static_cast<int>(Y.size()), 50 + mout - 1);
  }
}

// The logarithm form follows the sum for angles outside (-pi, pi]; the
// principal form agrees with it inside.
TEST(ChirpZTest, AnglesBeyondPiKeepTheStatedSum) {
  std::vector<TComplex> Y, V;
  const int n = 31;
  const std::vector<TComplex> x = tdref::Signal(n, 6);
  // phiB lies beyond pi, and d is a half-integer so that it matters: taking 4.4 - 2 pi instead
  // would multiply each term by exp(-j 2 pi (m + 2.5)) = -1 and flip the sign of every output.
  const double phiB = 4.4, theta = 0.05, d = 2.5;
  std::vector<TComplex> out(n);
  ChirpZLog(x.data(), n, out.data(), n, TComplex(0, -theta), TComplex(0, phiB), d, Y, V);
  for (int k = 0; k < n; ++k) {
    TComplex want;
    for (int m = 0; m < n; ++m) want += x[m] * CExp(TComplex(0, (m + d) * (phiB + k * theta)));
    ASSERT_NEAR(out[k].re, want.re, 1e-12) << k;
    ASSERT_NEAR(out[k].im, want.im, 1e-12) << k;
  }
  std::vector<TComplex> principal(n);
  ChirpZ(x.data(), n, principal.data(), n, CExp(TComplex(0, -theta)), CExp(TComplex(0, 1.2)), d, Y, V);
  ChirpZLog(x.data(), n, out.data(), n, TComplex(0, -theta), TComplex(0, 1.2), d, Y, V);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(out[k].re, principal[k].re, 1e-12) << k;
    EXPECT_NEAR(out[k].im, principal[k].im, 1e-12) << k;
  }
}

TEST(ChirpZTest, EmptyInputGivesZeros) {
  std::vector<TComplex> Y, V;
  std::vector<TComplex> out(4, TComplex(1, 1));
  // The outputs start as (1, 1), so the zeros must really be written, and the null input must not
  // be read.
  ChirpZ(nullptr, 0, out.data(), 4, TComplex(1, 0), TComplex(1, 0), 0.0, Y, V);
  for (const TComplex& z : out) EXPECT_EQ(z, TComplex());
}

}  // namespace
