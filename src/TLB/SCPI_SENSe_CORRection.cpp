// The SENSe:CORRection branch of one channel: user correction, error
// coefficients and collection methods, port extension and the cable
// settings of the distance transform. COLLect, IMPedance and RECeiver are
// declared with the calibration acquisition objects.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SENSe#:CORRection:STATe"),
    Child("COLLect", 202, "ISCPI_SENSe_CORRection_COLLect"),
    Method("CLEar", 203).Twin("SENSe#:CORRection:CLEar"),
    Child("COEFficient", 204, "ISCPI_SENSe_CORRection_COEFficient"),
    Child("EXTension", 205, "ISCPI_SENSe_CORRection_EXTension"),
    Child("IMPedance", 206, "ISCPI_SENSe_CORRection_IMPedance").Only(),
    Get("TYPE", 207, TArg::Variant).Opt("Tr").Twin("SENSe#:CORRection:TYPE#"),
    Child("RECeiver", 208, "ISCPI_SENSe_CORRection_RECeiver").Opt("Pt").Into(1),
    Child("TRANsform", 209, "ISCPI_SENSe_CORRection_TRANsform"),
};

constexpr TMember kCoefficient[] = {
    Prop("DATA", 201, TArg::Variant)
        .Arg("Str", TArg::Text)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COEFficient[:DATA]"),
    Child("METHod", 202, "ISCPI_SENSe_CORRection_COEFficient_METHod"),
    Method("SAVE", 203).Twin("SENSe#:CORRection:COEFficient:SAVE"),
};

constexpr TMember kCoefficientMethod[] = {
    Put("ERESponse", 201, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod:ERESponse"),
    Child("RESPonse", 202, "ISCPI_SENSe_CORRection_COEFficient_METHod_RESPonse"),
    Put("SOLT1", 203, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod:SOLT1"),
    Put("SOLT2", 204, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod:SOLT2"),
};

constexpr TMember kCoefficientResponse[] = {
    Put("OPEN", 201, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:OPEN"),
    Put("SHORt", 202, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:SHORt"),
    Put("THRU", 203, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:THRU"),
};

constexpr TMember kExtension[] = {
    Child("PORT", 201, "ISCPI_SENSe_CORRection_EXTension_PORT").Opt("Pt").Into(1),
    Prop("STATe", 202, TArg::Bool).Twin("SENSe#:CORRection:EXTension[:STATe]"),
};

constexpr TMember kExtensionPort[] = {
    Prop("TIME", 201, TArg::Double).Twin("SENSe#:CORRection:EXTension:PORT#:TIME"),
    Child("INCLude", 202, "ISCPI_SENSe_CORRection_EXTension_PORT_INCLude").Opt("Il").Into(2),
    Prop("LDC", 203, TArg::Double).Twin("SENSe#:CORRection:EXTension:PORT#:LDC"),
    Prop("LOSS", 204, TArg::Double).Arg("Ls", TArg::Long).Twin("SENSe#:CORRection:EXTension:PORT#:LOSS#"),
    Prop("FREQuency", 205, TArg::Double).Arg("Fq", TArg::Long).Twin("SENSe#:CORRection:EXTension:PORT#:FREQuency#"),
};

constexpr TMember kExtensionInclude[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SENSe#:CORRection:EXTension:PORT#:INCLude#[:STATe]"),
};

constexpr TMember kTransform[] = {
    Child("DISTance", 201, "ISCPI_SENSe_CORRection_TRANsform_DISTance"),
};

constexpr TMember kTransformDistance[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:STATe"),
    Prop("RVELocity", 202, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:RVELocity"),
    Prop("LOSS", 203, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:LOSS"),
    Prop("FREQuency", 204, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:FREQuency"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SENSe_CORRection", kCorrection),
    Interface("ISCPI_SENSe_CORRection_COEFficient", kCoefficient),
    Interface("ISCPI_SENSe_CORRection_COEFficient_METHod", kCoefficientMethod),
    Interface("ISCPI_SENSe_CORRection_COEFficient_METHod_RESPonse", kCoefficientResponse),
    Interface("ISCPI_SENSe_CORRection_EXTension", kExtension),
    Interface("ISCPI_SENSe_CORRection_EXTension_PORT", kExtensionPort),
    Interface("ISCPI_SENSe_CORRection_EXTension_PORT_INCLude", kExtensionInclude),
    Interface("ISCPI_SENSe_CORRection_TRANsform", kTransform, kClassCreatable),
    Interface("ISCPI_SENSe_CORRection_TRANsform_DISTance", kTransformDistance, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeSENSeCorrection = Subtree(kInterfaces);

}  // namespace ovra::tlb
