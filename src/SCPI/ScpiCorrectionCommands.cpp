// The user correction, error coefficient, port extension and cable
// commands of a channel.
#include <algorithm>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/ScpiCalibrationHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "trace/Measurement.h"

using ScpiCalibration::CheckedCalibr;
using ScpiCalibration::ReadNumber;
using ScpiChannel::CheckedRange;
using ScpiChannel::Fail;

namespace {

constexpr int32_t kExecutionError = 200;
constexpr int32_t kSuffixOutOfRange = 114;
constexpr int32_t kParameterError = 220;

// The channel window after the channel check; null after queueing 201.
TRangeView* CheckedView(TDeviceFunctions& s, uint32_t channelSuffix) {
  if (Fail(s, s.CheckChannelIndex(channelSuffix))) return nullptr;
  TRangeView* v = RemoteSteps::ChannelView(s.ChannelIndex);
  if (!v) Fail(s, 201);
  return v;
}

// The error-term name, the checked pair and the channel's store of a
// COEFficient command (114 for a port outside 1..16, 222 for a port the
// program lacks, 220 for a pair that does not fit the term, the last two
// with the reason); null after queueing the error.
TCalibr* CheckedCoefficientPair(TDeviceFunctions& s, const TScpiCommand& c, TErrorTermName& term, int32_t& r,
                                int32_t& src) {
  int32_t index = 0;
  int64_t a = 0, b = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index)) || Fail(s, ReadNumber(c.Params[1], a)) ||
      Fail(s, ReadNumber(c.Params[2], b)))
    return nullptr;
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  if (!store) return nullptr;
  // The choice list "ER|ED|ES|ET|EX|EL" is in the order of TErrorTermName.
  term = static_cast<TErrorTermName>(std::clamp(index, 0, 5));
  std::string why;
  const int32_t fault = RemoteSteps::ErrorTermPairFault(term, a, b, &why);
  if (fault == kSuffixOutOfRange) {
    Fail(s, kSuffixOutOfRange);
    return nullptr;
  }
  if (ScpiChannel::FailSaying(s, fault, why)) return nullptr;
  s.FirstPortIndex = static_cast<int32_t>(a - 1);
  s.PortIndex = static_cast<int32_t>(b - 1);
  r = s.FirstPortIndex;
  src = s.PortIndex;
  return store;
}

// The port of "PORT#" (114 outside 1..16, 222 with the reason for a port
// the program lacks) and, for the loss-point codes, the loss point of the
// last suffix (222 unless 1 or 2).
TMultyRange* CheckedExtensionPort(TDeviceFunctions& s, const TScpiCommand& c, bool lossPoint, int32_t& point) {
  TMultyRange* range = CheckedRange(s, c.Suffixes[0]);
  if (!range || Fail(s, s.CheckPortIndex(c.Suffixes[1])) || !ScpiChannel::CheckedProgramPort(s, c.Suffixes[1]))
    return nullptr;
  point = 0;
  if (lossPoint && Fail(s, RemoteSteps::LossPointFromNumber(c.Suffixes[2], point))) return nullptr;
  return range;
}

RemoteSteps::TExtensionValue ExtensionValueOf(int32_t code) {
  using RemoteSteps::TExtensionValue;
  switch (code) {
    case 288: case 289: return TExtensionValue::Frequency;
    case 292: case 293: return TExtensionValue::LossAtDC;
    case 294: case 295: return TExtensionValue::Loss;
    default: return TExtensionValue::Time;
  }
}

bool HasLossPoint(RemoteSteps::TExtensionValue v) {
  return v == RemoteSteps::TExtensionValue::Loss || v == RemoteSteps::TExtensionValue::Frequency;
}

RemoteSteps::TCableValue CableValueOf(int32_t code) {
  using RemoteSteps::TCableValue;
  switch (code) {
    case 570: case 571: return TCableValue::Frequency;
    case 572: case 573: return TCableValue::Loss;
    default: return TCableValue::VelocityFactor;
  }
}

}  // namespace

namespace ScpiHandlers {

// --- Correction state and kinds -------------------------------------------------------

// The switch is instrument-wide: the suffix only has to name a channel.
void CorrectionState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (CheckedCalibr(s, c.Suffixes[0])) RemoteSteps::SetCorrectionOn(on);
}

void CorrectionStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedCalibr(s, c.Suffixes[0])) s.ReplyBoolean(RemoteSteps::CorrectionOn());
}

void CorrectionClear(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedCalibr(s, c.Suffixes[0])) RemoteSteps::ClearChannelCalibration(s.ChannelIndex);
}

void CorrectionTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  if (!store) return;
  TMeasurement* trace = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  if (trace) s.ReplyString(RemoteSteps::TraceCalibrationText(*store, *trace));
}

void CorrectionInformationQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  for (const ScpiParameter& p : c.Params) {
    if (p.Kind != kParamNumeric) continue;
    double x = 0.0;
    if (Fail(s, GetReal(p, x))) return;
  }
  Fail(s, kExecutionError);
}

// --- Error coefficients -------------------------------------------------------------------

// A list of another length than the channel's points is refused with both
// counts, and nothing is kept.
void Coefficients(TDeviceFunctions& s, const TScpiCommand& c) {
  TErrorTermName term{};
  int32_t r = 0, src = 0;
  TCalibr* store = CheckedCoefficientPair(s, c, term, r, src);
  if (!store) return;
  TMultyRange* range = RemoteSteps::ChannelRange(s.ChannelIndex);
  if (!range) {
    Fail(s, 201);
    return;
  }
  // Plain numbers only, as every list of values.
  std::vector<double> values;
  if (!ScpiChannel::ReadNumberList(c.Params[3], values)) {
    Fail(s, kParameterError);
    return;
  }
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::WriteCoefficientTable(*store, *range, term, r, src, values, why), why);
}

// Always ASCII, whatever FORMat:DATA holds. The term written and not yet
// saved where there is one, else the correction's; a pair with neither
// answers nothing, and 403 says why.
void CoefficientsQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TErrorTermName term{};
  int32_t r = 0, src = 0;
  TCalibr* store = CheckedCoefficientPair(s, c, term, r, src);
  if (!store) return;
  std::vector<double> values;
  std::string why;
  RemoteSteps::ErrorTermToList(*store, term, r, src, values, why);
  if (values.empty())
    ScpiChannel::FailSaying(s, 403, why);
  else
    s.ReplyArray(values, false);
}

// The correction of the current pair from the terms written for it, or
// from its measured standards; a refusal queues -200 naming what is
// missing, and the rest of the line still runs.
void CoefficientSave(TDeviceFunctions& s, const TScpiCommand& c) {
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  if (!store) return;
  TMultyRange* range = RemoteSteps::ChannelRange(s.ChannelIndex);
  if (!range) {
    Fail(s, 201);
    return;
  }
  std::string message;
  s.HandlerStatus = RemoteSteps::SaveCoefficients(*store, *range, message);
  if (s.HandlerStatus) s.PushError(s.HandlerStatus, message);
}

// --- Port extension ---------------------------------------------------------------------------

void ExtensionState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetPortExtensionEnabled(on);
}

void ExtensionStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyBoolean(r->PortExtensionsEnabled);
}

void ExtensionValue(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (Fail(s, GetReal(c.Params[0], v))) return;
  const auto what = ExtensionValueOf(c.Code);
  int32_t point = 0;
  if (TMultyRange* r = CheckedExtensionPort(s, c, HasLossPoint(what), point))
    RemoteSteps::SetExtensionValue(*r, s.PortIndex, what, v, point);
}

void ExtensionValueQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  const auto what = ExtensionValueOf(c.Code);
  int32_t point = 0;
  if (TMultyRange* r = CheckedExtensionPort(s, c, HasLossPoint(what), point))
    s.ReplyReal(RemoteSteps::GetExtensionValue(*r, s.PortIndex, what, point));
}

void ExtensionInclude(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  int32_t point = 0;
  if (TMultyRange* r = CheckedExtensionPort(s, c, true, point))
    RemoteSteps::SetExtensionLossIncluded(*r, s.PortIndex, point, on);
}

void ExtensionIncludeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t point = 0;
  if (TMultyRange* r = CheckedExtensionPort(s, c, true, point))
    s.ReplyBoolean(RemoteSteps::GetExtensionLossIncluded(*r, s.PortIndex, point));
}

// --- Cable settings of the distance read-out ----------------------------------------------

void CableValue(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (Fail(s, GetReal(c.Params[0], v))) return;
  if (TRangeView* view = CheckedView(s, c.Suffixes[0])) RemoteSteps::SetCableValue(*view, CableValueOf(c.Code), v);
}

void CableValueQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* view = CheckedView(s, c.Suffixes[0])) s.ReplyReal(RemoteSteps::GetCableValue(*view, CableValueOf(c.Code)));
}

void CableState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TRangeView* view = CheckedView(s, c.Suffixes[0])) view->SetEnableCableLoss(on);
}

void CableStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* view = CheckedView(s, c.Suffixes[0])) s.ReplyBoolean(view->EnableCableLoss);
}

}  // namespace ScpiHandlers
