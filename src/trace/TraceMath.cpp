// The loops of the trace code that run on vector registers; this file is
// built with the loop vectorizer on (see CMakeLists.txt). The arithmetic is
// the same as the scalar helpers', so the values are too.
#include "trace/TraceMath.h"

#include <limits>

namespace trace_math {

void UnitPhasors(const double* u, double* c, double* s, int32_t count) {
  for (int32_t k = 0; k < count; ++k) UnitPhasorFolded(u[k], c[k], s[k]);
  for (int32_t k = 0; k < count; ++k) {
    if (!PhasorFolds(u[k])) UnitPhasor(u[k], c[k], s[k]);
  }
}

void DivideOrZero(TComplex* v, const TComplex* m, int32_t count) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t k = 0; k < count; ++k) {
    const double a = v[k].re, b = v[k].im, c = m[k].re, e = m[k].im;
    const bool zero = (std::fabs(c) <= 1e-12) & (std::fabs(e) <= 1e-12);
    // CDiv's two cases: by the real part when the imaginary part is the
    // smaller, else by the imaginary part. Both products are formed and the
    // case's terms picked, in CDiv's order of operations. A NaN part or a
    // zero divisor leaves den NaN or 0, as CDiv's tests do.
    const bool byRe = std::fabs(e) < std::fabs(c);
    const double p = byRe ? c : e;
    const double q = byRe ? e : c;
    const double r = q / p;
    const double den = p + r * q;
    const double ar = a * r, br = b * r;
    const double re = byRe ? a + br : ar + b;
    const double im = byRe ? b - ar : br - a;
    const bool bad = !(std::fabs(den) > 0.0);
    const double x = bad ? nan : re / den;
    const double y = bad ? nan : im / den;
    v[k].re = zero ? 0.0 : x;
    v[k].im = zero ? 0.0 : y;
  }
}

}  // namespace trace_math
