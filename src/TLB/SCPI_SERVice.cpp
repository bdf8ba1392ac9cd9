// The SERVice subtree: channel, trace, port, point and frequency limits.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kService[] = {
    Child("CHANnel", 201, "ISCPI_SERVice_CHANnel")
        .Opt("Ch")
        .Check(TCheck::Channel, 114, "Header suffix out of range")
        .Into(0),
    Child("PORT", 202, "ISCPI_SERVice_PORT"),
    Child("SWEep", 203, "ISCPI_SERVice_SWEep"),
};

constexpr TMember kChannel[] = {
    Child("TRACe", 201, "ISCPI_SERVice_CHANnel_TRACe"),
    Get("ACTive", 202, TArg::Long).Twin("SERVice:CHANnel:ACTive"),
    Get("COUNt", 203, TArg::Long).Twin("SERVice:CHANnel:COUNt"),
};

constexpr TMember kChannelTrace[] = {
    Get("ACTive", 201, TArg::Long).Twin("SERVice:CHANnel#:TRACe:ACTive"),
    Get("COUNt", 202, TArg::Long).Twin("SERVice:CHANnel:TRACe:COUNt"),
};

constexpr TMember kPort[] = {
    Get("COUNt", 201, TArg::Long).Twin("SERVice:PORT:COUNt"),
};

constexpr TMember kSweep[] = {
    Child("FREQuency", 201, "ISCPI_SERVice_SWEep_FREQuency"),
    Get("POINts", 202, TArg::Long).Twin("SERVice:SWEep:POINts"),
};

constexpr TMember kSweepFrequency[] = {
    Get("MAXimum", 201, TArg::Double).Twin("SERVice:SWEep:FREQuency:MAXimum"),
    Get("MINimum", 202, TArg::Double).Twin("SERVice:SWEep:FREQuency:MINimum"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SERVice", kService),
    Interface("ISCPI_SERVice_CHANnel", kChannel),
    Interface("ISCPI_SERVice_CHANnel_TRACe", kChannelTrace),
    Interface("ISCPI_SERVice_PORT", kPort),
    Interface("ISCPI_SERVice_SWEep", kSweep),
    Interface("ISCPI_SERVice_SWEep_FREQuency", kSweepFrequency),
};

}  // namespace

extern const TSubtree SubtreeSERVice = Subtree(kInterfaces);

}  // namespace ovra::tlb
