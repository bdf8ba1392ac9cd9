/*
 * Computes exponentials, sine and cosine pairs and arc tangents over arrays through the SLEEF
 * library. The public functions at the end forward to a table of function pointers, filled on
 * first use with the AVX2, SSE2 or scalar set according to the build target and processor. Input
 * and output arrays hold n values each, need no particular alignment on the SSE2 path, and n of 0
 * writes nothing.
 */
#include "calkit/VectorMath.h"

#include <sleef.h>

namespace vector_math {

#if defined(__x86_64__)
// In VectorMathAvx2.cpp, built for AVX2 and FMA.
void ExpAvx2(const double* a, double* out, std::size_t n);
void SinCosAvx2(const double* a, double* s, double* c, std::size_t n);
void Atan2Avx2(const double* y, const double* x, double* out, std::size_t n);
#endif

namespace {

#if defined(__x86_64__)
// Two lanes, in the SSE2 registers every x86-64 processor has.
void ExpSse2(const double* a, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Sleef_expd2_u10(_mm_loadu_pd(a + i)));
  // An odd last value goes through the same two-lane kernel with a padded upper lane, so its
  // result does not depend on its place in the batch. With n = 5 the loop covers 0 to 3 and this
  // handles 4; loading a pair there would read past the array.
  if (i < n) {
    double r[2];
    _mm_storeu_pd(r, Sleef_expd2_u10(_mm_set_pd(0.0, a[i])));
    out[i] = r[0];
  }
}

void SinCosSse2(const double* a, double* s, double* c, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const Sleef___m128d_2 r = Sleef_sincosd2_u10(_mm_loadu_pd(a + i));
    // SLEEF returns the sine in x and the cosine in y.
    _mm_storeu_pd(s + i, r.x);
    _mm_storeu_pd(c + i, r.y);
  }
  if (i < n) {
    double rs[2], rc[2];
    const Sleef___m128d_2 r = Sleef_sincosd2_u10(_mm_set_pd(0.0, a[i]));
    _mm_storeu_pd(rs, r.x);
    _mm_storeu_pd(rc, r.y);
    s[i] = rs[0];
    c[i] = rc[0];
  }
}

void Atan2Sse2(const double* y, const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Sleef_atan2d2_u10(_mm_loadu_pd(y + i), _mm_loadu_pd(x + i)));
  if (i < n) {
    double r[2];
    // _mm_set_pd takes the upper lane first, so the real pair sits in lane 0; the padding is
    // atan2(0, 1) = 0, which is discarded.
    _mm_storeu_pd(r, Sleef_atan2d2_u10(_mm_set_pd(0.0, y[i]), _mm_set_pd(1.0, x[i])));
    out[i] = r[0];
  }
}
#else
void ExpScalar(const double* a, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = Sleef_exp_u10(a[i]);
}

void SinCosScalar(const double* a, double* s, double* c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Sleef_double2 r = Sleef_sincos_u10(a[i]);
    s[i] = r.x;
    c[i] = r.y;
  }
}

void Atan2Scalar(const double* y, const double* x, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = Sleef_atan2_u10(y[i], x[i]);
}
#endif

struct TRoutines {
  void (*Exp)(const double*, double*, std::size_t);
  void (*SinCos)(const double*, double*, double*, std::size_t);
  void (*Atan2)(const double*, const double*, double*, std::size_t);
  const char* Name;
};

// Chosen once: every value of the process comes from the same routines.
const TRoutines& Routines() {
  // Initialization of a local static is thread-safe, so task threads may make the first call
  // together.
  static const TRoutines routines = [] {
#if defined(__x86_64__)
    // Fills the processor data that the checks below read, which matters if the first call comes
    // during static initialization.
    __builtin_cpu_init();
    // Both features are required, since the AVX2 routines are built to use both.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
      return TRoutines{ExpAvx2, SinCosAvx2, Atan2Avx2, "avx2"};
    return TRoutines{ExpSse2, SinCosSse2, Atan2Sse2, "sse2"};
#else
    return TRoutines{ExpScalar, SinCosScalar, Atan2Scalar, "scalar"};
#endif
  }();
  return routines;
}

}  // namespace

void Exp(const double* a, double* out, std::size_t n) { Routines().Exp(a, out, n); }
void SinCos(const double* a, double* s, double* c, std::size_t n) { Routines().SinCos(a, s, c, n); }
void Atan2(const double* y, const double* x, double* out, std::size_t n) { Routines().Atan2(y, x, out, n); }
const char* RoutinesInUse() { return Routines().Name; }

}  // namespace vector_math
