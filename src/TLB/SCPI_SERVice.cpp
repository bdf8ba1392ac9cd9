// The SERVice subtree: channel, trace, port, point and frequency limits.
#include "SCPI/RemoteFileSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "hardware/DeviceDM.h"

namespace ovra::tlb {

namespace {

// The active channel, whatever channel the object holds.
void ActiveChannel(TCall& c) { c.ReturnLong(RemoteSteps::ActiveChannelIndex() + 1); }
// Answers both counts, channels and traces per channel, so changing it for one changes the other.
void Sixteen(TCall& c) { c.ReturnLong(16); }
void One(TCall& c) { c.ReturnLong(1); }
// Unlike ActiveChannel, this uses the channel the object holds; the active trace's index from 0
// becomes a number from 1.
void ActiveTraceOfChannel(TCall& c) { c.ReturnLong(ChannelView(c).Traces().ActiveIndex() + 1); }
// Without a device object the limit falls back to 16001 points, so the query still answers.
void Points(TCall& c) { c.ReturnLong(Device ? Device->MaxPoints : 16001); }
// The device functions give figures a million times smaller than the answer: 8000 is returned as
// 8e9.
void MaxFrequency(TCall& c) { c.ReturnDouble(GetDeviceMaxFrequency() * 1e6); }
void MinFrequency(TCall& c) { c.ReturnDouble(GetDeviceMinFrequency() * 1e6); }

// The optional channel number is checked, then stored in index 0 for the objects below.
constexpr TMember kService[] = {
    Child("CHANnel", 201, "ISCPI_SERVice_CHANnel")
        .Opt("Ch")
        .Check(TCheck::Channel, 114, "Header suffix out of range")
        .Into(0),
    Child("PORT", 202, "ISCPI_SERVice_PORT"),
    Child("SWEEp", 203, "ISCPI_SERVice_SWEep"),
};

constexpr TMember kChannel[] = {
    Child("TRACe", 201, "ISCPI_SERVice_CHANnel_TRACe"),
    Get("ACTive", 202, TArg::Long).Twin("SERVice:CHANnel:ACTive").Bind(ActiveChannel),
    Get("COUNt", 203, TArg::Long).Twin("SERVice:CHANnel:COUNt").Bind(Sixteen),
};

// Only ACTive depends on the channel, hence the suffix in its text header; COUNt is the same for
// every channel.
constexpr TMember kChannelTrace[] = {
    Get("ACTive", 201, TArg::Long).Twin("SERVice:CHANnel#:TRACe:ACTive").Bind(ActiveTraceOfChannel),
    Get("COUNt", 202, TArg::Long).Twin("SERVice:CHANnel:TRACe:COUNt").Bind(Sixteen),
};

constexpr TMember kPort[] = {
    Get("COUNt", 201, TArg::Long).Twin("SERVice:PORT:COUNt").Bind(One),
};

constexpr TMember kSweep[] = {
    Child("FREQuency", 201, "ISCPI_SERVice_SWEep_FREQuency"),
    Get("POINts", 202, TArg::Long).Twin("SERVice:SWEep:POINts").Bind(Points),
};

constexpr TMember kSweepFrequency[] = {
    Get("MAXimum", 201, TArg::Double).Twin("SERVice:SWEep:FREQuency:MAXimum").Bind(MaxFrequency),
    Get("MINimum", 202, TArg::Double).Twin("SERVice:SWEep:FREQuency:MINimum").Bind(MinFrequency),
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

// Without extern this const object would have internal linkage and could not be used from another
// source file.
extern const TSubtree SubtreeSERVice = Subtree(kInterfaces);

}  // namespace ovra::tlb
