// The reference model of what a user reads from a trace (TraceReference.h):
// plain loops over the displayed values, in the order the README states
// the rules.
#include "TraceReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace trace_reference {

namespace {

constexpr double kNaN = kNoData;

double Tolerance(double x) { return 1e-9 * std::max(1.0, std::fabs(x)); }

bool Zero(const TComplex& z) { return z.re == 0.0 && z.im == 0.0; }

double Magnitude(const TComplex& z) {
  if (IsNoData(z)) return kNaN;
  if (IsInfinite(z)) return kInfinity;
  return std::hypot(z.re, z.im);
}

// A value has an angle where it is a finite value other than zero.
bool HasAngle(const TComplex& z) { return IsFinite(z) && !Zero(z); }

double AngleDegrees(const TComplex& z) {
  return HasAngle(z) ? std::atan2(z.im, z.re) * 180.0 / std::numbers::pi : kNaN;
}

double Decibels(double m) {
  if (IsNoData(m)) return kNaN;
  if (m == 0.0) return -kInfinity;
  return 20.0 * std::log10(m);
}

// A phase brought into (-180, 180].
double Wrapped(double degrees) {
  while (degrees > 180.0) degrees -= 360.0;
  while (degrees <= -180.0) degrees += 360.0;
  return degrees;
}

// A phase step (radians) taken the short way; a step of exactly half a
// turn keeps its sign.
double ShortStep(double d) {
  if (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
  if (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
  return d;
}

double Clamped(const TCurve& c, double x) { return std::clamp(x, c.X.front(), c.X.back()); }

}  // namespace

double PhaseStep(double y0, double y1) {
  const double straight = y1 - y0;
  if (std::fabs(std::fabs(straight) - 180.0) <= 1e-6) return straight;  // half a turn: no short way
  return Wrapped(straight);
}

// --- Reading the curve -----------------------------------------------------------

bool OnPoint(const TCurve& c, size_t i, double x) { return std::fabs(x - c.X[i]) <= Tolerance(c.X[i]); }

namespace {

// The first point standing on x (n where none does): of a frequency
// measured twice (two points on one stimulus) the one a stimulus names.
size_t FirstOn(const TCurve& c, double x) {
  size_t i = 0;
  while (i < c.Count() && !OnPoint(c, i, x)) ++i;
  return i;
}

}  // namespace

double ReadAt(const TCurve& c, double x) {
  const size_t n = c.Count();
  if (n == 0 || IsNoData(x)) return kNaN;
  x = Clamped(c, x);
  for (size_t i = 0; i < n; ++i)
    if (OnPoint(c, i, x)) return c.Y[i];
  size_t i = 0;
  while (i + 2 < n && c.X[i + 1] < x) ++i;
  const double x0 = c.X[i], x1 = c.X[i + 1], y0 = c.Y[i], y1 = c.Y[i + 1];
  if (IsNoData(y0) || IsNoData(y1)) return kNaN;
  // Beside an infinite value: the nearer point's (a tie: the lower one's).
  if (IsInfinite(y0) || IsInfinite(y1)) return x - x0 <= x1 - x ? y0 : y1;
  const double t = (x - x0) / (x1 - x0);
  if (!c.Phase) return y0 + t * (y1 - y0);
  return Wrapped(y0 + t * PhaseStep(y0, y1));
}

std::vector<size_t> PointsIn(const TCurve& c, double a, double b) {
  // An end on a frequency measured twice names the first of its points:
  // the range starts there (the later ones lie in it) and ends there.
  std::vector<size_t> out;
  const size_t lastOnB = FirstOn(c, b);
  for (size_t i = 0; i < c.Count(); ++i)
    if (c.X[i] >= a - Tolerance(a) && c.X[i] <= b + Tolerance(b) && !(i > lastOnB && OnPoint(c, i, b)))
      out.push_back(i);
  return out;
}

std::vector<size_t> PointsUnder(const TCurve& c, double a, double b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < c.Count(); ++i)
    if (c.X[i] >= a - Tolerance(a) && c.X[i] <= b + Tolerance(b)) out.push_back(i);
  return out;
}

// --- Searches ------------------------------------------------------------------------

std::optional<size_t> ExtremePoint(const TCurve& c, bool maximum, double a, double b) {
  std::optional<size_t> best;
  for (size_t i : PointsIn(c, a, b)) {
    const double v = maximum ? c.Y[i] : -c.Y[i];
    if (IsNoData(v) || v == -kInfinity) continue;  // -inf is no maximum, +inf no minimum
    if (!best || v > (maximum ? c.Y[*best] : -c.Y[*best])) best = i;
  }
  return best;
}

std::optional<double> Extreme(const TCurve& c, bool maximum, double a, double b) {
  const std::optional<size_t> best = ExtremePoint(c, maximum, a, b);
  if (!best) return std::nullopt;
  return c.X[*best];
}

std::vector<size_t> Peaks(const TCurve& c, int32_t sign, double excursion, double a, double b) {
  // The candidates: one per run of equal values among the range's points
  // with data, at the run's last point, and its value (signed).
  std::vector<size_t> at;
  std::vector<double> w;
  for (size_t i : PointsIn(c, a, b)) {
    if (IsNoData(c.Y[i])) continue;
    const double v = sign * c.Y[i];
    if (!w.empty() && w.back() == v) continue;  // a plateau counts once, at its first point
    at.push_back(i);
    w.push_back(v);
  }
  std::vector<size_t> out;
  const size_t m = w.size();
  if (m < 2) return out;
  for (size_t k = 0; k < m; ++k) {
    if (k > 0 && !(w[k] > w[k - 1])) continue;
    if (k + 1 < m && !(w[k] > w[k + 1])) continue;
    bool standsOut = true;
    if (k > 0) {
      size_t j = k - 1;
      while (j > 0 && w[j - 1] < w[j]) --j;
      standsOut = standsOut && w[k] - w[j] > excursion;
    }
    if (k + 1 < m) {
      size_t j = k + 1;
      while (j + 1 < m && w[j + 1] < w[j]) ++j;
      standsOut = standsOut && w[k] - w[j] > excursion;
    }
    if (standsOut) out.push_back(at[k]);
  }
  return out;
}

namespace {

std::vector<int32_t> SignsOf(int32_t polarity) {
  if (polarity == 0) return {1};
  if (polarity == 1) return {-1};
  if (polarity == 2) return {1, -1};
  return {};
}

// The peak nearest to x on one side (right: X > x, else X < x; onX: a peak
// on x counts on the left), over the polarity's signs; the minimum where a
// maximum and a minimum stand as near. Of a frequency measured twice, x
// names the first point; the later ones on x lie right of it.
std::optional<size_t> SidePeak(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b,
                               bool right, bool onX) {
  std::optional<size_t> best;
  double bestDistance = 0.0;
  for (const int32_t sign : SignsOf(polarity)) {
    for (size_t i : Peaks(c, sign, excursion, a, b)) {
      const bool on = std::fabs(c.X[i] - x) <= Tolerance(x), own = on && i == FirstOn(c, x);
      const bool side = right ? (c.X[i] > x && !on) || (on && !own) : (c.X[i] < x && !on) || (onX && own);
      if (!side) continue;
      const double d = std::fabs(c.X[i] - x);
      if (!best || d < bestDistance || (d == bestDistance && sign < 0)) {
        best = i;
        bestDistance = d;
      }
    }
  }
  return best;
}

std::optional<double> StimulusOf(const TCurve& c, std::optional<size_t> i) {
  if (!i) return std::nullopt;
  return c.X[*i];
}

}  // namespace

std::optional<double> PeakLeft(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b) {
  return StimulusOf(c, SidePeak(c, polarity, excursion, x, a, b, false, false));
}

std::optional<double> PeakRight(const TCurve& c, int32_t polarity, double excursion, double x, double a, double b) {
  return StimulusOf(c, SidePeak(c, polarity, excursion, x, a, b, true, false));
}

std::optional<double> PeakNearest(const TCurve& c, int32_t polarity, double excursion, double x, double a,
                                  double b) {
  const std::optional<size_t> left = SidePeak(c, polarity, excursion, x, a, b, false, true);
  const std::optional<size_t> right = SidePeak(c, polarity, excursion, x, a, b, true, false);
  if (!left) return StimulusOf(c, right);
  if (!right) return StimulusOf(c, left);
  return x - c.X[*left] < c.X[*right] - x ? c.X[*left] : c.X[*right];
}

std::optional<double> PeakHighest(const TCurve& c, int32_t polarity, double excursion, double a, double b) {
  std::optional<size_t> best;
  const auto measure = [&c, polarity](size_t i) {
    return polarity == 1 ? -c.Y[i] : polarity == 2 ? std::fabs(c.Y[i]) : c.Y[i];
  };
  for (size_t i : AllPeaks(c, polarity, excursion, a, b))
    if (!best || measure(i) > measure(*best)) best = i;
  return StimulusOf(c, best);
}

std::vector<size_t> AllPeaks(const TCurve& c, int32_t polarity, double excursion, double a, double b) {
  std::vector<size_t> out;
  for (const int32_t sign : SignsOf(polarity)) {
    const std::vector<size_t> p = Peaks(c, sign, excursion, a, b);
    out.insert(out.end(), p.begin(), p.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<size_t> ExtremePeak(const TCurve& c, int32_t polarity, double excursion, double a, double b) {
  const double sign = polarity == 1 ? -1.0 : 1.0;
  std::optional<size_t> best;
  for (size_t i : AllPeaks(c, polarity, excursion, a, b))
    if (!best || sign * c.Y[i] > sign * c.Y[*best]) best = i;
  return best;
}

namespace {

// The vertices of the curve from x towards a bound within [a, b]: x and
// the bound read as the curve reads them there, the points between. A
// frequency measured twice is two points, the curve's step between them
// at that stimulus: a stimulus reads the first, so a walk to the right
// from it, or to the left to it, passes the later ones.
std::vector<std::pair<double, double>> Walk(const TCurve& c, double x, double a, double b, bool right) {
  std::vector<std::pair<double, double>> out;
  if (c.Count() == 0) return out;
  a = std::max(a, c.X.front());
  b = std::min(b, c.X.back());
  const double from = right ? std::max(x, a) : std::min(x, b), to = right ? b : a;
  if (right ? from > to : from < to) return out;
  out.push_back({from, ReadAt(c, from)});
  const size_t n = c.Count();
  const size_t firstOnFrom = FirstOn(c, from), firstOnTo = FirstOn(c, to);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = right ? k : n - 1 - k;
    const bool beyondFrom = right ? c.X[i] > from + Tolerance(from) || (i > firstOnFrom && OnPoint(c, i, from))
                                  : c.X[i] < from - Tolerance(from);
    const bool beforeTo = right ? c.X[i] < to - Tolerance(to)
                                : c.X[i] > to + Tolerance(to) || (i > firstOnTo && OnPoint(c, i, to));
    if (beyondFrom && beforeTo) out.push_back({c.X[i], c.Y[i]});
  }
  if (std::fabs(to - from) > Tolerance(to)) out.push_back({to, ReadAt(c, to)});
  return out;
}

// Where the stretch from (s0, v0), the end nearer the walk's start, to
// (s1, v1) crosses level: between two finite values, counting the near
// end and not the far one. Right: the walk goes up in stimulus (a step at
// a frequency measured twice has s0 = s1).
std::optional<double> CrossingIn(double s0, double v0, double s1, double v1, int32_t transition, double level,
                                 bool right) {
  if (!IsFinite(v0) || !IsFinite(v1)) return std::nullopt;
  const bool rising = (right ? v0 <= level && level < v1 : v1 < level && level <= v0);
  const bool falling = (right ? v0 >= level && level > v1 : v1 > level && level >= v0);
  if (!((transition != 1 && rising) || (transition != 0 && falling))) return std::nullopt;
  if (v0 == v1) return 0.5 * (s0 + s1);
  return s0 + (level - v0) / (v1 - v0) * (s1 - s0);
}

// The stretches of the curve between two vertices of a walk: the straight
// line, or for a phase that goes the short way across +-180 degrees the
// two lines to and from the edge.
std::vector<std::array<double, 4>> Stretches(const TCurve& c, const std::pair<double, double>& p,
                                             const std::pair<double, double>& q) {
  const auto [s0, v0] = p;
  const auto [s1, v1] = q;
  if (c.Phase && IsFinite(v0) && IsFinite(v1)) {
    const double d = PhaseStep(v0, v1);
    if (d != v1 - v0) {
      const double edge = d > 0 ? 180.0 : -180.0, sc = s0 + (edge - v0) / d * (s1 - s0);
      return {{s0, v0, sc, edge}, {sc, -edge, s1, v1}};
    }
  }
  return {{s0, v0, s1, v1}};
}

std::optional<double> FirstCrossing(const TCurve& c, int32_t transition, double level, double x, double a, double b,
                                    bool right, bool onX) {
  const std::vector<std::pair<double, double>> v = Walk(c, x, a, b, right);
  for (size_t k = 0; k + 1 < v.size(); ++k)
    for (const auto& [s0, v0, s1, v1] : Stretches(c, v[k], v[k + 1])) {
    const std::optional<double> s = CrossingIn(s0, v0, s1, v1, transition, level, right);
    if (!s) continue;
    const bool on = std::fabs(*s - x) <= Tolerance(x);
    if (on && !onX) continue;
    return s;
    }
  return std::nullopt;
}

}  // namespace

std::optional<double> CrossingLeft(const TCurve& c, int32_t transition, double level, double x, double a, double b) {
  return FirstCrossing(c, transition, level, x, a, b, false, false);
}

std::optional<double> CrossingRight(const TCurve& c, int32_t transition, double level, double x, double a,
                                    double b) {
  return FirstCrossing(c, transition, level, x, a, b, true, false);
}

std::optional<double> CrossingNearest(const TCurve& c, int32_t transition, double level, double x, double a,
                                      double b) {
  const std::optional<double> left = FirstCrossing(c, transition, level, x, a, b, false, true);
  const std::optional<double> right = FirstCrossing(c, transition, level, x, a, b, true, true);
  if (!left) return right;
  if (!right) return left;
  return x - *left < *right - x ? left : right;
}

std::vector<double> AllCrossings(const TCurve& c, int32_t transition, double level, double a, double b) {
  std::vector<double> out;
  const std::vector<std::pair<double, double>> v = Walk(c, a, a, b, true);
  for (size_t k = 0; k + 1 < v.size(); ++k)
    for (const auto& [s0, v0, s1, v1] : Stretches(c, v[k], v[k + 1]))
      if (const std::optional<double> s = CrossingIn(s0, v0, s1, v1, transition, level, true)) out.push_back(*s);
  return out;
}

TBandwidth Bandwidth(const TCurve& c, int32_t type, int32_t ref, double level, double marker) {
  TBandwidth out;
  out.Reference = kNaN;
  if (c.Count() < 2) return out;
  const double a = c.X.front(), b = c.X.back();
  std::optional<double> at = ref == 1 ? std::optional<double>(Clamped(c, marker)) : Extreme(c, ref == 0, a, b);
  if (!at) return out;
  const double r = ReadAt(c, *at);
  out.Reference = r;
  if (!IsFinite(r)) return out;
  const double t = std::fabs(level);
  std::optional<double> left, right;
  if (type == 0) {
    right = CrossingRight(c, 1, r - t, *at, a, b);
    left = CrossingLeft(c, 0, r - t, *at, a, b);
  } else if (ref == 0 || (ref == 1 && level < 0.0)) {
    // A notch below the reference: left of it first, else right of it;
    // the second edge is the next crossing beside the first, however near.
    right = CrossingLeft(c, 0, r - t, *at, a, b);
    if (right) left = CrossingLeft(c, 1, r - t, *right, a, b);
    if (!right || !left) {
      left = CrossingRight(c, 1, r - t, *at, a, b);
      right = left ? CrossingRight(c, 0, r - t, *left, a, b) : std::nullopt;
    }
  } else {
    left = CrossingLeft(c, 1, r + t, *at, a, b);
    right = CrossingRight(c, 0, r + t, *at, a, b);
  }
  if (!left || !right) return out;
  out.Found = true;
  out.Left = *left;
  out.Right = *right;
  return out;
}

// --- Figures ---------------------------------------------------------------------------

namespace {

struct TSample {
  double X, Y;
};

// The values read at both ends of [a, b] (into the axis, ordered) and at
// every point strictly between them, in order.
std::vector<TSample> RangeSamples(const TCurve& c, double a, double b) {
  std::vector<TSample> out;
  if (c.Count() == 0) return out;
  a = Clamped(c, a);
  b = Clamped(c, b);
  if (a > b) std::swap(a, b);
  out.push_back({a, ReadAt(c, a)});
  // A start on a frequency measured twice reads the first of its points;
  // the later ones lie in the range.
  const size_t firstOnA = FirstOn(c, a);
  for (size_t i = 0; i < c.Count(); ++i)
    if ((c.X[i] > a + Tolerance(a) || (i > firstOnA && OnPoint(c, i, a))) && c.X[i] < b - Tolerance(b))
      out.push_back({c.X[i], c.Y[i]});
  if (b - a > Tolerance(b)) out.push_back({b, ReadAt(c, b)});
  return out;
}

TStatistics StatisticsOf(const std::vector<TSample>& samples) {
  TStatistics s{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  double sum = 0.0;
  int32_t n = 0;
  for (const TSample& p : samples) {
    if (IsNoData(p.Y)) continue;
    if (n == 0 || p.Y < s.Min) s.Min = p.Y, s.MinAt = p.X;
    if (n == 0 || p.Y > s.Max) s.Max = p.Y, s.MaxAt = p.X;
    sum += p.Y;
    ++n;
  }
  if (n == 0) return s;
  s.Mean = sum / n;
  // The spread of values one of which is infinite has no bound.
  double squares = 0.0;
  bool infinite = false;
  for (const TSample& p : samples) {
    if (IsNoData(p.Y)) continue;
    infinite |= IsInfinite(p.Y);
    squares += (p.Y - s.Mean) * (p.Y - s.Mean);
  }
  s.Deviation = infinite ? kInfinity : std::sqrt(squares / n);
  return s;
}

}  // namespace

TStatistics Statistics(const TCurve& c) {
  std::vector<TSample> all;
  for (size_t i = 0; i < c.Count(); ++i) all.push_back({c.X[i], c.Y[i]});
  return StatisticsOf(all);
}

TStatistics Statistics(const TCurve& c, double a, double b) { return StatisticsOf(RangeSamples(c, a, b)); }

TFlatness Flatness(const TCurve& c, double a, double b) {
  TFlatness f{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  std::vector<TSample> s = RangeSamples(c, a, b);
  // An end that reads no data moves in to the nearest sample with data.
  while (!s.empty() && IsNoData(s.front().Y)) s.erase(s.begin());
  while (!s.empty() && IsNoData(s.back().Y)) s.pop_back();
  if (s.empty()) return f;
  const TSample first = s.front(), last = s.back();
  f.LineStart = first.Y;
  f.LineStop = last.Y;
  // The largest deviation starts as none, at the line's start.
  f.Stimulus = first.X;
  f.Value = first.Y;
  if (!IsFinite(first.Y) || !IsFinite(last.Y)) return f;  // no line through an infinite end
  const double slope = last.X == first.X ? 0.0 : (last.Y - first.Y) / (last.X - first.X);
  const auto line = [&](double x) { return first.Y + (x - first.X) * slope; };
  f.Rise = last.Y - first.Y;
  f.Above = f.Below = 0.0;
  double largest = 0.0;
  // The line runs through both ends: they deviate by nothing, whatever the
  // rounding of the line's value there.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const TSample& p = s[i];
    if (IsNoData(p.Y)) continue;
    const double d = p.Y - line(p.X);
    if (std::fabs(d) > largest) {
      largest = std::fabs(d);
      f.Stimulus = p.X;
      f.Value = p.Y;
    }
    if (d > f.Above) f.Above = d;
    if (-d > f.Below) f.Below = -d;
  }
  return f;
}

TFilter Filter(const TCurve& c, double passLow, double passHigh, double stopLow, double stopHigh) {
  const TStatistics pass = Statistics(c, passLow, passHigh), stop = Statistics(c, stopLow, stopHigh);
  return {pass.Min, pass.Max - pass.Min, stop.Max - pass.Min};
}

// --- Tests ---------------------------------------------------------------------------------

namespace {

double LimitAt(const TLimitSegment& s, double x) {
  if (std::fabs(s.End - s.Beg) <= 1e-12) return s.BegValue;
  return s.BegValue + (x - s.Beg) / (s.End - s.Beg) * (s.EndValue - s.BegValue);
}

bool Covers(const TLimitSegment& s, double x) {
  return (s.Type == 1 || s.Type == 2) && x >= s.Beg - Tolerance(s.Beg) && x <= s.End + Tolerance(s.End);
}

bool Beyond(const TLimitSegment& s, double x, double y) {
  const double limit = LimitAt(s, x);
  return s.Type == 2 ? y > limit : y < limit;
}

}  // namespace

TLimitOutcome LimitTest(const TCurve& c, const std::vector<TLimitSegment>& segments) {
  TLimitOutcome out;
  if (c.Count() == 0) return out;
  bool compared = false;
  // Failing points, each once (a frequency measured twice is two points),
  // and failing segment ends between points, each stimulus once.
  std::vector<bool> failingPoint(c.Count(), false);
  std::vector<double> failing;
  const auto compare = [&](const TLimitSegment& s, double x, double y) {
    if (IsNoData(y)) return false;
    compared = true;
    return Beyond(s, x, y);
  };
  for (const TLimitSegment& s : segments) {
    if (s.Type != 1 && s.Type != 2) continue;
    for (size_t i = 0; i < c.Count(); ++i)
      if (Covers(s, c.X[i]) && compare(s, c.X[i], c.Y[i])) failingPoint[i] = true;
    for (const double end : {s.Beg, s.End}) {
      if (!(end >= c.X.front() - Tolerance(end) && end <= c.X.back() + Tolerance(end))) continue;
      const size_t on = FirstOn(c, end);
      if (!compare(s, end, ReadAt(c, end))) continue;
      if (on < c.Count()) failingPoint[on] = true;
      else failing.push_back(end);
    }
  }
  std::sort(failing.begin(), failing.end());
  failing.erase(std::unique(failing.begin(), failing.end(),
                            [](double p, double q) { return std::fabs(q - p) <= Tolerance(q); }),
                failing.end());
  for (size_t i = 0; i < c.Count(); ++i)
    if (failingPoint[i]) failing.push_back(c.X[i]);
  std::stable_sort(failing.begin(), failing.end());
  out.Failing = failing;
  out.FailingPoint = failingPoint;
  out.Verdict = !out.Failing.empty() ? kFail : compared ? kPass : kNoVerdict;
  return out;
}

std::vector<TLimitPoint> LimitReport(const TCurve& c, const std::vector<TLimitSegment>& segments) {
  // A row per point (a frequency measured twice: two rows, each with its
  // own value) and per segment end between two points, in stimulus order.
  std::vector<double> ends;
  for (const TLimitSegment& s : segments) {
    if (s.Type != 1 && s.Type != 2) continue;
    for (const double end : {s.Beg, s.End})
      if (FirstOn(c, end) == c.Count() && c.Count() && end > c.X.front() && end < c.X.back()) ends.push_back(end);
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<std::pair<double, double>> rows;  // stimulus, value
  for (size_t i = 0; i < c.Count(); ++i) rows.push_back({c.X[i], c.Y[i]});
  for (const double x : ends) rows.push_back({x, ReadAt(c, x)});
  std::stable_sort(rows.begin(), rows.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  std::vector<TLimitPoint> out;
  for (const auto& [x, y] : rows) {
    TLimitPoint p{x, -1.0, kNaN, kNaN};
    bool covered = false, fails = false;
    for (const TLimitSegment& s : segments) {
      if (!Covers(s, x)) continue;
      covered = true;
      (s.Type == 2 ? p.Upper : p.Lower) = LimitAt(s, x);
      fails |= HasData(y) && Beyond(s, x, y);
    }
    if (covered) p.Result = IsNoData(y) ? kNaN : fails ? 0.0 : 1.0;
    out.push_back(p);
  }
  return out;
}

TRippleOutcome RippleTest(const TCurve& c, const std::vector<TRippleSegment>& segments) {
  TRippleOutcome out;
  bool any = false, fails = false;
  for (const TRippleSegment& s : segments) {
    std::vector<double> v;
    for (const double end : {s.Beg, s.End})
      if (c.Count() && end >= c.X.front() - Tolerance(end) && end <= c.X.back() + Tolerance(end))
        v.push_back(ReadAt(c, end));
    for (size_t i : PointsUnder(c, s.Beg, s.End)) v.push_back(c.Y[i]);
    double lo = kNaN, hi = kNaN, sum = 0.0;
    int32_t n = 0;
    for (double y : v) {
      if (IsNoData(y)) continue;
      lo = n == 0 ? y : std::min(lo, y);
      hi = n == 0 ? y : std::max(hi, y);
      sum += y;
      ++n;
    }
    if (n == 0) {
      out.Ripple.push_back(kNaN);
      out.Fails.push_back(kNaN);
      out.Mean.push_back(kNaN);
      continue;
    }
    const double ripple = hi - lo, mean = sum / n;
    // The report flags a ripple beyond the limit (a ripple that is no
    // finite number too); the test fails a value farther from the mean
    // than half the limit (every value beside an infinite mean).
    const bool flagged = !(ripple <= s.Limit);
    any = true;
    for (double y : v)
      if (HasData(y) && !(std::fabs(y - mean) <= 0.5 * s.Limit)) fails = true;
    out.Ripple.push_back(ripple);
    out.Fails.push_back(flagged ? 1.0 : 0.0);
    out.Mean.push_back(mean);
  }
  out.Verdict = fails ? kFail : any ? kPass : kNoVerdict;
  return out;
}

// --- Formats ----------------------------------------------------------------------------------

TComplex Divided(const TComplex& a, const TComplex& b) {
  if (IsNoData(a) || IsNoData(b)) return kComplexNoData;
  if (IsInfinite(a)) return IsInfinite(b) ? kComplexNoData : kComplexInfinity;
  if (IsInfinite(b)) return TComplex{0.0, 0.0};
  if (Zero(b)) return Zero(a) ? kComplexNoData : kComplexInfinity;
  const double d = b.re * b.re + b.im * b.im;
  return TComplex{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

TComplex Multiplied(const TComplex& a, const TComplex& b) {
  if (IsNoData(a) || IsNoData(b)) return kComplexNoData;
  if (IsInfinite(a) || IsInfinite(b)) return Zero(a) || Zero(b) ? kComplexNoData : kComplexInfinity;
  return TComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

TComplex Added(const TComplex& a, const TComplex& b) {
  if (IsNoData(a) || IsNoData(b)) return kComplexNoData;
  if (IsInfinite(a) && IsInfinite(b)) return kComplexNoData;  // two infinities of unknown angle
  if (IsInfinite(a) || IsInfinite(b)) return kComplexInfinity;
  return TComplex{a.re + b.re, a.im + b.im};
}

double Difference(double a, double b) {
  if (IsNoData(a) || IsNoData(b)) return kNaN;
  if (IsInfinite(a) && IsInfinite(b)) return a == b ? kNaN : a;
  if (IsInfinite(a)) return a;
  if (IsInfinite(b)) return -b;
  return a - b;
}

TComplex Converted(const TComplex& v, int32_t conversion) {
  constexpr double kZ0 = 50.0;
  const TComplex one{1.0, 0.0};
  switch (conversion) {
    case 0:
      return Multiplied(TComplex{kZ0, 0.0}, Divided(Added(one, v), Added(one, Multiplied(TComplex{-1.0, 0.0}, v))));
    case 1:
      return Divided(one, Converted(v, 0));
    case 2:
      return Divided(one, v);
    case 3:
      return IsNoData(v) ? kComplexNoData : IsInfinite(v) ? kComplexInfinity : TComplex{v.re, -v.im};
    default:
      return v;
  }
}

double DelayOf(const std::vector<double>& f, const std::vector<TComplex>& v, size_t i, size_t j) {
  if (!HasAngle(v[i]) || !HasAngle(v[j]) || f[j] == f[i]) return kNaN;
  const double step = ShortStep(std::atan2(v[i].im, v[i].re) - std::atan2(v[j].im, v[j].re));
  return step / (f[j] - f[i]) / (2.0 * std::numbers::pi) * 1000.0;
}

std::vector<TComplex> Readouts(const std::vector<double>& f, const std::vector<TComplex>& values, int32_t format,
                               int32_t conversion) {
  std::vector<TComplex> v(values.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = Converted(values[i], conversion);
  std::vector<TComplex> out(v.size());
  double expanded = kNaN;
  for (size_t i = 0; i < v.size(); ++i) {
    const TComplex& z = v[i];
    const double m = Magnitude(z);
    double first = kNaN, second = 0.0;
    switch (format) {
      case 0:
        first = Decibels(m);
        break;
      case 1:
        // The format shows phases from above -180 degrees up to +180: a
        // reflection on the negative real axis reads +180 whatever the
        // sign of its zero imaginary part.
        first = Wrapped(AngleDegrees(z));
        break;
      case 2:
        // From the first point with an angle on; again from a point's own
        // angle after one without.
        if (!HasAngle(z)) {
          expanded = kNaN;
        } else if (IsNoData(expanded)) {
          expanded = AngleDegrees(z);
        } else {
          expanded += ShortStep(std::atan2(z.im, z.re) - std::atan2(v[i - 1].im, v[i - 1].re)) * 180.0 /
                      std::numbers::pi;
        }
        first = expanded;
        break;
      case 3:
        first = v.size() < 2 ? kNaN : i == 0 ? DelayOf(f, v, 0, 1) : DelayOf(f, v, i - 1, i);
        break;
      case 4:
        first = IsNoData(m) ? kNaN : m >= 1.0 ? kInfinity : (1.0 + m) / (1.0 - m);
        break;
      case 5:
        first = z.re;
        break;
      case 6:
        first = z.im;
        break;
      case 7:
        first = m;
        break;
      case 8:
      case 13:
        first = m;
        second = AngleDegrees(z);
        break;
      case 9:
      case 14:
        first = Decibels(m);
        second = AngleDegrees(z);
        break;
      case 11:
      case 12: {
        const TComplex w = Converted(z, format == 11 ? 0 : 1);
        first = w.re;
        second = w.im;
        break;
      }
      case 17:
        first = Decibels(m) * 0.5;
        break;
      default:
        first = z.re;
        second = z.im;
        break;
    }
    // No data reads no data; a scalar format's second number stays 0.
    if (IsNoData(z)) {
      first = kNaN;
      if (format >= 8 && format <= 16) second = kNaN;
    }
    out[i] = TComplex{first, second};
  }
  return out;
}

TCurve CurveOf(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t format, int32_t conversion) {
  TCurve c;
  c.X = format == 3 ? DelayStimuli(f) : f;
  c.Phase = format == 1;
  for (const TComplex& r : Readouts(f, v, format, conversion)) c.Y.push_back(r.re);
  return c;
}

// --- Where a group delay stands --------------------------------------------------------------

std::vector<double> DelayStimuli(const std::vector<double>& f) {
  std::vector<double> x(f.size());
  for (size_t i = 0; i < f.size(); ++i) x[i] = i == 0 ? f[0] : 0.5 * (f[i - 1] + f[i]);
  return x;
}

std::vector<double> PairDelays(const std::vector<double>& f, const std::vector<TComplex>& v) {
  const size_t n = v.size();
  std::vector<double> pairs(n, kNaN);
  for (size_t i = 1; i < n; ++i) pairs[i] = DelayOf(f, v, i - 1, i);
  if (n >= 2) pairs[0] = pairs[1];
  return pairs;
}

// --- Averaging --------------------------------------------------------------------------------

std::vector<TComplex> Averaged(const std::vector<std::vector<TComplex>>& sweeps, int32_t factor) {
  size_t n = 0;
  for (const auto& s : sweeps) n = std::max(n, s.size());
  std::vector<TComplex> out(n, kComplexNoData);
  for (size_t i = 0; i < n; ++i) {
    int32_t k = 0;
    for (const auto& s : sweeps) {
      if (i >= s.size() || !IsFinite(s[i])) continue;
      // A reading of nothing (the analyzer never gives one), or one over
      // nothing held, starts the point again.
      k = Magnitude(s[i]) < 1e-10 || (k > 0 && Magnitude(out[i]) < 1e-10) ? 1 : k + 1;
      const double w = 1.0 / std::min(k, factor + 1);
      out[i] = k == 1 ? s[i] : TComplex{out[i].re + (s[i].re - out[i].re) * w, out[i].im + (s[i].im - out[i].im) * w};
    }
  }
  return out;
}

// --- Time domain -----------------------------------------------------------------------------

namespace {

TComplex Times(const TComplex& a, const TComplex& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

TComplex Turn(double turns) {
  const double a = 2.0 * std::numbers::pi * turns;
  return {std::cos(a), std::sin(a)};
}

// sum_n x[n] exp(sign j 2 pi n k / n) for every k.
std::vector<TComplex> Dft(const std::vector<TComplex>& x, int32_t sign) {
  const size_t n = x.size();
  std::vector<TComplex> out(n, TComplex{0.0, 0.0});
  for (size_t k = 0; k < n; ++k)
    for (size_t m = 0; m < n; ++m) {
      const TComplex t = Times(x[m], Turn(sign * static_cast<double>((m * k) % n) / static_cast<double>(n)));
      out[k] = TComplex{out[k].re + t.re, out[k].im + t.im};
    }
  return out;
}

// What every time value reads where a point holds no data or an infinite
// value; none where every point holds a finite value.
std::optional<TComplex> Unmeasured(const std::vector<TComplex>& v) {
  bool infinite = false;
  for (const TComplex& z : v) {
    if (IsNoData(z)) return kComplexNoData;
    infinite |= IsInfinite(z);
  }
  if (infinite) return kComplexInfinity;
  return std::nullopt;
}

}  // namespace

std::vector<double> Kaiser(size_t n, double beta) {
  std::vector<double> w(n, 1.0);
  const double h = 0.5 * (static_cast<double>(n) - 1.0);
  if (h <= 0.0) return w;
  for (size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - h) / h;
    w[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - t * t))) / std::cyl_bessel_i(0.0, beta);
  }
  return w;
}

std::vector<TComplex> Transformed(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t response,
                                  double beta, double start, double stop) {
  const size_t n = v.size();
  if (n < 2) return std::vector<TComplex>(n, kComplexNoData);
  if (const std::optional<TComplex> u = Unmeasured(v)) return std::vector<TComplex>(n, *u);
  std::vector<TComplex> out(n, TComplex{0.0, 0.0});
  auto add = [](TComplex& to, const TComplex& p) { to = TComplex{to.re + p.re, to.im + p.im}; };
  if (response != 1 && response != 2) {
    // Band-pass: the weighted data at their own frequencies.
    const std::vector<double> w = Kaiser(n, beta);
    double sum = 0.0;
    for (double c : w) sum += c;
    for (size_t k = 0; k < n; ++k) {
      const double t = (start + (stop - start) * static_cast<double>(k) / static_cast<double>(n - 1)) * 1e-9;
      for (size_t i = 0; i < n; ++i)
        add(out[k], Times(TComplex{v[i].re * w[i] / sum, v[i].im * w[i] / sum}, Turn(f[i] * 1e6 * t)));
    }
    return out;
  }
  // Low-pass: the data as the harmonics m f1 (m = 1..N) of a grid from
  // 0 Hz, conjugate below it; 0 Hz from the cubic through the real parts
  // at -2 f1, -f1, f1 and 2 f1.
  const double df = f.back() * 1e6 / static_cast<double>(n);  // Hz
  const double dc = (4.0 * v[0].re - v[1].re) / 3.0;
  const std::vector<double> w = Kaiser(2 * n + 1, beta);
  double sum = 0.0;
  for (double c : w) sum += c;
  for (size_t k = 0; k < n; ++k) {
    const double t = (start + (stop - start) * static_cast<double>(k) / static_cast<double>(n - 1)) * 1e-9;
    if (response == 1) {
      add(out[k], TComplex{dc * w[n] / sum, 0.0});
      for (size_t i = 0; i < n; ++i) {
        const double m = static_cast<double>(i + 1);
        add(out[k], Times(TComplex{v[i].re * w[n + 1 + i] / sum, v[i].im * w[n + 1 + i] / sum}, Turn(m * df * t)));
        add(out[k], Times(TComplex{v[i].re * w[n - 1 - i] / sum, -v[i].im * w[n - 1 - i] / sum}, Turn(-m * df * t)));
      }
      continue;
    }
    // Step: the integral of the unweighted-by-sum impulse over one period
    // from -T/2 to t, divided by T = 1 / df; harmonic m integrates to
    // (e^(j 2 pi m df t) - e^(-j pi m)) / (j 2 pi m).
    add(out[k], TComplex{dc * w[n] * (t * df + 0.5), 0.0});
    for (size_t i = 0; i < n; ++i) {
      const double m = static_cast<double>(i + 1);
      const double a = 2.0 * std::numbers::pi * m;
      const double alt = (i & 1) ? 1.0 : -1.0;  // e^(-j pi m) for m = i + 1
      const TComplex up = Turn(m * df * t), down = Turn(-m * df * t);
      // (e - alt) / (j a) = (Im e / a, -(Re e - alt) / a)
      const TComplex iu{up.im / a, -(up.re - alt) / a}, id{-down.im / a, (down.re - alt) / a};
      add(out[k], Times(TComplex{v[i].re * w[n + 1 + i], v[i].im * w[n + 1 + i]}, iu));
      add(out[k], Times(TComplex{v[i].re * w[n - 1 - i], -v[i].im * w[n - 1 - i]}, id));
    }
  }
  return out;
}

std::vector<TComplex> Gated(const std::vector<double>& f, const std::vector<TComplex>& v, int32_t type,
                            int32_t shape, double start, double stop) {
  const size_t n = v.size();
  if (n < 2) return std::vector<TComplex>(n, kComplexNoData);
  if (const std::optional<TComplex> u = Unmeasured(v)) return std::vector<TComplex>(n, *u);
  static const double kBeta[] = {3.0, 6.0, 5.5, 7.0}, kLength[] = {1.0, 1.0, 0.5, 0.25};
  shape = std::clamp(shape, 0, 3);
  const double T = static_cast<double>(n - 1) / ((f.back() - f.front()) * 1e6);
  double width = (stop - start) * 1e-9 / T, centre = 0.5 * (start + stop) * 1e-9;
  if (type == 1) {
    width = 1.0 - width;
    centre += 0.5 * T;
  }
  // The values turned to the centre, mirrored, in time.
  std::vector<TComplex> g(2 * n);
  for (size_t i = 0; i < n; ++i) g[n - 1 - i] = g[n + i] = Times(v[i], Turn(f[i] * 1e6 * centre));
  g = Dft(g, +1);
  // The gate's response: the windowed sinc kernel at the middle, in time.
  const auto length = static_cast<size_t>((std::llround(static_cast<double>(n) * kLength[shape]) - 1) | 1);
  const std::vector<double> w = Kaiser(length, kBeta[shape]);
  std::vector<TComplex> gate(2 * n, TComplex{0.0, 0.0});
  for (size_t i = 0; i < length; ++i) {
    const double x = std::numbers::pi * width * (static_cast<double>(i) + 0.5 - 0.5 * static_cast<double>(length));
    gate[n - length / 2 + i] = TComplex{width * (std::fabs(x) <= 1e-12 ? 1.0 : std::sin(x) / x) * w[i], 0.0};
  }
  gate = Dft(gate, +1);
  const double at0 = std::hypot(gate[0].re, gate[0].im);
  for (TComplex& z : gate)
    if (at0 > 1e-12) z = TComplex{z.re / at0, z.im / at0};
  for (size_t k = 0; k < 2 * n; ++k) g[k] = Times(g[k], gate[k]);
  g = Dft(g, -1);
  std::vector<TComplex> out(n);
  for (size_t i = 0; i < n; ++i) {
    const TComplex z = Times(g[i], Turn(-f[i] * 1e6 * centre));
    out[i] = TComplex{z.re / static_cast<double>(2 * n), z.im / static_cast<double>(2 * n)};
  }
  return out;
}

std::vector<double> TimeAxis(size_t n, double start, double stop) {
  std::vector<double> out;
  const double step = n > 1 ? (stop - start) / static_cast<double>(n - 1) : 0.0;
  for (size_t k = 0; k < n; ++k) out.push_back(start + step * static_cast<double>(k));
  return out;
}

std::pair<double, double> NewTimeWindow(const std::vector<double>& f) {
  const double T = f.size() < 2 ? 1e14 : static_cast<double>(f.size() - 1) / (f.back() - f.front()) * 1e3;
  const double start = std::clamp(-10.0, -T, T - 1.0);
  return {start, std::clamp(10.0, start + 1.0, T)};
}

}  // namespace trace_reference
