#include "trace/LimitLine.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "channel/Range.h"
#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "core/NoData.h"
#include "platform/Paths.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"
#include "trace/TraceServices.h"

namespace {

// Same within 1e-12, relative to the smaller magnitude or absolute.
bool NearlyEqual(double a, double b) {
  return std::fabs(a - b) <= std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
}

// Into [lo, hi]; NaN gives lo.
double Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

// Whether a segment's end at lies on the axis of the n stimuli x (in
// order): both tests read an end there as the curve reads it; beyond the
// grid an end reads nothing, the grid's last point inside the segment
// standing for it, so no value is extrapolated.
bool EndOnAxis(const double* x, int32_t n, double at) { return n > 0 && x[0] <= at && at <= x[n - 1]; }

// The arguments as SetBegArgument and then SetEndArgument leave them: a
// start above the stop ends at the stop (NaN compares as neither).
void OrderArguments(double& beg, double& end) {
  if (end < beg) beg = end;
}

std::string Key(const char* name, size_t i) { return name + std::to_string(i); }

// The table count of a section: 0 for none, a negative count or a damaged
// (too large) one.
size_t TableCount(TCustomIniFile& ini, const std::string& section, const char* key, int32_t cap) {
  const int32_t n = ini.ReadInteger(section, key, 0);
  return n > 0 && n <= cap ? static_cast<size_t>(n) : 0;
}

// Resolves a table file name for saving: a bare name goes into the "Limit"
// folder (made when missing), the extension is added when there is none.
std::string SaveName(const std::string& fileName, const char* extension, const char* what) {
  const std::string name = ResolveDataFileName(fileName, "Limit", extension, true);
  if (name.empty()) throw EFileError(std::string("Invalid ") + what + " file name \"" + fileName + "\"");
  return name;
}

// Opens a table file exactly as named ('\' separating folders as well);
// nullptr when there is no readable file of that name.
std::unique_ptr<TFastIni> OpenForLoad(const std::string& fileName) {
  const std::string name = ovra::platform::NormalizePath(fileName);
  if (name.empty() || !ovra::platform::FileExists(name) || ovra::platform::DirectoryExists(name)) return nullptr;
  try {
    return std::make_unique<TFastIni>(name);
  } catch (const EFileError&) {
    return nullptr;
  }
}

}  // namespace

// --- Points of the trace ------------------------------------------------------

void TLimitTestPoints::Read(const TMeasurement& trace) {
  const size_t n = trace.DisplayData.size();
  X.resize(n);
  Y.resize(n);
  double* x = X.data();
  double* y = Y.data();
  // The stimuli as GetStimulus gives them; the frequency axis straight
  // from the channel's points.
  const TMultyRange* range = trace.Range;
  const size_t have = range ? std::min(n, static_cast<size_t>(std::max(range->Count(), 0))) : 0;
  if (trace.TraceFormat != TMeasurement::FormatGroupDelay && !trace.EnableTransform) {
    for (size_t j = 0; j < have; ++j) x[j] = range->Points[j].Frequency;
    std::fill(x + have, x + n, 0.0);
  } else {
    for (size_t j = 0; j < n; ++j) x[j] = trace.GetStimulus(static_cast<int32_t>(j));
  }
  // The values as GetValue gives them: a scalar format reads the real parts
  // (of the hold while one is on, as far as it reaches), the others the
  // values the trace keeps for its data.
  if (!trace.IsPolarFormat()) {
    const size_t held = trace.HoldType != 0 ? std::min(n, trace.HoldData.size()) : 0;
    for (size_t j = 0; j < held; ++j) y[j] = trace.HoldData[j].re;
    for (size_t j = held; j < n; ++j) y[j] = trace.DisplayData[j].re;
  } else if (n > 0) {
    std::copy_n(trace.DisplayedValues(), n, y);
  }
  // A stimulus that is no number fails both comparisons and so ends the
  // ascending axis too.
  bool ascending = n == 0 || !IsNoData(x[0]);
  for (size_t j = 1; j < n; ++j) ascending &= x[j] >= x[j - 1];
  Ascending = ascending;
}

bool TLimitTestPoints::HasData() const {
  return std::any_of(Y.begin(), Y.end(), [](double v) { return !IsNoData(v); });
}

void TLimitTestPoints::Range(double lo, double hi, int32_t& first, int32_t& last) const {
  // lo <= x and x <= hi, as the comparisons of the full scan (a NaN bound
  // covers nothing).
  if (!(lo <= hi)) {
    first = 0;
    last = -1;
    return;
  }
  first = static_cast<int32_t>(std::lower_bound(X.begin(), X.end(), lo) - X.begin());
  last = static_cast<int32_t>(std::upper_bound(X.begin(), X.end(), hi) - X.begin()) - 1;
}

// --- Limit line -------------------------------------------------------------------

TLimitLine::TLimitLine(TMeasurement* owner) : TFObject(owner), Trace(owner) {}

double TLimitLine::GetBegArgument(int32_t i) const { return Valid(i) ? Segments[i].BegArgument : 0.0; }
double TLimitLine::GetEndArgument(int32_t i) const { return Valid(i) ? Segments[i].EndArgument : 0.0; }
double TLimitLine::GetBegValue(int32_t i) const { return Valid(i) ? Segments[i].BegValue : 0.0; }
double TLimitLine::GetEndValue(int32_t i) const { return Valid(i) ? Segments[i].EndValue : 0.0; }
int32_t TLimitLine::GetLimitType(int32_t i) const { return Valid(i) ? Segments[i].LimitType : 0; }
double TLimitLine::GetBegArgumentOffset(int32_t i) const { return GetBegArgument(i) + RelativeArgument; }
double TLimitLine::GetEndArgumentOffset(int32_t i) const { return GetEndArgument(i) + RelativeArgument; }
double TLimitLine::GetBegValueOffset(int32_t i) const { return GetBegValue(i) + RelativeValue; }
double TLimitLine::GetEndValueOffset(int32_t i) const { return GetEndValue(i) + RelativeValue; }

void TLimitLine::SetBegArgument(int32_t i, double v) {
  if (!Valid(i)) return;
  LimitSegment& s = Segments[i];
  if (v > s.EndArgument) s.EndArgument = v;
  s.BegArgument = v;
  Test();
  Changed();
}

void TLimitLine::SetEndArgument(int32_t i, double v) {
  if (!Valid(i)) return;
  LimitSegment& s = Segments[i];
  if (v < s.BegArgument) s.BegArgument = v;
  s.EndArgument = v;
  Test();
  Changed();
}

void TLimitLine::SetBegValue(int32_t i, double v) {
  if (!Valid(i)) return;
  Segments[i].BegValue = Clamp(v, Trace->GetMin(), Trace->GetMax());
  Test();
  Changed();
}

void TLimitLine::SetEndValue(int32_t i, double v) {
  if (!Valid(i)) return;
  Segments[i].EndValue = Clamp(v, Trace->GetMin(), Trace->GetMax());
  Test();
  Changed();
}

void TLimitLine::SetLimitType(int32_t i, int32_t type) {
  if (!Valid(i)) return;
  Segments[i].LimitType = type;
  Test();
  Changed();
}

void TLimitLine::SetRelativeArgument(double v) {
  if (NearlyEqual(v, RelativeArgument)) return;
  RelativeArgument = v;
  Test();
  Changed();
}

void TLimitLine::SetRelativeValue(double v) {
  if (NearlyEqual(v, RelativeValue)) return;
  RelativeValue = v;
  Test();
  Changed();
}

void TLimitLine::AddSegment(int32_t i) {
  LimitSegment s;
  if (Segments.empty()) {
    s.BegArgument = s.EndArgument = Trace->DisplayData.empty() ? 0.0 : Trace->GetStimulus(0);
    Segments.push_back(s);
  } else {
    const int32_t at = std::clamp(i, 0, Count() - 1);
    s.BegArgument = Segments[at].BegArgument;
    s.EndArgument = Segments[at].EndArgument;
    Segments.insert(Segments.begin() + at + 1, s);
    // The new segment is off, so the results stay those of a new test once
    // the segments behind it move up by one.
    for (FailSegment& f : FailSegments)
      if (f.SegmentIndex > at) ++f.SegmentIndex;
    for (FailBound& f : FailBounds)
      if (f.SegmentIndex > at) ++f.SegmentIndex;
  }
  Changed();
}

void TLimitLine::DeleteSegment(int32_t i) {
  if (!Valid(i)) return;
  Segments.erase(Segments.begin() + i);
  Retest();
  Changed();
}

void TLimitLine::Clear() {
  RelativeArgument = 0.0;
  RelativeValue = 0.0;
  Segments.clear();
  FailSegments.clear();
  FailBounds.clear();
  Tested = false;
  Changed();
}

void TLimitLine::Assign(std::vector<LimitSegment> segments) {
  const double lo = Trace->GetMin(), hi = Trace->GetMax();
  for (LimitSegment& s : segments) {
    OrderArguments(s.BegArgument, s.EndArgument);
    s.BegValue = Clamp(s.BegValue, lo, hi);
    s.EndValue = Clamp(s.EndValue, lo, hi);
  }
  RelativeArgument = 0.0;
  RelativeValue = 0.0;
  Segments = std::move(segments);
  Test();
  Changed();
}

void TLimitLine::Retest() {
  FailSegments.clear();
  FailBounds.clear();
  Tested = false;
  if (Trace->LimitTest) Test();
}

bool TLimitLine::Passed() const {
  return !Trace->LimitTest || (Tested && FailSegments.empty() && FailBounds.empty());
}

bool TLimitLine::NoVerdict() const { return Trace->LimitTest && !Tested; }

void TLimitLine::Changed() {
  TraceViewCalls::RequestRepaint(Trace->RangeView);
  TraceViewCalls::OnChange(Trace->RangeView, this);
}

void TLimitLine::Test() {
  FPoints.Read(*Trace);
  TestPoints(FPoints);
}

namespace {

// The points of [first, last] of an ascending axis, all within one
// segment of positive width: the first that fails the segment's limit from
// j on, last + 1 when none does. Lower: a value below the limit fails, else
// one above it.
//
// The limit begValue + (x - beg) / width * rise, rounded at every step,
// still never falls (rise >= 0) or never rises (rise < 0) as x grows, so
// over a block of points it lies between its values at the block's first
// and last point: a block whose values all clear the nearer of those two
// has no failing point and is passed without the division per point.
template <bool Lower>
int32_t FirstFailing(const double* x, const double* y, int32_t j, int32_t last, double beg, double begValue,
                     double width, double rise, bool flat) {
  constexpr int32_t kBlock = 8;
  const auto limit = [&](int32_t k) { return flat ? begValue : begValue + (x[k] - beg) / width * rise; };
  const auto fails = [&](int32_t k) { return Lower ? y[k] < limit(k) : y[k] > limit(k); };
  for (; j + kBlock <= last + 1; j += kBlock) {
    const double a = limit(j), b = limit(j + kBlock - 1);
    // Lower: every value at or above the larger end; upper: at or below the
    // smaller (a NaN value is never clear and is looked at point by point).
    const double bound = Lower ? (a > b ? a : b) : (a < b ? a : b);
    bool clear = HasData(bound);
    for (int32_t t = 0; t < kBlock; ++t) clear &= Lower ? y[j + t] >= bound : y[j + t] <= bound;
    if (clear) continue;
    for (int32_t t = 0; t < kBlock; ++t)
      if (fails(j + t)) return j + t;
  }
  for (; j <= last; ++j)
    if (fails(j)) return j;
  return last + 1;
}

}  // namespace

void TLimitLine::TestPoints(const TLimitTestPoints& p) { TestInto(p, FailSegments, FailBounds, Tested); }

void TLimitLine::TestInto(const TLimitTestPoints& p, std::vector<FailSegment>& failSegments,
                          std::vector<FailBound>& failBounds, bool& tested) const {
  failSegments.clear();
  failBounds.clear();
  tested = false;
  const int32_t n = p.Count();
  if (n == 0 || !p.HasData()) return;
  const double* x = p.X.data();
  const double* y = p.Y.data();
  for (int32_t i = 0; i < Count(); ++i) {
    const LimitSegment& s = Segments[static_cast<size_t>(i)];
    if (s.LimitType != 1 && s.LimitType != 2) continue;
    const bool lower = s.LimitType == 1;
    const double beg = RelativeArgument + s.BegArgument;
    const double end = RelativeArgument + s.EndArgument;
    const double begValue = RelativeValue + s.BegValue;
    const double endValue = RelativeValue + s.EndValue;
    const double width = s.EndArgument - s.BegArgument;
    const double rise = s.EndValue - s.BegValue;
    const bool flat = std::fabs(width) <= 1e-12;
    auto limit = [&](double at) { return flat ? begValue : begValue + (at - beg) / width * rise; };
    auto fails = [&](double v, double l) { return lower ? v < l : v > l; };
    auto passes = [&](double v, double l) { return lower ? v > l : v < l; };

    if (p.Ascending) {
      // Only the segment's own points, all inside it: a run ends at the
      // first point that passes or at the segment's last point (the one
      // after it lies beyond the end).
      int32_t first = 0, last = -1;
      p.Range(beg, end, first, last);
      // Whether the segment compares a point with data (the first found ends
      // the look).
      if (!tested) tested = std::any_of(y + std::max(first, 0), y + last + 1, [](double v) { return HasData(v); });
      int32_t j = first;
      while (j <= last) {
        j = lower ? FirstFailing<true>(x, y, j, last, beg, begValue, width, rise, flat)
                  : FirstFailing<false>(x, y, j, last, beg, begValue, width, rise, flat);
        if (j > last) break;
        // A point without data neither fails nor passes: it ends the run.
        int32_t k = j + 1;
        while (k <= last && !passes(y[k], limit(x[k])) && !IsNoData(y[k])) ++k;
        failSegments.push_back(FailSegment{i, j, k - 1});
        j = k + 1;
      }
    } else {
      int32_t j = 0;
      const int32_t last = n - 1;
      while (j <= last) {
        const double xj = x[j];
        const bool inside = beg <= xj && xj <= end;
        tested = tested || (inside && HasData(y[j]));
        if (!inside || !fails(y[j], limit(xj))) {
          ++j;
          continue;
        }
        int32_t k = j + 1;
        while (k <= last && !(x[k] > end) && !passes(y[k], limit(x[k])) && !IsNoData(y[k])) ++k;
        failSegments.push_back(FailSegment{i, j, k - 1});
        j = k + 1;  // the point that ended the run neither fails nor lies inside
      }
    }

    FailBound bound{i, false, false};
    if (EndOnAxis(x, n, beg)) {
      const double v = Trace->InterpolateValue(beg);
      tested = tested || HasData(v);
      bound.BegFail = fails(v, begValue);
    }
    if (EndOnAxis(x, n, end)) {
      const double v = Trace->InterpolateValue(end);
      tested = tested || HasData(v);
      bound.EndFail = fails(v, endValue);
    }
    if (bound.BegFail || bound.EndFail) failBounds.push_back(bound);
  }
}

std::vector<LimitReportRow> TLimitLine::ReportRows(const TLimitTestPoints& p,
                                                   const std::vector<FailSegment>& failSegments,
                                                   const std::vector<FailBound>& failBounds) const {
  const int32_t n = p.Count();
  struct TRow {
    LimitReportRow Row;
    bool Covered = false, Failed = false, HasData = false;
  };
  std::vector<TRow> points(static_cast<size_t>(n)), ends;
  for (int32_t k = 0; k < n; ++k) {
    TRow& r = points[static_cast<size_t>(k)];
    r.Row.Stimulus = p.X[static_cast<size_t>(k)];
    r.HasData = HasData(p.Y[static_cast<size_t>(k)]);
  }
  for (const FailSegment& f : failSegments)
    for (int32_t k = std::max(f.FirstPoint, 0); k <= f.LastPoint && k < n; ++k) points[static_cast<size_t>(k)].Failed = true;
  for (int32_t i = 0; i < Count() && n > 0; ++i) {
    const LimitSegment& s = Segments[static_cast<size_t>(i)];
    if (s.LimitType != 1 && s.LimitType != 2) continue;
    // The limit as the test computes it.
    const double beg = RelativeArgument + s.BegArgument;
    const double end = RelativeArgument + s.EndArgument;
    const double begValue = RelativeValue + s.BegValue;
    const double width = s.EndArgument - s.BegArgument;
    const bool flat = std::fabs(width) <= 1e-12;
    const auto limit = [&](double at) { return flat ? begValue : begValue + (at - beg) / width * (s.EndValue - s.BegValue); };
    const auto take = [&](TRow& r, double l) {
      r.Covered = true;
      (s.LimitType == 2 ? r.Row.Upper : r.Row.Lower) = l;
    };
    for (TRow& r : points)
      if (beg <= r.Row.Stimulus && r.Row.Stimulus <= end) take(r, limit(r.Row.Stimulus));
    // The ends the test compares: a row of their own between points.
    const auto bound = std::find_if(failBounds.begin(), failBounds.end(),
                                    [i](const FailBound& b) { return b.SegmentIndex == i; });
    const double xs[2] = {beg, end};
    const double limits[2] = {begValue, RelativeValue + s.EndValue};
    const bool failed[2] = {bound != failBounds.end() && bound->BegFail, bound != failBounds.end() && bound->EndFail};
    for (int e = 0; e < 2; ++e) {
      const double x = xs[e];
      if (!(p.X[0] <= x && x <= p.X[static_cast<size_t>(n - 1)])) continue;
      const int32_t k = Trace->PointOn(x);
      TRow* r = k >= 0 && k < n ? &points[static_cast<size_t>(k)] : nullptr;
      for (TRow& other : ends)
        if (!r && other.Row.Stimulus == x) r = &other;
      if (!r) {
        ends.emplace_back();
        r = &ends.back();
        r->Row.Stimulus = x;
        r->HasData = HasData(Trace->InterpolateValue(x));
      }
      take(*r, limits[e]);
      r->Failed |= failed[e];
    }
  }
  // The ends between the points in stimulus order (on an ascending axis).
  if (p.Ascending) {
    std::stable_sort(ends.begin(), ends.end(),
                     [](const TRow& a, const TRow& b) { return a.Row.Stimulus < b.Row.Stimulus; });
    std::vector<TRow> merged;
    merged.reserve(points.size() + ends.size());
    std::merge(points.begin(), points.end(), ends.begin(), ends.end(), std::back_inserter(merged),
               [](const TRow& a, const TRow& b) { return a.Row.Stimulus < b.Row.Stimulus; });
    points.swap(merged);
  } else {
    points.insert(points.end(), ends.begin(), ends.end());
  }
  std::vector<LimitReportRow> rows;
  rows.reserve(points.size());
  for (TRow& r : points) {
    if (r.Covered) r.Row.Result = !r.HasData ? kNoData : r.Failed ? 0.0 : 1.0;
    rows.push_back(r.Row);
  }
  return rows;
}

std::vector<LimitReportRow> TLimitLine::Report() const {
  TLimitTestPoints p;
  p.Read(*Trace);
  std::vector<FailSegment> failSegments;
  std::vector<FailBound> failBounds;
  bool tested = false;
  TestInto(p, failSegments, failBounds, tested);
  return ReportRows(p, failSegments, failBounds);
}

std::vector<double> TLimitLine::FailStimuli() const {
  // The points as the last test read them: the same grid (the test runs
  // again whenever the grid or the table changes).
  TLimitTestPoints p;
  p.Read(*Trace);
  std::vector<double> out;
  for (const LimitReportRow& r : ReportRows(p, FailSegments, FailBounds))
    if (r.Result == 0.0) out.push_back(r.Stimulus);
  return out;
}

void TestLimitAndRipple(TMeasurement& trace) {
  if (!trace.LimitTest && !trace.RippleTest) return;
  TLimitTestPoints& points = trace.LimitLine->FPoints;
  points.Read(trace);
  if (trace.LimitTest) trace.LimitLine->TestPoints(points);
  if (trace.RippleTest) trace.RippleLine->TestPoints(points);
}

// --- Tables in a store, and per axis -----------------------------------------------

namespace {

// The prefixes of each axis's table in a state.
const char* const kFrequencyKeys = "Frequency";
const char* const kTimeKeys = "Time";

// The keys of a table's segments in a state: one per field, numbered by
// the segment, and the count's key. A field is a number or (the type) an
// integer.
template <class S>
struct TSegmentField {
  const char* Key;
  double S::*Number;
  int32_t S::*Integer;
};

constexpr TSegmentField<LimitSegment> kLimitFields[] = {
    {"BegArgument", &LimitSegment::BegArgument, nullptr}, {"EndArgument", &LimitSegment::EndArgument, nullptr},
    {"BegValue", &LimitSegment::BegValue, nullptr},       {"EndValue", &LimitSegment::EndValue, nullptr},
    {"LimitType", nullptr, &LimitSegment::LimitType}};
constexpr TSegmentField<RippleSegment> kRippleFields[] = {
    {"RippleBegArgument", &RippleSegment::BegArgument, nullptr},
    {"RippleEndArgument", &RippleSegment::EndArgument, nullptr},
    {"RippleLimit", &RippleSegment::RippleLimit, nullptr},
    {"RippleType", nullptr, &RippleSegment::RippleType}};
constexpr const char* kLimitCountKey = "SegmentCount";
constexpr const char* kRippleCountKey = "RippleSegmentCount";

template <class S, size_t N>
void WriteSegments(TCustomIniFile& ini, const std::string& section, const std::string& prefix, const char* countKey,
                   const TSegmentField<S> (&fields)[N], const std::vector<S>& segments) {
  ini.WriteInteger(section, prefix + countKey, static_cast<int32_t>(segments.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    for (const TSegmentField<S>& f : fields) {
      if (f.Number)
        ini.WriteFloat(section, prefix + Key(f.Key, i), segments[i].*f.Number);
      else
        ini.WriteInteger(section, prefix + Key(f.Key, i), segments[i].*f.Integer);
    }
  }
}

// The segments a state holds (none for a missing, negative or damaged
// count); a field it lacks reads 0.
template <class S, size_t N>
std::vector<S> ReadSegments(TCustomIniFile& ini, const std::string& section, const std::string& prefix,
                            const char* countKey, int32_t cap, const TSegmentField<S> (&fields)[N]) {
  const size_t n = TableCount(ini, section, (prefix + countKey).c_str(), cap);
  std::vector<S> segments(n);
  for (size_t i = 0; i < n; ++i) {
    for (const TSegmentField<S>& f : fields) {
      if (f.Number)
        segments[i].*f.Number = ini.ReadFloat(section, prefix + Key(f.Key, i), 0.0);
      else
        segments[i].*f.Integer = ini.ReadInteger(section, prefix + Key(f.Key, i), 0);
    }
  }
  return segments;
}

void WriteTable(TCustomIniFile& ini, const std::string& section, const std::string& prefix, const TLimitTable& t) {
  ini.WriteFloat(section, prefix + "RelativeArgument", t.RelativeArgument);
  ini.WriteFloat(section, prefix + "RelativeValue", t.RelativeValue);
  WriteSegments(ini, section, prefix, kLimitCountKey, kLimitFields, t.Segments);
}

void WriteTable(TCustomIniFile& ini, const std::string& section, const std::string& prefix, const TRippleTable& t) {
  WriteSegments(ini, section, prefix, kRippleCountKey, kRippleFields, t.Segments);
}

TLimitTable ReadLimitTable(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
  TLimitTable t;
  t.RelativeArgument = ini.ReadFloat(section, prefix + "RelativeArgument", 0.0);
  t.RelativeValue = ini.ReadFloat(section, prefix + "RelativeValue", 0.0);
  t.Segments = ReadSegments(ini, section, prefix, kLimitCountKey, TLimitLine::kMaxSegments, kLimitFields);
  return t;
}

TRippleTable ReadRippleTable(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
  return {ReadSegments(ini, section, prefix, kRippleCountKey, TRippleLine::kMaxSegments, kRippleFields)};
}

// Each axis's table of a line, in its own unit, under its prefix.
template <class T>
void WriteAxes(TCustomIniFile& ini, const std::string& section, const TAxisKept<T>& axes, const T& shown,
               const TMeasurement& trace) {
  std::optional<T> frequency, time;
  axes.Each(shown, trace.ShownAxis(), frequency, time);
  if (frequency) WriteTable(ini, section, kFrequencyKeys, *frequency);
  if (time) WriteTable(ini, section, kTimeKeys, *time);
}

// Each axis's table of a line where the state holds its count.
template <class T>
void LoadAxes(TCustomIniFile& ini, const std::string& section, const char* countKey, TAxisKept<T>& axes,
              T (*read)(TCustomIniFile&, const std::string&, const std::string&)) {
  const auto kept = [&](const std::string& prefix) -> std::optional<T> {
    if (!ini.ValueExists(section, prefix + countKey)) return std::nullopt;
    return read(ini, section, prefix);
  };
  axes.Load(kept(kFrequencyKeys), kept(kTimeKeys));
}

// The table the line shows on the trace's axis: the one kept for it, an
// empty one where it has none.
template <class T>
std::optional<T> FollowTable(TAxisKept<T>& axes, const TMeasurement& trace, const T& shown) {
  return axes.Follow(trace.ShownAxis(), [&] { return shown; }, [] { return T{}; });
}

}  // namespace

void ScaleStimuli(TLimitTable& table, double factor) {
  for (LimitSegment& s : table.Segments) {
    s.BegArgument *= factor;
    s.EndArgument *= factor;
  }
  table.RelativeArgument *= factor;
}

void ScaleStimuli(TRippleTable& table, double factor) {
  for (RippleSegment& s : table.Segments) {
    s.BegArgument *= factor;
    s.EndArgument *= factor;
  }
}

TLimitTable TLimitLine::Table() const { return {Segments, RelativeArgument, RelativeValue}; }

void TLimitLine::Show(TLimitTable table) {
  Segments = std::move(table.Segments);
  RelativeArgument = table.RelativeArgument;
  RelativeValue = table.RelativeValue;
  Retest();
}

void TLimitLine::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  WriteTable(ini, section, "", Table());
}

void TLimitLine::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  Show(ReadLimitTable(ini, section, ""));
}

void TLimitLine::SaveAxesToIni(TCustomIniFile& ini, const std::string& section) const {
  WriteAxes(ini, section, FAxes, Table(), *Trace);
}

void TLimitLine::LoadAxesFromIni(TCustomIniFile& ini, const std::string& section) {
  LoadAxes(ini, section, kLimitCountKey, FAxes, ReadLimitTable);
  FollowAxis();
}

void TLimitLine::FollowAxis() {
  if (std::optional<TLimitTable> t = FollowTable(FAxes, *Trace, Table())) Show(std::move(*t));
}

// --- Ripple line ------------------------------------------------------------------

TRippleLine::TRippleLine(TMeasurement* owner) : TFObject(owner), Trace(owner) {}

double TRippleLine::GetBegArgument(int32_t i) const { return Valid(i) ? Segments[i].BegArgument : 0.0; }
double TRippleLine::GetEndArgument(int32_t i) const { return Valid(i) ? Segments[i].EndArgument : 0.0; }
double TRippleLine::GetRippleLimit(int32_t i) const { return Valid(i) ? Segments[i].RippleLimit : 0.0; }
double TRippleLine::GetMeanValue(int32_t i) const { return Valid(i) ? Segments[i].MeanValue : 0.0; }
double TRippleLine::GetMinValue(int32_t i) const { return Valid(i) ? Segments[i].MinValue : 0.0; }
double TRippleLine::GetMaxValue(int32_t i) const { return Valid(i) ? Segments[i].MaxValue : 0.0; }
double TRippleLine::GetFailed(int32_t i) const { return Valid(i) ? Segments[i].Failed : 0.0; }
int32_t TRippleLine::GetRippleType(int32_t i) const { return Valid(i) ? Segments[i].RippleType : 0; }

void TRippleLine::SetBegArgument(int32_t i, double v) {
  if (!Valid(i)) return;
  RippleSegment& s = Segments[i];
  if (v > s.EndArgument) s.EndArgument = v;
  s.BegArgument = v;
  Test();
  Changed();
}

void TRippleLine::SetEndArgument(int32_t i, double v) {
  if (!Valid(i)) return;
  RippleSegment& s = Segments[i];
  if (v < s.BegArgument) s.BegArgument = v;
  s.EndArgument = v;
  Test();
  Changed();
}

void TRippleLine::SetRippleLimit(int32_t i, double v) {
  if (!Valid(i)) return;
  Segments[i].RippleLimit = Clamp(v, Trace->GetMin(), Trace->GetMax());
  Test();
  Changed();
}

void TRippleLine::SetRippleType(int32_t i, int32_t type) {
  if (!Valid(i)) return;
  Segments[i].RippleType = type;
  Test();
  Changed();
}

void TRippleLine::AddSegment(int32_t i) {
  RippleSegment s;
  if (Segments.empty()) {
    s.BegArgument = s.EndArgument = Trace->DisplayData.empty() ? 0.0 : Trace->GetStimulus(0);
    Segments.push_back(s);
  } else {
    const int32_t at = std::clamp(i, 0, Count() - 1);
    s.BegArgument = Segments[at].BegArgument;
    s.EndArgument = Segments[at].EndArgument;
    Segments.insert(Segments.begin() + at + 1, s);
    for (FailBound& f : FailBounds)
      if (f.SegmentIndex > at) ++f.SegmentIndex;
  }
  Changed();
}

void TRippleLine::DeleteSegment(int32_t i) {
  if (!Valid(i)) return;
  Segments.erase(Segments.begin() + i);
  Retest();
  Changed();
}

void TRippleLine::Clear() {
  Segments.clear();
  FailPoints.clear();
  FailBounds.clear();
  Tested = false;
  Changed();
}

void TRippleLine::Assign(std::vector<RippleSegment> segments) {
  const double lo = Trace->GetMin(), hi = Trace->GetMax();
  for (RippleSegment& s : segments) {
    OrderArguments(s.BegArgument, s.EndArgument);
    s.RippleLimit = Clamp(s.RippleLimit, lo, hi);
    s.MeanValue = s.MinValue = s.MaxValue = s.Failed = 0.0;
  }
  Segments = std::move(segments);
  Test();
  Changed();
}

void TRippleLine::Retest() {
  FailPoints.clear();
  FailBounds.clear();
  Tested = false;
  if (Trace->RippleTest) Test();
}

bool TRippleLine::Passed() const {
  return !Trace->RippleTest || (Tested && FailPoints.empty() && FailBounds.empty());
}

bool TRippleLine::NoVerdict() const { return Trace->RippleTest && !Tested; }

void TRippleLine::Changed() {
  TraceViewCalls::RequestRepaint(Trace->RangeView);
  TraceViewCalls::OnChange(Trace->RangeView, this);
}

void TRippleLine::Test() {
  FPoints.Read(*Trace);
  TestPoints(FPoints);
}

namespace {

// Whether value v (with data) lies off the band of half about the mean: a
// distance that is no number (an infinite value about an infinite mean)
// is no more within the band than an infinite one. A value without data
// is never off.
inline bool OffRipple(double v, double mean, double half) {
  const double d = std::fabs(v - mean);
  return d > half || (HasData(v) && IsNoData(d));
}

}  // namespace

void TRippleLine::TestPoints(const TLimitTestPoints& p) {
  FailPoints.clear();
  FailBounds.clear();
  Tested = false;
  const int32_t n = p.Count();
  if (n == 0) return;
  const double* x = p.X.data();
  const double* y = p.Y.data();
  for (int32_t i = 0; i < Count(); ++i) {
    RippleSegment& s = Segments[static_cast<size_t>(i)];
    if (s.RippleType != 1) continue;
    const size_t failsBefore = FailPoints.size();
    const double beg = s.BegArgument;
    const double end = s.EndArgument;
    const bool onB = EndOnAxis(x, n, beg), onE = EndOnAxis(x, n, end);
    const double vb = onB ? Trace->InterpolateValue(beg) : kNoData;
    const double ve = onE ? Trace->InterpolateValue(end) : kNoData;
    int32_t first = 0, last = n - 1;
    if (p.Ascending) p.Range(beg, end, first, last);

    // A point without data (not a number) is left out of the mean, the
    // smallest and the largest value, and neither fails nor passes; a row
    // without any data has a mean that is no number.
    const bool hasB = !IsNoData(vb), hasE = !IsNoData(ve);
    double sum = (hasB ? vb : 0.0) + (hasE ? ve : 0.0);
    double lo = std::fmin(vb, ve), hi = std::fmax(vb, ve);
    int32_t count = hasB + hasE;
    const double half = s.RippleLimit * 0.5;
    if (p.Ascending) {
      // Every point of [first, last] lies inside the row.
      int32_t missing = 0;
      for (int32_t j = first; j <= last; ++j) {
        const double v = y[j];
        if (IsNoData(v)) {
          ++missing;
          continue;
        }
        sum += v;
        if (v < lo || IsNoData(lo)) lo = v;
        if (v > hi || IsNoData(hi)) hi = v;
      }
      count += std::max(last - first + 1, 0) - missing;
      const double mean = count > 0 ? sum / count : kNoData;
      // The failing points in order, written without a branch per point:
      // room for every point of the row (those without data included,
      // which are written and never kept).
      const size_t at = FailPoints.size();
      FailPoints.resize(at + static_cast<size_t>(std::max(last - first + 1, 0)));
      int32_t* out = FailPoints.data() + at;
      size_t found = 0;
      for (int32_t j = first; j <= last; ++j) {
        out[found] = j;
        found += OffRipple(y[j], mean, half);
      }
      FailPoints.resize(at + found);
    } else {
      for (int32_t j = first; j <= last; ++j) {
        if (!(beg <= x[j] && x[j] <= end)) continue;
        const double v = y[j];
        if (IsNoData(v)) continue;
        sum += v;
        ++count;
        if (v < lo || IsNoData(lo)) lo = v;
        if (v > hi || IsNoData(hi)) hi = v;
      }
    }
    const double mean = count > 0 ? sum / count : kNoData;
    // A row with a measured value (a point or an end) is tested.
    Tested = Tested || count > 0;
    s.MeanValue = mean;
    // (The mean of +inf and -inf is no number, yet the segment held values.)
    s.MinValue = count > 0 ? lo : kNoData;
    s.MaxValue = count > 0 ? hi : kNoData;

    if (!p.Ascending) {
      for (int32_t j = first; j <= last; ++j)
        if (beg <= x[j] && x[j] <= end && OffRipple(y[j], mean, half)) FailPoints.push_back(j);
    }

    FailBound bound{i, false, false};
    bound.BegFail = onB && OffRipple(vb, mean, half);
    bound.EndFail = onE && OffRipple(ve, mean, half);
    if (bound.BegFail || bound.EndFail) FailBounds.push_back(bound);
    const bool failed = FailPoints.size() > failsBefore || bound.BegFail || bound.EndFail;
    s.Failed = count == 0 ? kNoData : failed ? 1.0 : 0.0;
  }
}

void TRippleLine::Show(TRippleTable table) {
  Segments = std::move(table.Segments);
  Retest();
}

void TRippleLine::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  WriteTable(ini, section, "", TRippleTable{Segments});
}

void TRippleLine::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  Show(ReadRippleTable(ini, section, ""));
}

void TRippleLine::SaveAxesToIni(TCustomIniFile& ini, const std::string& section) const {
  WriteAxes(ini, section, FAxes, TRippleTable{Segments}, *Trace);
}

void TRippleLine::LoadAxesFromIni(TCustomIniFile& ini, const std::string& section) {
  LoadAxes(ini, section, kRippleCountKey, FAxes, ReadRippleTable);
  FollowAxis();
}

void TRippleLine::FollowAxis() {
  if (std::optional<TRippleTable> t = FollowTable(FAxes, *Trace, TRippleTable{Segments})) Show(std::move(*t));
}

// --- Table files of a trace -----------------------------------------------------------

namespace {
const char* const kLimitSection = "LimitLineData";
const char* const kRippleSection = "RippleLineData";
}  // namespace

void TMeasurement::SaveLimitFile(const std::string& fileName) const {
  const std::string name = SaveName(fileName, ".lim", "limit table");
  // A fresh store that replaces the old file only once it is written whole.
  TFastIni ini(std::string{});
  ini.Rename(name, false);
  ini.WriteBool(kLimitSection, "LimitTest", LimitTest);
  ini.WriteBool(kLimitSection, "ShowLimit", ShowLimit);
  ini.WriteBool(kLimitSection, "ShowFailSign", ShowFailSign);
  LimitLine->SaveToIni(ini, kLimitSection);
  ini.UpdateFile();
}

bool TMeasurement::LoadLimitFile(const std::string& fileName) {
  const std::unique_ptr<TFastIni> ini = OpenForLoad(fileName);
  if (!ini) return false;
  LimitTest = ini->ReadBool(kLimitSection, "LimitTest", false);
  ShowLimit = ini->ReadBool(kLimitSection, "ShowLimit", false);
  ShowFailSign = ini->ReadBool(kLimitSection, "ShowFailSign", false);
  LimitLine->LoadFromIni(*ini, kLimitSection);
  TraceViewCalls::RequestRepaint(RangeView);
  TraceViewCalls::OnChange(RangeView, this);
  return true;
}

void TMeasurement::SaveRippleFile(const std::string& fileName) const {
  const std::string name = SaveName(fileName, ".rlm", "ripple table");
  TFastIni ini(std::string{});
  ini.Rename(name, false);
  ini.WriteBool(kRippleSection, "RippleTest", RippleTest);
  ini.WriteBool(kRippleSection, "ShowRippleLimit", ShowRippleLimit);
  ini.WriteBool(kRippleSection, "ShowRippleFailSign", ShowRippleFailSign);
  RippleLine->SaveToIni(ini, kRippleSection);
  ini.UpdateFile();
}

bool TMeasurement::LoadRippleFile(const std::string& fileName) {
  const std::unique_ptr<TFastIni> ini = OpenForLoad(fileName);
  if (!ini) return false;
  RippleTest = ini->ReadBool(kRippleSection, "RippleTest", false);
  ShowRippleLimit = ini->ReadBool(kRippleSection, "ShowRippleLimit", false);
  ShowRippleFailSign = ini->ReadBool(kRippleSection, "ShowRippleFailSign", false);
  RippleLine->LoadFromIni(*ini, kRippleSection);
  TraceViewCalls::RequestRepaint(RangeView);
  TraceViewCalls::OnChange(RangeView, this);
  return true;
}
