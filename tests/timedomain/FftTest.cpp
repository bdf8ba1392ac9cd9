/*
 * Checks the in-place transforms Fft (length given as a log2) and ChirpDft (length given as it is)
 * against stored references, direct sums, each other and round trips. Neither direction is scaled,
 * so forward then inverse gives N times the input. The tables behind them are cached per thread,
 * and build counters show when they are made again. The fixture empties the caches and zeroes the
 * counters before each test, so expected counts do not depend on which tests ran earlier.
 */
#include "timedomain/Fft.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "TimeDomainRefs.h"

namespace {

// One reference case. The input is not stored but made again from N and Seed by tdref::Signal;
// Expected pairs an output index with its value, so a case may list just some of the outputs.
struct TRefCase {
  std::string Kind;
  int N = 0;
  bool Inverse = false;
  int Seed = 0;
  std::vector<std::pair<int, TComplex>> Expected;
};

std::vector<TRefCase> ReadFftCases() {
  const auto lines = tdref::ReadLines("fft.txt");
  std::vector<TRefCase> cases;
  for (std::size_t i = 0; i < lines.size();) {
    const auto& h = lines[i++];
    // EXPECT, not ASSERT: GoogleTest's fatal checks return without a value and so cannot be used
    // in a function that returns one.
    EXPECT_EQ(h.at(0), "case");
    TRefCase c;
    c.Kind = h.at(1);
    c.N = tdref::Int(h.at(2));
    c.Inverse = tdref::Int(h.at(3)) != 0;
    c.Seed = tdref::Int(h.at(4));
    const int count = tdref::Int(h.at(5));
    for (int k = 0; k < count; ++k, ++i) {
      // A count that runs past the end of the file throws here instead of reading beyond the
      // vector.
      const auto& l = lines.at(i);
      c.Expected.emplace_back(tdref::Int(l[0]), TComplex(tdref::Num(l[1]), tdref::Num(l[2])));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The smallest k with 2^k >= n: 1 gives 0 and 1024 gives 10. Other lengths round up (5 gives 3),
// so Fft would then run past the data; pass powers of two only.
std::uint8_t Log2(int n) {
  std::uint8_t k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

// Every reference case against the transform named by it, within `rel` of
// the largest output magnitude.
void CheckAgainstNumpy(const std::string& kind, double rel) {
  const auto cases = ReadFftCases();
  int checked = 0;
  for (const TRefCase& c : cases) {
    if (c.Kind != kind) continue;
    SCOPED_TRACE(kind + " N=" + std::to_string(c.N) + (c.Inverse ? " inverse" : " forward"));
    std::vector<TComplex> x = tdref::Signal(c.N, c.Seed);
    if (kind == "fft")
      Fft(x.data(), Log2(c.N), c.Inverse);
    else
      ChirpDft(x.data(), c.N, c.Inverse);
    // Taken after the transform, when x holds the output. The tolerance follows the largest
    // magnitude, so outputs near zero are not held to a relative error of their own.
    const double tol = rel * tdref::MaxAbs(x);
    for (const auto& [k, want] : c.Expected) {
      ASSERT_NEAR(x[k].re, want.re, tol) << "k=" << k;
      ASSERT_NEAR(x[k].im, want.im, tol) << "k=" << k;
    }
    ++checked;
  }
  // A kind that matches no case in the file would otherwise pass without checking anything.
  EXPECT_GT(checked, 10);
}

class FftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseFftCaches();
    ResetFftCacheCounts();
  }
  // The setting outlasts a test, so it is put back here, even after a fatal failure in
  // PortableLoopsMatchNumpy.
  void TearDown() override { SetFftVectorUnits(true); }
};

TEST_F(FftTest, TwiddleTableOfFourHoldsTheQuarterRoots) {
  // Entry k of a table of M is exp(-j pi k / M), half a turn in all: M = 4 holds the angles 0,
  // -45, -90 and -135 degrees.
  BuildTwiddleTable(4);
  const auto& t = TwiddleTable();
  ASSERT_EQ(t.size(), 4u);
  const double h = std::sqrt(2.0) / 2;
  const TComplex want[4] = {{1, 0}, {h, -h}, {0, -1}, {-h, -h}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(t[k].re, want[k].re, 1e-16) << k;
    EXPECT_NEAR(t[k].im, want[k].im, 1e-16) << k;
  }
}

TEST_F(FftTest, TwiddleTableOfLargeSizeStaysOnTheUnitCircleAtItsAngles) {
  const unsigned M = 1u << 15;
  BuildTwiddleTable(M);
  const auto& t = TwiddleTable();
  ASSERT_EQ(t.size(), M);
  double worst = 0.0;
  for (unsigned k = 0; k < M; ++k) {
    // Worked out in long double so that the reference adds as little rounding as possible to a
    // limit of 2e-15.
    const long double a = -3.14159265358979323846264338327950288L * k / M;
    worst = std::max(worst, static_cast<double>(std::fabs(t[k].re - cosl(a)) + std::fabs(t[k].im - sinl(a))));
  }
  EXPECT_LT(worst, 2e-15);
}

TEST_F(FftTest, PowerOfTwoMatchesNumpy) { CheckAgainstNumpy("fft", 1e-12); }

TEST_F(FftTest, PortableLoopsMatchNumpy) {
  SetFftVectorUnits(false);
  CheckAgainstNumpy("fft", 1e-12);
}

TEST_F(FftTest, ChirpDftMatchesNumpyFromOneTo32002Points) { CheckAgainstNumpy("chirp", 1e-10); }

TEST_F(FftTest, InverseFlagGivesNTimesTheInverseDft) {
  for (int n : {2, 4, 16, 128}) {
    std::vector<TComplex> x = tdref::Signal(n, 7);
    const auto want = tdref::DirectDft(x, true);  // unscaled: N times the inverse DFT
    Fft(x.data(), Log2(n), true);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(x[k].re, want[k].re, 1e-13 * n) << n << " " << k;
      EXPECT_NEAR(x[k].im, want[k].im, 1e-13 * n) << n << " " << k;
    }
  }
}

TEST_F(FftTest, ChirpDftOfOddAndPrimeLengthsMatchesTheDirectSum) {
  // None of these is a power of two: 3, 13 and 97 are prime, 201 is odd and composite, 402 is
  // even.
  for (int n : {3, 13, 97, 201, 402}) {
    for (bool inverse : {false, true}) {
      std::vector<TComplex> x = tdref::Signal(n, 11);
      const auto want = tdref::DirectDft(x, inverse);
      ChirpDft(x.data(), n, inverse);
      for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(x[k].re, want[k].re, 1e-12 * n) << n << " " << k;
        ASSERT_NEAR(x[k].im, want[k].im, 1e-12 * n) << n << " " << k;
      }
    }
  }
}

TEST_F(FftTest, ForwardThenInverseReturnsNTimesTheInput) {
  for (int n : {1, 2, 201, 402, 1024, 16001}) {
    const std::vector<TComplex> x0 = tdref::Signal(n, 3);
    std::vector<TComplex> x = x0;
    ChirpDft(x.data(), n, false);
    ChirpDft(x.data(), n, true);
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(x[k].re, n * x0[k].re, 1e-11 * n) << n << " " << k;
      ASSERT_NEAR(x[k].im, n * x0[k].im, 1e-11 * n) << n << " " << k;
    }
  }
  for (int log2n : {1, 2, 3, 10, 16}) {
    const int n = 1 << log2n;
    const std::vector<TComplex> x0 = tdref::Signal(n, 4);
    std::vector<TComplex> x = x0;
    Fft(x.data(), static_cast<std::uint8_t>(log2n), false);
    Fft(x.data(), static_cast<std::uint8_t>(log2n), true);
    for (int k = 0; k < n; ++k) {
      // Both directions are unscaled, so the input comes back n times as large, and the tolerance
      // grows with n too.
      ASSERT_NEAR(x[k].re, n * x0[k].re, 1e-12 * n) << n << " " << k;
      ASSERT_NEAR(x[k].im, n * x0[k].im, 1e-12 * n) << n << " " << k;
    }
  }
}

TEST_F(FftTest, ChirpDftOfOnePointReturnsItsInput) {
  for (bool inverse : {false, true}) {
    TComplex x(0.25, -1.5);
    ChirpDft(&x, 1, inverse);
    EXPECT_NEAR(x.re, 0.25, 1e-15);
    EXPECT_NEAR(x.im, -1.5, 1e-15);
  }
}

TEST_F(FftTest, ChirpDftOfPowerOfTwoLengthEqualsFft) {
  for (int log2n : {1, 3, 8, 12}) {
    const int n = 1 << log2n;
    for (bool inverse : {false, true}) {
      std::vector<TComplex> a = tdref::Signal(n, 9);
      std::vector<TComplex> b = a;
      ChirpDft(a.data(), n, inverse);
      Fft(b.data(), static_cast<std::uint8_t>(log2n), inverse);
      const double tol = 1e-12 * tdref::MaxAbs(b);
      for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(a[k].re, b[k].re, tol) << n << " " << k;
        ASSERT_NEAR(a[k].im, b[k].im, tol) << n << " " << k;
      }
    }
  }
}

TEST_F(FftTest, NothingIsRebuiltForARepeatedSize) {
  std::vector<TComplex> x = tdref::Signal(1024, 1);
  Fft(x.data(), 10, false);
  Fft(x.data(), 10, true);
  Fft(x.data(), 10, false);
  // One build for three calls: both directions use the same twiddle table. Only the change to 512
  // points below adds a second.
  EXPECT_EQ(FftCacheCounts().TwiddleBuilds, 1);
  Fft(x.data(), 9, false);
  EXPECT_EQ(FftCacheCounts().TwiddleBuilds, 2);
}

TEST_F(FftTest, AlternatingDirectionsBuildEachChirpFilterOnce) {
  std::vector<TComplex> x = tdref::Signal(201, 1);
  ChirpDft(x.data(), 201, false);
  ChirpDft(x.data(), 201, true);
  ChirpDft(x.data(), 201, false);
  ChirpDft(x.data(), 201, true);
  TFftCacheCounts c = FftCacheCounts();
  EXPECT_EQ(c.ChirpTableBuilds, 1);
  EXPECT_EQ(c.ForwardFilterBuilds, 1);
  EXPECT_EQ(c.InverseFilterBuilds, 1);
  // The working length L is a power of two of at least 2N - 1: 401 for N = 201 and 403 for N =
  // 202, so both need 512 and share one twiddle table.
  EXPECT_EQ(c.TwiddleBuilds, 1);  // L = 512 throughout

  // Another length rebuilds the chirp table and the filter of the direction
  // in use only.
  x = tdref::Signal(202, 1);
  ChirpDft(x.data(), 202, false);
  c = FftCacheCounts();
  EXPECT_EQ(c.ChirpTableBuilds, 2);
  EXPECT_EQ(c.ForwardFilterBuilds, 2);
  EXPECT_EQ(c.InverseFilterBuilds, 1);
  EXPECT_EQ(c.TwiddleBuilds, 1);  // still L = 512
  // The same working length L with another N rebuilds the filter too.
  ChirpDft(x.data(), 201, false);
  // The forward filter for 202 took the place of the one for 201, so going back builds it a third
  // time. A cache keyed by L alone would wrongly reuse it.
  EXPECT_EQ(FftCacheCounts().ForwardFilterBuilds, 3);
}

TEST_F(FftTest, NonPositiveLengthsChangeNothing) {
  TComplex x(1.0, 2.0);
  ChirpDft(&x, 0, false);
  ChirpDft(&x, -5, true);
  // Here 0 is a log2, so this is a transform of one point, which leaves its value as it is.
  Fft(&x, 0, false);
  EXPECT_EQ(x, TComplex(1.0, 2.0));
}

TEST_F(FftTest, CachesOfOneThreadAreNotSeenByAnother) {
  BuildTwiddleTable(8);
  // Starts at a size the table does not have, so the 0 must come from the new thread. The join
  // comes before the read, which therefore cannot race with the write.
  std::size_t other = 99;
  std::thread t([&] { other = TwiddleTable().size(); });
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(TwiddleTable().size(), 8u);
}

}  // namespace
