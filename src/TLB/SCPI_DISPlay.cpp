// The DISPlay subtree: channel layout, windows, traces, scales, titles,
// marker annotations, repaint, colours and the frequency annotation.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kDisplay[] = {
    Prop("SPLit", 201, TArg::Long).Twin("DISPlay:SPLit"),
    Child("WINDow", 202, "ISCPI_DISPlay_WINDow")
        .Opt("Ch")
        .Check(TCheck::Channel, 201, "Channel index out of range")
        .Into(0),
    Prop("ENABle", 203, TArg::Bool),
    Child("UPDate_", 204, "ISCPI_DISPlay_UPDate"),
    Prop("FSIGn", 205, TArg::Bool).Twin("DISPlay:FSIGn"),
    Child("COLor", 206, "ISCPI_DISPlay_COLor"),
    Prop("IMAGe", 207, TArg::Text).Twin("DISPlay:IMAGe"),
    Prop("MAXimize", 208, TArg::Bool).DispEx().Twin("DISPlay:MAXimize"),
    Child("ANNotation", 209, "ISCPI_DISPlay_ANNotation"),
};

constexpr TMember kWindow[] = {
    Method("ACTivate", 201).Twin("DISPlay:WINDow#:ACTivate"),
    Prop("SPLit", 202, TArg::Long).Twin("DISPlay:WINDow#:SPLit"),
    Child("TRACe", 203, "ISCPI_DISPlay_WINDow_TRACe")
        .Opt("Tr")
        .Check(TCheck::TraceOfChannel, 202, "Trace index out of range")
        .Into(1),
    Child("Y", 204, "ISCPI_DISPlay_WINDow_Y"),
    Child("TITLe", 205, "ISCPI_DISPlay_WINDow_TITLe"),
    Child("X", 206, "ISCPI_DISPlay_WINDow_X"),
    Child("ANNotation", 207, "ISCPI_DISPlay_WINDow_ANNotation"),
    Prop("MAXimize", 208, TArg::Bool).DispEx().Twin("DISPlay:WINDow#:MAXimize"),
    Child("SWEEp", 209, "ISCPI_DISPlay_WINDow_SWEEp"),
};

constexpr TMember kWindowTrace[] = {
    Child("Y", 201, "ISCPI_DISPlay_WINDow_TRACe_Y"),
    Prop("STATe", 202, TArg::Bool).Twin("DISPlay:WINDow#:TRACe#:STATe"),
    Child("MEMory", 203, "ISCPI_DISPlay_WINDow_TRACe_MEMory"),
    Child("ANNotation", 204, "ISCPI_DISPlay_WINDow_TRACe_ANNotation"),
};

constexpr TMember kWindowTraceY[] = {
    Child("SCALe", 201, "ISCPI_DISPlay_WINDow_TRACe_Y_SCALe"),
};

constexpr TMember kWindowTraceScale[] = {
    Method("AUTO", 201).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:AUTO"),
    Prop("PDIVision", 202, TArg::Double).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:PDIVision"),
    Prop("RLEVel", 203, TArg::Double).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:RLEVel"),
    Prop("RPOSition", 204, TArg::Long).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:RPOSition"),
};

constexpr TMember kWindowTraceMemory[] = {
    Prop("STATe", 201, TArg::Bool).Twin("DISPlay:WINDow#:TRACe#:MEMory[:STATe]"),
};

constexpr TMember kWindowTraceAnnotation[] = {
    Child("MARKer", 201, "ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer"),
};

constexpr TMember kWindowTraceAnnotationMarker[] = {
    Child("POSition", 201, "ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer_POSition"),
    Prop("MEMory", 202, TArg::Bool).DispEx(),
};

constexpr TMember kWindowTraceMarkerPosition[] = {
    Prop("X", 201, TArg::Double).Twin("DISPlay:WINDow#:TRACe#:ANNotation:MARKer:POSition:X"),
    Prop("Y", 202, TArg::Double).Twin("DISPlay:WINDow#:TRACe#:ANNotation:MARKer:POSition:Y"),
};

constexpr TMember kWindowY[] = {
    Child("SCALe", 201, "ISCPI_DISPlay_WINDow_Y_SCALe"),
};

constexpr TMember kWindowYScale[] = {
    Prop("DIVisions", 201, TArg::Long).Twin("DISPlay:WINDow#:Y[:SCALe]:DIVisions"),
};

constexpr TMember kWindowTitle[] = {
    Prop("DATA", 201, TArg::Text).Twin("DISPlay:WINDow#:TITLe:DATA"),
    Prop("STATe", 202, TArg::Bool).Twin("DISPlay:WINDow#:TITLe[:STATe]"),
};

constexpr TMember kWindowX[] = {
    Prop("SPACing", 201, TArg::Text).Twin("DISPlay:WINDow#:X:SPACing"),
};

constexpr TMember kWindowAnnotation[] = {
    Child("MARKer", 201, "ISCPI_DISPlay_WINDow_ANNotation_MARKer"),
};

constexpr TMember kWindowAnnotationMarker[] = {
    Child("ALIGn", 201, "ISCPI_DISPlay_WINDow_ANNotation_MARKer_ALIGn"),
    Child("SINGle", 202, "ISCPI_DISPlay_WINDow_ANNotation_MARKer_SINGle"),
};

constexpr TMember kWindowMarkerAlign[] = {
    Prop("TYPE", 201, TArg::Text).Twin("DISPlay:WINDow#:ANNotation:MARKer:ALIGn[:TYPE]"),
};

constexpr TMember kWindowMarkerSingle[] = {
    Prop("STATe", 201, TArg::Bool).Twin("DISPlay:WINDow#:ANNotation:MARKer:SINGle[:STATe]"),
};

constexpr TMember kWindowSweep[] = {
    Prop("MAXimized", 201, TArg::Bool).DispEx().Twin("DISPlay:WINDow#:SWEEp:MAXimized"),
};

constexpr TMember kUpdate[] = {
    Method("IMMediate", 201),
};

constexpr TMember kColor[] = {
    Prop("BACK", 201, TArg::Variant).Twin("DISPlay:COLor:BACK"),
    Prop("GRATicule", 202, TArg::Variant).Twin("DISPlay:COLor:GRATicule"),
    Method("RESet", 203).Twin("DISPlay:COLor:RESet"),
    Child("TRACe", 204, "ISCPI_DISPlay_COLor_TRACe").Opt("Tr").Into(0).Only(),
};

constexpr TMember kColorTrace[] = {
    Prop("DATA", 201, TArg::Variant).Twin("DISPlay:COLor:TRACe#:DATA"),
    Prop("MEMory", 202, TArg::Variant).Twin("DISPlay:COLor:TRACe#:MEMory"),
};

constexpr TMember kAnnotation[] = {
    Child("FREQuency", 201, "ISCPI_DISPlay_ANNotation_FREQuency"),
};

constexpr TMember kAnnotationFrequency[] = {
    Prop("STATe", 201, TArg::Bool).DispEx(),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_DISPlay", kDisplay),
    Interface("ISCPI_DISPlay_WINDow", kWindow),
    Interface("ISCPI_DISPlay_WINDow_TRACe", kWindowTrace),
    Interface("ISCPI_DISPlay_WINDow_TRACe_Y", kWindowTraceY),
    Interface("ISCPI_DISPlay_WINDow_TRACe_Y_SCALe", kWindowTraceScale),
    Interface("ISCPI_DISPlay_WINDow_TRACe_MEMory", kWindowTraceMemory),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation", kWindowTraceAnnotation),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer", kWindowTraceAnnotationMarker),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer_POSition", kWindowTraceMarkerPosition),
    Interface("ISCPI_DISPlay_WINDow_Y", kWindowY),
    Interface("ISCPI_DISPlay_WINDow_Y_SCALe", kWindowYScale),
    Interface("ISCPI_DISPlay_WINDow_TITLe", kWindowTitle),
    Interface("ISCPI_DISPlay_WINDow_X", kWindowX),
    Interface("ISCPI_DISPlay_WINDow_ANNotation", kWindowAnnotation),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer", kWindowAnnotationMarker),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer_ALIGn", kWindowMarkerAlign),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer_SINGle", kWindowMarkerSingle),
    Interface("ISCPI_DISPlay_WINDow_SWEEp", kWindowSweep),
    Interface("ISCPI_DISPlay_UPDate", kUpdate),
    Interface("ISCPI_DISPlay_COLor", kColor),
    Interface("ISCPI_DISPlay_COLor_TRACe", kColorTrace),
    Interface("ISCPI_DISPlay_ANNotation", kAnnotation, kClassCreatable),
    Interface("ISCPI_DISPlay_ANNotation_FREQuency", kAnnotationFrequency, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeDISPlay = Subtree(kInterfaces);

}  // namespace ovra::tlb
