// The input traces, the checks of a row's results and the model bench of
// the consumer table (the rows are in TraceConsumerRows.cpp).
#include "TraceConsumers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "SCPI/RemoteChannelSteps.h"
#include "TraceConsumerKit.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace trace_consumers {

// --- Input traces ----------------------------------------------------------

TComplex TTrace::Value(size_t k) const {
  switch (Kinds[k]) {
    case TKind::NoData:
      return kComplexNoData;
    case TKind::PlusInfinity:
      return kComplexInfinity;
    case TKind::MinusInfinity:
      return TComplex{0.0, 0.0};
    default:
      return Measured[k];
  }
}

std::vector<TComplex> TTrace::Values() const {
  std::vector<TComplex> v(Count());
  for (size_t k = 0; k < Count(); ++k) v[k] = Value(k);
  return v;
}

int32_t TTrace::DataCount() const {
  int32_t n = 0;
  for (size_t k = 0; k < Count(); ++k) n += HasData(k);
  return n;
}

TTrace TTrace::AllMeasured() const {
  TTrace t = *this;
  t.Name = "all measured";
  t.Kinds.assign(Count(), TKind::Measured);
  return t;
}

TTrace TTrace::WithDataOnly() const {
  TTrace t;
  t.Name = Name + ", the points with data alone";
  for (size_t k = 0; k < Count(); ++k) {
    if (!HasData(k)) continue;
    t.Frequencies.push_back(Frequencies[k]);
    t.Measured.push_back(Measured[k]);
    t.Kinds.push_back(Kinds[k]);
  }
  if (t.Count() == 1) {
    t.Frequencies.push_back(t.Frequencies[0]);
    t.Measured.push_back(t.Measured[0]);
    t.Kinds.push_back(t.Kinds[0]);
  }
  return t;
}

namespace {

// The step of a grid's first two points; 0 for fewer.
double FirstStep(const std::vector<double>& f) { return f.size() >= 2 ? f[1] - f[0] : 0.0; }

bool SameStep(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, scale); }

}  // namespace

bool TTrace::EvenSteps() const {
  const double step = FirstStep(Frequencies);
  for (size_t k = 1; k < Count(); ++k)
    if (!SameStep(Frequencies[k] - Frequencies[k - 1], step, Frequencies[k])) return false;
  return true;
}

TTrace MeasuredTrace() {
  TTrace t;
  t.Name = "all measured";
  // A series R, L, C to ground, resonant at 203 MHz, seen through 50 ohm.
  constexpr double kR = 30.0, kL = 210e-9, kF0 = 203e6, kZ0 = 50.0;
  const double c = 1.0 / std::pow(2.0 * std::numbers::pi * kF0, 2) / kL;
  for (int32_t k = 0; k < 21; ++k) {
    const double f = 100.0 + 10.0 * k;
    const double w = 2.0 * std::numbers::pi * f * 1e6;
    const TComplex z{kR, w * kL - 1.0 / (w * c)};
    t.Frequencies.push_back(f);
    t.Measured.push_back((z - TComplex{kZ0, 0.0}) / (z + TComplex{kZ0, 0.0}));
    t.Kinds.push_back(TKind::Measured);
  }
  return t;
}

TTrace InputOf(const std::string& name, const std::vector<TKind>& kinds) {
  TTrace t = MeasuredTrace();
  t.Name = name;
  t.Kinds = kinds;
  return t;
}

const std::vector<TTrace>& InputTraces() {
  static const std::vector<TTrace> inputs = [] {
    const TTrace m = MeasuredTrace();
    const size_t n = m.Count();
    std::vector<TTrace> out{m};
    const struct {
      TKind Kind;
      const char* Name;
    } kinds[] = {{TKind::NoData, "no data"}, {TKind::PlusInfinity, "+inf"}, {TKind::MinusInfinity, "-inf"}};
    for (const auto& kind : kinds) {
      for (const auto& [where, at] : {std::pair<const char*, size_t>{"the first point", 0},
                                      {"a middle point", n / 2},
                                      {"the last point", n - 1}}) {
        std::vector<TKind> k(n, TKind::Measured);
        k[at] = kind.Kind;
        out.push_back(InputOf(std::string(kind.Name) + " at " + where, k));
      }
      out.push_back(InputOf(std::string(kind.Name) + " at every point", std::vector<TKind>(n, kind.Kind)));
    }
    // One measured point among no data, where the rows' markers stand.
    std::vector<TKind> one(n, TKind::NoData);
    one[7] = TKind::Measured;
    out.push_back(InputOf("one measured point among no data", one));
    return out;
  }();
  return inputs;
}

// --- Results ---------------------------------------------------------------

bool TResult::Empty() const {
  if (Nothing) return true;
  for (double v : Figures)
    if (HasData(v)) return false;
  return Stimuli.empty() && Points.empty();
}

namespace {

std::string Number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

std::string Join(const std::vector<double>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + Number(v[i]);
  return s;
}

}  // namespace

std::string TResult::Describe() const {
  std::string s;
  if (Nothing) s += "nothing" + (Why.empty() ? std::string() : " (" + Why + ")") + "; ";
  if (!Figures.empty()) s += "figures " + Join(Figures) + "; ";
  if (!Stimuli.empty()) s += "stimuli " + Join(Stimuli) + "; ";
  if (Verdict != kNoVerdict) s += Verdict == kPass ? "pass; " : "fail; ";
  if (!Points.empty()) s += std::to_string(Points.size()) + " points; ";
  return s.empty() ? "empty" : s;
}

// --- Context and bench defaults ----------------------------------------------

TMultyRange& TContext::Range() const { return Bench.Range(Channel); }

TMeasurement& TContext::Reload() {
  Trace = &Bench.Load(Channel, Input);
  return *Trace;
}

void TContext::Put(const std::vector<TComplex>& values) {
  Bench.Put(Channel, values);
  Trace = &Bench.Trace(Channel);
}

void TContext::Sweep(const std::vector<TComplex>& readings) {
  Bench.Sweep(Channel, readings);
  Trace = &Bench.Trace(Channel);
}

int32_t TContext::IndexAt(double f) const {
  const double last = static_cast<double>(Full.Count() - 1);
  return static_cast<int32_t>(std::lround(std::clamp(f, 0.0, 1.0) * last));
}

double TContext::At(double f) const { return Full.Frequencies[static_cast<size_t>(IndexAt(f))]; }

std::string TContext::Scpi(const std::string& message, std::vector<std::string>* errors) const {
  std::string m;
  for (char ch : message) {
    if (ch == '#') {
      m += std::to_string(Channel + 1);
    } else {
      m += ch;
    }
  }
  return Bench.Scpi(m, errors);
}

void TBench::Put(int32_t channel, const std::vector<TComplex>& values) {
  SetValues(Range(channel), values);
  Trace(channel).Recalculate();
}

std::string TBench::Scpi(const std::string&, std::vector<std::string>* errors) {
  if (errors) errors->push_back("no SCPI session on this bench");
  return {};
}

bool TBench::Bus(const std::string&, const std::string&, TBusKind, const std::vector<double>&, std::vector<double>&,
                 std::string& why) {
  why = "no automation bus on this bench";
  return false;
}

bool TBench::BusText(const std::string&, const std::string&, const std::string&, std::string& why) {
  why = "no automation bus on this bench";
  return false;
}

void SetGrid(TMultyRange& r, const TTrace& t) {
  const size_t n = t.Count();
  if (t.EvenSteps()) {
    r.SetSweepMode(0);
    r.BeginUpdate();
    r.SetPointCount(static_cast<int32_t>(n));
    r.SetStartFrequency(t.Frequencies.front());
    r.SetStopFrequency(t.Frequencies.back());
    r.EndUpdate();
    return;
  }
  // One segment per run of the full grid's step.
  double step = 0.0;
  for (size_t k = 1; k < n && step <= 0.0; ++k) step = t.Frequencies[k] - t.Frequencies[k - 1];
  std::vector<double> list = {5, 0, 0, 0, 0, 0, 0};
  size_t first = 0;
  for (size_t k = 1; k <= n; ++k) {
    if (k < n && SameStep(t.Frequencies[k] - t.Frequencies[k - 1], step, t.Frequencies[k])) continue;
    list.push_back(t.Frequencies[first] * 1e6);
    list.push_back(t.Frequencies[k - 1] * 1e6);
    list.push_back(static_cast<double>(k - first));
    list[6] += 1;
    first = k;
  }
  RemoteSteps::SegmentTableFromList(r, list);
  r.SetSweepMode(4);
}

void SetValues(TMultyRange& r, const std::vector<TComplex>& values) {
  for (size_t k = 0; k < values.size(); ++k) r.SetCorrectedData(0, 0, static_cast<int32_t>(k), values[k]);
}

// --- Checks ----------------------------------------------------------------

namespace {

bool Same(double a, double b, double modulo = 0.0) {
  if (IsNoData(a) || IsNoData(b)) return IsNoData(a) && IsNoData(b);
  if (IsInfinite(a) || IsInfinite(b)) return a == b;
  double d = std::fabs(a - b);
  if (modulo > 0.0) {
    d = std::fmod(d, modulo);
    d = std::min(d, modulo - d);
  }
  return d <= 1e-9 + 1e-7 * std::max(std::fabs(a), std::fabs(b));
}

bool SameList(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

std::string PointText(const std::vector<double>& p) { return "(" + Join(p) + ")"; }

class TFailures {
 public:
  TFailures(const TRow& row, const TTrace& input) : Prefix(row.Name + " over \"" + input.Name + "\": ") {}
  void Add(const std::string& what) {
    if (List.size() < 12) List.push_back(Prefix + what);
  }
  std::vector<std::string> List;

 private:
  std::string Prefix;
};

// Runs a row on channel with trace loaded; an exception is a failure.
bool RunOn(const TRow& row, TBench& bench, int32_t channel, const TTrace& loaded, const TTrace& full, TResult& out,
           TFailures& failures) {
  try {
    TContext c{bench, channel, loaded, full, &bench.Load(channel, loaded)};
    out = row.Run(c);
    return true;
  } catch (const std::exception& e) {
    failures.Add(std::string("raised \"") + e.what() + "\" on \"" + loaded.Name + "\"");
  } catch (...) {
    failures.Add("raised on \"" + loaded.Name + "\"");
  }
  return false;
}

// Properties of one result alone.
void CheckAlone(const TRow& row, const TResult& r, const TTrace& loaded, TFailures& f) {
  if (row.NeverRefused && r.Nothing) f.Add("is refused: " + r.Describe());
  if (row.Setting && !r.Nothing) {
    for (double v : r.Figures)
      if (IsInfinite(v)) f.Add("takes an infinite setting: " + r.Describe());
    for (const auto& p : r.Points)
      for (size_t i = static_cast<size_t>(r.Keys); i < p.size(); ++i)
        if (IsInfinite(p[i])) f.Add("takes an infinite setting at a point: " + PointText(p));
  }
  if (!r.Empty() && row.Relation == TRelation::Reduced) {
    const double lo = *std::min_element(loaded.Frequencies.begin(), loaded.Frequencies.end());
    const double hi = *std::max_element(loaded.Frequencies.begin(), loaded.Frequencies.end());
    for (double s : r.Stimuli) {
      // Stimuli in Hz (remote units) or MHz.
      const double mhz = std::fabs(s) > 1e5 ? s * 1e-6 : s;
      if (!IsFinite(s) || mhz < lo - 1e-6 || mhz > hi + 1e-6) f.Add("finds a stimulus off the axis: " + r.Describe());
    }
  }
}

bool Reaches(const TTrace& input, size_t k, int32_t reach) {
  if (reach >= kEveryPoint) {
    for (size_t j = 0; j < input.Count(); ++j)
      if (!input.IsMeasured(j)) return false;
    return true;
  }
  const size_t lo = k >= static_cast<size_t>(reach) ? k - static_cast<size_t>(reach) : 0;
  const size_t hi = std::min(input.Count() - 1, k + static_cast<size_t>(reach));
  for (size_t j = lo; j <= hi; ++j)
    if (!input.IsMeasured(j)) return false;
  return true;
}

void CheckPerPoint(const TRow& row, const TResult& got, const TResult& all, const TTrace& input, TFailures& f) {
  const size_t n = input.Count();
  if (row.Hole == THole::Refuses && input.AnyNoData()) {
    if (!got.Nothing) f.Add("is not refused with points without data: " + got.Describe());
    if (got.Nothing && got.Why.empty()) f.Add("is refused without saying why");
    return;
  }
  bool infinite = false;
  for (size_t k = 0; k < n; ++k) infinite |= input.HasData(k) && !IsFinite(input.Value(k));
  if (row.RefusesInfinite && infinite) {
    if (!got.Nothing) f.Add("is not refused with an infinite value: " + got.Describe());
    if (got.Nothing && got.Why.empty()) f.Add("is refused without saying why");
    return;
  }
  if (got.Nothing) {
    f.Add("gives nothing: " + got.Describe());
    return;
  }
  if (got.Points.size() != n || all.Points.size() != n) {
    f.Add("gives " + std::to_string(got.Points.size()) + " points (" + std::to_string(all.Points.size()) +
          " measured) for " + std::to_string(n));
    return;
  }
  const size_t keys = static_cast<size_t>(got.Keys);
  const size_t values = static_cast<size_t>(got.Values);
  // A point without data reaches every point of a consumer that reads all.
  const bool everyHole = row.Reach >= kEveryPoint && input.AnyNoData();
  for (size_t k = 0; k < n; ++k) {
    const std::vector<double>& p = got.Points[k];
    const std::vector<double>& q = all.Points[k];
    const std::string at = "point " + std::to_string(k) + " ";
    if (p.size() != q.size()) {
      f.Add(at + "gives " + PointText(p) + " where the measured trace gives " + PointText(q));
      continue;
    }
    for (size_t i = 0; i < keys && i < p.size(); ++i)
      if (!Same(p[i], q[i])) f.Add(at + "moves its stimulus: " + PointText(p) + " for " + PointText(q));
    const size_t end = std::min(p.size(), keys + values);
    if (!input.HasData(k) || (everyHole && row.Hole == THole::NoData)) {
      switch (row.Hole) {
        case THole::NoData:
          for (size_t i = keys; i < end; ++i)
            if (HasData(p[i])) {
              f.Add(at + (input.HasData(k) ? "(measured, reached by a point without data) " : "(no data) ") +
                    "gives a value: " + PointText(p));
              break;
            }
          break;
        case THole::Data:
          for (size_t i = keys; i < end; ++i)
            if (IsNoData(p[i])) {
              f.Add(at + "(no data) gives no data where earlier sweeps hold some: " + PointText(p));
              break;
            }
          break;
        case THole::Measured:
          for (size_t i = keys; i < p.size(); ++i)
            if (!Same(p[i], q[i], row.Modulo)) {
              f.Add(at + "(no data) gives " + PointText(p) + " where the measured trace gives " + PointText(q));
              break;
            }
          break;
        case THole::NotPass:
          if (end > keys && p[keys] == 1.0) f.Add(at + "(no data) passes: " + PointText(p));
          break;
        default:
          break;
      }
      continue;
    }
    if (row.RefusesAtInfinity && !input.IsMeasured(k)) {
      for (size_t i = keys; i < end; ++i)
        if (HasData(p[i])) {
          f.Add(at + "(an infinite value) gives a setting: " + PointText(p));
          break;
        }
    }
    if (row.Carries && !input.IsMeasured(k)) {
      for (size_t i = keys; i < end; ++i)
        if (IsNoData(p[i])) {
          f.Add(at + "(an infinite value) becomes no data: " + PointText(p));
          break;
        }
    }
    if (!Reaches(input, k, got.Reach >= 0 ? got.Reach : row.Reach)) {
      if (row.KeepsData && input.IsMeasured(k)) {
        for (size_t i = keys; i < end; ++i)
          if (IsNoData(p[i])) {
            f.Add(at + "(measured) loses its data to a point near it: " + PointText(p));
            break;
          }
      }
      continue;
    }
    for (size_t i = keys; i < p.size(); ++i) {
      if (!Same(p[i], q[i], row.Modulo)) {
        f.Add(at + "gives " + PointText(p) + " where the measured trace gives " + PointText(q));
        break;
      }
    }
  }
}

// Whether stimulus s lies in a stretch of the input that has no line: at a
// point without data, or between a point and a neighbour without data.
bool InGap(const TTrace& input, double s) {
  const std::vector<double>& f = input.Frequencies;
  for (size_t k = 0; k + 1 < f.size(); ++k)
    if (f[k] <= s && s <= f[k + 1]) {
      if (!input.HasData(k) || !input.HasData(k + 1)) return true;
    }
  return false;
}

// The one true difference of the channel of the points with data alone:
// it draws a line across each gap of the input (its points are neighbours
// there), while the input's curve has none. A crossing of that line in a
// gap is not on the input, whose search goes on past it (a search for the
// nearest crossing finds the next one, a bandwidth needing both its edges
// finds none); what the input's search finds then lies on its measured
// line, never in a gap. Every reading off the lines (a marker, a bound, a
// segment's end) agrees with the rule of the curve: nothing in a gap.
bool CrossingsInGaps(const TRow& row, const TTrace& input, const TResult& got, const TResult& expected) {
  if (!row.CrossingsOf) return false;
  const std::vector<double> want = row.CrossingsOf(expected), have = row.CrossingsOf(got);
  const auto inGap = [&](double x) { return InGap(input, x); };
  if (std::none_of(want.begin(), want.end(), inGap)) return false;
  return std::none_of(have.begin(), have.end(), inGap);
}

bool SameResult(const TResult& a, const TResult& b) {
  if (a.Nothing != b.Nothing || a.Verdict != b.Verdict) return false;
  if (a.Nothing) return true;
  if (!SameList(a.Figures, b.Figures) || !SameList(a.Stimuli, b.Stimuli)) return false;
  if (a.Points.size() != b.Points.size()) return false;
  for (size_t k = 0; k < a.Points.size(); ++k)
    if (!SameList(a.Points[k], b.Points[k])) return false;
  return true;
}

}  // namespace

// --- Rules -------------------------------------------------------------------

namespace {

// The log magnitude of every point of the input (no data where it has
// none), the sign turned for the inverse.
std::vector<double> Levels(const TTrace& in, bool inverse) {
  std::vector<double> l(in.Count());
  for (size_t k = 0; k < in.Count(); ++k) {
    const TComplex z = in.Value(k);
    double v = kNoData;
    if (HasData(z)) v = 20.0 * std::log10(std::hypot(z.re, z.im));
    l[k] = inverse ? -v : v;
  }
  return l;
}

size_t IndexOf(const TTrace& in, double f) {
  const double last = static_cast<double>(in.Count() - 1);
  return static_cast<size_t>(std::lround(std::clamp(f, 0.0, 1.0) * last));
}

// The points of the span, in order.
std::vector<size_t> PointsOf(const TTrace& in, const TSpan& span) {
  std::vector<size_t> out;
  size_t a = IndexOf(in, span.From), b = IndexOf(in, span.To);
  if (a > b) std::swap(a, b);
  for (size_t k = a; k <= b; ++k) out.push_back(k);
  return out;
}

double MHzOf(double s) { return std::fabs(s) > 1e5 ? s * 1e-6 : s; }

// Whether a point of the span holds an infinite level (+inf, or the -inf
// of a zero reflection).
bool AnyInfinite(const TTrace& in, const std::vector<size_t>& points) {
  for (size_t k : points)
    if (in.HasData(k) && !in.IsMeasured(k)) return true;
  return false;
}

bool AnyInfinite(const TTrace& in) { return AnyInfinite(in, PointsOf(in, {})); }

// The extremes and the IEEE mean of the span's values with data.
struct TFigures {
  double Min = kNoData, Max = kNoData, Mean = kNoData;
  bool AnyInfinite = false;
  int32_t Count = 0;
};

TFigures FiguresOf(const std::vector<double>& l, const std::vector<size_t>& points) {
  TFigures f;
  double sum = 0.0;
  for (size_t k : points) {
    const double v = l[k];
    if (IsNoData(v)) continue;
    ++f.Count;
    sum += v;
    f.AnyInfinite |= IsInfinite(v);
    if (IsNoData(f.Min) || v < f.Min) f.Min = v;
    if (IsNoData(f.Max) || v > f.Max) f.Max = v;
  }
  if (f.Count > 0) f.Mean = sum / f.Count;
  return f;
}

std::string Figure(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Where the span holds no infinite value on an input whose points all
// have data, its values are the measured trace's: so is the result.
bool AsMeasured(const TTrace& in, const std::vector<size_t>& points) { return !in.AnyNoData() && !AnyInfinite(in, points); }

void ExpectMeasured(const TResult& got, const TResult& measured, std::vector<std::string>& out) {
  if (!SameResult(got, measured))
    out.push_back("gives " + got.Describe() + "where the same values measured give " + measured.Describe());
}

using TCheck = std::function<void(const TTrace& in, const TResult& got, std::vector<std::string>& out)>;

// A rule over the points of spans: where none of them holds an infinite
// value on an input whose points all have data, the values are the
// measured trace's and so is the result; else the result holds figures
// figures (any number for 0) and check says what it broke.
TRule SpanRule(std::vector<TSpan> spans, size_t figures, TCheck check) {
  return [spans, figures, check](const TTrace& in, const TResult& got, const TResult& measured) {
    std::vector<std::string> out;
    bool asMeasured = true;
    for (const TSpan& s : spans) asMeasured = asMeasured && AsMeasured(in, PointsOf(in, s));
    if (asMeasured) {
      ExpectMeasured(got, measured, out);
    } else if (figures > 0 && got.Figures.size() != figures) {
      out.push_back("gives " + std::to_string(got.Figures.size()) + " figures: " + got.Describe());
    } else {
      check(in, got, out);
    }
    return out;
  };
}

// A search for an extreme: the stimulus of a point holding it.
TRule ExtremeRule(TSpan span, bool value, bool maximum) {
  return SpanRule({span}, 0, [span, value, maximum](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const std::vector<double> l = Levels(in, span.Inverse);
    const TFigures f = FiguresOf(l, points);
    const double extreme = maximum ? f.Max : f.Min;
    const char* what = maximum ? "maximum" : "minimum";
    if (f.Count == 0 || extreme == (maximum ? -kInfinity : kInfinity)) {
      if (!got.Empty()) out.push_back(std::string("finds a ") + what + " where none stands out: " + got.Describe());
      return;
    }
    if (got.Stimuli.empty()) {
      out.push_back(std::string("finds no ") + what + " (" + Figure(extreme) + " dB): " + got.Describe());
      return;
    }
    const double at = MHzOf(got.Stimuli[0]);
    bool on = false;
    for (size_t k : points) on |= l[k] == extreme && Same(at, in.Frequencies[k]);
    if (!on) out.push_back(std::string("finds the ") + what + " off the points holding " + Figure(extreme) + ": " + got.Describe());
    if (value && !got.Figures.empty() && !Same(got.Figures[0], extreme))
      out.push_back(std::string("reads the ") + what + " as " + Figure(got.Figures[0]) + " for " + Figure(extreme));
  });
}

void ExpectFigure(const char* name, double got, double want, std::vector<std::string>& out) {
  if (!Same(got, want)) out.push_back(std::string("gives the ") + name + " " + Figure(got) + " where the rule gives " + Figure(want));
}

// A deviation of values one of which is infinite is no finite number.
void ExpectDeviation(double got, const TFigures& f, std::vector<std::string>& out) {
  if (f.AnyInfinite && IsFinite(got)) out.push_back("gives a finite deviation " + Figure(got) + " of an infinite value");
  if (f.Count == 1 && !f.AnyInfinite && got != 0.0) out.push_back("gives the deviation of one value as " + Figure(got));
}

bool InSegment(double s, double a, double b) { return (a <= s && s <= b) || (b <= s && s <= a); }

// Whether the trace reads level at stimulus s (MHz): on a finite point
// equal to it, or on the line between two finite points.
bool ReadsLevel(const TTrace& in, const std::vector<double>& l, double s, double level) {
  const std::vector<double>& f = in.Frequencies;
  for (size_t k = 0; k < in.Count(); ++k)
    if (Same(s, f[k])) return IsFinite(l[k]) && std::fabs(l[k] - level) <= 1e-6;
  for (size_t k = 0; k + 1 < in.Count(); ++k) {
    if (!InSegment(s, f[k], f[k + 1])) continue;
    if (!IsFinite(l[k]) || !IsFinite(l[k + 1])) return false;
    const double v = l[k] + (s - f[k]) / (f[k + 1] - f[k]) * (l[k + 1] - l[k]);
    return std::fabs(v - level) <= 1e-6 * std::max(1.0, std::fabs(level));
  }
  return false;
}

// Whether any stretch between two finite values reaches level.
bool Crosses(const std::vector<double>& l, double level) {
  for (size_t k = 0; k + 1 < l.size(); ++k)
    if (IsFinite(l[k]) && IsFinite(l[k + 1]) && std::min(l[k], l[k + 1]) <= level && level <= std::max(l[k], l[k + 1]))
      return true;
  for (double v : l)
    if (IsFinite(v) && v == level) return true;
  return false;
}

}  // namespace

TRule MaximumRule(TSpan span, bool value) { return ExtremeRule(span, value, true); }
TRule MinimumRule(TSpan span, bool value) { return ExtremeRule(span, value, false); }

TRule StatisticsRule(TSpan span) {
  return SpanRule({span}, 4, [span](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const std::vector<double> l = Levels(in, false);
    const TFigures f = FiguresOf(l, points);
    ExpectFigure("minimum", got.Figures[0], f.Min, out);
    ExpectFigure("maximum", got.Figures[1], f.Max, out);
    ExpectFigure("mean", got.Figures[2], f.Mean, out);
    ExpectDeviation(got.Figures[3], f, out);
    // The stimuli of the extremes stand on points holding them.
    size_t i = 0;
    for (const double extreme : {f.Min, f.Max}) {
      if (IsNoData(extreme)) continue;
      if (i >= got.Stimuli.size()) break;
      const double at = MHzOf(got.Stimuli[i++]);
      bool on = false;
      for (size_t k : points) on |= l[k] == extreme && Same(at, in.Frequencies[k]);
      if (!on) out.push_back("places the extreme " + Figure(extreme) + " off its points: " + got.Describe());
    }
  });
}

TRule MarkerStatisticsRule(TSpan span) {
  return SpanRule({span}, 3, [span](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const TFigures f = FiguresOf(Levels(in, false), points);
    ExpectFigure("mean", got.Figures[0], f.Mean, out);
    ExpectDeviation(got.Figures[1], f, out);
    ExpectFigure("peak to peak", got.Figures[2], f.Max - f.Min, out);
  });
}

TRule FigureRule(const std::string& which, TSpan span) {
  return SpanRule({span}, 0, [which, span](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const TFigures f = FiguresOf(Levels(in, false), points);
    if (got.Figures.empty()) {
      out.push_back("gives no figure: " + got.Describe());
      return;
    }
    if (which == "PTP") ExpectFigure("peak to peak", got.Figures[0], f.Max - f.Min, out);
    if (which == "MEAN") ExpectFigure("mean", got.Figures[0], f.Mean, out);
    if (which == "STDEV") ExpectDeviation(got.Figures[0], f, out);
  });
}

TRule TargetRule(double level) {
  return [level](const TTrace& in, const TResult& got, const TResult&) {
    std::vector<std::string> out;
    const std::vector<double> l = Levels(in, false);
    std::vector<double> found = got.Nothing ? std::vector<double>{} : got.Stimuli;
    if (!Crosses(l, level) && !found.empty())
      out.push_back("finds the level " + Figure(level) + " where no stretch between finite values reaches it: " +
                    got.Describe());
    for (double s : found)
      if (!ReadsLevel(in, l, MHzOf(s), level))
        out.push_back("finds the level " + Figure(level) + " at " + Figure(s) + ", where the trace does not read it");
    return out;
  };
}

TRule PeakRule() {
  return [](const TTrace& in, const TResult& got, const TResult&) {
    std::vector<std::string> out;
    const std::vector<double> l = Levels(in, false);
    const TFigures f = FiguresOf(l, PointsOf(in, {}));
    if (f.Min == f.Max && !got.Empty()) out.push_back("finds a peak where every value is the same: " + got.Describe());
    for (double s : got.Nothing ? std::vector<double>{} : got.Stimuli) {
      bool on = false;
      for (size_t k = 0; k < in.Count(); ++k) on |= HasData(l[k]) && Same(MHzOf(s), in.Frequencies[k]);
      if (!on) out.push_back("finds a peak off the points with data: " + got.Describe());
    }
    return out;
  };
}

TRule BandwidthRule(int32_t ref, double at, bool inverse) {
  return [ref, at, inverse](const TTrace& in, const TResult& got, const TResult&) {
    std::vector<std::string> out;
    const std::vector<double> l = Levels(in, inverse);
    const TFigures f = FiguresOf(l, PointsOf(in, {}));
    const double reference = ref == 0 ? f.Max : ref == 2 ? f.Min : l[IndexOf(in, at)];
    const std::vector<double> edges = BandEdges(got);
    if (!IsFinite(reference)) {
      if (!edges.empty()) out.push_back("finds a band from the reference " + Figure(reference) + ": " + got.Describe());
      return out;
    }
    for (double e : edges) {
      bool finite = false;
      for (size_t k = 0; k + 1 < in.Count(); ++k)
        finite |= InSegment(e, in.Frequencies[k], in.Frequencies[k + 1]) && IsFinite(l[k]) && IsFinite(l[k + 1]);
      if (!finite) out.push_back("finds a band edge at " + Figure(e) + " MHz, beside no data or an infinite value");
    }
    return out;
  };
}

TRule FlatnessRule(TSpan span, bool marker) {
  // The figures: the slope and the two deviations (of the markers: those
  // alone).
  return SpanRule({span}, marker ? 3 : 6, [span, marker](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const std::vector<double> l = Levels(in, false);
    const size_t slope = marker ? 0 : 3, above = slope + 1, below = slope + 2;
    // The line runs between the measured points nearest the span's ends.
    size_t first = 0, last = points.size() - 1;
    while (first < last && IsNoData(l[points[first]])) ++first;
    while (last > first && IsNoData(l[points[last]])) --last;
    const double a = l[points[first]], b = l[points[last]];
    if (!IsFinite(a) || !IsFinite(b)) {
      for (size_t i : {slope, above, below})
        if (HasData(got.Figures[i])) out.push_back("draws a line through an infinite end: " + got.Describe());
      return;
    }
    ExpectFigure("slope", got.Figures[slope], b - a, out);
    const TFigures f = FiguresOf(l, points);
    if (f.Max == kInfinity && !IsInfinite(got.Figures[above]))
      out.push_back("gives a finite deviation above of +inf: " + got.Describe());
    if (f.Min == -kInfinity && !IsInfinite(got.Figures[below]))
      out.push_back("gives a finite deviation below of -inf: " + got.Describe());
  });
}

TRule FilterRule(TSpan pass, TSpan stop) {
  return SpanRule({pass, stop}, 3, [pass, stop](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<double> l = Levels(in, false);
    const TFigures p = FiguresOf(l, PointsOf(in, pass)), s = FiguresOf(l, PointsOf(in, stop));
    ExpectFigure("loss", got.Figures[0], p.Min, out);
    ExpectFigure("ripple", got.Figures[1], p.Max - p.Min, out);
    ExpectFigure("rejection", got.Figures[2], s.Max - p.Min, out);
  });
}

TRule LimitRule(TSpan span, double upper, double lower) {
  return SpanRule({span}, 0, [span, upper, lower](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const std::vector<double> l = Levels(in, false);
    bool fails = false;
    for (size_t k : points) fails |= l[k] > upper || l[k] < lower;
    if (fails && got.Verdict != TResult::kFail) out.push_back("does not fail a value beyond its line: " + got.Describe());
    for (size_t k : points) {
      if (!IsInfinite(l[k])) continue;
      bool listed = false;
      for (double x : got.Figures) listed |= HasData(x) && Same(MHzOf(x), in.Frequencies[k]);
      if (!listed) out.push_back("does not list the infinite value at " + Figure(in.Frequencies[k]) + " MHz as failing");
    }
  });
}

TRule RippleRule(TSpan span, double limit) {
  return SpanRule({span}, 0, [span, limit](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const std::vector<size_t> points = PointsOf(in, span);
    const TFigures f = FiguresOf(Levels(in, false), points);
    const bool fails = f.Count > 1 && !(f.Max - f.Min <= limit);
    if (fails && got.Verdict != TResult::kFail)
      out.push_back("does not fail a ripple of " + Figure(f.Max - f.Min) + ": " + got.Describe());
  });
}

TRule SettingRule() {
  return [](const TTrace& in, const TResult& got, const TResult&) {
    std::vector<std::string> out;
    bool anyFinite = false;
    for (size_t k = 0; k < in.Count(); ++k) anyFinite |= IsFinite(in.Value(k)) && in.Value(k) != TComplex{0.0, 0.0};
    if (!anyFinite && !got.Nothing) out.push_back("fits a setting to no finite value: " + got.Describe());
    for (double v : got.Figures)
      if (!IsFinite(v) && !got.Nothing) out.push_back("takes a setting that is no finite number: " + got.Describe());
    return out;
  };
}

TRule ValueAtRule(double at) {
  return SpanRule({TSpan{at, at}}, 1, [at](const TTrace& in, const TResult& got, std::vector<std::string>& out) {
    const size_t k = IndexOf(in, at);
    ExpectFigure("value", got.Figures[0], Levels(in, false)[k], out);
  });
}

TRule GivenRule() {
  return [](const TTrace&, const TResult& got, const TResult&) {
    std::vector<std::string> out;
    if (got.Nothing) out.push_back("is refused: " + got.Describe());
    return out;
  };
}

namespace {

// The marks of a row taken as ranges, two fractions each (an odd last one
// a range to itself): an end on a point without data moved onto the
// nearest measured point inside its range, in grid's stimuli. How many of
// the ranges hold no measured point (left as they are); moved: whether an
// end was moved.
size_t MoveRangeEnds(const std::vector<double>& marks, const TTrace& input, TTrace& grid, bool& moved) {
  size_t empty = 0;
  moved = false;
  for (size_t i = 0; i < marks.size(); i += 2) {
    size_t a = IndexOf(input, marks[i]), b = IndexOf(input, marks[std::min(i + 1, marks.size() - 1)]);
    if (a > b) std::swap(a, b);
    size_t lo = a, hi = b;
    while (lo <= b && !input.HasData(lo)) ++lo;
    while (hi > lo && !input.HasData(hi)) --hi;
    if (lo > b) {
      ++empty;
      continue;
    }
    moved |= lo != a || hi != b;
    grid.Frequencies[a] = input.Frequencies[lo];
    grid.Frequencies[b] = input.Frequencies[hi];
  }
  return empty;
}

}  // namespace

std::vector<std::string> CheckRow(const TRow& row, TBench& bench, const TTrace& input, bool findsOnMeasured) {
  TFailures f(row, input);
  if (!bench.Has(row.Road) || (row.NeedsLinearSweep && !input.EvenSteps())) return {};
  const TTrace all = input.AllMeasured();
  TResult measured, got;
  if (!RunOn(row, bench, 0, all, input, measured, f)) return f.List;
  CheckAlone(row, measured, all, f);
  if (row.Relation == TRelation::Reduced && row.FindsOnMeasured && findsOnMeasured && measured.Empty())
    f.Add("gives nothing on the measured trace: " + measured.Describe());
  if (!RunOn(row, bench, 0, input, input, got, f)) return f.List;
  CheckAlone(row, got, input, f);
  if (row.Expect)
    for (const std::string& failure : row.Expect(got, measured, input)) f.Add(failure);

  if (row.Relation == TRelation::PerPoint) {
    CheckPerPoint(row, got, measured, input, f);
    return f.List;
  }

  // Reduced.
  if (input.DataCount() == 0) {
    if (!got.Empty()) f.Add("gives a result over nothing: " + got.Describe());
    if (got.Verdict == TResult::kPass) f.Add("passes a test over nothing");
    if (!got.Points.empty()) f.Add("lists points over nothing: " + got.Describe());
    return f.List;
  }
  // Where no channel of the points with data compares, the row's rule
  // says what it gives.
  const bool single = row.NeedsSpan && input.DataCount() == 1;
  if (AnyInfinite(input) || single) {
    if (!row.Rule) f.Add("states no expectation where no channel of the points with data compares");
    if (row.Rule)
      for (const std::string& broken : row.Rule(input, got, measured)) f.Add(broken);
  }
  if (!input.AnyNoData() || single) return f.List;
  // The marks on points without data.
  TContext probe{bench, 0, input, input, nullptr};
  std::vector<size_t> holes;
  for (size_t i = 0; i < row.Marks.size(); ++i)
    if (!input.HasData(static_cast<size_t>(probe.IndexAt(row.Marks[i])))) holes.push_back(i);
  TTrace grid = input;  // the stimuli the run on the points with data reads the marks at
  if (!holes.empty()) {
    const TMarkHole hole = row.MarkerHoleEmpty ? TMarkHole::Empty : row.MarkHole;
    if (hole == TMarkHole::Empty) {
      if (!got.Empty()) f.Add("takes a result from a marker on no data: " + got.Describe());
      if (got.Verdict == TResult::kPass) f.Add("passes a test at a marker on no data");
      return f.List;
    }
    if (hole == TMarkHole::Range) {
      bool moved = false;
      const size_t empty = MoveRangeEnds(row.Marks, input, grid, moved);
      if (empty * 2 >= row.Marks.size()) {
        // No range holds a measured point: nothing to give.
        if (!got.Empty()) f.Add("gives a result over ranges without data: " + got.Describe());
        if (got.Verdict == TResult::kPass) f.Add("passes a test over ranges without data");
        return f.List;
      }
      if (empty > 0 || (moved && row.ReadsRangeEnds)) {
        // A range without data beside others with some: the channel of the
        // points with data reads its ends across the gap (or beyond its
        // axis); a consumer that reads the trace at a range's end (a limit
        // line's bounds) reads nothing at an end in a gap, where the channel
        // of the points with data reads the point it was moved to. The
        // row's rule says what it gives.
        if (!row.Rule) f.Add("states no expectation for a range without data");
        if (row.Rule)
          for (const std::string& broken : row.Rule(input, got, measured)) f.Add(broken);
        return f.List;
      }
    }
  }
  if (row.NeedsSpan && input.DataCount() == 1) return f.List;
  const TTrace reduced = input.WithDataOnly();
  TResult expected;
  if (!RunOn(row, bench, 1, reduced, grid, expected, f)) return f.List;
  if (!SameResult(got, expected) && !CrossingsInGaps(row, input, got, expected))
    f.Add("gives " + got.Describe() + "where the points with data alone give " + expected.Describe());
  return f.List;
}

// --- The model bench -------------------------------------------------------

namespace {

class TBenchScanner : public IChannelScanner {
 public:
  TFContainer Container;
  int32_t SweepState = 0;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return 2; }
  int32_t GetSweepState() const override { return SweepState; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

// A synthesizer of 1 MHz to 18 GHz that puts every frequency where it is
// asked.
class TBenchSynthesizers : public IChannelSynthesizers {
 public:
  double MinFrequency(int32_t) const override { return 1.0; }
  double MaxFrequency(int32_t) const override { return 18000.0; }
  double FrequencyStep(int32_t, double) const override { return 0.0; }
};

class TBenchDevice : public IChannelDevice {
 public:
  int32_t ModelIndex() const override { return 0; }
  int32_t MaxPointCount() const override { return 1601; }
  std::string GetMakerName() const override { return "OVRA"; }
  std::string GetModelName() const override { return "Bench"; }
  std::string GetSerialText(int32_t) const override { return "00000001"; }
  std::string GetSoftwareVersion() const override { return "1.0"; }
  std::string GetHardwareVersionText(int32_t) const override { return "1.0"; }
};

}  // namespace

struct TModelBench::TState {
  TChannelServices Saved;
  std::string Folder;
  bool OwnFolder = true;
  TBenchScanner Scanner;
  TBenchDevice Device;
  TBenchSynthesizers Synthesizers;
  struct TChannel {
    TMultyRange* Range = nullptr;
    TPlainTraceView View;
    std::unique_ptr<TMeasureList> List;
  };
  TChannel Channels[2];
};

TModelBench::TModelBench(std::string folder) : S(std::make_unique<TState>()) {
  if (!folder.empty()) {
    S->Folder = std::move(folder);
    S->OwnFolder = false;
  }
  S->Saved = ChannelServices;
  ChannelServices = TChannelServices{};
  ChannelServices.Scanner = &S->Scanner;
  ChannelServices.Device = &S->Device;
  ChannelServices.Synthesizers = &S->Synthesizers;
  for (auto& c : S->Channels) {
    c.Range = TFObject::Create<TMultyRange>(&S->Scanner.Container);
    c.View.Range = c.Range;
  }
}

TModelBench::~TModelBench() {
  for (auto& c : S->Channels) c.List.reset();
  S->Scanner.Container.DeleteAll();
  ChannelServices = S->Saved;
  if (!S->Folder.empty() && S->OwnFolder) {
    std::error_code ec;
    std::filesystem::remove_all(S->Folder, ec);
  }
}

std::string TModelBench::ScratchFile(const std::string& name) {
  if (S->Folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-consumers-XXXXXX").string();
    if (mkdtemp(pattern.data())) S->Folder = pattern;
  }
  return S->Folder + (S->Folder.back() == '/' ? "" : "/") + name;
}

TMeasurement& TModelBench::Load(int32_t channel, const TTrace& trace) {
  TState::TChannel& c = S->Channels[channel];
  c.List.reset();
  c.Range->SetAverageEnabled(false);
  SetGrid(*c.Range, trace);
  SetValues(*c.Range, trace.Values());
  c.List = std::make_unique<TMeasureList>(&c.View);
  c.List->AddMeasurement(0, 0, 0, 0);
  TMeasurement& t = *c.List->GetItem(0);
  t.UpdateRange();
  return t;
}

TMultyRange& TModelBench::Range(int32_t channel) { return *S->Channels[channel].Range; }

TMeasurement& TModelBench::Trace(int32_t channel) { return *S->Channels[channel].List->GetItem(0); }

void TModelBench::Sweep(int32_t channel, const std::vector<TComplex>& readings) {
  TState::TChannel& c = S->Channels[channel];
  TMeasurement& t = Trace(channel);
  S->Scanner.SweepState = 2;
  for (size_t k = 0; k < readings.size(); ++k) {
    c.Range->StorePoint(0, 0, static_cast<int32_t>(k), readings[k], TComplex{1.0, 0.0});
    t.UpdatePoint();
  }
  S->Scanner.SweepState = 0;
  c.Range->SweepDone();
  t.SweepDone();
}

}  // namespace trace_consumers
