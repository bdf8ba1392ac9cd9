// The MMEMory subtree: state, calibration, kit, limit, ripple, segment,
// Touchstone and CSV files, channel slots, copies, deletions and folders.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kMemory[] = {
    Child("LOAD", 201, "ISCPI_MMEMory_LOAD"),
    Child("STORe", 202, "ISCPI_MMEMory_STORe"),
    Method("COPY", 203).Arg("Src", TArg::Text).Arg("Dst", TArg::Text).Twin("MMEMory:COPY"),
    Method("DELete", 204).Arg("File", TArg::Text).Twin("MMEMory:DELete"),
    Put("MDIRectory", 205, TArg::Text).Twin("MMEMory:MDIRectory"),
};

constexpr TMember kLoad[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:LOAD[:STATe]"),
    Child("CHANnel", 202, "ISCPI_MMEMory_LOAD_CHANnel"),
    Put("LIMit", 203, TArg::Text).Twin("MMEMory:LOAD:LIMit"),
    Put("PLOSs", 204, TArg::Text).Arg("Pt", TArg::Long),
    Put("RLIMit", 205, TArg::Text).Twin("MMEMory:LOAD:RLIMit"),
    Put("SEGMent", 206, TArg::Text).Twin("MMEMory:LOAD:SEGMent"),
    Put("CKIT", 207, TArg::Text).Arg("Ck", TArg::Long).Twin("MMEMory:LOAD:CKIT#"),
    Put("CALibration", 208, TArg::Text),
    Child("SNP", 209, "ISCPI_MMEMory_LOAD_SNP").DispExGet(),
};

constexpr TMember kLoadChannel[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:LOAD:CHANnel[:STATe]"),
};

constexpr TMember kLoadSnp[] = {
    Child("TRACe", 201, "ISCPI_MMEMory_LOAD_SNP_TRACe")
        .Arg("Tr", TArg::Long)
        .Check(TCheck::TraceOfActiveChannel, 202, "Trace index out of range")
        .Into(0),
    Put("DATA", 202, TArg::Text),
};

constexpr TMember kLoadSnpTrace[] = {
    Put("MEMory", 201, TArg::Text).Twin("MMEMory:LOAD:PLOSs#"),
};

constexpr TMember kStore[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:STORe[:STATe]"),
    Prop("STYPe", 202, TArg::Text).Twin("MMEMory:STORe:STYPe"),
    Put("IMAGe", 203, TArg::Text).Twin("MMEMory:STORe:IMAGe"),
    Child("CHANnel", 204, "ISCPI_MMEMory_STORe_CHANnel"),
    Put("LIMit", 205, TArg::Text).Twin("MMEMory:STORe:LIMit"),
    Put("RLIMit", 206, TArg::Text).Twin("MMEMory:STORe:RLIMit"),
    Put("SEGMent", 207, TArg::Text).Twin("MMEMory:STORe:SEGMent"),
    Put("FDATa", 208, TArg::Text).Twin("MMEMory:STORe:FDATa"),
    Child("SNP", 209, "ISCPI_MMEMory_STORe_SNP"),
    Put("CKIT", 210, TArg::Text).Arg("Ck", TArg::Long).Twin("MMEMory:STORe:CKIT#"),
    Put("PLOSs", 211, TArg::Text).Arg("Pt", TArg::Long).Twin("MMEMory:STORe:PLOSs#"),
    Put("CALibration", 212, TArg::Text).DispExPut(),
};

constexpr TMember kStoreChannel[] = {
    Put("STATe", 201, TArg::Text).Twin("MMEMory:STORe:CHANnel[:STATe]"),
    Method("CLEar", 202).Twin("MMEMory:STORe:CHANnel:CLEar"),
};

constexpr TMember kStoreSnp[] = {
    Put("DATA", 201, TArg::Text).Twin("MMEMory:STORe:SNP[:DATA]"),
    Prop("FORMat", 202, TArg::Text).Twin("MMEMory:STORe:SNP:FORMat"),
    Child("TYPE", 203, "ISCPI_MMEMory_STORe_SNP_TYPE"),
};

constexpr TMember kStoreSnpType[] = {
    Prop("S1P", 201, TArg::Long).Twin("MMEMory:STORe:SNP:TYPE:S1P"),
    Prop("S2P", 202, TArg::Variant).Twin("MMEMory:STORe:SNP:TYPE:S2P"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_MMEMory", kMemory),
    Interface("ISCPI_MMEMory_LOAD", kLoad),
    Interface("ISCPI_MMEMory_LOAD_CHANnel", kLoadChannel),
    Interface("ISCPI_MMEMory_LOAD_SNP", kLoadSnp, kClassCreatable),
    Interface("ISCPI_MMEMory_LOAD_SNP_TRACe", kLoadSnpTrace, kClassCreatable),
    Interface("ISCPI_MMEMory_STORe", kStore),
    Interface("ISCPI_MMEMory_STORe_CHANnel", kStoreChannel),
    Interface("ISCPI_MMEMory_STORe_SNP", kStoreSnp),
    Interface("ISCPI_MMEMory_STORe_SNP_TYPE", kStoreSnpType),
};

}  // namespace

extern const TSubtree SubtreeMMEMory = Subtree(kInterfaces);

}  // namespace ovra::tlb
