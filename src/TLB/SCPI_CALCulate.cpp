// The CALCulate subtree of one channel: the trace list, the selected trace
// with its data, data math, smoothing, conversion, electrical delay, phase
// offset and max hold, and the trace-indexed data. Markers, limits,
// fixtures and transforms have their own sources.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr const char* kTraceRange = "Trace index out of range";

constexpr TMember kCalculate[] = {
    Child("PARameter", 201, "ISCPI_CALCulate_PARameter")
        .Opt("Tr")
        .Check(TCheck::TraceOfChannel, 202, kTraceRange)
        .Into(1),
    Child("SELected", 202, "ISCPI_CALCulate_SELected"),
    Child("FSIMulator", 203, "ISCPI_CALCulate_FSIMulator"),
    Child("TRACe", 204, "ISCPI_CALCulate_TRACe").Opt("Tr").Check(TCheck::TraceOfChannel, 202, kTraceRange).Into(1),
};

constexpr TMember kParameter[] = {
    Prop("COUNt", 201, TArg::Long).Twin("CALCulate#:PARameter:COUNt"),
    Prop("DEFine", 202, TArg::Text).Twin("CALCulate#:PARameter#:DEFine"),
    Method("SELect", 203).Twin("CALCulate#:PARameter#:SELect"),
    Prop("SPORt", 204, TArg::Long).Twin("CALCulate#:PARameter#:SPORt"),
};

constexpr TMember kTrace[] = {
    Child("DATA", 201, "ISCPI_CALCulate_TRACe_DATA"),
};

// The data puts are empty members: only the getters are twins.
constexpr TMember kTraceData[] = {
    Prop("FDATa", 201, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#:TRACe#:DATA:FDATa"),
    Prop("FMEMory", 202, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#:TRACe#:DATA:FMEMory"),
    Prop("SDATa", 203, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#:TRACe#:DATA:SDATa"),
    Prop("SMEMory", 204, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#:TRACe#:DATA:SMEMory"),
};

constexpr TMember kSelected[] = {
    Prop("FORMat", 201, TArg::Text).Twin("CALCulate#[:SELected]:FORMat"),
    Child("DATA", 202, "ISCPI_CALCulate_SELected_DATA"),
    Child("LIMit", 203, "ISCPI_CALCulate_SELected_LIMit"),
    Child("MARKer", 204, "ISCPI_CALCulate_SELected_MARKer")
        .Opt("Mk")
        .Check(TCheck::Range, 203, "Marker index out of range")
        .Range(1, 16)
        .Into(1),
    Child("MATH", 205, "ISCPI_CALCulate_SELected_MATH"),
    Child("MSTatistics", 206, "ISCPI_CALCulate_SELected_MSTatistics"),
    Child("SMOothing", 207, "ISCPI_CALCulate_SELected_SMOothing"),
    Child("RLIMit", 208, "ISCPI_CALCulate_SELected_RLIMit"),
    Child("CORRection", 209, "ISCPI_CALCulate_SELected_CORRection"),
    Child("FILTer", 210, "ISCPI_CALCulate_SELected_FILTer"),
    Child("FUNCtion", 211, "ISCPI_CALCulate_SELected_FUNCtion"),
    Child("TRANsform", 212, "ISCPI_CALCulate_SELected_TRANsform"),
    Child("CONVersion", 213, "ISCPI_CALCulate_SELected_CONVersion"),
    Child("MAXHold", 214, "ISCPI_CALCulate_SELected_MAXhold"),
};

constexpr TMember kSelectedData[] = {
    Prop("FDATa", 201, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#[:SELected]:DATA:FDATa"),
    Prop("FMEMory", 202, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#[:SELected]:DATA:FMEMory"),
    Prop("SDATa", 203, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#[:SELected]:DATA:SDATa"),
    Prop("SMEMory", 204, TArg::Variant).DispExPut().TwinGetOnly("CALCulate#[:SELected]:DATA:SMEMory"),
};

constexpr TMember kMath[] = {
    Prop("FUNCtion", 201, TArg::Text).Twin("CALCulate#[:SELected]:MATH:FUNCtion"),
    Method("MEMorize", 202).Twin("CALCulate#[:SELected]:MATH:MEMorize"),
    Method("DELete", 203).DispEx(),
};

constexpr TMember kSmoothing[] = {
    Prop("APERture", 201, TArg::Double).Twin("CALCulate#[:SELected]:SMOothing:APERture"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:SMOothing[:STATe]"),
};

constexpr TMember kConversion[] = {
    Prop("FUNCtion", 201, TArg::Text).Twin("CALCulate#[:SELected]:CONVersion:FUNCtion"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:CONVersion[:STATe]"),
};

constexpr TMember kCorrection[] = {
    Child("EDELay", 201, "ISCPI_CALCulate_SELected_CORRection_EDELay"),
    Child("OFFSet", 202, "ISCPI_CALCulate_SELected_CORRection_OFFSet"),
};

constexpr TMember kDelay[] = {
    Prop("TIME", 201, TArg::Double).Twin("CALCulate#[:SELected]:CORRection:EDELay:TIME"),
};

constexpr TMember kOffset[] = {
    Prop("PHASe", 201, TArg::Double).Twin("CALCulate#[:SELected]:CORRection:OFFSet:PHASe"),
};

constexpr TMember kMaxHold[] = {
    Prop("STATe", 201, TArg::Bool),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate", kCalculate),
    Interface("ISCPI_CALCulate_PARameter", kParameter),
    Interface("ISCPI_CALCulate_TRACe", kTrace),
    Interface("ISCPI_CALCulate_TRACe_DATA", kTraceData),
    Interface("ISCPI_CALCulate_SELected", kSelected),
    Interface("ISCPI_CALCulate_SELected_DATA", kSelectedData),
    Interface("ISCPI_CALCulate_SELected_MATH", kMath),
    Interface("ISCPI_CALCulate_SELected_SMOothing", kSmoothing),
    Interface("ISCPI_CALCulate_SELected_CONVersion", kConversion),
    Interface("ISCPI_CALCulate_SELected_CORRection", kCorrection),
    Interface("ISCPI_CALCulate_SELected_CORRection_EDELay", kDelay),
    Interface("ISCPI_CALCulate_SELected_CORRection_OFFSet", kOffset),
    Interface("ISCPI_CALCulate_SELected_MAXhold", kMaxHold, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeCALCulate = Subtree(kInterfaces);

}  // namespace ovra::tlb
