// The limit and ripple test commands on the active trace of a channel.
#include <string>
#include <vector>

#include "SCPI/ScpiAnalysisHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TraceRemoteSteps.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"

namespace {

using ScpiChannel::Fail;

TMeasurement* ActiveTrace(TDeviceFunctions& s, const TScpiCommand& c) {
  return ScpiChannel::CheckedActiveTrace(s, c.Suffixes[0]);
}

template <class F>
void OnTrace(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  if (TMeasurement* t = ActiveTrace(s, c)) f(*t);
}

// A switch of the trace: the boolean, then the channel.
template <class F>
void SetSwitch(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  OnTrace(s, c, [&](TMeasurement& t) { f(t, on); });
}

// A table setting: the channel first, then the list (numbers up to the first
// item that is missing, a range or not a number).
template <class F>
void LoadTable(TDeviceFunctions& s, const TScpiCommand& c, F load) {
  TMeasurement* t = ActiveTrace(s, c);
  if (!t) return;
  std::vector<double> values;
  GetListValues(c.Params[0], values);
  Fail(s, load(*t, values));
}

}  // namespace

namespace ScpiHandlers {

// --- switches and pass / fail --------------------------------------------------

void LimitState(TDeviceFunctions& s, const TScpiCommand& c) {
  SetSwitch(s, c, [](TMeasurement& t, bool on) { t.SetLimitTest(on); });
}

void LimitStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.LimitTest); });
}

void LimitDisplay(TDeviceFunctions& s, const TScpiCommand& c) {
  SetSwitch(s, c, [](TMeasurement& t, bool on) { t.SetShowLimit(on); });
}

void LimitDisplayQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.ShowLimit); });
}

// A test over no measured point is no pass: no line, 403 with the reason.
void LimitFailQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    bool failed = false;
    std::string why;
    if (!ScpiChannel::FailSaying(s, TraceRemote::LimitVerdict(t, failed, why), why)) s.ReplyBoolean(failed);
  });
}

void RippleState(TDeviceFunctions& s, const TScpiCommand& c) {
  SetSwitch(s, c, [](TMeasurement& t, bool on) { t.SetRippleTest(on); });
}

void RippleStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.RippleTest); });
}

void RippleDisplayLine(TDeviceFunctions& s, const TScpiCommand& c) {
  SetSwitch(s, c, [](TMeasurement& t, bool on) { t.SetShowRippleLimit(on); });
}

void RippleDisplayLineQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.ShowRippleLimit); });
}

void RippleFailQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    bool failed = false;
    std::string why;
    if (!ScpiChannel::FailSaying(s, TraceRemote::RippleVerdict(t, failed, why), why)) s.ReplyBoolean(failed);
  });
}

// --- tables ------------------------------------------------------------------------

void LimitData(TDeviceFunctions& s, const TScpiCommand& c) { LoadTable(s, c, TraceRemote::LimitTableFromArray); }

void LimitDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyArray(TraceRemote::LimitTableToArray(t), true); });
}

void RippleData(TDeviceFunctions& s, const TScpiCommand& c) { LoadTable(s, c, TraceRemote::RippleTableFromArray); }

void RippleDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyArray(TraceRemote::RippleTableToArray(t), true); });
}

// --- offsets ------------------------------------------------------------------------

void LimitOffsetAmplitude(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], v))) return;
  OnTrace(s, c, [&](TMeasurement& t) { t.LimitLine->SetRelativeValue(t.ValueFromRemote(v)); });
}

void LimitOffsetAmplitudeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.ValueToRemote(t.LimitLine->RelativeValue)); });
}

void LimitOffsetStimulus(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], x))) return;
  const uint32_t unit = c.Params[0].Unit;
  OnTrace(s, c, [&](TMeasurement& t) {
    // The offset in the remote unit of the axis (a time suffix gives a time).
    if (!TraceRemote::StimulusSent(t, unit, x, x)) {
      Fail(s, 107);
      return;
    }
    t.LimitLine->SetRelativeArgument(t.StimulusFromRemote(x));
  });
}

void LimitOffsetStimulusQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.StimulusToRemote(t.LimitLine->RelativeArgument)); });
}

// The amplitude offset becomes the active marker's value (204 without a
// marker; the reason queued when the marker reads no measured, finite
// value).
void LimitOffsetMarker(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    std::string why;
    ScpiChannel::FailSaying(s, TraceRemote::MarkerToLimitOffset(t, why), why);
  });
}

// --- reports --------------------------------------------------------------------------
// An empty report sends no line and queues 403 with the reason.

void LimitReportAllQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    const std::vector<double> report = TraceRemote::LimitReportAll(t);
    if (!ScpiChannel::IgnoredEmpty(s, report.empty(), "the trace has no points")) s.ReplyArray(report, false);
  });
}

void LimitReportDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    // The points of a test switched off are no report: they may be of an
    // earlier table or offset.
    const std::vector<double> failed = t.LimitTest ? TraceRemote::LimitFailStimuli(t) : std::vector<double>{};
    const char* why = !t.LimitTest ? "the limit test is off"
                      : t.FormattedData.empty() ? "the trace has no points"
                      : t.LimitLine->NoVerdict() ? "the limit test compared no measured point with a limit"
                                                 : "no point fails the limit test";
    if (!ScpiChannel::IgnoredEmpty(s, failed.empty(), why)) s.ReplyArray(failed, false);
  });
}

// No count of failing points for a test over no measured point (403).
void LimitReportPointsQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    bool failed = false;
    std::string why;
    if (!ScpiChannel::FailSaying(s, TraceRemote::LimitVerdict(t, failed, why), why))
      s.ReplyInteger(t.LimitTest ? TraceRemote::LimitFailCount(t) : 0);
  });
}

void RippleReportQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    bool failed = false;
    std::string why;
    if (!ScpiChannel::FailSaying(s, TraceRemote::RippleVerdict(t, failed, why), why))
      s.ReplyArray(TraceRemote::RippleReport(t), true);
  });
}

// --- accepted without effect --------------------------------------------------------

void RippleDisplaySelect(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  if (!Fail(s, GetInteger(c.Params[0], n))) ActiveTrace(s, c);
}

void RippleDisplaySelectQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (ActiveTrace(s, c)) s.ReplyInteger(1);
}

void RippleDisplayValue(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  if (!Fail(s, GetChoiceIndex(c.Params[0], index))) ActiveTrace(s, c);
}

void RippleDisplayValueQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (ActiveTrace(s, c)) s.ReplyString("OFF");
}

}  // namespace ScpiHandlers
