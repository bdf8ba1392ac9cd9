// The consumer table: one row per consumer of a trace's values (see
// TraceConsumers.h for what a row holds and how its results are checked).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/TraceRemoteSteps.h"
#include "TraceConsumerKit.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/MemoryStream.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"
#include "trace/MemoryList.h"

namespace trace_consumers {

// --- Result builders ---------------------------------------------------------

TResult Refused(std::string why) {
  TResult r;
  r.Nothing = true;
  r.Why = std::move(why);
  return r;
}

// The read-out of every point as it shows: the value of a scalar format,
// both numbers of a Smith or polar read-out.
TResult Readouts(const TMeasurement& t) {
  TResult r;
  const bool pair = t.IsPolarFormat();
  r.Values = pair ? 2 : 1;
  const TComplexBuffer& b = t.FormattedPoints();
  for (const TComplex& v : b) {
    const TComplex z = t.GetReadout(v);
    r.Points.push_back(pair ? std::vector<double>{z.re, z.im} : std::vector<double>{z.re});
  }
  return r;
}

// Both parts of every value of a buffer.
TResult Pairs(const TComplexBuffer& b) {
  TResult r;
  for (const TComplex& v : b) r.Points.push_back({v.re, v.im});
  return r;
}

// An array of pairs per point (the remote arrays); values: how many of the
// two are values (1 for the formatted array of a scalar format).
TResult PairArray(const std::vector<double>& a, int32_t values) {
  TResult r;
  r.Values = values;
  for (size_t k = 0; k + 1 < a.size(); k += 2) r.Points.push_back({a[k], a[k + 1]});
  return r;
}

int32_t FormattedValues(const TMeasurement& t) { return t.IsPolarFormat() ? 2 : 1; }

// Every value of a bus or remote text reply back into the model's terms.
std::vector<double> FromRemote(std::vector<double> v) {
  FromRemoteValues(v);
  return v;
}

// Numbers separated by commas (SCPI text replies), read without the locale.
std::vector<double> ParseNumbers(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\r' || *p == '\n' || *p == '\t') ++p;
    if (!*p) break;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) {
      out.push_back(kNoData);  // not a number: kept as one, so the count shows it
      while (*p && *p != ',') ++p;
      continue;
    }
    out.push_back(v);
    p = end;
  }
  return out;
}

// A definite-length block of little-endian doubles (or singles), or the
// text's numbers.
std::vector<double> ParseReply(const std::string& reply, bool single) {
  if (reply.size() >= 2 && reply[0] == '#' && reply[1] >= '1' && reply[1] <= '9') {
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    if (reply.size() < 2 + digits) return {};
    const size_t bytes = std::strtoul(reply.substr(2, digits).c_str(), nullptr, 10);
    if (reply.size() < 2 + digits + bytes) return {};
    const char* data = reply.data() + 2 + digits;
    std::vector<double> out;
    if (single) {
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        float f;
        std::memcpy(&f, data + i, 4);
        out.push_back(f);
      }
    } else {
      out.resize(bytes / 8);
      std::memcpy(out.data(), data, out.size() * 8);
    }
    return out;
  }
  return ParseNumbers(reply);
}

std::string Text(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The values as a client writes them: the remote numbers, separated by
// commas.
std::string RemoteList(const std::vector<double>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + Text(ToRemoteValue(values[i]));
  return s;
}

std::vector<double> Interleaved(const std::vector<TComplex>& v) {
  std::vector<double> out;
  for (const TComplex& z : v) {
    out.push_back(z.re);
    out.push_back(z.im);
  }
  return out;
}

std::vector<TComplex> Scaled(const TTrace& in, TComplex factor) {
  std::vector<TComplex> v;
  for (const TComplex& z : in.Measured) v.push_back(z * factor);
  return v;
}

// --- Shared settings of the rows ----------------------------------------------

TMarker& NewMarker(TMeasurement& t, double stimulus) {
  t.MarkerList->AddMarker();
  TMarker& m = *t.MarkerList->GetActive();
  m.SetStimulus(stimulus);
  return m;
}

void LimitTable(TContext& c, double beg, double end) {
  std::vector<LimitSegment> s(2);
  s[0] = {beg, end, -1.0, -1.0, 2};
  s[1] = {beg, end, -10.0, -10.0, 1};
  c.T().LimitLine->Assign(s);
  c.T().SetLimitTest(true);
}

void LimitTable(TContext& c) {
  // An upper line at -1 dB and a lower one at -10 dB between points 3 and
  // 16: the measured trace fails above -1 dB near 130 MHz and below -10 dB
  // at the dip.
  LimitTable(c, c.At(kA), c.At(kD));
}

void RippleTable(TContext& c) {
  // 5 dB allowed over the dip (it has about 11), 3 dB on its upper slope
  // (about 2).
  std::vector<RippleSegment> s(2);
  s[0].BegArgument = c.At(kA);
  s[0].EndArgument = c.At(kD);
  s[0].RippleLimit = 5.0;
  s[0].RippleType = 1;
  s[1].BegArgument = c.At(kC);
  s[1].EndArgument = c.At(kD);
  s[1].RippleLimit = 3.0;
  s[1].RippleType = 1;
  c.T().RippleLine->Assign(s);
  c.T().SetRippleTest(true);
}

TResult LimitResult(const TMeasurement& t) {
  TResult r;
  if (t.LimitLine->NoVerdict()) return r;  // compared nothing: no verdict, no figures
  r.Verdict = t.LimitLine->Passed() ? TResult::kPass : TResult::kFail;
  r.Figures = TraceRemote::LimitFailStimuli(t);
  r.Figures.push_back(TraceRemote::LimitFailCount(t));
  r.Figures.push_back(static_cast<double>(t.LimitLine->FailBounds.size()));
  return r;
}

TResult RippleResult(const TMeasurement& t) {
  TResult r;
  if (t.RippleLine->NoVerdict()) return r;  // compared nothing: no verdict, no figures
  r.Verdict = t.RippleLine->Passed() ? TResult::kPass : TResult::kFail;
  // The report's count and segment numbers are no figures of the values:
  // only each segment's ripple and its verdict.
  const std::vector<double> report = TraceRemote::RippleReport(t);
  for (size_t i = 1; i + 2 < report.size(); i += 3) {
    r.Figures.push_back(report[i + 1]);
    r.Figures.push_back(report[i + 2]);
  }
  for (int32_t p : t.RippleLine->FailPoints) r.Figures.push_back(t.GetStimulus(p));
  return r;
}

void AddStatistics(TResult& r, const TMeasurement::TStatistics& s) {
  r.Figures = {s.Minimum, s.Maximum, s.Mean, s.Deviation};
  if (HasData(s.Minimum)) r.Stimuli.push_back(s.MinStimulus);
  if (HasData(s.Maximum)) r.Stimuli.push_back(s.MaxStimulus);
}

// The trace's formatted values (the remote array), for a write.
std::vector<double> FormattedArray(const TMeasurement& t) { return RemoteSteps::TraceArray(t, TKindOfArray::Formatted); }

// --- Rows ------------------------------------------------------------------------

TRow PerPoint(std::string name, std::function<TResult(TContext&)> run, int32_t reach, THole hole) {
  TRow r;
  r.Name = std::move(name);
  r.Relation = TRelation::PerPoint;
  r.Reach = reach;
  r.Hole = hole;
  r.Run = std::move(run);
  return r;
}

TRow Reduced(std::string name, std::function<TResult(TContext&)> run, std::vector<double> marks) {
  TRow r;
  r.Name = std::move(name);
  r.Relation = TRelation::Reduced;
  r.Marks = std::move(marks);
  r.Run = std::move(run);
  return r;
}

TRow WithRule(TRow row, TRule rule, TMarkHole hole) {
  row.Rule = std::move(rule);
  row.MarkHole = hole;
  return row;
}

TRow LimitTestRow(TRow row, TRule rule) {
  row = WithRule(std::move(row), std::move(rule), TMarkHole::Range);
  row.ReadsRangeEnds = true;
  return row;
}

TRule SearchRule(const std::string& type) {
  if (type == "MAX") return MaximumRule({}, false);
  if (type == "MIN") return MinimumRule({}, false);
  if (type.find("TAR") != std::string::npos) return TargetRule(-6.0);
  return PeakRule();
}

TRow Carrier(std::string name, std::function<TResult(TContext&)> run, THole hole) {
  TRow r = PerPoint(std::move(name), std::move(run), 0, hole);
  r.Carries = true;
  return r;
}

TRow SpanNeeded(TRow row) {
  row.NeedsSpan = true;
  return row;
}

// The crossings of a level search, in MHz as the input's grid: the stimuli
// it found (in MHz, or in Hz as the remote roads and the analysis give them).
std::vector<double> FoundMHz(const TResult& r) { return r.Nothing ? std::vector<double>{} : r.Stimuli; }
std::vector<double> FoundHz(const TResult& r) {
  std::vector<double> out = FoundMHz(r);
  for (double& x : out) x *= 1e-6;
  return out;
}
// The crossings of a bandwidth: its edges, the centre -+ half the width
// (figure 0 the width, stimulus 0 the centre, both in Hz); none where it
// has no width.
std::vector<double> BandEdges(const TResult& r) {
  if (r.Nothing || r.Figures.empty() || r.Stimuli.empty() || !HasData(r.Figures[0])) return {};
  return {(r.Stimuli[0] - r.Figures[0] * 0.5) * 1e-6, (r.Stimuli[0] + r.Figures[0] * 0.5) * 1e-6};
}

TRow Crossing(TRow row, std::vector<double> (*crossings)(const TResult&)) {
  row.CrossingsOf = crossings;
  return row;
}

TRow OnRoad(TRoad road, TRow row) {
  row.Road = road;
  return row;
}

void FormatRows(std::vector<TRow>& rows) {
  for (int32_t code = 0; code < TMeasurement::FormatCount; ++code) {
    if (code == 16) continue;  // no format
    static const char* const kNames[] = {"MLOG", "PHAS", "UPH",  "GDEL", "SWR",  "REAL", "IMAG", "MLIN", "SLIN",
                                         "SLOG", "SCOM", "SMIT", "SADM", "PLIN", "PLOG", "POL",  "",     "CLOS"};
    TRow r = PerPoint(std::string("format ") + kNames[code], [code](TContext& c) {
      c.T().SetTraceFormat(code);
      return Readouts(c.T());
    });
    if (code == TMeasurement::FormatGroupDelay) r.Reach = 1;          // a pair of points
    if (code == TMeasurement::FormatExpandedPhase) r.Modulo = 360.0;  // turns restart after a gap
    rows.push_back(std::move(r));
  }
  static const char* const kConversions[] = {"impedance", "admittance", "inverse", "conjugate"};
  for (int32_t type = 0; type < 4; ++type) {
    rows.push_back(PerPoint(std::string("conversion to ") + kConversions[type], [type](TContext& c) {
      c.T().SetConversionType(type);
      c.T().SetConversionOn(true);
      c.T().SetTraceFormat(15);
      return Pairs(c.T().FormattedPoints());
    }));
  }
}

void ProcessingRows(std::vector<TRow>& rows) {
  static const char* const kMath[] = {"D/M (divide)", "D*M (multiply)", "D-M (subtract)", "D+M (add)"};
  for (int32_t code = 0; code < 4; ++code) {
    // The memory measured, the data the input; then the other way round.
    rows.push_back(PerPoint(std::string("data math ") + kMath[code] + ", the input as data", [code](TContext& c) {
      c.Put(Scaled(c.Input, TComplex{0.6, -0.3}));
      c.T().MemoryList->AddMemory();
      c.Put(c.Input.Values());
      c.T().SetDataMath(code);
      return Pairs(c.T().DataPoints());
    }));
    rows.push_back(PerPoint(std::string("data math ") + kMath[code] + ", the input as memory", [code](TContext& c) {
      c.T().MemoryList->AddMemory();
      c.Put(Scaled(c.Input, TComplex{0.6, -0.3}));
      c.T().SetDataMath(code);
      return Pairs(c.T().DataPoints());
    }));
  }
  // Smoothing: a point whose window is measured is smoothed as before; one
  // whose window holds a point without data or an infinity is smoothed over
  // the others, and keeps data.
  for (const bool polar : {false, true}) {
    TRow r = PerPoint(polar ? "smoothing, polar" : "smoothing", [polar](TContext& c) {
      if (polar) c.T().SetTraceFormat(15);
      c.T().SetSmoAperture(20.0);
      c.T().SetSmoothing(true);
      TResult res = Readouts(c.T());
      res.Reach = c.T().SmoothingHalfWidth(c.T().PointCount());
      return res;
    });
    r.KeepsData = true;
    rows.push_back(std::move(r));
  }
  // Averaging over three sweeps: measured (scaled by 0.9 + 0.1j), the
  // input, measured again (scaled by 1.1 - 0.1j). A reading without data
  // adds nothing to a point's average: in the sweep of the input the point
  // keeps the earlier sweep's value, and after the third sweep it holds the
  // mean of the two sweeps that measured it, the measured value, as the
  // fully measured trace's average of the three does.
  const auto averaging = [](TContext& c, bool third) {
    c.Range().SetAverageFactor(4);
    c.Range().SetAverageEnabled(true);
    c.Sweep(Scaled(c.Input, TComplex{0.9, 0.1}));
    c.Sweep(c.Input.Values());
    if (third) c.Sweep(Scaled(c.Input, TComplex{1.1, -0.1}));
    return Pairs(c.T().DataPoints());
  };
  rows.push_back(PerPoint("averaging, the sweep of the input", [averaging](TContext& c) { return averaging(c, false); },
                          0, THole::Data));
  rows.back().Expect = InfiniteReadingAveraged(false);
  rows.push_back(PerPoint("averaging, the sweep after it", [averaging](TContext& c) { return averaging(c, true); }, 0,
                          THole::Measured));
  rows.back().Expect = InfiniteReadingAveraged(true);
  // Max and min hold over a sweep of the measured trace and one of the
  // input: a point without data keeps what the first sweep held.
  for (int32_t hold = 1; hold <= 2; ++hold) {
    rows.push_back(PerPoint(hold == 1 ? "max hold" : "min hold", [hold](TContext& c) {
      c.T().SetHoldType(hold);
      c.Sweep(Scaled(c.Input, TComplex{hold == 1 ? 0.8 : 1.2, 0.0}));
      c.Sweep(c.Input.Values());
      return Readouts(c.T());
    }, 0, THole::Data));
  }
  rows.push_back(PerPoint("point by point sweep", [](TContext& c) {
    c.Sweep(c.Input.Values());
    return Readouts(c.T());
  }));
  rows.push_back(PerPoint("phase offset", [](TContext& c) {
    c.T().SetPhaseOffset(35.0);
    c.T().SetTraceFormat(15);
    return Pairs(c.T().FormattedPoints());
  }));
  rows.push_back(PerPoint("electrical delay", [](TContext& c) {
    c.T().SetElectricalDelay(1.3e-9);
    c.T().SetTraceFormat(15);
    return Pairs(c.T().FormattedPoints());
  }));
}

void FigureRows(std::vector<TRow>& rows) {
  rows.push_back(WithRule(Reduced("statistics", [](TContext& c) {
    TMeasurement::TStatistics s;
    c.T().GetStatistics(true, s);
    TResult r;
    AddStatistics(r, s);
    return r;
  }), StatisticsRule()));
  rows.push_back(WithRule(Reduced("statistics between two stimuli", [](TContext& c) {
    TMeasurement::TStatistics s;
    c.T().GetRangeStatistics(c.At(kA), c.At(kD), true, s);
    TResult r;
    AddStatistics(r, s);
    return r;
  }, {kA, kD}), StatisticsRule({kA, kD}), TMarkHole::Range));
  rows.push_back(WithRule(Reduced("marker statistics", [](TContext& c) {
    c.T().MarkerList->SetStatistics(true);
    const std::array<double, 3> s = TraceRemote::MarkerStatistics(c.T());
    TResult r;
    r.Figures.assign(s.begin(), s.end());
    return r;
  }), MarkerStatisticsRule()));
  rows.push_back(WithRule(Reduced("marker statistics over the domain of two markers", [](TContext& c) {
    NewMarker(c.T(), c.At(kA));
    NewMarker(c.T(), c.At(kD));
    TMarkerList& l = *c.T().MarkerList;
    l.SetStatStart(0);
    l.SetStatStop(1);
    l.SetStatRange(true);
    l.SetStatistics(true);
    const std::array<double, 3> s = TraceRemote::MarkerStatistics(c.T());
    TResult r;
    r.Figures.assign(s.begin(), s.end());
    return r;
  }, {kA, kD}), MarkerStatisticsRule({kA, kD}), TMarkHole::Range));
  rows.push_back(WithRule(Reduced("flatness", [](TContext& c) {
    TMeasurement::TFlatness f;
    c.T().GetFlatness(c.At(kA), c.At(kD), f);
    TResult r;
    r.Figures = {f.Value, f.LineStart, f.LineStop, f.Rise, f.DeviationAbove, f.DeviationBelow};
    if (HasData(f.Value)) r.Stimuli.push_back(f.Stimulus);
    return r;
  }, {kA, kD}), FlatnessRule({kA, kD}, false), TMarkHole::Range));
  // The flatness between two markers, and its gain: the value the first
  // marker reads.
  for (const bool gain : {false, true}) {
    rows.push_back(WithRule(Reduced(gain ? "marker flatness gain" : "marker flatness", [gain](TContext& c) {
      NewMarker(c.T(), c.At(kA));
      NewMarker(c.T(), c.At(kD));
      TMarkerList& l = *c.T().MarkerList;
      l.SetFlatnessStart(0);
      l.SetFlatnessStop(1);
      l.SetFlatness(true);
      l.UpdateFlatness();
      TResult r;
      r.Figures = gain ? std::vector<double>{l.FlatnessGain}
                       : std::vector<double>{l.FlatnessSlope, l.FlatnessDevPlus, l.FlatnessDevMinus};
      return r;
    }, gain ? std::vector<double>{kA} : std::vector<double>{kA, kD}),
                            gain ? ValueAtRule(kA) : FlatnessRule({kA, kD}, true),
                            gain ? TMarkHole::Empty : TMarkHole::Range));
  }
  // The passband between the inner marks, the stopband between the outer.
  rows.push_back(WithRule(Reduced("filter statistics", [](TContext& c) {
    TMeasurement::TFilterStatistics f;
    c.T().GetFilterStatistics(c.At(kB), c.At(kC), true, c.At(kA), c.At(kD), f);
    TResult r;
    r.Figures = {f.Loss, f.Ripple, f.Rejection};
    return r;
  }, {kB, kC, kA, kD}), FilterRule({kB, kC}, {kA, kD}), TMarkHole::Range));
  static const char* const kFunctions[] = {"PTP", "STDEV", "MEAN", "MAX", "MIN", "PEAK", "APE", "ATAR"};
  for (const char* type : kFunctions) {
    const bool located = std::strcmp(type, "PTP") && std::strcmp(type, "STDEV") && std::strcmp(type, "MEAN");
    for (const bool domain : {false, true}) {
      if (domain && std::strcmp(type, "PTP") && std::strcmp(type, "ATAR")) continue;
      std::vector<double> marks;
      if (domain) marks = {kA, kD};
      const TSpan span = domain ? TSpan{kA, kD} : TSpan{};
      const std::string name = type;
      TRule rule = name == "MAX"   ? MaximumRule(span)
                   : name == "MIN" ? MinimumRule(span)
                   : name == "ATAR" ? TargetRule(-6.0)
                   : name == "PEAK" || name == "APE" ? PeakRule()
                                                    : FigureRule(name, span);
      rows.push_back(WithRule(Crossing(Reduced(std::string("analysis ") + type + (domain ? " over a domain" : ""),
                             [type, located, domain](TContext& c) {
        TMeasurement& t = c.T();
        t.SetFunctionType(type);
        t.SetFunctionPeakPolarity(2);
        t.SetFunctionPeakExcursion(3.0);
        t.SetFunctionTarget(-6.0);
        if (domain) {
          t.SetFunctionStart(c.At(kA) * 1e6);
          t.SetFunctionStop(c.At(kD) * 1e6);
          t.SetFunctionDomain(true);
        }
        t.ExecuteFunction();
        TResult r;
        r.Nothing = t.FunctionResult.empty();
        for (const TComplex& v : t.FunctionResult) {
          r.Figures.push_back(v.re);
          if (located && HasData(v.re)) r.Stimuli.push_back(v.im);
        }
        return r;
      }, marks), std::strcmp(type, "ATAR") ? nullptr : FoundHz), std::move(rule), TMarkHole::Range));
    }
  }
}

void MarkerRows(std::vector<TRow>& rows) {
  static const char* const kSearches[] = {"maximum",    "minimum",       "nearest peak",
                                          "highest peak", "peak left",   "peak right",
                                          "nearest target", "target left", "target right"};
  for (int32_t kind = 0; kind < 9; ++kind) {
    for (const bool range : {false, true}) {
      if (range && kind != 0 && kind != 1 && kind != 6) continue;
      // The searches to the right start left of the dip, the others right
      // of it.
      const double from = kind == 5 || kind == 8 ? kB : kC;
      std::vector<double> marks = {from};
      if (range) marks = {kA, from, kD};
      TRow r = Reduced(std::string("marker search ") + kSearches[kind] + (range ? " in a search range" : ""),
                       [kind, range, from](TContext& c) {
        TMarker& m = NewMarker(c.T(), c.At(from));
        m.SetPeakPolarity(2);
        m.SetPeakExcursion(3.0);
        m.SetTargetValue(-6.0);
        m.SetTargetTransition(2);
        if (range) {
          m.SetSearchStart(c.At(kA));
          m.SetSearchStop(c.At(kD));
          m.SetSearchRangeOn(true);
        }
        TResult res;
        res.Nothing = !m.SetSearchAndExecute(kind);
        if (!res.Nothing) {
          res.Stimuli = {m.Argument};
          res.Figures = {m.Value};
        }
        return res;
      }, marks);
      if (kind >= 6) r.CrossingsOf = FoundMHz;
      const TSpan span = range ? TSpan{kA, kD} : TSpan{};
      r.Rule = kind == 0 ? MaximumRule(span) : kind == 1 ? MinimumRule(span) : kind >= 6 ? TargetRule(-6.0) : PeakRule();
      // The search starts at its marker: one on no data searches from its
      // stimulus as on the points with data alone.
      r.MarkHole = TMarkHole::Start;
      rows.push_back(std::move(r));
    }
  }
  // Bandwidth: the notch of the dip from the maximum, the active marker
  // (point 7) or the minimum; the band of its inverse (1/S, a peak) from
  // the maximum or the marker.
  static const struct {
    int32_t Type, Ref;
    double Level;
    const char* Name;
  } kBandwidths[] = {{1, 0, -3.0, "notch from the maximum"},
                     {1, 1, -3.0, "notch from the active marker"},
                     {1, 2, -3.0, "notch from the minimum"},
                     {0, 0, -3.0, "band-pass from the maximum"},
                     {0, 1, -1.0, "band-pass from the active marker"}};
  for (const auto& b : kBandwidths) {
    std::vector<double> marks;
    if (b.Ref == 1) marks = {kB};
    TRow r = Reduced(std::string("bandwidth, ") + b.Name, [b](TContext& c) {
      if (b.Type == 0) {
        c.T().SetConversionType(2);
        c.T().SetConversionOn(true);
      }
      NewMarker(c.T(), c.At(kB));
      TMarkerList& l = *c.T().MarkerList;
      l.SetBandwidthType(b.Type);
      l.SetBandwidthRef(b.Ref);
      l.SetBandwidthValue(b.Level);
      l.SetBandwidthSearch(true);
      std::array<double, 4> out{};
      TResult res;
      res.Nothing = TraceRemote::MarkerBandwidthData(c.T(), l.GetActiveIndex(), out) != 0;
      if (!res.Nothing) {
        res.Figures = {out[0], out[2], out[3]};
        if (HasData(out[0])) res.Stimuli = {out[1]};
      }
      return res;
    }, marks);
    r.MarkerHoleEmpty = b.Ref == 1;
    r.Rule = BandwidthRule(b.Ref, kB, b.Type == 0);
    r.NeedsSpan = true;
    r.CrossingsOf = BandEdges;
    rows.push_back(std::move(r));
  }
  // The read-out of a marker on every point, and between every two.
  for (const bool smith : {false, true}) {
    rows.push_back(PerPoint(smith ? "marker read-out, Smith chart" : "marker read-out", [smith](TContext& c) {
      if (smith) c.T().SetTraceFormat(11);
      TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
      TResult r;
      r.Values = FormattedValues(c.T());
      for (double f : c.Input.Frequencies) {
        m.SetStimulus(f);
        const std::array<double, 2> v = TraceRemote::MarkerReadout(m);
        r.Points.push_back({v[0], v[1]});
      }
      return r;
    }));
  }
  rows.push_back(PerPoint("marker read-out between points", [](TContext& c) {
    TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
    TResult r;
    r.Values = 1;
    const std::vector<double>& f = c.Input.Frequencies;
    for (size_t k = 0; k < f.size(); ++k) {
      m.SetStimulus(k + 1 < f.size() ? 0.5 * (f[k] + f[k + 1]) : f[k]);
      const std::array<double, 2> v = TraceRemote::MarkerReadout(m);
      r.Points.push_back({v[0], v[1]});
    }
    return r;
  }, 1));
  // The settings a marker gives, from a marker on every point: the axis
  // from its stimulus, the reference level from its value, the delay from
  // the group delay of its two points, the limit line's offset.
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    rows.push_back(MarkerSettingRow(text == "LIM" ? "limit offset from a marker" : "marker to " + std::string(s.Name), s,
                                    [text](TContext& c, double f) { return ModelSetting(c, TProcessing::None, text, f); }));
  }
}

void TestRows(std::vector<TRow>& rows) {
  rows.push_back(LimitTestRow(Reduced("limit test", [](TContext& c) {
    LimitTable(c);
    return LimitResult(c.T());
  }, {kA, kD}), LimitRule({kA, kD}, -1.0, -10.0)));
  // The lines of the test above shifted by the offsets: the stimulus
  // offset moves their ends onto points 4 and 17, which lie in a gap of
  // the trace on some inputs (a bound there compares nothing), the value
  // offset lowers them by 0.5 dB.
  rows.push_back(LimitTestRow(Reduced("limit test with offsets", [](TContext& c) {
    // The table ends where, shifted, they stand on the marks on any grid.
    const double shift = c.At(0.2) - c.At(kA);
    LimitTable(c, c.At(kA), c.At(0.85) - shift);
    c.T().LimitLine->SetRelativeArgument(shift);
    c.T().LimitLine->SetRelativeValue(-0.5);
    return LimitResult(c.T());
  }, {0.2, 0.85}), LimitRule({0.2, 0.85}, -1.5, -10.5)));
  TRow report = PerPoint("limit report of every point", [](TContext& c) {
    LimitTable(c);
    const std::vector<double> a = TraceRemote::LimitReportAll(c.T());
    TResult r;
    r.Keys = 1;
    r.Values = 1;
    for (size_t k = 0; k + 3 < a.size(); k += 4) r.Points.push_back({a[k], a[k + 1], a[k + 2], a[k + 3]});
    return r;
  }, 0, THole::NotPass);
  rows.push_back(std::move(report));
  rows.push_back(WithRule(Reduced("ripple test", [](TContext& c) {
    RippleTable(c);
    return RippleResult(c.T());
  }, {kA, kD, kC, kD}), RippleRule({kA, kD}, 5.0), TMarkHole::Range));
}

void ScaleRows(std::vector<TRow>& rows) {
  const auto scale = [](TMeasurement& t, bool polar, bool refOnly) {
    if (polar) t.SetTraceFormat(13);
    const std::vector<double> before = {t.GetScaleValue(), t.GetRefValue(), t.GetTopValue(), t.GetScaleSpan()};
    if (refOnly) {
      t.AutoRefValue();
    } else {
      t.AutoScale();
    }
    TResult r;
    r.Figures = {t.GetScaleValue(), t.GetRefValue(), t.GetTopValue(), t.GetScaleSpan()};
    // A scale left as it was is no result of the values.
    r.Nothing = r.Figures == before;
    return r;
  };
  static const struct {
    const char* Name;
    bool Polar, RefOnly;
  } kScales[] = {{"auto scale", false, false}, {"auto scale, polar", true, false}, {"auto reference value", false, true}};
  for (const auto& k : kScales) {
    TRow r = Reduced(k.Name, [scale, k](TContext& c) { return scale(c.T(), k.Polar, k.RefOnly); });
    r.Setting = true;
    r.Rule = SettingRule();
    rows.push_back(std::move(r));
  }
}

void TimeDomainRows(std::vector<TRow>& rows) {
  // Every point of a transform or gate reads every point of the trace: a
  // point without data leaves it without data.
  static const struct {
    const char* Name;
    int32_t Response;
    bool Transform, Gate;
  } kSteps[] = {{"time domain, band-pass impulse", 0, true, false},
                {"time domain, low-pass impulse", 1, true, false},
                {"time domain, low-pass step", 2, true, false},
                {"time gate", 0, false, true},
                {"time gate and transform", 0, true, true}};
  for (const auto& s : kSteps) {
    TRow row = PerPoint(s.Name, [s](TContext& c) {
      TMeasurement& t = c.T();
      t.SetResponseType(s.Response);
      if (s.Gate) {
        t.SetGatingStart(-3e-9);
        t.SetGatingStop(3e-9);
        t.SetEnableGating(true);
      }
      if (s.Transform) t.SetEnableTransform(true);
      return Readouts(t);
    }, kEveryPoint);
    row.NeedsLinearSweep = true;
    rows.push_back(std::move(row));
  }
}

// The data lines of a Touchstone file: frequency and two numbers each.
TResult TouchstoneLines(const std::string& path) {
  TResult r;
  r.Keys = 1;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    r.Nothing = true;
    return r;
  }
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '!' || line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
    std::vector<double> v;
    char* p = line;
    for (;;) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end == p) break;
      v.push_back(x);
      p = end;
    }
    r.Points.push_back(v);
  }
  std::fclose(file);
  return r;
}

// A Touchstone file of the channel's S11 (RI, MA or DB), read back.
TResult Touchstone(TContext& c, int32_t format) {
  const std::string path = c.Bench.ScratchFile("consumer.s1p");
  std::remove(path.c_str());
  std::string why;
  if (!c.Range().WriteTouchstone(path, 0, 0, format, 0, 0, &why)) return Refused(why.empty() ? "refused" : why);
  return TouchstoneLines(path);
}

TResult CsvPoints(const std::string& text, int32_t values) {
  TResult r;
  r.Keys = 1;
  r.Values = values;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    r.Points.push_back(ParseNumbers(text.substr(from, end - from)));
    from = end + 1;
  }
  return r;
}

void WriterRows(std::vector<TRow>& rows) {
  for (const bool smith : {false, true}) {
    rows.push_back(Carrier(smith ? "CSV file, Smith chart" : "CSV file", [smith](TContext& c) {
      if (smith) c.T().SetTraceFormat(10);
      return CsvPoints(TraceCsvText(c.T()), FormattedValues(c.T()));
    }));
  }
  rows.push_back(Carrier("CSV file of the channel", [](TContext& c) {
    const TMeasureList* list = c.T().GetList();
    return CsvPoints(list ? ChannelCsvText(*list) : std::string(), 1);
  }));
  // A Touchstone file holds neither a missing nor an infinite value: the
  // file is refused, saying why.
  static const char* const kTouchstone[] = {"RI", "MA", "DB"};
  for (int32_t format = 0; format < 3; ++format) {
    TRow r = Carrier(std::string("Touchstone file, ") + kTouchstone[format],
                     [format](TContext& c) { return Touchstone(c, format); }, THole::Refuses);
    r.RefusesInfinite = true;
    rows.push_back(std::move(r));
  }
  // What the writer wrote, read back by the program's own reader.
  for (int32_t format = 0; format < 3; ++format) {
    rows.push_back(Carrier(std::string("Touchstone file read back, ") + kTouchstone[format], [format](TContext& c) {
      const TResult written = Touchstone(c, format);
      if (written.Nothing) return written;
      TFixtParam data;
      std::string why;
      if (!data.LoadS1P(c.Bench.ScratchFile("consumer.s1p"), &why)) return Refused("not read back: " + why);
      TResult r;
      r.Keys = 1;
      for (size_t k = 0; k < data.S11.size() && k < data.Freq.size(); ++k)
        r.Points.push_back({data.Freq[k], data.S11[k].re, data.S11[k].im});
      return r;
    }, THole::Refuses));
    rows.back().RefusesInfinite = true;
  }
  rows.push_back(Carrier("memory in a state", [](TContext& c) {
    c.T().MemoryList->AddMemory();
    TFastIni ini("");
    c.T().SaveToIni(ini, "Trace");
    TMeasurement& t = c.Reload();
    t.LoadFromIni(ini, "Trace");
    t.UpdateRange();
    if (t.MemoryList->Count() == 0) return Refused("no memory loaded");
    return Pairs(t.MemoryList->GetActive()->AcquiredData);
  }));
  rows.push_back(Carrier("channel data in a state", [](TContext& c) {
    TMemoryStream block;
    c.Range().WriteDataBlock(0, 0, block);
    c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.5}));
    block.SetPosition(0);
    if (!c.Range().ReadDataBlock(0, 0, block)) return Refused("block refused");
    std::vector<TComplex> v;
    for (int32_t k = 0; k < c.Range().Count(); ++k) v.push_back(c.Range().GetCorrectedData(0, 0, k));
    return Pairs(v);
  }));
}

// The steps both remote roads take (the model side of their replies and
// writes).
void RemoteStepRows(std::vector<TRow>& rows) {
  static const struct {
    TKindOfArray Kind;
    const char* Name;
    bool Memory;
  } kArrays[] = {{TKindOfArray::Formatted, "formatted", false},
                 {TKindOfArray::Data, "data", false},
                 {TKindOfArray::FormattedMemory, "formatted memory", true},
                 {TKindOfArray::DataMemory, "data memory", true}};
  for (const auto& a : kArrays) {
    rows.push_back(Carrier(std::string("remote array, ") + a.Name, [a](TContext& c) {
      if (a.Memory) RemoteSteps::MemorizeTrace(c.T());
      const bool formatted = a.Kind == TKindOfArray::Formatted || a.Kind == TKindOfArray::FormattedMemory;
      return PairArray(RemoteSteps::TraceArray(c.T(), a.Kind), formatted ? FormattedValues(c.T()) : 2);
    }));
    rows.push_back(Carrier(std::string("remote array written, ") + a.Name, [a](TContext& c) {
      const bool formatted = a.Kind == TKindOfArray::Formatted || a.Kind == TKindOfArray::FormattedMemory;
      const std::vector<double> values =
          formatted ? FormattedArray(c.T()) : Interleaved(c.Input.Values());
      c.Put(c.Input.AllMeasured().Values());
      if (a.Memory) RemoteSteps::MemorizeTrace(c.T());
      if (const int32_t err = RemoteSteps::SetTraceArray(c.T(), a.Kind, values))
        return Refused("error " + std::to_string(err));
      return PairArray(RemoteSteps::TraceArray(c.T(), a.Kind), formatted ? FormattedValues(c.T()) : 2);
    }));
  }
}

// --- The automation bus ----------------------------------------------------------

std::string Calc(const TContext& c) { return "CALCulate(" + std::to_string(c.Channel + 1) + ").SELected"; }

bool BusDo(TContext& c, const std::string& path, const std::string& member, TBench::TBusKind kind,
           const std::vector<double>& values, std::vector<double>& out, TResult& r) {
  std::string why;
  if (c.Bench.Bus(path, member, kind, values, out, why)) {
    out = FromRemote(out);
    return true;
  }
  r.Nothing = true;
  r.Why = why;
  return false;
}

bool BusGet(TContext& c, const std::string& path, const std::string& member, std::vector<double>& out, TResult& r) {
  return BusDo(c, path, member, TBench::TBusKind::Get, {}, out, r);
}

bool BusPut(TContext& c, const std::string& path, const std::string& member, std::vector<double> values,
            TResult& r) {
  std::vector<double> out;
  for (double& v : values) v = ToRemoteValue(v);
  return BusDo(c, path, member, TBench::TBusKind::Put, values, out, r);
}

bool BusCall(TContext& c, const std::string& path, const std::string& member, TResult& r) {
  std::vector<double> out;
  return BusDo(c, path, member, TBench::TBusKind::Call, {}, out, r);
}

void BusRows(std::vector<TRow>& rows) {
  const auto bus = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Bus, std::move(r))); };
  static const struct {
    const char* Member;
    bool Memory, Formatted;
    TKindOfArray Kind;
  } kData[] = {{"FDATa", false, true, TKindOfArray::Formatted},
               {"SDATa", false, false, TKindOfArray::Data},
               {"FMEMory", true, true, TKindOfArray::FormattedMemory},
               {"SMEMory", true, false, TKindOfArray::DataMemory}};
  for (const auto& d : kData) {
    bus(Carrier(std::string("bus DATA.") + d.Member, [d](TContext& c) {
      TResult r;
      if (d.Memory && !BusCall(c, Calc(c) + ".MATH", "MEMorize", r)) return r;
      std::vector<double> v;
      if (!BusGet(c, Calc(c) + ".DATA", d.Member, v, r)) return r;
      return PairArray(v, d.Formatted ? FormattedValues(c.T()) : 2);
    }));
    bus(Carrier(std::string("bus DATA.") + d.Member + " written", [d](TContext& c) {
      TResult r;
      const std::vector<double> values = d.Formatted ? FormattedArray(c.T()) : Interleaved(c.Input.Values());
      c.Put(c.Input.AllMeasured().Values());
      if (d.Memory && !BusCall(c, Calc(c) + ".MATH", "MEMorize", r)) return r;
      if (!BusPut(c, Calc(c) + ".DATA", d.Member, values, r)) return r;
      return PairArray(RemoteSteps::TraceArray(c.T(), d.Kind), d.Formatted ? FormattedValues(c.T()) : 2);
    }));
  }
  bus(PerPoint("bus MARKer.Y", [](TContext& c) {
    TResult r;
    r.Values = 1;
    const std::string marker = Calc(c) + ".MARKer(1)";
    if (!BusPut(c, marker, "STATe", {1.0}, r)) return r;
    for (double f : c.Input.Frequencies) {
      std::vector<double> v;
      if (!BusPut(c, marker, "X", {f * 1e6}, r) || !BusGet(c, marker, "Y", v, r)) return r;
      r.Points.push_back(v);
    }
    return r;
  }));
  for (const char* type : {"MAX", "MIN", "TARG"}) {
    bus(WithRule(Crossing(Reduced(std::string("bus marker search ") + type, [type](TContext& c) {
      TResult r;
      const std::string marker = Calc(c) + ".MARKer(1)";
      c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:FUNC:TARG -6;:CALC#:MARK1:FUNC:TYPE " + std::string(type));
      if (!BusPut(c, marker, "STATe", {1.0}, r) || !BusPut(c, marker, "X", {c.At(kC) * 1e6}, r)) return r;
      if (!BusCall(c, marker + ".FUNCtion", "EXECute", r)) return r;
      BusGet(c, marker, "X", r.Stimuli, r);
      return r;
    }, {kC}), std::strcmp(type, "TARG") ? nullptr : FoundHz), SearchRule(type), TMarkHole::Start));
  }
  bus(WithRule(Crossing(SpanNeeded(Reduced("bus MARKer.BWIDth.DATA", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.At(kB)) + ";:CALC#:MARK:BWID:TYPE NOTC;:CALC#:MARK:BWID ON");
    std::vector<double> v;
    if (!BusGet(c, Calc(c) + ".MARKer(1).BWIDth", "DATA", v, r)) return r;
    if (v.size() == 4) {
      r.Figures = {v[0], v[2], v[3]};
      if (HasData(v[0])) r.Stimuli = {v[1]};
    }
    return r;
  })), BandEdges), BandwidthRule(0, kB, false), TMarkHole::Empty));
  bus(WithRule(Reduced("bus MSTatistics.DATA", [](TContext& c) {
    TResult r;
    if (!BusPut(c, Calc(c) + ".MSTatistics", "STATe", {1.0}, r)) return r;
    BusGet(c, Calc(c) + ".MSTatistics", "DATA", r.Figures, r);
    return r;
  }), MarkerStatisticsRule(), TMarkHole::Empty));
  bus(WithRule(Reduced("bus FUNCtion.DATA PTP", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:FUNC:TYPE PTP");
    if (!BusCall(c, Calc(c) + ".FUNCtion", "EXECute", r)) return r;
    std::vector<double> v;
    if (!BusGet(c, Calc(c) + ".FUNCtion", "DATA", v, r)) return r;
    for (size_t k = 0; k < v.size(); k += 2) r.Figures.push_back(v[k]);
    return r;
  }), FigureRule("PTP"), TMarkHole::Empty));
  bus(LimitTestRow(Reduced("bus LIMit.FAIL and REPort", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:LIM:DATA 2,1," + Hz(c.At(kA)) + "," + Hz(c.At(kD)) + ",-1,-1,2," + Hz(c.At(kA)) + "," +
           Hz(c.At(kD)) + ",-10,-10;:CALC#:LIM ON");
    std::vector<double> fail;
    if (!BusGet(c, Calc(c) + ".LIMit", "FAIL", fail, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    BusGet(c, Calc(c) + ".LIMit.REPort", "DATA", r.Figures, r);
    return r;
  }, {kA, kD}), LimitRule({kA, kD}, -1.0, -10.0)));
  bus(WithRule(Reduced("bus RLIMit.FAIL and REPort", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:RLIM:DATA 2,1," + Hz(c.At(kA)) + "," + Hz(c.At(kD)) + ",5,1," + Hz(c.At(kC)) + "," +
           Hz(c.At(kD)) + ",3;:CALC#:RLIM ON");
    std::vector<double> fail, report;
    if (!BusGet(c, Calc(c) + ".RLIMit", "FAIL", fail, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    if (!BusGet(c, Calc(c) + ".RLIMit.REPort", "DATA", report, r)) return r;
    for (size_t i = 1; i + 2 < report.size(); i += 3) {
      r.Figures.push_back(report[i + 1]);
      r.Figures.push_back(report[i + 2]);
    }
    return r;
  }, {kA, kD, kC, kD}), RippleRule({kA, kD}, 5.0), TMarkHole::Range));
}

const std::vector<TRow>& ConsumerRows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> r;
    FormatRows(r);
    ProcessingRows(r);
    FigureRows(r);
    MarkerRows(r);
    TestRows(r);
    ScaleRows(r);
    TimeDomainRows(r);
    WriterRows(r);
    RemoteStepRows(r);
    ScpiArrayRows(r);
    ScpiMarkerRows(r);
    ScpiSearchRows(r);
    ScpiLimitRows(r);
    ScpiFileRows(r);
    BusRows(r);
    MoreConsumerRows(r);
    PaintingRows(r);
    // The searches look over a stimulus range: the channel of one point
    // with data alone has none to look over.
    for (TRow& row : r)
      for (const char* search : {"marker search ", "analysis ", "SCPI marker search ", "SCPI FUNCtion:DATA ",
                                 "bus marker search "})
        if (row.Name.rfind(search, 0) == 0) row.NeedsSpan = true;
    return r;
  }();
  return rows;
}

}  // namespace trace_consumers
