// The limit and ripple objects below CALCulate:SELected: tables, tests,
// lines, offsets and reports of the channel's active trace, found anew on
// every call. Tables cross as arrays of doubles in the layouts of their
// text twins and are loaded by the same steps (SCPI/TraceRemoteSteps.h):
// every count, length and type code is checked before the table is
// touched, so a refused table (214 "Invalid limit data") stays as it was.
#include <span>
#include <string>
#include <vector>

#include "SCPI/TraceRemoteSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "trace/LimitLine.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

using TLoad = int32_t (*)(TMeasurement&, std::span<const double>);

template <TLoad Load>
void TablePut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  if (Load(t, values) == TraceRemote::kInvalidLimitData) OVRA_ABORT("Invalid limit data", 214);
}

// A test that compared no measured point is no pass: the verdicts and the
// reports of its results fail with the reason.
bool LimitFailed(TCall& c) {
  bool failed = false;
  std::string why;
  RaiseRemoteStep(TraceRemote::LimitVerdict(SelectedTrace(c), failed, why), why);
  return failed;
}
bool RippleFailed(TCall& c) {
  bool failed = false;
  std::string why;
  RaiseRemoteStep(TraceRemote::RippleVerdict(SelectedTrace(c), failed, why), why);
  return failed;
}

// --- limit test ------------------------------------------------------------------------------
void LimitFail(TCall& c) { c.ReturnBool(LimitFailed(c)); }
void LimitStateGet(TCall& c) { c.ReturnBool(SelectedTrace(c).LimitTest); }
void LimitStatePut(TCall& c) { SelectedTrace(c).SetLimitTest(c.ValueBool()); }
void LimitDataGet(TCall& c) { c.ReturnDoubles(TraceRemote::LimitTableToArray(SelectedTrace(c))); }
void LimitLineGet(TCall& c) { c.ReturnBool(SelectedTrace(c).ShowLimit); }
void LimitLinePut(TCall& c) { SelectedTrace(c).SetShowLimit(c.ValueBool()); }
void ReportAll(TCall& c) { c.ReturnDoubles(TraceRemote::LimitReportAll(SelectedTrace(c))); }
// An empty array when no point fails.
void ReportData(TCall& c) {
  LimitFailed(c);
  c.ReturnDoubles(TraceRemote::LimitFailStimuli(SelectedTrace(c)));
}
void ReportPoints(TCall& c) {
  LimitFailed(c);
  c.ReturnLong(TraceRemote::LimitFailCount(SelectedTrace(c)));
}
// Offsets are stored without limits.
void AmplitudeGet(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  c.ReturnDouble(t.ValueToRemote(t.LimitLine->RelativeValue));
}
void AmplitudePut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  t.LimitLine->SetRelativeValue(t.ValueFromRemote(c.ValueDouble()));
}
void StimulusGet(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  c.ReturnDouble(t.StimulusToRemote(t.LimitLine->RelativeArgument));
}
void StimulusPut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  t.LimitLine->SetRelativeArgument(t.StimulusFromRemote(c.ValueDouble()));
}
// The amplitude offset becomes the active marker's value; refused without
// a marker, or with the reason when the marker reads no measured, finite
// value.
void OffsetMarker(TCall& c) {
  std::string why;
  const int32_t err = TraceRemote::MarkerToLimitOffset(SelectedTrace(c), why);
  if (err == TraceRemote::kMarkerNotActive) OVRA_ABORT("Marker is not active", 204);
  if (err) OVRA_ABORT(why, err);
}

// --- ripple test -----------------------------------------------------------------------------
void RippleDataGet(TCall& c) { c.ReturnDoubles(TraceRemote::RippleTableToArray(SelectedTrace(c))); }
void RippleFail(TCall& c) { c.ReturnBool(RippleFailed(c)); }
void RippleStateGet(TCall& c) { c.ReturnBool(SelectedTrace(c).RippleTest); }
void RippleStatePut(TCall& c) { SelectedTrace(c).SetRippleTest(c.ValueBool()); }
void RippleLineGet(TCall& c) { c.ReturnBool(SelectedTrace(c).ShowRippleLimit); }
void RippleLinePut(TCall& c) { SelectedTrace(c).SetShowRippleLimit(c.ValueBool()); }
// The ripple value display has no settings: SELect reads 1 as its text
// twin answers, Value reads an empty text; the puts do nothing.
void SelectGet(TCall& c) {
  SelectedTrace(c);
  c.ReturnLong(1);
}
void ValueGet(TCall& c) {
  SelectedTrace(c);
  c.ReturnText("");
}
void Ignore(TCall& c) { SelectedTrace(c); }
void RippleReport(TCall& c) {
  RippleFailed(c);
  c.ReturnDoubles(TraceRemote::RippleReport(SelectedTrace(c)));
}

constexpr TMember kLimit[] = {
    Get("FAIL", 202, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit:FAIL").Bind(LimitFail),
    Prop("STATe", 203, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit[:STATe]").Bind(LimitStateGet, LimitStatePut),
    Child("DISPlay", 204, "ISCPI_CALCulate_SELected_LIMit_DISPlay"),
    Child("REPort", 205, "ISCPI_CALCulate_SELected_LIMit_REPort"),
    Child("OFFSet", 206, "ISCPI_CALCulate_SELected_LIMit_OFFSet"),
    Prop("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:DATA").Bind(LimitDataGet, TablePut<TraceRemote::LimitTableFromArray>),
};

constexpr TMember kLimitDisplay[] = {
    Prop("STATe", 201, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit:DISPlay[:STATe]").Bind(LimitLineGet, LimitLinePut),
};

constexpr TMember kLimitReport[] = {
    Get("ALL", 201, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:REPort:ALL").Bind(ReportAll),
    Get("DATA", 202, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:REPort[:DATA]").Bind(ReportData),
    Get("POINts", 203, TArg::Long).Twin("CALCulate#[:SELected]:LIMit:REPort:POINts").Bind(ReportPoints),
};

constexpr TMember kLimitOffset[] = {
    Prop("AMPLitude", 201, TArg::Double).Twin("CALCulate#[:SELected]:LIMit:OFFSet:AMPLitude").Bind(AmplitudeGet, AmplitudePut),
    Method("MARKer", 202).Twin("CALCulate#[:SELected]:LIMit:OFFSet:MARKer").Bind(OffsetMarker),
    Prop("STIMulus", 203, TArg::Double).Twin("CALCulate#[:SELected]:LIMit:OFFSet:STIMulus").Bind(StimulusGet, StimulusPut),
};

constexpr TMember kRipple[] = {
    Prop("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:RLIMit:DATA").Bind(RippleDataGet, TablePut<TraceRemote::RippleTableFromArray>),
    Child("DISPlay", 202, "ISCPI_CALCulate_SELected_RLIMit_DISPlay"),
    Get("FAIL", 203, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit:FAIL").Bind(RippleFail),
    Child("REPort", 204, "ISCPI_CALCulate_SELected_RLIMit_REPort"),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit[:STATe]").Bind(RippleStateGet, RippleStatePut),
};

constexpr TMember kRippleDisplay[] = {
    Prop("LINE", 201, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit:DISPlay:LINE").Bind(RippleLineGet, RippleLinePut),
    Prop("SELect", 202, TArg::Long).Bind(SelectGet, Ignore),
    Prop("Value", 203, TArg::Text).Bind(ValueGet, Ignore),
};

constexpr TMember kRippleReport[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:RLIMit:REPort[:DATA]").Bind(RippleReport),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate_SELected_LIMit", kLimit),
    Interface("ISCPI_CALCulate_SELected_LIMit_DISPlay", kLimitDisplay),
    Interface("ISCPI_CALCulate_SELected_LIMit_REPort", kLimitReport),
    Interface("ISCPI_CALCulate_SELected_LIMit_OFFSet", kLimitOffset),
    Interface("ISCPI_CALCulate_SELected_RLIMit", kRipple),
    Interface("ISCPI_CALCulate_SELected_RLIMit_DISPlay", kRippleDisplay),
    Interface("ISCPI_CALCulate_SELected_RLIMit_REPort", kRippleReport),
};

}  // namespace

extern const TSubtree SubtreeCALCulateLimits = Subtree(kInterfaces);

}  // namespace ovra::tlb
