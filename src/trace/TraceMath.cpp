// The loops of the trace code that run on vector registers; this file is
// built with the loop vectorizer on (see CMakeLists.txt). The arithmetic is
// the same as the scalar helpers', so the values are too.
#include "trace/TraceMath.h"

namespace trace_math {

void UnitPhasors(const double* u, double* c, double* s, int32_t count) {
  for (int32_t k = 0; k < count; ++k) UnitPhasorFolded(u[k], c[k], s[k]);
  for (int32_t k = 0; k < count; ++k) {
    if (!PhasorFolds(u[k])) UnitPhasor(u[k], c[k], s[k]);
  }
}

}  // namespace trace_math
