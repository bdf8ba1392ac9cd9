// The input traces, the comparison of a row's result with what its kind
// must give, and the model bench of the consumer table (the rows are in
// TraceConsumerRows.cpp and the files beside it, the kinds in
// TraceConsumerKinds.cpp).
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
      return ref::kComplexNoData;
    case TKind::PlusInfinity:
      return ref::kComplexInfinity;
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

TTrace TTrace::AllMeasured() const {
  TTrace t = *this;
  t.Name = "all measured";
  t.Kinds.assign(Count(), TKind::Measured);
  return t;
}

double TTrace::MarkerAt(TMark m) const { return std::clamp(Marks[m], Frequencies.front(), Frequencies.back()); }

namespace {

// The step of a grid's first two points; 0 for fewer.
double FirstStep(const std::vector<double>& f) { return f.size() >= 2 ? f[1] - f[0] : 0.0; }

bool SameStep(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, scale); }

// A reflection of dB decibels whose phase falls by degrees a point.
std::vector<TComplex> FromDecibels(const std::vector<double>& db, double degrees) {
  std::vector<TComplex> out;
  for (size_t k = 0; k < db.size(); ++k) {
    const double m = std::pow(10.0, db[k] / 20.0), a = -degrees * static_cast<double>(k) * std::numbers::pi / 180.0;
    out.push_back(TComplex{m * std::cos(a), m * std::sin(a)});
  }
  return out;
}

// The series resonance of MeasuredTrace() at the given frequencies.
std::vector<TComplex> Resonance(const std::vector<double>& frequencies) {
  // A series R, L, C to ground, resonant at 203 MHz, seen through 50 ohm.
  constexpr double kR = 30.0, kL = 210e-9, kF0 = 203e6, kZ0 = 50.0;
  const double c = 1.0 / std::pow(2.0 * std::numbers::pi * kF0, 2) / kL;
  std::vector<TComplex> out;
  for (double f : frequencies) {
    const double w = 2.0 * std::numbers::pi * f * 1e6;
    const TComplex z{kR, w * kL - 1.0 / (w * c)};
    out.push_back((z - TComplex{kZ0, 0.0}) / (z + TComplex{kZ0, 0.0}));
  }
  return out;
}

// A lossy delay line: a reflection of 0.6 falling by 0.01 every 10 MHz,
// whose phase falls by 20 degrees every 10 MHz from 170 degrees at 100 MHz:
// it passes 180 degrees five times.
std::vector<TComplex> DelayLine(const std::vector<double>& frequencies) {
  std::vector<TComplex> out;
  for (double f : frequencies) {
    const double a = (170.0 - 2.0 * (f - 100.0)) * std::numbers::pi / 180.0, m = 0.6 - 0.001 * (f - 100.0);
    out.push_back(TComplex{m * std::cos(a), m * std::sin(a)});
  }
  return out;
}

std::vector<double> EvenGrid() {
  std::vector<double> f;
  for (int32_t k = 0; k < 21; ++k) f.push_back(100.0 + 10.0 * k);
  return f;
}

// Steps in runs of 10, 3 and 20 MHz and then uneven ones: a segment table
// of single points after three segments.
std::vector<double> UnevenGrid() {
  static const int steps[] = {10, 10, 10, 10, 10, 3, 3, 3, 3, 3, 20, 20, 20, 20, 7, 13, 2, 9, 4, 11};
  std::vector<double> f = {100.0};
  for (int step : steps) f.push_back(f.back() + step);
  return f;
}

TTrace Trace(std::string name, std::vector<double> f, std::vector<TComplex> measured) {
  TTrace t;
  t.Name = std::move(name);
  t.Kinds.assign(f.size(), TKind::Measured);
  t.Frequencies = std::move(f);
  t.Measured = std::move(measured);
  return t;
}

// The places of the marks, as grid positions: on points, between points,
// and a range reaching beyond the grid at both ends.
constexpr std::array<double, 4> kOnPoints = {3.0, 7.0, 13.0, 16.0};
constexpr std::array<double, 4> kBetweenPoints = {3.5, 7.25, 12.6, 16.4};
constexpr std::array<double, 4> kBeyondTheGrid = {-1.5, 6.5, 13.5, 21.5};

TTrace Placed(TTrace t, const std::array<double, 4>& positions, const char* where) {
  t.Marks = MarksAt(t.Frequencies, positions);
  t.Name += std::string(", marks ") + where;
  return t;
}

TTrace WithKinds(TTrace t, const std::string& name, const std::vector<std::pair<size_t, TKind>>& kinds) {
  for (const auto& [k, kind] : kinds) t.Kinds[k] = kind;
  t.Name = name + " (" + t.Name + ")";
  return t;
}

// Crossings of the rows' target level (-6 dB) within a hair beside the
// marks the target searches start from (C for the left and nearest ones, B
// for the right one), on a segment table: the resonance with its marks a
// hundredth and a hundred-thousandth of a MHz beside the crossings of its
// dip, and a trace whose crossings lie a hair beside two of its points, the
// marks on those points.
std::vector<TTrace> CrossingsBesideTheMarks() {
  constexpr double kLevel = -6.0;
  std::vector<TTrace> out;
  const std::vector<double> f = UnevenGrid();
  const TTrace uneven = Trace("resonance on a segment table", f, Resonance(f));
  // The dip's falling and rising crossings on the displayed curve.
  std::vector<double> db;
  for (const TComplex& z : uneven.Measured) db.push_back(20.0 * std::log10(std::hypot(z.re, z.im)));
  double fall = 0.0, rise = 0.0;
  for (size_t k = 0; k + 1 < f.size(); ++k) {
    const double at = f[k] + (kLevel - db[k]) / (db[k + 1] - db[k]) * (f[k + 1] - f[k]);
    if (fall == 0.0 && db[k] > kLevel && kLevel >= db[k + 1]) fall = at;
    if (fall != 0.0 && rise == 0.0 && db[k] < kLevel && kLevel <= db[k + 1]) rise = at;
  }
  for (const double hair : {1e-2, 1e-5}) {
    TTrace t = uneven;
    t.Marks = {f[1], fall - hair, rise + hair, f[f.size() - 2]};
    char b[96];
    std::snprintf(b, sizeof b, ", marks %g MHz beside the crossings", hair);
    t.Name = "all measured (" + t.Name + b + ")";
    out.push_back(t);
  }
  // About -3 dB with a notch of about -20 dB from 162 to 185 MHz, whose
  // edges read -5.9999 dB at 159 and 205 MHz: crossings 2E-5 MHz right of
  // 159 and 1.4E-4 MHz left of 205 MHz. Each point a little below the one
  // before, so that no two read alike (no plateau to split by rounding).
  std::vector<double> notch(f.size());
  for (size_t k = 0; k < f.size(); ++k) {
    const double fall = 0.05 * static_cast<double>(k);
    notch[k] = f[k] == 159.0 || f[k] == 205.0 ? -5.9999 : f[k] > 159.0 && f[k] < 205.0 ? -20.0 - fall : -3.0 - fall;
  }
  TTrace edges = Trace("a notch whose crossings lie a hair beside its edge points, marks on them", f,
                       FromDecibels(notch, 10.0));
  edges.Marks = {f[1], 159.0, 205.0, f[f.size() - 2]};
  out.push_back(edges);
  return out;
}

// Equal neighbours, plateaus and an extreme on a range's last inner point,
// in log magnitude on the even grid: a climb with a flat stretch in it to
// a peak that stands out by 3.5 dB from the climb's foot alone (the rows
// search peaks of more than 3 dB), a dip whose way down and up hold flat
// stretches, a flat top whose climb holds one too, and a spike on the last
// point before the range's end D, which lies seven eighths of the way to
// the next point: the largest value of the range and the largest deviation
// from the flatness's line. The same mirrored (the spike on the range's
// first inner point, the flat stretches in falls), and on a segment table;
// the spike infinite or without data, the dip's bottom -inf.
std::vector<TTrace> Plateaus() {
  static const std::vector<double> kDb = {-20, -20, -18.5, -18.5, -16.5, -22, -22, -25, -25, -23.5, -23.5,
                                          -21.5, -21.5, -26, -26, -24, -2, -30, -30, -28, -28};
  constexpr std::array<double, 4> kMarks = {2.5, 1.5, 12.5, 16.875};
  constexpr size_t kSpike = 16, kDip = 7;
  const size_t last = kDb.size() - 1;
  std::vector<TTrace> out;
  for (const bool mirrored : {false, true}) {
    std::vector<double> db = kDb;
    std::array<double, 4> marks = kMarks;
    size_t spike = kSpike, dip = kDip;
    if (mirrored) {
      std::reverse(db.begin(), db.end());
      // A range from A to D and searches to the right from B mirror into a
      // range from D' to A' and searches to the left from C'.
      marks = {last - kMarks[kD], last - kMarks[kC], last - kMarks[kB], last - kMarks[kA]};
      spike = last - kSpike;
      dip = last - kDip;
    }
    // Neighbours of one level hold one value (its phase too): equal in
    // every format, not only within rounding.
    std::vector<TComplex> v = FromDecibels(db, 10.0);
    for (size_t k = 1; k < v.size(); ++k)
      if (db[k] == db[k - 1]) v[k] = v[k - 1];
    TTrace t = Trace(mirrored ? "plateaus mirrored, a spike on a range's first inner point"
                              : "plateaus, a spike on a range's last inner point",
                     EvenGrid(), v);
    t.Marks = MarksAt(t.Frequencies, marks);
    for (const auto& [name, kinds] : std::vector<std::pair<std::string, std::vector<std::pair<size_t, TKind>>>>{
             {"all measured", {}},
             {"+inf at the spike", {{spike, TKind::PlusInfinity}}},
             {"no data at the spike", {{spike, TKind::NoData}}},
             {"-inf at the dip's bottom", {{dip, TKind::MinusInfinity}}}})
      out.push_back(WithKinds(t, name, kinds));
    if (!mirrored) {
      TTrace uneven = Trace("plateaus on a segment table", UnevenGrid(), t.Measured);
      uneven.Marks = MarksAt(uneven.Frequencies, marks);
      out.push_back(WithKinds(uneven, "all measured", {}));
    }
  }
  return out;
}

// Frequencies measured twice: three touching segments (one's stop the
// next one's start, as inserting a segment leaves them), 100 to 200, 200
// to 240 and 240 to 300 MHz in 10 MHz steps, 23 points, the resonance
// measured at each; the second reading of 200 and of 240 MHz lies 2 dB
// lower and 20 degrees on from the first, so a point taken for the other
// is seen (at 200 MHz, in the dip, both fail the rows' lower limit). The
// ranges run from one shared frequency (A) to the other (D), the marker
// and the searches' start C stand on the second; B lies between points.
TTrace MeasuredTwice() {
  std::vector<double> f;
  for (const auto& [from, to] : {std::pair{100, 200}, {200, 240}, {240, 300}})
    for (int32_t k = from; k <= to; k += 10) f.push_back(k);
  std::vector<TComplex> v = Resonance(f);
  const double m = std::pow(10.0, -2.0 / 20.0), turn = 20.0 * std::numbers::pi / 180.0;
  for (size_t k = 1; k < f.size(); ++k)
    if (f[k] == f[k - 1])
      v[k] = TComplex{m * (v[k].re * std::cos(turn) - v[k].im * std::sin(turn)),
                      m * (v[k].re * std::sin(turn) + v[k].im * std::cos(turn))};
  TTrace t = Trace("all measured (resonance on touching segments, 200 and 240 MHz measured twice, marks on them)", f, v);
  t.Marks = {200.0, 215.0, 240.0, 240.0};
  return t;
}

}  // namespace

bool TTrace::EvenSteps() const {
  const double step = FirstStep(Frequencies);
  for (size_t k = 1; k < Count(); ++k)
    if (!SameStep(Frequencies[k] - Frequencies[k - 1], step, Frequencies[k])) return false;
  return true;
}

TTrace MeasuredTrace() {
  TTrace t = Trace("all measured", EvenGrid(), Resonance(EvenGrid()));
  t.Marks = MarksAt(t.Frequencies, kOnPoints);
  return t;
}

double GridPosition(const std::vector<double>& f, double p) {
  const size_t n = f.size();
  if (n < 2) return n ? f[0] : 0.0;
  if (p <= 0.0) return f[0] + p * (f[1] - f[0]);
  const double last = static_cast<double>(n - 1);
  if (p >= last) return f[n - 1] + (p - last) * (f[n - 1] - f[n - 2]);
  const size_t i = static_cast<size_t>(std::floor(p));
  return f[i] + (p - static_cast<double>(i)) * (f[i + 1] - f[i]);
}

std::array<double, 4> MarksAt(const std::vector<double>& f, std::array<double, 4> positions) {
  for (double& p : positions) p = GridPosition(f, p);
  return positions;
}

const std::vector<TTrace>& InputTraces() {
  static const std::vector<TTrace> inputs = [] {
    std::vector<TTrace> out;
    const TTrace resonance = Trace("resonance", EvenGrid(), Resonance(EvenGrid()));
    const size_t n = resonance.Count(), last = n - 1, middle = n / 2;
    // Every kind of value at the first, a middle and the last point and at
    // every point, and one measured point among no data; the marks on
    // points and between them.
    std::vector<std::pair<std::string, std::vector<std::pair<size_t, TKind>>>> patterns = {{"all measured", {}}};
    const struct {
      TKind Kind;
      const char* Name;
    } kinds[] = {{TKind::NoData, "no data"}, {TKind::PlusInfinity, "+inf"}, {TKind::MinusInfinity, "-inf"}};
    for (const auto& kind : kinds) {
      for (const auto& [where, at] : {std::pair<const char*, size_t>{"the first point", 0},
                                      {"a middle point", middle},
                                      {"the last point", last}})
        patterns.push_back({std::string(kind.Name) + " at " + where, {{at, kind.Kind}}});
      std::vector<std::pair<size_t, TKind>> every;
      for (size_t k = 0; k < n; ++k) every.push_back({k, kind.Kind});
      patterns.push_back({std::string(kind.Name) + " at every point", every});
    }
    std::vector<std::pair<size_t, TKind>> one;
    for (size_t k = 0; k < n; ++k)
      if (k != 7) one.push_back({k, TKind::NoData});
    patterns.push_back({"one measured point among no data", one});
    for (const auto& [name, kinds] : patterns) {
      out.push_back(WithKinds(Placed(resonance, kOnPoints, "on points"), name, kinds));
      out.push_back(WithKinds(Placed(resonance, kBetweenPoints, "between points"), name, kinds));
    }
    // Every kind of value at once, the marks beyond the grid too.
    const std::vector<std::pair<size_t, TKind>> mixed = {
        {0, TKind::NoData}, {5, TKind::PlusInfinity}, {12, TKind::MinusInfinity}, {last, TKind::NoData}};
    out.push_back(WithKinds(Placed(resonance, kBetweenPoints, "between points"), "mixed", mixed));
    out.push_back(WithKinds(Placed(resonance, kBeyondTheGrid, "beyond the grid"), "mixed", mixed));
    out.push_back(WithKinds(Placed(resonance, kBeyondTheGrid, "beyond the grid"), "all measured", {}));
    // An infinite value between a search's start and its first crossing of
    // -6 dB: right of the start of the searches to the right (point 8),
    // left of the others' (point 12).
    for (const size_t at : {8, 12})
      out.push_back(WithKinds(Placed(resonance, kBetweenPoints, "between points"),
                              "+inf between a search's start and its crossing", {{at, TKind::PlusInfinity}}));
    // The same on a segment table.
    const TTrace uneven = Trace("resonance on a segment table", UnevenGrid(), Resonance(UnevenGrid()));
    out.push_back(WithKinds(Placed(uneven, kOnPoints, "on points"), "all measured", {}));
    for (const auto& [name, kinds] :
         std::vector<std::pair<std::string, std::vector<std::pair<size_t, TKind>>>>{
             {"all measured", {}},
             {"no data at a middle point", {{middle, TKind::NoData}}},
             {"+inf at a middle point", {{middle, TKind::PlusInfinity}}},
             {"mixed", mixed}})
      out.push_back(WithKinds(Placed(uneven, kBetweenPoints, "between points"), name, kinds));
    // A phase that passes +-180 degrees between every ninth and tenth point.
    const TTrace delay = Trace("delay line", EvenGrid(), DelayLine(EvenGrid()));
    for (const auto& [name, kinds] :
         std::vector<std::pair<std::string, std::vector<std::pair<size_t, TKind>>>>{
             {"all measured", {}},
             {"no data at a middle point", {{middle, TKind::NoData}}},
             {"+inf at a middle point", {{middle, TKind::PlusInfinity}}},
             {"-inf at a middle point", {{middle, TKind::MinusInfinity}}}})
      out.push_back(WithKinds(Placed(delay, kBetweenPoints, "between points"), name, kinds));
    // Peaks at a search range's ends: a segment table of 100 to 200 MHz in
    // 10 MHz steps and 205 MHz, peaks of -11 dB at 130 MHz and -5 dB at
    // 170 MHz; a range of 115 to 175 MHz searched to the right from 145 MHz
    // and to the left from 200 MHz, one of 130 to 200 MHz from 160 MHz.
    std::vector<double> segments;
    for (int32_t k = 0; k <= 10; ++k) segments.push_back(100.0 + 10.0 * k);
    segments.push_back(205.0);
    const TTrace peaks = Trace("peaks at a range's ends", segments,
                               FromDecibels({-30, -30, -25, -11, -25, -30, -25, -5, -25, -30, -30, -30}, 10.0));
    for (const std::array<double, 4>& m : {std::array<double, 4>{115.0, 145.0, 200.0, 175.0},
                                           std::array<double, 4>{115.0, 145.0, 200.0, 170.0},
                                           std::array<double, 4>{130.0, 135.0, 160.0, 200.0}}) {
      TTrace t = peaks;
      t.Marks = m;
      char b[96];
      std::snprintf(b, sizeof b, " (range %g to %g MHz, searches from %g and %g MHz)", m[0], m[3], m[1], m[2]);
      t.Name += b;
      out.push_back(t);
    }
    // A search range between two points (it holds none).
    TTrace narrow = resonance;
    narrow.Name = "all measured (resonance, a search range between two points)";
    narrow.Marks = {202.0, 170.0, 230.0, 208.0};
    out.push_back(narrow);
    // A limit segment whose first end, between points, alone fails the
    // upper line: -5 dB everywhere, +3 dB (or +inf) at 150 MHz, the segment
    // from 152 MHz, where the curve reads 1.4 dB (or +inf).
    std::vector<double> flat(n, -5.0);
    flat[5] = 3.0;
    TTrace ends = Trace("a segment's end alone fails", EvenGrid(), FromDecibels(flat, 10.0));
    ends.Marks = {152.0, 170.0, 230.0, 260.0};
    out.push_back(ends);
    out.push_back(WithKinds(ends, "+inf before a segment's end", {{5, TKind::PlusInfinity}}));
    for (TTrace& t : CrossingsBesideTheMarks()) out.push_back(std::move(t));
    for (TTrace& t : Plateaus()) out.push_back(std::move(t));
    // A level crossed only beyond the grid: -5 dB at both ends, about -1 dB
    // between them, so that the straight line through each end's step
    // reaches the rows' target level (-6 dB) a quarter of a step beyond
    // the grid, where the ranges reaching beyond it end.
    std::vector<double> hump(n);
    for (size_t k = 0; k < n; ++k)
      hump[k] = k == 0 || k == last ? -5.0 : -1.0 - 0.1 * std::fabs(static_cast<double>(k) - static_cast<double>(middle));
    out.push_back(WithKinds(Placed(Trace("steep ends", EvenGrid(), FromDecibels(hump, 10.0)), kBeyondTheGrid,
                                   "beyond the grid"),
                            "all measured", {}));
    out.push_back(MeasuredTwice());
    return out;
  }();
  return inputs;
}

// --- Results ---------------------------------------------------------------

TResult Nothing(std::string why) {
  TResult r;
  r.Nothing = true;
  r.Why = std::move(why);
  return r;
}

TResult Refused(std::string why) { return Nothing(std::move(why)); }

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

bool Empty(const TResult& r) {
  if (r.Nothing) return true;
  for (double v : r.Figures)
    if (ref::HasData(v)) return false;
  return r.Stimuli.empty() && r.Points.empty() && r.Verdict == TResult::kNoVerdict;
}

bool SameNumber(double a, double b, double precision) {
  if (ref::IsNoData(a) || ref::IsNoData(b)) return ref::IsNoData(a) && ref::IsNoData(b);
  if (ref::IsInfinite(a) || ref::IsInfinite(b)) return a == b;
  return std::fabs(a - b) <= 1e-9 + precision + std::max(1e-7, precision) * std::max(std::fabs(a), std::fabs(b));
}

bool SameList(const std::vector<double>& a, const std::vector<double>& b, double precision) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameNumber(a[i], b[i], precision)) return false;
  return true;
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

namespace {

bool SameStimuli(const TResult& got, const TResult& expected, double precision) {
  if (got.Stimuli.size() != expected.Stimuli.size()) return false;
  for (size_t i = 0; i < got.Stimuli.size(); ++i) {
    bool same = SameNumber(got.Stimuli[i], expected.Stimuli[i], precision);
    if (i < expected.Ties.size())
      for (double x : expected.Ties[i]) same = same || SameNumber(got.Stimuli[i], x, precision);
    if (!same) return false;
  }
  return true;
}

bool SamePoint(const std::vector<double>& got, const std::vector<double>& expected, double precision, bool complex) {
  if (complex && got.size() == 2 && expected.size() == 2 && ref::IsInfinite(TComplex{expected[0], expected[1]}))
    return ref::IsInfinite(TComplex{got[0], got[1]});
  return SameList(got, expected, precision);
}

}  // namespace

bool SameResult(const TResult& got, const TResult& expected) {
  if (Empty(got) || Empty(expected)) return Empty(got) && Empty(expected);
  const double precision = std::max(got.Precision, expected.Precision);
  if (got.Verdict != expected.Verdict || !SameList(got.Figures, expected.Figures, precision) ||
      !SameStimuli(got, expected, precision) || got.Points.size() != expected.Points.size())
    return false;
  for (size_t k = 0; k < got.Points.size(); ++k)
    if (!SamePoint(got.Points[k], expected.Points[k], precision, expected.Complex)) return false;
  return true;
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
  Bench.Sweep(Channel, readings, readings.size(), true);
  Trace = &Bench.Trace(Channel);
}

void TContext::CutSweep(const std::vector<TComplex>& readings, size_t count) {
  Bench.Sweep(Channel, readings, std::min(count, readings.size()), false);
  Trace = &Bench.Trace(Channel);
}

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
    if (k < n && k > first + 1 &&
        SameStep(t.Frequencies[k] - t.Frequencies[k - 1], t.Frequencies[k - 1] - t.Frequencies[k - 2],
                 t.Frequencies[k]))
      continue;
    if (k < n && k == first + 1) continue;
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

class TFailures {
 public:
  TFailures(const TRow& row, const TTrace& input)
      : Prefix(row.Name + " (" + row.Kind.Name + ") over \"" + input.Name + "\": ") {}
  void Add(const std::string& what) {
    if (List.size() < 12) List.push_back(Prefix + what);
  }
  std::vector<std::string> List;

 private:
  std::string Prefix;
};

// Where two results differ, in a few words.
std::string Differences(const TResult& got, const TResult& expected) {
  std::string s = "gives " + got.Describe() + "where the reference gives " + expected.Describe();
  if (Empty(got) || Empty(expected)) return s;
  const double precision = std::max(got.Precision, expected.Precision);
  if (!SameList(got.Figures, expected.Figures, precision))
    s += " (figures " + Join(got.Figures) + " for " + Join(expected.Figures) + ")";
  if (!SameStimuli(got, expected, precision))
    s += " (stimuli " + Join(got.Stimuli) + " for " + Join(expected.Stimuli) + ")";
  if (got.Points.size() == expected.Points.size()) {
    int32_t shown = 0;
    for (size_t k = 0; k < got.Points.size() && shown < 4; ++k)
      if (!SamePoint(got.Points[k], expected.Points[k], precision, expected.Complex)) {
        s += " (point " + std::to_string(k) + ": " + Join(got.Points[k]) + " for " + Join(expected.Points[k]) + ")";
        ++shown;
      }
  }
  return s;
}

// Runs a row on channel with trace loaded; an exception is a failure.
bool RunOn(const TRow& row, TBench& bench, int32_t channel, const TTrace& loaded, TResult& out,
           TFailures& failures) {
  try {
    TContext c{bench, channel, loaded, &bench.Load(channel, loaded)};
    out = row.Run(c);
    return true;
  } catch (const std::exception& e) {
    failures.Add(std::string("raised \"") + e.what() + "\"");
  } catch (...) {
    failures.Add("raised");
  }
  return false;
}

}  // namespace

std::vector<std::string> CheckRow(const TRow& row, TBench& bench, const TTrace& input) {
  TFailures f(row, input);
  if (!bench.Has(row.Road) || (row.NeedsLinearSweep && !input.EvenSteps())) return {};
  TResult got;
  if (!RunOn(row, bench, 0, input, got, f)) return f.List;
  if (row.Kind.Expected) {
    const TResult expected = row.Kind.Expected(input);
    if (!SameResult(got, expected)) f.Add(Differences(got, expected));
    if (expected.Nothing && got.Nothing && expected.SaysWhy && got.Why.empty()) f.Add("is refused without saying why");
    if (expected.Nothing && got.Nothing && !expected.Why.empty() && got.Why.find(expected.Why) == std::string::npos)
      f.Add("is refused without saying \"" + expected.Why + "\": " + got.Why);
  }
  if (row.Kind.Check)
    for (const std::string& broken : row.Kind.Check(input, got)) f.Add(broken);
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

void TModelBench::Sweep(int32_t channel, const std::vector<TComplex>& readings, size_t count, bool whole) {
  TState::TChannel& c = S->Channels[channel];
  TMeasurement& t = Trace(channel);
  S->Scanner.SweepState = 2;
  for (size_t k = 0; k < count; ++k) {
    c.Range->StorePoint(0, 0, static_cast<int32_t>(k), readings[k], TComplex{1.0, 0.0});
    t.UpdatePoint();
  }
  S->Scanner.SweepState = 0;
  // A sweep cut short ends nowhere: the next one starts at the first point.
  if (!whole) return;
  c.Range->SweepDone();
  t.SweepDone();
}

TMeasureList& TModelBench::List(int32_t channel) { return *S->Channels[channel].List; }

}  // namespace trace_consumers
