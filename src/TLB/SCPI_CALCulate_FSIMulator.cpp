// The fixture simulator objects below CALCulate: de-embedding and port
// matching networks from Touchstone files, and the port impedance
// conversion. The objects below the PORT getters hold the port in their
// second index; a port the instrument lacks is refused by their members
// (222 with the reason), as on the text road.
//
// A file name goes through the remote file-name rule (a bare name from the
// FixtureSim folder, ".s2p" added); a name leading out of the program's
// folder is refused with 224, a file that is missing with 256 "File name
// not found" naming it, one that holds no usable network with 200 and the
// reader's reason; the port keeps its network.
#include "SCPI/RemoteChannelSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "channel/Range.h"

namespace ovra::tlb {

namespace {

// Any port number gives an object; each member checks the port against
// the instrument.
constexpr TMember PortGetter(DISPID id, const char* childInterface) {
  return Child("PORT", id, childInterface).Opt("Pt").Into(1);
}

// The object's port, through the one check of a port against the
// instrument (222 with the reason for a port the program lacks).
int32_t Port(const TCall& c) {
  RequireProgramPort(int64_t{c.Index(1)} + 1);
  return c.Index(1);
}

void DeembedStateGet(TCall& c) { c.ReturnBool(ChannelRange(c).GetDeembedEnabled(Port(c))); }
void DeembedStatePut(TCall& c) {
  RunRemoteStep(RemoteSteps::SwitchFixtureNetwork, ChannelRange(c), Port(c), false, c.ValueBool());
}
void DeembedFileGet(TCall& c) { c.ReturnText(ChannelRange(c).GetDeembedFile(Port(c))); }
void DeembedFilePut(TCall& c) {
  RunRemoteStep(RemoteSteps::LoadFixtureNetwork, ChannelRange(c), Port(c), false, c.ValueFileName());
}
void EmbedStateGet(TCall& c) { c.ReturnBool(ChannelRange(c).GetEmbedEnabled(Port(c))); }
void EmbedStatePut(TCall& c) {
  RunRemoteStep(RemoteSteps::SwitchFixtureNetwork, ChannelRange(c), Port(c), true, c.ValueBool());
}
void EmbedFileGet(TCall& c) { c.ReturnText(ChannelRange(c).GetEmbedFile(Port(c))); }
void EmbedFilePut(TCall& c) {
  RunRemoteStep(RemoteSteps::LoadFixtureNetwork, ChannelRange(c), Port(c), true, c.ValueFileName());
}
void ConversionGet(TCall& c) { c.ReturnBool(ChannelRange(c).ZConvEnabled); }
void ConversionPut(TCall& c) { ChannelRange(c).SetZConversionEnabled(c.ValueBool()); }
// Kept within 0.001..10000 ohm by the model.
void Z0Get(TCall& c) { c.ReturnDouble(ChannelRange(c).GetPortZ0(Port(c))); }
void Z0Put(TCall& c) { ChannelRange(c).SetPortZ0(Port(c), c.ValueDouble()); }

constexpr TMember kSimulator[] = {
    Child("SENDed", 201, "ISCPI_CALCulate_FSIMulator_SENDed"),
};

constexpr TMember kSended[] = {
    Child("DEEMbed", 201, "ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed"),
    Child("PMCircuit", 202, "ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit"),
    Child("ZCONversion", 203, "ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion"),
};

constexpr TMember kDeembed[] = {
    PortGetter(201, "ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed_PORT"),
};

constexpr TMember kDeembedPort[] = {
    Child("USER", 201, "ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed_PORT_USER"),
    Prop("STATe", 202, TArg::Bool)
        .Twin("CALCulate#:FSIMulator:SENDed:DEEMbed:PORT#:STATe")
        .Bind(DeembedStateGet, DeembedStatePut),
};

constexpr TMember kDeembedUser[] = {
    Prop("FILename", 201, TArg::Text)
        .Twin("CALCulate#:FSIMulator:SENDed:DEEMbed:PORT#:USER:FILename")
        .Bind(DeembedFileGet, DeembedFilePut),
};

constexpr TMember kCircuit[] = {
    PortGetter(201, "ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT"),
};

constexpr TMember kCircuitPort[] = {
    Child("USER", 201, "ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT_USER"),
    Prop("STATe", 202, TArg::Bool)
        .Twin("CALCulate#:FSIMulator:SENDed:PMCircuit:PORT#:STATe")
        .Bind(EmbedStateGet, EmbedStatePut),
};

constexpr TMember kCircuitUser[] = {
    Prop("FILename", 201, TArg::Text)
        .Twin("CALCulate#:FSIMulator:SENDed:PMCircuit:PORT#:USER:FILename")
        .Bind(EmbedFileGet, EmbedFilePut),
};

constexpr TMember kConversion[] = {
    Prop("STATe", 201, TArg::Bool)
        .Twin("CALCulate#:FSIMulator:SENDed:ZCONversion:STATe")
        .Bind(ConversionGet, ConversionPut),
    PortGetter(202, "ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT"),
};

constexpr TMember kConversionPort[] = {
    Child("Z0", 201, "ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT_Z0"),
};

constexpr TMember kConversionZ0[] = {
    Prop("R", 201, TArg::Double).Twin("CALCulate#:FSIMulator:SENDed:ZCONversion:PORT#:Z0[:R]").Bind(Z0Get, Z0Put),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate_FSIMulator", kSimulator),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed", kSended),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed", kDeembed),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed_PORT", kDeembedPort),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_DEEMbed_PORT_USER", kDeembedUser),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit", kCircuit),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT", kCircuitPort),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT_USER", kCircuitUser),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion", kConversion),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT", kConversionPort),
    Interface("ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT_Z0", kConversionZ0),
};

}  // namespace

extern const TSubtree SubtreeCALCulateFixture = Subtree(kInterfaces);

}  // namespace ovra::tlb
