// The SENSe subtree of one channel: averaging, IF bandwidth, frequency
// range, segment table, sweep, reference oscillator and the channel data.
// The correction branch has its own sources.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kSense[] = {
    Child("AVERage", 201, "ISCPI_SENSe_AVERage"),
    Child("BANDwidth", 202, "ISCPI_SENSe_BANDwidth"),
    Child("CORRection", 203, "ISCPI_SENSe_CORRection"),
    Child("FREQuency", 204, "ISCPI_SENSe_FREQuency"),
    Child("SEGMent", 205, "ISCPI_SENSe_SEGMent"),
    Child("SWEep", 206, "ISCPI_SENSe_SWEep"),
    Child("ROSCillator", 207, "ISCPI_SENSe_ROSCillator"),
    Child("DATA", 208, "ISCPI_SENSe_DATA"),
};

constexpr TMember kAverage[] = {
    Method("CLEar", 201).Twin("SENSe#:AVERage:CLEar"),
    Prop("COUNt", 202, TArg::Long).Twin("SENSe#:AVERage:COUNt"),
    Prop("STATe", 203, TArg::Bool).Twin("SENSe#:AVERage[:STATe]"),
    Get("CURRent", 204, TArg::Long),
};

constexpr TMember kBandwidth[] = {
    Prop("RESolution", 201, TArg::Double).Twin("SENSe#:BANDwidth[:RESolution]"),
};

constexpr TMember kFrequency[] = {
    Prop("CENTer", 201, TArg::Double).Twin("SENSe#:FREQuency:CENTer"),
    Prop("CW", 202, TArg::Double).Twin("SENSe#:FREQuency[:CW]"),
    Get("DATA", 203, TArg::Variant).Twin("SENSe#:FREQuency:DATA"),
    Prop("SPAN", 204, TArg::Double).Twin("SENSe#:FREQuency:SPAN"),
    Prop("STARt", 205, TArg::Double).Twin("SENSe#:FREQuency:STARt"),
    Prop("STOP", 206, TArg::Double).Twin("SENSe#:FREQuency:STOP"),
};

constexpr TMember kSegment[] = {
    Prop("DATA", 201, TArg::Variant).Twin("SENSe#:SEGMent:DATA"),
};

constexpr TMember kSweep[] = {
    Prop("POINts", 201, TArg::Long).Twin("SENSe#:SWEep:POINts"),
    Prop("TYPE", 202, TArg::Text).Twin("SENSe#:SWEep:TYPE"),
    Child("POINt", 204, "ISCPI_SENSe_SWEep_POINt"),
    Child("REVerse", 205, "ISCPI_SENSe_SWEep_REVerse"),
};

constexpr TMember kSweepPoint[] = {
    Prop("TIME", 201, TArg::Double).Twin("SENSe#:SWEep:POINt:TIME"),
};

constexpr TMember kSweepReverse[] = {
    Prop("STATe", 201, TArg::Bool).DispEx(),
};

constexpr TMember kOscillator[] = {
    Prop("SOURce", 201, TArg::Text).Twin("SENSe#:ROSCillator:SOURce"),
};

constexpr TMember kData[] = {
    Get("RAWData", 201, TArg::Variant).Arg("Str", TArg::Text),
    Get("CORData", 202, TArg::Variant).Arg("Str", TArg::Text),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SENSe", kSense),
    Interface("ISCPI_SENSe_AVERage", kAverage),
    Interface("ISCPI_SENSe_BANDwidth", kBandwidth),
    Interface("ISCPI_SENSe_FREQuency", kFrequency),
    Interface("ISCPI_SENSe_SEGMent", kSegment),
    Interface("ISCPI_SENSe_SWEep", kSweep),
    Interface("ISCPI_SENSe_SWEep_POINt", kSweepPoint),
    Interface("ISCPI_SENSe_SWEep_REVerse", kSweepReverse, kClassCreatable),
    Interface("ISCPI_SENSe_ROSCillator", kOscillator),
    Interface("ISCPI_SENSe_DATA", kData, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeSENSe = Subtree(kInterfaces);

}  // namespace ovra::tlb
