#include "core/InterpolateOnGrid.h"
#include "core/NoData.h"

#include <cmath>

double InterpolateOnGrid(const std::vector<double>& values, double f, double stop, double start) {
  const size_t n = values.size();
  if (n == 0) return 0.0;
  if (!(f > start)) return values.front();
  if (f >= stop) return values.back();
  if (n < 2) return values.front();
  const double step = (stop - start) / static_cast<double>(n - 1);
  if (!(step > 0.0) || !IsFinite(step)) return values.front();
  const double offset = f - start;
  const double pos = offset / step;
  // start < f < stop, so 0 <= pos < n - 1 up to rounding; keep i and i + 1
  // inside the list whatever the rounding does.
  size_t i = pos < static_cast<double>(n - 1) ? static_cast<size_t>(pos) : n - 2;
  if (i > n - 2) i = n - 2;
  return values[i] + (values[i + 1] - values[i]) * ((offset - static_cast<double>(i) * step) / step);
}
