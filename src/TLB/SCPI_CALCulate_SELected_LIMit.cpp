// The limit and ripple objects below CALCulate:SELected: tables, tests,
// lines, offsets and reports of the channel's active trace.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kLimit[] = {
    Get("FAIL", 202, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit:FAIL"),
    Prop("STATe", 203, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit[:STATe]"),
    Child("DISPlay", 204, "ISCPI_CALCulate_SELected_LIMit_DISPlay"),
    Child("REPort", 205, "ISCPI_CALCulate_SELected_LIMit_REPort"),
    Child("OFFSet", 206, "ISCPI_CALCulate_SELected_LIMit_OFFSet"),
    Prop("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:DATA"),
};

constexpr TMember kLimitDisplay[] = {
    Prop("STATe", 201, TArg::Bool).Twin("CALCulate#[:SELected]:LIMit:DISPlay[:STATe]"),
};

constexpr TMember kLimitReport[] = {
    Get("ALL", 201, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:REPort:ALL"),
    Get("DATA", 202, TArg::Variant).Twin("CALCulate#[:SELected]:LIMit:REPort[:DATA]"),
    Get("POINts", 203, TArg::Long).Twin("CALCulate#[:SELected]:LIMit:REPort:POINts"),
};

constexpr TMember kLimitOffset[] = {
    Prop("AMPLitude", 201, TArg::Double).Twin("CALCulate#[:SELected]:LIMit:OFFSet:AMPLitude"),
    Method("MARKer", 202),
    Prop("STIMulus", 203, TArg::Double).Twin("CALCulate#[:SELected]:LIMit:OFFSet:STIMulus"),
};

constexpr TMember kRipple[] = {
    Prop("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:RLIMit:DATA"),
    Child("DISPlay", 202, "ISCPI_CALCulate_SELected_RLIMit_DISPlay"),
    Get("FAIL", 203, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit:FAIL"),
    Child("REPort", 204, "ISCPI_CALCulate_SELected_RLIMit_REPort"),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit[:STATe]"),
};

constexpr TMember kRippleDisplay[] = {
    Prop("LINE", 201, TArg::Bool).Twin("CALCulate#[:SELected]:RLIMit:DISPlay:LINE"),
    Prop("SELect", 202, TArg::Long),
    Prop("Value", 203, TArg::Text),
};

constexpr TMember kRippleReport[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:RLIMit:REPort[:DATA]"),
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
