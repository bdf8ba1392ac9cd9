#pragma once
// What a value of the model can be besides a measurement.
//
// Two things no measurement gives travel through the model as values:
//   - no data: a point no sweep has measured, a figure that cannot be
//     computed, the angle of nothing. It is NaN, and everything computed
//     from it is no data as well.
//   - an infinite value: the impedance of an open, the level of nothing, a
//     quotient by zero. It is plus or minus infinity.
// Every consumer of a trace's values asks these predicates instead of
// testing the bits itself, and the remote roads map both to and from the
// numbers SCPI reserves for them through ToRemoteValue / FromRemoteValue,
// replies and writes alike.
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/Complex.h"

inline constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A complex value without data: no data in both parts. Every measured
// reading starts as this, so a point no sweep reached never reads as a
// level or an impedance.
inline constexpr TComplex kComplexNoData{kNoData, kNoData};
// A complex value of infinite magnitude (a quotient by zero), kept as an
// infinite real part so that it reads as one infinite number.
inline constexpr TComplex kComplexInfinity{kInfinity, 0.0};

// No data: not a number.
inline bool IsNoData(double v) { return std::isnan(v); }
inline bool IsNoData(const TComplex& v) { return std::isnan(v.re) || std::isnan(v.im); }
// Plus or minus infinity (not no data); a complex value with an infinite
// part and no part without data.
inline bool IsInfinite(double v) { return std::isinf(v); }
inline bool IsInfinite(const TComplex& v) { return !IsNoData(v) && (std::isinf(v.re) || std::isinf(v.im)); }
// A value that holds data: finite or infinite, not no data.
inline bool HasData(double v) { return !std::isnan(v); }
inline bool HasData(const TComplex& v) { return !IsNoData(v); }
// A finite value: neither no data nor infinite. Only such a value can be
// taken as a setting, a bound or a coordinate.
inline bool IsFinite(double v) { return std::isfinite(v); }
inline bool IsFinite(const TComplex& v) { return std::isfinite(v.re) && std::isfinite(v.im); }

// The numbers the remote roads (SCPI text and blocks, the automation bus)
// give for what no measurement can give: 9.9E37 for plus infinity, -9.9E37
// for minus infinity and 9.91E37 for no data.
inline constexpr double kRemoteInfinity = 9.9e37;
inline constexpr double kRemoteNoData = 9.91e37;

// A model value as the remote roads send it.
inline double ToRemoteValue(double v) {
  if (IsNoData(v)) return kRemoteNoData;
  if (IsInfinite(v)) return v > 0 ? kRemoteInfinity : -kRemoteInfinity;
  return v;
}

// A value a client wrote, as the model keeps it: 9.91E37 (either sign) is
// no data and +-9.9E37 is +-infinity; NaN and infinities stay what they
// are, and every other number is taken as it is. The reserved numbers
// rarely arrive as the exact double: the text road scales a number's
// digits step by step, a REAL32 block carries them in single precision,
// and a client may print them with fewer digits. So a number within a
// millionth of either is taken as it (no measurement comes near them; the
// two windows lie far apart).
inline double FromRemoteValue(double v) {
  constexpr double kNear = 1e-6;
  const double a = std::fabs(v);
  if (std::fabs(a - kRemoteNoData) <= kNear * kRemoteNoData) return kNoData;
  if (std::fabs(a - kRemoteInfinity) <= kNear * kRemoteInfinity) return v > 0 ? kInfinity : -kInfinity;
  return v;
}

// Values as the remote roads send them: the values themselves where every
// one is finite (no copy), else their ToRemoteValue copies in scratch.
inline std::span<const double> ToRemoteValues(std::span<const double> values, std::vector<double>& scratch) {
  bool any = false;
  for (const double v : values) any |= !IsFinite(v);
  if (!any) return values;
  scratch.assign(values.begin(), values.end());
  for (double& v : scratch) v = ToRemoteValue(v);
  return scratch;
}

// A client's values as the model keeps them (FromRemoteValue of each), in
// place.
inline void FromRemoteValues(std::span<double> values) {
  for (double& v : values) v = FromRemoteValue(v);
}

// A value rounded to single precision for a record that keeps it as a
// float: no data stays no data (the one quiet NaN, so a record's bytes do
// not depend on how it arose), and a magnitude beyond the float range is
// infinite (a plain conversion is undefined there; half an ulp above
// FLT_MAX still rounds down to FLT_MAX).
inline float ToSingleValue(double v) {
  constexpr double kLimit = 3.4028235677973366e38;
  constexpr float kSingleInfinity = static_cast<float>(kInfinity);
  if (IsNoData(v)) return static_cast<float>(kNoData);
  if (v >= kLimit) return kSingleInfinity;
  if (v <= -kLimit) return -kSingleInfinity;
  return static_cast<float>(v);
}
