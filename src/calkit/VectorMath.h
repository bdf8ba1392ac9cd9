#pragma once
// Exponentials, sines and cosines and arc tangents of whole arrays, each
// value within 1 ulp, evaluated several at a time in the processor's vector
// registers (SLEEF's vectorised routines, chosen once for the processor the
// program runs on).
//
// A value depends only on its own argument, never on the array's length
// or on its place in the array: a computation done one value at a time
// gives, bit for bit, what the same computation over a whole array gives.
// NaN, infinities and signed zeros follow the C library's rules for exp,
// sin, cos and atan2.
#include <cstddef>

namespace vector_math {

// out[i] = exp(a[i]).
void Exp(const double* a, double* out, std::size_t n);
// s[i] = sin(a[i]), c[i] = cos(a[i]).
void SinCos(const double* a, double* s, double* c, std::size_t n);
// out[i] = atan2(y[i], x[i]).
void Atan2(const double* y, const double* x, double* out, std::size_t n);

// The routines in use, for the benchmarks' notes: "avx2", "sse2" or
// "scalar".
const char* RoutinesInUse();

}  // namespace vector_math
