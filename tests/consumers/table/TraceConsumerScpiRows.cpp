// The consumer table's rows of the SCPI text road, one function per family
// as the model's rows (see TraceConsumers.h for what a row holds and how its
// results are checked).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "TraceConsumerKit.h"
#include "channel/Range.h"
#include "trace/Measurement.h"

namespace trace_consumers {

// --- The SCPI text road -------------------------------------------------------

std::string Hz(double mhz) { return Text(mhz * 1e6); }

TResult ScpiArray(TContext& c, const std::string& query, int32_t values, bool single) {
  std::vector<std::string> errors;
  const std::string reply = c.Scpi(query, &errors);
  if (!errors.empty()) return Refused(errors[0]);
  return PairArray(FromRemote(ParseReply(reply, single)), values);
}

// A query's numbers, or Nothing with the error it left.
bool ScpiNumbers(TContext& c, const std::string& query, std::vector<double>& out, TResult& r) {
  std::vector<std::string> errors;
  out = FromRemote(ParseReply(c.Scpi(query, &errors)));
  if (errors.empty()) return true;
  r.Nothing = true;
  r.Why = errors[0];
  return false;
}

// The trace's arrays read and written.
void ScpiArrayRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  static const struct {
    const char* Name;
    const char* Query;
    bool Memory, Formatted;
  } kQueries[] = {{"FDATa", "CALC#:DATA:FDAT?", false, true},
                  {"SDATa", "CALC#:DATA:SDAT?", false, false},
                  {"FMEMory", "CALC#:DATA:FMEM?", true, true},
                  {"SMEMory", "CALC#:DATA:SMEM?", true, false}};
  for (const auto& q : kQueries) {
    for (const char* form : {"ASC", "REAL", "REAL32"}) {
      const std::string f = form;
      scpi(Carrier(std::string("SCPI ") + q.Name + (f == "ASC" ? "" : " as a " + f + " block"), [q, f](TContext& c) {
        if (q.Memory) c.Scpi("CALC#:MATH:MEM");
        TResult r = ScpiArray(c, "FORM:DATA " + f + ";:" + q.Query, q.Formatted ? FormattedValues(c.T()) : 2,
                              f == "REAL32");
        c.Scpi("FORM:DATA ASC");
        return r;
      }));
    }
    scpi(Carrier(std::string("SCPI ") + q.Name + " written", [q](TContext& c) {
      const std::vector<double> values = q.Formatted ? FormattedArray(c.T()) : Interleaved(c.Input.Values());
      c.Put(c.Input.AllMeasured().Values());
      if (q.Memory) c.Scpi("CALC#:MATH:MEM");
      std::string command = q.Query;
      command.pop_back();  // the query without its '?'
      std::vector<std::string> errors;
      c.Scpi(command + " " + RemoteList(values), &errors);
      if (!errors.empty()) return Refused(errors[0]);
      const TKindOfArray kind = q.Memory ? (q.Formatted ? TKindOfArray::FormattedMemory : TKindOfArray::DataMemory)
                                         : (q.Formatted ? TKindOfArray::Formatted : TKindOfArray::Data);
      return PairArray(RemoteSteps::TraceArray(c.T(), kind), q.Formatted ? FormattedValues(c.T()) : 2);
    }));
  }
}

// A marker's read-out on every point, and the settings taken from it.
void ScpiMarkerRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  scpi(PerPoint("SCPI MARKer:Y", [](TContext& c) {
    TResult r;
    r.Values = 1;
    c.Scpi("CALC#:MARK1 ON");
    for (double f : c.Input.Frequencies) {
      std::vector<double> v;
      if (!ScpiNumbers(c, "CALC#:MARK1:X " + Hz(f) + ";:CALC#:MARK1:Y?", v, r)) return r;
      r.Points.push_back(v);
    }
    return r;
  }));
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    if (text != "RLEV" && text != "DEL" && text != "STAR" && text != "LIM") continue;
    scpi(MarkerSettingRow(text == "LIM" ? "SCPI LIMit:OFFSet:MARKer" : "SCPI MARKer:SET " + text, s,
                          [text](TContext& c, double f) { return ScpiSetting(c, TProcessing::None, text, f); }));
  }
}

// The marker searches, the bandwidth, the statistics and the analysis.
void ScpiSearchRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  for (const char* type : {"MAX", "MIN", "TARG", "LTAR", "RTAR", "PEAK"}) {
    // The search to the right starts left of the dip, the others right of
    // it, so that each finds something on the measured trace.
    const double from = std::string(type) == "RTAR" ? kB : kC;
    const bool target = std::string(type).find("TAR") != std::string::npos;
    scpi(WithRule(Crossing(Reduced(std::string("SCPI marker search ") + type, [type, from](TContext& c) {
      TResult r;
      c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.At(from)) +
             ";:CALC#:MARK1:FUNC:TARG -6;:CALC#:MARK1:FUNC:PPOL BOTH;:CALC#:MARK1:FUNC:PEXC 3");
      std::vector<double> v;
      if (!ScpiNumbers(c, std::string("CALC#:MARK1:FUNC:TYPE ") + type + ";:CALC#:MARK1:FUNC:EXEC", v, r)) return r;
      if (!ScpiNumbers(c, "CALC#:MARK1:X?", r.Stimuli, r)) return r;
      return r;
    }, {from}), target ? FoundHz : nullptr), SearchRule(type), TMarkHole::Start));
  }
  scpi(WithRule(Crossing(SpanNeeded(Reduced("SCPI MARKer:BWIDth:DATA", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.At(kB)) + ";:CALC#:MARK:BWID:TYPE NOTC;:CALC#:MARK:BWID ON");
    std::vector<double> v;
    if (!ScpiNumbers(c, "CALC#:MARK1:BWID:DATA?", v, r)) return r;
    if (v.size() == 4) {
      r.Figures = {v[0], v[2], v[3]};
      if (HasData(v[0])) r.Stimuli = {v[1]};
    }
    return r;
  })), BandEdges), BandwidthRule(0, kB, false), TMarkHole::Empty));
  scpi(WithRule(Reduced("SCPI MSTatistics:DATA", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MST ON");
    ScpiNumbers(c, "CALC#:MST:DATA?", r.Figures, r);
    return r;
  }), MarkerStatisticsRule(), TMarkHole::Empty));
  for (const char* type : {"PTP", "MAX", "ATAR"}) {
    scpi(WithRule(Crossing(Reduced(std::string("SCPI FUNCtion:DATA ") + type, [type](TContext& c) {
      TResult r;
      std::vector<double> v;
      c.Scpi(std::string("CALC#:FUNC:TYPE ") + type + ";:CALC#:FUNC:TARG -6;:CALC#:FUNC:EXEC");
      if (!ScpiNumbers(c, "CALC#:FUNC:DATA?", v, r)) return r;
      for (size_t k = 0; k + 1 < v.size(); k += 2) {
        r.Figures.push_back(v[k]);
        if (std::strcmp(type, "PTP") && HasData(v[k])) r.Stimuli.push_back(v[k + 1]);
      }
      return r;
    }), std::strcmp(type, "ATAR") ? nullptr : FoundHz),
                  std::strcmp(type, "PTP") ? SearchRule(type) : FigureRule("PTP"), TMarkHole::Empty));
  }
}

// The limit and ripple tests.
void ScpiLimitRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  const auto limitData = [](TContext& c) {
    return "CALC#:LIM:DATA 2,1," + Hz(c.At(kA)) + "," + Hz(c.At(kD)) + ",-1,-1,2," + Hz(c.At(kA)) + "," +
           Hz(c.At(kD)) + ",-10,-10;:CALC#:LIM ON";
  };
  scpi(LimitTestRow(Reduced("SCPI LIMit:FAIL and REPort", [limitData](TContext& c) {
    TResult r;
    c.Scpi(limitData(c));
    std::vector<double> fail, count;
    if (!ScpiNumbers(c, "CALC#:LIM:FAIL?", fail, r) || !ScpiNumbers(c, "CALC#:LIM:REP:POIN?", count, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    std::vector<std::string> errors;
    r.Figures = FromRemote(ParseReply(c.Scpi("CALC#:LIM:REP?", &errors)));
    r.Figures.insert(r.Figures.end(), count.begin(), count.end());
    return r;
  }, {kA, kD}), LimitRule({kA, kD}, -1.0, -10.0)));
  scpi(PerPoint("SCPI LIMit:REPort:ALL", [limitData](TContext& c) {
    TResult r;
    c.Scpi(limitData(c));
    std::vector<double> a;
    if (!ScpiNumbers(c, "CALC#:LIM:REP:ALL?", a, r)) return r;
    r.Keys = 1;
    r.Values = 1;
    for (size_t k = 0; k + 3 < a.size(); k += 4) r.Points.push_back({a[k], a[k + 1], a[k + 2], a[k + 3]});
    return r;
  }, 0, THole::NotPass));
  scpi(WithRule(Reduced("SCPI RLIMit:FAIL and REPort", [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:RLIM:DATA 2,1," + Hz(c.At(kA)) + "," + Hz(c.At(kD)) + ",5,1," + Hz(c.At(kC)) + "," +
           Hz(c.At(kD)) + ",3;:CALC#:RLIM ON");
    std::vector<double> fail, report;
    if (!ScpiNumbers(c, "CALC#:RLIM:FAIL?", fail, r) || !ScpiNumbers(c, "CALC#:RLIM:REP?", report, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    for (size_t i = 1; i + 2 < report.size(); i += 3) {
      r.Figures.push_back(report[i + 1]);
      r.Figures.push_back(report[i + 2]);
    }
    return r;
  }, {kA, kD, kC, kD}), RippleRule({kA, kD}, 5.0), TMarkHole::Range));
}

// Files a client saves and recalls.
void ScpiFileRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  // The channel's Touchstone file saved by a client.
  TRow touchstone = Carrier("SCPI MMEMory:STORe:SNP", [](TContext& c) {
    const std::string path = c.Bench.ScratchFile("Touchstone/consumers.s1p");
    std::remove(path.c_str());
    std::vector<std::string> errors;
    c.Scpi("DISP:WIND#:ACT;:MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP:FORM RI;:MMEM:STOR:SNP 'consumers.s1p'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    return TouchstoneLines(path);
  }, THole::Refuses);
  touchstone.RefusesInfinite = true;
  scpi(std::move(touchstone));
  // A state file with the channel's data (and the trace's memory), saved
  // and recalled by a client over other values.
  scpi(Carrier("SCPI state with data and memory", [](TContext& c) {
    std::vector<std::string> errors;
    c.Scpi("CALC#:MATH:MEM;:MMEM:STOR:STYP DST;:MMEM:STOR 'consumers.cfg'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.5}));
    c.Scpi("MMEM:LOAD 'consumers.cfg'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    TMeasurement& t = c.Bench.Trace(c.Channel);
    TResult r;
    r.Values = 4;
    const std::vector<double> memory = RemoteSteps::TraceArray(t, TKindOfArray::DataMemory);
    for (int32_t k = 0; k < c.Range().Count(); ++k) {
      const TComplex z = c.Range().GetCorrectedData(0, 0, k);
      const size_t m = 2 * static_cast<size_t>(k);
      r.Points.push_back({z.re, z.im, m + 1 < memory.size() ? memory[m] : kNoData,
                          m + 1 < memory.size() ? memory[m + 1] : kNoData});
    }
    return r;
  }));
}

}  // namespace trace_consumers
