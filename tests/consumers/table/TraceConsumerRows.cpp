// The consumer table: one row per consumer of a trace's values (see
// TraceConsumers.h for what a row holds and how its result is checked).
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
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

namespace ref = trace_reference;

// --- Result builders ---------------------------------------------------------

TResult Readouts(const TMeasurement& t) {
  // The number of values per point follows the format the trace has at the time of the call: two
  // for a polar format, one for the rest. A row therefore sets its format before it asks for the
  // read-outs.
  TResult r;
  const bool pair = t.IsPolarFormat();
  for (const TComplex& v : t.FormattedPoints()) {
    const TComplex z = t.GetReadout(v);
    r.Points.push_back(pair ? std::vector<double>{z.re, z.im} : std::vector<double>{z.re});
  }
  return r;
}

// Takes both parts whatever the trace's format is, unlike Readouts. It suits complex data and the
// polar format 15, where the formatted points are the values themselves.
TResult Pairs(const TComplexBuffer& b) {
  TResult r;
  for (const TComplex& v : b) r.Points.push_back({v.re, v.im});
  return r;
}

// The bound k + 1 < size drops an unpaired last number and gives no points for an empty array: {1,
// 2, 3} becomes the single point (1, 2). Interleaved builds the opposite layout.
TResult PairArray(const std::vector<double>& a) {
  TResult r;
  for (size_t k = 0; k + 1 < a.size(); k += 2) r.Points.push_back({a[k], a[k + 1]});
  return r;
}

// Works on its own copy, so the caller's list stays as it was. It is the counterpart of the
// ref::ToRemote mapping that RemoteList and BusPut apply before values are sent.
std::vector<double> FromRemote(std::vector<double> v) {
  for (double& x : v) x = ref::FromRemote(x);
  return v;
}

// The table compares stimuli in MHz while the remote roads give Hz: 2.5e9 becomes 2500. Lists that
// mix stimuli with other figures must be converted before the other figures are appended, as
// LimitResult does with its count.
std::vector<double> MHz(std::vector<double> hz) {
  for (double& x : hz) x *= 1e-6;
  return hz;
}

// Splits on commas and white space. A token strtod cannot read is skipped up to the next comma and
// leaves one kNoData, so "1, x2,3" gives 1, kNoData, 3. Each turn of the loop consumes at least
// one character or ends, so the scan cannot stall on bad text.
std::vector<double> ParseNumbers(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\r' || *p == '\n' || *p == '\t') ++p;
    // The separators may have run up to the end of the text; without this test a trailing comma or
    // line end would be taken for an unreadable token and add a kNoData.
    if (!*p) break;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) {
      out.push_back(ref::kNoData);  // not a number: kept as one, so the count shows it
      while (*p && *p != ',') ++p;
      continue;
    }
    out.push_back(v);
    p = end;
  }
  return out;
}

// Tells a binary block from a text reply by its head: '#', one digit with the length of the byte
// count, the byte count, then the data. For "#216" the count has 2 digits, the data are 16 bytes
// starting at offset 4, which is two doubles or four floats. A block shorter than it announces
// gives an empty list; a reply with any other head, "#0" included, goes to ParseNumbers.
std::vector<double> ParseReply(const std::string& reply, bool single) {
  if (reply.size() >= 2 && reply[0] == '#' && reply[1] >= '1' && reply[1] <= '9') {
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    if (reply.size() < 2 + digits) return {};
    const size_t bytes = std::strtoul(reply.substr(2, digits).c_str(), nullptr, 10);
    if (reply.size() < 2 + digits + bytes) return {};
    const char* data = reply.data() + 2 + digits;
    std::vector<double> out;
    if (single) {
      // Left-over bytes that do not fill a float are ignored. The bytes are copied with memcpy
      // because the data start right after the head, at an offset that need not be aligned for a
      // float.
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        float f;
        std::memcpy(&f, data + i, 4);
        out.push_back(f);
      }
    } else {
      // The division rounds down, so 20 bytes give two doubles and the last 4 bytes are left out.
      // The bytes are taken in the machine's own order, as for the floats above.
      out.resize(bytes / 8);
      std::memcpy(out.data(), data, out.size() * 8);
    }
    return out;
  }
  return ParseNumbers(reply);
}

// Seventeen significant digits are enough for a double to come back unchanged when the text is
// parsed. The longest such text, a negative number with a three-digit exponent, has 24 characters
// and fits the buffer with its end mark.
std::string Text(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The comma goes before each number but the first, so there is no trailing separator, and an empty
// list gives an empty string.
std::string RemoteList(const std::vector<double>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + Text(ref::ToRemote(values[i]));
  return s;
}

// Gives 2n numbers for n values, re before im, the layout PairArray takes apart again and the one
// the complex arrays are written in.
std::vector<double> Interleaved(const std::vector<TComplex>& v) {
  std::vector<double> out;
  for (const TComplex& z : v) {
    out.push_back(z.re);
    out.push_back(z.im);
  }
  return out;
}

// Uses the reference's product, not an operator of TComplex. The same function prepares the
// readings fed to the program and the values expected of it, so both sides start from identical
// numbers.
std::vector<TComplex> Scaled(const std::vector<TComplex>& v, TComplex factor) {
  std::vector<TComplex> out;
  for (const TComplex& z : v) out.push_back(ref::Multiplied(z, factor));
  return out;
}

// --- Texts a user reads ------------------------------------------------------------

bool ReadShownValue(const std::string& text, double& v, int& decimals) {
  // Set before any return, so a caller finds 0 for a missing or infinite value and for a text that
  // is refused before its decimals are counted.
  decimals = 0;
  if (text.find("no data") != std::string::npos) {
    v = ref::kNoData;
    // A text that says there is no data must not show a number beside it: a single digit anywhere
    // makes the text unreadable, though v is already set. The infinity case below keeps the same
    // rule.
    return text.find_first_of("0123456789") == std::string::npos;
  }
  const size_t sign = text.find("\xE2\x88\x9E");
  if (sign != std::string::npos) {
    // The minus counts only when it stands before the infinity sign, so a hyphen later in the
    // text, in a unit for instance, does not turn the value negative.
    v = text.find('-') != std::string::npos && text.find('-') < sign ? -ref::kInfinity : ref::kInfinity;
    return text.find_first_of("0123456789") == std::string::npos;
  }
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  const char* begin = text.c_str() + at;
  char* end = nullptr;
  v = std::strtod(begin, &end);
  // strtod also accepts words such as "nan" and "inf". The finite test refuses them, so a missing
  // or infinite value has to be shown in one of the two forms handled above.
  if (end == begin || !std::isfinite(v)) return false;
  const char* dot = std::strchr(begin, '.');
  // Counts the characters between the point and the end of the number: "-12.50 dB" gives 2. A
  // point that stands after the number belongs to the text that follows and is left out of the
  // count.
  if (dot && dot < end) decimals = static_cast<int>(end - dot - 1);
  // Text without digits, such as a unit, may follow the number. A further digit means that the
  // text holds a second number, and then it is not clear which one is the value.
  for (const char* p = end; *p; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

bool Garbage(const std::string& text) {
  // The search runs on a lower-case copy and finds the letters anywhere, also inside a longer
  // word. The infinity sign that ReadShownValue accepts is not among the matches.
  std::string low;
  for (char ch : text) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return low.find("nan") != std::string::npos || low.find("inf") != std::string::npos;
}

bool ShowsValue(double shown, int decimals, double want) {
  // A missing value matches only a missing one, and an infinity only the infinity of the same
  // sign. These cases come first because the difference taken below has no use for such values.
  if (ref::IsNoData(want)) return ref::IsNoData(shown);
  if (ref::IsInfinite(want)) return shown == want;
  // Allows one unit of the last decimal shown, which covers both rounding and cutting off: for
  // -6.0213 shown as -6.02, decimals is 2 and the difference 0.0013 is within 0.01. The small
  // relative part takes up the rounding of large values.
  return ref::IsFinite(shown) && std::fabs(shown - want) <= std::pow(10.0, -decimals) + 1e-9 * std::fabs(want);
}

// --- Shared settings of the rows ----------------------------------------------

TMarker& NewMarker(TMeasurement& t, double stimulus) {
  // Relies on the added marker becoming the active one: GetActive is how the new marker is found.
  // The reference points into the trace's marker list, so it must not be used after that marker is
  // removed.
  t.MarkerList->AddMarker();
  TMarker& m = *t.MarkerList->GetActive();
  m.SetStimulus(stimulus);
  return m;
}

void Show(TContext& c, const TView& view) {
  // The format comes first and the hold second, so the sweeps that follow are held in the format
  // the view asks for. With a hold of 0 no sweep is made and the trace keeps the values it was
  // loaded with.
  c.T().SetTraceFormat(view.Format);
  if (view.Hold == 0) return;
  c.T().SetHoldType(view.Hold);
  // The sweeps must come after the hold is switched on, or the earlier ones would not take part in
  // it. HoldSweeps makes them from the row's input.
  for (const std::vector<TComplex>& readings : HoldSweeps(c.Input)) c.Sweep(readings);
}

TResult RunMarkerSearch(TMarker& m, const TSearch& s, double start, double stop) {
  // Every setting is in place before SetSearchAndExecute, because that call runs the search at
  // once; a setting made after it would not affect the result returned here.
  m.SetPeakPolarity(s.Polarity);
  m.SetPeakExcursion(s.Excursion);
  m.SetTargetValue(s.Level);
  m.SetTargetTransition(s.Transition);
  if (s.Range) {
    // Both ends are set before the range is switched on, so the search range is not active with an
    // end that belongs to an earlier setting.
    m.SetSearchStart(start);
    m.SetSearchStop(stop);
    m.SetSearchRangeOn(true);
  }
  TResult r;
  // A search that finds nothing is a result of its own: Nothing is set, and the marker's place and
  // value, which no search has given, stay out of the result.
  r.Nothing = !m.SetSearchAndExecute(s.Type);
  if (!r.Nothing) {
    r.Stimuli = {m.Argument};
    // Without s.Value the figures stay empty, and the result holds just the stimulus the search
    // found.
    if (s.Value) r.Figures = {m.Value};
  }
  return r;
}

void LimitTable(TContext& c, double argumentOffset, double valueOffset) {
  // The marks are sorted because their order along the axis is not assumed. Both segments then
  // span the same range, one flat at -1 and one flat at -10.
  const double a = std::min(c.Mark(kA), c.Mark(kD)), b = std::max(c.Mark(kA), c.Mark(kD));
  std::vector<LimitSegment> s(2);
  s[0] = {a, b, -1.0, -1.0, 2};
  s[1] = {a, b, -10.0, -10.0, 1};
  c.T().LimitLine->Assign(s);
  // The offsets come after Assign, so they apply to the new table, and a zero offset leaves the
  // setting untouched. The test is switched on last, when the table and offsets are complete.
  // LimitLines must be given the same offsets in the row's expectation.
  if (argumentOffset != 0.0) c.T().LimitLine->SetRelativeArgument(argumentOffset);
  if (valueOffset != 0.0) c.T().LimitLine->SetRelativeValue(valueOffset);
  c.T().SetLimitTest(true);
}

void RippleTable(TContext& c) {
  std::vector<RippleSegment> s(2);
  // Each pair of marks is sorted on its own: A and D bound the segment with the limit 5, B and C
  // the one with the limit 3.
  s[0].BegArgument = std::min(c.Mark(kA), c.Mark(kD));
  s[0].EndArgument = std::max(c.Mark(kA), c.Mark(kD));
  s[0].RippleLimit = 5.0;
  s[0].RippleType = 1;
  s[1].BegArgument = std::min(c.Mark(kB), c.Mark(kC));
  s[1].EndArgument = std::max(c.Mark(kB), c.Mark(kC));
  s[1].RippleLimit = 3.0;
  s[1].RippleType = 1;
  c.T().RippleLine->Assign(s);
  c.T().SetRippleTest(true);
}

TResult LimitResult(const TMeasurement& t) {
  TResult r;
  if (t.LimitLine->NoVerdict()) return r;  // compared nothing: no verdict, no figures
  r.Verdict = t.LimitLine->Passed() ? TResult::kPass : TResult::kFail;
  // The stimuli of the failing points come first, in MHz, and their count last. Failures at 100
  // and 200 MHz give {100, 200, 2}. The bus row for the limit test builds its figures in the same
  // order.
  r.Figures = MHz(TraceRemote::LimitFailStimuli(t));
  r.Figures.push_back(TraceRemote::LimitFailCount(t));
  return r;
}

std::vector<double> RippleFigures(const std::vector<double>& report) {
  std::vector<double> out;
  // The report opens with one number that is skipped, followed by groups of three, of which the
  // last two are kept. {2, 1, 0.4, 0, 2, 3.5, 1} becomes {0.4, 0, 3.5, 1}. An incomplete group at
  // the end is dropped, and an empty report gives no figures.
  for (size_t i = 1; i + 2 < report.size(); i += 3) {
    out.push_back(report[i + 1]);
    out.push_back(report[i + 2]);
  }
  return out;
}

TResult RippleResult(const TMeasurement& t) {
  TResult r;
  if (t.RippleLine->NoVerdict()) return r;  // compared nothing: no verdict, no figures
  r.Verdict = t.RippleLine->Passed() ? TResult::kPass : TResult::kFail;
  r.Figures = RippleFigures(TraceRemote::RippleReport(t));
  return r;
}

void AddStatistics(TResult& r, const TMeasurement::TStatistics& s) {
  // Replaces whatever figures the result had. The stimuli of the minimum and maximum are added
  // just when there is a minimum, since without data there is no place to report.
  r.Figures = {s.Minimum, s.Maximum, s.Mean, s.Deviation};
  if (ref::HasData(s.Minimum)) r.Stimuli = {s.MinStimulus, s.MaxStimulus};
}

std::vector<double> FormattedArray(const TMeasurement& t) { return RemoteSteps::TraceArray(t, TKindOfArray::Formatted); }

// --- Row shapes ------------------------------------------------------------------

TRow Row(std::string name, TKindOf kind, std::function<TResult(TContext&)> run) {
  // Leaves the road and the need for a linear sweep at their defaults. OnRoad and TimeDomainRows
  // change them on the finished row.
  TRow r;
  r.Name = std::move(name);
  r.Kind = std::move(kind);
  r.Run = std::move(run);
  return r;
}

TRow OnRoad(TRoad road, TRow row) {
  row.Road = road;
  return row;
}

// --- Formats ----------------------------------------------------------------------

void FormatRows(std::vector<TRow>& rows) {
  // Indexed by the format code, so the empty name at 16 has to stay to keep "CLOS" at 17. The
  // table has 18 entries; a larger FormatCount needs a name here too, or the loop reads past its
  // end.
  static const char* const kNames[] = {"MLOG", "PHAS", "UPH",  "GDEL", "SWR",  "REAL", "IMAG", "MLIN", "SLIN",
                                       "SLOG", "SCOM", "SMIT", "SADM", "PLIN", "PLOG", "POL",  "",     "CLOS"};
  for (int32_t code = 0; code < TMeasurement::FormatCount; ++code) {
    if (code == 16) continue;  // no format
    // The code is captured by value because the row runs long after this loop has ended. The
    // expectation is built from the same code, so the two sides cannot drift apart.
    rows.push_back(Row(std::string("format ") + kNames[code], FormatValues(InFormat(code)), [code](TContext& c) {
      c.T().SetTraceFormat(code);
      return Readouts(c.T());
    }));
  }
  static const char* const kConversions[] = {"impedance", "admittance", "inverse", "conjugate"};
  for (int32_t type = 0; type < 4; ++type) {
    rows.push_back(Row(std::string("conversion to ") + kConversions[type], FormatValues(InFormat(15, type)),
                       [type](TContext& c) {
      // The conversion is chosen before it is switched on, and format 15 shows the converted value
      // with both its parts, so an error in either the real or the imaginary part is seen.
      c.T().SetConversionType(type);
      c.T().SetConversionOn(true);
      c.T().SetTraceFormat(15);
      return Pairs(c.T().FormattedPoints());
    }));
  }
}

// --- Processing ---------------------------------------------------------------------

namespace {

// The memory of the data math rows: the measured values scaled by 0.6 - 0.3j.
std::vector<TComplex> MathMemory(const TTrace& in) { return Scaled(in.Measured, TComplex{0.6, -0.3}); }

// Works out the expected value with the reference's operations alone. The difference is formed as
// d + (-1)·m: for d = 1 + 2j and m = 0.5 the product is -0.5 and the sum 0.5 + 2j. Code 3, the
// sum, is the default branch.
TComplex MathOf(int32_t code, const TComplex& d, const TComplex& m) {
  switch (code) {
    case 0:
      return ref::Divided(d, m);
    case 1:
      return ref::Multiplied(d, m);
    case 2:
      return ref::Added(d, ref::Multiplied(TComplex{-1.0, 0.0}, m));
    default:
      return ref::Added(d, m);
  }
}

// The values rotated by degrees and by the electrical delay (seconds) at
// each point's frequency: what the phase offset and the delay add.
std::vector<TComplex> Rotated(const TTrace& in, double degrees, double delay) {
  std::vector<TComplex> out;
  for (size_t k = 0; k < in.Count(); ++k) {
    // Frequencies are in MHz, hence the factor 1e6. A delay of 1.3 ns at 100 MHz turns the value
    // by 2π · 1e8 · 1.3e-9 = 0.817 rad, about 46.8 degrees. Both settings turn the value in the
    // positive direction.
    const double a = degrees * std::numbers::pi / 180.0 + 2.0 * std::numbers::pi * in.Frequencies[k] * 1e6 * delay;
    out.push_back(ref::Multiplied(in.Value(k), TComplex{std::cos(a), std::sin(a)}));
  }
  return out;
}

}  // namespace

void ProcessingRows(std::vector<TRow>& rows) {
  static const char* const kMath[] = {"D/M (divide)", "D*M (multiply)", "D-M (subtract)", "D+M (add)"};
  for (int32_t code = 0; code < 4; ++code) {
    // The memory measured, the data the input; then the other way round.
    rows.push_back(Row(std::string("data math ") + kMath[code] + ", the input as data",
                       ValuePairs([code](const TTrace& in) {
                         // MathMemory is worked out from the measured values and not from the
                         // input's, so a missing or infinite value put into the input appears on
                         // one side of the operation only.
                         std::vector<TComplex> out;
                         const std::vector<TComplex> d = in.Values(), m = MathMemory(in);
                         for (size_t k = 0; k < d.size(); ++k) out.push_back(MathOf(code, d[k], m[k]));
                         return out;
                       }),
                       [code](TContext& c) {
      // The order matters: the memory's values are put on the trace and memorized, and then the
      // input replaces them as the data. Memorizing after the second Put would combine the input
      // with itself.
      c.Put(MathMemory(c.Input));
      c.T().MemoryList->AddMemory();
      c.Put(c.Input.Values());
      c.T().SetDataMath(code);
      return Pairs(c.T().DataPoints());
    }));
    rows.push_back(Row(std::string("data math ") + kMath[code] + ", the input as memory",
                       ValuePairs([code](const TTrace& in) {
                         std::vector<TComplex> out;
                         const std::vector<TComplex> d = MathMemory(in), m = in.Values();
                         for (size_t k = 0; k < d.size(); ++k) out.push_back(MathOf(code, d[k], m[k]));
                         return out;
                       }),
                       [code](TContext& c) {
      // The input is already on the trace when the row starts, so it can be memorized at once. The
      // other operand then takes its place as the data.
      c.T().MemoryList->AddMemory();
      c.Put(MathMemory(c.Input));
      c.T().SetDataMath(code);
      return Pairs(c.T().DataPoints());
    }));
  }
  // Smoothing over 20 % of the points, of the log magnitude and of a polar
  // chart's complex values.
  for (const int32_t format : {0, 15}) {
    rows.push_back(Row(format ? "smoothing, polar" : "smoothing", Smoothed(InFormat(format)), [format](TContext& c) {
      c.T().SetTraceFormat(format);
      // The aperture is set before smoothing is switched on, so the read-outs are smoothed over 20
      // % and not over an aperture set earlier.
      c.T().SetSmoAperture(20.0);
      c.T().SetSmoothing(true);
      return Readouts(c.T());
    }));
  }
  // Averaging with a factor of 4 over sweeps of the measured values scaled
  // by 0.9 + 0.1j, of the input, and of the measured values scaled by
  // 1.1 - 0.1j; and with a factor of 8 over two sweeps, a sweep of the
  // measured values doubled cut short after a third of the points, and a
  // last sweep.
  const auto sweepsOf = [](bool third, bool cut) {
    // Lists the sweeps in the order the row makes them: the scaled one, the input, the one cut
    // short if asked for, then the last one. The row below depends on this order when it takes
    // s[2] and s.back().
    return [third, cut](const TTrace& in) {
      std::vector<std::vector<TComplex>> s = {Scaled(in.Measured, TComplex{0.9, 0.1}), in.Values()};
      if (cut) {
        s.push_back(Scaled(in.Measured, TComplex{2.0, 0.0}));
        // The shortened length tells the expectation which points the sweep reached. With 201
        // points it keeps 67, so the first 67 points have one reading more than the others.
        s.back().resize(in.Count() / 3);
      }
      if (third) s.push_back(Scaled(in.Measured, TComplex{1.1, -0.1}));
      return s;
    };
  };
  const auto averaging = [sweepsOf](int32_t factor, bool third, bool cut) {
    return [=](TContext& c) {
      // Averaging must be on before the first sweep, since each sweep given from here on is
      // counted. The bench loads a trace with averaging off.
      c.Range().SetAverageFactor(factor);
      c.Range().SetAverageEnabled(true);
      const std::vector<std::vector<TComplex>> s = sweepsOf(third, cut)(c.Input);
      c.Sweep(s[0]);
      c.Sweep(s[1]);
      // CutSweep is given the readings at full length and the number of points to measure. That
      // number is the size of the shortened copy in s[2], which keeps the row and its expectation
      // at the same place.
      if (cut) c.CutSweep(Scaled(c.Input.Measured, TComplex{2.0, 0.0}), s[2].size());
      if (third) c.Sweep(s.back());
      return Pairs(c.T().DataPoints());
    };
  };
  rows.push_back(Row("averaging, the sweep of the input", Averaging(sweepsOf(false, false), 4), averaging(4, false, false)));
  rows.push_back(Row("averaging, the sweep after it", Averaging(sweepsOf(true, false), 4), averaging(4, true, false)));
  // Here the first third of the points has four readings and the rest three. Both counts stay
  // below the factor of 8, so a wrong count at the cut shows up as a wrong mean.
  rows.push_back(Row("averaging across a sweep cut short", Averaging(sweepsOf(true, true), 8), averaging(8, true, true)));
  // Max and min hold over a sweep of the measured values scaled and one of
  // the input.
  for (int32_t hold = 1; hold <= 2; ++hold) {
    // The scaled sweep is smaller in magnitude than the measured values for max hold and larger
    // for min hold. Where the input holds a plain measured value, the second sweep is therefore
    // the one to be kept.
    const double factor = hold == 1 ? 0.8 : 1.2;
    rows.push_back(Row(hold == 1 ? "max hold" : "min hold", Held(hold, factor), [hold, factor](TContext& c) {
      // The hold is set before both sweeps, so the first one is held and the second compared with
      // it.
      c.T().SetHoldType(hold);
      c.Sweep(Scaled(c.Input.Measured, TComplex{factor, 0.0}));
      c.Sweep(c.Input.Values());
      return Readouts(c.T());
    }));
  }
  rows.push_back(Row("point by point sweep", FormatValues(Swept()), [](TContext& c) {
    // The values are the ones already loaded, but now they arrive through a sweep, so the
    // expectation is that of a swept trace.
    c.Sweep(c.Input.Values());
    return Readouts(c.T());
  }));
  rows.push_back(Row("phase offset", ValuePairs([](const TTrace& in) { return Rotated(in, 35.0, 0.0); }),
                     [](TContext& c) {
    c.T().SetPhaseOffset(35.0);
    c.T().SetTraceFormat(15);
    return Pairs(c.T().FormattedPoints());
  }));
  rows.push_back(Row("electrical delay", ValuePairs([](const TTrace& in) { return Rotated(in, 0.0, 1.3e-9); }),
                     [](TContext& c) {
    c.T().SetElectricalDelay(1.3e-9);
    c.T().SetTraceFormat(15);
    return Pairs(c.T().FormattedPoints());
  }));
}

// --- Averaging past its factor ----------------------------------------------------

namespace {

// A step of an averaging row: a sweep of the measured values scaled by
// Scale, of the input, or of the measured values scaled cut short after a
// third of the points; or a restart of the averaging ("SENS:AVER:CLE").
struct TAveragingStep {
  // Input and Restart make no use of Scale. A restart brings no readings at all, so both users of
  // the steps handle it before they call ReadingsOf.
  enum TKind : uint8_t { Scaled, Input, Cut, Restart };
  TKind Kind = Scaled;
  TComplex Scale{1.0, 0.0};
};

// Gives the full set of readings for a sweep cut short as well. Each caller applies the cut
// itself: the expectation by shortening the list, the row through CutSweep.
std::vector<TComplex> ReadingsOf(const TTrace& in, const TAveragingStep& s) {
  if (s.Kind == TAveragingStep::Input) return in.Values();
  return Scaled(in.Measured, s.Scale);
}

}  // namespace

void AveragingRows(std::vector<TRow>& rows) {
  using S = TAveragingStep;
  const S a{S::Scaled, {0.9, 0.1}}, b{S::Scaled, {1.1, -0.1}}, c{S::Scaled, {0.8, 0.2}}, input{S::Input};
  // The tripled sweeps stand before the restart. If the restart failed to drop them, they would
  // pull the mean of the four sweeps after it far from what is expected.
  const S big{S::Scaled, {3.0, 0.0}}, cut{S::Cut, {2.0, 0.0}}, restart{S::Restart};
  // With a factor of 2 every sweep from the third on enters with the
  // weight 1/3: five sweeps, five with one cut short among them, and
  // sweeps of three times the measured values, a restart and four sweeps.
  const struct {
    const char* Name;
    std::vector<S> Steps;
  } kRows[] = {{"averaging past its factor", {a, input, b, input, c}},
               {"averaging past its factor across a sweep cut short", {a, input, cut, b, input}},
               {"averaging across a restart", {big, big, big, restart, input, a, b, input}}};
  constexpr int32_t kFactor = 2;
  for (const auto& k : kRows) {
    // The steps are copied for the two lambdas. The table they come from is local to this function
    // and is gone by the time a row runs.
    const std::vector<S> steps = k.Steps;
    // What the points hold: the readings since the last restart.
    const auto sweeps = [steps](const TTrace& in) {
      std::vector<std::vector<TComplex>> out;
      for (const S& s : steps) {
        if (s.Kind == S::Restart) {
          // Earlier readings are dropped, so of big, big, big, restart, input, a, b, input just
          // the last four sweeps count towards the mean.
          out.clear();
          continue;
        }
        out.push_back(ReadingsOf(in, s));
        // The cut after Count() / 3 points has to agree with the number the row passes to CutSweep
        // below.
        if (s.Kind == S::Cut) out.back().resize(in.Count() / 3);
      }
      return out;
    };
    rows.push_back(Row(k.Name, Averaging(sweeps, kFactor), [steps](TContext& c) {
      c.Range().SetAverageFactor(kFactor);
      c.Range().SetAverageEnabled(true);
      for (const S& s : steps) {
        if (s.Kind == S::Restart) {
          // Setting the count to 0 restarts the averaging while it stays enabled with its factor,
          // and the next sweep is the first of a new mean.
          c.Range().SetAverageCount(0);
        } else if (s.Kind == S::Cut) {
          c.CutSweep(ReadingsOf(c.Input, s), c.Input.Count() / 3);
        } else {
          c.Sweep(ReadingsOf(c.Input, s));
        }
      }
      return Pairs(c.T().DataPoints());
    }));
  }
}

// --- Figures ------------------------------------------------------------------------

namespace {

// Reads the figures and changes nothing, so the caller must have switched the marker statistics
// on, with their range if there is one.
TResult MarkerStatisticsResult(TMeasurement& t) {
  const std::array<double, 3> s = TraceRemote::MarkerStatistics(t);
  TResult r;
  r.Figures.assign(s.begin(), s.end());
  return r;
}

}  // namespace

namespace {

// The figures of the trace as view shows it; suffix ends the rows' names.
void FigureRowsOf(std::vector<TRow>& rows, const TView& view, const std::string& suffix) {
  // Each row of this family first calls Show, because the figures are taken from the trace as it
  // is shown. The view is captured by value and also given to the expectation, so both work on the
  // same format and hold.
  rows.push_back(Row("statistics" + suffix, Statistics(view, false), [view](TContext& c) {
    Show(c, view);
    TMeasurement::TStatistics s;
    c.T().GetStatistics(true, s);
    TResult r;
    AddStatistics(r, s);
    return r;
  }));
  rows.push_back(Row("statistics between two stimuli" + suffix, Statistics(view, true), [view](TContext& c) {
    Show(c, view);
    TMeasurement::TStatistics s;
    // The two marks are passed as they stand, in whichever order they lie on the axis. The
    // flatness and filter rows below sort theirs first.
    c.T().GetRangeStatistics(c.Mark(kA), c.Mark(kD), true, s);
    TResult r;
    AddStatistics(r, s);
    return r;
  }));
  rows.push_back(Row("marker statistics" + suffix, MarkerStatistics(view, false), [view](TContext& c) {
    Show(c, view);
    c.T().MarkerList->SetStatistics(true);
    return MarkerStatisticsResult(c.T());
  }));
  rows.push_back(Row("marker statistics over the domain of two markers" + suffix, MarkerStatistics(view, true),
                     [view](TContext& c) {
    Show(c, view);
    NewMarker(c.T(), c.Mark(kA));
    NewMarker(c.T(), c.Mark(kD));
    TMarkerList& l = *c.T().MarkerList;
    // The start and stop are indexes into the marker list: 0 and 1 are the two markers just added,
    // which holds as long as the trace had no marker before.
    l.SetStatStart(0);
    l.SetStatStop(1);
    l.SetStatRange(true);
    l.SetStatistics(true);
    return MarkerStatisticsResult(c.T());
  }));
  rows.push_back(Row("flatness" + suffix, Flatness(view), [view](TContext& c) {
    Show(c, view);
    TMeasurement::TFlatness f;
    c.T().GetFlatness(std::min(c.Mark(kA), c.Mark(kD)), std::max(c.Mark(kA), c.Mark(kD)), f);
    TResult r;
    // The order of the figures is part of the agreement with Flatness(view), which lists its
    // expected figures in the same places.
    r.Figures = {f.Value, f.LineStart, f.LineStop, f.Rise, f.DeviationAbove, f.DeviationBelow};
    // The stimulus is reported together with a flatness value that has data; without one it would
    // be a place that belongs to nothing.
    if (ref::HasData(f.Value)) r.Stimuli = {f.Stimulus};
    return r;
  }));
  // The flatness between two markers, and its gain: the value the lower
  // marker reads.
  for (const bool gain : {false, true}) {
    rows.push_back(Row((gain ? "marker flatness gain" : "marker flatness") + suffix, MarkerFlatness(view, gain),
                       [gain, view](TContext& c) {
      Show(c, view);
      NewMarker(c.T(), c.Mark(kA));
      NewMarker(c.T(), c.Mark(kD));
      TMarkerList& l = *c.T().MarkerList;
      l.SetFlatnessStart(0);
      l.SetFlatnessStop(1);
      l.SetFlatness(true);
      // Asks for the calculation directly, so that the fields read next belong to the two markers
      // set above and not to an earlier state.
      l.UpdateFlatness();
      TResult r;
      r.Figures = gain ? std::vector<double>{l.FlatnessGain}
                       : std::vector<double>{l.FlatnessSlope, l.FlatnessDevPlus, l.FlatnessDevMinus};
      return r;
    }));
  }
  rows.push_back(Row("filter statistics" + suffix, FilterFigures(view), [view](TContext& c) {
    Show(c, view);
    TMeasurement::TFilterStatistics f;
    // Two ranges are passed, B to C first and A to D second, each sorted so that its start is not
    // above its stop.
    c.T().GetFilterStatistics(std::min(c.Mark(kB), c.Mark(kC)), std::max(c.Mark(kB), c.Mark(kC)), true,
                              std::min(c.Mark(kA), c.Mark(kD)), std::max(c.Mark(kA), c.Mark(kD)), f);
    TResult r;
    r.Figures = {f.Loss, f.Ripple, f.Rejection};
    return r;
  }));
  static const char* const kFunctions[] = {"PTP", "STDEV", "MEAN", "MAX", "MIN", "PEAK", "APE", "ATAR"};
  // The lambdas keep the bare pointer to the type's name. That is enough, because string literals
  // last as long as the program.
  for (const char* type : kFunctions) {
    for (const bool domain : {false, true}) {
      rows.push_back(Row(std::string("analysis ") + type + (domain ? " over a domain" : "") + suffix,
                         Analysis(view, type, domain), [type, domain, view](TContext& c) {
        Show(c, view);
        return RunAnalysis(c, type, domain);
      }));
    }
  }
}

}  // namespace

void FigureRows(std::vector<TRow>& rows) { FigureRowsOf(rows, LogMagnitude(), ""); }

// Sets up the trace's own analysis function, runs it and brings the result back into the unit the
// trace shows. For a delay shown in ns the unit is 1e-9, so the target of -6 is set as -6e-9 and
// the results are divided by 1e-9 again.
TResult RunAnalysis(TContext& c, const char* type, bool domain) {
  TMeasurement& t = c.T();
  // The analysis takes and gives values in remote units (a delay in
  // seconds): so many of them to the unit the trace shows.
  const double unit = t.ValueToRemote(1.0);
  // strcmp gives 0 for equal texts, so this is true for every type but the three named. Peak to
  // peak, deviation and mean belong to no single stimulus, and for them the second part of the
  // result is not reported as a place.
  const bool located = std::strcmp(type, "PTP") && std::strcmp(type, "STDEV") && std::strcmp(type, "MEAN");
  t.SetFunctionType(type);
  t.SetFunctionPeakPolarity(2);
  t.SetFunctionPeakExcursion(3.0 * unit);
  t.SetFunctionTarget(-6.0 * unit);
  if (domain) {
    // The marks are in MHz and the function takes Hz. Both ends are set before the domain is
    // switched on.
    t.SetFunctionStart(c.Mark(kA) * 1e6);
    t.SetFunctionStop(c.Mark(kD) * 1e6);
    t.SetFunctionDomain(true);
  }
  t.ExecuteFunction();
  TResult r;
  r.Nothing = t.FunctionResult.empty();
  for (const TComplex& v : t.FunctionResult) {
    r.Figures.push_back(v.re / unit);
    // A result without data adds a figure but no stimulus, so the list of stimuli can be shorter
    // than the list of figures.
    if (located && ref::HasData(v.re)) r.Stimuli.push_back(v.im * 1e-6);
  }
  return r;
}

// --- Markers ---------------------------------------------------------------------------

namespace {

struct TSearchCase {
  TSearch Search;
  TView View;
  std::string Suffix;
};

// Every search kind, over the whole trace and in a search range, of the
// trace as view shows it; suffix ends the rows' names.
std::vector<TSearchCase> EverySearch(const TView& view, const std::string& suffix) {
  std::vector<TSearchCase> cases;
  // The nine kinds are also the indexes of the names in SearchRows. Each is taken twice, with and
  // without a search range, which makes 18 cases per view.
  for (int32_t kind = 0; kind < 9; ++kind)
    for (const bool range : {false, true}) {
      TSearch s;
      s.Type = kind;
      s.Range = range;
      // The searches to the right start left of the dip, the others right
      // of it.
      s.From = kind == 5 || kind == 8 ? kB : kC;
      cases.push_back({s, view, (range ? " in a search range" : "") + suffix});
    }
  return cases;
}

void SearchRows(std::vector<TRow>& rows, const std::vector<TSearchCase>& cases) {
  static const char* const kSearches[] = {"maximum",      "minimum",   "nearest peak",
                                          "highest peak", "peak left", "peak right",
                                          "nearest target", "target left", "target right"};
  for (const TSearchCase& k : cases) {
    rows.push_back(Row("marker search " + std::string(kSearches[k.Search.Type]) + k.Suffix,
                       MarkerSearch(k.View, k.Search), [k](TContext& c) {
      Show(c, k.View);
      // The marker is made after Show, when the trace already has its format and its hold sweeps.
      // Its place matters to the searches that start from the marker, such as the peak or target
      // to one side.
      TMarker& m = NewMarker(c.T(), c.MarkerAt(k.Search.From));
      return RunMarkerSearch(m, k.Search, c.Mark(kA), c.Mark(kD));
    }));
  }
}

// The read-out of a marker on every point or between every two (a tenth
// and half of the way, and the last point) of the trace as view shows it.
TRow ReadoutRow(std::string name, const TView& view, bool between) {
  // The same function supplies the stimuli to the expectation and to the row, so the n-th reading
  // on one side is for the same stimulus as the n-th on the other.
  const auto where = between ? BetweenPoints : AtPoints;
  return Row(std::move(name), MarkerReadings(view, where), [view, where](TContext& c) {
    Show(c, view);
    TMarker& m = NewMarker(c.T(), c.Input.Frequencies[0]);
    TResult r;
    for (double f : where(c.Input)) {
      // One marker is moved along the trace instead of adding one per stimulus, so the number of
      // points does not run into a limit on the number of markers.
      m.SetStimulus(f);
      const std::array<double, 2> v = TraceRemote::MarkerReadout(m);
      r.Points.push_back({v[0], v[1]});
    }
    return r;
  });
}

}  // namespace

void MarkerRows(std::vector<TRow>& rows) {
  std::vector<TSearchCase> cases = EverySearch(LogMagnitude(), "");
  // Adds the two peak searches with polarity 2 to the cases above, which use the default polarity.
  // SearchRows hands each case to both the program and the reference.
  for (const int32_t kind : {2, 3}) {
    TSearch s;
    s.Type = kind;
    s.Range = true;
    s.Polarity = 2;
    cases.push_back({s, LogMagnitude(), " of both polarities in a search range"});
  }
  for (const int32_t kind : {0, 1}) {
    TSearch s;
    s.Type = kind;
    s.Range = true;
    cases.push_back({s, InFormat(3), " in a search range, group delay"});
  }
  // The nearest peak from a marker on the grid's first point (A where the
  // marks lie beyond the grid), where the first point may be the peak.
  {
    TSearch s;
    s.Type = 2;
    s.From = kA;
    cases.push_back({s, LogMagnitude(), " from A"});
  }
  // The targets of +180 degrees on a phase: a curve that passes +-180
  // degrees comes in from that edge.
  for (const int32_t kind : {6, 7, 8}) {
    TSearch s;
    s.Type = kind;
    s.From = kind == 8 ? kB : kC;
    // Both the level and the format are part of the case, so the reference looks for the same 180
    // degrees on the same phase curve.
    s.Level = 180.0;
    cases.push_back({s, InFormat(1), ", phase at +180 degrees"});
  }
  SearchRows(rows, cases);
  // Bandwidth: the notch of the dip from the maximum, the active marker (at
  // B) or the minimum; the band of its inverse (1/S, a peak) from the
  // maximum or the marker.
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
    // The band-pass cases look at the inverse of the values, conversion 2, which turns the dip
    // into a peak; -1 stands for no conversion. The row below has to switch on the same conversion
    // for the same type.
    const TView view = InFormat(0, b.Type == 0 ? 2 : -1);
    rows.push_back(Row(std::string("bandwidth, ") + b.Name, Bandwidth(view, b.Type, b.Ref, b.Level), [b](TContext& c) {
      if (b.Type == 0) {
        c.T().SetConversionType(2);
        c.T().SetConversionOn(true);
      }
      // The marker is placed before the search is switched on. For the cases that refer to the
      // active marker it is the reference point, and it also supplies the index passed to
      // MarkerBandwidthData.
      NewMarker(c.T(), c.MarkerAt(kB));
      TMarkerList& l = *c.T().MarkerList;
      l.SetBandwidthType(b.Type);
      l.SetBandwidthRef(b.Ref);
      l.SetBandwidthValue(b.Level);
      l.SetBandwidthSearch(true);
      std::array<double, 4> out{};
      TResult r;
      // A code other than 0 means that no bandwidth was found, and the row then reports nothing
      // instead of the zeros that out was started with.
      r.Nothing = TraceRemote::MarkerBandwidthData(c.T(), l.GetActiveIndex(), out) != 0;
      if (!r.Nothing) {
        // The first two numbers come in Hz and are brought to MHz, the last two are taken as they
        // are. out[1] is a place on the axis, so it goes to the stimuli, and only when the
        // bandwidth has data.
        r.Figures = {out[0] * 1e-6, out[2], out[3]};
        if (ref::HasData(out[0])) r.Stimuli = {out[1] * 1e-6};
      }
      return r;
    }));
  }
  // The read-out of a marker on every point and between every two, in log
  // magnitude, phase and a Smith chart.
  static const struct {
    int32_t Format;
    bool Between;
    const char* Name;
  } kReadouts[] = {{0, false, "marker read-out"},
                   {11, false, "marker read-out, Smith chart"},
                   {0, true, "marker read-out between points"},
                   {1, true, "marker read-out between points, phase"},
                   {11, true, "marker read-out between points, Smith chart"}};
  for (const auto& k : kReadouts) rows.push_back(ReadoutRow(k.Name, InFormat(k.Format), k.Between));
  // The settings a marker gives, from a marker on every point: the axis
  // from its stimulus, the reference level from its value, the delay from
  // the group delay of its two points, the limit line's offset.
  for (const auto& s : kMarkerSettings) {
    const std::string text = s.Text;
    // The limit offset gets a name of its own; the other settings are named after their table
    // entry. The text is captured as a string of its own and selects the same setting in the
    // expectation and in the row.
    rows.push_back(MarkerSettingRow(text == "LIM" ? "limit offset from a marker" : "marker to " + std::string(s.Name),
                                    MarkerSettings(LogMagnitude(), text),
                                    [text](TContext& c, double f) { return ModelSetting(c, TProcessing::None, text, f); }));
  }
}

// --- Holds ----------------------------------------------------------------------------------

void HoldRows(std::vector<TRow>& rows) {
  for (const TShown& held : HoldViews()) {
    // The builders of the plain rows are used again, with the view's suffix keeping the names
    // apart. Each hold view gives 44 rows: 24 of figures, 18 of searches and 2 of read-outs.
    FigureRowsOf(rows, held.View, held.Suffix);
    SearchRows(rows, EverySearch(held.View, held.Suffix));
    for (const bool between : {false, true})
      rows.push_back(ReadoutRow(std::string(between ? "marker read-out between points" : "marker read-out") + held.Suffix,
                                held.View, between));
  }
}

// --- Tests --------------------------------------------------------------------------------

void TestRows(std::vector<TRow>& rows) {
  rows.push_back(Row("limit test", LimitTest(LogMagnitude(), LimitLines()), [](TContext& c) {
    LimitTable(c);
    return LimitResult(c.T());
  }));
  // The lines shifted by 5 MHz (half a step of the even grid) and lowered
  // by 0.5 dB with the offsets.
  rows.push_back(Row("limit test with offsets", LimitTest(LogMagnitude(), LimitLines(5.0, -0.5)), [](TContext& c) {
    // The offsets are set through the trace's relative settings, while the expectation shifts the
    // lines themselves by the same 5 and -0.5. The two pairs of numbers have to be changed
    // together.
    LimitTable(c, 5.0, -0.5);
    return LimitResult(c.T());
  }));
  rows.push_back(Row("limit report of every point", LimitReport(LogMagnitude(), LimitLines()), [](TContext& c) {
    LimitTable(c);
    const std::vector<double> a = TraceRemote::LimitReportAll(c.T());
    TResult r;
    // The report has four numbers per point, the first a stimulus in Hz. An incomplete group at
    // the end is dropped, which then shows as a missing point.
    for (size_t k = 0; k + 3 < a.size(); k += 4) r.Points.push_back({a[k] * 1e-6, a[k + 1], a[k + 2], a[k + 3]});
    return r;
  }));
  rows.push_back(Row("ripple test", RippleTest(LogMagnitude(), RippleLines()), [](TContext& c) {
    RippleTable(c);
    return RippleResult(c.T());
  }));
}

// --- Scale ----------------------------------------------------------------------------------

void ScaleRows(std::vector<TRow>& rows) {
  static const struct {
    const char* Name;
    bool Polar, RefOnly;
  } kScales[] = {{"auto scale", false, false}, {"auto scale, polar", true, false}, {"auto reference value", false, true}};
  for (const auto& k : kScales) {
    // Fitted to the finite displayed values: every one of them within the
    // graph (the rectangular scale), each setting a finite number; left as
    // it was where no two finite values differ.
    const TKindOf kind = Checked("a fitted scale", [k](const TTrace& in, const TResult& got) {
      std::vector<std::string> out;
      const ref::TCurve c = CurveOf(InFormat(k.Polar ? 13 : 0), in);
      // With no finite value in the curve the two stay crossed, and hi < lo is how the test below
      // recognises that case.
      double lo = ref::kInfinity, hi = -ref::kInfinity;
      for (double v : c.Y)
        if (ref::IsFinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
      // No two finite values that differ: nothing to fit (a flat trace is
      // left as it is, or fitted).
      if (!(hi - lo > 1e-9 * std::max(1.0, std::fabs(hi)))) {
        if (!got.Nothing && hi < lo) out.push_back("fits a scale to no finite value: " + got.Describe());
        return out;
      }
      if (got.Nothing) return std::vector<std::string>{"fits no scale to finite values from " + Text(lo) + " to " + Text(hi)};
      for (double v : got.Figures)
        if (!ref::IsFinite(v)) out.push_back("takes a setting that is no finite number: " + got.Describe());
      // Figures[2] is the top of the graph and Figures[3] its span, so the bottom is their
      // difference: a top of 10 and a span of 100 cover -90 to 10. The test waits for an empty
      // list because it would mean nothing with settings that are not finite.
      if (!k.Polar && !k.RefOnly && out.empty() &&
          (got.Figures[2] < hi - 1e-9 || got.Figures[2] - got.Figures[3] > lo + 1e-9))
        out.push_back("shows " + Text(got.Figures[2] - got.Figures[3]) + " to " + Text(got.Figures[2]) +
                      ", not every finite value from " + Text(lo) + " to " + Text(hi));
      return out;
    });
    rows.push_back(Row(k.Name, kind, [k](TContext& c) {
      TMeasurement& t = c.T();
      if (k.Polar) t.SetTraceFormat(13);
      // A scale no fit leaves as it is.
      t.SetScaleValue(k.Polar ? 7.3 : 0.37);
      t.SetRefValue(k.Polar ? 0.0 : 41.3);
      // Read back from the trace, not copied from the numbers set above, so a setter that rounds
      // does not look like a fit. The comparison at the end is exact; a setting that became NaN
      // differs from everything, counts as a fit and is caught by the finite test.
      const std::vector<double> before = {t.GetScaleValue(), t.GetRefValue(), t.GetTopValue(), t.GetScaleSpan()};
      if (k.RefOnly) {
        t.AutoRefValue();
      } else {
        t.AutoScale();
      }
      TResult r;
      r.Figures = {t.GetScaleValue(), t.GetRefValue(), t.GetTopValue(), t.GetScaleSpan()};
      // A scale left as it was is no result of the values.
      r.Nothing = r.Figures == before;
      return r;
    }));
  }
}

// --- Time domain ----------------------------------------------------------------------------

namespace {

// A time-domain step of the rows: the transform (response 0 band-pass
// impulse, 1 low-pass impulse, 2 low-pass step) and the gate (band-pass,
// normal shape, -3 to 3 ns) of a new trace.
struct TTimeStep {
  const char* Name;
  int32_t Response;
  bool Transform, Gate;
};

// Per point its stimulus (the time axis in ns, or the frequency while only
// the gate is on) and the value (re, im) the reference's transform and
// gate give (TraceReference.h), within rounding of the sums' scale; where
// the reference reads an infinity (an infinite value of no angle in the
// sum), any value that is no finite number.
std::vector<std::string> CheckTimeDomain(const TTimeStep& s, const TTrace& in, const TResult& got) {
  const size_t n = in.Count();
  // The number of points must agree exactly, since the loop below indexes the result and the
  // reference with the same k.
  if (got.Nothing || got.Points.size() != n) return {"gives " + got.Describe()};
  const std::vector<TComplex> v = in.Values();
  // The gate is applied to the frequency values first and the transform works on what it leaves.
  // The limits of -3 to 3 ns are the ones the row sets in seconds.
  std::vector<TComplex> want = s.Gate ? ref::Gated(in.Frequencies, v, 0, 1, -3.0, 3.0) : v;
  std::vector<double> axis = in.Frequencies;
  if (s.Transform) {
    // The row sets no time window of its own, so the axis and the transform are checked against
    // the window a new trace has for these frequencies.
    const auto [start, stop] = ref::NewTimeWindow(in.Frequencies);
    want = ref::Transformed(in.Frequencies, want, s.Response, 6.0, start, stop);
    axis = ref::TimeAxis(n, start, stop);
  }
  // Each transformed value is a sum over all the points, so its rounding error grows with the sum
  // of their magnitudes. For 201 points of magnitude 1 the scale is 202 and the tolerance about
  // 2e-7. Values that are not finite are left out, or the tolerance would be useless.
  double scale = 1.0;
  for (const TComplex& z : v)
    if (ref::IsFinite(z)) scale += std::hypot(z.re, z.im);
  const double tolerance = 1e-9 * scale;
  std::vector<std::string> out;
  // The scan ends once at least three messages have been collected, which keeps the report of a
  // wholly wrong trace short.
  for (size_t k = 0; k < n && out.size() < 3; ++k) {
    const std::vector<double>& p = got.Points[k];
    if (p.size() != 3) return {"point " + std::to_string(k) + " gives " + std::to_string(p.size()) + " numbers"};
    const TComplex z{p[1], p[2]}, w = want[k];
    const std::string at = "point " + std::to_string(k) + " (" + Text(p[0]) + ") ";
    // The comparison is negated so that a NaN on the axis, which fails any comparison, is reported
    // and not passed over.
    if (!(std::fabs(p[0] - axis[k]) <= 1e-9 * std::max(1.0, std::fabs(axis[k]))))
      out.push_back(at + "stands at " + Text(p[0]) + " where the axis has " + Text(axis[k]));
    // A missing value must be missing, and an infinity in the reference accepts anything that is
    // not finite. Otherwise both parts must be finite and each within the tolerance.
    const bool same = ref::IsNoData(w)     ? ref::IsNoData(z)
                      : ref::IsInfinite(w) ? !ref::IsFinite(z)
                                           : ref::IsFinite(z) && std::fabs(z.re - w.re) <= tolerance &&
                                                 std::fabs(z.im - w.im) <= tolerance;
    if (!same)
      out.push_back(at + "reads " + Text(z.re) + ", " + Text(z.im) + " where the reference reads " + Text(w.re) +
                    ", " + Text(w.im));
  }
  return out;
}

}  // namespace

void TimeDomainRows(std::vector<TRow>& rows) {
  static const TTimeStep kSteps[] = {{"time domain, band-pass impulse", 0, true, false},
                                     {"time domain, low-pass impulse", 1, true, false},
                                     {"time domain, low-pass step", 2, true, false},
                                     {"time gate", 0, false, true},
                                     {"time gate and transform", 0, true, true}};
  for (const TTimeStep& s : kSteps) {
    const TKindOf kind =
        Checked("the time domain", [s](const TTrace& in, const TResult& got) { return CheckTimeDomain(s, in, got); });
    TRow row = Row(s.Name, kind, [s](TContext& c) {
      TMeasurement& t = c.T();
      // The time axis in ns; the values themselves (polar re/im).
      t.SetMetricSystem(0);
      t.SetTraceFormat(15);
      // Set for the gate-only step as well, where the response plays no part because no transform
      // is switched on.
      t.SetResponseType(s.Response);
      if (s.Gate) {
        // The gate's limits are set in seconds, while the reference takes the same limits in ns.
        // Both are in place before the gate is switched on.
        t.SetGatingStart(-3e-9);
        t.SetGatingStop(3e-9);
        t.SetEnableGating(true);
      }
      if (s.Transform) t.SetEnableTransform(true);
      TResult r;
      const TComplexBuffer& v = t.FormattedPoints();
      // Bounded by the trace's point count and by the buffer, so a buffer that is too short gives
      // fewer points, which CheckTimeDomain reports, and is not read past its end.
      for (int32_t k = 0; k < t.PointCount() && static_cast<size_t>(k) < v.size(); ++k)
        r.Points.push_back({t.GetStimulus(k), v[static_cast<size_t>(k)].re, v[static_cast<size_t>(k)].im});
      return r;
    });
    // The transform rests on evenly spaced frequencies, so the row is marked as one for linear
    // sweeps.
    row.NeedsLinearSweep = true;
    rows.push_back(std::move(row));
  }
}

// --- Files ------------------------------------------------------------------------------------

TResult TouchstoneLines(const std::string& path) {
  TResult r;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Refused("no file");
  // A line has to fit this buffer. fgets would hand over a longer one in pieces, and each piece
  // would be counted as a point.
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    // In a Touchstone file '!' starts a comment and '#' the option line. These and blank lines
    // hold no point.
    if (line[0] == '!' || line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
    std::vector<double> v;
    char* p = line;
    for (;;) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      // strtod leaves end at the start when no further number follows, which ends the line. A line
      // without any number still adds an empty point, so unexpected text shows in the result.
      if (end == p) break;
      v.push_back(x);
      p = end;
    }
    r.Points.push_back(v);
  }
  std::fclose(file);
  r.Precision = 1e-8;  // nine significant digits
  return r;
}

namespace {

// A Touchstone file of the channel's S11 (RI, MA or DB), read back.
TResult Touchstone(TContext& c, int32_t format) {
  const std::string path = c.Bench.ScratchFile("consumer.s1p");
  // A file left by an earlier row is removed first. Otherwise a writer that reports success
  // without writing would have the old file read as its result.
  std::remove(path.c_str());
  std::string why;
  if (!c.Range().WriteTouchstone(path, 0, 0, format, 0, 0, &why)) return Refused(why);
  return TouchstoneLines(path);
}

}  // namespace

TKindOf TouchstoneFile(int32_t format, bool readBack) {
  TKindOf k;
  k.Name = "a Touchstone file";
  // Works point by point, but a single value that is not finite decides for the whole file: the
  // points gathered so far are dropped and a refusal with a reason is expected.
  k.Expected = [format, readBack](const TTrace& in) {
    TResult r;
    for (size_t i = 0; i < in.Count(); ++i) {
      const TComplex z = in.Value(i);
      if (!ref::IsFinite(z)) {
        TResult refused = Nothing();
        refused.SaysWhy = true;
        return refused;
      }
      // A value of 0 has no angle, so 0 is expected for it, and -400 stands for its magnitude in
      // dB below. For -0.1j the magnitude is 0.1 and the angle -90, which a dB file holds as -20
      // and -90.
      const double m = std::hypot(z.re, z.im), angle = m == 0.0 ? 0.0 : std::atan2(z.im, z.re) * 180.0 / std::numbers::pi;
      // Read back, each format must yield the same complex values, with the frequency in MHz. In
      // the file itself the frequency is in Hz, and only format 0 holds re and im directly.
      if (readBack || format == 0) {
        r.Points.push_back({in.Frequencies[i] * (readBack ? 1.0 : 1e6), z.re, z.im});
      } else {
        r.Points.push_back({in.Frequencies[i] * 1e6, format == 1 ? m : (m == 0.0 ? -400.0 : 20.0 * std::log10(m)), angle});
      }
    }
    r.Precision = 1e-8;
    return r;
  };
  return k;
}

TResult CsvPoints(const std::string& text) {
  TResult r;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    // The last line need not end with a line break. Its end is then the end of the text, and from
    // moves past it to finish the loop.
    if (end == std::string::npos) end = text.size();
    const std::vector<double> v = ParseNumbers(text.substr(from, end - from));
    // Blank lines are passed over. A line of words would not be: ParseNumbers turns it into
    // kNoData entries, so a heading would be counted as a point.
    if (!v.empty()) r.Points.push_back(v);
    from = end + 1;
  }
  r.Precision = 1e-8;  // nine significant digits
  return r;
}

namespace {

// A CSV line per point: the stimulus in Hz and the read-out pair (a
// scalar's value and 0).
TKindOf CsvLines(const TView& view) {
  TKindOf k;
  k.Name = "a CSV file";
  k.Expected = [view](const TTrace& in) {
    TResult r;
    const std::vector<TComplex> p = ref::Readouts(in.Frequencies, ViewValues(view, in), view.Format, view.Conversion);
    // The file has the stimulus in Hz, the input in MHz. Both parts of the read-out are kept for a
    // scalar format too, since the file has a third column in that case as well.
    for (size_t i = 0; i < p.size(); ++i) r.Points.push_back({in.Frequencies[i] * 1e6, p[i].re, p[i].im});
    return r;
  };
  return k;
}

}  // namespace

void WriterRows(std::vector<TRow>& rows) {
  for (const bool smith : {false, true}) {
    rows.push_back(Row(smith ? "CSV file, Smith chart" : "CSV file", CsvLines(InFormat(smith ? 10 : 0)), [smith](TContext& c) {
      if (smith) c.T().SetTraceFormat(10);
      return CsvPoints(TraceCsvText(c.T()));
    }));
  }
  rows.push_back(Row("CSV file of the channel", CsvLines(LogMagnitude()), [](TContext& c) {
    const TMeasureList* list = c.T().GetList();
    // A trace that belongs to no list gives an empty text and so no points, which the comparison
    // with the expected lines shows.
    return CsvPoints(list ? ChannelCsvText(*list) : std::string());
  }));
  // A Touchstone file holds neither a missing nor an infinite value: the
  // file is refused, saying why.
  static const char* const kTouchstone[] = {"RI", "MA", "DB"};
  for (int32_t format = 0; format < 3; ++format)
    rows.push_back(Row(std::string("Touchstone file, ") + kTouchstone[format], TouchstoneFile(format, false),
                       [format](TContext& c) { return Touchstone(c, format); }));
  // What the writer wrote, read back by the program's own reader.
  for (int32_t format = 0; format < 3; ++format) {
    rows.push_back(Row(std::string("Touchstone file read back, ") + kTouchstone[format], TouchstoneFile(format, true),
                       [format](TContext& c) {
      const TResult written = Touchstone(c, format);
      // A refusal by the writer is passed on as it is, because for a missing or infinite value the
      // expectation is just that refusal. The reader then opens the same file name that Touchstone
      // wrote.
      if (written.Nothing) return written;
      TFixtParam data;
      std::string why;
      if (!data.LoadS1P(c.Bench.ScratchFile("consumer.s1p"), &why)) return Refused("not read back: " + why);
      TResult r;
      // Limited by both lists, so frequencies without values, or values without frequencies, show
      // as missing points. The reader's frequencies are used unscaled, as MHz.
      for (size_t k = 0; k < data.S11.size() && k < data.Freq.size(); ++k)
        r.Points.push_back({data.Freq[k], data.S11[k].re, data.S11[k].im});
      r.Precision = 1e-8;
      return r;
    }));
  }
  const TKindOf carried = ValuePairs([](const TTrace& in) { return in.Values(); });
  rows.push_back(Row("memory in a state", carried, [](TContext& c) {
    // The sequence is memorize, save, reload, load. The trace must be saved before Reload, and
    // from there on the reference Reload returns is the one to use.
    c.T().MemoryList->AddMemory();
    TFastIni ini("");
    c.T().SaveToIni(ini, "Trace");
    TMeasurement& t = c.Reload();
    t.LoadFromIni(ini, "Trace");
    t.UpdateRange();
    // Tested before GetActive is followed, since a state that brought no memory back leaves no
    // active one to read.
    if (t.MemoryList->Count() == 0) return Refused("no memory loaded");
    TResult r = Pairs(t.MemoryList->GetActive()->AcquiredData);
    r.Precision = 1e-6;  // a state keeps a memory in single precision
    return r;
  }));
  rows.push_back(Row("channel data in a state", carried, [](TContext& c) {
    TMemoryStream block;
    c.Range().WriteDataBlock(0, 0, block);
    // Overwrites the channel with 0.5 + 0.5j between writing and reading. If the read did nothing,
    // these values would be found instead of the input's.
    c.Put(std::vector<TComplex>(c.Input.Count(), TComplex{0.5, 0.5}));
    // Writing leaves the stream at its end, so it is set back to the start for the read to find
    // the block.
    block.SetPosition(0);
    if (!c.Range().ReadDataBlock(0, 0, block)) return Refused("block refused");
    std::vector<TComplex> v;
    for (int32_t k = 0; k < c.Range().Count(); ++k) v.push_back(c.Range().GetCorrectedData(0, 0, k));
    return Pairs(v);
  }));
}

// --- The remote arrays ------------------------------------------------------------------

// Per point the formatted pair as the remote arrays carry it: the read-out
// pair, a scalar's value and 0, group delay in seconds.
TKindOf RemoteFormatted(const TView& view) {
  TKindOf k;
  k.Name = "a formatted array";
  k.Expected = [view](const TTrace& in) {
    TResult r;
    for (const TComplex& p : ref::Readouts(in.Frequencies, ViewValues(view, in), view.Format, view.Conversion))
      r.Points.push_back({view.Format == 3 ? p.re * 1e-9 : p.re, p.im});
    return r;
  };
  return k;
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
    const bool formatted = a.Kind == TKindOfArray::Formatted || a.Kind == TKindOfArray::FormattedMemory;
    const TKindOf kind = formatted ? RemoteFormatted(LogMagnitude()) : ValuePairs([](const TTrace& in) { return in.Values(); });
    rows.push_back(Row(std::string("remote array, ") + a.Name, kind, [a](TContext& c) {
      // The memory arrays need a memory to read. Memorizing the trace as loaded makes the expected
      // values the same as for the data arrays.
      if (a.Memory) RemoteSteps::MemorizeTrace(c.T());
      return PairArray(RemoteSteps::TraceArray(c.T(), a.Kind));
    }));
    rows.push_back(Row(std::string("remote array written, ") + a.Name, kind, [a, formatted](TContext& c) {
      // The array to be written is taken while the trace still holds the input. The Put after it
      // replaces the data with the fully measured trace, so the input's values can come back only
      // through the write.
      const std::vector<double> values = formatted ? FormattedArray(c.T()) : Interleaved(c.Input.Values());
      c.Put(c.Input.AllMeasured().Values());
      // Memorized after the Put, so the memory exists for the write and holds other values than
      // the ones about to be written.
      if (a.Memory) RemoteSteps::MemorizeTrace(c.T());
      if (const int32_t err = RemoteSteps::SetTraceArray(c.T(), a.Kind, values))
        return Refused("error " + std::to_string(err));
      return PairArray(RemoteSteps::TraceArray(c.T(), a.Kind));
    }));
  }
}

// --- The automation bus ----------------------------------------------------------

std::string Calc(const TContext& c) { return "CALCulate(" + std::to_string(c.Channel + 1) + ").SELected"; }

// The one place where the bus rows meet the bench. On success the numbers are mapped back from
// their remote form; on failure the result is marked as nothing with the bus's reason, and callers
// can return r as it stands.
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
  // Mapped in the function's own copy. The program's bench sends a single value as a plain number
  // and any other count as an array, so {1.0} switches a state on and a trace goes over as a
  // whole.
  for (double& v : values) v = ref::ToRemote(v);
  return BusDo(c, path, member, TBench::TBusKind::Put, values, out, r);
}

bool BusCall(TContext& c, const std::string& path, const std::string& member, TResult& r) {
  std::vector<double> out;
  return BusDo(c, path, member, TBench::TBusKind::Call, {}, out, r);
}

void BusRows(std::vector<TRow>& rows) {
  // Puts each row on the bus road. It holds a reference to the caller's list, which is fine
  // because it is used only while this function runs.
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
    const TKindOf kind = d.Formatted ? RemoteFormatted(LogMagnitude()) : ValuePairs([](const TTrace& in) { return in.Values(); });
    bus(Row(std::string("bus DATA.") + d.Member, kind, [d](TContext& c) {
      TResult r;
      // The memory is made over the bus too, and a failure there ends the row with its reason
      // before anything is read.
      if (d.Memory && !BusCall(c, Calc(c) + ".MATH", "MEMorize", r)) return r;
      std::vector<double> v;
      if (!BusGet(c, Calc(c) + ".DATA", d.Member, v, r)) return r;
      return PairArray(v);
    }));
    bus(Row(std::string("bus DATA.") + d.Member + " written", kind, [d](TContext& c) {
      TResult r;
      // Same order as in the remote step rows: the values are taken first, then the trace is
      // replaced, so a write that does nothing is seen.
      const std::vector<double> values = d.Formatted ? FormattedArray(c.T()) : Interleaved(c.Input.Values());
      c.Put(c.Input.AllMeasured().Values());
      if (d.Memory && !BusCall(c, Calc(c) + ".MATH", "MEMorize", r)) return r;
      if (!BusPut(c, Calc(c) + ".DATA", d.Member, values, r)) return r;
      // Read back through the model's step and not over the bus, so an error in reading over the
      // bus cannot hide one in writing.
      return PairArray(RemoteSteps::TraceArray(c.T(), d.Kind));
    }));
  }
  bus(Row("bus MARKer.Y", MarkerReadings(LogMagnitude(), BetweenPoints), [](TContext& c) {
    TResult r;
    const std::string marker = Calc(c) + ".MARKer(1)";
    // The marker is switched on first, since the X and Y that follow belong to it. The stimulus
    // goes out in Hz.
    if (!BusPut(c, marker, "STATe", {1.0}, r)) return r;
    for (double f : BetweenPoints(c.Input)) {
      std::vector<double> v;
      if (!BusPut(c, marker, "X", {f * 1e6}, r) || !BusGet(c, marker, "Y", v, r)) return r;
      r.Points.push_back(v);
    }
    return r;
  }));
  static const struct {
    const char* Type;
    // Kind is the search code the expectation uses for the same search. The right peak, 5, starts
    // from B and the others from C, as in EverySearch.
    int32_t Kind;
  } kSearches[] = {{"MAX", 0}, {"MIN", 1}, {"TARG", 6}, {"LPE", 4}, {"RPE", 5}};
  for (const auto& k : kSearches)
    for (const bool range : {false, true}) {
      TSearch s;
      s.Type = k.Kind;
      s.From = k.Kind == 5 ? kB : kC;
      s.Range = range;
      // The row reads back just the marker's stimulus, so the expectation must not ask for its
      // value.
      s.Value = false;
      bus(Row(std::string("bus marker search ") + k.Type + (range ? " in a search range" : ""),
              MarkerSearch(LogMagnitude(), s), [k, s](TContext& c) {
        TResult r;
        const std::string marker = Calc(c) + ".MARKer(1)";
        c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:FUNC:TARG -6;:CALC#:MARK1:FUNC:PPOL POS;:CALC#:MARK1:FUNC:PEXC 3;:CALC#:MARK1:"
               "FUNC:TYPE " +
               std::string(k.Type));
        if (s.Range)
          c.Scpi("CALC#:MARK:FUNC:DOM:STAR " + Hz(c.Mark(kA)) + ";:CALC#:MARK:FUNC:DOM:STOP " + Hz(c.Mark(kD)) +
                 ";:CALC#:MARK:FUNC:DOM ON");
        // The marker is put at its starting place after the settings and right before EXECute,
        // because a search to one side starts from there.
        if (!BusPut(c, marker, "STATe", {1.0}, r) || !BusPut(c, marker, "X", {c.MarkerAt(s.From) * 1e6}, r)) return r;
        if (!BusCall(c, marker + ".FUNCtion", "EXECute", r)) return r;
        // The result is not tested here since nothing but a conversion follows: if the read fails,
        // r already says so and is returned as it is.
        BusGet(c, marker, "X", r.Stimuli, r);
        r.Stimuli = MHz(r.Stimuli);
        return r;
      }));
    }
  bus(Row("bus MARKer.BWIDth.DATA", Bandwidth(LogMagnitude(), 1, 0, -3.0), [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:MARK1 ON;:CALC#:MARK1:X " + Hz(c.MarkerAt(kB)) + ";:CALC#:MARK:BWID:TYPE NOTC;:CALC#:MARK:BWID ON");
    std::vector<double> v;
    if (!BusGet(c, Calc(c) + ".MARKer(1).BWIDth", "DATA", v, r)) return r;
    // An answer of any other length leaves the figures empty, so the comparison reports it instead
    // of indexing past the end. The places of the four numbers are those of the bandwidth rows
    // above.
    if (v.size() == 4) {
      r.Figures = {v[0] * 1e-6, v[2], v[3]};
      if (ref::HasData(v[0])) r.Stimuli = {v[1] * 1e-6};
    }
    return r;
  }));
  bus(Row("bus MSTatistics.DATA", MarkerStatistics(LogMagnitude(), false), [](TContext& c) {
    TResult r;
    if (!BusPut(c, Calc(c) + ".MSTatistics", "STATe", {1.0}, r)) return r;
    BusGet(c, Calc(c) + ".MSTatistics", "DATA", r.Figures, r);
    return r;
  }));
  bus(Row("bus FUNCtion.DATA PTP", Analysis(LogMagnitude(), "PTP", false), [](TContext& c) {
    TResult r;
    c.Scpi("CALC#:FUNC:TYPE PTP");
    if (!BusCall(c, Calc(c) + ".FUNCtion", "EXECute", r)) return r;
    std::vector<double> v;
    if (!BusGet(c, Calc(c) + ".FUNCtion", "DATA", v, r)) return r;
    // The answer holds pairs and the first of each is the value. The second is dropped, as
    // RunAnalysis reports no place for this type either.
    for (size_t k = 0; k < v.size(); k += 2) r.Figures.push_back(v[k]);
    return r;
  }));
  bus(Row("bus LIMit.FAIL and REPort", LimitTest(LogMagnitude(), LimitLines()), [](TContext& c) {
    TResult r;
    c.Scpi(LimitData(c));
    std::vector<double> fail, count;
    if (!BusGet(c, Calc(c) + ".LIMit", "FAIL", fail, r)) return r;
    if (!BusGet(c, Calc(c) + ".LIMit.REPort", "POINts", count, r)) return r;
    // Passes only on a single number equal to 0. An empty or longer answer counts as a failed test
    // and does not slip through as a pass.
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    std::vector<double> report;
    // The list of failing stimuli is asked for only when the count is above 0. With no failure the
    // report stays empty and the figures are just the count.
    if (count.size() == 1 && count[0] > 0.0 && !BusGet(c, Calc(c) + ".LIMit.REPort", "DATA", report, r)) return r;
    r.Figures = MHz(report);
    r.Figures.insert(r.Figures.end(), count.begin(), count.end());
    return r;
  }));
  bus(Row("bus RLIMit.FAIL and REPort", RippleTest(LogMagnitude(), RippleLines()), [](TContext& c) {
    TResult r;
    c.Scpi(RippleData(c));
    std::vector<double> fail, report;
    if (!BusGet(c, Calc(c) + ".RLIMit", "FAIL", fail, r)) return r;
    r.Verdict = fail.size() == 1 && fail[0] == 0.0 ? TResult::kPass : TResult::kFail;
    if (!BusGet(c, Calc(c) + ".RLIMit.REPort", "DATA", report, r)) return r;
    // The bus gives the report in the layout that TraceRemote::RippleReport has, so the same
    // function picks out the figures.
    r.Figures = RippleFigures(report);
    return r;
  }));
}

const std::vector<TRow>& ConsumerRows() {
  // Built on the first call and kept for the whole process, so references to rows stay valid. The
  // order of the calls fixes the rows' numbers: a row added within an early family moves the later
  // rows of its road just as a family put in between would.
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
    // Families that join later come last: a committed input of the fuzz
    // target names its row by its number among the rows of its road.
    GroupDelayRows(r);
    AveragingRows(r);
    HoldRows(r);
    HeldPaintingRows(r);
    MemoryReadoutRows(r);
    MemoryPaintingRows(r);
    return r;
  }();
  return rows;
}

}  // namespace trace_consumers
