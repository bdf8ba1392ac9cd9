#pragma once
// Small numeric helpers of the trace code.
#include <cctype>
#include <cmath>
#include <string>

namespace trace_math {

// Two values are the same when they differ by at most the larger of 1e-12
// and 1e-12 times the smaller magnitude. NaN is never the same.
inline bool SameValue(double a, double b) {
  const double tol = std::fmax(1e-12, 1e-12 * std::fmin(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= tol;
}

// Whether text begins with prefix, ASCII letters compared without case.
inline bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Phase step wrapped into [-pi, pi] by one correction each way.
inline double WrapPhase(double x) {
  constexpr double pi = 3.14159265358979323846;
  if (x > pi) x -= 2.0 * pi;
  if (x < -pi) x += 2.0 * pi;
  return x;
}

}  // namespace trace_math
