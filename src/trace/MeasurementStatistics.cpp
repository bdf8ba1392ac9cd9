// Numeric summaries of a trace's displayed values and the trace's analysis
// functions: range and whole-trace statistics, flatness against the line
// through two points, the RF filter figures of the marker read-out, the
// analysis settings in remote units and the analysis run with its results.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "channel/Range.h"
#include "core/NoData.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

using trace_math::SameValue;
using trace_math::StartsWithNoCase;

namespace {

// How far a repeated peak or crossing walk steps past what it found: a
// millionth of the relative axis, or of the span.
constexpr double kRepeatStep = 1e-6;

// The displayed values and the stimuli of a trace for a walk over its
// points: read straight from the buffers where GetValue and GetStimulus
// would read them unchanged (a scalar format; the frequency axis), through
// them otherwise.
class TPointReader {
 public:
  TPointReader(const TMeasurement& m, int32_t n) : M(m) {
    const bool scalar = m.TraceFormat < 8 || m.TraceFormat > 15;
    if (scalar && m.HoldType == 0 && m.DisplayData.size() >= static_cast<size_t>(n)) {
      Values = m.DisplayData.data();
    } else if (scalar && m.HoldType != 0 && m.HoldData.size() >= static_cast<size_t>(n)) {
      Values = m.HoldData.data();
    } else if (m.DisplayData.size() >= static_cast<size_t>(n)) {
      // The values the trace keeps for its current data.
      Kept = m.DisplayedValues();
      Whole = true;
    }
    if (m.DisplayData.size() >= static_cast<size_t>(n)) Grid = m.FrequencyGrid();
  }
  // For a walk that reads points first..last more than once: a format
  // whose values are computed (Smith and polar) computes each of them once.
  void Keep(int32_t first, int32_t last) {
    if (Values || Whole || last < first) return;
    static thread_local std::vector<double> kept;
    kept.resize(static_cast<size_t>(last - first + 1));
    for (int32_t i = first; i <= last; ++i) kept[static_cast<size_t>(i - first)] = M.GetValue(i);
    Kept = kept.data();
    KeptFirst = first;
  }
  double Value(int32_t i) const {
    return Values ? Values[i].re : Kept ? Kept[i - KeptFirst] : M.GetValue(i);
  }
  double Stimulus(int32_t i) const { return Grid ? Grid[i].Frequency : M.GetStimulus(i); }

  // Calls walk(value, stimulus) with readers of the points' values and
  // stimuli (value[i], stimulus[i]): plain arrays where the reader holds
  // them, so that a walk over many points asks no question per point.
  template <class Walk>
  void Visit(const Walk& walk) const {
    if (Grid && Values) {
      walk(TRealParts{Values}, TGridStimuli{Grid});
    } else if (Grid && Kept) {
      walk(TKeptValues{Kept, KeptFirst}, TGridStimuli{Grid});
    } else {
      walk(TReaderValues{*this}, TReaderStimuli{*this});
    }
  }

 private:
  struct TRealParts {
    const TComplex* P;
    double operator[](int32_t i) const { return P[i].re; }
  };
  struct TKeptValues {
    const double* P;
    int32_t First;
    double operator[](int32_t i) const { return P[i - First]; }
  };
  struct TGridStimuli {
    const TParamPoint* P;
    double operator[](int32_t i) const { return P[i].Frequency; }
  };
  struct TReaderValues {
    const TPointReader& R;
    double operator[](int32_t i) const { return R.Value(i); }
  };
  struct TReaderStimuli {
    const TPointReader& R;
    double operator[](int32_t i) const { return R.Stimulus(i); }
  };

  const TMeasurement& M;
  const TComplex* Values = nullptr;
  // The kept points' values, from point KeptFirst on; Whole: every point,
  // the values the trace keeps.
  const double* Kept = nullptr;
  int32_t KeptFirst = 0;
  bool Whole = false;
  const TParamPoint* Grid = nullptr;
};

// The sums of the statistics: points without data (not a number) are left
// out of every figure; where no point has data, every figure is no data.
// An infinite value counts like any: the mean follows it, and the
// deviation about an infinite mean is infinite.
class TStatisticsSums {
 public:
  explicit TStatisticsSums(TMeasurement::TStatistics& out) : Out(out) {}
  // The two ends a and b (stimuli sa, sb) seed the smallest and largest
  // value: the smaller is the minimum, the larger the maximum (b is the
  // minimum on a tie). counted: whether the ends enter the mean as well.
  void Seed(double a, double sa, double b, double sb, bool counted = true) {
    if (counted) {
      EndA = a;
      EndB = b;
      Count += !IsNoData(a) + !IsNoData(b);
    }
    if (IsNoData(a)) {
      a = b;
      sa = sb;
    } else if (IsNoData(b)) {
      b = a;
      sb = sa;
    }
    if (IsNoData(a)) return;
    Seeded = true;
    if (a < b) {
      Set(Out.Minimum, Out.MinStimulus, a, sa);
      Set(Out.Maximum, Out.MaxStimulus, b, sb);
    } else {
      Set(Out.Minimum, Out.MinStimulus, b, sb);
      Set(Out.Maximum, Out.MaxStimulus, a, sa);
    }
  }
  template <class Stimulus>
  void Add(double v, Stimulus&& stimulus) {
    if (IsNoData(v)) return;
    if (!Seeded) {
      Seeded = true;
      Set(Out.Minimum, Out.MinStimulus, v, stimulus());
      Set(Out.Maximum, Out.MaxStimulus, v, stimulus());
    } else if (v < Out.Minimum) {
      Set(Out.Minimum, Out.MinStimulus, v, stimulus());
    } else if (v > Out.Maximum) {
      Set(Out.Maximum, Out.MaxStimulus, v, stimulus());
    }
    Sum += v;
    ++Count;
  }
  void Finish() {
    // No extreme without a value: neither it nor where it lies.
    if (!Seeded) Out.Minimum = Out.Maximum = Out.MinStimulus = Out.MaxStimulus = kNoData;
    // The ends counted last, after the points between them.
    const double sum = Sum + (IsNoData(EndA) ? 0.0 : EndA) + (IsNoData(EndB) ? 0.0 : EndB);
    Out.Mean = Count > 0 ? sum / Count : kNoData;
  }
  void AddSquare(double v) {
    if (IsNoData(v)) return;
    const double d = v - Out.Mean;
    Squares += d * d;
  }
  void FinishDeviation() {
    if (Count == 0) {
      Out.Deviation = kNoData;
    } else if (!IsFinite(Out.Mean)) {
      Out.Deviation = kInfinity;
    } else {
      Out.Deviation = std::sqrt(Squares / Count);
    }
  }

 private:
  static void Set(double& value, double& at, double v, double stimulus) {
    value = v;
    at = stimulus;
  }
  TMeasurement::TStatistics& Out;
  double Sum = 0.0, Squares = 0.0;
  double EndA = kNoData, EndB = kNoData;
  int32_t Count = 0;
  bool Seeded = false;
};

}  // namespace

// --- Statistics ------------------------------------------------------------------

bool TMeasurement::RangeOnAxis(double& a, double& b) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return false;
  const double first = GetStimulus(0);
  const double last = GetStimulus(n - 1);
  // Each bound on its own end of the axis (a bound that is not a number
  // becomes that end), then the pair in order. A reversed pair lying off
  // the axis is brought onto it once more, so that no end value is read
  // outside the trace.
  if (!(a >= first)) a = first;
  if (!(b <= last)) b = last;
  if (a > b) std::swap(a, b);
  a = std::clamp(a, first, last);
  b = std::clamp(b, first, last);
  return true;
}

void TMeasurement::GetRangeStatistics(double a, double b, bool withDeviation, TStatistics& out) const {
  out = TStatistics{};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return;  // nothing to read
  RangeOnAxis(a, b);
  const double lo = a, hi = b;

  const double vLo = InterpolateValue(lo);
  const double vHi = InterpolateValue(hi);
  TStatisticsSums sums(out);
  sums.Seed(vLo, lo, vHi, hi);

  const int32_t iLo = GetPointIndex(lo);
  const int32_t iHi = GetPointIndex(hi);
  // The points strictly between the two ends; a point standing on an end
  // already entered as that end's value. Of a frequency measured twice an
  // end reads the first point: the later one on the start lies in the
  // range, the later one on the stop beyond it.
  int32_t from = iLo + 1;
  int32_t to = iHi;
  if (from <= to && SameValue(GetStimulus(from), lo) && !SameValue(GetStimulus(iLo), lo)) ++from;
  if (to >= from && SameValue(GetStimulus(to), hi)) --to;

  TPointReader points(*this, n);
  if (withDeviation) points.Keep(from, to);
  points.Visit([&](const auto& value, const auto& stimulus) {
    for (int32_t i = from; i <= to; ++i) sums.Add(value[i], [&] { return stimulus[i]; });
    sums.Finish();
    if (!withDeviation) return;
    for (int32_t i = from; i <= to; ++i) sums.AddSquare(value[i]);
    sums.AddSquare(vLo);
    sums.AddSquare(vHi);
    sums.FinishDeviation();
  });
}

void TMeasurement::GetStatistics(bool withDeviation, TStatistics& out) const {
  out = TStatistics{};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return;
  // Seeded from the two end points with data (the ends of the trace of the
  // measured points alone): an interior point must beat them strictly.
  int32_t first = 0, last = n - 1;
  while (first < last && IsNoData(GetValue(first))) ++first;
  while (last > first && IsNoData(GetValue(last))) --last;
  TStatisticsSums sums(out);
  sums.Seed(GetValue(first), GetStimulus(first), GetValue(last), GetStimulus(last), false);
  TPointReader points(*this, n);
  if (withDeviation) points.Keep(0, n - 1);
  points.Visit([&](const auto& value, const auto& stimulus) {
    for (int32_t i = 0; i < n; ++i) sums.Add(value[i], [&] { return stimulus[i]; });
    sums.Finish();
    if (!withDeviation) return;
    for (int32_t i = 0; i < n; ++i) sums.AddSquare(value[i]);
    sums.FinishDeviation();
  });
}

void TMeasurement::GetFlatness(double start, double stop, TFlatness& out) const {
  out = TFlatness{};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) {
    out.Stimulus = start;
    return;
  }
  // The range on the axis (a bound that is not a number is the axis's end).
  const double axisFirst = GetStimulus(0), axisLast = GetStimulus(n - 1);
  double a = start >= axisFirst ? start : axisFirst;
  if (a > axisLast) a = axisLast;
  double b = stop <= axisLast ? stop : axisLast;
  if (b < a) b = a;
  const TPointReader points(*this, n);
  int32_t first = 0, last = -1;
  PointsWithin(a, b, first, last);
  // The ends as a marker reads them; where that is no data, the measured
  // point of the range nearest to the end.
  struct TEnd {
    double S = 0.0, V = kNoData;
  };
  const auto end = [&](double x, int32_t from, int32_t step) {
    TEnd e{x, InterpolateValue(x)};
    for (int32_t k = from; IsNoData(e.V) && k >= first && k <= last; k += step)
      e = TEnd{points.Stimulus(k), points.Value(k)};
    return e;
  };
  const TEnd lo = end(a, first, 1);
  const TEnd hi = end(b, last, -1);
  if (IsNoData(lo.V)) {
    // No measured value in the range: no figure.
    out.Stimulus = start;
    out.Value = out.LineStart = out.LineStop = out.Rise = kNoData;
    out.DeviationAbove = out.DeviationBelow = kNoData;
    return;
  }
  out.Value = out.LineStart = lo.V;
  out.LineStop = hi.V;
  out.Stimulus = lo.S;
  if (!(hi.S > lo.S) || SameValue(hi.S, lo.S)) {
    // One stimulus (both bounds on it, or the range's one measured point):
    // that value there, no line. An infinite value has no rise and no
    // deviation from itself to tell.
    out.LineStop = lo.V;
    if (!IsFinite(lo.V)) out.Rise = out.DeviationAbove = out.DeviationBelow = kNoData;
    return;
  }
  if (!IsFinite(lo.V) || !IsFinite(hi.V)) {
    // No straight line stands on an infinite end: no rise, no deviations.
    out.Rise = out.DeviationAbove = out.DeviationBelow = kNoData;
    return;
  }
  const double slope = (hi.V - lo.V) / (hi.S - lo.S);
  out.Rise = hi.V - lo.V;
  // The points strictly between the ends take part (the ends lie on the
  // line); points without data take none. Of a frequency measured twice
  // an end reads the first point: a later one on the start takes part. A
  // point changes a figure only where it lies farther from the line than
  // the deviation so far on its side (the largest deviation is never below
  // either): the other points are passed over without asking whether they
  // lie between the ends.
  const auto between = [&](int32_t k, double x) {
    if (SameValue(x, hi.S) || !(x < hi.S)) return false;
    if (!SameValue(x, lo.S)) return x > lo.S;
    return k > first && SameValue(points.Stimulus(k - 1), x);
  };
  double largest = 0.0, above = out.DeviationAbove, below = out.DeviationBelow;
  points.Visit([&](const auto& value, const auto& stimulus) {
    for (int32_t k = first; k <= last; ++k) {
      const double v = value[k];
      if (IsNoData(v)) continue;
      const double x = stimulus[k];
      const double l = lo.V + (x - lo.S) * slope;  // the line at x
      const double d = std::fabs(v - l);
      if (!(d > (v < l ? below : above)) || !between(k, x)) continue;
      if (d > largest) {  // the first of equal deviations stays
        largest = d;
        out.Value = v;
        out.Stimulus = x;
      }
      if (l > v && d > below) below = d;
      if (l < v && d > above) above = d;
    }
  });
  out.DeviationAbove = above;
  out.DeviationBelow = below;
}

void TMeasurement::GetFilterStatistics(double passLow, double passHigh, bool stopband, double stopLow,
                                       double stopHigh, TFilterStatistics& out) const {
  out = TFilterStatistics{};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return;
  // Smallest and largest value of the band: the values interpolated at its
  // two bounds and every point that lies inside it (the point before the
  // lower bound lies outside the band; the last point before the upper
  // bound lies inside). Only values with data take part, in any order; a
  // band without any has no smallest and no largest value.
  const TPointReader points(*this, n);
  const auto band = [&](double low, double high, double& mn, double& mx) {
    RangeOnAxis(low, high);  // an end beyond the grid reads the grid's end
    mn = mx = kNoData;
    const auto take = [&](double v) {
      if (IsNoData(v)) return;
      if (IsNoData(mn) || v < mn) mn = v;
      if (IsNoData(mx) || v > mx) mx = v;
    };
    take(InterpolateValue(low));
    take(InterpolateValue(high));
    int32_t i = GetPointIndex(low);
    if (GetStimulus(i) < low) ++i;
    const int32_t last = GetPointIndex(high);
    for (; i <= last; ++i) {
      const double s = points.Stimulus(i);
      if (!(s >= low && s <= high)) continue;
      take(points.Value(i));
    }
  };
  double mn = 0.0, mx = 0.0;
  band(passLow, passHigh, mn, mx);
  out.Loss = mn;
  out.Ripple = mx - mn;
  if (stopband) {
    double mn2 = 0.0, mx2 = 0.0;
    band(stopLow, stopHigh, mn2, mx2);
    out.Rejection = mx2 - out.Loss;
  }
}

// --- Analysis settings -----------------------------------------------------------

namespace {

// Stores x into field when it is a number not nearly equal to the field.
bool StoreChanged(double& field, double x) {
  if (IsNoData(x) || SameValue(field, x)) return false;
  field = x;
  return true;
}

}  // namespace

void TMeasurement::FollowFunctionAxis() {
  // An axis without a range of its own is analysed whole.
  const auto v = FFunctionAxes.Follow(
      ShownAxis(), [&] { return TStimulusRange{FunctionStart, FunctionStop}; }, [&] { return WholeAxis(); });
  if (!v) return;
  FunctionStart = v->Start;
  FunctionStop = v->Stop;
}

void TMeasurement::SetFunctionStart(double x) {
  FollowFunctionAxis();
  if (IsNoData(x) || !StoreChanged(FunctionStart, StimulusFromRemote(x))) return;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::SetFunctionStop(double x) {
  FollowFunctionAxis();
  if (IsNoData(x) || !StoreChanged(FunctionStop, StimulusFromRemote(x))) return;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

double TMeasurement::GetFunctionStart() const { return StimulusToRemote(FunctionStart); }
double TMeasurement::GetFunctionStop() const { return StimulusToRemote(FunctionStop); }

void TMeasurement::SetFunctionDomain(bool on) {
  if (on == FunctionDomain) return;
  FunctionDomain = on;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::SetFunctionPeakExcursion(double v) {
  if (IsNoData(v) || !StoreChanged(FunctionPeakExcursion, ValueFromRemote(v))) return;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::SetFunctionTarget(double v) {
  if (IsNoData(v) || !StoreChanged(FunctionTarget, ValueFromRemote(v))) return;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

double TMeasurement::GetFunctionPeakExcursion() const { return ValueToRemote(FunctionPeakExcursion); }
double TMeasurement::GetFunctionTarget() const { return ValueToRemote(FunctionTarget); }

void TMeasurement::SetFunctionPeakPolarity(int32_t polarity) {
  if (polarity == FunctionPeakPolarity) return;
  FunctionPeakPolarity = polarity;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::SetFunctionTargetTransition(int32_t transition) {
  if (transition == FunctionTargetTransition) return;
  FunctionTargetTransition = transition;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::SetFunctionType(const std::string& type) {
  if (type == FunctionType) return;
  FunctionType = type;
  if (TMeasureList* list = GetList()) list->CoupleFunctionDomain();
}

void TMeasurement::CopyFunctionDomain(const TMeasurement& other) {
  FunctionDomain = other.FunctionDomain;
  if (&other == this) return;
  FollowFunctionAxis();
  const auto v = FFunctionAxes.Take(other.ShownAxis(), TStimulusRange{other.FunctionStart, other.FunctionStop});
  if (!v) return;
  FunctionStart = v->Start;
  FunctionStop = v->Stop;
}

// --- Analysis run -------------------------------------------------------------------

void TMeasurement::ExecuteFunction() {
  FollowFunctionAxis();
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  double start = GetStimulus(0);
  double stop = GetStimulus(n - 1);
  if (FunctionDomain) {
    start = FunctionStart;
    stop = FunctionStop;
  }

  // The summaries: over the user range in ascending order, else over the
  // whole trace.
  const auto statistics = [&](bool withDeviation) {
    TStatistics s;
    if (FunctionDomain) {
      GetRangeStatistics(std::min(start, stop), std::max(start, stop), withDeviation, s);
    } else {
      GetStatistics(withDeviation, s);
    }
    return s;
  };
  const auto single = [&](double value, double stimulus) {
    FunctionResult.resize(1);
    FunctionResult[0] = TComplex{value, stimulus};
  };
  // A listed point: the formatted value the trace shows there (the hold's
  // while one is on, where the peak was found; not the read-out
  // conversion) and its stimulus. The hold keeps a value for every point.
  const TComplexBuffer& shown = FormattedPoints();
  const auto append = [&](int32_t i) {
    FunctionResult.push_back(
        TComplex{ValueToRemote(shown[static_cast<size_t>(i)].re), StimulusToRemote(GetStimulus(i))});
  };

  // Every peak in the range as held, in increasing stimulus order.
  const auto allPeaks = [&]() {
    FunctionResult.clear();
    for (int32_t i : PolarityPeaks(FunctionPeakPolarity, FunctionPeakExcursion, start, stop)) append(i);
  };
  // The largest / smallest value of the range's points by the marker
  // search's walk (the first of equals), no data where there is none.
  const auto extreme = [&](bool maximum) {
    int32_t first = 0, last = n - 1;
    if (FunctionDomain) PointsWithin(std::min(start, stop), std::max(start, stop), first, last);
    const int32_t i = ExtremeIndex(maximum, first, last);
    if (i < 0) {
      single(kNoData, kNoData);
    } else {
      single(ValueToRemote(GetValue(i)), StimulusToRemote(GetStimulus(i)));
    }
  };

  if (StartsWithNoCase(FunctionType, "PTP")) {
    const TStatistics s = statistics(false);
    single(ValueToRemote(s.Maximum - s.Minimum), 0.0);
  }
  if (StartsWithNoCase(FunctionType, "STDEV")) {
    const TStatistics s = statistics(true);
    single(ValueToRemote(s.Deviation), 0.0);
  }
  if (StartsWithNoCase(FunctionType, "MEAN")) {
    const TStatistics s = statistics(false);
    single(ValueToRemote(s.Mean), 0.0);
  }
  // -inf is no maximum and +inf no minimum: a trace at that value
  // everywhere has none, as one without data.
  if (StartsWithNoCase(FunctionType, "MAX")) extreme(true);
  if (StartsWithNoCase(FunctionType, "MIN")) extreme(false);
  if (StartsWithNoCase(FunctionType, "PEAK")) {
    allPeaks();
    if (!FunctionResult.empty()) {
      // The highest value (the lowest for negative peaks), the first of equals.
      const double sign = FunctionPeakPolarity == 1 ? -1.0 : 1.0;
      size_t best = 0;
      for (size_t k = 1; k < FunctionResult.size(); ++k) {
        if (sign * FunctionResult[k].re > sign * FunctionResult[best].re) best = k;
      }
      const TComplex peak = FunctionResult[best];
      FunctionResult.assign(1, peak);
    }
  }
  if (StartsWithNoCase(FunctionType, "APE")) allPeaks();
  if (StartsWithNoCase(FunctionType, "ATAR")) {
    FunctionResult.clear();
    // A reversed (or not-a-number) range crosses nothing.
    if (n > 0 && start <= stop) {
      // The range on the axis: an end beyond the grid is the grid's end, and
      // no value is read off the curve beyond its points.
      double a = start, b = stop;
      RangeOnAxis(a, b);
      const double step = (GetStimulus(n - 1) - GetStimulus(0)) * kRepeatStep;
      double x = a;
      while (FindCrossingRight(FunctionTargetTransition, x, FunctionTarget, a, b)) {
        FunctionResult.push_back(TComplex{ValueToRemote(FunctionTarget), StimulusToRemote(x)});
        const double next = x + step;
        if (!(next > x)) break;  // an axis without a span: one crossing at most
        x = next;
      }
    }
  }
}
