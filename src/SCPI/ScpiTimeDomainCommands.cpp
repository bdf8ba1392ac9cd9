// The time-domain transform and gate commands on the active trace of a
// channel. A bare range value is in the trace's distance unit (seconds,
// metres or feet), a bare impulse width or step rise time in nanoseconds;
// a value with a time suffix is a time whatever the unit.
#include <string>

#include "SCPI/ScpiAnalysisHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TraceRemoteSteps.h"
#include "trace/Measurement.h"

namespace {

using ScpiChannel::Fail;

// The first suffix is the channel number. A null result means a check did not pass, and OnTrace
// below turns it into doing nothing.
TMeasurement* ActiveTrace(TDeviceFunctions& s, const TScpiCommand& c) {
  return ScpiChannel::CheckedActiveTrace(s, c.Suffixes[0]);
}
using TraceRemote::TTimeRange;

// Runs f on the checked active trace, and does not run it when there is none, so a setter then
// changes nothing and a query sends no reply. f is called before OnTrace returns, which is why the
// callers can capture their locals by reference.
template <class F>
void OnTrace(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  if (TMeasurement* t = ActiveTrace(s, c)) f(*t);
}

// The parameter is read before the trace is looked up, so a bad Boolean ends the command before
// the channel suffix is checked.
template <class F>
void SetSwitch(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  OnTrace(s, c, [&](TMeasurement& t) { f(t, on); });
}

// Turns the position of the parsed choice into the text at the same position of the table. The
// table must therefore keep the order of the command's choice list: with GateType's table, index 1
// hands over "NOTC". N is deduced from the table, so the bound follows when an entry is added.
template <size_t N, class F>
void SetChoice(TDeviceFunctions& s, const TScpiCommand& c, const char* const (&texts)[N], F f) {
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  // An index outside the table ends the command with no error queued here; with the four gate
  // shapes, 4 would be dropped.
  if (index < 0 || static_cast<size_t>(index) >= N) return;
  OnTrace(s, c, [&](TMeasurement& t) { f(t, std::string(texts[index])); });
}

// The range value a command code names; false for another code.
bool RangeOfCode(int32_t code, TTimeRange& which) {
  // Each value has two neighbouring codes, 408 and 409 both giving TransformCenter, for example.
  // TimeRange and TimeRangeQuery both look their code up here, so a code bound to either of them
  // needs a case or the handler returns silently.
  switch (code) {
    case 347: case 348: which = TTimeRange::GateCenter; return true;
    case 351: case 352: which = TTimeRange::GateSpan; return true;
    case 353: case 354: which = TTimeRange::GateStart; return true;
    case 357: case 358: which = TTimeRange::GateStop; return true;
    case 408: case 409: which = TTimeRange::TransformCenter; return true;
    case 415: case 416: which = TTimeRange::TransformSpan; return true;
    case 417: case 418: which = TTimeRange::TransformStart; return true;
    case 425: case 426: which = TTimeRange::TransformStop; return true;
    default: return false;
  }
}

}  // namespace

namespace ScpiHandlers {

// --- ranges -------------------------------------------------------------------------

void TimeRange(TDeviceFunctions& s, const TScpiCommand& c) {
  TTimeRange which{};
  // An unlisted code leaves before the parameter is read, with neither an error nor a change.
  if (!RangeOfCode(c.Code, which)) return;
  double x = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], x))) return;
  // The suffix is kept beside the number because the number alone does not tell a time from a
  // distance. The conversion waits until the trace is found, since a bare value depends on that
  // trace's unit.
  const uint32_t unit = c.Params[0].Unit;
  OnTrace(s, c, [&](TMeasurement& t) { TraceRemote::SetTimeRange(t, which, TraceRemote::TimeRangeSent(t, unit, x)); });
}

void TimeRangeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TTimeRange which{};
  if (!RangeOfCode(c.Code, which)) return;
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(TraceRemote::GetTimeRange(t, which)); });
}

// --- gate -----------------------------------------------------------------------------

void GateState(TDeviceFunctions& s, const TScpiCommand& c) {
  // Switching the gate can be refused, so its status and reason text go to FailSaying, unlike the
  // plain setters below.
  SetSwitch(s, c, [&](TMeasurement& t, bool on) {
    std::string why;
    ScpiChannel::FailSaying(s, TraceRemote::SwitchGate(t, on, why), why);
  });
}

void GateStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.EnableGating); });
}

void GateShape(TDeviceFunctions& s, const TScpiCommand& c) {
  // Index 0 is "MAX" and index 3 is "MIN"; reordering the entries would silently select another
  // shape.
  static constexpr const char* kTexts[] = {"MAX", "WIDE", "NORM", "MIN"};
  SetChoice(s, c, kTexts, [](TMeasurement& t, const std::string& text) { t.SetGatingShapeMnemonic(text); });
}

void GateShapeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetGatingShapeMnemonic()); });
}

void GateType(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"BPAS", "NOTC"};
  SetChoice(s, c, kTexts, [](TMeasurement& t, const std::string& text) { t.SetGatingTypeMnemonic(text); });
}

void GateTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetGatingTypeMnemonic()); });
}

// --- transform --------------------------------------------------------------------

void TransformState(TDeviceFunctions& s, const TScpiCommand& c) {
  SetSwitch(s, c, [&](TMeasurement& t, bool on) {
    std::string why;
    ScpiChannel::FailSaying(s, TraceRemote::SwitchTransform(t, on, why), why);
  });
}

void TransformStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.EnableTransform); });
}

void TransformType(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"BPAS", "LPAS"};
  SetChoice(s, c, kTexts, [](TMeasurement& t, const std::string& text) { t.SetResponseTypeMnemonic(text); });
}

void TransformTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetResponseTypeMnemonic()); });
}

void TransformStimulus(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"IMP", "STEP"};
  SetChoice(s, c, kTexts, [](TMeasurement& t, const std::string& text) { t.SetLowPassStimulusMnemonic(text); });
}

void TransformStimulusQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetLowPassStimulusMnemonic()); });
}

// The unit chosen here also decides how TimeRange reads a bare number, so a client should send it
// before ranges without a suffix.
void TransformUnit(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"SECond", "METers", "FEET"};
  SetChoice(s, c, kTexts, [](TMeasurement& t, const std::string& text) { t.SetMetricSystemMnemonic(text); });
}

void TransformUnitQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetMetricSystemMnemonic()); });
}

// No range is checked here; the parsed number goes to SetBeta as it is.
void TransformKaiserBeta(TDeviceFunctions& s, const TScpiCommand& c) {
  double beta = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], beta))) return;
  OnTrace(s, c, [&](TMeasurement& t) { t.SetBeta(beta); });
}

void TransformKaiserBetaQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.Beta); });
}

void TransformImpulseWidth(TDeviceFunctions& s, const TScpiCommand& c) {
  double width = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], width))) return;
  // For example, 5 ns arrives as 5e-9 and becomes 5, while a bare 5 is already in nanoseconds and
  // stays 5.
  if (c.Params[0].Unit == kUnitS) width *= 1e9;  // a time with its suffix: seconds
  OnTrace(s, c, [&](TMeasurement& t) { TraceRemote::SetImpulseWidthNs(t, width); });
}

// The answer is in nanoseconds even if the width was sent with a time suffix.
void TransformImpulseWidthQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(TraceRemote::GetImpulseWidthNs(t)); });
}

// Takes no parameter: the trace works out the frequency setting by itself.
void TransformLowPassFrequency(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { t.SetLowPassFrequency(); });
}

}  // namespace ScpiHandlers
