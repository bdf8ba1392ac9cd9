// The consumer table's rows of the SCPI text road, one function per family
// as the model's rows (see TraceConsumers.h for what a row holds and how its
// result is checked).
#include <algorithm>
#include <cctype>
#include <cmath>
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

// A number on the text road keeps the significant digits its 32-bit
// mantissa holds (ten, or nine from 4294967296 on) and drops the rest, so
// a stimulus written with all of a double's digits would stand up to a
// unit of its last kept digit below the place asked for (130.2 MHz, that
// is 130199999.99999999 Hz, would read 130199999.9 Hz). A client rounds
// it to the digits the road carries.
std::string Hz(double mhz) {
  if (!std::isfinite(mhz)) return Text(mhz * 1e6);
  char b[40];
  std::snprintf(b, sizeof b, "%.9e", mhz * 1e6);
  std::string digits;
  for (const char* p = b; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  if (std::stoull(digits) > 0xFFFFFFFFull) std::snprintf(b, sizeof b, "%.8e", mhz * 1e6);
  return b;
}

TResult ScpiArray(TContext& c, const std::string& query, bool single) {
  std::vector<std::string> errors;
  const std::string reply = c.Scpi(query, &errors);
  if (!errors.empty()) return Refused(errors[0]);
  TResult r = PairArray(FromRemote(ParseReply(reply, single)));
  if (single) r.Precision = 1e-6;
  return r;
}

bool ScpiNumbers(TContext& c, const std::string& query, std::vector<double>& out, TResult& r) {
  std::vector<std::string> errors;
  out = FromRemote(ParseReply(c.Scpi(query, &errors)));
  if (errors.empty()) return true;
  r.Nothing = true;
  r.Why = errors[0];
  return false;
}

std::string LimitData(const TContext& c) {
  const std::string a = Hz(std::min(c.Mark(kA), c.Mark(kD))), b = Hz(std::max(c.Mark(kA), c.Mark(kD)));
  return "CALC#:LIM:DATA 2,1," + a + "," + b + ",-1,-1,2," + a + "," + b + ",-10,-10;:CALC#:LIM ON";
}

std::string RippleData(const TContext& c) {
  return "CALC#:RLIM:DATA 2,1," + Hz(std::min(c.Mark(kA), c.Mark(kD))) + "," + Hz(std::max(c.Mark(kA), c.Mark(kD))) +
         ",5,1," + Hz(std::min(c.Mark(kB), c.Mark(kC))) + "," + Hz(std::max(c.Mark(kB), c.Mark(kC))) +
         ",3;:CALC#:RLIM ON";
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
    const TKindOf kind =
        q.Formatted ? RemoteFormatted(LogMagnitude()) : ValuePairs([](const TTrace& in) { return in.Values(); });
    for (const char* form : {"ASC", "REAL", "REAL32"}) {
      const std::string f = form;
      scpi(Row(std::string("SCPI ") + q.Name + (f == "ASC" ? "" : " as a " + f + " block"), kind, [q, f](TContext& c) {
        if (q.Memory) c.Scpi("CALC#:MATH:MEM");
        TResult r = ScpiArray(c, "FORM:DATA " + f + ";:" + q.Query, f == "REAL32");
        c.Scpi("FORM:DATA ASC");
        return r;
      }));
    }
    scpi(Row(std::string("SCPI ") + q.Name + " written", kind, [q](TContext& c) {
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
      return PairArray(RemoteSteps::TraceArray(c.T(), kind));
    }));
  }
}

// A marker's read-out on and between the points, and the settings taken
// from it.
void ScpiMarkerRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  for (const int32_t format : {0, 1}) {
    scpi(Row(format ? "SCPI MARKer:Y, phase" : "SCPI MARKer:Y", MarkerReadings(InFormat(format), BetweenPoints),
             [format](TContext& c) {
      TResult r;
      c.Scpi(std::string("CALC#:FORM ") + (format ? "PHAS" : "MLOG") + ";:CALC#:MARK1 ON");
      for (double f : BetweenPoints(c.Input)) {
        std::vector<double> v;
        if (!ScpiNumbers(c, "CALC#:MARK1:X " + Hz(f) + ";:CALC#:MARK1:Y?", v, r)) return r;
        r.Points.push_back(v);
      }
      return r;
    }));
  }
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    if (text != "RLEV" && text != "DEL" && text != "STAR" && text != "LIM") continue;
    scpi(MarkerSettingRow(text == "LIM" ? "SCPI LIMit:OFFSet:MARKer" : "SCPI MARKer:SET " + text,
                          MarkerSettings(LogMagnitude(), text),
                          [text](TContext& c, double f) { return ScpiSetting(c, TProcessing::None, text, f); }));
  }
}

// The marker searches, the bandwidth, the statistics and the analysis.
void ScpiSearchRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  static const struct {
    const char* Type;
    int32_t Kind;
  } kSearches[] = {{"MAX", 0}, {"MIN", 1}, {"TARG", 6}, {"LTAR", 7}, {"RTAR", 8}, {"PEAK", 2}, {"LPE", 4}, {"RPE", 5}};
  for (const auto& k : kSearches)
    for (const bool range : {false, true}) {
      if (range && (k.Kind == 1 || k.Kind == 7)) continue;
      TSearch s;
      s.Type = k.Kind;
      // The searches to the right start left of the dip, the others right
      // of it.
      s.From = k.Kind == 5 || k.Kind == 8 ? kB : kC;
      s.Range = range;
      s.Value = false;
      scpi(Row(std::string("SCPI marker search ") + k.Type + (range ? " in a search range" : ""),
               MarkerSearch(LogMagnitude(), s), [k, s](TContext& c) {
        TResult r;
        c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.MarkerAt(s.From)) +
               ";:CALC#:MARK1:FUNC:TARG -6;:CALC#:MARK1:FUNC:PPOL POS;:CALC#:MARK1:FUNC:PEXC 3");
        if (s.Range)
          c.Scpi("CALC#:MARK:FUNC:DOM:STAR " + Hz(c.Mark(kA)) + ";:CALC#:MARK:FUNC:DOM:STOP " + Hz(c.Mark(kD)) +
                 ";:CALC#:MARK:FUNC:DOM ON");
        std::vector<double> v;
        if (!ScpiNumbers(c, std::string("CALC#:MARK1:FUNC:TYPE ") + k.Type + ";:CALC#:MARK1:FUNC:EXEC", v, r)) return r;
        if (!ScpiNumbers(c, "CALC#:MARK1:X?", r.Stimuli, r)) return r;
        r.Stimuli = MHz(r.Stimuli);
        return r;
      }));
    }
  scpi(Row("SCPI MARKer:BWIDth:DATA", Bandwidth(LogMagnitude(), 1, 0, -3.0), [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.MarkerAt(kB)) + ";:CALC#:MARK:BWID:TYPE NOTC;:CALC#:MARK:BWID ON");
    std::vector<double> v;
    if (!ScpiNumbers(c, "CALC#:MARK1:BWID:DATA?", v, r)) return r;
    if (v.size() == 4) {
      r.Figures = {v[0] * 1e-6, v[2], v[3]};
      if (ref::HasData(v[0])) r.Stimuli = {v[1] * 1e-6};
    }
    return r;
  }));
  scpi(Row("SCPI MSTatistics:DATA", MarkerStatistics(LogMagnitude(), false), [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MST ON");
    ScpiNumbers(c, "CALC#:MST:DATA?", r.Figures, r);
    return r;
  }));
  for (const char* type : {"PTP", "MAX", "ATAR"}) {
    for (const bool domain : {false, true}) {
      scpi(Row(std::string("SCPI FUNCtion:DATA ") + type + (domain ? " over a domain" : ""),
               Analysis(LogMagnitude(), type, domain), [type, domain](TContext& c) {
        TResult r;
        std::vector<double> v;
        if (domain)
          c.Scpi("CALC#:FUNC:DOM:STAR " + Hz(c.Mark(kA)) + ";:CALC#:FUNC:DOM:STOP " + Hz(c.Mark(kD)) +
                 ";:CALC#:FUNC:DOM ON");
        c.Scpi(std::string("CALC#:FUNC:TYPE ") + type + ";:CALC#:FUNC:TARG -6;:CALC#:FUNC:EXEC");
        if (!ScpiNumbers(c, "CALC#:FUNC:DATA?", v, r)) return r;
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
          r.Figures.push_back(v[k]);
          if (std::strcmp(type, "PTP") && ref::HasData(v[k])) r.Stimuli.push_back(v[k + 1] * 1e-6);
        }
        return r;
      }));
    }
  }
}

// The limit and ripple tests.
void ScpiLimitRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  scpi(Row("SCPI LIMit:FAIL and REPort", LimitTest(LogMagnitude(), LimitLines()), [](TContext& c) {
    TResult r;
    c.Scpi(LimitData(c));
    std::vector<double> fail, count;
    if (!ScpiNumbers(c, "CALC#:LIM:FAIL?", fail, r) || !ScpiNumbers(c, "CALC#:LIM:REP:POIN?", count, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    std::vector<std::string> errors;
    r.Figures = MHz(FromRemote(ParseReply(c.Scpi("CALC#:LIM:REP?", &errors))));
    r.Figures.insert(r.Figures.end(), count.begin(), count.end());
    return r;
  }));
  scpi(Row("SCPI LIMit:REPort:ALL", LimitReport(LogMagnitude(), LimitLines()), [](TContext& c) {
    TResult r;
    c.Scpi(LimitData(c));
    std::vector<double> a;
    if (!ScpiNumbers(c, "CALC#:LIM:REP:ALL?", a, r)) return r;
    for (size_t k = 0; k + 3 < a.size(); k += 4) r.Points.push_back({a[k] * 1e-6, a[k + 1], a[k + 2], a[k + 3]});
    return r;
  }));
  scpi(Row("SCPI RLIMit:FAIL and REPort", RippleTest(LogMagnitude(), RippleLines()), [](TContext& c) {
    TResult r;
    c.Scpi(RippleData(c));
    std::vector<double> fail, report;
    if (!ScpiNumbers(c, "CALC#:RLIM:FAIL?", fail, r) || !ScpiNumbers(c, "CALC#:RLIM:REP?", report, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    r.Figures = RippleFigures(report);
    return r;
  }));
}

// Files a client saves and recalls.
void ScpiFileRows(std::vector<TRow>& rows) {
  const auto scpi = [&rows](TRow r) { rows.push_back(OnRoad(TRoad::Scpi, std::move(r))); };
  // The channel's Touchstone file saved by a client: as the model's writer
  // writes it, refused where a value has no data or is infinite.
  scpi(Row("SCPI MMEMory:STORe:SNP", TouchstoneFile(0, false), [](TContext& c) {
    const std::string path = c.Bench.ScratchFile("Touchstone/consumers.s1p");
    std::remove(path.c_str());
    std::vector<std::string> errors;
    c.Scpi("DISP:WIND#:ACT;:MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP:FORM RI;:MMEM:STOR:SNP 'consumers.s1p'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    return TouchstoneLines(path);
  }));
  // A state file with the channel's data (and the trace's memory), saved
  // and recalled by a client over other values: per point the data and the
  // memory as they were.
  TKindOf state;
  state.Name = "the values carried";
  state.Expected = [](const TTrace& in) {
    TResult r;
    for (const TComplex& z : in.Values()) r.Points.push_back({z.re, z.im, z.re, z.im});
    return r;
  };
  scpi(Row("SCPI state with data and memory", state, [](TContext& c) {
    std::vector<std::string> errors;
    c.Scpi("CALC#:MATH:MEM;:MMEM:STOR:STYP DST;:MMEM:STOR 'consumers.cfg'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.5}));
    c.Scpi("MMEM:LOAD 'consumers.cfg'", &errors);
    if (!errors.empty()) return Refused(errors[0]);
    TMeasurement& t = c.Bench.Trace(c.Channel);
    TResult r;
    const std::vector<double> memory = RemoteSteps::TraceArray(t, TKindOfArray::DataMemory);
    for (int32_t k = 0; k < c.Range().Count(); ++k) {
      const TComplex z = c.Range().GetCorrectedData(0, 0, k);
      const size_t m = 2 * static_cast<size_t>(k);
      r.Points.push_back({z.re, z.im, m + 1 < memory.size() ? memory[m] : ref::kNoData,
                          m + 1 < memory.size() ? memory[m + 1] : ref::kNoData});
    }
    r.Precision = 1e-6;  // a state keeps a memory in single precision
    return r;
  }));
}

}  // namespace trace_consumers
