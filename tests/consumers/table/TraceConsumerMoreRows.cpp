// The consumers a user reaches beside the table's main families: a marker
// read relative to the reference marker, markers coupled across the traces
// of a channel, a memory trace's own values, the two-port Touchstone file,
// the CSV file of a trace under data math, and the settings taken from a
// marker under data math, under the time gate and over the automation bus;
// with the helpers of the settings rows and of averaging the main families
// share.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/TraceRemoteSteps.h"
#include "TraceConsumerKit.h"
#include "channel/Range.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"
#include "trace/MemoryList.h"

namespace trace_consumers {

namespace {

// The log magnitude (dB) point k of the input holds, as the trace reads it
// in its log magnitude format: an infinite value +inf, a zero reflection
// -inf.
double InputDb(const TTrace& in, size_t k) {
  switch (in.Kinds[k]) {
    case TKind::NoData:
      return kNoData;
    case TKind::PlusInfinity:
      return kInfinity;
    case TKind::MinusInfinity:
      return -kInfinity;
    default:
      return 20.0 * std::log10(std::hypot(in.Measured[k].re, in.Measured[k].im));
  }
}

// What a user reads as the difference of two read values: no data where
// either has none; an infinite value less a finite one is that infinity,
// a finite one less an infinity the opposite infinity, two opposite
// infinities the first one's, and the same infinity twice no data (the
// difference of two infinities is no number).
double Difference(double a, double b) {
  if (IsNoData(a) || IsNoData(b)) return kNoData;
  if (IsInfinite(a) && IsInfinite(b)) return a == b ? kNoData : a;
  if (IsInfinite(a)) return a;
  if (IsInfinite(b)) return -b;
  return a - b;
}

bool Near(double a, double b) {
  if (IsNoData(a) || IsNoData(b)) return IsNoData(a) && IsNoData(b);
  if (IsInfinite(a) || IsInfinite(b)) return a == b;
  return std::fabs(a - b) <= 1e-9 + 1e-7 * std::max(std::fabs(a), std::fabs(b));
}

std::string Number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

std::string At(size_t k) { return "point " + std::to_string(k) + " "; }

// The index of the point at fraction f of a grid of n points.
size_t IndexOf(size_t n, double f) { return static_cast<size_t>(std::lround(f * static_cast<double>(n - 1))); }

// --- The reference marker --------------------------------------------------------

// Per point k: the stimulus of a marker at kC relative to the reference
// marker on point k, its value relative to it, and the value of a marker on
// point k relative to the reference marker at kC (log magnitude, dB).
TRow RelativeRow(std::string name, std::function<std::vector<double>(TContext&, double marker, double reference)> read) {
  TRow row = PerPoint(std::move(name), [read](TContext& c) {
    TResult r;
    r.Keys = 1;
    r.Values = 2;
    const double fixed = c.At(kC);
    for (double f : c.Input.Frequencies) {
      const std::vector<double> a = read(c, fixed, f), b = read(c, f, fixed);
      if (a.size() != 2 || b.size() != 2) return Refused("no relative read-out");
      r.Points.push_back({a[0], a[1], b[1]});
    }
    return r;
  }, kEveryPoint, THole::Any);
  // A user reads the difference of what the two markers read (see
  // Difference): the reference on a point without data leaves nothing to
  // read relative to it; an infinite reference makes a finite marker read
  // the opposite infinity; the same infinity at both is no data.
  row.Expect = [](const TResult& got, const TResult&, const TTrace& in) {
    std::vector<std::string> out;
    if (got.Nothing || got.Points.size() != in.Count()) return std::vector<std::string>{"no read-outs: " + got.Describe()};
    const size_t m = IndexOf(in.Count(), kC);
    for (size_t k = 0; k < in.Count(); ++k) {
      const std::vector<double>& p = got.Points[k];
      const double toK = Difference(InputDb(in, m), InputDb(in, k)), fromK = Difference(InputDb(in, k), InputDb(in, m));
      if (!Near(p[1], toK))
        out.push_back(At(k) + "(the reference) makes the marker read " + Number(p[1]) + " dB, not " + Number(toK));
      if (!Near(p[2], fromK))
        out.push_back(At(k) + "(the marker) reads " + Number(p[2]) + " dB relative, not " + Number(fromK));
    }
    return out;
  };
  return row;
}

// A setting taken from a marker while it reads relative to the reference
// marker: the reference level (and the limit offset) is a level on the
// axis, so it is the marker's own level, whatever the reference reads; it
// is refused only where the marker itself reads no data or an infinite
// value. Per point k: the level taken from a marker at kC with the
// reference on point k, and from a marker on point k with the reference at
// kC.
TRow RelativeSettingRow(const std::string& text) {
  TRow row = PerPoint("marker to " + std::string(text == "LIM" ? "limit offset" : "reference level") +
                          ", relative to the reference marker",
                      [text](TContext& c) {
    const auto take = [&c, &text](double marker, double reference) {
      TMeasurement& t = c.Reload();
      t.MarkerList->SetEnableReference(true);
      t.MarkerList->GetReference()->SetStimulus(reference);
      TMarker& m = NewMarker(t, marker);
      std::string why;
      if (text == "LIM") return TraceRemote::MarkerToLimitOffset(t, why) == 0 ? t.LimitLine->RelativeValue : kNoData;
      return TraceRemote::MarkerToSetting(m, text, why) == 0 ? t.GetRefValue() : kNoData;
    };
    TResult r;
    r.Values = 2;
    for (double f : c.Input.Frequencies) r.Points.push_back({take(c.At(kC), f), take(f, c.At(kC))});
    c.Reload();
    return r;
  }, kEveryPoint, THole::Any);
  row.Setting = true;
  row.Expect = [](const TResult& got, const TResult&, const TTrace& in) {
    std::vector<std::string> out;
    if (got.Points.size() != in.Count()) return std::vector<std::string>{"no settings: " + got.Describe()};
    const size_t m = IndexOf(in.Count(), kC);
    const auto level = [&in](size_t k) { return IsFinite(InputDb(in, k)) ? InputDb(in, k) : kNoData; };
    for (size_t k = 0; k < in.Count(); ++k) {
      if (!Near(got.Points[k][0], level(m)))
        out.push_back(At(k) + "(the reference) makes the marker give " + Number(got.Points[k][0]) + ", not " +
                      Number(level(m)));
      if (!Near(got.Points[k][1], level(k)))
        out.push_back(At(k) + "(the marker) gives " + Number(got.Points[k][1]) + ", not " + Number(level(k)));
    }
    return out;
  };
  return row;
}

void ReferenceMarkerRows(std::vector<TRow>& rows) {
  rows.push_back(RelativeRow("reference marker, relative read-outs", [](TContext& c, double marker, double reference) {
    TMeasurement& t = c.Reload();
    t.MarkerList->SetEnableReference(true);
    t.MarkerList->GetReference()->SetStimulus(reference);
    TMarker& m = NewMarker(t, marker);
    return std::vector<double>{m.GetRelativeStimulus(), TraceRemote::MarkerReadout(m)[0]};
  }));
  rows.push_back(RelativeSettingRow("RLEV"));
  rows.push_back(RelativeSettingRow("LIM"));
  rows.push_back(OnRoad(TRoad::Scpi, RelativeRow("SCPI MARKer:REFerence, relative read-outs",
                                                 [](TContext& c, double marker, double reference) {
    std::vector<double> x, y;
    TResult r;
    // A marker's X is its stimulus relative to the reference marker.
    c.Scpi("CALC#:MARK:REF ON;:CALC#:MARK16:X " + Hz(reference) + ";:CALC#:MARK1 ON;:CALC#:MARK1:X " +
           Hz(marker - reference));
    if (!ScpiNumbers(c, "CALC#:MARK1:X?", x, r) || !ScpiNumbers(c, "CALC#:MARK1:Y?", y, r) || x.size() != 1 ||
        y.empty())
      return std::vector<double>{};
    return std::vector<double>{x[0] * 1e-6, y[0]};
  })));
}

// --- Coupled markers -----------------------------------------------------------------

void CoupledMarkerRows(std::vector<TRow>& rows) {
  // Markers coupled across the channel's traces: the marker of the first
  // trace (log magnitude) moved to every point, the coupled marker of a
  // second trace (linear magnitude) read there. It stands on the same
  // point, so it reads no data where the channel holds none, and an
  // infinite value (infinite magnitude) or a zero reflection (0) as such.
  rows.push_back(OnRoad(TRoad::Scpi, Carrier("SCPI MARKer:COUPle, the second trace", [](TContext& c) {
    TResult r;
    r.Values = 1;
    std::vector<std::string> errors;
    c.Scpi("CALC#:PAR:COUN 2;:CALC#:PAR2:SEL;:CALC#:FORM MLIN;:CALC#:PAR1:SEL;:CALC#:FORM MLOG;"
           ":CALC#:MARK:COUP ON;:CALC#:MARK1 ON",
           &errors);
    if (!errors.empty()) return Refused(errors[0]);
    for (double f : c.Input.Frequencies) {
      std::vector<double> v;
      c.Scpi("CALC#:PAR1:SEL;:CALC#:MARK1:X " + Hz(f) + ";:CALC#:PAR2:SEL");
      if (!ScpiNumbers(c, "CALC#:MARK1:Y?", v, r)) return r;
      std::vector<double> x;
      if (!ScpiNumbers(c, "CALC#:MARK1:X?", x, r)) return r;
      if (x.size() != 1 || std::fabs(x[0] - f * 1e6) > 1.0) return Refused("the coupled marker is not at " + Hz(f));
      r.Points.push_back(v);
    }
    c.Scpi("CALC#:MARK:COUP OFF;:CALC#:PAR1:SEL;:CALC#:PAR:COUN 1");
    return r;
  })));
}

// --- Memory traces ------------------------------------------------------------------

void MemoryRows(std::vector<TRow>& rows) {
  // The memory holds the input (stored from the channel, or written as a
  // client writes it over a memory of the measured trace), the data is
  // measured again; the memory's own values and a marker's memory read-out
  // at every point, in log magnitude and in SWR. The memory keeps what it
  // holds: no data where it has none, an infinite value as such (infinite
  // dB, an infinite SWR), a zero reflection as -inf dB (an SWR of 1).
  for (const bool written : {false, true}) {
    for (const int32_t format : {0, 4}) {
      rows.push_back(Carrier(std::string("memory trace's values, ") + (written ? "written, " : "") +
                                 (format == 0 ? "log magnitude" : "SWR"),
                             [written, format](TContext& c) {
        TMeasurement& t = c.T();
        if (written) {
          c.Put(c.Input.AllMeasured().Values());
          RemoteSteps::MemorizeTrace(c.T());
          if (const int32_t err =
                  RemoteSteps::SetTraceArray(c.T(), TKindOfArray::DataMemory, Interleaved(c.Input.Values())))
            return Refused("error " + std::to_string(err));
        } else {
          t.MemoryList->AddMemory();
        }
        c.Put(Scaled(c.Input, TComplex{0.6, -0.3}));
        c.T().SetTraceFormat(format);
        if (c.T().MemoryList->Count() == 0) return Refused("no memory");
        const TMemoryTrace& memory = *c.T().MemoryList->GetActive();
        TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
        TResult r;
        r.Values = 2;
        for (size_t k = 0; k < c.Input.Count(); ++k) {
          m.SetStimulus(c.Input.Frequencies[k]);
          r.Points.push_back({memory.GetValue(static_cast<int32_t>(k)), m.MemoryValue});
        }
        return r;
      }));
    }
  }
}

// --- Files --------------------------------------------------------------------------

// A two-port Touchstone file of ports 1 and 2 whose S21 is the input and
// whose S11, S12 and S22 are measured: refused where S21 holds no data or
// an infinite value, naming S21 and how many of its points.
TResult TwoPortFile(TContext& c) {
  const std::vector<TComplex> measured = c.Input.AllMeasured().Values(), input = c.Input.Values();
  for (int32_t k = 0; k < c.Range().Count(); ++k) {
    const auto K = static_cast<size_t>(k);
    c.Range().SetCorrectedData(0, 0, k, measured[K]);
    c.Range().SetCorrectedData(1, 0, k, input[K]);
    c.Range().SetCorrectedData(0, 1, k, measured[K] * TComplex{0.5, 0.0});
    c.Range().SetCorrectedData(1, 1, k, measured[K] * TComplex{0.0, 0.5});
  }
  const std::string path = c.Bench.ScratchFile("consumers.s2p");
  std::remove(path.c_str());
  std::string why;
  if (!c.Range().WriteTouchstone(path, 1, 0, 0, 0, 1, &why)) return Refused(why.empty() ? "refused" : why);
  TResult lines = TouchstoneLines(path);
  // The S21 pair of each line (frequency, S11, S21, S12, S22).
  TResult r;
  r.Keys = 1;
  for (const std::vector<double>& l : lines.Points) {
    if (l.size() != 9) return Refused("a line of " + std::to_string(l.size()) + " numbers");
    r.Points.push_back({l[0], l[3], l[4]});
  }
  return r;
}

std::vector<std::string> NamesS21(const TResult& got, const TResult&, const TTrace& in) {
  if (!got.Nothing) return {};
  int32_t missing = 0, infinite = 0;
  for (size_t k = 0; k < in.Count(); ++k) {
    missing += in.Kinds[k] == TKind::NoData;
    infinite += in.HasData(k) && !IsFinite(in.Value(k));
  }
  const std::string count =
      std::to_string(missing > 0 ? missing : infinite) + " of " + std::to_string(in.Count()) + " points";
  if (got.Why.find("S21") == std::string::npos || got.Why.find(count) == std::string::npos)
    return {"refuses without naming S21 and its " + count + ": " + got.Why};
  return {};
}

// A CSV file of a trace showing data / memory, the memory holding the input
// and the data a reflection of 0.5 + 0.25j at every point: the file writes
// NAN where the memory has no data, and INF or -INF where the quotient is
// infinite (a zero memory) or zero (an infinite memory).
TResult MathCsv(TContext& c, const std::function<std::string(TContext&)>& text) {
  RemoteSteps::MemorizeTrace(c.T());
  c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.25}));
  c.T().SetDataMath(0);
  return CsvPoints(text(c), 1);
}

void FileRows(std::vector<TRow>& rows) {
  TRow s2p = Carrier("Touchstone file of two ports", TwoPortFile, THole::Refuses);
  s2p.RefusesInfinite = true;
  s2p.Expect = NamesS21;
  rows.push_back(std::move(s2p));
  rows.push_back(Carrier("CSV file under data math, the input as memory", [](TContext& c) {
    return MathCsv(c, [](TContext& c) { return TraceCsvText(c.T()); });
  }));
  rows.push_back(OnRoad(TRoad::Scpi, Carrier("SCPI MMEMory:STORe:FDATa under data math, the input as memory",
                                             [](TContext& c) {
    return MathCsv(c, [](TContext& c) {
      const std::string path = c.Bench.ScratchFile("CSV/consumers.csv");
      std::remove(path.c_str());
      std::vector<std::string> errors;
      c.Scpi("DISP:WIND#:ACT;:MMEM:STOR:FDAT 'consumers.csv'", &errors);
      std::string text;
      if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) text.append(b, n);
        std::fclose(f);
      }
      std::string lines;
      for (char ch : text)
        if (ch != '\r') lines += ch;
      while (!lines.empty() && lines.back() == '\n') lines.pop_back();
      return lines;
    });
  })));
}

// Under data math the marker reads the data less the memory: no data
// where the input has none, an infinite value where it is infinite, and
// where it is a zero reflection the memory negated, whose level
// (20 log |0.6 - 0.3j| |m|) is a level like any: the reference level and
// the limit offset are taken there.
std::vector<std::string> LevelsUnderMath(const TResult& got, const TResult&, const TTrace& in) {
  std::vector<std::string> out;
  if (got.Points.size() != in.Count()) return out;
  for (size_t k = 0; k < in.Count(); ++k) {
    const double v = got.Points[k][0];
    if (in.Kinds[k] == TKind::PlusInfinity && HasData(v))
      out.push_back(At(k) + "(infinite after the math) gives the level " + Number(v));
    if (in.Kinds[k] == TKind::MinusInfinity) {
      double want = 20.0 * std::log10(std::hypot(0.6, 0.3) * std::hypot(in.Measured[k].re, in.Measured[k].im));
      if (!IsFinite(want)) want = kNoData;  // a memory of zero: no level
      if (!Near(v, want)) out.push_back(At(k) + "(the memory negated) gives " + Number(v) + ", not " + Number(want));
    }
  }
  return out;
}

// The gate reads every point: a trace holding an infinite value has no
// gated value that is a number, so no level or delay is taken from it at
// any point. A zero reflection is a value like any: the gated trace around
// it is finite.
std::vector<std::string> NothingGatedFromInfinity(const TResult& got, const TResult&, const TTrace& in) {
  std::vector<std::string> out;
  bool infinite = false;
  for (size_t k = 0; k < in.Count(); ++k) infinite |= in.Kinds[k] == TKind::PlusInfinity;
  if (!infinite || got.Points.size() != in.Count()) return out;
  for (size_t k = 0; k < in.Count(); ++k)
    if (HasData(got.Points[k][0]))
      out.push_back(At(k) + "takes " + Number(got.Points[k][0]) + " from a gated trace of an infinite value");
  return out;
}

void ProcessedSettingRows(std::vector<TRow>& rows) {
  for (const TRoad road : {TRoad::Model, TRoad::Scpi}) {
    for (const TProcessing p : {TProcessing::Math, TProcessing::Gate}) {
      const bool gate = p == TProcessing::Gate;
      for (const auto& s : kMarkerSettings) {
        const std::string text = s.Text;
        const std::string name =
            (road == TRoad::Scpi ? "SCPI " + text + " from a marker" : std::string("marker to ") + s.Name) +
            (gate ? " under the time gate" : " under data math");
        TRow r = MarkerSettingRow(name, s, [text, p, road](TContext& c, double f) {
          return road == TRoad::Scpi ? ScpiSetting(c, p, text, f) : ModelSetting(c, p, text, f);
        });
        if (gate) {
          // The gate turns the sweep linear: a segment table is no grid for it.
          r.NeedsLinearSweep = true;
          // The gate reads every point.
          if (s.Hole == THole::NoData) r.Reach = kEveryPoint;
          r.RefusesAtInfinity = false;
          if (s.Hole == THole::NoData) r.Expect = NothingGatedFromInfinity;
        } else {
          // After the math a zero reflection reads the memory negated.
          r.RefusesAtInfinity = false;
          if (text == "RLEV" || text == "LIM") r.Expect = LevelsUnderMath;
        }
        rows.push_back(OnRoad(road, std::move(r)));
      }
    }
  }
}

// --- Settings from a marker over the automation bus ------------------------------------------

void BusSettingRows(std::vector<TRow>& rows) {
  // The bus members of marker to setting and of the limit offset from the
  // marker, from a marker on every point: refused with the bus's error
  // where the marker reads no data (a level or a delay also where it reads
  // an infinite value), the setting as it was.
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    const std::string name = text == "LIM" ? "bus LIMit.OFFSet.MARKer" : "bus MARKer.SET_ " + text;
    rows.push_back(OnRoad(TRoad::Bus, MarkerSettingRow(name, s, [s, text](TContext& c, double f) {
      c.Reload();
      TResult step;
      std::vector<double> before, after;
      const std::string marker = Calc(c) + ".MARKer(1)";
      if (!ScpiNumbers(c, s.Query, before, step) || !BusPut(c, marker, "STATe", {1.0}, step) ||
          !BusPut(c, marker, "X", {f * 1e6}, step))
        return kInfinity;
      std::string why;
      const bool taken = text == "LIM" ? BusCall(c, Calc(c) + ".LIMit.OFFSet", "MARKer", step)
                                       : c.Bench.BusText(marker, "SET_", text, why);
      if (!ScpiNumbers(c, s.Query, after, step) || after.size() != 1) return kInfinity;
      if (taken) return after[0];
      // Refused: with the bus's error, the setting as it was.
      return (text == "LIM" ? step.Why.empty() : why.empty()) || before != after ? kInfinity : kNoData;
    })));
  }
}

}  // namespace

// --- Settings from a marker ------------------------------------------------------------

void Process(TContext& c, TProcessing p) {
  if (p == TProcessing::Math) {
    c.Put(Scaled(c.Input.AllMeasured(), TComplex{0.6, -0.3}));
    c.T().MemoryList->AddMemory();
    c.Put(c.Input.Values());
    c.T().SetDataMath(2);
  }
  if (p == TProcessing::Gate) {
    c.T().SetGatingStart(-3e-9);
    c.T().SetGatingStop(3e-9);
    c.T().SetEnableGating(true);
  }
}

double ModelSetting(TContext& c, TProcessing p, const std::string& text, double f) {
  c.Reload();
  Process(c, p);
  TMarker& m = NewMarker(c.T(), f);
  std::string why;
  const int32_t err =
      text == "LIM" ? TraceRemote::MarkerToLimitOffset(c.T(), why) : TraceRemote::MarkerToSetting(m, text, why);
  if (err != 0) return why.empty() ? kInfinity : kNoData;
  if (text == "STAR") return c.Range().MinFrequency;
  if (text == "STOP") return c.Range().MaxFrequency;
  if (text == "CENT") return c.Range().GetCenterFrequency();
  if (text == "RLEV") return c.T().GetRefValue();
  if (text == "DEL") return c.T().ElectricalDelay;
  return c.T().LimitLine->RelativeValue;
}

double ScpiSetting(TContext& c, TProcessing p, const std::string& text, double f) {
  c.Reload();
  if (p == TProcessing::Math) {
    c.Put(Scaled(c.Input.AllMeasured(), TComplex{0.6, -0.3}));
    c.Scpi("CALC#:MATH:MEM");
    c.Put(c.Input.Values());
    c.Scpi("CALC#:MATH:FUNC SUBT");
  }
  if (p == TProcessing::Gate)
    c.Scpi("CALC#:FILT:TIME:STAR -3E-9;:CALC#:FILT:TIME:STOP 3E-9;:CALC#:FILT:TIME:STAT ON");
  std::string query;
  for (const auto& q : kMarkerSettings)
    if (text == q.Text) query = q.Query;
  TResult step;
  std::vector<double> v;
  const std::string take = text == "LIM" ? "CALC#:LIM:OFFS:MARK" : "CALC#:MARK1:SET " + text;
  if (!ScpiNumbers(c, "CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(f) + ";:" + take, v, step))
    return step.Why.empty() ? kInfinity : kNoData;
  if (!ScpiNumbers(c, query, v, step) || v.size() != 1) return kInfinity;
  return v[0];
}

TRow MarkerSettingRow(std::string name, const TMarkerSettingKind& kind, std::function<double(TContext&, double f)> take) {
  TRow r = PerPoint(std::move(name), [take](TContext& c) {
    TResult res;
    res.Values = 1;
    for (double f : c.Input.Frequencies) res.Points.push_back({take(c, f)});
    c.Reload();
    return res;
  }, kind.Reach, kind.Hole);
  r.Setting = true;
  r.RefusesAtInfinity = kind.Hole == THole::NoData;
  return r;
}

std::function<std::vector<std::string>(const TResult&, const TResult&, const TTrace&)> InfiniteReadingAveraged(
    bool third) {
  return [third](const TResult& got, const TResult& measured, const TTrace& in) {
    std::vector<std::string> out;
    if (got.Points.size() != in.Count() || measured.Points.size() != in.Count()) return out;
    for (size_t k = 0; k < in.Count(); ++k) {
      if (in.Kinds[k] != TKind::PlusInfinity) continue;
      const std::vector<double>& p = got.Points[k];
      const std::vector<double>& q = measured.Points[k];
      const bool kept = third ? Near(p[0], q[0]) && Near(p[1], q[1]) : IsFinite(TComplex{p[0], p[1]});
      if (!kept)
        out.push_back(At(k) + "(an infinite reading) averages to " + Number(p[0]) + ", " + Number(p[1]) +
                      (third ? " where the measured trace's mean is " + Number(q[0]) + ", " + Number(q[1]) : ""));
    }
    return out;
  };
}

void MoreConsumerRows(std::vector<TRow>& rows) {
  ReferenceMarkerRows(rows);
  CoupledMarkerRows(rows);
  MemoryRows(rows);
  FileRows(rows);
  ProcessedSettingRows(rows);
  BusSettingRows(rows);
}

}  // namespace trace_consumers
