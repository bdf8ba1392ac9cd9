// The fixture simulator objects below CALCulate: de-embedding and port
// matching networks from Touchstone files, and the port impedance
// conversion. The PORT getters take ports 1 and 2 only.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember PortGetter(DISPID id, const char* childInterface) {
  return Child("PORT", id, childInterface)
      .Opt("Pt")
      .Check(TCheck::Range, 114, "Header suffix out of range")
      .Range(1, 2)
      .Into(1);
}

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
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#:FSIMulator:SENDed:DEEMbed:PORT#:STATe"),
};

constexpr TMember kDeembedUser[] = {
    Prop("FILename", 201, TArg::Text).Twin("CALCulate#:FSIMulator:SENDed:DEEMbed:PORT#:USER:FILename"),
};

constexpr TMember kCircuit[] = {
    PortGetter(201, "ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT"),
};

constexpr TMember kCircuitPort[] = {
    Child("USER", 201, "ISCPI_CALCulate_FSIMulator_SENDed_PMCircuit_PORT_USER"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#:FSIMulator:SENDed:PMCircuit:PORT#:STATe"),
};

constexpr TMember kCircuitUser[] = {
    Prop("FILename", 201, TArg::Text).Twin("CALCulate#:FSIMulator:SENDed:PMCircuit:PORT#:USER:FILename"),
};

constexpr TMember kConversion[] = {
    Prop("STATe", 201, TArg::Bool).Twin("CALCulate#:FSIMulator:SENDed:ZCONversion:STATe"),
    PortGetter(202, "ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT"),
};

constexpr TMember kConversionPort[] = {
    Child("Z0", 201, "ISCPI_CALCulate_FSIMulator_SENDed_ZCONversion_PORT_Z0"),
};

constexpr TMember kConversionZ0[] = {
    Prop("R", 201, TArg::Double).Twin("CALCulate#:FSIMulator:SENDed:ZCONversion:PORT#:Z0[:R]"),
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
