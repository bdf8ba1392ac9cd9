// The sweep stimulus, frequency offset and source power commands: they set
// and read a channel's sweep model, which applies every limit itself, so
// no handler clamps a value; a changed stimulus rebuilds the channel's
// grid and restarts its sweep through the model's events.
#include <algorithm>
#include <string>

#include "SCPI/ScpiChannelHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/ScannerDM.h"
#include "trace/MeasureList.h"

using ScpiChannel::CheckedRange;
using ScpiChannel::Fail;

namespace ScpiChannel {

TScanner* Scanner() {
  if (!ScannerModule || !ScannerModule->Scanner) return nullptr;
  return dynamic_cast<TScanner*>(ScannerModule->Scanner);
}

TMultyRange* CheckedRange(TDeviceFunctions& s, uint32_t channelSuffix) {
  if (Fail(s, s.CheckChannelIndex(channelSuffix))) return nullptr;
  TMultyRange* r = RemoteSteps::ChannelRange(s.ChannelIndex);
  if (!r) Fail(s, 201);
  return r;
}

TMeasureList* CheckedTraces(TDeviceFunctions& s, uint32_t channelSuffix) {
  if (Fail(s, s.CheckChannelIndex(channelSuffix))) return nullptr;
  TMeasureList* l = RemoteSteps::ChannelTraces(s.ChannelIndex);
  if (!l || l->Count() == 0) {
    Fail(s, 201);
    return nullptr;
  }
  return l;
}

TMeasurement* CheckedActiveTrace(TDeviceFunctions& s, uint32_t channelSuffix) {
  TMeasureList* l = CheckedTraces(s, channelSuffix);
  return l ? l->GetActive() : nullptr;
}

TMeasurement* CheckedTrace(TDeviceFunctions& s, uint32_t channelSuffix, uint32_t traceSuffix) {
  TMeasureList* l = CheckedTraces(s, channelSuffix);
  if (!l || Fail(s, s.CheckTraceIndex(traceSuffix))) return nullptr;
  TMeasurement* t = RemoteSteps::TraceAt(s.ChannelIndex, s.TraceIndex);
  if (!t) Fail(s, 202);
  return t;
}

bool ReadNumberList(const ScpiParameter& p, std::vector<double>& values) {
  const int32_t n = GetListValues(p, values);
  TListItem item;
  return GetListItem(p, n, item) == 177;
}

std::string StringText(const ScpiParameter& p) {
  std::string text;
  GetFitText(p, text);
  return text;
}

bool ReadFileName(TDeviceFunctions& s, const ScpiParameter& p, std::string& name) {
  std::string why;
  return !FailSaying(s, GetFileName(p, name, why), why);
}

}  // namespace ScpiChannel

namespace {

using TRangeSetter = void (TMultyRange::*)(double);

// A value marked MIN/MAX (-1e100 and +1e100), scaled into the model's unit
// and handed to the setter; the model clamps it.
void SetScaled(TDeviceFunctions& s, const TScpiCommand& c, TRangeSetter set, double scale) {
  double v = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], v))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) (r->*set)(v * scale);
}

template <class Get>
void ReplyScaled(TDeviceFunctions& s, const TScpiCommand& c, Get&& get) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyReal(get(*r));
}

// A command accepted after its parameter and index checks, changing
// nothing; the parameter getter is chosen by the descriptor's kind.
bool AcceptChecked(TDeviceFunctions& s, const TScpiCommand& c, bool port) {
  const ScpiParameter& p = c.Params[0];
  if (p.Kind == kParamBoolean) {
    bool on = false;
    if (Fail(s, GetBoolean(p, on))) return false;
  } else if (p.Kind == kParamNumeric) {
    const ParameterDescriptor& d = CommandTable[c.Code].Params[0];
    double x = 0.0;
    int32_t n = 0;
    // Numbers with a unit (Hz) are real values, the others counts.
    if (Fail(s, d.Numeric.DefaultKind != kUnitNone || c.Code == 536 || c.Code == 538 ? GetReal(p, x)
                                                                                     : GetInteger(p, n)))
      return false;
  }
  if (!CheckedRange(s, c.Suffixes[0])) return false;
  return !port || !Fail(s, s.CheckPortIndex(c.Suffixes[1]));
}

}  // namespace

namespace ScpiHandlers {

// --- Averaging -------------------------------------------------------------------------------

void AverageClear(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!CheckedRange(s, c.Suffixes[0])) return;
  if (TScanner* scanner = ScpiChannel::Scanner()) scanner->RestartAveraging();
}

void AverageCount(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  if (Fail(s, GetUnsigned(c.Params[0], n))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetAverageFactor(static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX)));
}

void AverageCountQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyUnsigned(static_cast<uint32_t>(std::max(r->AverageFactor, 0)));
}

void Average(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetAverageEnabled(on);
}

void AverageQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyBoolean(r->AverageEnabled);
}

// --- IF bandwidth ------------------------------------------------------------------------------

void Bandwidth(TDeviceFunctions& s, const TScpiCommand& c) {
  double hz = 0.0;
  if (Fail(s, GetNumericOrMinMax(c.Params[0], hz))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetIFBandwidth(RemoteSteps::IFBandwidthFromRemote(hz));
}

void BandwidthQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return double(r.CommonIFBW); });
}

// --- Frequency range ---------------------------------------------------------------------------

void FrequencyCenter(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetCenterFrequency, 1e-6); }
void FrequencyCenterQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.GetCenterFrequency() * 1e6; });
}
void FrequencyCw(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetFixedFrequency, 1e-6); }
void FrequencyCwQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.FixedFreq * 1e6; });
}
void FrequencySpan(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetSpan, 1e-6); }
void FrequencySpanQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.GetSpan() * 1e6; });
}
void FrequencyStart(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetStartFrequency, 1e-6); }
void FrequencyStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.MinFrequency * 1e6; });
}
void FrequencyStop(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetStopFrequency, 1e-6); }
void FrequencyStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.MaxFrequency * 1e6; });
}

void FrequencyDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyArray(RemoteSteps::StimulusFrequencies(*r), true);
}

// --- Segment table -------------------------------------------------------------------------------

void SegmentData(TDeviceFunctions& s, const TScpiCommand& c) {
  std::vector<double> values;
  const bool numbers = ScpiChannel::ReadNumberList(c.Params[0], values);
  TMultyRange* r = CheckedRange(s, c.Suffixes[0]);
  if (!r) return;
  // A range item makes no segment record.
  Fail(s, numbers ? RemoteSteps::SegmentTableFromList(*r, values) : 215);
}

void SegmentDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyArray(RemoteSteps::SegmentTableToList(*r), true);
}

// --- Sweep ------------------------------------------------------------------------------------------

void SweepPoints(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  if (Fail(s, GetUnsigned(c.Params[0], n))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetPointCount(static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX)));
}

void SweepPointsQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyUnsigned(static_cast<uint32_t>(std::max(r->NPoints, 0)));
}

void SweepType(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTypes[] = {"LIN", "LOG", "SEGM"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TMultyRange* r = CheckedRange(s, c.Suffixes[0]);
  if (r && index >= 0 && index <= 2) r->SetSweepModeText(kTypes[index]);
}

void SweepTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // The fixed-list and power sweeps have no text: no reply, and -403.
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyString(r->GetSweepModeText());
}

void SweepPointTime(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetCommonDelay, 1000.0); }
void SweepPointTimeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.CommonDelay * 0.001; });
}

// --- Reference oscillator (instrument-wide; the suffix is not checked) ---------------------------

void ReferenceSource(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kSources[] = {"INT", "EXT"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TScanner* scanner = ScpiChannel::Scanner();
  if (scanner && index >= 0 && index <= 1) scanner->SetReferenceSourceText(kSources[index]);
}

void ReferenceSourceQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = ScpiChannel::Scanner();
  s.ReplyString(scanner ? scanner->GetReferenceSourceText() : std::string("INT"));
}

// --- Frequency offset ------------------------------------------------------------------------------

void OffsetSetting(TDeviceFunctions& s, const TScpiCommand& c) { AcceptChecked(s, c, false); }
void OffsetPortSetting(TDeviceFunctions& s, const TScpiCommand& c) { AcceptChecked(s, c, true); }

void OffsetQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // The channel's own frequency offset state (set in the setup dialogs).
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyBoolean(r->FOMState);
}

void OffsetFixedQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!CheckedRange(s, c.Suffixes[0])) return;
  switch (c.Code) {
    case 547: s.ReplyInteger(1); break;     // ADJust:PORT?
    case 549: s.ReplyReal(0.0); break;      // ADJust:VALue?
    case 554: s.ReplyInteger(0); break;     // ADJust:CONTinuous:PERiod?
    default: s.ReplyBoolean(false); break;  // ADJust[:STATe]?, ADJust:CONTinuous[:STATe]?
  }
}

void OffsetPortFixedQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!CheckedRange(s, c.Suffixes[0]) || Fail(s, s.CheckPortIndex(c.Suffixes[1]))) return;
  s.ReplyReal(c.Code == 541 ? 0.0 : 1.0);  // OFFSet? 0; DIVisor? and MULTiplier? 1
}

void OffsetPortDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // Checked, and answered with nothing at all.
  if (CheckedRange(s, c.Suffixes[0])) Fail(s, s.CheckPortIndex(c.Suffixes[1]));
}

void OffsetPortStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TMultyRange* r = CheckedRange(s, c.Suffixes[0]);
  if (r && !Fail(s, s.CheckPortIndex(c.Suffixes[1]))) s.ReplyReal(RemoteSteps::PortStartFrequency(*r, s.PortIndex));
}

void OffsetPortStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TMultyRange* r = CheckedRange(s, c.Suffixes[0]);
  if (r && !Fail(s, s.CheckPortIndex(c.Suffixes[1]))) s.ReplyReal(RemoteSteps::PortStopFrequency(*r, s.PortIndex));
}

// --- Source power ------------------------------------------------------------------------------------

void PowerLevel(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetOutputPower, 1.0); }
void PowerLevelQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.OutputPower; });
}
void PowerSlope(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetPowerSlope, 1.0); }
void PowerSlopeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.PowerSlope; });
}
void PowerStart(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetStartPower, 1.0); }
void PowerStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.MinPower; });
}
void PowerStop(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetStopPower, 1.0); }
void PowerStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.MaxPower; });
}
void PowerCenter(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetCenterPower, 1.0); }
void PowerCenterQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.GetCenterPower(); });
}
void PowerSpan(TDeviceFunctions& s, const TScpiCommand& c) { SetScaled(s, c, &TMultyRange::SetPowerSpan, 1.0); }
void PowerSpanQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyScaled(s, c, [](const TMultyRange& r) { return r.GetPowerSpan(); });
}

void PowerSlopeState(TDeviceFunctions& s, const TScpiCommand& c) { AcceptChecked(s, c, false); }
void PowerSlopeStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedRange(s, c.Suffixes[0])) s.ReplyBoolean(true);
}

void PowerLevelState(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kStates[] = {"HIGH", "LOW", "ROFF"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  // Instrument-wide; the suffix only goes through the channel check.
  if (!CheckedRange(s, c.Suffixes[0])) return;
  TScanner* scanner = ScpiChannel::Scanner();
  if (scanner && index >= 0 && index <= 2) scanner->SetPowerLevelText(kStates[index]);
}

void PowerLevelStateQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = ScpiChannel::Scanner();
  s.ReplyString(scanner ? scanner->GetPowerLevelText() : std::string("HIGH"));
}

void PortPowerCorrection(TDeviceFunctions& s, const TScpiCommand& c) {
  // STATe reads its boolean; COLLect has no parameter; DATA's list is not read.
  if (c.Params[0].Kind == kParamBoolean) {
    bool on = false;
    if (Fail(s, GetBoolean(c.Params[0], on))) return;
  }
  if (CheckedRange(s, c.Suffixes[0])) Fail(s, s.CheckPortIndex(c.Suffixes[1]));
}

void PortPowerCorrectionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedRange(s, c.Suffixes[0]) && !Fail(s, s.CheckPortIndex(c.Suffixes[1]))) s.ReplyBoolean(true);
}

void PortPowerCorrectionDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // Checked, and answered with nothing at all.
  if (CheckedRange(s, c.Suffixes[0])) Fail(s, s.CheckPortIndex(c.Suffixes[1]));
}

}  // namespace ScpiHandlers
