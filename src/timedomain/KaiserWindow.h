#pragma once
// The two weighting objects of the time domain and their special functions:
//
//   TKaiserWindow  the Kaiser window of N points for a shape parameter Beta,
//                  with the sum of its coefficients (the transform weights
//                  the frequency data with it);
//   TTimeGate      the complex time response of a gate on N time points: a
//                  Kaiser-tapered sinc kernel placed at the middle of the
//                  array and transformed with an inverse ChirpDft, then
//                  scaled to magnitude 1 at entry 0 (the gate's centre).
//
// Both keep their last result and recompute only when an input changes.
#include <vector>

#include "core/Complex.h"

// x (x-1) (x-2) ... while the factor is above 1; 1 for x <= 1.
double Factorial(double x);

// Modified Bessel function of the first kind, order zero, by its power
// series; terms, when given, receives the number of series terms added after
// the leading 1.
double BesselI0(double x);
double BesselI0(double x, int& terms);

// sin(x)/x, and 1 where x is zero within 1e-12.
double Sinc(double x);

namespace timedomain {
// |a - b| <= max(1e-12, 1e-12 min(|a|, |b|)): the repeat test of the caches.
bool SameValue(double a, double b);
}  // namespace timedomain

class TKaiserWindow {
 public:
  std::vector<double> Coefficients;
  double Beta = 0.0;
  double CoefficientSum = 1.0;

  // The window of N points for Beta; nothing when the array already has N
  // entries and Beta equals the stored one. A window of one point is 1.
  void Compute(int N, double beta);
  double GetValue(int i) const { return Coefficients[i]; }

  int ComputeCount() const { return Computations; }

 private:
  int Computations = 0;
};

class TTimeGate {
 public:
  std::vector<TComplex> Response;
  int KernelLength = 0;
  double Width = 0.0;
  double Centre = 0.0;
  double Beta = 0.0;
  TKaiserWindow Window;

  // The gate response on N points for a kernel of L points (L odd), window
  // Beta and relative width; nothing when all five inputs repeat.
  void Compute(int N, int L, double beta, double centre, double width);
  TComplex GetValue(int i) const { return Response[i]; }

  int ComputeCount() const { return Computations; }

 private:
  int Computations = 0;
};
