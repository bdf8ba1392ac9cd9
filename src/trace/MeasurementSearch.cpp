// Searches on a trace's displayed values: maximum and minimum, peaks,
// level crossings, the bandwidth searches of the marker functions, and the
// conversions between a stimulus and a relative place (0..1) on the axis.
//
// Every search reads the trace through the axis accessors (GetStimulus,
// GetValue, GetPointIndex, InterpolateValue), returns true when it found
// something and writes its outputs only then.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "channel/Range.h"
#include "core/NoData.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

using trace_math::SameValue;

namespace {

// A search range: start below stop, and not the same value (NaN fails).
bool ValidRange(double start, double stop) { return start < stop && !SameValue(start, stop); }

// The displayed values of a trace as GetValue reads them, for the walks
// over many points: a scalar format reads the real parts of the buffer
// GetValue would pick for every point; any other trace reads the values
// the trace keeps for its current data (each point computed once).
struct TValues {
  const TComplex* Direct = nullptr;
  const double* Kept = nullptr;
  double operator[](int32_t i) const { return Direct ? Direct[i].re : Kept[i]; }
};

TValues ScalarValues(const TMeasurement& t) {
  TValues v;
  if (t.TraceFormat < 8 || t.TraceFormat > 15) {
    if (t.HoldType == 0) {
      v.Direct = t.DisplayData.data();
      return v;
    }
    if (t.HoldData.size() >= t.DisplayData.size()) {
      v.Direct = t.HoldData.data();
      return v;
    }
  }
  v.Kept = t.DisplayedValues();
  return v;
}

// GetValue of point i (0..N-1).
inline double ValueAt(const TMeasurement&, const TValues& values, int32_t i) { return values[i]; }

// The real parts of a buffer of pairs, read as an array.
struct TRealParts {
  const TComplex* P;
  double operator[](int32_t i) const { return P[i].re; }
};

// Calls walk with the displayed values of ScalarValues as a plain array
// reader (TRealParts or const double*), so that the walks over many points
// are compiled once for each and ask no question per point.
template <class Walk>
auto WithValues(const TMeasurement& t, Walk&& walk) {
  const TValues v = ScalarValues(t);
  return v.Direct ? walk(TRealParts{v.Direct}) : walk(v.Kept);
}

// Of two finds on either side of a position, the one to take: the left one
// only where it lies nearer. Two at the same distance in stimulus are as
// near, whatever the rounding of their relative positions (0.6 - 0.4 and
// 0.8 - 0.6 differ in the last bit), so the right one is taken then.
double Nearer(double position, double left, double right) {
  const double l = std::fabs(left - position), r = std::fabs(right - position);
  return l < r && !SameValue(l, r) ? left : right;
}

}  // namespace

int32_t TMeasurement::SearchPoints() const { return static_cast<int32_t>(DisplayData.size()); }

// --- Relative position -------------------------------------------------------

double TMeasurement::PositionOfStimulus(double x) const {
  const int32_t n = SearchPoints();
  if (n <= 0) return 0.0;
  const double first = GetStimulus(0);
  const double last = GetStimulus(n - 1);
  if (!(x >= first)) x = first;  // NaN too
  if (x > last) x = last;
  switch (Range ? Range->SweepMode : 0) {
    case 0:
    case 4:
      if (SameValue(last - first, 0.0)) return 0.5;
      return (x - first) / (last - first);
    case 1:
      if (SameValue(first, 0.0) || SameValue(last, 0.0) || SameValue(first, last)) return 0.0;
      return std::log(x / first) / std::log(last / first);
    default:
      return 0.5;
  }
}

double TMeasurement::StimulusAtPosition(double p) const {
  const int32_t n = SearchPoints();
  if (n <= 0) return 0.0;
  const double first = GetStimulus(0);
  const double last = GetStimulus(n - 1);
  if (!(p >= 0.0)) p = 0.0;
  if (p > 1.0) p = 1.0;
  switch (Range ? Range->SweepMode : 0) {
    case 0:
    case 4:
      return first + (last - first) * p;
    case 1:
      if (SameValue(first, 0.0)) return 0.0;
      return first * std::exp2(std::log2(last / first) * p);
    default:
      return first;
  }
}

// --- Maximum and minimum -------------------------------------------------------

void TMeasurement::PointsWithin(double start, double stop, int32_t& first, int32_t& last) const {
  const int32_t n = SearchPoints();
  first = std::max(GetPointIndex(start), 0);
  last = std::min(GetPointIndex(stop), n - 1);
  // The nearest point to an end may lie outside the range: a point there
  // is no point of the range.
  const double tolerance = 1e-9 * std::max(std::fabs(stop - start), 1e-12);
  if (first < n && GetStimulus(first) < start - tolerance) ++first;
  if (last >= 0 && GetStimulus(last) > stop + tolerance) --last;
}

namespace {

// The walk of ExtremeIndex over values[first..last] (within the trace):
// the extreme value first, in four interleaved walks that do not wait for
// each other, then the first point that holds it, which is the point a
// single walk keeping only a strictly better value would end on (the
// leftmost of equal extremes). A value that is not a number never wins:
// a comparison with NaN is false.
template <class Values>
int32_t ExtremeOf(const Values& values, bool maximum, int32_t first, int32_t last) {
  // Minus infinity is no maximum (every value of the range is -inf, the
  // level of nothing everywhere), plus infinity no minimum; an infinite
  // value of the other sign is one (a -inf dB notch is the deepest point).
  const double none = maximum ? -kInfinity : kInfinity;
  double e0 = none, e1 = none, e2 = none, e3 = none;
  const auto take = [maximum](double& e, double v) {
    if (maximum)
      e = v > e ? v : e;
    else
      e = v < e ? v : e;
  };
  int32_t i = first;
  for (; i + 3 <= last; i += 4) {
    take(e0, values[i]);
    take(e1, values[i + 1]);
    take(e2, values[i + 2]);
    take(e3, values[i + 3]);
  }
  for (; i <= last; ++i) take(e0, values[i]);
  take(e0, e1);
  take(e2, e3);
  take(e0, e2);
  if (e0 == none) return -1;  // no data, or only the infinity that is none
  for (i = first; i <= last; ++i)
    if (values[i] == e0) return i;
  return -1;
}

}  // namespace

int32_t TMeasurement::ExtremeIndex(bool maximum, int32_t first, int32_t last) const {
  first = std::max(first, 0);
  last = std::min(last, SearchPoints() - 1);
  if (first > last) return -1;
  // A scalar format reads its values straight from the buffer GetValue reads.
  return WithValues(*this, [&](const auto& values) { return ExtremeOf(values, maximum, first, last); });
}

bool TMeasurement::SearchMaxMin(bool maximum, double& position, double start, double stop) const {
  if (!ValidRange(start, stop) || SearchPoints() <= 0) return false;
  int32_t first = 0, last = -1;
  PointsWithin(start, stop, first, last);
  const int32_t best = ExtremeIndex(maximum, first, last);
  if (best < 0) return false;
  position = PositionOfStimulus(GetStimulus(best));
  return true;
}

// --- Level crossings -------------------------------------------------------------

namespace {

// Whether the segment (vl at the left, vr at the right) crosses level in the
// direction asked; the end nearer the walk's start may equal the level.
bool Crosses(int32_t transition, bool leftWalk, double vl, double vr, double level) {
  const bool positive = leftWalk ? (vl < level && level <= vr) : (vl <= level && level < vr);
  const bool negative = leftWalk ? (vl > level && level >= vr) : (vl >= level && level > vr);
  switch (transition) {
    case 0:
      return positive;
    case 1:
      return negative;
    case 2:
      return positive || negative;
    default:
      return false;
  }
}

double CrossingAt(double sl, double vl, double sr, double vr, double level) {
  if (SameValue(vl, vr)) return (sl + sr) * 0.5;
  return sl + (level - vl) / (vr - vl) * (sr - sl);
}

// The crossing of one segment of the walk into x. A segment with an end
// without data crosses nothing. A segment with an infinite end is no line
// the level could cross part way (the trace reads the nearer point's value
// on each side, a jump): it crosses only where its finite end lies on the
// level, at that end. A crossing at the stimulus pass (the marker a side
// search starts from, within the rounding of a stimulus; NaN: none) is
// passed over.
bool LineCrossing(int32_t transition, bool leftWalk, double sl, double vl, double sr, double vr, double level,
                  double pass, double& x) {
  if (!Crosses(transition, leftWalk, vl, vr, level)) return false;  // no data never crosses
  double at;
  if (IsFinite(vl) && IsFinite(vr)) {
    at = CrossingAt(sl, vl, sr, vr, level);
  } else if (IsFinite(vl) && SameValue(vl, level)) {
    at = sl;
  } else if (IsFinite(vr) && SameValue(vr, level)) {
    at = sr;
  } else {
    return false;
  }
  if (SameValue(at, pass)) return false;
  x = at;
  return true;
}

// The same on the curve between two phases as it is drawn: a phase that
// goes the short way round across +-180 degrees runs to one edge and
// comes in from the other (TMeasurement::CurveBends), and the jump
// between the edges crosses no level. The stretch nearer the walk's start
// is looked at first.
bool PhaseCrossing(int32_t transition, bool leftWalk, double sl, double vl, double sr, double vr, double level,
                   double pass, double& x) {
  TMeasurement::TCurveBend b[2];
  if (!IsFinite(vl) || !IsFinite(vr) || trace_math::PhaseStaysInside(vl, vr) ||
      TMeasurement::CurveBends(true, sl, vl, sr, vr, b) != 2)
    return LineCrossing(transition, leftWalk, sl, vl, sr, vr, level, pass, x);
  if (leftWalk)
    return LineCrossing(transition, true, b[1].S, b[1].V, sr, vr, level, pass, x) ||
           LineCrossing(transition, true, sl, vl, b[0].S, b[0].V, level, pass, x);
  return LineCrossing(transition, false, sl, vl, b[0].S, b[0].V, level, pass, x) ||
         LineCrossing(transition, false, b[1].S, b[1].V, sr, vr, level, pass, x);
}

// The crossing of one segment of a walk: a straight line but between two
// phases.
inline bool SegmentCrossing(bool phase, int32_t transition, bool leftWalk, double sl, double vl, double sr,
                            double vr, double level, double pass, double& x) {
  return phase ? PhaseCrossing(transition, leftWalk, sl, vl, sr, vr, level, pass, x)
               : LineCrossing(transition, leftWalk, sl, vl, sr, vr, level, pass, x);
}

// The stimuli of a trace's points as GetStimulus reads them, for the walks
// from point to point: straight from the channel's grid where it holds them.
class TStimuli {
 public:
  explicit TStimuli(const TMeasurement& t) : M(t), Grid(t.FrequencyGrid()) {}
  double operator[](int32_t i) const { return Grid ? Grid[i].Frequency : M.GetStimulus(i); }

 private:
  const TMeasurement& M;
  const TParamPoint* Grid;
};

}  // namespace

bool TMeasurement::FindCrossingLeft(int32_t transition, double& x, double level, double lower, double upper,
                                    bool besideX) const {
  if (SearchPoints() <= 0 || transition < 0 || transition > 2 || IsNoData(x) || IsNoData(lower) ||
      IsNoData(upper)) {
    return false;
  }
  double sr = std::min(x, upper);
  // A walk that starts below its lower bound has nothing to walk: the
  // stretch between the start and the bound lies outside the range (and
  // would be walked the wrong way round).
  if (sr < lower) return false;
  const double pass = besideX ? x : kNoData;
  double vr = InterpolateValue(sr);
  int32_t i = GetPointIndex(sr);
  const int32_t m = GetPointIndex(lower);
  const TValues direct = ScalarValues(*this);
  const TStimuli stimuli(*this);
  const bool phase = TraceFormat == FormatPhase;
  for (; i >= m; --i) {
    const double sl = i > m ? stimuli[i] : lower;
    const double vl = i > m ? ValueAt(*this, direct, i) : InterpolateValue(lower);
    if (SegmentCrossing(phase, transition, true, sl, vl, sr, vr, level, pass, x)) return true;
    sr = sl;
    vr = vl;
  }
  return false;
}

bool TMeasurement::FindCrossingRight(int32_t transition, double& x, double level, double lower, double upper,
                                     bool besideX) const {
  if (SearchPoints() <= 0 || transition < 0 || transition > 2 || IsNoData(x) || IsNoData(lower) ||
      IsNoData(upper)) {
    return false;
  }
  double sl = std::max(x, lower);
  // A walk that starts past its upper bound fails at once, also when the
  // start and the bound lie between the same two points.
  if (sl > upper) return false;
  const double pass = besideX ? x : kNoData;
  double vl = InterpolateValue(sl);
  int32_t i = GetPointIndex(sl) + 1;
  const int32_t m = GetPointIndex(upper);
  const TValues direct = ScalarValues(*this);
  const TStimuli stimuli(*this);
  const bool phase = TraceFormat == FormatPhase;
  // The points after x up to the one at or before the upper bound, then the
  // bound itself: point m is a vertex too when it lies below the bound (the
  // chain would otherwise cut the corner from point m - 1 to the bound).
  for (; i <= m + 1; ++i) {
    double sr, vr;
    if (i <= m) {
      sr = stimuli[i];
      if (!(sr < upper)) continue;  // the bound itself comes last
      vr = ValueAt(*this, direct, i);
    } else {
      sr = upper;
      vr = InterpolateValue(upper);
    }
    if (SegmentCrossing(phase, transition, false, sl, vl, sr, vr, level, pass, x)) return true;
    sl = sr;
    vl = vr;
  }
  return false;
}

bool TMeasurement::SearchTargetLeft(const TMarkerSearchSettings& marker, double& position, double start,
                                    double stop, bool besideX) const {
  double x = StimulusAtPosition(position);
  if (!FindCrossingLeft(marker.TargetTrans, x, marker.TargetValue, start, stop, besideX)) return false;
  position = PositionOfStimulus(x);
  return true;
}

bool TMeasurement::SearchTargetRight(const TMarkerSearchSettings& marker, double& position, double start,
                                     double stop, bool besideX) const {
  double x = StimulusAtPosition(position);
  if (!FindCrossingRight(marker.TargetTrans, x, marker.TargetValue, start, stop, besideX)) return false;
  position = PositionOfStimulus(x);
  return true;
}

bool TMeasurement::SearchTarget(const TMarkerSearchSettings& marker, double& position, double start,
                                double stop) const {
  double left = position, right = position;
  const bool l = SearchTargetLeft(marker, left, start, stop);
  const bool r = SearchTargetRight(marker, right, start, stop);
  if (!l && !r) return false;
  if (l && r) {
    position = Nearer(position, left, right);
  } else {
    position = l ? left : right;
  }
  return true;
}

// --- Peaks ---------------------------------------------------------------------------

namespace {

// The points first..last of a range (within the trace) read for the peaks
// of a sign: a peak is a maximum of u = sign x value. The points without
// data are passed over, as if the range held only the others.
//
// A point is a peak where it stands above the point before it and not
// below the one after it (a plateau counts at its first point), and each
// of its sides falls away from it by more than the excursion down to where
// it turns back up or to the range's end. The range's end point has no
// side beyond it, and neither has a plateau that runs flat to the range's
// end; a point with no side at all is no peak. u - u[side] is no number
// where both are the same infinity: no peak.
//
// The scans carry the side they come from along (its low, as they pass
// it) and walk the other side only at a point that rises above both its
// neighbours and stands out on the side already known.
template <class Values>
class TPeakRange {
 public:
  TPeakRange(const Values& values, int32_t sign, double excursion, int32_t first, int32_t last)
      : V(values), Sign(sign), Excursion(excursion), First(first), Last(last) {}

  // Calls found(i) for each peak from point i on, in order, until it
  // returns true.
  template <class Found>
  void ScanRight(int32_t i, const Found& found) const {
    i = AtOrAfter(std::max(i, First));
    if (i > Last) return;
    double u = U(i);
    int32_t before = Before(i);
    double uBefore = before >= First ? U(before) : 0.0;
    // The low of the climb to i: the first of the points up to i that
    // each stand not below the one before.
    double climbLow = u;
    if (before >= First && uBefore <= u) climbLow = FallLeft(before, uBefore);
    for (;;) {
      const int32_t after = After(i);
      const bool hasAfter = after <= Last;
      const double uAfter = hasAfter ? U(after) : 0.0;
      const bool hasLeft = before >= First;
      if ((!hasLeft || (uBefore < u && u - climbLow > Excursion)) && (!hasAfter || uAfter <= u) &&
          RightStandsOut(u, after, hasLeft) && found(i))
        return;
      if (!hasAfter) return;
      // The climb goes on through the point after i where it is not lower.
      if (!(u <= uAfter)) climbLow = uAfter;
      before = i;
      uBefore = u;
      i = after;
      u = uAfter;
    }
  }

  // The same walking left from point i: found(i) for each peak at or
  // before it, the nearest first.
  template <class Found>
  void ScanLeft(int32_t i, const Found& found) const {
    i = AtOrBefore(std::min(i, Last));
    if (i < First) return;
    double u = U(i);
    int32_t after = After(i);
    double uAfter = after <= Last ? U(after) : 0.0;
    // The fall from i: the points from i on that each stand not above the
    // one before, their low, and whether the points turn back up after it
    // (else it runs to the range's end).
    double fallLow = u;
    bool turns = false;
    for (int32_t k = after; k <= Last; k = After(k)) {
      const double w = U(k);
      if (!(w <= fallLow)) {
        turns = true;
        break;
      }
      fallLow = w;
    }
    for (;;) {
      const int32_t before = Before(i);
      const bool hasLeft = before >= First;
      const double uBefore = hasLeft ? U(before) : 0.0;
      if ((!hasLeft || uBefore < u) && (after > Last || uAfter <= u)) {
        const bool hasRight = turns || fallLow < u;
        const bool right = hasRight ? u - fallLow > Excursion : hasLeft;
        if (right && (!hasLeft || u - FallLeft(before, uBefore) > Excursion) && found(i)) return;
      }
      if (!hasLeft) return;
      // The fall from the point before i goes on through i where i is not
      // higher; else it is that point alone, and turns up at i.
      if (!(u <= uBefore)) {
        fallLow = uBefore;
        turns = true;
      }
      after = i;
      uAfter = u;
      i = before;
      u = uBefore;
    }
  }

  // The first peak at or after point i, the last one at or before it; -1
  // for none.
  int32_t PeakFrom(int32_t i) const {
    int32_t peak = -1;
    ScanRight(i, [&](int32_t k) {
      peak = k;
      return true;
    });
    return peak;
  }
  int32_t PeakUpTo(int32_t i) const {
    int32_t peak = -1;
    ScanLeft(i, [&](int32_t k) {
      peak = k;
      return true;
    });
    return peak;
  }

 private:
  double U(int32_t i) const { return Sign * V[i]; }
  // The point with data after / before i in the range; Last + 1 / First - 1
  // where there is none.
  int32_t After(int32_t i) const {
    do ++i;
    while (i <= Last && IsNoData(V[i]));
    return i;
  }
  int32_t Before(int32_t i) const {
    do --i;
    while (i >= First && IsNoData(V[i]));
    return i;
  }
  // i itself where it holds data, else the point with data after / before it.
  int32_t AtOrAfter(int32_t i) const { return i <= Last && IsNoData(V[i]) ? After(i) : i; }
  int32_t AtOrBefore(int32_t i) const { return i >= First && IsNoData(V[i]) ? Before(i) : i; }
  // The low of the points from k (value w) leftwards that each stand not
  // above the one after them.
  double FallLeft(int32_t k, double w) const {
    for (int32_t j = Before(k); j >= First; j = Before(j)) {
      const double x = U(j);
      if (!(x <= w)) break;
      w = x;
    }
    return w;
  }
  // Whether the right side of a point (value u, the point with data after
  // it: after) lets it be a peak: it falls by more than the excursion, or
  // the point has no right side and a left one (hasLeft) that stood out.
  bool RightStandsOut(double u, int32_t after, bool hasLeft) const {
    double low = u;
    bool turns = false;
    for (int32_t k = after; k <= Last; k = After(k)) {
      const double w = U(k);
      if (!(w <= low)) {
        turns = true;
        break;
      }
      low = w;
    }
    if (!turns && !(low < u)) return hasLeft;
    return u - low > Excursion;
  }

  const Values V;
  const double Sign;
  const double Excursion;
  const int32_t First, Last;
};

}  // namespace

std::vector<int32_t> TMeasurement::RangePeaks(int32_t sign, double excursion, int32_t first, int32_t last) const {
  first = std::max(first, 0);
  last = std::min(last, SearchPoints() - 1);
  std::vector<int32_t> peaks;
  WithValues(*this, [&](const auto& values) {
    TPeakRange(values, sign, excursion, first, last).ScanRight(first, [&](int32_t i) {
      peaks.push_back(i);
      return false;
    });
    return 0;
  });
  return peaks;
}

int32_t TMeasurement::FindPeakIndexRight(bool positive, double position, double excursion, double start,
                                         double stop, bool besideX) const {
  if (SearchPoints() < 2 || !ValidRange(start, stop)) return -1;
  int32_t first = 0, last = -1;
  PointsWithin(start, stop, first, last);
  // The first peak of the range after the point at or before the position
  // (beside it: after the point it stands on, however near the next one).
  const double x = StimulusAtPosition(position);
  const int32_t on = besideX ? PointOn(x) : -1;
  const int32_t from = (on >= 0 ? on : GetPointIndex(x)) + 1;
  return WithValues(*this, [&](const auto& values) {
    return TPeakRange(values, positive ? 1 : -1, excursion, first, last).PeakFrom(from);
  });
}

int32_t TMeasurement::FindPeakIndexLeft(bool positive, double position, double excursion, double start,
                                        double stop, bool besideX) const {
  if (SearchPoints() < 2 || !ValidRange(start, stop)) return -1;
  int32_t first = 0, last = -1;
  PointsWithin(start, stop, first, last);
  // The last peak of the range at or before the point at or before the
  // position (that point may be the peak; beside it: before the point it
  // stands on, however near the one before); left of the first point there
  // is none.
  const double x = StimulusAtPosition(position);
  const int32_t on = besideX ? PointOn(x) : -1;
  const int32_t upTo = position < 0.0 ? -1 : on >= 0 ? on - 1 : GetPointIndex(x);
  return WithValues(*this, [&](const auto& values) {
    return TPeakRange(values, positive ? 1 : -1, excursion, first, last).PeakUpTo(upTo);
  });
}

bool TMeasurement::FindPeakRight(bool positive, double& position, double excursion, double start,
                                 double stop) const {
  const int32_t i = FindPeakIndexRight(positive, position, excursion, start, stop);
  if (i < 0) return false;
  position = PositionOfStimulus(GetStimulus(i));
  return true;
}

bool TMeasurement::FindPeakLeft(bool positive, double& position, double excursion, double start,
                                double stop) const {
  const int32_t i = FindPeakIndexLeft(positive, position, excursion, start, stop);
  if (i < 0) return false;
  position = PositionOfStimulus(GetStimulus(i));
  return true;
}

// The side peak searches by polarity; index receives the point found.
int32_t TMeasurement::SidePeak(const TMarkerSearchSettings& marker, double& position, double start, double stop,
                               bool right, bool besideX) const {
  const auto walk = [&](bool positive) {
    return right ? FindPeakIndexRight(positive, position, marker.PeakExcursion, start, stop, besideX)
                 : FindPeakIndexLeft(positive, position, marker.PeakExcursion, start, stop, besideX);
  };
  int32_t found = -1;
  switch (marker.PeakPolarity) {
    case 0:
      found = walk(true);
      break;
    case 1:
      found = walk(false);
      break;
    case 2: {
      const int32_t up = walk(true);
      const int32_t down = walk(false);
      if (up < 0 || down < 0) {
        found = up < 0 ? down : up;
        break;
      }
      const double pu = PositionOfStimulus(GetStimulus(up));
      const double pd = PositionOfStimulus(GetStimulus(down));
      // The nearer one; the negative peak when both are as near.
      found = std::fabs(pu - position) < std::fabs(pd - position) ? up : down;
      break;
    }
    default:
      return -1;
  }
  if (found >= 0) position = PositionOfStimulus(GetStimulus(found));
  return found;
}

bool TMeasurement::SearchPeakLeft(const TMarkerSearchSettings& marker, double& position, double start,
                                  double stop, bool besideX) const {
  return SidePeak(marker, position, start, stop, false, besideX) >= 0;
}

bool TMeasurement::SearchPeakRight(const TMarkerSearchSettings& marker, double& position, double start,
                                   double stop, bool besideX) const {
  return SidePeak(marker, position, start, stop, true, besideX) >= 0;
}

bool TMeasurement::SearchPeak(const TMarkerSearchSettings& marker, double& position, double start,
                              double stop) const {
  double left = position, right = position;
  const bool l = SearchPeakLeft(marker, left, start, stop);
  const bool r = SearchPeakRight(marker, right, start, stop);
  if (!l && !r) return false;
  if (l && r) {
    position = Nearer(position, left, right);
  } else {
    position = l ? left : right;
  }
  return true;
}

std::vector<int32_t> TMeasurement::PolarityPeaks(int32_t polarity, double excursion, double start,
                                                 double stop) const {
  if (SearchPoints() < 2 || !ValidRange(start, stop) || polarity < 0 || polarity > 2) return {};
  int32_t first = 0, last = -1;
  PointsWithin(start, stop, first, last);
  if (polarity != 2) return RangePeaks(polarity == 0 ? 1 : -1, excursion, first, last);
  // Both kinds in stimulus order (a point both would be is listed once).
  const std::vector<int32_t> up = RangePeaks(1, excursion, first, last);
  const std::vector<int32_t> down = RangePeaks(-1, excursion, first, last);
  std::vector<int32_t> both;
  std::set_union(up.begin(), up.end(), down.begin(), down.end(), std::back_inserter(both));
  return both;
}

bool TMeasurement::SearchMaxPeak(const TMarkerSearchSettings& marker, double& position, double start,
                                 double stop) const {
  const std::vector<int32_t> peaks = PolarityPeaks(marker.PeakPolarity, marker.PeakExcursion, start, stop);
  if (peaks.empty()) return false;
  // The highest (the lowest for negative peaks, the largest magnitude for
  // both); the first of equals.
  const TValues values = ScalarValues(*this);
  const auto height = [&](int32_t i) {
    const double v = values[i];
    return marker.PeakPolarity == 0 ? v : marker.PeakPolarity == 1 ? -v : std::fabs(v);
  };
  int32_t best = peaks.front();
  for (int32_t i : peaks)
    if (height(i) > height(best)) best = i;
  position = PositionOfStimulus(GetStimulus(best));
  return true;
}

// --- Dispatch -------------------------------------------------------------------

bool TMeasurement::SearchTrace(const TMarkerSearchSettings& marker, double& position, double start,
                               double stop) const {
  double p = position;
  bool found = true;
  switch (marker.MarkerSearch) {
    case 0:
    case 1:
      found = SearchMaxMin(marker.MarkerSearch == 0, p, start, stop);
      break;
    case 2:
      found = SearchPeak(marker, p, start, stop);
      break;
    case 3:
      found = SearchMaxPeak(marker, p, start, stop);
      break;
    // The side peak and target searches start at the marker itself,
    // however near the peak or crossing beside it lies (no step aside,
    // which would pass over one), and pass over a peak on the marker's own
    // point or a crossing at its own place.
    case 4:
      found = SearchPeakLeft(marker, p, start, stop, true);
      break;
    case 5:
      found = SearchPeakRight(marker, p, start, stop, true);
      break;
    case 6:
      found = SearchTarget(marker, p, start, stop);
      break;
    case 7:
      found = SearchTargetLeft(marker, p, start, stop, true);
      break;
    case 8:
      found = SearchTargetRight(marker, p, start, stop, true);
      break;
    default:  // no search: the marker stays where it is
      break;
  }
  if (!found) return false;
  position = p;
  return true;
}

std::string TMeasurement::SearchFailure(const TMarkerSearchSettings& marker, double start, double stop) const {
  const int32_t kind = marker.MarkerSearch;
  if (kind < 0 || kind > 8) return {};  // no search, nothing to miss
  const int32_t n = SearchPoints();
  if (n <= 0) return "the trace has no points";
  if (!ValidRange(start, stop)) return "the search range is empty (its start is not below its stop)";
  // What the points of the range hold.
  bool data = false, minusOnly = true, plusOnly = true, infinite = false;
  const TValues values = ScalarValues(*this);
  int32_t from = 0, last = -1;
  PointsWithin(start, stop, from, last);
  for (int32_t i = from; i <= last; ++i) {
    const double v = values[i];
    if (IsNoData(v)) continue;
    data = true;
    minusOnly &= v == -kInfinity;
    plusOnly &= v == kInfinity;
    infinite |= IsInfinite(v);
  }
  if (!data) return "no point of the search range holds measured data";
  const char* where = kind == 4 || kind == 7 ? " left of the marker in the search range"
                      : kind == 5 || kind == 8 ? " right of the marker in the search range"
                                               : " in the search range";
  switch (kind) {
    case 0:
      if (minusOnly) return "every measured value of the search range is minus infinite: none stands out as a maximum";
      break;
    case 1:
      if (plusOnly) return "every measured value of the search range is infinite: none stands out as a minimum";
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      if (marker.PeakPolarity < 0 || marker.PeakPolarity > 2)
        return "the peak polarity is none of positive, negative and both";
      return std::string("no peak stands out by more than the peak excursion") + where;
    case 6:
    case 7:
    case 8: {
      if (marker.TargetTrans < 0 || marker.TargetTrans > 2)
        return "the target transition is none of positive, negative and both";
      std::string why = std::string("the trace does not cross the target level") + where;
      // The trace jumps to and from an infinite value: no level between.
      if (infinite) why += " (a jump to or from an infinite value crosses no level)";
      return why;
    }
  }
  return "nothing was found in the search range";
}

// --- Bandwidth ------------------------------------------------------------------

bool TMeasurement::SearchBandpass(double& left, double& right, double& reference, double threshold,
                                  double refStimulus) const {
  const int32_t n = SearchPoints();
  if (n <= 0) return false;
  const double lower = GetStimulus(0);
  const double upper = GetStimulus(n - 1);
  reference = InterpolateValue(refStimulus);
  // No level stands at a distance from no data or an infinite value.
  if (!IsFinite(reference)) return false;
  const double level = reference - std::fabs(threshold);
  left = right = refStimulus;
  return FindCrossingRight(1, right, level, lower, upper) && FindCrossingLeft(0, left, level, lower, upper);
}

bool TMeasurement::SearchNotch(double& left, double& right, double& reference, double threshold,
                               double refStimulus, int32_t bandwidthRef) const {
  const int32_t n = SearchPoints();
  if (n <= 0) return false;
  const double lower = GetStimulus(0);
  const double upper = GetStimulus(n - 1);
  reference = InterpolateValue(refStimulus);
  if (!IsFinite(reference)) return false;
  const double t = std::fabs(threshold);
  if (bandwidthRef == 0 || (bandwidthRef == 1 && threshold < 0)) {
    // From a high reference down into the notch: first to the left.
    const double level = reference - t;
    right = refStimulus;
    // The second edge is the next crossing beside the first, however near
    // (a notch narrower than any step aside is found).
    if (FindCrossingLeft(0, right, level, lower, upper)) {
      left = right;
      if (FindCrossingLeft(1, left, level, lower, upper, true)) return true;
    }
    left = refStimulus;
    if (!FindCrossingRight(1, left, level, lower, upper)) return false;
    right = left;
    return FindCrossingRight(0, right, level, lower, upper, true);
  }
  // From the bottom of the notch up to its edges.
  const double level = reference + t;
  left = right = refStimulus;
  return FindCrossingLeft(1, left, level, lower, upper) && FindCrossingRight(0, right, level, lower, upper);
}

bool TMeasurement::SearchBandwidth(const TBandwidthSettings& settings, double& left, double& right,
                                   double& reference) const {
  if (!settings.BandwidthSearch) return false;
  const int32_t n = SearchPoints();
  if (n <= 0) return false;
  double refStimulus = 0.0;
  if (settings.BandwidthRef == 1) {
    if (!settings.HasActiveMarker) return false;
    refStimulus = settings.ActiveArgument;
  } else {
    double p = 0.0;
    if (!SearchMaxMin(settings.BandwidthRef == 0, p, GetStimulus(0), GetStimulus(n - 1))) return false;
    refStimulus = StimulusAtPosition(p);
  }
  if (settings.BandwidthType == 0) {
    return SearchBandpass(left, right, reference, settings.BandwidthValue, refStimulus);
  }
  return SearchNotch(left, right, reference, settings.BandwidthValue, refStimulus, settings.BandwidthRef);
}
