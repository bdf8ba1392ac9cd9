// The DEVices subtree: the analyzers in chain order, their reference
// offsets and adjustment, and the synchronisation method.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"

namespace ovra::tlb {

namespace {

constexpr TMember kDevices[] = {
    Get("COUNt", 201, TArg::Long).Twin("DEVices:COUNt"),
    Method("ADDNext", 202).Twin("DEVices:ADDNext"),
    Method("REMLast", 203).Twin("DEVices:REMLast"),
    Method("MOVUp", 204).Arg("PORT", TArg::Long).Twin("DEVices:MOVUp"),
    Method("MOVDown", 205).Arg("PORT", TArg::Long).Twin("DEVices:MOVDown"),
    Get("SERial", 206, TArg::ULong).Arg("PORT", TArg::Long).Twin("DEVices:SERial"),
    Get("Ready", 207, TArg::Bool).Arg("PORT", TArg::Long).Twin("DEVices:READy"),
    Child("REFerence", 209, "ISCPI_DEVices_REFerence"),
    Child("SYNChronization", 208, "ISCPI_DEVices_SYNChronization"),
};

constexpr TMember kReference[] = {
    Child("ADJust", 201, "ISCPI_DEVices_REFerence_ADJust"),
    Prop("OFFSet", 202, TArg::Double).Arg("PORT", TArg::Long).Twin("DEVices[:REFerence]:PORT#:OFFSet"),
};

constexpr TMember kAdjust[] = {
    Method("EXECute", 201).Twin("DEVices[:REFerence]:ADJust:EXECute"),
    Prop("PERiod", 202, TArg::Long).Twin("DEVices[:REFerence]:ADJust:PERiod"),
};

constexpr TMember kSynchronization[] = {
    Prop("METHod", 201, TArg::Text).Twin("DEVices[:SYNChronization]:METHod"),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_DEVices", kDevices),
    Interface("ISCPI_DEVices_REFerence", kReference, kClassCreatable),
    Interface("ISCPI_DEVices_REFerence_ADJust", kAdjust, kClassCreatable),
    Interface("ISCPI_DEVices_SYNChronization", kSynchronization, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeDEVices = Subtree(kInterfaces);

}  // namespace ovra::tlb
