#pragma once
// Small numeric helpers shared by the Range*.cpp files of the channel model.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/FPoint.h"
#include "core/NoData.h"

namespace range_detail {

// floor(x / q + 0.5) x q; infinities stay infinite.
inline double RoundToStep(double x, double q) { return std::floor(x / q + 0.5) * q; }

// If x < lo take lo; then, if the result is greater than hi, take hi (the
// upper limit wins when the limits cross). NaN gives lo.
inline double Clamp(double x, double lo, double hi) {
  if (IsNoData(x) || x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}
inline int32_t Clamp(int32_t x, int32_t lo, int32_t hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

// Double to int32 with saturation; NaN gives 0.
inline int32_t SaturateToInt(double x) {
  if (IsNoData(x)) return 0;
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}

// A value counts as zero when its magnitude is at most 1e-12.
inline bool IsZero(double x) { return std::fabs(x) <= 1e-12; }

// Makes list hold exactly n records, record i being make(i). A list that
// already holds n records is overwritten in place (same result as a fresh
// list, without giving the storage back and taking it again); otherwise the
// storage is released first and exactly n records are allocated.
template <class T, class Make>
void RefillPoints(TPointList<T>& list, size_t n, Make&& make) {
  if (list.Count() == n) {
    for (size_t i = 0; i < n; ++i) list[i] = make(i);
    return;
  }
  list.DeleteAll();
  list.Reserve(n);
  for (size_t i = 0; i < n; ++i) list.Add(make(i));
}

}  // namespace range_detail
