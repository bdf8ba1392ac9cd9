#include "timedomain/ChirpZ.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "timedomain/Fft.h"

TComplex CExp(const TComplex& z) {
  const double m = std::exp(z.re);
  return {m * std::cos(z.im), m * std::sin(z.im)};
}

TComplex CLog(const TComplex& z) { return {std::log(CAbs(z)), std::atan2(z.im, z.re)}; }

namespace {

constexpr int kAnchor = 64;  // steps between exact powers

// seq(i) = exp(a + b*i + c*i^2) for i = first .. first+count-1, handed to
// put(i, value) in increasing i. Between anchors it runs the recurrence
// P(i+1) = P(i) * Q(i), Q(i+1) = Q(i) * exp(2c).
template <class Put>
void Quadratic(TComplex a, TComplex b, TComplex c, long long first, long long count, Put put) {
  const TComplex r = CExp(c * 2.0);
  TComplex P, Q;
  for (long long k = 0; k < count; ++k) {
    const long long i = first + k;
    if (k % kAnchor == 0) {
      const double x = static_cast<double>(i);
      P = CExp(a + (b + c * x) * x);
      Q = CExp(b + c * (2.0 * x + 1.0));
    }
    put(i, P);
    P *= Q;
    Q *= r;
  }
}

}  // namespace

void ChirpZLog(const TComplex* in, int nin, TComplex* out, int mout, TComplex logW, TComplex logB, double d,
               std::vector<TComplex>& Y, std::vector<TComplex>& V) {
  if (nin < 1 || mout < 1) {
    for (int k = 0; k < mout; ++k) out[k] = TComplex();
    return;
  }
  const long long need = static_cast<long long>(nin) + mout - 1;
  if (need > (1ll << 29)) throw std::length_error("ChirpZ: length out of range");
  std::size_t L = 1;
  std::uint8_t log2L = 0;
  while (static_cast<long long>(L) < need) {
    L *= 2;
    ++log2L;
  }
  if (L < 2) {
    L = 2;
    log2L = 1;
  }
  Y.assign(L, TComplex());
  V.assign(L, TComplex());

  // Y[n] = in[n] * B^n * W^(-n^2/2)
  Quadratic(TComplex(), logB, logW * -0.5, 0, nin, [&](long long n, const TComplex& p) { Y[n] = in[n] * p; });
  Fft(Y.data(), log2L, false);

  // V[m] = W^(m^2/2) for m < Mout and V[L - n] = W^(n^2/2) for 0 < n < Nin.
  const TComplex half = logW * 0.5;
  Quadratic(TComplex(), TComplex(), half, 0, mout, [&](long long m, const TComplex& p) { V[m] = p; });
  Quadratic(TComplex(), TComplex(), half, 1, nin - 1, [&](long long n, const TComplex& p) { V[L - n] = p; });
  Fft(V.data(), log2L, false);

  const double scale = 1.0 / static_cast<double>(L);
  for (std::size_t i = 0; i < L; ++i) Y[i] = (Y[i] * V[i]) * scale;
  Fft(Y.data(), log2L, true);

  // out[k] = Y[k] * B^d * W^(-k d - k^2/2)
  Quadratic(logB * d, logW * -d, logW * -0.5, 0, mout, [&](long long k, const TComplex& p) { out[k] = p * Y[k]; });
}

void ChirpZ(const TComplex* in, int nin, TComplex* out, int mout, TComplex W, TComplex B, double d,
            std::vector<TComplex>& Y, std::vector<TComplex>& V) {
  ChirpZLog(in, nin, out, mout, CLog(W), CLog(B), d, Y, V);
}
