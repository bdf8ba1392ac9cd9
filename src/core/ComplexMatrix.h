#pragma once
// Complex matrix routines.
//
// 2x2 routines for two-port networks: four values in row order (11, 12, 21,
// 22), in S form S11, S12, S21, S22 and in T form T11, T12, T21, T22, with
// (a1, b1) = T * (b2, a2), so a cascade of networks is the product of their
// T matrices. A divisor that counts as zero (neither part above 1e-12 in
// magnitude, or not a number) is replaced by 1e-9 + 0j, so the results stay
// finite. They allocate nothing; out may be the same storage as an operand.
//
// General routines work on run-time sized matrices: one contiguous block in
// row order plus a table of row pointers (TComplexMatrix). Sizes are passed
// separately and trusted. The output must not share storage with an operand.
// A singular matrix inverts to NaN in every element.
#include "core/Complex.h"

using TMatrix2x2 = TComplex[4];
using TComplexMatrix = TComplex**;

// Divisor substitute of the 2x2 routines.
inline constexpr TComplex kNearZeroDivisor{1e-9, 0.0};

void MultiplyMatrix2x2(const TComplex a[4], const TComplex b[4], TComplex out[4]);
void SubtractMatrix2x2(const TComplex a[4], const TComplex b[4], TComplex out[4]);
void InvertMatrix2x2(const TComplex m[4], TComplex out[4]);
void ConvertSToT(const TComplex s[4], TComplex t[4]);
void ConvertTToS(const TComplex t[4], TComplex s[4]);

// A rows x cols matrix with every element 0 + 0j; free it with FreeMatrix.
TComplexMatrix AllocMatrix(int rows, int cols);
// Frees the block, then the row table; nullptr is ignored.
void FreeMatrix(TComplexMatrix m);
// dst ((n-1) x (n-1)) = src (n x n) without the given row and column.
int CopyMatrixMinor(const TComplexMatrix src, TComplexMatrix dst, int row, int col, int n);
// Determinant by expansion along the first row (n >= 1).
TComplex MatrixDeterminant(const TComplexMatrix m, int n);
// out = inverse of m by cofactors (n >= 2); NaN everywhere when singular.
void InvertMatrix(const TComplexMatrix m, int n, TComplexMatrix out);
// out (cols x rows)[j][i] = conjugate of m[i][j].
void ConjugateTransposeMatrix(const TComplexMatrix m, int rows, int cols, TComplexMatrix out);
// out (rows x cols) = a (rows x inner) * b (inner x cols).
void MultiplyMatrix(const TComplexMatrix a, int rows, int inner, const TComplexMatrix b, int cols,
                    TComplexMatrix out);
