// The time-domain transform and gating objects below CALCulate:SELected,
// acting on the channel's active trace at the moment of each call. Ranges
// cross in the trace's remote unit (seconds, or one-way metres or feet
// through the channel's velocity factor) by the steps of the text twins
// (SCPI/TraceRemoteSteps.h); the DISTance object's range members are the
// transform range in that same unit. Texts go to the model's mnemonic
// setters unchanged: the gate shape, the gate type and the unit refuse
// text they do not know (218, 219, 224); the window, the stimulus and the
// response type are refused here with 224 naming what they take.
#include <string>

#include "SCPI/TraceRemoteSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

using TraceRemote::TTimeRange;

// The range is a template argument, not a run-time one, because Bind takes plain handlers that
// receive only the call. Each instantiation is a separate function, such as
// RangeGet<TTimeRange::GateStop>.
template <TTimeRange Which>
void RangeGet(TCall& c) {
  c.ReturnDouble(TraceRemote::GetTimeRange(SelectedTrace(c), Which));
}
// Passes the client's number on unconverted; SetTimeRange does the unit work, so converting here
// as well would apply it twice.
template <TTimeRange Which>
void RangePut(TCall& c) {
  TraceRemote::SetTimeRange(SelectedTrace(c), Which, c.ValueDouble());
}

// Reads the window as the model's mnemonic. BetaGet gives the numeric setting next to it, which is
// a member of its own.
void WindowGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetWindowShapeMnemonic()); }
void WindowPut(TCall& c) {
  // The text is checked before the trace is looked up, so a wrong word is refused without touching
  // the trace.
  RequireOneOf(c.ValueText(), {"MIN", "NORM", "MAX"});
  SelectedTrace(c).SetWindowShapeMnemonic(c.ValueText());
}
void BetaGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).Beta); }
// Clamped to 0..13 and rounded to three decimals by the model.
void BetaPut(TCall& c) { SelectedTrace(c).SetBeta(c.ValueDouble()); }
// An action without a value: the trace works out and applies the setting itself.
void LowPassFrequency(TCall& c) { SelectedTrace(c).SetLowPassFrequency(); }
void TransformStateGet(TCall& c) { c.ReturnBool(SelectedTrace(c).EnableTransform); }
// Switches the transform as the text command does.
void TransformStatePut(TCall& c) {
  // Filled by the step when the switch is refused, then raised with its code. Calling a plain
  // setter instead would lose that reason.
  std::string why;
  RaiseRemoteStep(TraceRemote::SwitchTransform(SelectedTrace(c), c.ValueBool(), why), why);
}
void StimulusGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetLowPassStimulusMnemonic()); }
void StimulusPut(TCall& c) {
  // Only these two words get through; the setter is reached after the check, so a refused text
  // leaves the earlier stimulus in place.
  RequireOneOf(c.ValueText(), {"IMP", "STEP"});
  SelectedTrace(c).SetLowPassStimulusMnemonic(c.ValueText());
}
void ResponseGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetResponseTypeMnemonic()); }
void ResponsePut(TCall& c) {
  // Chooses between band pass and low pass. As with the stimulus, the check has to come before the
  // setter.
  RequireOneOf(c.ValueText(), {"BPAS", "LPAS"});
  SelectedTrace(c).SetResponseTypeMnemonic(c.ValueText());
}
// Impulse width and step rise time, in nanoseconds.
void WidthGet(TCall& c) { c.ReturnDouble(TraceRemote::GetImpulseWidthNs(SelectedTrace(c))); }
// Serves both IMPulse:WIDTh and STEP:RTIMe, so a write to one also changes what the other reads.
// The unit differs from the range members: 2.5 ns is sent as 2.5 here, but as 2.5e-9 to a range
// that crosses in seconds.
void WidthPut(TCall& c) { TraceRemote::SetImpulseWidthNs(SelectedTrace(c), c.ValueDouble()); }
void UnitGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetMetricSystemMnemonic()); }
// No RequireOneOf here, because the setter itself refuses unknown text with an error. The gate
// shape and gate type puts rely on the same behaviour.
void UnitPut(TCall& c) { SelectedTrace(c).SetMetricSystemMnemonic(c.ValueText()); }
void GateShapeGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetGatingShapeMnemonic()); }
void GateShapePut(TCall& c) { SelectedTrace(c).SetGatingShapeMnemonic(c.ValueText()); }
// Reads the trace's flag directly, while the put goes through a step that may refuse.
void GateStateGet(TCall& c) { c.ReturnBool(SelectedTrace(c).EnableGating); }
// Switches the gate as the text command does.
void GateStatePut(TCall& c) {
  // Same pattern as TransformStatePut: the code and the reason travel together to RaiseRemoteStep.
  std::string why;
  RaiseRemoteStep(TraceRemote::SwitchGate(SelectedTrace(c), c.ValueBool(), why), why);
}
void GateTypeGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetGatingTypeMnemonic()); }
void GateTypePut(TCall& c) { SelectedTrace(c).SetGatingTypeMnemonic(c.ValueText()); }


// KWINdow is the one bound member at this level and has no text twin; everything else sits under
// TIME or DISTance.
constexpr TMember kTransform[] = {
    Child("TIME", 201, "ISCPI_CALCulate_SELected_TRANsform_TIME"),
    Child("DISTance", 202, "ISCPI_CALCulate_SELected_TRANsform_DISTance"),
    Prop("KWINdow", 203, TArg::Text).Bind(WindowGet, WindowPut),
};

// The four range members are views of one transform range. They share the templates above and
// differ only in the argument, so a row with the wrong argument would compile and quietly act on
// another edge.
constexpr TMember kTime[] = {
    Prop("CENTer", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:CENTer").Bind(RangeGet<TTimeRange::TransformCenter>, RangePut<TTimeRange::TransformCenter>),
    Child("IMPulse", 202, "ISCPI_CALCulate_SELected_TRANsform_TIME_IMPulse"),
    Prop("KBESsel", 203, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:KBESsel").Bind(BetaGet, BetaPut),
    Method("LPFRequency", 204).Twin("CALCulate#[:SELected]:TRANsform:TIME:LPFRequency").Bind(LowPassFrequency),
    Prop("SPAN", 205, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:SPAN").Bind(RangeGet<TTimeRange::TransformSpan>, RangePut<TTimeRange::TransformSpan>),
    Prop("STARt", 206, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STARt").Bind(RangeGet<TTimeRange::TransformStart>, RangePut<TTimeRange::TransformStart>),
    Prop("STATe", 207, TArg::Bool).Twin("CALCulate#[:SELected]:TRANsform:TIME:STATe").Bind(TransformStateGet, TransformStatePut),
    Child("STEP", 208, "ISCPI_CALCulate_SELected_TRANsform_TIME_STEP"),
    Prop("STIMulus", 209, TArg::Text).Twin("CALCulate#[:SELected]:TRANsform:TIME:STIMulus").Bind(StimulusGet, StimulusPut),
    Prop("STOP", 210, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STOP").Bind(RangeGet<TTimeRange::TransformStop>, RangePut<TTimeRange::TransformStop>),
    Prop("TYPE", 211, TArg::Text).Twin("CALCulate#[:SELected]:TRANsform:TIME[:TYPE]").Bind(ResponseGet, ResponsePut),
};

constexpr TMember kImpulse[] = {
    Prop("WIDTh", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:IMPulse:WIDTh").Bind(WidthGet, WidthPut),
};

// Bound to the same handlers as kImpulse: one stored width stands behind both names.
constexpr TMember kStep[] = {
    Prop("RTIMe", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STEP:RTIMe").Bind(WidthGet, WidthPut),
};

// MINimum and MAXimum are the transform's start and stop, so a write to MINimum also shows in
// TIME's STARt. The range rows have no text twins of their own; UNIT has one, found under TIME in
// the text tree.
constexpr TMember kDistance[] = {
    Prop("MINimum", 201, TArg::Double).DispEx().Bind(RangeGet<TTimeRange::TransformStart>, RangePut<TTimeRange::TransformStart>),
    Prop("CENTer", 202, TArg::Double).DispEx().Bind(RangeGet<TTimeRange::TransformCenter>, RangePut<TTimeRange::TransformCenter>),
    Prop("SPAN", 203, TArg::Double).DispEx().Bind(RangeGet<TTimeRange::TransformSpan>, RangePut<TTimeRange::TransformSpan>),
    Prop("MAXimum", 204, TArg::Double).DispEx().Bind(RangeGet<TTimeRange::TransformStop>, RangePut<TTimeRange::TransformStop>),
    Prop("UNIT", 205, TArg::Text).DispEx().Twin("CALCulate#[:SELected]:TRANsform:TIME:UNIT").Bind(UnitGet, UnitPut),
};

// FILTer and GATE hold nothing but the next level. The text commands may leave out GATE, but an
// object client has to pass through it.
constexpr TMember kFilter[] = {
    Child("GATE", 201, "ISCPI_CALCulate_SELected_FILTer_GATE"),
};

constexpr TMember kGate[] = {
    Child("TIME", 201, "ISCPI_CALCulate_SELected_FILTer_GATE_TIME"),
};

// Mirrors the TIME table with the gate's own range arguments, so moving the gate does not go
// through the transform range members.
constexpr TMember kGateTime[] = {
    Prop("CENTer", 201, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:CENTer").Bind(RangeGet<TTimeRange::GateCenter>, RangePut<TTimeRange::GateCenter>),
    Prop("SHAPe", 202, TArg::Text).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:SHAPe").Bind(GateShapeGet, GateShapePut),
    Prop("SPAN", 203, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:SPAN").Bind(RangeGet<TTimeRange::GateSpan>, RangePut<TTimeRange::GateSpan>),
    Prop("STARt", 204, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STARt").Bind(RangeGet<TTimeRange::GateStart>, RangePut<TTimeRange::GateStart>),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STATe").Bind(GateStateGet, GateStatePut),
    Prop("STOP", 206, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STOP").Bind(RangeGet<TTimeRange::GateStop>, RangePut<TTimeRange::GateStop>),
    Prop("TYPE", 207, TArg::Text).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME[:TYPE]").Bind(GateTypeGet, GateTypePut),
};

// Each string must match the one in the Child row that leads to it. TRANsform and FILTer are the
// two tops, named by no Child row above.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate_SELected_TRANsform", kTransform),
    Interface("ISCPI_CALCulate_SELected_TRANsform_TIME", kTime),
    Interface("ISCPI_CALCulate_SELected_TRANsform_TIME_IMPulse", kImpulse),
    Interface("ISCPI_CALCulate_SELected_TRANsform_TIME_STEP", kStep),
    Interface("ISCPI_CALCulate_SELected_TRANsform_DISTance", kDistance),
    Interface("ISCPI_CALCulate_SELected_FILTer", kFilter),
    Interface("ISCPI_CALCulate_SELected_FILTer_GATE", kGate),
    Interface("ISCPI_CALCulate_SELected_FILTer_GATE_TIME", kGateTime),
};

}  // namespace

// Without extern the const would be private to this translation unit and could not be linked from
// elsewhere.
extern const TSubtree SubtreeCALCulateTransform = Subtree(kInterfaces);

}  // namespace ovra::tlb
