// The transform against what is known without it: a pure delay, a short, an
// open and a load, two reflections, and the Kaiser window's own sidelobe
// level. The expectations come from the physics of the device and from the
// window's closed-form transform, not from the transform's own steps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "timedomain/TimeDomainTransform.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A linear grid of n points from f1 to f2 MHz, owning its frequencies.
struct TGrid {
  std::vector<double> F;
  TGrid(int n, double f1, double f2) : F(static_cast<std::size_t>(n)) {
    for (int i = 0; i < n; ++i) F[static_cast<std::size_t>(i)] = f1 + (f2 - f1) * i / (n - 1);
  }
  TFrequencyGrid G() const { return {F.front(), F.back(), F.data(), static_cast<int>(F.size())}; }
};

// The harmonic grid of the low-pass responses: f_i = (i + 1) stop / n.
TGrid Harmonic(int n, double stopMHz) { return TGrid(n, stopMHz / n, stopMHz); }

struct TReflection {
  TComplex Gamma;
  double Tau;  // s, round trip
};

// sum of gamma exp(-j 2 pi f tau) over the reflections, at every point.
std::vector<TComplex> Device(const TGrid& g, const std::vector<TReflection>& rs) {
  std::vector<TComplex> x(g.F.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    for (const TReflection& r : rs) {
      const double a = -2.0 * kPi * g.F[i] * 1e6 * r.Tau;
      x[i] += r.Gamma * TComplex(std::cos(a), std::sin(a));
    }
  return x;
}

std::vector<TComplex> Transform(const TGrid& g, const std::vector<TComplex>& in, int type, double beta, double start,
                                double stop) {
  TTimeDomainSettings s;
  s.ResponseType = type;
  s.Beta = beta;
  s.TransformStart = start;
  s.TransformStop = stop;
  TTimeDomainStore store;
  std::vector<TComplex> out;
  ApplyTransform(s, g.G(), in, out, store.Work());
  return out;
}

// The time of the largest magnitude between points from and to (inclusive)
// of a window starting at start with step dt, refined by the parabola
// through the decibels of the peak point and its neighbours.
double PeakTime(const std::vector<TComplex>& out, int from, int to, double start, double dt) {
  int k = from;
  for (int i = from; i <= to; ++i)
    if (CAbs(out[static_cast<std::size_t>(i)]) > CAbs(out[static_cast<std::size_t>(k)])) k = i;
  if (k == 0 || k + 1 >= static_cast<int>(out.size())) return start + k * dt;
  const double a = 20.0 * std::log10(CAbs(out[static_cast<std::size_t>(k - 1)]));
  const double b = 20.0 * std::log10(CAbs(out[static_cast<std::size_t>(k)]));
  const double c = 20.0 * std::log10(CAbs(out[static_cast<std::size_t>(k + 1)]));
  return start + (k + 0.5 * (a - c) / (a - 2.0 * b + c)) * dt;
}

// A delay peaks at itself, in the band-pass and the low-pass impulse, on
// grids of several spans and point counts and windows whose points fall
// beside it; where a point of the window falls on the delay, it reads the
// reflection's own complex value.
TEST(TransformAnalytic, APureDelayPeaksAtItsDelayAndReadsItsReflectionThere) {
  const struct {
    int Type, Points;
    double F1, F2;  // MHz (the low-pass grid is harmonic up to F2)
    TComplex Gamma;
    double Tau, Start, Stop;  // s
  } cases[] = {
      {0, 201, 300.0, 1300.0, {0.0, -0.4}, 20.0e-9, 3.1e-9, 31.3e-9},
      {0, 201, 1000.0, 3000.0, {-1.0, 0.0}, 4.37e-9, 0.0, 10e-9},
      {0, 1601, 100.0, 6000.0, {0.3, 0.3}, 33.33e-9, 25e-9, 40e-9},
      {0, 400, 2400.0, 2500.0, {0.8, 0.0}, 0.517e-6, 0.45e-6, 0.6e-6},
      {0, 51, 10.0, 60.0, {0.0, 1.0}, 123e-9, 0.0, 400e-9},
      {1, 200, 0.0, 2000.0, {1.0, 0.0}, 4.02e-9, 0.0, 9.95e-9},
      {1, 1001, 0.0, 3000.0, {-1.0, 0.0}, 17.123e-9, 10e-9, 30e-9},
      {1, 64, 0.0, 640.0, {-0.5, 0.0}, 7.77e-9, -20e-9, 40e-9},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE((k.Type == 0 ? std::string("band-pass ") : std::string("low-pass ")) + std::to_string(k.Points) +
                 " points up to " + std::to_string(k.F2) + " MHz, tau " + std::to_string(k.Tau * 1e9) + " ns");
    const TGrid g = k.Type == 0 ? TGrid(k.Points, k.F1, k.F2) : Harmonic(k.Points, k.F2);
    const std::vector<TComplex> in = Device(g, {{k.Gamma, k.Tau}});
    const std::vector<TComplex> out = Transform(g, in, k.Type, 6.0, k.Start, k.Stop);
    const double dt = TransformTimeStep(k.Points, k.Start, k.Stop);
    EXPECT_NEAR(PeakTime(out, 0, k.Points - 1, k.Start, dt), k.Tau, 0.1 * dt);
    // A window of an odd grid whose middle point lies on the delay, one
    // resolution cell either side.
    const double cell = 1.0 / ((g.F.back() - (k.Type == 0 ? g.F.front() : 0.0)) * 1e6);
    const int odd = k.Points | 1;
    const TGrid gOdd = k.Type == 0 ? TGrid(odd, k.F1, k.F2) : Harmonic(odd, k.F2);
    const std::vector<TComplex> at =
        Transform(gOdd, Device(gOdd, {{k.Gamma, k.Tau}}), k.Type, 6.0, k.Tau - cell, k.Tau + cell);
    const TComplex mid = at[static_cast<std::size_t>(odd / 2)];
    EXPECT_NEAR(mid.re, k.Gamma.re, 1e-3 * CAbs(k.Gamma));
    EXPECT_NEAR(mid.im, k.Gamma.im, 1e-3 * CAbs(k.Gamma));
  }
}

// Two reflections through the band-pass transform: each peaks at its own
// delay with its own size, so their ratio is the ratio of the reflections.
TEST(TransformAnalytic, TwoReflectionsSeparateInProportion) {
  const struct {
    int Points;
    double F1, F2;
    TReflection A, B;
    double Start, Stop;
  } cases[] = {
      {401, 500.0, 3000.0, {{0.6, 0.0}, 4e-9}, {{0.0, -0.15}, 11e-9}, 0.0, 16e-9},
      {201, 300.0, 1300.0, {{-0.2, 0.1}, 12.3e-9}, {{0.05, 0.0}, 31.7e-9}, 0.0, 50e-9},
      {1601, 10.0, 1010.0, {{0.9, 0.0}, 100e-9}, {{0.0, 0.3}, 250e-9}, 50e-9, 300e-9},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.Points) + " points");
    const TGrid g(k.Points, k.F1, k.F2);
    const std::vector<TComplex> out = Transform(g, Device(g, {k.A, k.B}), 0, 6.0, k.Start, k.Stop);
    const double dt = TransformTimeStep(k.Points, k.Start, k.Stop);
    // Each reflection's peak, looked for in the half of the window nearer it.
    const int split = static_cast<int>(std::lround((0.5 * (k.A.Tau + k.B.Tau) - k.Start) / dt));
    const double ta = PeakTime(out, 0, split, k.Start, dt);
    const double tb = PeakTime(out, split, k.Points - 1, k.Start, dt);
    EXPECT_NEAR(ta, k.A.Tau, 0.1 * dt);
    EXPECT_NEAR(tb, k.B.Tau, 0.1 * dt);
    const TComplex a = Transform(g, Device(g, {k.A, k.B}), 0, 6.0, k.A.Tau, k.A.Tau + dt)[0];
    const TComplex b = Transform(g, Device(g, {k.A, k.B}), 0, 6.0, k.B.Tau, k.B.Tau + dt)[0];
    EXPECT_NEAR(CAbs(a), CAbs(k.A.Gamma), 0.005 * CAbs(k.A.Gamma));
    EXPECT_NEAR(CAbs(b), CAbs(k.B.Gamma), 0.005 * CAbs(k.A.Gamma));
    EXPECT_NEAR(CAbs(a) / CAbs(b), CAbs(k.A.Gamma) / CAbs(k.B.Gamma), 0.01 * CAbs(k.A.Gamma) / CAbs(k.B.Gamma));
  }
}

// The low-pass step of a short at the end of a line is 0 until the line's
// delay and -1 after it; an open's is +1 after it, a load's 0 throughout.
// The level holds wherever the reflection lies in the first half period,
// on grids of several point counts.
TEST(TransformAnalytic, LowPassStepOfAShortAnOpenAndALoadSettlesAtTheirReflection) {
  const struct {
    const char* Name;
    double Gamma;
  } ends[] = {{"short", -1.0}, {"open", 1.0}, {"load", 0.0}};
  const struct {
    int Points;
    double StopMHz;
    double Tau;  // s
  } lines[] = {
      {200, 2000.0, 0.0}, {200, 2000.0, 1e-9}, {200, 2000.0, 3e-9}, {200, 2000.0, 5e-9},
      {401, 4010.0, 3.7e-9}, {1001, 3003.0, 20e-9}, {64, 640.0, 6e-9},
  };
  for (const auto& e : ends)
    for (const auto& l : lines) {
      SCOPED_TRACE(std::string(e.Name) + " at " + std::to_string(l.Tau * 1e9) + " ns, " + std::to_string(l.Points) +
                   " points up to " + std::to_string(l.StopMHz) + " MHz");
      const TGrid g = Harmonic(l.Points, l.StopMHz);
      const double T = l.Points / (l.StopMHz * 1e6);  // the period
      // Settled: ten resolution cells off the delay, up to a quarter period
      // beyond it.
      const double cell = 1.0 / (l.StopMHz * 1e6);
      const double start = l.Tau - 0.25 * T, stop = l.Tau + 0.25 * T;
      const std::vector<TComplex> out = Transform(g, Device(g, {{{e.Gamma, 0.0}, l.Tau}}), 2, 6.0, start, stop);
      const double dt = TransformTimeStep(l.Points, start, stop);
      int before = 0, after = 0;
      for (int k = 0; k < l.Points; ++k) {
        const double t = start + k * dt;
        const double v = out[static_cast<std::size_t>(k)].re;
        ASSERT_NEAR(out[static_cast<std::size_t>(k)].im, 0.0, 1e-9) << "t " << t;
        if (t < l.Tau - 10 * cell) {
          ASSERT_NEAR(v, 0.0, 0.01) << "t " << t;
          ++before;
        } else if (t > l.Tau + 10 * cell) {
          ASSERT_NEAR(v, e.Gamma, 0.01) << "t " << t;
          ++after;
        }
      }
      EXPECT_GT(before, l.Points / 8);
      EXPECT_GT(after, l.Points / 8);
    }
}

// The largest of |sin x / x| beyond its first zero, found by golden
// section between pi and 2 pi (it lies near 4.4934).
double SincSidelobe() {
  double a = kPi, b = 2.0 * kPi;
  const double r = 0.5 * (std::sqrt(5.0) - 1.0);
  auto f = [](double x) { return std::fabs(std::sin(x) / x); };
  for (int i = 0; i < 200; ++i) {
    const double c = b - r * (b - a), d = a + r * (b - a);
    if (f(c) > f(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return f(0.5 * (a + b));
}

// The first sidelobe of the response, in dB below its main lobe, from the
// response on a window that starts at the peak: the largest value between
// the first and the second local minimum.
double FirstSidelobeDb(const std::vector<TComplex>& out) {
  std::size_t i = 1;
  while (i + 1 < out.size() && CAbs(out[i + 1]) < CAbs(out[i])) ++i;
  std::size_t j = i;
  while (j + 1 < out.size() && CAbs(out[j + 1]) > CAbs(out[j])) ++j;
  return 20.0 * std::log10(CAbs(out[j]) / CAbs(out[0]));
}

// The sidelobe level, in dB below the main lobe, that Kaiser and Schafer's
// published design relation gives for a Beta: Beta = 0.76609 (A - 13.26)^0.4
// + 0.09834 (A - 13.26) for A up to 60 dB, 0.12438 (A + 6.3) above, solved
// for A by bisection (13.26 dB, the rectangle's, at Beta 0).
double PublishedSidelobeDb(double beta) {
  auto betaOf = [](double a) {
    return a <= 60.0 ? 0.76609 * std::pow(a - 13.26, 0.4) + 0.09834 * (a - 13.26) : 0.12438 * (a + 6.3);
  };
  if (beta <= 0.0) return -13.26;
  double lo = 13.26, hi = 120.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (betaOf(mid) > beta ? hi : lo) = mid;
  }
  return -lo;
}

// The window of each shape the program offers (Beta 0, 6 and 13) leaves
// the sidelobes of the Kaiser window: its continuous transform is
// sinh(sqrt(b^2 - w^2)) / sqrt(b^2 - w^2) inside the main lobe and
// sin(sqrt(w^2 - b^2)) / sqrt(w^2 - b^2) beyond, so the first sidelobe lies
// max|sin x / x| / (sinh b / b) below the peak: -13.26 dB for the plain
// rectangle, -43.8 dB for Beta 6, -97.9 dB for Beta 13, as the published
// relation between Beta and the sidelobe level has it (-43.7 and -98.2 dB,
// the relation being a fit to within half a decibel).
TEST(TransformAnalytic, SidelobesAreTheKaiserWindowsOwn) {
  const double sinc = SincSidelobe();
  EXPECT_NEAR(20.0 * std::log10(sinc), -13.26, 0.01);
  for (double beta : {0.0, 6.0, 13.0}) {
    const double want = 20.0 * std::log10(beta == 0.0 ? sinc : sinc * beta / std::sinh(beta));
    SCOPED_TRACE("beta " + std::to_string(beta) + ", " + std::to_string(want) + " dB");
    EXPECT_NEAR(want, PublishedSidelobeDb(beta), 0.5) << "the published level";
    {
      // Band-pass: a delay of 10 ns on 401 points over 1 GHz; the lobes
      // are 1 ns apart in time, the window covers six.
      const TGrid g(401, 1000.0, 2000.0);
      const std::vector<TComplex> out = Transform(g, Device(g, {{{0.5, 0.0}, 10e-9}}), 0, beta, 10e-9, 16e-9);
      EXPECT_NEAR(FirstSidelobeDb(out), want, 0.1) << "band-pass";
    }
    {
      // Low-pass impulse: a flat reflection on 401 harmonics up to 2 GHz;
      // the window of 803 points spans -2..2 GHz, lobes 0.25 ns apart.
      const TGrid g = Harmonic(401, 2000.0);
      const std::vector<TComplex> out = Transform(g, Device(g, {{{0.5, 0.0}, 0.0}}), 1, beta, 0.0, 1.5e-9);
      EXPECT_NEAR(FirstSidelobeDb(out), want, 0.1) << "low-pass";
    }
  }
}

}  // namespace
