// The SYSTem subtree: preset, remote state, beeper, system correction,
// clock, window, temperature, standby and ripple avoidance. The three
// SYSTem:COMMunicate interfaces are declared only: no member returns them.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kSystem[] = {
    Method("PRESet", 201).Twin("SYSTem:PRESet"),
    Method("LOCal", 202).Twin("SYSTem:LOCal"),
    Method("REMote", 203).Twin("SYSTem:REMote"),
    Method("RWLock", 204).Twin("SYSTem:RWLock"),
    Child("BEEPer", 205, "ISCPI_SYSTem_BEEPer"),
    Child("CORRection", 206, "ISCPI_SYSTem_CORRection"),
    Prop("DATE", 207, TArg::Variant).Twin("SYSTem:DATE"),
    Prop("TIME", 208, TArg::Variant).Twin("SYSTem:TIME"),
    Method("HIDE", 211).Twin("SYSTem:HIDE"),
    Method("SHOW", 212).Twin("SYSTem:SHOW"),
    Method("TERMinate", 213),
    Child("TEMPerature", 209, "ISCPI_SYSTem_TEMPerature"),
    Prop("STANdby", 210, TArg::Bool),
    Child("ARIPple", 214, "ISCPI_SYSTem_ARIPple"),
};

constexpr TMember kBeeper[] = {
    Child("COMPlete", 201, "ISCPI_SYSTem_BEEPer_COMPlete"),
    Child("WARNing", 202, "ISCPI_SYSTem_BEEPer_WARNing"),
};

constexpr TMember kBeeperComplete[] = {
    Method("IMMediate", 201).Twin("SYSTem:BEEPer:COMPlete:IMMediate"),
    Prop("STATe", 202, TArg::Bool).Twin("SYSTem:BEEPer:COMPlete:STATe"),
};

constexpr TMember kBeeperWarning[] = {
    Method("IMMediate", 201).Twin("SYSTem:BEEPer:WARNing:IMMediate"),
    Prop("STATe", 202, TArg::Bool).Twin("SYSTem:BEEPer:WARNing:STATe"),
};

constexpr TMember kCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SYSTem:CORRection[:STATe]"),
};

constexpr TMember kTemperature[] = {
    Get("SENSor", 201, TArg::Double).Opt("Idx").DispExGet().Twin("SYSTem:TEMPerature:SENSor"),
};

constexpr TMember kRipple[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SYSTem:ARIPple[:STATe]"),
};

constexpr TMember kCommunicate[] = {
    Child("ECAL", 201, "ISCPI_SYSTem_COMMunicate_ECAL"),
};

constexpr TMember kCommunicateEcal[] = {
    Child("TEMPerature", 201, "ISCPI_SYSTem_COMMunicate_ECAL_TEMPerature"),
    Prop("IMPedance", 202, TArg::Text).Arg("ePt", TArg::Long).Twin("SYSTem:COMMunicate:ECAL:IMPedance"),
    Method("THRU", 203).Arg("ePt1", TArg::Long).Arg("ePt2", TArg::Long).Twin("SYSTem:COMMunicate:ECAL:THRU"),
};

constexpr TMember kCommunicateTemperature[] = {
    Get("SENSor", 201, TArg::Double).Twin("SYSTem:COMMunicate:ECAL:TEMPerature:SENSor"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SYSTem", kSystem),
    Interface("ISCPI_SYSTem_BEEPer", kBeeper),
    Interface("ISCPI_SYSTem_BEEPer_COMPlete", kBeeperComplete),
    Interface("ISCPI_SYSTem_BEEPer_WARNing", kBeeperWarning),
    Interface("ISCPI_SYSTem_CORRection", kCorrection),
    Interface("ISCPI_SYSTem_TEMPerature", kTemperature),
    Interface("ISCPI_SYSTem_ARIPple", kRipple, kClassCreatable),
    Interface("ISCPI_SYSTem_COMMunicate", kCommunicate, kDeclaredOnly),
    Interface("ISCPI_SYSTem_COMMunicate_ECAL", kCommunicateEcal, kDeclaredOnly),
    Interface("ISCPI_SYSTem_COMMunicate_ECAL_TEMPerature", kCommunicateTemperature, kDeclaredOnly),
};

}  // namespace

extern const TSubtree SubtreeSYSTem = Subtree(kInterfaces);

}  // namespace ovra::tlb
