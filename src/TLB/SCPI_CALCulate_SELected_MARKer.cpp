// The marker, search and statistics objects below CALCulate:SELected.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kMarker[] = {
    Method("ACTivate", 201).Twin("CALCulate#[:SELected]:MARKer#:ACTivate"),
    Child("BWIDth", 202, "ISCPI_CALCulate_SELected_MARKer_BWIDth"),
    Prop("COUPle", 203, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:COUPle"),
    Child("REFerence", 204, "ISCPI_CALCulate_SELected_MARKer_REFerence"),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer#[:STATe]"),
    Prop("X", 206, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:X"),
    Get("Y", 207, TArg::Variant).Twin("CALCulate#[:SELected]:MARKer#:Y"),
    Child("FUNCtion", 208, "ISCPI_CALCulate_SELected_MARKer_FUNCtion"),
    Put("SET_", 209, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:SET"),
    Prop("COUNt", 210, TArg::Long).Twin("CALCulate#[:SELected]:MARKer:COUNt"),
};

constexpr TMember kBandwidth[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:MARKer#:BWIDth:DATA"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:BWIDth[:STATe]"),
    Prop("THReshold", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:BWIDth:THReshold"),
    Prop("TYPE", 204, TArg::Text).Twin("CALCulate#[:SELected]:MARKer:BWIDth:TYPE"),
    Prop("REFerence", 205, TArg::Text).Twin("CALCulate#[:SELected]:MARKer:BWIDth:REFerence"),
};

constexpr TMember kReference[] = {
    Prop("STATe", 201, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:REFerence[:STATe]"),
};

constexpr TMember kMarkerFunction[] = {
    Child("DOMain", 201, "ISCPI_CALCulate_SELected_MARKer_FUNCtion_DOMain"),
    Method("EXECute", 202).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:EXECute"),
    Prop("PEXCursion", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:PEXCursion"),
    Prop("PPOLarity", 204, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:PPOLarity"),
    Prop("TARGet", 205, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TARGet"),
    Prop("TRACking", 206, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TRACking"),
    Prop("TTRansition", 207, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TTRansition"),
    Prop("TYPE", 208, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TYPE"),
};

constexpr TMember kMarkerDomain[] = {
    Prop("STARt", 201, TArg::Double).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain:STARt"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain[:STATe]"),
    Prop("STOP", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain:STOP"),
    Prop("COUPle", 204, TArg::Bool),
};

constexpr TMember kFunction[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:FUNCtion:DATA"),
    Child("DOMain", 202, "ISCPI_CALCulate_SELected_FUNCtion_DOMain"),
    Method("EXECute", 203).Twin("CALCulate#[:SELected]:FUNCtion:EXECute"),
    Prop("PEXCursion", 204, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:PEXCursion"),
    Get("POINts", 205, TArg::Long).Twin("CALCulate#[:SELected]:FUNCtion:POINts"),
    Prop("PPOLarity", 206, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:PPOLarity"),
    Prop("TARGet", 207, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:TARGet"),
    Prop("TTRansition", 208, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:TTRansition"),
    Prop("TYPE", 209, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:TYPE"),
};

constexpr TMember kFunctionDomain[] = {
    Prop("COUPle", 201, TArg::Bool).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:COUPle"),
    Prop("STARt", 202, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:STARt"),
    Prop("STATe", 203, TArg::Bool).Twin("CALCulate#[:SELected]:FUNCtion:DOMain[:STATe]"),
    Prop("STOP", 204, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:STOP"),
};

constexpr TMember kStatistics[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:MSTatistics:DATA"),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MSTatistics[:STATe]"),
    Child("DOMain", 203, "ISCPI_CALCulate_SELected_MSTatistics_DOMain"),
};

constexpr TMember kStatisticsDomain[] = {
    Child("MARKer", 201, "ISCPI_CALCulate_SELected_MSTatistics_DOMain_MARKer").DispExGet(),
    Prop("STATe", 202, TArg::Bool).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:STATe]"),
};

constexpr TMember kStatisticsMarkers[] = {
    Prop("STARt", 201, TArg::Long).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:MARKer]:STARt"),
    Prop("STOP", 202, TArg::Long).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:MARKer]:STOP"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate_SELected_MARKer", kMarker),
    Interface("ISCPI_CALCulate_SELected_MARKer_BWIDth", kBandwidth),
    Interface("ISCPI_CALCulate_SELected_MARKer_REFerence", kReference),
    Interface("ISCPI_CALCulate_SELected_MARKer_FUNCtion", kMarkerFunction),
    Interface("ISCPI_CALCulate_SELected_MARKer_FUNCtion_DOMain", kMarkerDomain),
    Interface("ISCPI_CALCulate_SELected_FUNCtion", kFunction),
    Interface("ISCPI_CALCulate_SELected_FUNCtion_DOMain", kFunctionDomain),
    Interface("ISCPI_CALCulate_SELected_MSTatistics", kStatistics),
    Interface("ISCPI_CALCulate_SELected_MSTatistics_DOMain", kStatisticsDomain),
    Interface("ISCPI_CALCulate_SELected_MSTatistics_DOMain_MARKer", kStatisticsMarkers),
};

}  // namespace

extern const TSubtree SubtreeCALCulateMarkers = Subtree(kInterfaces);

}  // namespace ovra::tlb
