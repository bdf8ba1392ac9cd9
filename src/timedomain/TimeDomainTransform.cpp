#include "timedomain/TimeDomainTransform.h"

#include <algorithm>
#include <cmath>

#include "timedomain/ChirpZ.h"
#include "timedomain/Fft.h"
#include "core/NoData.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kSpeedOfLight = 299792458.0;

constexpr double kShapeBeta[4] = {3.0, 6.0, 5.5, 7.0};
constexpr double kShapeFactor[4] = {1.0, 1.0, 0.5, 0.25};

bool ZeroSpan(double spanMHz) { return std::fabs(spanMHz) <= 1e-12; }

// The value at 0 Hz the low-pass responses stand on, from the lowest points
// of the harmonic grid (f_i = (i + 1) f1): the real part is even in
// frequency, so the cubic through the real parts at -2 f1, -f1, f1 and 2 f1
// gives (4 Re x[0] - Re x[1]) / 3 at 0 Hz. A reflection delayed by tau
// turns by 2 pi f1 tau from one point to the next; the cubic misses its
// level by a sixth of that angle to the fourth power, where the lowest
// point alone misses it by half its square.
double DcEstimate(const std::vector<TComplex>& x) {
  if (x.empty()) return 0.0;
  if (x.size() < 2) return x[0].re;
  return (4.0 * x[0].re - x[1].re) / 3.0;
}

// The period of the grid, or 0 when it has no time axis.
double Period(int n, double spanMHz) {
  if (n < 2 || ZeroSpan(spanMHz) || !IsFinite(spanMHz)) return 0.0;
  const double T = (n - 1) / (spanMHz * 1e6);
  return IsFinite(T) ? T : 0.0;
}

}  // namespace

double GateShapeBeta(int shape) { return shape >= 0 && shape < 4 ? kShapeBeta[shape] : kShapeBeta[1]; }

double GateShapeFactor(int shape) { return shape >= 0 && shape < 4 ? kShapeFactor[shape] : kShapeFactor[1]; }

int GateKernelLength(int n, int shape) {
  const long long nearest = std::llround(static_cast<double>(n) * GateShapeFactor(shape));  // halves away from 0
  return static_cast<int>((nearest - 1) | 1);
}

double GetMinTime(int pointCount, double spanMHz) { return -GetMaxTime(pointCount, spanMHz); }

double GetMaxTime(int pointCount, double spanMHz) {
  if (ZeroSpan(spanMHz)) return 1e5;
  return (pointCount - 1) / (spanMHz * 1e6);
}

void ApplyGating(const TTimeDomainSettings& s, const TFrequencyGrid& grid, const TComplex* in, TComplex* out,
                 const TTimeDomainWork& work) {
  const int n = grid.Count;
  if (n <= 0) return;
  const double T = Period(n, grid.SpanMHz());
  if (T == 0.0) {
    if (out != in) std::copy(in, in + n, out);
    return;
  }
  double w = (s.GatingStop - s.GatingStart) / T;
  double c = (s.GatingStart + s.GatingStop) / 2;
  // A gate wider than the period keeps everything: the kernel's sinc would
  // alias beyond a width of 1. The notch is the complement on the circle of
  // length T, so a notch over a whole period removes everything.
  w = std::clamp(w, 0.0, 1.0);
  if (s.GatingType == 1) {
    w = 1.0 - w;
    c = c + T / 2;
  }
  std::vector<TComplex>& G = work.Y;
  G.assign(2 * static_cast<std::size_t>(n), TComplex());
  for (int i = 0; i < n; ++i) {
    const double phase = kTwoPi * grid.FrequencyMHz[i] * 1e6 * c;
    const TComplex y = in[i] * TComplex(std::cos(phase), std::sin(phase));
    G[static_cast<std::size_t>(n - 1 - i)] = y;
    G[static_cast<std::size_t>(n + i)] = y;
  }
  ChirpDft(G.data(), 2 * n, true);
  const int L = GateKernelLength(n, s.GatingShape);
  work.Gate.Compute(2 * n, L, GateShapeBeta(s.GatingShape), c, w);
  for (std::size_t k = 0; k < G.size(); ++k) G[k] *= work.Gate.Response[k];
  ChirpDft(G.data(), 2 * n, false);
  const double scale = 1.0 / (2.0 * n);
  for (int i = 0; i < n; ++i) {
    const double phase = -kTwoPi * grid.FrequencyMHz[i] * 1e6 * c;
    out[i] = (G[static_cast<std::size_t>(i)] * TComplex(std::cos(phase), std::sin(phase))) * scale;
  }
}

double TransformTimeStep(int pointCount, double start, double stop) {
  return pointCount > 1 ? (stop - start) / (pointCount - 1) : 0.0;
}

void ApplyTransform(const TTimeDomainSettings& s, const TFrequencyGrid& grid, const std::vector<TComplex>& in,
                    std::vector<TComplex>& out, const TTimeDomainWork& work) {
  const int n = static_cast<int>(in.size());
  const double x0 = DcEstimate(in);
  out.resize(static_cast<std::size_t>(n));
  if (n == 0) return;
  std::vector<TComplex>& S = work.S;
  double T = 0.0, d = 0.0;
  const int type = s.ResponseType == 1 || s.ResponseType == 2 ? s.ResponseType : 0;
  if (type == 0) {
    T = Period(n, grid.SpanMHz());
    // The index offset of the first point, start / step: sum index n then
    // stands for its own frequency, so a reflection at t reads its own
    // complex value at t whatever the point count.
    d = (n - 1) * grid.StartMHz / grid.SpanMHz();
    if (T > 0.0 && IsFinite(d)) {
      work.Window.Compute(n, s.Beta);
      const double sum = work.Window.CoefficientSum;
      S.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) S[i] = in[i] * (work.Window.GetValue(i) / sum);
    }
  } else {
    T = n / (grid.StopMHz * 1e6);
    if (!(grid.StopMHz > 0.0) || !IsFinite(T)) T = 0.0;
    d = -n;
    if (T > 0.0) {
      work.Window.Compute(2 * n + 1, s.Beta);
      const TKaiserWindow& win = work.Window;
      S.resize(2 * static_cast<std::size_t>(n) + 1);
      if (type == 1) {
        const double sum = win.CoefficientSum;
        for (int i = 0; i < n; ++i) {
          S[n + 1 + i] = in[i] * (win.GetValue(n + 1 + i) / sum);
          S[n - 1 - i] = Conj(in[i]) * (win.GetValue(n - 1 - i) / sum);
        }
        S[n] = TComplex(x0 * win.GetValue(n) / sum, 0.0);
      } else {
        for (int i = 0; i < n; ++i) {
          const double a = kTwoPi * (i + 1);
          const TComplex q(in[i].im / a, -in[i].re / a);  // in[i] / (j a)
          S[n + 1 + i] = q * win.GetValue(n + 1 + i);
          const TComplex r(in[i].im / a, in[i].re / a);  // -conj(in[i]) / (j a)
          S[n - 1 - i] = r * win.GetValue(n - 1 - i);
        }
        // The step is the running integral of the impulse response from
        // half a period before 0, where a response that has not arrived
        // yet is zero: the DC term's share there is half its value, and
        // each harmonic's integral starts at its value at -T/2, whose sum
        // is taken off here (the pairs are conjugate, so the sum is real).
        double atStart = 0.0;
        for (int m = 1; m <= n; ++m) {
          const double sign = (m & 1) ? -1.0 : 1.0;
          atStart += sign * (S[n + m].re + S[n - m].re);
        }
        S[n] = TComplex(0.5 * x0 * win.GetValue(n) - atStart, 0.0);
      }
    }
  }
  if (!(T > 0.0)) {
    // No time axis: nothing to show.
    std::fill(out.begin(), out.end(), TComplex());
    return;
  }
  const double start = s.TransformStart, stop = s.TransformStop;
  const double theta = n > 1 ? kTwoPi * (stop - start) / ((n - 1) * T) : 0.0;
  // The powers of B and W are taken from these angles, not from principal
  // logarithms, so a window start beyond T/2 keeps the stated sum.
  const TComplex logW(0.0, -theta);
  const TComplex logB(0.0, kTwoPi * start / T);
  ChirpZLog(S.data(), static_cast<int>(S.size()), out.data(), n, logW, logB, d, work.Y, work.V);
  if (type == 2) {
    const double dt = TransformTimeStep(n, start, stop);
    for (int k = 0; k < n; ++k) out[k].re += (start + k * dt) * x0 / T;
  }
}

double GetCableLoss(const TFrequencyGrid& grid, double cableLoss, double cableLossFrequencyMHz) {
  if (timedomain::SameValue(0.0, cableLossFrequencyMHz)) return cableLoss;
  if (grid.Count <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < grid.Count; ++i) sum += std::pow(grid.FrequencyMHz[i] / cableLossFrequencyMHz, 0.6);
  return cableLoss * (1.0 / grid.Count) * sum;
}

double GetCableLossFactor(int i, int pointCount, double transformStart, double transformStop, double velocityFactor,
                          double meanCableLoss) {
  if (pointCount <= 0) return 1.0;
  const double t = transformStart + TransformTimeStep(pointCount, transformStart, transformStop) * i;
  const double dB = std::fabs(t) * 0.5 * kSpeedOfLight * velocityFactor * meanCableLoss;
  // Saturated, so that an absurd distance or loss gives a huge factor and
  // never an infinity.
  return std::pow(10.0, std::clamp(dB / 20.0, -300.0, 300.0));
}
