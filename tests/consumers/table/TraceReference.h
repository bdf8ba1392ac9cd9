#pragma once
// A plain model of what a user reads from a trace, written from the
// README's rules and nothing else: the displayed values of every format,
// what the curve reads between points, and the searches, figures, tests
// and settings a user takes from it, and averaging. Each is a short loop
// over the displayed values; nothing here calls the program's search,
// statistics, limit, interpolation or format code. The consumer table
// holds the program to it.
//
// The rules it follows, in the README's words where they are stated:
//   - No data is NaN, an infinite value +-inf (the predicates below, the
//     table's own: a change of the program's cannot move the expectations
//     with it); the remote roads carry them as 9.91E37 and +-9.9E37.
//     Nothing is taken
//     from a point without data; an infinite value is a value (+inf a
//     maximum, -inf a minimum; -inf is no maximum and +inf no minimum).
//   - Between two points the curve reads the straight line between their
//     displayed values; a phase the short way round its circle (half a
//     turn apart, to within a millionth of a degree: the straight line,
//     which stays inside the range the format shows); beside an infinite value the
//     nearer point's value (a tie at the middle takes the lower stimulus);
//     beside a point without data no data. On a point, its value.
//   - The points of a range are the grid points within it; a range end
//     between two points is no point of it. Figures over a range read its
//     ends as a marker reads the curve there.
//   - A level is crossed only where the curve reads it: between two finite
//     values, or on a finite value equal to it.
// Where the README says nothing (a reading of zero while averaging, a zero
// value in a smoothing window, the band the ripple lines draw), the model
// says what it takes where it is used.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Complex.h"

namespace trace_reference {

// --- What a value can be -------------------------------------------------------
// No data is NaN; an infinite value +-inf (a complex one: an infinite part
// and no part without data, its angle none). Written with std::isnan and
// std::isinf alone.
inline constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr TComplex kComplexNoData{kNoData, kNoData};
inline constexpr TComplex kComplexInfinity{kInfinity, 0.0};
inline bool IsNoData(double v) { return std::isnan(v); }
inline bool IsNoData(const TComplex& v) { return std::isnan(v.re) || std::isnan(v.im); }
inline bool IsInfinite(double v) { return std::isinf(v); }
inline bool IsInfinite(const TComplex& v) {
  return !std::isnan(v.re) && !std::isnan(v.im) && (std::isinf(v.re) || std::isinf(v.im));
}
inline bool HasData(double v) { return !std::isnan(v); }
inline bool HasData(const TComplex& v) { return !std::isnan(v.re) && !std::isnan(v.im); }
inline bool IsFinite(double v) { return !std::isnan(v) && !std::isinf(v); }
inline bool IsFinite(const TComplex& v) { return IsFinite(v.re) && IsFinite(v.im); }

// The remote roads (SCPI text and blocks, the automation bus): +-9.9E37 is
// +-infinity and 9.91E37 no data, within a millionth either way (a REAL32
// block carries them in single precision, a client may print fewer digits).
inline constexpr double kRemoteInfinity = 9.9e37, kRemoteNoData = 9.91e37;
inline double ToRemote(double v) {
  if (std::isnan(v)) return kRemoteNoData;
  if (std::isinf(v)) return v > 0 ? kRemoteInfinity : -kRemoteInfinity;
  return v;
}
inline double FromRemote(double v) {
  if (std::fabs(std::fabs(v) - kRemoteNoData) <= 1e-6 * kRemoteNoData) return kNoData;
  if (std::fabs(std::fabs(v) - kRemoteInfinity) <= 1e-6 * kRemoteInfinity) return v > 0 ? kInfinity : -kInfinity;
  return v;
}

// The displayed values of a trace: per point its stimulus (ascending) and
// its value (NaN no data, +-inf infinite); Phase: a phase in
// (-180, 180], read the short way round between points.
struct TCurve {
  std::vector<double> X, Y;
  bool Phase = false;
  size_t Count() const { return X.size(); }
};

// The step a phase curve takes from y0 to y1 (degrees): the short way
// round, into (-180, 180]; two phases half a turn apart (within a
// millionth of a degree) take the straight step.
double PhaseStep(double y0, double y1);

// Whether stimulus x stands on point i (within rounding of its stimulus).
bool OnPoint(const TCurve& c, size_t i, double x);
// What a marker reads at x (a limit segment's end too): x is taken into the
// axis first, as a marker is. Of two points on one stimulus (a frequency
// measured twice, on touching segments) the first.
double ReadAt(const TCurve& c, double x);
// The points of [a, b] (a <= b), in order: of a frequency measured twice
// an end names the first point (the range starts there, and ends there).
std::vector<size_t> PointsIn(const TCurve& c, double a, double b);
// The points under a limit or ripple segment from a to b: every point whose
// stimulus lies in [a, b] (a line stands over frequencies: both points of a
// frequency measured twice at its end).
std::vector<size_t> PointsUnder(const TCurve& c, double a, double b);

// --- Searches ---------------------------------------------------------------
// Each gives the stimulus it finds, or nothing. [a, b]: the search range
// (the whole axis without one).

// The largest (maximum) or smallest value among the range's points with
// data; the leftmost of equal ones.
std::optional<double> Extreme(const TCurve& c, bool maximum, double a, double b);
// The same as a point (its index).
std::optional<size_t> ExtremePoint(const TCurve& c, bool maximum, double a, double b);

// Peaks of sign (+1 maxima, -1 minima) standing out by more than excursion:
// the candidates are the range's points with data; a run of equal values is
// one candidate at its first point; a candidate is a peak when the values
// fall away from it on each side (to where they turn back, or to the
// range's end) by more than excursion. A candidate at the range's end (a
// run reaching it) has its inner side alone. The indexes, in order.
std::vector<size_t> Peaks(const TCurve& c, int32_t sign, double excursion, double a, double b);
// polarity: 0 maxima, 1 minima, 2 both. Left / right: the nearest peak
// strictly left / right of x (both: of the two nearest, the nearer, the
// minimum where they stand as near); nearest: the nearer of the peaks left
// of or on x and right of it (the right one where as near); highest: the
// greatest value (minima: smallest; both: greatest magnitude), the leftmost
// of equal ones.
std::optional<double> PeakLeft(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b);
std::optional<double> PeakRight(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b);
std::optional<double> PeakNearest(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b);
std::optional<double> PeakHighest(const TCurve& c, int32_t polarity, double excursion, double a, double b);
// Every peak of the range (both polarities: by stimulus), and the analysis's
// extreme peak among them: the greatest value (minima: the smallest).
std::vector<size_t> AllPeaks(const TCurve& c, int32_t polarity, double excursion, double a, double b);
std::optional<size_t> ExtremePeak(const TCurve& c, int32_t polarity, double excursion, double a, double b);

// Crossings of level (transition 0 rising, 1 falling, 2 either) along the
// curve (a phase the short way round, to and from the edge where it crosses
// +-180 degrees) from x towards a bound, the first one strictly beyond x;
// nearest: of the first on each side (the one on x counts), the nearer, the
// right one where as near.
std::optional<double> CrossingLeft(const TCurve& c, int32_t transition, double level, double x, double a, double b);
std::optional<double> CrossingRight(const TCurve& c, int32_t transition, double level, double x, double a, double b);
std::optional<double> CrossingNearest(const TCurve& c, int32_t transition, double level, double x, double a, double b);
// Every crossing of [a, b] from a up, each once.
std::vector<double> AllCrossings(const TCurve& c, int32_t transition, double level, double a, double b);

// The bandwidth of the marker functions: type 0 band-pass, 1 notch; ref 0
// the maximum, 1 the active marker at marker, 2 the minimum; level the
// offset from the reference value. Found: both edges; Reference: the
// value it measured from (no data where none).
struct TBandwidth {
  bool Found = false;
  double Left = 0.0, Right = 0.0, Reference = 0.0;
};
TBandwidth Bandwidth(const TCurve& c, int32_t type, int32_t ref, double level, double marker);

// --- Figures -------------------------------------------------------------------
// Over [a, b] (taken into the axis, ordered): the values read at both ends
// and every point strictly between them, those with data; over the whole
// trace: every point with data. The extremes' stimuli: the leftmost of
// equal ones. An infinite value is a value (the mean follows it; the
// deviation of values one of which is infinite is infinite). No data where
// nothing has data.
struct TStatistics {
  double Min = 0.0, MinAt = 0.0, Max = 0.0, MaxAt = 0.0, Mean = 0.0, Deviation = 0.0;
};
TStatistics Statistics(const TCurve& c);
TStatistics Statistics(const TCurve& c, double a, double b);
// The flatness over [a, b]: the line through the values read at its ends
// (an end reading no data moves in to the range's nearest point with
// data), and the points between; no slope nor deviations through an
// infinite end.
struct TFlatness {
  double Stimulus = 0.0, Value = 0.0, LineStart = 0.0, LineStop = 0.0, Rise = 0.0, Above = 0.0, Below = 0.0;
};
TFlatness Flatness(const TCurve& c, double a, double b);
// RF filter figures: the passband's smallest value (loss) and its spread
// (ripple), the stopband's largest value less the loss (rejection).
struct TFilter {
  double Loss = 0.0, Ripple = 0.0, Rejection = 0.0;
};
TFilter Filter(const TCurve& c, double passLow, double passHigh, double stopLow, double stopHigh);

// --- Tests -----------------------------------------------------------------------
inline constexpr int32_t kPass = 1, kFail = 0, kNoVerdict = -1;

// A limit segment as the test uses it (offsets added): type 1 lower, 2 upper.
struct TLimitSegment {
  double Beg = 0.0, End = 0.0, BegValue = 0.0, EndValue = 0.0;
  int32_t Type = 0;
};
// The test compares every point with data of each segment, and each
// segment end within the axis as the curve reads it there; an infinite
// value beyond a line fails. Failing: every stimulus where it failed,
// ascending, each once.
struct TLimitOutcome {
  int32_t Verdict = kNoVerdict;
  std::vector<double> Failing;
  // Per point: whether it failed (two points on one stimulus each their own).
  std::vector<bool> FailingPoint;
};
TLimitOutcome LimitTest(const TCurve& c, const std::vector<TLimitSegment>& segments);
// A row per point and per segment end between two points, in stimulus
// order: result (1 pass, 0 fail as the test judged it there, -1 no segment,
// no data where the curve reads none under a segment), the upper and the
// lower limit there (a later segment's over an earlier one's; no data where
// no segment sets one).
struct TLimitPoint {
  double Stimulus = 0.0, Result = -1.0, Upper = 0.0, Lower = 0.0;
};
std::vector<TLimitPoint> LimitReport(const TCurve& c, const std::vector<TLimitSegment>& segments);

// A ripple segment: its samples are the values read at its ends (those on
// the grid) and its points; its ripple their spread, which the report
// flags above the limit (an infinite value: a ripple that is no finite
// number). The verdict: fail where a sample lies farther from its
// segment's mean than half the segment's limit (beside an infinite mean
// every sample does), pass where a segment had a value and none fails.
struct TRippleSegment {
  double Beg = 0.0, End = 0.0, Limit = 0.0;
};
struct TRippleOutcome {
  int32_t Verdict = kNoVerdict;
  std::vector<double> Ripple;  // per segment (no data without a value)
  std::vector<double> Fails;   // per segment the report's flag 1 / 0 (no data without a value)
  std::vector<double> Mean;    // per segment, the middle of its drawn band
};
TRippleOutcome RippleTest(const TCurve& c, const std::vector<TRippleSegment>& segments);

// --- Formats -----------------------------------------------------------------------
// The program's format codes: 0 log magnitude, 1 phase, 2 expanded phase,
// 3 group delay, 4 SWR, 5 real, 6 imaginary, 7 linear magnitude, 8 Smith
// (lin), 9 Smith (log), 10 Smith (re/im), 11 Smith (R+jX), 12 Smith (G+jB),
// 13 polar (lin), 14 polar (log), 15 polar (re/im), 17 cable loss.
// The read-out pair of every point (a scalar format: its value and 0) of
// the values v at frequencies f (MHz), after the conversion (-1 none, 0
// impedance, 1 admittance, 2 inverse, 3 conjugate) in a 50 ohm system.
std::vector<TComplex> Readouts(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t format,
                               int32_t conversion = -1);
// The displayed values: the first number of each read-out pair, at the
// grid's stimuli (the group delay at DelayStimuli); the phase read the
// short way round.
TCurve CurveOf(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t format, int32_t conversion = -1);
// A value converted (see Readouts).
TComplex Converted(const TComplex& v, int32_t conversion);
// The group delay (ns) of the points i and j, no data without a phase at
// either or without a frequency step.
double DelayOf(const std::vector<double>& f, const std::vector<TComplex>& v, size_t i, size_t j);

// --- Where a group delay stands -------------------------------------------------------
// A delay stands where it is measured, at the middle of its pair: the
// stimulus of point i >= 1 is the middle of frequencies i - 1 and i; point
// 0, which shows the first pair's delay, stands at the first frequency.
std::vector<double> DelayStimuli(const std::vector<double>& f);
// The delay (ns) of each pair (DelayOf: -dphase / (2 pi df), the phase
// step taken the short way round; a step of exactly half a turn keeps the
// sign it has), per point as the format shows it (point 0 the first
// pair's): no data where either point of the pair has no angle (no data,
// infinite, zero) or the pair no frequency step.
std::vector<double> PairDelays(const std::vector<double>& f, const std::vector<TComplex>& v);

// --- Arithmetic on values, as a user reads it ---------------------------------------
// Quotients by zero are infinite; what has no value (infinity less itself,
// infinity by zero) no data.
TComplex Divided(const TComplex& a, const TComplex& b);
TComplex Multiplied(const TComplex& a, const TComplex& b);
TComplex Added(const TComplex& a, const TComplex& b);
// The difference of two read values (a relative marker): no data where
// either has none or both hold the same infinity.
double Difference(double a, double b);

// --- Averaging ---------------------------------------------------------------------
// The readings of every sweep of a point in order (no data: the point was
// not reached or read nothing): each point holds the mean of the readings
// it took since averaging started, up to factor of them, then each new one
// enters with the weight 1 / (factor + 1). A reading without data, or no
// finite number, adds nothing; a reading of zero (which no analyzer gives:
// it reads nothing at all) starts the point again, as does any reading
// after one. No data where none was taken.
std::vector<TComplex> Averaged(const std::vector<std::vector<TComplex>>& sweeps, int32_t factor);

// --- Time domain -------------------------------------------------------------------
// The time domain of values v swept on a linear grid of N frequencies f
// (MHz), each a plain sum over the points:
//   - the transform into N time points over the window [start, stop] (ns),
//     point k at the time t_k = start + k (stop - start) / (N - 1), each
//     x(t_k) = sum_n S[n] exp(j 2 pi t_k (n + d) / T):
//       response 0, the band-pass impulse: S[n] = v[n] w[n] / sum(w), w the
//       Kaiser window of N points with beta, T = (N - 1) / span (the
//       period of the grid's response), d = N f_0 / span;
//       responses 1 and 2, the low-pass impulse and step: the values stand
//       for the harmonics (n + 1) f_last / N, mirrored as their conjugates
//       to the negative ones, the first value's real part x0 at 0 Hz; the
//       window has 2N + 1 points, T = N / f_last, d = -N. The impulse
//       divides by the window's sum; the step divides each harmonic by
//       j 2 pi (n + 1), takes half of x0 at 0 Hz, and adds the ramp
//       t_k x0 / T.
//   - the time gate over [start, stop] (ns), type 0 band-pass (keeps the
//     window), 1 notch (removes it), shape 0..3 (minimum, normal, wide,
//     maximum): the values turned to put the gate's centre at time 0,
//     mirrored into 2N (v reversed, then v), taken into time by the inverse
//     transform of 2N points, multiplied by the gate's response and taken
//     back (divided by 2N, turned back). The gate's response: a sinc of the
//     gate's width relative to T (the notch: its complement, centred half
//     a period on), weighted by the Kaiser window of L points (shape: beta
//     3, 6, 5.5, 7; L the nearest odd number below N, N / 2, N / 4 times
//     N), placed at the middle of 2N points, taken into time and scaled
//     to magnitude 1 at time 0.
// Every time value reads every point: no data at any point leaves every
// value without data; an infinite value (none without data), every value
// infinite.
// The time axis (ns) a user reads: point k where the transform puts it, at
// t_k = start + k (stop - start) / (N - 1) (a single point at the start).
std::vector<double> Kaiser(size_t n, double beta);
std::vector<TComplex> Transformed(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t response,
                                  double beta, double start, double stop);
std::vector<TComplex> Gated(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t type,
                            int32_t shape, double start, double stop);
std::vector<double> TimeAxis(size_t n, double start, double stop);
// The transform's window of a new trace (ns): -10 to 10 ns, within the
// limits of the grid's period T, start below stop by at least 1 ns.
std::pair<double, double> NewTimeWindow(const std::vector<double>& f);

}  // namespace trace_reference
