// The four-lane routines of vector_math for processors with AVX2 and FMA.
// This file alone is compiled for those instructions (see CMakeLists.txt);
// it includes no header with inline code of its own, so that nothing built
// for them can stand in for code of the other files, and its functions run
// only after the processor was seen to have them.
#if defined(__x86_64__)
#include <immintrin.h>
#include <sleef.h>
#include <stddef.h>

namespace vector_math {

void ExpAvx2(const double* a, double* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, Sleef_expd4_u10avx2(_mm256_loadu_pd(a + i)));
  if (i < n) {
    double in[4] = {0.0, 0.0, 0.0, 0.0}, r[4];
    for (size_t k = 0; k < n - i; ++k) in[k] = a[i + k];
    _mm256_storeu_pd(r, Sleef_expd4_u10avx2(_mm256_loadu_pd(in)));
    for (size_t k = 0; k < n - i; ++k) out[i + k] = r[k];
  }
}

void SinCosAvx2(const double* a, double* s, double* c, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Sleef___m256d_2 r = Sleef_sincosd4_u10avx2(_mm256_loadu_pd(a + i));
    _mm256_storeu_pd(s + i, r.x);
    _mm256_storeu_pd(c + i, r.y);
  }
  if (i < n) {
    double in[4] = {0.0, 0.0, 0.0, 0.0}, rs[4], rc[4];
    for (size_t k = 0; k < n - i; ++k) in[k] = a[i + k];
    const Sleef___m256d_2 r = Sleef_sincosd4_u10avx2(_mm256_loadu_pd(in));
    _mm256_storeu_pd(rs, r.x);
    _mm256_storeu_pd(rc, r.y);
    for (size_t k = 0; k < n - i; ++k) {
      s[i + k] = rs[k];
      c[i + k] = rc[k];
    }
  }
}

void Atan2Avx2(const double* y, const double* x, double* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(out + i, Sleef_atan2d4_u10avx2(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
  if (i < n) {
    double iy[4] = {0.0, 0.0, 0.0, 0.0}, ix[4] = {1.0, 1.0, 1.0, 1.0}, r[4];
    for (size_t k = 0; k < n - i; ++k) {
      iy[k] = y[i + k];
      ix[k] = x[i + k];
    }
    _mm256_storeu_pd(r, Sleef_atan2d4_u10avx2(_mm256_loadu_pd(iy), _mm256_loadu_pd(ix)));
    for (size_t k = 0; k < n - i; ++k) out[i + k] = r[k];
  }
}

}  // namespace vector_math
#endif
