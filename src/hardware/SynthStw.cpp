#include "hardware/SynthStw.h"

#include <algorithm>
#include <cmath>

namespace Stw {

bool ValidFrequency(double f) { return f > 0.0 && f <= 1.7976931348623157e308; }

int32_t DividerExp(double target, double f) {
  // floor(log2(r)) is the binary exponent of r less one; frexp gives it
  // exactly, also for r a hair below a power of two, where a rounded log2
  // could reach the next integer.
  const double r = target / f;
  if (!(r >= 2.0)) return 0;  // below 2 (or not a number): exponent 0 or less
  if (r >= 128.0) return kMaxDividerExp;  // 7 and above become 6
  int e = 0;
  std::frexp(r, &e);
  return e - 1;
}

bool IsExactMultiple(double v, double fpfd) { return std::fabs(std::fmod(v, fpfd)) <= 1e-12; }

bool SplitVco(double vco, double fpfd, int32_t mod, int32_t dividerExp, TStwFields& out) {
  out = TStwFields{};
  const double x = vco / fpfd;
  if (!(x >= 0.0 && x < static_cast<double>(kMaxN) + 1.0)) return false;
  const double n = std::floor(x);
  const double frac = std::floor((x - n) * mod);
  out.RefDivider = 1;
  out.N = static_cast<int32_t>(n);
  out.Frac = static_cast<int32_t>(std::min(frac, static_cast<double>(mod - 1)));
  out.Mod = mod;
  out.DividerExp = dividerExp;
  return true;
}

double BaseFrequency(const TStwFields& f, double reference) {
  if (f.RefDivider <= 0 || f.Mod <= 0) return 0.0;
  const double mod = f.Mod;
  const double ratio = f.N + f.Frac / mod + f.HalfStep / (2.0 * mod);
  const double v = reference / f.RefDivider * ratio;
  if (f.DividerExp >= 0 && f.DividerExp <= kMaxDividerExp) return v / kPow2[f.DividerExp];
  // A damaged exponent still gives a defined result (0 or infinity).
  const int32_t d = std::clamp<int32_t>(f.DividerExp, -4096, 4096);
  return std::ldexp(v, -d);
}

bool SameRelative(double a, double b) {
  // Two infinities give a NaN difference and are not taken as equal.
  const double d = std::fabs(a - b);
  return std::isfinite(d) && d <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

double ClampSetting(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

int32_t ClampSetting(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace Stw
