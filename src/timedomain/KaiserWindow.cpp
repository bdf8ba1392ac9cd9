#include "timedomain/KaiserWindow.h"

#include <cmath>

#include "timedomain/Fft.h"
#include "core/NoData.h"

using timedomain::SameValue;

double Factorial(double x) {
  double r = 1.0;
  while (x > 1.0) {
    r *= x;
    x -= 1.0;
  }
  return r;
}

double BesselI0(double x, int& terms) {
  double sum = 1.0;
  terms = 0;
  if (IsNoData(x)) return x;
  double term = 1.0;
  for (int k = 1;; ++k) {
    const double next = std::pow(x * 0.5, k) / Factorial(k);
    // Past about |x| = 150 the power or the factorial leaves the double
    // range while the quotient is still finite: continue by the ratio of
    // neighbouring terms there.
    term = IsFinite(next) ? next : term * (x * 0.5) / k;
    const double sq = term * term;
    sum += sq;
    ++terms;
    // Stop at the first term whose square is at most 1e-20 of the sum; a
    // sum that overflowed (|x| beyond about 1400) stops as well.
    if (!(sq > 1e-20 * sum) || IsInfinite(sum)) return sum;
  }
}

double BesselI0(double x) {
  int terms = 0;
  return BesselI0(x, terms);
}

bool timedomain::SameValue(double a, double b) {
  const double m = std::fmin(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= std::fmax(1e-12, 1e-12 * m);
}

double Sinc(double x) {
  if (SameValue(0.0, x)) return 1.0;
  return std::sin(x) / x;
}

void TKaiserWindow::Compute(int N, double beta) {
  if (N < 0) N = 0;
  if (Coefficients.size() == static_cast<std::size_t>(N) && SameValue(Beta, beta)) return;
  ++Computations;
  Coefficients.assign(static_cast<std::size_t>(N), 0.0);
  Beta = beta;
  CoefficientSum = 0.0;
  if (N == 1) {
    // The formula gives 0/0 at the single point; its value is the centre's.
    Coefficients[0] = 1.0;
    CoefficientSum = 1.0;
    return;
  }
  const double i0b = BesselI0(beta);
  const double h = (N - 1) * 0.5;
  for (int i = 0; i < N; ++i) {
    const double t = i - (N - 1) * 0.5;
    double r = 1.0 - (t * t) / (h * h);
    if (r < 0.0) r = 0.0;  // rounding at the ends
    const double w = BesselI0(beta * std::sqrt(r)) / i0b;
    Coefficients[static_cast<std::size_t>(i)] = w;
    CoefficientSum += w;
  }
}

void TTimeGate::Compute(int N, int L, double beta, double centre, double width) {
  if (N < 0) N = 0;
  if (Response.size() == static_cast<std::size_t>(N) && L == KernelLength && SameValue(Beta, beta) &&
      SameValue(Centre, centre) && SameValue(Width, width))
    return;
  ++Computations;
  Response.assign(static_cast<std::size_t>(N), TComplex());
  KernelLength = L;
  Width = width;
  Centre = centre;
  Beta = beta;
  if (N == 0) return;
  if (L < 0) L = 0;
  Window.Compute(L, beta);
  const int first = N / 2 - L / 2;
  for (int i = 0; i < L; ++i) {
    const int at = first + i;
    if (at < 0 || at >= N) continue;  // a kernel longer than the array is cut
    Response[static_cast<std::size_t>(at)] =
        TComplex(width * Sinc(M_PI * width * (i + 0.5 - L * 0.5)) * Window.GetValue(i), 0.0);
  }
  ChirpDft(Response.data(), N, true);
  const double m = CAbs(Response[0]);
  if (SameValue(0.0, m)) return;
  for (TComplex& v : Response) v = TComplex(v.re / m, v.im / m);
}
