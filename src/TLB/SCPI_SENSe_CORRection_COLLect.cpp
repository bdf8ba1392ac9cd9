// The calibration acquisition branch (SENSe:CORRection:COLLect with the
// kit, IMPedance and RECeiver objects) and the automatic calibration module
// objects below COLLect:ECAL.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kCollect[] = {
    Child("ACQuire", 201, "ISCPI_SENSe_CORRection_COLLect_ACQuire"),
    Child("CKIT", 202, "ISCPI_SENSe_CORRection_COLLect_CKIT"),
    Child("METHod", 203, "ISCPI_SENSe_CORRection_COLLect_METHod"),
    Method("CLEar", 204).Twin("SENSe#:CORRection:COLLect:CLEar"),
    Method("SAVE", 205).Twin("SENSe#:CORRection:COLLect:SAVE"),
    Child("DATA", 206, "ISCPI_SENSe_CORRection_COLLect_DATA"),
    Child("ECAL", 207, "ISCPI_SENSe_CORRection_COLLect_ECAL"),
};

constexpr TMember kAcquire[] = {
    Put("ISOLation", 201, TArg::Variant).Twin("SENSe#:CORRection:COLLect[:ACQuire]:ISOLation"),
    Put("LOAD", 202, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:LOAD"),
    Put("OPEN", 203, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:OPEN"),
    Put("SHORt", 204, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:SHORt"),
    Put("THRU", 205, TArg::Variant).Twin("SENSe#:CORRection:COLLect[:ACQuire]:THRU"),
};

constexpr TMember kMethod[] = {
    Child("RESPonse", 201, "ISCPI_SENSe_CORRection_COLLect_METHod_RESPonse"),
    Put("ERESponse", 202, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod:ERESponse"),
    Put("SOLT1", 203, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod:SOLT1"),
    Put("SOLT2", 204, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod:SOLT2"),
    Get("TYPE", 205, TArg::Text).Twin("SENSe#:CORRection:COLLect:METHod:TYPE"),
};

constexpr TMember kMethodResponse[] = {
    Put("OPEN", 201, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:OPEN"),
    Put("SHORt", 202, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:SHORt"),
    Put("THRU", 203, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:THRU"),
};

constexpr TMember kData[] = {
    Prop("ISOLation", 201, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:ISOLation"),
    Prop("LOAD", 202, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:LOAD"),
    Prop("OPEN", 203, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:OPEN"),
    Prop("SHORt", 204, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:SHORt"),
    Child("THRU", 205, "ISCPI_SENSe_CORRection_COLLect_DATA_THRU"),
};

constexpr TMember kDataThru[] = {
    Prop("MATCh", 201, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:THRU:MATCh"),
    Prop("TRANsmission", 202, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:THRU:TRANsmission"),
};

constexpr TMember kKit[] = {
    Child("ORDer", 201, "ISCPI_SENSe_CORRection_COLLect_CKIT_ORDer"),
    Prop("LABel", 202, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:LABel"),
    Method("RESet", 203).Twin("SENSe#:CORRection:COLLect:CKIT:RESet"),
    Prop("SELect", 204, TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT[:SELect]"),
    Child("STAN", 205, "ISCPI_SENSe_CORRection_COLLect_CKIT_STAN")
        .Opt("Std")
        .Check(TCheck::Range, 114, "Header suffix out of range")
        .Range(1, 4)
        .Into(0)
        .Only(),
};

constexpr TMember kKitOrder[] = {
    Prop("LOAD", 201, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:LOAD"),
    Prop("OPEN", 202, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:OPEN"),
    Prop("SHORt", 203, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:SHORt"),
    Prop("THRU", 204, TArg::Long)
        .Arg("Cpt_m", TArg::Long)
        .Arg("Cpt_n", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:THRU"),
};

constexpr TMember kStandard[] = {
    Prop("ARBitrary", 201, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:ARBitrary"),
    Prop("C0", 202, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C0"),
    Prop("C1", 203, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C1"),
    Prop("C2", 204, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C2"),
    Prop("C3", 205, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C3"),
    Prop("Delay", 206, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:DELay"),
    Prop("L0", 207, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L0"),
    Prop("L1", 208, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L1"),
    Prop("L2", 209, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L2"),
    Prop("L3", 210, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L3"),
    Prop("LABel", 211, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:LABel"),
    Prop("LOSS", 212, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:LOSS"),
    Prop("TYPE", 213, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:TYPE"),
    Prop("Z0", 214, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:Z0"),
    Child("FREQuency", 215, "ISCPI_SENSe_CORRection_COLLect_CKIT_STAN_FREQuency").DispExGet(),
    Prop("MEDIa", 216, TArg::Text).DispEx(),
    Prop("HWRatio", 217, TArg::Double).DispEx(),
};

constexpr TMember kStandardFrequency[] = {
    Prop("MAXimum", 201, TArg::Double).DispEx(),
    Prop("MINimum", 202, TArg::Double).DispEx(),
};

constexpr TMember kImpedance[] = {
    Child("INPut", 201, "ISCPI_SENSe_CORRection_IMPedance_INPut"),
};

constexpr TMember kImpedanceInput[] = {
    Prop("MAGNitude", 201, TArg::Double).Twin("SENSe:CORRection:IMPedance[:INPut][:MAGNitude]"),
};

constexpr TMember kReceiver[] = {
    Child("COLLect", 201, "ISCPI_SENSe_CORRection_RECeiver_COLLect"),
    Prop("STATe", 202, TArg::Bool).Twin("SENSe#:CORRection:RECeiver#[:STATe]"),
};

constexpr TMember kReceiverCollect[] = {
    Put("ACQuire", 201, TArg::Long).Twin("SENSe#:CORRection:RECeiver#:COLLect:ACQuire"),
};

// The automatic calibration module.
constexpr TMember kEcal[] = {
    Child("ORIentation", 201, "ISCPI_SENSe_CORRection_COLLect_ECAL_ORIentation"),
    Child("UTHRu", 202, "ISCPI_SENSe_CORRection_COLLect_ECAL_UTHRu"),
    Get("INFormation", 203, TArg::Text).Twin("SENSe:CORRection:COLLect:ECAL:INFormation"),
    Prop("PATH", 204, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe:CORRection:COLLect:ECAL:PATH"),
    Put("SOLT1", 205, TArg::Long).Twin("SENSe#:CORRection:COLLect:ECAL:SOLT1"),
    Put("SOLT2", 206, TArg::Variant).Twin("SENSe#:CORRection:COLLect:ECAL:SOLT2"),
    Prop("UCHar", 207, TArg::Text).Twin("SENSe:CORRection:COLLect:ECAL:UCHar"),
};

constexpr TMember kEcalOrientation[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SENSe:CORRection:COLLect:ECAL:ORIentation:STATe"),
    Put("EXECute", 202, TArg::Variant).Twin("SENSe:CORRection:COLLect:ECAL:ORIentation:EXECute"),
};

constexpr TMember kEcalUserThru[] = {
    Prop("STATe", 201, TArg::Bool).DispExPut().Twin("SENSe:CORRection:COLLect:ECAL:UTHRu:STATe"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SENSe_CORRection_COLLect", kCollect),
    Interface("ISCPI_SENSe_CORRection_COLLect_ACQuire", kAcquire),
    Interface("ISCPI_SENSe_CORRection_COLLect_METHod", kMethod),
    Interface("ISCPI_SENSe_CORRection_COLLect_METHod_RESPonse", kMethodResponse),
    Interface("ISCPI_SENSe_CORRection_COLLect_DATA", kData),
    Interface("ISCPI_SENSe_CORRection_COLLect_DATA_THRU", kDataThru),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT", kKit),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_ORDer", kKitOrder),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_STAN", kStandard),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_STAN_FREQuency", kStandardFrequency, kClassCreatable),
    Interface("ISCPI_SENSe_CORRection_IMPedance", kImpedance),
    Interface("ISCPI_SENSe_CORRection_IMPedance_INPut", kImpedanceInput),
    Interface("ISCPI_SENSe_CORRection_RECeiver", kReceiver),
    Interface("ISCPI_SENSe_CORRection_RECeiver_COLLect", kReceiverCollect),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL", kEcal),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL_ORIentation", kEcalOrientation),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL_UTHRu", kEcalUserThru),
};

}  // namespace

extern const TSubtree SubtreeSENSeCollect = Subtree(kInterfaces);

}  // namespace ovra::tlb
