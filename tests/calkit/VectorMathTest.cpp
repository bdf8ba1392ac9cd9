// The array routines of the kit models: within 1 ulp of the C library's
// exp, sin, cos and atan2 over a wide table of arguments, the C library's
// rules for NaN, infinities and signed zeros, and the same value for an
// argument whatever the array's length and the argument's place in it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calkit/VectorMath.h"
#include "core/NoData.h"

namespace {


// Units in the last place between a and the reference r, counting the
// reference's own rounding as half a unit; NaN against NaN and equal values
// (infinities, signed zeros alike) are 0.
double Ulps(double a, double r) {
  if (std::isnan(a) || std::isnan(r)) return std::isnan(a) && std::isnan(r) ? 0.0 : kInfinity;
  if (a == r) return 0.0;
  if (std::isinf(a) || std::isinf(r)) return kInfinity;
  const double ulp = std::nextafter(std::fabs(r), kInfinity) - std::fabs(r);
  return std::fabs(a - r) / ulp;
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

std::vector<double> Arguments() {
  std::vector<double> v = {0.0,     -0.0,   1e-310, -1e-310, 1e-300, 1e-20,  1e-8,   0.5,     1.0,    -1.0,
                           2.0,     3.14159265358979, 6.283185307179586, 100.0, -700.0, 709.0, 709.8, -745.0,
                           -746.0,  710.0,  1e5,    -1e5,    1e15,   -1e15,   1e300,  -1e300, kInfinity,    -kInfinity, kNoData};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> small(-60.0, 60.0), exponent(-30.0, 30.0);
  for (int k = 0; k < 2000; ++k) {
    v.push_back(small(rng));
    v.push_back(std::pow(10.0, exponent(rng)) * (k % 2 ? 1.0 : -1.0));
  }
  return v;
}

}  // namespace

TEST(VectorMath, WithinOneUlpOfTheLibraryAndItsSpecialValues) {
  const std::vector<double> x = Arguments();
  const std::size_t n = x.size();
  std::vector<double> e(n), s(n), c(n), t(n), y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = x[(i * 7919) % n];  // another order for atan2's y
  vector_math::Exp(x.data(), e.data(), n);
  vector_math::SinCos(x.data(), s.data(), c.data(), n);
  vector_math::Atan2(y.data(), x.data(), t.data(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string at = "x = " + std::to_string(x[i]) + ", y = " + std::to_string(y[i]);
    // 1 ulp of the exact value, the library's result being within half a
    // unit of it itself.
    EXPECT_LE(Ulps(e[i], std::exp(x[i])), 1.5) << "exp, " << at;
    EXPECT_LE(Ulps(s[i], std::sin(x[i])), 1.5) << "sin, " << at;
    EXPECT_LE(Ulps(c[i], std::cos(x[i])), 1.5) << "cos, " << at;
    EXPECT_LE(Ulps(t[i], std::atan2(y[i], x[i])), 1.5) << "atan2, " << at;
  }
  // Exact values the models rely on: a line without loss (exp(-0) = 1),
  // a termination without reactance (atan2(0, zs) = 0, cos 0 = 1, sin 0 = 0).
  const double zeros[2] = {0.0, -0.0}, pos[2] = {50.0, 1.0};
  double r[2], rs[2], rc[2];
  vector_math::Exp(zeros, r, 2);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], 1.0);
  vector_math::Atan2(zeros, pos, r, 2);
  EXPECT_TRUE(SameBits(r[0], 0.0));
  EXPECT_TRUE(SameBits(r[1], -0.0));
  vector_math::SinCos(zeros, rs, rc, 2);
  EXPECT_TRUE(SameBits(rs[0], 0.0));
  EXPECT_TRUE(SameBits(rs[1], -0.0));
  EXPECT_EQ(rc[0], 1.0);
  EXPECT_EQ(rc[1], 1.0);
}

TEST(VectorMath, AValueDoesNotDependOnTheArray) {
  const std::vector<double> x = Arguments();
  const std::size_t n = x.size();
  std::vector<double> e(n), s(n), c(n), t(n);
  vector_math::Exp(x.data(), e.data(), n);
  vector_math::SinCos(x.data(), s.data(), c.data(), n);
  vector_math::Atan2(x.data(), x.data() + 1, t.data(), n - 1);
  // Every argument alone, and in arrays of every length up to 9 starting at
  // every place, gives the same bits; nothing past an array is written.
  for (std::size_t len = 1; len <= 9; ++len) {
    for (std::size_t at = 0; at + len <= 200; ++at) {
      double oe[10], os[10], oc[10], ot[10];
      oe[len] = os[len] = oc[len] = ot[len] = 12345.0;
      vector_math::Exp(x.data() + at, oe, len);
      vector_math::SinCos(x.data() + at, os, oc, len);
      vector_math::Atan2(x.data() + at, x.data() + at + 1, ot, len);
      for (std::size_t k = 0; k < len; ++k) {
        ASSERT_TRUE(SameBits(oe[k], e[at + k])) << "exp at " << at + k << ", length " << len;
        ASSERT_TRUE(SameBits(os[k], s[at + k])) << "sin at " << at + k << ", length " << len;
        ASSERT_TRUE(SameBits(oc[k], c[at + k])) << "cos at " << at + k << ", length " << len;
        ASSERT_TRUE(SameBits(ot[k], t[at + k])) << "atan2 at " << at + k << ", length " << len;
      }
      ASSERT_EQ(oe[len], 12345.0);
      ASSERT_EQ(os[len], 12345.0);
      ASSERT_EQ(oc[len], 12345.0);
      ASSERT_EQ(ot[len], 12345.0);
    }
  }
  EXPECT_NE(std::string(vector_math::RoutinesInUse()), "");
}
