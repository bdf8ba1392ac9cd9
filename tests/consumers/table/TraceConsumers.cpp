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
      if (!IsFiniteValue(s) || mhz < lo - 1e-6 || mhz > hi + 1e-6) f.Add("finds a stimulus off the axis: " + r.Describe());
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

// A crossing row's result on the input may differ from the one of the
// points with data alone only where that one holds a crossing in a gap of
// the input: such a crossing is not found, and the search goes on past it
// (a search for the nearest crossing finds the next one, a bandwidth
// needing both its edges finds none); what it finds then lies on the
// measured trace, never in a gap.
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
  if (!input.AnyNoData()) return f.List;
  bool marksOnData = true;
  for (double m : row.Marks) {
    TContext probe{bench, 0, input, input, nullptr};
    marksOnData &= input.HasData(static_cast<size_t>(probe.IndexAt(m)));
  }
  if (!marksOnData) {
    if (row.MarkerHoleEmpty && !got.Empty()) f.Add("takes a result from a marker on no data: " + got.Describe());
    return f.List;
  }
  if (row.NeedsSpan && input.DataCount() == 1) return f.List;
  const TTrace reduced = input.WithDataOnly();
  TResult expected;
  if (!RunOn(row, bench, 1, reduced, input, expected, f)) return f.List;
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
