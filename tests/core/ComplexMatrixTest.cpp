/*
 * Checks complex matrix routines in two forms: 2x2 matrices as flat arrays of four elements in row
 * order, and general matrices reached by row and column after AllocMatrix. Expected values come
 * from worked cases, from identities such as matrix times inverse, and from reference files read
 * through ReadRefLines. The forms treat a zero determinant differently: the 2x2 inverse divides by
 * a small substitute, while the general inverse fills its result with NaN.
 */
#include "core/ComplexMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/CoreRefData.h"
#include "core/NoData.h"

using ovra::test::coreref::NearRel;
using ovra::test::coreref::ReadRefLines;
using ovra::test::coreref::RefComplex;

namespace {

// Needs NaN in both parts, so a half-marked result fails. Equality could not test this, because
// NaN compares unequal to itself.
bool IsNaNBoth(const TComplex& z) { return std::isnan(z.re) && std::isnan(z.im); }

// A general matrix filled from a row-order list, freed at scope end.
struct TMatrixHolder {
  TComplexMatrix m;
  int rows, cols;
  TMatrixHolder(int r, int c) : m(AllocMatrix(r, c)), rows(r), cols(c) {}
  // v must hold at least r * c elements, as the index is not checked. With c = 3, element (2, 1)
  // comes from v[7].
  TMatrixHolder(int r, int c, const std::vector<TComplex>& v) : TMatrixHolder(r, c) {
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) m[i][j] = v[static_cast<size_t>(i * c + j)];
  }
  ~TMatrixHolder() { FreeMatrix(m); }
  // A copy would hold the same matrix and free it a second time.
  TMatrixHolder(const TMatrixHolder&) = delete;
  TMatrixHolder& operator=(const TMatrixHolder&) = delete;
};

}  // namespace

TEST(ComplexMatrix2x2, ProductAndDifference) {
  const TComplex a[4] = {{1, 1}, {2, 0}, {0, -1}, {3, 2}};
  const TComplex b[4] = {{0, 1}, {1, 1}, {2, -1}, {-1, 0}};
  TComplex out[4];
  MultiplyMatrix2x2(a, b, out);
  EXPECT_EQ(out[0], TComplex(1, 1) * TComplex(0, 1) + TComplex(2, 0) * TComplex(2, -1));
  EXPECT_EQ(out[1], TComplex(1, 1) * TComplex(1, 1) + TComplex(2, 0) * TComplex(-1, 0));
  EXPECT_EQ(out[2], TComplex(0, -1) * TComplex(0, 1) + TComplex(3, 2) * TComplex(2, -1));
  EXPECT_EQ(out[3], TComplex(0, -1) * TComplex(1, 1) + TComplex(3, 2) * TComplex(-1, 0));
  SubtractMatrix2x2(a, b, out);
  EXPECT_EQ(out[0], TComplex(1, 0));
  EXPECT_EQ(out[3], TComplex(4, 2));
  // The output may be one of the operands.
  TComplex c[4] = {{1, 1}, {2, 0}, {0, -1}, {3, 2}};
  TComplex expect[4];
  // Taken first, since the next call overwrites c. Writing c[0] too early would spoil out[1],
  // which still needs it.
  MultiplyMatrix2x2(c, b, expect);
  MultiplyMatrix2x2(c, b, c);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], expect[k]);
}

TEST(ComplexMatrix2x2, InverseTimesMatrixIsIdentity) {
  const TComplex m[4] = {{0.3, -0.2}, {1.5, 0.1}, {-0.7, 0.4}, {0.9, 0.9}};
  TComplex inv[4], prod[4];
  InvertMatrix2x2(m, inv);
  MultiplyMatrix2x2(m, inv, prod);
  // The floor of 1 makes the tolerance an absolute 1e-14. Without it the expected zeros would have
  // scale 0 and demand an exact match.
  EXPECT_TRUE(NearRel(prod[0], {1, 0}, 1e-14, 1));
  EXPECT_TRUE(NearRel(prod[1], {0, 0}, 1e-14, 1));
  EXPECT_TRUE(NearRel(prod[2], {0, 0}, 1e-14, 1));
  EXPECT_TRUE(NearRel(prod[3], {1, 0}, 1e-14, 1));
}

TEST(ComplexMatrix2x2, SingularInverseUsesNearZeroSubstitute) {
  const TComplex m[4] = {{1, 0}, {2, 0}, {2, 0}, {4, 0}};
  TComplex out[4];
  InvertMatrix2x2(m, out);
  // The determinant 1 * 4 - 2 * 2 = 0 is replaced by 1e-9, so {4, -2, -2, 1} comes out multiplied
  // by 1e9.
  EXPECT_TRUE(NearRel(out[0], {4e9, 0}, 1e-15));
  EXPECT_TRUE(NearRel(out[1], {-2e9, 0}, 1e-15));
  EXPECT_TRUE(NearRel(out[2], {-2e9, 0}, 1e-15));
  EXPECT_TRUE(NearRel(out[3], {1e9, 0}, 1e-15));
  // A determinant with a part that is not a number counts as zero as well:
  // the result stays finite.
  const double nan = kNoData;
  const TComplex n[4] = {{1, 0}, {0, 0}, {0, 0}, {nan, 0}};
  InvertMatrix2x2(n, out);
  EXPECT_TRUE(NearRel(out[1], {0, 0}, 0, 1));
  EXPECT_TRUE(NearRel(out[3], {1e9, 0}, 1e-15));  // 1 / 1e-9, not NaN
}

TEST(ComplexMatrix2x2, SToTWithZeroOrTinyTransmission) {
  // The first two s21 values count as zero, so 1e-9 stands in and t11 is 1e9. The third is above
  // the threshold and is really inverted: 1 / 1e-11 = 1e11.
  struct Case {
    TComplex s21;
    double t11;
  } cases[] = {{{0, 0}, 1e9}, {{1e-12, -1e-12}, 1e9}, {{1e-11, 0}, 1e11}};
  const TComplex s11(0.2, 0.1), s12(0.5, -0.3), s22(-0.4, 0.25);
  for (const Case& c : cases) {
    const TComplex s[4] = {s11, s12, c.s21, s22};
    TComplex t[4];
    ConvertSToT(s, t);
    const TComplex k(c.t11, 0);
    EXPECT_TRUE(NearRel(t[0], k, 1e-15)) << c.t11;
    EXPECT_TRUE(NearRel(t[1], -(s22 * k), 1e-15));
    EXPECT_TRUE(NearRel(t[2], s11 * k, 1e-15));
    EXPECT_TRUE(NearRel(t[3], s12 - s11 * s22 * k, 1e-15));
  }
}

TEST(ComplexMatrix2x2, TToSWithZeroT11UsesSubstitute) {
  const TComplex t[4] = {{0, 0}, {0.5, 0}, {0.25, 0}, {1, 0}};
  TComplex s[4];
  ConvertTToS(t, s);
  // With 1e-9 in place of t[0], s[0] = t[2] / t[0], s[2] = 1 / t[0] and s[3] = -t[1] / t[0].
  EXPECT_TRUE(NearRel(s[0], {0.25e9, 0}, 1e-15));
  EXPECT_TRUE(NearRel(s[2], {1e9, 0}, 1e-15));
  EXPECT_TRUE(NearRel(s[3], {-0.5e9, 0}, 1e-15));
}

TEST(ComplexMatrix2x2, SToTMatchesScikitRfAndRoundTrips) {
  const auto rows = ReadRefLines("s_to_t.txt");
  // An empty or short list would let the loop pass while checking little or nothing.
  ASSERT_GE(rows.size(), 10u);
  for (const auto& r : rows) {
    // Numbers 0 to 7 are the four S elements and 8 to 15 the four T elements, each as real then
    // imaginary part.
    ASSERT_EQ(r.numbers.size(), 16u);
    TComplex s[4], t[4], back[4];
    for (int k = 0; k < 4; ++k) s[k] = RefComplex(r.numbers, 2 * k);
    ConvertSToT(s, t);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(NearRel(t[k], RefComplex(r.numbers, 8 + 2 * k))) << "T element " << k;
    ConvertTToS(t, back);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(NearRel(back[k], s[k])) << "S element " << k;
  }
}

TEST(ComplexMatrix2x2, CascadeOfTwoNetworksIsTProduct) {
  // Two matched attenuators with transmission a and b cascade to a * b.
  const TComplex a(0.5, 0.1), b(0.2, -0.7);
  const TComplex sa[4] = {{0, 0}, a, a, {0, 0}}, sb[4] = {{0, 0}, b, b, {0, 0}};
  TComplex ta[4], tb[4], t[4], s[4];
  // S matrices cannot be multiplied to chain networks, T matrices can. Here ta has 1 / a and a on
  // its diagonal, so the product has 1 / (a * b) and a * b.
  ConvertSToT(sa, ta);
  ConvertSToT(sb, tb);
  MultiplyMatrix2x2(ta, tb, t);
  ConvertTToS(t, s);
  EXPECT_TRUE(NearRel(s[2], a * b, 1e-15));
  EXPECT_TRUE(NearRel(s[1], a * b, 1e-15));
  EXPECT_TRUE(NearRel(s[0], {0, 0}, 0, 1e-15));
}

TEST(ComplexMatrixGeneral, AllocStartsZeroAndMinorPacksInOrder) {
  TMatrixHolder z(3, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(z.m[i][j], TComplex(0, 0));
  std::vector<TComplex> v;
  for (int k = 0; k < 9; ++k) v.push_back({double(k), -double(k)});
  TMatrixHolder m(3, 3, v), minor(2, 2);
  // Leaves out row 1 and column 0, so rows 0 and 2 with columns 1 and 2 remain: v[1], v[2], v[7],
  // v[8].
  EXPECT_EQ(CopyMatrixMinor(m.m, minor.m, 1, 0, 3), 1);
  EXPECT_EQ(minor.m[0][0], v[1]);
  EXPECT_EQ(minor.m[0][1], v[2]);
  EXPECT_EQ(minor.m[1][0], v[7]);
  EXPECT_EQ(minor.m[1][1], v[8]);
  FreeMatrix(nullptr);
}

TEST(ComplexMatrixGeneral, DeterminantOfSmallSizes) {
  TMatrixHolder one(1, 1, {{2, -3}});
  EXPECT_EQ(MatrixDeterminant(one.m, 1), TComplex(2, -3));
  const std::vector<TComplex> v = {{1, 2}, {3, -1}, {0.5, 0}, {-2, 1}};
  TMatrixHolder two(2, 2, v);
  EXPECT_EQ(MatrixDeterminant(two.m, 2), v[0] * v[3] - v[1] * v[2]);
}

TEST(ComplexMatrixGeneral, InverseAndDeterminantMatchNumpy) {
  const auto rows = ReadRefLines("matrix_inverse.txt");
  ASSERT_GE(rows.size(), 4u);
  for (const auto& r : rows) {
    const int n = static_cast<int>(r.numbers.at(0));
    const std::size_t nn = static_cast<std::size_t>(n * n);
    // Layout: n, the matrix, its determinant, its inverse. For n = 2 that is 19 numbers, with the
    // determinant at 9 and the inverse from 11.
    ASSERT_EQ(r.numbers.size(), 1 + 4 * nn + 2);
    std::vector<TComplex> v;
    for (std::size_t k = 0; k < nn; ++k) v.push_back(RefComplex(r.numbers, 1 + 2 * k));
    TMatrixHolder m(n, n, v), inv(n, n);
    const TComplex det = MatrixDeterminant(m.m, n);
    EXPECT_TRUE(NearRel(det, RefComplex(r.numbers, 1 + 2 * nn))) << "n = " << n;
    InvertMatrix(m.m, n, inv.m);
    // Elements are compared relative to the largest one of the inverse.
    double scale = 0;
    for (std::size_t k = 0; k < nn; ++k) scale = std::max(scale, CAbs(RefComplex(r.numbers, 3 + 2 * nn + 2 * k)));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_TRUE(NearRel(inv.m[i][j], RefComplex(r.numbers, 3 + 2 * nn + 2 * static_cast<std::size_t>(i * n + j)),
                            1e-12, scale))
            << "n = " << n << " element " << i << "," << j;
    // Running k past the first row relies on the rows lying back to back in one block.
    for (std::size_t k = 0; k < nn; ++k) EXPECT_EQ(m.m[0][k], v[k]) << "operand changed";
  }
}

TEST(ComplexMatrixGeneral, SingularInverseIsNaNEverywhere) {
  const std::vector<TComplex> v = {{1, 0}, {2, 0}, {3, 0}, {2, 0}, {4, 0}, {6, 0}, {0, 1}, {1, 1}, {5, -2}};
  TMatrixHolder m(3, 3, v), inv(3, 3);
  // Row 1 is twice row 0, and these small whole numbers cancel without rounding, so the
  // determinant is exactly zero.
  EXPECT_EQ(MatrixDeterminant(m.m, 3), TComplex(0, 0));
  InvertMatrix(m.m, 3, inv.m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(IsNaNBoth(inv.m[i][j])) << i << "," << j;
  TMatrixHolder zero(2, 2), inv2(2, 2);
  InvertMatrix(zero.m, 2, inv2.m);
  EXPECT_TRUE(IsNaNBoth(inv2.m[1][0]));
}

TEST(ComplexMatrixGeneral, LeastSquaresShapes) {
  // The calibration's normal equations: (A^H A)^-1 A^H b for a w x 3 system.
  const int w = 5;
  std::vector<TComplex> a, x = {{0.5, -0.2}, {1.5, 0.3}, {-0.25, 0.75}};
  for (int k = 0; k < w; ++k) {
    const TComplex g(std::cos(1.0 + k), std::sin(2.0 * k + 0.5));
    a.push_back({1, 0});
    // The 0.1 * k term varies the factor by row. With a constant factor this column would be a
    // multiple of the next one and A^H A would be singular.
    a.push_back(g * TComplex(0.3 + 0.1 * k, 0.2));
    a.push_back(-g);
  }
  TMatrixHolder A(w, 3, a), xs(3, 1, x), b(w, 1), ah(3, w), aha(3, 3), ahaInv(3, 3), ahb(3, 1), sol(3, 1);
  // b is built from the known x, so the system has an exact solution and the steps below must
  // return x.
  MultiplyMatrix(A.m, w, 3, xs.m, 1, b.m);
  ConjugateTransposeMatrix(A.m, w, 3, ah.m);
  EXPECT_EQ(ah.m[2][4], Conj(A.m[4][2]));
  MultiplyMatrix(ah.m, 3, w, A.m, 3, aha.m);
  InvertMatrix(aha.m, 3, ahaInv.m);
  MultiplyMatrix(ah.m, 3, w, b.m, 1, ahb.m);
  MultiplyMatrix(ahaInv.m, 3, 3, ahb.m, 1, sol.m);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(NearRel(sol.m[k][0], x[static_cast<size_t>(k)], 1e-12, 1)) << k;
}
