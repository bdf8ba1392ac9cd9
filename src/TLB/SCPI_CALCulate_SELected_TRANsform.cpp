// The time-domain transform and gating objects below CALCulate:SELected,
// acting on the channel's active trace.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kTransform[] = {
    Child("TIME", 201, "ISCPI_CALCulate_SELected_TRANsform_TIME"),
    Child("DISTance", 202, "ISCPI_CALCulate_SELected_TRANsform_DISTance"),
    Prop("KWINdow", 203, TArg::Text),
};

constexpr TMember kTime[] = {
    Prop("CENTer", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:CENTer"),
    Child("IMPulse", 202, "ISCPI_CALCulate_SELected_TRANsform_TIME_IMPulse"),
    Prop("KBESsel", 203, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:KBESsel"),
    Method("LPFRequency", 204).Twin("CALCulate#[:SELected]:TRANsform:TIME:LPFRequency"),
    Prop("SPAN", 205, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:SPAN"),
    Prop("STARt", 206, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STARt"),
    Prop("STATe", 207, TArg::Bool).TwinGetOnly("CALCulate#[:SELected]:TRANsform:TIME:STATe"),
    Child("STEP", 208, "ISCPI_CALCulate_SELected_TRANsform_TIME_STEP"),
    Prop("STIMulus", 209, TArg::Text).Twin("CALCulate#[:SELected]:TRANsform:TIME:STIMulus"),
    Prop("STOP", 210, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STOP"),
    Prop("TYPE", 211, TArg::Text).Twin("CALCulate#[:SELected]:TRANsform:TIME[:TYPE]"),
};

constexpr TMember kImpulse[] = {
    Prop("WIDTh", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:IMPulse:WIDTh"),
};

constexpr TMember kStep[] = {
    Prop("RTIMe", 201, TArg::Double).Twin("CALCulate#[:SELected]:TRANsform:TIME:STEP:RTIMe"),
};

constexpr TMember kDistance[] = {
    Prop("MINimum", 201, TArg::Double).DispEx(),
    Prop("CENTer", 202, TArg::Double).DispEx(),
    Prop("SPAN", 203, TArg::Double).DispEx(),
    Prop("MAXimum", 204, TArg::Double).DispEx(),
    Prop("UNIT", 205, TArg::Text).DispEx().Twin("CALCulate#[:SELected]:TRANsform:TIME:UNIT"),
};

constexpr TMember kFilter[] = {
    Child("GATE", 201, "ISCPI_CALCulate_SELected_FILTer_GATE"),
};

constexpr TMember kGate[] = {
    Child("TIME", 201, "ISCPI_CALCulate_SELected_FILTer_GATE_TIME"),
};

constexpr TMember kGateTime[] = {
    Prop("CENTer", 201, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:CENTer"),
    Prop("SHAPe", 202, TArg::Text).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:SHAPe"),
    Prop("SPAN", 203, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:SPAN"),
    Prop("STARt", 204, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STARt"),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STATe"),
    Prop("STOP", 206, TArg::Double).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME:STOP"),
    Prop("TYPE", 207, TArg::Text).Twin("CALCulate#[:SELected]:FILTer[:GATE]:TIME[:TYPE]"),
};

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

extern const TSubtree SubtreeCALCulateTransform = Subtree(kInterfaces);

}  // namespace ovra::tlb
