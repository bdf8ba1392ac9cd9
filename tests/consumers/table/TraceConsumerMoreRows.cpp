// The consumers a user reaches beside the table's main families: a marker
// read relative to the reference marker, markers coupled across the traces
// of a channel, a memory trace's own values, the two-port Touchstone file,
// the CSV file of a trace under data math, the settings taken from a
// marker under data math, under the time gate and over the automation bus,
// and a trace in the states a user meets (just added, its parameter
// changed); with the helpers of the settings rows the main families share.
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

namespace ref = trace_reference;

namespace {

std::string Number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// --- The reference marker --------------------------------------------------------

// Per point k: the stimulus of a marker at C relative to the reference
// marker on point k, its value relative to it, and the value of a marker on
// point k relative to the reference marker at C (log magnitude, dB): the
// difference of what the two read (ref::Difference). A marker is a
// stimulus: on a frequency measured twice it reads the first of the two.
TKindOf RelativeReadings() {
  TKindOf k;
  k.Name = "a relative marker's reading";
  k.Expected = [](const TTrace& in) {
    const ref::TCurve c = CurveOf(LogMagnitude(), in);
    const double x = in.MarkerAt(kC), at = ref::ReadAt(c, x);
    TResult r;
    for (size_t i = 0; i < in.Count(); ++i)
      r.Points.push_back({x - c.X[i], ref::Difference(at, ref::ReadAt(c, c.X[i])),
                          ref::Difference(ref::ReadAt(c, c.X[i]), at)});
    return r;
  };
  return k;
}

TRow RelativeRow(std::string name, std::function<std::vector<double>(TContext&, double marker, double reference)> read) {
  return Row(std::move(name), RelativeReadings(), [read](TContext& c) {
    TResult r;
    const double fixed = c.MarkerAt(kC);
    for (double f : c.Input.Frequencies) {
      const std::vector<double> a = read(c, fixed, f), b = read(c, f, fixed);
      if (a.size() != 2 || b.size() != 2) return Refused("no relative read-out");
      r.Points.push_back({a[0], a[1], b[1]});
    }
    return r;
  });
}

// A setting taken from a marker while it reads relative to the reference
// marker: the reference level (and the limit offset) is a level on the
// axis, so it is the marker's own level, whatever the reference reads; it
// is refused only where the marker itself reads no data or an infinite
// value. Per point k: the level taken from a marker at C with the
// reference on point k, and from a marker on point k with the reference at
// C.
TRow RelativeSettingRow(const std::string& text) {
  TKindOf kind;
  kind.Name = "a setting from a relative marker";
  kind.Expected = [](const TTrace& in) {
    const ref::TCurve c = CurveOf(LogMagnitude(), in);
    const auto level = [](double v) { return ref::IsFinite(v) ? v : ref::kNoData; };
    const double at = level(ref::ReadAt(c, in.MarkerAt(kC)));
    TResult r;
    for (size_t i = 0; i < in.Count(); ++i) r.Points.push_back({at, level(ref::ReadAt(c, c.X[i]))});
    return r;
  };
  return Row("marker to " + std::string(text == "LIM" ? "limit offset" : "reference level") +
                 ", relative to the reference marker",
             kind, [text](TContext& c) {
    const auto take = [&c, &text](double marker, double reference) {
      TMeasurement& t = c.Reload();
      t.MarkerList->SetEnableReference(true);
      t.MarkerList->GetReference()->SetStimulus(reference);
      TMarker& m = NewMarker(t, marker);
      std::string why;
      if (text == "LIM") return TraceRemote::MarkerToLimitOffset(t, why) == 0 ? t.LimitLine->RelativeValue : ref::kNoData;
      return TraceRemote::MarkerToSetting(m, text, why) == 0 ? t.GetRefValue() : ref::kNoData;
    };
    TResult r;
    for (double f : c.Input.Frequencies) r.Points.push_back({take(c.MarkerAt(kC), f), take(f, c.MarkerAt(kC))});
    c.Reload();
    return r;
  });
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
  // second trace (linear magnitude) reads there what that trace reads.
  rows.push_back(OnRoad(TRoad::Scpi, Row("SCPI MARKer:COUPle, the second trace", MarkerReadings(InFormat(7), AtPoints),
                                         [](TContext& c) {
    TResult r;
    std::vector<std::string> errors;
    c.Scpi("CALC#:PAR:COUN 2;:CALC#:PAR2:SEL;:CALC#:PAR2:DEF S11;:CALC#:FORM MLIN;:CALC#:PAR1:SEL;:CALC#:FORM MLOG;"
           ":CALC#:MARK:COUP ON;:CALC#:MARK1 ON",
           &errors);
    if (!errors.empty()) return Refused(errors[0]);
    for (double f : c.Input.Frequencies) {
      std::vector<double> v, x;
      c.Scpi("CALC#:PAR1:SEL;:CALC#:MARK1:X " + Hz(f) + ";:CALC#:PAR2:SEL");
      if (!ScpiNumbers(c, "CALC#:MARK1:Y?", v, r) || !ScpiNumbers(c, "CALC#:MARK1:X?", x, r)) return r;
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
  // measured again; per point the memory's own value and a marker's memory
  // read-out, in log magnitude and in SWR: what the input reads there (the
  // marker, a stimulus, the first of a frequency measured twice).
  for (const bool written : {false, true}) {
    for (const int32_t format : {0, 4}) {
      TKindOf kind;
      kind.Name = "a memory trace's values";
      kind.Expected = [format](const TTrace& in) {
        TResult r;
        const ref::TCurve c = CurveOf(InFormat(format), in);
        for (size_t i = 0; i < c.Count(); ++i) r.Points.push_back({c.Y[i], ref::ReadAt(c, c.X[i])});
        return r;
      };
      rows.push_back(Row(std::string("memory trace's values, ") + (written ? "written, " : "") +
                             (format == 0 ? "log magnitude" : "SWR"),
                         kind, [written, format](TContext& c) {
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
        c.Put(Scaled(c.Input.Measured, TComplex{0.6, -0.3}));
        c.T().SetTraceFormat(format);
        if (c.T().MemoryList->Count() == 0) return Refused("no memory");
        const TMemoryTrace& memory = *c.T().MemoryList->GetActive();
        TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
        TResult r;
        for (size_t k = 0; k < c.Input.Count(); ++k) {
          m.SetStimulus(c.Input.Frequencies[k]);
          r.Points.push_back({memory.GetValue(static_cast<int32_t>(k)), m.MemoryValue});
        }
        return r;
      }));
    }
  }
}

// The texts a user reads of a marker beside a memory (StoreMemoryOfInput):
// at every point and between every two, its data's value and its memory's
// value, each as the reference reads that trace's curve there, to the
// digits shown; relative: less what the reference marker at C reads of
// the same trace.
std::vector<double> MemoryTextPlaces(const TTrace& in) {
  std::vector<double> places = AtPoints(in);
  for (double x : BetweenPoints(in)) places.push_back(x);
  return places;
}

TKindOf MemoryTexts(int32_t format, bool relative) {
  return Checked("a marker's texts beside a memory", [format, relative](const TTrace& in, const TResult& got) {
    if (got.Nothing) return std::vector<std::string>{got.Why};
    const std::vector<double> places = MemoryTextPlaces(in);
    if (got.Points.size() != places.size()) return std::vector<std::string>{"gives " + got.Describe()};
    TView data = InFormat(format);
    data.Values = DataBesideMemory;
    const ref::TCurve curves[] = {CurveOf(data, in), CurveOf(InFormat(format), in)};
    const char* const names[] = {"data", "memory"};
    const auto read = [&](const ref::TCurve& c, double x) {
      const double v = ref::ReadAt(c, x);
      return relative ? ref::Difference(v, ref::ReadAt(c, in.MarkerAt(kC))) : v;
    };
    std::vector<std::string> out;
    for (size_t k = 0; k < places.size() && out.size() < 4; ++k)
      for (size_t i = 0; i < 2; ++i) {
        const double shown = got.Points[k][2 * i], want = read(curves[i], places[k]);
        if (!ShowsValue(shown, static_cast<int>(got.Points[k][2 * i + 1]), want))
          out.push_back("the marker at " + Number(places[k]) + " MHz shows " + Number(shown) + " for its " + names[i] +
                        "'s " + Number(want));
      }
    return out;
  });
}

void MemoryTextRows(std::vector<TRow>& rows) {
  static const struct {
    int32_t Format;
    bool Relative;
    const char* Name;
  } kRows[] = {{0, false, "marker texts beside a memory, log magnitude"},
               {4, false, "marker texts beside a memory, SWR"},
               {0, true, "marker texts beside a memory, relative to the reference marker"}};
  for (const auto& k : kRows)
    rows.push_back(Row(k.Name, MemoryTexts(k.Format, k.Relative), [k](TContext& c) {
      StoreMemoryOfInput(c);
      c.T().SetTraceFormat(k.Format);
      if (k.Relative) {
        c.T().MarkerList->SetEnableReference(true);
        c.T().MarkerList->GetReference()->SetStimulus(c.MarkerAt(kC));
      }
      TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
      TResult r;
      for (double f : MemoryTextPlaces(c.Input)) {
        m.SetStimulus(f);
        std::vector<double> point;
        for (const std::string& text : {m.GetValueText(), m.GetMemoryValueText()}) {
          double v = 0.0;
          int decimals = 0;
          if (Garbage(text) || !ReadShownValue(text, v, decimals))
            return Refused("the marker at " + Number(f) + " MHz shows \"" + text + "\"");
          point.push_back(v);
          point.push_back(decimals);
        }
        r.Points.push_back(point);
      }
      return r;
    }));
}

// --- Files --------------------------------------------------------------------------

// A two-port Touchstone file of ports 1 and 2 whose S21 is the input and
// whose S11, S12 and S22 are measured: the S21 pair of each line, refused
// where S21 holds no data or an infinite value, naming S21 and how many of
// its points.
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
  if (!c.Range().WriteTouchstone(path, 1, 0, 0, 0, 1, &why)) return Refused(why);
  TResult lines = TouchstoneLines(path);
  TResult r;
  r.Precision = lines.Precision;
  for (const std::vector<double>& l : lines.Points) {
    if (l.size() != 9) return Refused("a line of " + std::to_string(l.size()) + " numbers");
    r.Points.push_back({l[0], l[3], l[4]});
  }
  return r;
}

TKindOf TwoPortKind() {
  TKindOf k;
  k.Name = "a Touchstone file";
  k.Expected = [](const TTrace& in) {
    TResult r;
    int32_t missing = 0, infinite = 0;
    for (size_t i = 0; i < in.Count(); ++i) {
      const TComplex z = in.Value(i);
      missing += ref::IsNoData(z);
      infinite += ref::IsInfinite(z);
      r.Points.push_back({in.Frequencies[i] * 1e6, z.re, z.im});
    }
    r.Precision = 1e-8;
    if (missing == 0 && infinite == 0) return r;
    TResult refused = Nothing(std::to_string(missing > 0 ? missing : infinite) + " of " + std::to_string(in.Count()) +
                              " points");
    refused.SaysWhy = true;
    return refused;
  };
  k.Check = [](const TTrace&, const TResult& got) {
    std::vector<std::string> out;
    if (got.Nothing && got.Why.find("S21") == std::string::npos) out.push_back("refuses without naming S21: " + got.Why);
    return out;
  };
  return k;
}

// A CSV file of a trace showing data / memory, the memory holding the input
// and the data a reflection of 0.5 + 0.25j at every point.
TView MathView() {
  TView v = LogMagnitude();
  v.Values = [](const TTrace& in) {
    std::vector<TComplex> out;
    for (const TComplex& m : in.Values()) out.push_back(ref::Divided(TComplex{0.5, 0.25}, m));
    return out;
  };
  return v;
}

TResult MathCsv(TContext& c, const std::function<std::string(TContext&)>& text) {
  RemoteSteps::MemorizeTrace(c.T());
  c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.25}));
  c.T().SetDataMath(0);
  return CsvPoints(text(c));
}

TKindOf CsvOf(const TView& view) {
  TKindOf k = RemoteFormatted(view);
  k.Name = "a CSV file";
  const auto formatted = k.Expected;
  k.Expected = [formatted](const TTrace& in) {
    TResult r = formatted(in);
    for (size_t i = 0; i < r.Points.size(); ++i) r.Points[i].insert(r.Points[i].begin(), in.Frequencies[i] * 1e6);
    return r;
  };
  return k;
}

void FileRows(std::vector<TRow>& rows) {
  rows.push_back(Row("Touchstone file of two ports", TwoPortKind(), TwoPortFile));
  rows.push_back(Row("CSV file under data math, the input as memory", CsvOf(MathView()), [](TContext& c) {
    return MathCsv(c, [](TContext& c) { return TraceCsvText(c.T()); });
  }));
  rows.push_back(OnRoad(TRoad::Scpi, Row("SCPI MMEMory:STORe:FDATa under data math, the input as memory",
                                         CsvOf(MathView()), [](TContext& c) {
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
      return text;
    });
  })));
}

// --- Settings under data math and the gate ------------------------------------------

// The gate reads every point: a trace holding no data or an infinite value
// anywhere has no gated value that is a number, so no level or delay is
// taken from it at any point; the axis settings take the marker's
// stimulus; elsewhere a setting is a finite number or refused saying why.
TKindOf GatedSettings(const std::string& text) {
  return Checked("a setting from a marker under the gate", [text](const TTrace& in, const TResult& got) {
    std::vector<std::string> out;
    const std::vector<double> places = SettingPlaces(in);
    if (got.Points.size() != places.size()) return std::vector<std::string>{"gives " + got.Describe()};
    bool finite = true;
    for (const TComplex& v : in.Values()) finite = finite && ref::IsFinite(v);
    const bool axis = text == "STAR" || text == "STOP" || text == "CENT";
    for (size_t k = 0; k < places.size() && out.size() < 3; ++k) {
      const double v = got.Points[k][0];
      const std::string at = "the marker at " + Number(places[k]) + " MHz ";
      if (axis && !(std::fabs(v - places[k]) <= 1e-6 * places[k]))
        out.push_back(at + "gives " + Number(v) + " for its stimulus");
      if (!axis && finite && ref::IsInfinite(v)) out.push_back(at + "gives " + Number(v) + " of finite gated values");
      if (!axis && !finite && ref::HasData(v)) out.push_back(at + "takes " + Number(v) + " from a gated trace of no data or an infinite value");
    }
    return out;
  });
}

void ProcessedSettingRows(std::vector<TRow>& rows) {
  TView math = LogMagnitude();
  math.Values = LessMemory;
  for (const TRoad road : {TRoad::Model, TRoad::Scpi}) {
    for (const TProcessing p : {TProcessing::Math, TProcessing::Gate}) {
      const bool gate = p == TProcessing::Gate;
      for (const auto& s : kMarkerSettings) {
        const std::string text = s.Text;
        const std::string name =
            (road == TRoad::Scpi ? "SCPI " + text + " from a marker" : std::string("marker to ") + s.Name) +
            (gate ? " under the time gate" : " under data math");
        TRow r = MarkerSettingRow(name, gate ? GatedSettings(text) : MarkerSettings(math, text),
                                  [text, p, road](TContext& c, double f) {
          return road == TRoad::Scpi ? ScpiSetting(c, p, text, f) : ModelSetting(c, p, text, f);
        });
        // The gate is refused on a segment table: it needs a linear sweep.
        r.NeedsLinearSweep = gate;
        rows.push_back(OnRoad(road, std::move(r)));
      }
    }
  }
}

// --- Settings from a marker over the automation bus ------------------------------------------

void BusSettingRows(std::vector<TRow>& rows) {
  // The bus members of marker to setting and of the limit offset from the
  // marker, from a marker on every point: refused with the bus's error
  // where the marker gives no setting, the setting as it was.
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    const std::string name = text == "LIM" ? "bus LIMit.OFFSet.MARKer" : "bus MARKer.SET_ " + text;
    rows.push_back(OnRoad(TRoad::Bus, MarkerSettingRow(name, MarkerSettings(LogMagnitude(), text),
                                                       [s, text](TContext& c, double f) {
      c.Reload();
      TResult step;
      std::vector<double> before, after;
      const std::string marker = Calc(c) + ".MARKer(1)";
      if (!ScpiNumbers(c, s.Query, before, step) || !BusPut(c, marker, "STATe", {1.0}, step) ||
          !BusPut(c, marker, "X", {f * 1e6}, step))
        return ref::kInfinity;
      std::string why;
      const bool taken = text == "LIM" ? BusCall(c, Calc(c) + ".LIMit.OFFSet", "MARKer", step)
                                       : c.Bench.BusText(marker, "SET_", text, why);
      if (!ScpiNumbers(c, s.Query, after, step) || after.size() != 1) return ref::kInfinity;
      if (taken) return text == "STAR" || text == "STOP" || text == "CENT" ? after[0] * 1e-6 : after[0];
      // Refused: with the bus's error, the setting as it was.
      return (text == "LIM" ? step.Why.empty() : why.empty()) || before != after ? ref::kInfinity : ref::kNoData;
    })));
  }
}

// --- A trace as a user meets it ---------------------------------------------------------

void TraceStateRows(std::vector<TRow>& rows) {
  // A trace added by raising the count reads what the channel holds for its
  // parameter from the moment it exists (the channel holds the input for
  // every S-parameter, whichever the new trace measures).
  const auto everyParameter = [](TContext& c) {
    const std::vector<TComplex> v = c.Input.Values();
    for (int32_t k = 0; k < c.Range().Count(); ++k)
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t s = 0; s < 2; ++s) c.Range().SetCorrectedData(r, s, k, v[static_cast<size_t>(k)]);
  };
  rows.push_back(Row("a trace just added", RemoteFormatted(LogMagnitude()), [everyParameter](TContext& c) {
    everyParameter(c);
    TMeasureList& list = *c.T().GetList();
    RemoteSteps::SetTraceCount(list, 2);
    const TResult r = PairArray(RemoteSteps::TraceArray(*list.GetItem(1), TKindOfArray::Formatted));
    RemoteSteps::SetTraceCount(list, 1);
    return r;
  }));
  rows.push_back(OnRoad(TRoad::Scpi, Row("SCPI a trace just added", RemoteFormatted(LogMagnitude()),
                                         [everyParameter](TContext& c) {
    everyParameter(c);
    c.Scpi("CALC#:PAR:COUN 2;:CALC#:PAR2:SEL");
    TResult r = ScpiArray(c, "CALC#:DATA:FDAT?");
    c.Scpi("CALC#:PAR:COUN 1");
    return r;
  })));
  rows.push_back(OnRoad(TRoad::Bus, Row("bus a trace just added", RemoteFormatted(LogMagnitude()),
                                        [everyParameter](TContext& c) {
    everyParameter(c);
    TResult r;
    const std::string calc = "CALCulate(" + std::to_string(c.Channel + 1) + ")";
    std::vector<double> v;
    if (!BusPut(c, calc + ".PARameter", "COUNt", {2.0}, r) || !BusGet(c, calc + ".TRACe(2).DATA", "FDATa", v, r))
      return r;
    r = PairArray(v);
    c.Scpi("CALC#:PAR:COUN 1");
    return r;
  })));
  // A marker search range across the time-domain transform: a range belongs
  // to its axis, so on the time axis it reads stimuli of the time axis
  // (the range kept for that axis, or reset to the whole axis) and back on
  // the frequency axis the range that was set there (or the whole axis).
  // The time axis (seconds) is the new trace's, computed from the grid.
  TKindOf acrossTransform = Checked("a search range across the axes", [](const TTrace& in, const TResult& got) {
    std::vector<std::string> out;
    if (got.Nothing || got.Figures.size() != 4) return std::vector<std::string>{"gives " + got.Describe()};
    const auto [start, stop] = ref::NewTimeWindow(in.Frequencies);
    const std::vector<double> axis = ref::TimeAxis(in.Count(), start, stop);
    const double timeFirst = axis.front() * 1e-9, timeLast = axis.back() * 1e-9;
    const auto within = [](double v, double lo, double hi) {
      const double tolerance = 1e-6 * std::max(std::fabs(lo), std::fabs(hi));
      return v >= std::min(lo, hi) - tolerance && v <= std::max(lo, hi) + tolerance;
    };
    for (size_t i : {0, 1})
      if (!within(got.Figures[i], timeFirst, timeLast))
        out.push_back("the range reads " + Number(got.Figures[i]) + " on the time axis from " + Number(timeFirst) +
                      " to " + Number(timeLast));
    const double f0 = in.Frequencies.front(), f1 = in.Frequencies.back();
    const double a = std::clamp(in.Mark(kA), f0, f1), d = std::clamp(in.Mark(kD), f0, f1);
    const auto same = [](double x, double y) { return std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y)); };
    const bool kept = same(got.Figures[2], a) && same(got.Figures[3], d);
    const bool reset = same(got.Figures[2], f0) && same(got.Figures[3], f1);
    if (!kept && !reset)
      out.push_back("back on the frequency axis the range reads " + Number(got.Figures[2]) + " to " +
                    Number(got.Figures[3]) + " MHz, neither " + Number(a) + " to " + Number(d) + " nor the axis");
    return out;
  });
  TRow across = OnRoad(TRoad::Scpi, Row("SCPI search range across the transform", acrossTransform, [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:TRAN:TIME:UNIT SEC;:CALC#:MARK1 ON;:CALC#:MARK:FUNC:DOM:STAR " + Hz(c.Mark(kA)) +
           ";:CALC#:MARK:FUNC:DOM:STOP " + Hz(c.Mark(kD)) + ";:CALC#:MARK:FUNC:DOM ON");
    std::vector<std::string> errors;
    c.Scpi("CALC#:TRAN:TIME:STAT ON", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    std::vector<double> start, stop, start2, stop2;
    if (!ScpiNumbers(c, "CALC#:MARK:FUNC:DOM:STAR?", start, r) || !ScpiNumbers(c, "CALC#:MARK:FUNC:DOM:STOP?", stop, r))
      return r;
    c.Scpi("CALC#:TRAN:TIME:STAT OFF");
    if (!ScpiNumbers(c, "CALC#:MARK:FUNC:DOM:STAR?", start2, r) || !ScpiNumbers(c, "CALC#:MARK:FUNC:DOM:STOP?", stop2, r))
      return r;
    if (start.size() != 1 || stop.size() != 1 || start2.size() != 1 || stop2.size() != 1) return Refused("no range read");
    r.Figures = {start[0], stop[0], start2[0] * 1e-6, stop2[0] * 1e-6};
    return r;
  }));
  across.NeedsLinearSweep = true;
  rows.push_back(std::move(across));
  // A parameter changed to one the channel holds half the input for, and
  // then back: the trace reads each at once (the model's channel has two
  // ports).
  TView half = LogMagnitude();
  half.Values = [](const TTrace& in) { return Scaled(in.Values(), TComplex{0.5, 0.0}); };
  for (const bool back : {false, true}) {
    rows.push_back(Row(back ? "a parameter changed and back" : "a parameter just changed",
                       RemoteFormatted(back ? LogMagnitude() : half), [back](TContext& c) {
      const std::vector<TComplex> v = Scaled(c.Input.Values(), TComplex{0.5, 0.0});
      for (int32_t k = 0; k < c.Range().Count(); ++k) c.Range().SetCorrectedData(1, 1, k, v[static_cast<size_t>(k)]);
      c.T().SetParameterName("S22");
      if (back) c.T().SetParameterName("S11");
      return PairArray(RemoteSteps::TraceArray(c.T(), TKindOfArray::Formatted));
    }));
  }
}

}  // namespace

// --- Settings from a marker ------------------------------------------------------------

std::vector<TComplex> DataBesideMemory(const TTrace& in) { return Scaled(in.Measured, TComplex{0.6, -0.3}); }

void StoreMemoryOfInput(TContext& c) {
  c.T().MemoryList->AddMemory();
  c.Put(DataBesideMemory(c.Input));
}

void Process(TContext& c, TProcessing p) {
  if (p == TProcessing::Math) {
    c.Put(Scaled(c.Input.Measured, TComplex{0.6, -0.3}));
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

std::vector<TComplex> LessMemory(const TTrace& in) {
  std::vector<TComplex> out;
  const std::vector<TComplex> m = Scaled(in.Measured, TComplex{0.6, -0.3});
  for (size_t k = 0; k < in.Count(); ++k)
    out.push_back(ref::Added(in.Value(k), ref::Multiplied(TComplex{-1.0, 0.0}, m[k])));
  return out;
}

double ModelSetting(TContext& c, TProcessing p, const std::string& text, double f) {
  c.Reload();
  Process(c, p);
  TMarker& m = NewMarker(c.T(), f);
  std::string why;
  const int32_t err =
      text == "LIM" ? TraceRemote::MarkerToLimitOffset(c.T(), why) : TraceRemote::MarkerToSetting(m, text, why);
  if (err != 0) return why.empty() ? ref::kInfinity : ref::kNoData;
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
    c.Put(Scaled(c.Input.Measured, TComplex{0.6, -0.3}));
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
    return step.Why.empty() ? ref::kInfinity : ref::kNoData;
  if (!ScpiNumbers(c, query, v, step) || v.size() != 1) return ref::kInfinity;
  return text == "STAR" || text == "STOP" || text == "CENT" ? v[0] * 1e-6 : v[0];
}

TRow MarkerSettingRow(std::string name, TKindOf kind, std::function<double(TContext&, double f)> take) {
  return Row(std::move(name), std::move(kind), [take](TContext& c) {
    TResult res;
    for (double f : SettingPlaces(c.Input)) res.Points.push_back({take(c, f)});
    c.Reload();
    return res;
  });
}

void MoreConsumerRows(std::vector<TRow>& rows) {
  ReferenceMarkerRows(rows);
  CoupledMarkerRows(rows);
  MemoryRows(rows);
  FileRows(rows);
  ProcessedSettingRows(rows);
  BusSettingRows(rows);
  TraceStateRows(rows);
}

void MemoryReadoutRows(std::vector<TRow>& rows) { MemoryTextRows(rows); }

}  // namespace trace_consumers
