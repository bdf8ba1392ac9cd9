// The SOURce subtree of one channel: output power, slope, power sweep
// range, the instrument-wide output level, and the port power correction
// objects.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kSource[] = {
    Child("POWer", 201, "ISCPI_SOURce_POWer"),
};

constexpr TMember kPower[] = {
    Prop("CENTer", 201, TArg::Double).Twin("SOURce#:POWer:CENTer"),
    Child("LEVel", 202, "ISCPI_SOURce_POWer_LEVel"),
    Prop("SPAN", 203, TArg::Double).Twin("SOURce#:POWer:SPAN"),
    Prop("STARt", 204, TArg::Double).Twin("SOURce#:POWer:STARt"),
    Prop("STOP", 205, TArg::Double).Twin("SOURce#:POWer:STOP"),
    Child("PORT", 206, "ISCPI_SOURce_POWer_PORT")
        .Opt("Pt")
        .Check(TCheck::Range, 114, "Header suffix out of range")
        .Range(1, 2)
        .Into(1),
};

constexpr TMember kLevel[] = {
    Child("IMMediate", 201, "ISCPI_SOURce_POWer_LEVel_IMMediate"),
    Child("SLOPe", 202, "ISCPI_SOURce_POWer_LEVel_SLOPe"),
    Prop("STATe", 203, TArg::Text).DispEx().Twin("SOURce#:POWer[:LEV]:STATe"),
};

constexpr TMember kLevelImmediate[] = {
    Prop("AMPLitude", 201, TArg::Double).Twin("SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]"),
};

constexpr TMember kLevelSlope[] = {
    Prop("DATA", 201, TArg::Double).Twin("SOURce#:POWer[:LEVel]:SLOPe[:DATA]"),
};

constexpr TMember kPort[] = {
    Child("CORRection", 201, "ISCPI_SOURce_POWer_PORT_CORRection"),
};

constexpr TMember kPortCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SOURce#:POWer:PORT#:CORRection[:STATe]"),
    Child("COLLect", 202, "ISCPI_SOURce_POWer_PORT_CORRection_COLLect"),
    Prop("DATA", 203, TArg::Variant).Twin("SOURce#:POWer:PORT#:CORRection:DATA"),
};

constexpr TMember kPortCollect[] = {
    Method("ACQuire", 201).Twin("SOURce#:POWer:PORT#:CORRection:COLLect[:ACQuire]"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SOURce", kSource),
    Interface("ISCPI_SOURce_POWer", kPower),
    Interface("ISCPI_SOURce_POWer_LEVel", kLevel),
    Interface("ISCPI_SOURce_POWer_LEVel_IMMediate", kLevelImmediate),
    Interface("ISCPI_SOURce_POWer_LEVel_SLOPe", kLevelSlope),
    Interface("ISCPI_SOURce_POWer_PORT", kPort),
    Interface("ISCPI_SOURce_POWer_PORT_CORRection", kPortCorrection),
    Interface("ISCPI_SOURce_POWer_PORT_CORRection_COLLect", kPortCollect),
};

}  // namespace

extern const TSubtree SubtreeSOURce = Subtree(kInterfaces);

}  // namespace ovra::tlb
