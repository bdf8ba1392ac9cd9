/*
 * Computes products, inverses and conversions of complex matrices in two separate groups of
 * routines. The 2x2 ones work on the caller's four values and pass a divisor through SafeDivisor
 * before using it. The run-time sized ones build on each other: InvertMatrix takes one determinant
 * for the whole matrix and one per cofactor, MatrixDeterminant recurses on ever smaller minors,
 * and both refill a single scratch matrix through CopyMatrixMinor before releasing it.
 */
#include "core/ComplexMatrix.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// A part that is not a number fails the "greater than" test and so counts as
// zero as well: such a divisor is replaced too.
bool NearZero(const TComplex& z) { return !(std::fabs(z.re) > 1e-12) && !(std::fabs(z.im) > 1e-12); }

TComplex SafeDivisor(const TComplex& z) { return NearZero(z) ? kNearZeroDivisor : z; }

}  // namespace

void MultiplyMatrix2x2(const TComplex a[4], const TComplex b[4], TComplex out[4]) {
  // All four sums are finished before the first write, because out may be a or b.
  const TComplex r0 = a[0] * b[0] + a[1] * b[2];
  const TComplex r1 = a[0] * b[1] + a[1] * b[3];
  const TComplex r2 = a[2] * b[0] + a[3] * b[2];
  const TComplex r3 = a[2] * b[1] + a[3] * b[3];
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
  out[3] = r3;
}

void SubtractMatrix2x2(const TComplex a[4], const TComplex b[4], TComplex out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = a[k] - b[k];
}

void InvertMatrix2x2(const TComplex m[4], TComplex out[4]) {
  const TComplex det = SafeDivisor(m[0] * m[3] - m[1] * m[2]);
  const TComplex r = TComplex(1.0, 0.0) / det;
  // Copied first for the case out == m: writing out[0] would otherwise destroy m11, which out[3]
  // still needs.
  const TComplex m11 = m[0], m12 = m[1], m21 = m[2], m22 = m[3];
  out[0] = m22 * r;
  out[1] = -m12 * r;
  out[2] = -m21 * r;
  out[3] = m11 * r;
}

void ConvertSToT(const TComplex s[4], TComplex t[4]) {
  const TComplex s11 = s[0], s12 = s[1], s21 = s[2], s22 = s[3];
  const TComplex d = SafeDivisor(s21);
  // With s11 = s22 = 0 and s12 = s21 = 0.5 this gives T = (2, 0, 0, 0.5), which ConvertTToS turns
  // back into the same S.
  t[0] = TComplex(1.0, 0.0) / d;
  t[1] = -s22 / d;
  t[2] = s11 / d;
  t[3] = s12 - s11 * s22 / d;
}

void ConvertTToS(const TComplex t[4], TComplex s[4]) {
  const TComplex t11 = t[0], t12 = t[1], t21 = t[2], t22 = t[3];
  const TComplex d = SafeDivisor(t11);
  s[0] = t21 / d;
  s[1] = t22 - t12 * t21 / d;
  s[2] = TComplex(1.0, 0.0) / d;
  s[3] = -t12 / d;
}

TComplexMatrix AllocMatrix(int rows, int cols) {
  const std::size_t r = rows > 0 ? static_cast<std::size_t>(rows) : 0;
  const std::size_t c = cols > 0 ? static_cast<std::size_t>(cols) : 0;
  // The block is always at row 0 of the table so FreeMatrix can find it,
  // even for a matrix without rows.
  TComplexMatrix m = new TComplex*[r > 0 ? r : 1];
  TComplex* block = new TComplex[r * c > 0 ? r * c : 1]();
  m[0] = block;
  // Row i starts i * c elements into the block: in a 3 x 4 matrix m[2] is block + 8.
  for (std::size_t i = 1; i < r; ++i) m[i] = block + i * c;
  return m;
}

void FreeMatrix(TComplexMatrix m) {
  if (!m) return;
  delete[] m[0];
  delete[] m;
}

int CopyMatrixMinor(const TComplexMatrix src, TComplexMatrix dst, int row, int col, int n) {
  int di = 0;
  for (int i = 0; i < n; ++i) {
    // di and dj advance only past kept rows and columns: for n = 3, row 0, col 1, src[2][2] lands
    // in dst[1][1].
    if (i == row) continue;
    int dj = 0;
    for (int j = 0; j < n; ++j) {
      if (j == col) continue;
      dst[di][dj++] = src[i][j];
    }
    ++di;
  }
  return 1;
}

TComplex MatrixDeterminant(const TComplexMatrix m, int n) {
  if (n <= 0) return {1.0, 0.0};
  if (n == 1) return m[0][0];
  // Each recursion level has its own scratch, so a deeper call cannot overwrite the minor being
  // expanded here; the work grows with n!.
  TComplexMatrix minor = AllocMatrix(n - 1, n - 1);
  TComplex sum(0.0, 0.0);
  for (int i = 0; i < n; ++i) {
    CopyMatrixMinor(m, minor, 0, i, n);
    const double s = (i % 2 == 0) ? 1.0 : -1.0;
    sum += (s * m[0][i]) * MatrixDeterminant(minor, n - 1);
  }
  FreeMatrix(minor);
  return sum;
}

void InvertMatrix(const TComplexMatrix m, int n, TComplexMatrix out) {
  if (n <= 0) return;
  // No substitute divisor here: a zero determinant makes r NaN, and the products with r spread it
  // to the whole result.
  const TComplex r = TComplex(1.0, 0.0) / MatrixDeterminant(m, n);
  if (n == 1) {
    out[0][0] = r;
    return;
  }
  TComplexMatrix minor = AllocMatrix(n - 1, n - 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      CopyMatrixMinor(m, minor, i, j, n);
      TComplex v = MatrixDeterminant(minor, n - 1) * r;
      if ((i + j) % 2 != 0) v = -v;
      // The indices are swapped because the inverse holds the transposed cofactors: the minor
      // without row 0 and column 1 belongs in out[1][0].
      out[j][i] = v;
    }
  }
  FreeMatrix(minor);
}

void ConjugateTransposeMatrix(const TComplexMatrix m, int rows, int cols, TComplexMatrix out) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) out[j][i] = Conj(m[i][j]);
}

void MultiplyMatrix(const TComplexMatrix a, int rows, int inner, const TComplexMatrix b, int cols,
                    TComplexMatrix out) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      TComplex sum(0.0, 0.0);
      for (int k = 0; k < inner; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  }
}
