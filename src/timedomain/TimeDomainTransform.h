#pragma once
// The time-domain computations of a trace on its frequency grid: the time
// limits, gating (keep or remove a time window and return to frequency),
// the transform into N time points over a chosen window, and the cable-loss
// correction of time points. A trace and its memory traces call the same
// functions with their own settings and work objects, so the same settings
// and data give the same values.
#include <vector>

#include "core/Complex.h"
#include "timedomain/KaiserWindow.h"

// Time-domain settings of a trace (seconds where a time).
struct TTimeDomainSettings {
  double TransformStart = -1e-8;
  double TransformStop = 1e-8;
  int ResponseType = 0;  // 0 band-pass impulse, 1 low-pass impulse, 2 low-pass step
  double Beta = 6.0;
  double GatingStart = -1e-8;
  double GatingStop = 1e-8;
  int GatingType = 0;   // 0 band-pass (keep), 1 notch (remove)
  int GatingShape = 1;  // 0 MIN, 1 NORM, 2 WIDE, 3 MAX
};

// The frequency grid the data lies on, in MHz.
struct TFrequencyGrid {
  double StartMHz = 0.0;
  double StopMHz = 0.0;
  const double* FrequencyMHz = nullptr;  // one frequency per point
  int Count = 0;
  double SpanMHz() const { return StopMHz - StartMHz; }
};

// The objects a trace keeps between recalculations, by reference: the
// transform's window, the gate, the weighted spectrum S and the chirp-z
// scratch Y and V (Y also holds the gate's working buffer).
struct TTimeDomainWork {
  TKaiserWindow& Window;
  TTimeGate& Gate;
  std::vector<TComplex>& S;
  std::vector<TComplex>& Y;
  std::vector<TComplex>& V;
};

// The same objects owned together, for a user that keeps no fields of its own.
struct TTimeDomainStore {
  TKaiserWindow Window;
  TTimeGate Gate;
  std::vector<TComplex> S;
  std::vector<TComplex> Y;
  std::vector<TComplex> V;
  TTimeDomainWork Work() { return {Window, Gate, S, Y, V}; }
};

// Kernel window Beta and kernel length factor of the gate shapes; a shape
// outside 0..3 is treated as NORM.
double GateShapeBeta(int shape);
double GateShapeFactor(int shape);
// The odd kernel length of a gate over n frequency points.
int GateKernelLength(int n, int shape);

// The period T = (N - 1) / (span * 1e6) of a linear grid (s); +/-T are the
// time limits. A zero span (|span| <= 1e-12) gives the limits +/-1e5 s.
double GetMinTime(int pointCount, double spanMHz);
double GetMaxTime(int pointCount, double spanMHz);

// Gates the N values at in into out (both N entries, may be the same).
// Without a time axis (fewer than two points or a zero span) out is a copy.
void ApplyGating(const TTimeDomainSettings& s, const TFrequencyGrid& grid, const TComplex* in, TComplex* out,
                 const TTimeDomainWork& work);

// The step between the N time points of a transform window from start to
// stop (seconds, or any unit of time or distance): the first point lies at
// the start and the last at the stop. 0 for fewer than two points (a single
// point lies at the start).
double TransformTimeStep(int pointCount, double start, double stop);

// Transforms the N values of in into N time points from TransformStart to
// TransformStop, point k at TransformStart + k x TransformTimeStep; out is
// resized to N and may be in itself. Without a time axis the time points
// are zero. A response type outside 0..2 transforms as the band-pass
// impulse.
//   band-pass   the windowed sum over the measured frequencies themselves:
//               a reflection G delayed by tau reads G at tau;
//   low-pass    the measured points as the harmonics of a grid from 0 Hz
//               (mirrored as conjugates), with the value at 0 Hz
//               extrapolated from the two lowest points; the impulse of a
//               flat spectrum G has the height G;
//   step        the running integral of the low-pass impulse from half a
//               period before 0: 0 before a reflection, G after it,
//               wherever it lies within half a period.
void ApplyTransform(const TTimeDomainSettings& s, const TFrequencyGrid& grid, const std::vector<TComplex>& in,
                    std::vector<TComplex>& out, const TTimeDomainWork& work);

// The cable's mean loss over the grid (dB/m) from its loss at a reference
// frequency (MHz) with the exponent 0.6; the loss itself for a reference 0.
double GetCableLoss(const TFrequencyGrid& grid, double cableLoss, double cableLossFrequencyMHz);

// The amplitude factor of time point i of N over the transform window (at
// the time the transform gives that point) for the one-way distance at the
// velocity factor and a loss in dB/m.
double GetCableLossFactor(int i, int pointCount, double transformStart, double transformStop, double velocityFactor,
                          double meanCableLoss);
