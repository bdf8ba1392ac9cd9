#include "SCPI/RemoteChannelSteps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "SCPI/DeviceFunctionsUnit.h"
#include "SCPI/RemoteFileName.h"
#include "SCPI/RemoteFileSteps.h"
#include "SCPI/RemoteRefusal.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiParameters.h"
#include "app/MainForm.h"
#include "app/ShellServices.h"
#include "channel/Range.h"
#include "core/ConvertError.h"
#include "core/EAbort.h"
#include "core/FitText.h"
#include "core/FixtParam.h"
#include "core/NoData.h"
#include "core/NumberFormat.h"
#include "display/DisplayServices.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "platform/Paths.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"
#include "trace/MemoryList.h"

namespace RemoteSteps {

namespace {

constexpr int32_t kInvalidSegmentData = 215;
using namespace RemoteErrors;
constexpr int32_t kInvalidPort = 221;
constexpr int32_t kInvalidParameterName = 208;
constexpr int32_t kInvalidDataType = 219;
constexpr int32_t kMaxSegments = 201;

// Opens an update of the channel while it is in segment sweep, where every
// segment edit would rebuild the grid and restart the sweep; the last edit
// ends it with one rebuild. Outside segment sweep the edits rebuild nothing
// and only the setup dialogs are told.
class TSegmentEdit {
 public:
  explicit TSegmentEdit(TMultyRange& r) : R(r), Bracket(r.SweepMode == 4) {
    if (Bracket) R.BeginUpdate();
  }
  ~TSegmentEdit() {
    if (Bracket)
      R.EndUpdate();
    else if (R.OnStimulusChange)
      R.OnStimulusChange(&R);
  }
  TSegmentEdit(const TSegmentEdit&) = delete;
  TSegmentEdit& operator=(const TSegmentEdit&) = delete;

 private:
  TMultyRange& R;
  const bool Bracket;
};

template <class Get>
void PairArray(size_t n, Get&& get, std::vector<double>& out) {
  out.resize(2 * n);
  double* d = out.data();
  for (size_t i = 0; i < n; ++i) {
    const TComplex z = get(static_cast<int32_t>(i));
    d[2 * i] = z.re;
    d[2 * i + 1] = z.im;
  }
}

std::vector<TComplex> Pairs(std::span<const double> values) {
  std::vector<TComplex> out(values.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = TComplex{values[2 * i], values[2 * i + 1]};
  return out;
}

// The first n points of a buffer as pairs, points past its end as zeros;
// with scale (group delay) both values are divided by it.
void BufferPairs(const TComplexBuffer& b, size_t n, double scale, std::vector<double>& out) {
  out.resize(2 * n);
  const size_t m = std::min(n, b.size());
  static_assert(sizeof(TComplex) == 2 * sizeof(double));
  if (scale == 1.0) {
    if (m) std::memcpy(out.data(), b.data(), m * sizeof(TComplex));
  } else {
    for (size_t i = 0; i < m; ++i) {
      out[2 * i] = b[i].re / scale;
      out[2 * i + 1] = b[i].im / scale;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * m), out.end(), 0.0);
}

TMemoryTrace* MemoryOf(const TMeasurement& trace) {
  if (!trace.MemoryList || trace.MemoryList->Count() == 0) return nullptr;
  const int32_t count = trace.MemoryList->Count();
  return trace.MemoryList->GetItem(std::clamp(trace.MemoryList->ActiveMemory, 0, count - 1));
}

std::string_view Unquoted(std::string_view t, char quote) {
  if (t.size() >= 2 && t.front() == quote && t.back() == quote) return t.substr(1, t.size() - 2);
  return t;
}

}  // namespace

// --- Finding the model ------------------------------------------------------------

TRangeView* ChannelView(int32_t channel) {
  if (!ShellServices.Shell || channel < 0 || channel > 15) return nullptr;
  return ShellServices.Shell->GetRangeView(channel);
}

TMultyRange* ChannelRange(int32_t channel) {
  TRangeView* v = ChannelView(channel);
  return v ? v->GetRange() : nullptr;
}

TMeasureList* ChannelTraces(int32_t channel) {
  TRangeView* v = ChannelView(channel);
  return v ? GetMeasureList(v->Traces()) : nullptr;
}

TMeasurement* ActiveTrace(int32_t channel) {
  TMeasureList* l = ChannelTraces(channel);
  return l ? l->GetActive() : nullptr;
}

TMeasurement* TraceAt(int32_t channel, int32_t trace) {
  TMeasureList* l = ChannelTraces(channel);
  if (!l || trace < 0 || trace >= l->Count()) return nullptr;
  return l->GetItem(trace);
}

// --- Stimulus -------------------------------------------------------------------------

int32_t IFBandwidthFromRemote(double hz) {
  const int32_t smallest = GetIFBandwidth(0);
  const int32_t largest = GetIFBandwidth(GetIFBandwidthCount() - 1);
  return std::clamp(TruncateToInt32(hz), smallest, largest);
}

std::vector<double> StimulusFrequencies(const TMultyRange& range) {
  std::vector<double> out(range.Points.Count());
  for (size_t i = 0; i < out.size(); ++i) out[i] = range.Points[i].Frequency * 1e6;
  return out;
}

int32_t SetChannelPower(TMultyRange& range, TPowerSetting setting, double value, std::string* why) {
  if (IsNoData(value)) return 0;  // the setters ignore it
  const bool difference = setting == TPowerSetting::Span || setting == TPowerSetting::Slope;
  // MINimum and MAXimum name the one power (or difference) an analyzer of
  // fixed power has; the model refuses any other value with its reason.
  const double fixed = GetDeviceMinPower();
  if (GetDeviceMaxPower() == fixed && std::fabs(value) >= 1e100) value = difference ? 0.0 : fixed;
  return RunRefusable(
      [&] {
        switch (setting) {
          case TPowerSetting::Level: range.SetOutputPower(value); break;
          case TPowerSetting::Slope: range.SetPowerSlope(value); break;
          case TPowerSetting::Start: range.SetStartPower(value); break;
          case TPowerSetting::Stop: range.SetStopPower(value); break;
          case TPowerSetting::Center: range.SetCenterPower(value); break;
          case TPowerSetting::Span: range.SetPowerSpan(value); break;
        }
      },
      why);
}

std::vector<double> SegmentTableToList(const TMultyRange& range) {
  const bool ifbw = range.SegmentListIFBW, power = range.SegmentListPower, delay = range.SegmentListDelay;
  const int32_t n = range.GetSegmentCount();
  std::vector<double> out;
  out.reserve(7 + static_cast<size_t>(n) * (3 + ifbw + power + delay));
  out.insert(out.end(), {5.0, 0.0, ifbw ? 1.0 : 0.0, power ? 1.0 : 0.0, delay ? 1.0 : 0.0, 0.0, double(n)});
  for (int32_t i = 0; i < n; ++i) {
    out.push_back(range.GetSegmentStart(i) * 1e6);
    out.push_back(range.GetSegmentStop(i) * 1e6);
    out.push_back(range.GetSegmentPoints(i));
    if (ifbw) out.push_back(range.GetSegmentIFBW(i));
    if (power) out.push_back(range.GetSegmentPower(i));
    if (delay) out.push_back(range.GetSegmentDelay(i) * 0.001);
  }
  return out;
}

int32_t SegmentTableFromList(TMultyRange& range, std::span<const double> v, std::string* why) {
  // Everything is checked before the first change.
  if (v.size() < 8) return kInvalidSegmentData;
  for (double x : v)
    if (!IsFinite(x)) return kInvalidSegmentData;
  const bool centreSpan = v[1] != 0.0, ifbw = v[2] != 0.0, power = v[3] != 0.0, delay = v[4] != 0.0,
             time = v[5] != 0.0;
  const double count = std::trunc(v[6]);
  if (count < 1 || count > kMaxSegments) return kInvalidSegmentData;
  const size_t n = static_cast<size_t>(count);
  const size_t e = 3 + size_t(ifbw) + size_t(power) + size_t(delay) + size_t(time);
  if (v.size() != 7 + n * e) return kInvalidSegmentData;
  // A power the analyzer cannot produce: the model's reason, and which
  // segment asks it.
  if (power) {
    const size_t k = 3 + size_t(ifbw);
    for (size_t s = 0; s < n; ++s) {
      const double dbm = v[7 + e * s + k];
      const std::string reason = FixedPowerRefusal(TPowerQuantity::SegmentLevel, dbm);
      if (reason.empty()) continue;
      if (why)
        *why = RefusalText(kExecutionError, reason) + " (segment " + std::to_string(s + 1) + " asks " +
               FormatFloat("0.##", dbm) + " dBm)";
      return kExecutionError;
    }
  }

  bool cutShort = false;
  {
    TSegmentEdit edit(range);
    range.SetSegmentListIFBW(ifbw);
    range.SetSegmentListPower(power);
    range.SetSegmentListDelay(delay);
    range.ResetSegments();
    for (size_t s = 0; s < n; ++s) {
      const auto i = static_cast<int32_t>(s);
      const std::span<const double> rec = v.subspan(7 + e * s, e);
      // A new segment starts at the previous one's stop; none is left once
      // the channel's point limit is reached.
      if (i >= range.GetSegmentCount() && !range.InsertSegment(i - 1)) {
        cutShort = true;
        break;
      }
      range.SetSegmentPoints(i, TruncateToInt32(rec[2]));
      // The smallest point count of a segment depends on how many there are.
      if (i == 1) range.SetSegmentPoints(0, TruncateToInt32(v[7 + 2]));
      double start = rec[0] * 1e-6, stop = rec[1] * 1e-6;
      if (centreSpan) {
        const double centre = start, span = stop;
        start = centre - span / 2;
        stop = centre + span / 2;
      }
      range.SetSegmentStart(i, start);
      range.SetSegmentStop(i, stop);
      size_t k = 3;
      if (ifbw) range.SetSegmentIFBW(i, IFBandwidthFromRemote(rec[k++]));
      if (power) range.SetSegmentPower(i, rec[k++]);
      if (delay) range.SetSegmentDelay(i, rec[k++] * 1000.0);
    }
  }
  return cutShort ? kInvalidSegmentData : 0;
}

double PortStartFrequency(const TMultyRange& range, int32_t port) {
  return range.GetPortFrequency(port, range.MinFrequency) * 1e6;
}

double PortStopFrequency(const TMultyRange& range, int32_t port) {
  return range.GetPortFrequency(port, range.MaxFrequency) * 1e6;
}

std::vector<double> PortFrequencies(const TMultyRange& range, int32_t port) {
  std::vector<double> out(range.Points.Count());
  for (size_t i = 0; i < out.size(); ++i) out[i] = range.GetPortFrequency(port, range.Points[i].Frequency) * 1e6;
  return out;
}

std::vector<std::string> PortLawWarnings(const TMultyRange& range) {
  const double fmin = GetDeviceMinFrequency(), fmax = GetDeviceMaxFrequency();
  const auto points = static_cast<int32_t>(range.Points.Count());
  std::vector<std::string> warnings;
  for (const TMultyRange::TPortLawReach& r : range.FindPortsOutsideDevice(ProgramPortCount())) {
    if (r.Reach == TMultyRange::TLawReach::NoData) {
      warnings.push_back(FormatPrintf("Warning: port %d's law gives no frequency where the channel is at %.10g MHz "
                                      "(%d of its %d points); kept, and the port cannot be tuned there until the "
                                      "law gives one",
                                      r.Port + 1, r.ChannelFrequency, r.Outside, points));
      continue;
    }
    const bool below = r.Reach == TMultyRange::TLawReach::Below;
    warnings.push_back(
        FormatPrintf("Warning: port %d would run at %.10g MHz where the channel is at %.10g MHz, ", r.Port + 1,
                     r.LawFrequency, r.ChannelFrequency) +
        FormatPrintf("%s the analyzer's %.10g to %.10g MHz; ", below ? "below" : "above", fmin, fmax) +
        FormatPrintf("kept, and %d of its %d points are measured at %.10g MHz until the sweep or the law "
                     "brings the port into range",
                     r.Outside, points, below ? fmin : fmax));
  }
  return warnings;
}

namespace {

// What switching off the transform and the gate leaves a trace to know:
// which of them went, and what they lack now (the model's reason without
// its subject: "the time gate needs a linear frequency sweep" lacks "a
// linear frequency sweep").
std::string TimeDomainOffText(int32_t channel, int32_t trace, const TMeasurement& t, bool transform, bool gate) {
  constexpr std::string_view kNeeds = " needs ";
  std::string lack = transform ? t.TransformRefusal() : t.GatingRefusal();
  const size_t needs = lack.find(kNeeds);
  lack = needs == std::string::npos ? std::string() : lack.substr(needs + kNeeds.size());
  std::string text = FormatPrintf("Warning: channel %d, trace %d: ", channel + 1, trace + 1);
  const bool both = transform && gate;
  text += both ? "the time-domain transform and the time gate were switched off"
         : transform ? "the time-domain transform was switched off"
                     : "the time gate was switched off";
  if (!lack.empty()) text += (both ? "; they need " : "; it needs ") + lack;
  return text;
}

// A trace whose transform or gate a change of the sweep switched off: its
// channel, its number, which trace it was (compared, never followed: a
// trace deleted since is gone) and what went off.
struct TSwitchedOff {
  int32_t Channel = -1, Trace = -1;
  const TMeasurement* Which = nullptr;
  bool Transform = false, Gate = false;
};

// The warnings of those that still hold: the trace is still there with
// what went off still off; each says what it lacks now (nothing once the
// sweep is linear again).
std::vector<std::string> StillSwitchedOff(const std::vector<TSwitchedOff>& offs) {
  std::vector<std::string> warnings;
  for (const TSwitchedOff& o : offs) {
    const TMeasureList* traces = ChannelTraces(o.Channel);
    const TMeasurement* t = traces && o.Trace < traces->Count() ? traces->GetItem(o.Trace) : nullptr;
    if (!t || t != o.Which) continue;
    const bool transform = o.Transform && !t->EnableTransform, gate = o.Gate && !t->EnableGating;
    if (transform || gate) warnings.push_back(TimeDomainOffText(o.Channel, o.Trace, *t, transform, gate));
  }
  return warnings;
}

}  // namespace

std::vector<std::string> ChangeSweep(TMultyRange& range, const std::function<void()>& change) {
  int32_t channel = -1;
  for (int32_t i = 0; i < 16 && channel < 0; ++i)
    if (ChannelRange(i) == &range) channel = i;
  const auto switches = [channel] {
    std::vector<std::pair<bool, bool>> on;
    if (const TMeasureList* traces = ChannelTraces(channel))
      for (int32_t k = 0; k < traces->Count(); ++k)
        if (const TMeasurement* t = traces->GetItem(k)) on.emplace_back(t->EnableTransform, t->EnableGating);
    return on;
  };
  const std::vector<std::pair<bool, bool>> before = switches();
  change();
  std::vector<TSwitchedOff> offs;
  const TMeasureList* traces = ChannelTraces(channel);
  for (int32_t k = 0; traces && k < traces->Count() && k < static_cast<int32_t>(before.size()); ++k) {
    const TMeasurement* t = traces->GetItem(k);
    if (!t) continue;
    const bool transform = before[static_cast<size_t>(k)].first && !t->EnableTransform;
    const bool gate = before[static_cast<size_t>(k)].second && !t->EnableGating;
    if (transform || gate) offs.push_back({channel, k, t, transform, gate});
  }
  std::vector<std::string> warnings = StillSwitchedOff(offs);
  // The status line keeps the warning while it holds: a trace that has
  // its transform or gate on again, or is gone, leaves it.
  if (!warnings.empty() && DisplayServices.Shell)
    DisplayServices.Shell->ShowStatusWarning(JoinReasons(warnings),
                                             [offs] { return JoinReasons(StillSwitchedOff(offs)); });
  return warnings;
}

int32_t ChannelDataArray(const TMultyRange& range, std::string_view specifier, bool corrected,
                         std::vector<double>& values) {
  static constexpr std::string_view kKinds[] = {"S11", "S21", "A", "B", "R", "POW"};
  int32_t kind = -1;
  for (int32_t k = 0; k < 6 && kind < 0; ++k)
    if (trace_math::StartsWithNoCase(specifier, kKinds[k])) kind = k;
  if (kind < 0) return kInvalidDataType;
  const size_t n = range.Points.Count();
  PairArray(n, [&](int32_t i) -> TComplex {
    switch (kind) {
      case 0:
        return corrected ? range.GetCorrectedData(0, 0, i)
                         : CDiv(range.GetReceiverData(0, 0, i), range.GetReferenceData(0, i));
      case 1:
        return corrected ? range.GetCorrectedData(1, 0, i)
                         : CDiv(range.GetReceiverData(1, 0, i), range.GetReferenceData(0, i));
      case 2: return range.GetReceiverData(0, 0, i);
      case 3: return range.GetReceiverData(1, 0, i);
      case 4: return range.GetReferenceData(0, i);
      default: return TComplex{range.GetMeasuredPower(0, i), 0.0};
    }
  }, values);
  return 0;
}

// --- Touchstone files and fixture networks ------------------------------------------

int32_t ReadTouchstoneData(const std::string& path, TFixtParam& data, bool twoPort, std::string* why) {
  std::string reason;
  bool ok = false;
  try {
    ok = twoPort ? data.LoadS2P(path, &reason) : TMultyRange::LoadTouchstoneFile(path, data, &reason);
  } catch (const EConvertError& e) {
    // A line that does not read: the message names the file and the line.
    reason = e.what();
  }
  if (ok && data.GetPointCount() > 0) return 0;
  data.Clear();
  if (why) *why = "Invalid Touchstone File Format! " + reason;
  return kExecutionError;
}

int32_t LoadFixtureNetwork(TMultyRange& range, int32_t port, bool embedding, std::string_view name,
                           std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "FixtureSim", ".s2p", false, path, why)) return err;
  // A bare name is found by the model where the rule put it and is kept as
  // the client wrote it; any other name is handed over resolved.
  const std::string normal = ovra::platform::NormalizePath(name);
  const std::string given = normal.find('/') == std::string::npos ? std::string(name) : path;
  return LoadFixtureNetworkFile(range, port, embedding, path, given, why);
}

int32_t LoadFixtureNetworkFile(TMultyRange& range, int32_t port, bool embedding, const std::string& path,
                               const std::string& modelName, std::string* why) {
  // The file is read once before the model is touched: a file that cannot
  // give a network leaves the port's network, switch and name as they are.
  // A missing file says which, on the bus as on the text road.
  const std::string file = CompleteFixtureFileName(path);
  if (const int32_t err = NoFileThere(file, kTouchstoneKind, why)) return err;
  if (!ovra::platform::FileExists(file)) {
    if (why) *why = "File name not found: \"" + file + "\"";
    return kFileNotFound;
  }
  TFixtParam probe;
  if (const int32_t err = ReadTouchstoneData(path, probe, true, why)) return err;
  const std::string& given = modelName.empty() ? path : modelName;
  if (embedding)
    range.SetEmbedFile(port, given);
  else
    range.SetDeembedFile(port, given);
  return 0;
}

int32_t SwitchFixtureNetwork(TMultyRange& range, int32_t port, bool embedding, bool on, std::string* why) {
  return Refused(embedding ? range.SetEmbedEnabled(port, on) : range.SetDeembedEnabled(port, on), why);
}

// --- Traces ---------------------------------------------------------------------------------

std::vector<double> TraceArray(const TMeasurement& trace, TTraceArray kind) {
  std::vector<double> values;
  TraceArray(trace, kind, values);
  return values;
}

int32_t TraceArray(const TMeasurement& trace, TTraceArray kind, std::vector<double>& values, std::string* why) {
  values.clear();
  auto ignored = [&](const char* reason) {
    if (why) *why = std::string("Query ignored: ") + reason;
    return kQueryIgnored;
  };
  switch (kind) {
    // Every point at once, as GetFormattedPoint and GetDataPoint give them.
    case TTraceArray::Formatted:
    case TTraceArray::Data:
      if (trace.DisplayData.empty()) return ignored("the trace holds no points");
      if (kind == TTraceArray::Formatted)
        BufferPairs(trace.FormattedPoints(), trace.DisplayData.size(),
                    trace.TraceFormat == TMeasurement::FormatGroupDelay ? 1e9 : 1.0, values);
      else if (trace.MagnitudeOnly())
        values.assign(2 * trace.DisplayData.size(), kNoData);  // as GetDataPoint: no complex value
      else
        BufferPairs(trace.DataPoints(), trace.DisplayData.size(), 1.0, values);
      return 0;
    case TTraceArray::FormattedMemory:
    case TTraceArray::DataMemory: {
      // A trace without a memory has nothing to answer: no pair of zeros
      // that would read as a measurement.
      const TMemoryTrace* m = MemoryOf(trace);
      if (!m) return ignored("the trace has no memory");
      const auto n = static_cast<size_t>(m->PointCount());
      if (n == 0) return ignored("the trace's memory holds no points");
      if (kind == TTraceArray::FormattedMemory)
        PairArray(n, [&](int32_t i) { return m->GetFormattedPoint(i); }, values);
      else
        PairArray(n, [&](int32_t i) { return m->GetDataPoint(i); }, values);
      return 0;
    }
  }
  return ignored("the array is unknown");
}

int32_t SetTraceArray(TMeasurement& trace, TTraceArray kind, std::span<const double> values, std::string* why) {
  const bool memory = kind == TTraceArray::FormattedMemory || kind == TTraceArray::DataMemory;
  TMemoryTrace* m = memory ? MemoryOf(trace) : nullptr;
  if (memory && !m) {
    if (why) *why = "Parameter error: the trace has no memory to write into";
    return kParameterError;
  }
  const size_t points = static_cast<size_t>(memory ? m->PointCount() : trace.PointCount());
  if (values.size() != 2 * points) {
    if (why)
      *why = FormatPrintf("Parameter error: %zu values given where the %s holds %zu points (%zu values, two a point)",
                          values.size(), memory ? "memory" : "trace", points, 2 * points);
    return kParameterError;
  }
  // The numbers a reply gives for what no measurement gives are taken back
  // as what they stand for: 9.91E37 no data, +-9.9E37 +-infinity.
  std::vector<double> model(values.begin(), values.end());
  FromRemoteValues(model);
  try {
    switch (kind) {
      case TTraceArray::Formatted: trace.SetFormattedData(Pairs(model)); break;
      case TTraceArray::Data: trace.SetData(Pairs(model)); break;
      case TTraceArray::FormattedMemory: m->SetFormattedData(Pairs(model)); break;
      case TTraceArray::DataMemory: m->SetData(Pairs(model)); break;
    }
  } catch (const EAbort& e) {
    // The model's own count check (its buffers not yet sized for the grid).
    return e.ErrorNumber;
  }
  return 0;
}

void SetTraceCount(TMeasureList& traces, int64_t wanted) {
  const auto n = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, TMeasureList::MaxTraces));
  // Lowering the count removes the highest-numbered traces, whichever is
  // active. Each pass of the adding loop must change the count; a list that
  // refuses ends it.
  traces.TrimTo(n);
  while (traces.Count() < n) {
    const int32_t before = traces.Count();
    traces.AddMeasurement(0, 0, 0, 0);
    if (traces.Count() <= before) break;
  }
}

int32_t SetTraceSourcePort(TMeasurement& trace, int64_t portNumber, std::string* why) {
  if (portNumber < 1 || portNumber > 16) return kInvalidPort;
  if (const int32_t err = ProgramPortPresent(static_cast<double>(portNumber), why)) return err;
  trace.SetSPort(static_cast<int32_t>(portNumber - 1));
  return 0;
}

int32_t DefineTraceParameter(TMeasurement& trace, std::string_view text, std::string* why) {
  const std::string_view t = Unquoted(Unquoted(text, '"'), '\'');
  if (t.empty() || std::toupper(static_cast<unsigned char>(t.front())) != 'S') return kInvalidParameterName;
  int64_t r = 1, s = 1;
  TMeasurement::ParameterPorts(std::string(text), r, s);
  // Both ports through the one port check, the receiver first.
  for (const int64_t port : {r, s}) {
    const double p = port < -1000000 || port > 1000000 ? -1.0 : static_cast<double>(port);
    if (const int32_t err = ProgramPortPresent(p, why)) return err;
  }
  trace.SetParameterName(std::string(text));
  return 0;
}

void SelectTrace(int32_t channel, int32_t trace) {
  if (MainFrm) MainFrm->SetActiveView(channel);
  if (TMeasureList* l = ChannelTraces(channel)) l->SetActive(trace);
}

int32_t SetTraceDataMath(TMeasurement& trace, const std::string& mnemonic, std::string* why) {
  return Refused(trace.SetDataMathMnemonic(mnemonic), why);
}

void MemorizeTrace(TMeasurement& trace) {
  if (!trace.MemoryList) return;
  trace.MemoryList->Clear();
  trace.MemoryList->AddMemory();
}

void DeleteTraceMemory(TMeasurement& trace) {
  if (trace.MemoryList) trace.MemoryList->Clear();
}

}  // namespace RemoteSteps
