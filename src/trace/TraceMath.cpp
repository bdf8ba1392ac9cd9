// The loops of the trace code that run on vector registers; this file is
// built with the loop vectorizer on (see CMakeLists.txt). The arithmetic is
// the same as the scalar helpers', so the values are too.
#include "trace/TraceMath.h"
#include "core/NoData.h"

#include <limits>

// A loop that the wider vector registers speed up several times is built
// once per register width, and the widest the processor has is taken when
// the program starts (GCC's function versions; the arithmetic, and so the
// values, are the same in each). Not under ThreadSanitizer: the version
// is chosen while the program is being loaded, before the sanitizer's
// runtime is ready for the instrumented chooser.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define OVRA_VECTOR_VERSIONS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define OVRA_VECTOR_VERSIONS
#endif

namespace trace_math {

void UnitPhasors(const double* u, double* c, double* s, int32_t count) {
  for (int32_t k = 0; k < count; ++k) UnitPhasorFolded(u[k], c[k], s[k]);
  for (int32_t k = 0; k < count; ++k) {
    if (!PhasorFolds(u[k])) UnitPhasor(u[k], c[k], s[k]);
  }
}

OVRA_VECTOR_VERSIONS void DivideOrInfinity(TComplex* v, const TComplex* m, int32_t count) {
  // CDiv's two cases: by the real part when the imaginary part is the
  // smaller (p = c, q = e), else by the imaginary part (p = e, q = c), with
  // r = q / p and den = p + r q. The three steps run as separate loops over
  // a block, so that each runs on vector registers across points and the
  // ratio costs one division per point.
  constexpr int32_t kBlock = 256;
  double P[kBlock], Q[kBlock], R[kBlock];
  for (int32_t first = 0; first < count; first += kBlock) {
    const int32_t len = count - first < kBlock ? count - first : kBlock;
    TComplex* vb = v + first;
    const TComplex* mb = m + first;
    for (int32_t k = 0; k < len; ++k) {
      const double c = mb[k].re, e = mb[k].im;
      const bool byRe = std::fabs(e) < std::fabs(c);
      P[k] = byRe ? c : e;
      Q[k] = byRe ? e : c;
    }
    for (int32_t k = 0; k < len; ++k) R[k] = Q[k] / P[k];
    for (int32_t k = 0; k < len; ++k) {
      const double a = vb[k].re, b = vb[k].im, c = mb[k].re, e = mb[k].im;
      const bool zero = (std::fabs(c) <= 1e-12) & (std::fabs(e) <= 1e-12);
      const bool byRe = std::fabs(e) < std::fabs(c);
      const double r = R[k];
      const double den = P[k] + r * Q[k];
      // Both products are formed and the case's terms picked, in CDiv's
      // order of operations. A NaN part or a zero divisor leaves den NaN or
      // 0, as CDiv's tests do.
      const double ar = a * r, br = b * r;
      const double re = byRe ? a + br : ar + b;
      const double im = byRe ? b - ar : br - a;
      const double x = re / den, y = im / den;
      const bool bad = IsNoData(den) | (den == 0.0);
      // A zero divisor: QuotientOrInfinity's infinity, or no value where
      // the dividend is zero or no value as well.
      const bool none = (std::fabs(a) <= 1e-12) & (std::fabs(b) <= 1e-12);
      const bool missing = IsNoData(a) | IsNoData(b);
      vb[k].re = zero ? (none | missing ? kNoData : kInfinity) : (bad ? kNoData : x);
      vb[k].im = zero ? (none | missing ? kNoData : 0.0) : (bad ? kNoData : y);
    }
  }
}

}  // namespace trace_math
