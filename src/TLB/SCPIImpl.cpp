// The root ISCPI with its sixteen children, and the application
// interfaces: Arvel and Ovra are served, Dalmir and Fenno only declared.
#include "SCPI/TriggerOperations.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "hardware/DeviceDM.h"

namespace ovra::tlb {

namespace {

// The call is ignored: the abort acts on the one Scanner(), not on a channel.
void RootAbort(TCall&) { AbortSweep(Scanner()); }

// The application objects.
void AppSelf(TCall& c) { c.ReturnObject(&c.Self()); }
void AppName(TCall& c) { c.ReturnText(DeviceModule().IdentityString()); }
// MainFrm is tested first, so a call made while there is no main form answers false instead of
// dereferencing null.
void AppReady(TCall& c) { c.ReturnBool(MainFrm && MainFrm->IsReady()); }
void AppSerial(TCall& c) { c.ReturnText(DeviceModule().GetSerialText(0)); }

constexpr const char* kChannelRange = "Channel index out of range";

// The members with Opt("Ch") put their checked channel into index slot 0. The CALCulate subtree
// puts its trace and marker indexes into slot 1, so the channel is not overwritten further down.
// Inside Check, 201 is the error number, not the id of ABORt.
constexpr TMember kRoot[] = {
    Method("ABORt", 201).Twin("ABORt").Bind(RootAbort),
    Child("CALCulate", 202, "ISCPI_CALCulate").Opt("Ch").Check(TCheck::Channel, 201, kChannelRange).Into(0),
    Child("DISPlay", 203, "ISCPI_DISPlay"),
    Child("IEEE4882", 204, "ISCPI_IEEE4882"),
    Child("INITiate", 205, "ISCPI_INITiate").Opt("Ch").Check(TCheck::Channel, 201, kChannelRange).Into(0),
    Child("MMEMory", 206, "ISCPI_MMEMory"),
    Child("SENSe", 207, "ISCPI_SENSe").Opt("Ch").Check(TCheck::Channel, 201, kChannelRange).Into(0),
    Child("SOURce", 208, "ISCPI_SOURce").Opt("Ch").Check(TCheck::Channel, 201, kChannelRange).Into(0),
    Child("SYSTem", 209, "ISCPI_SYSTem"),
    Child("TRIGger", 210, "ISCPI_TRIGger"),
    Child("STATus", 211, "ISCPI_STATus"),
    Child("OUTPut", 212, "ISCPI_OUTPut"),
    Child("HCOPy", 213, "ISCPI_HCOPy"),
    Child("SERVice", 214, "ISCPI_SERVice"),
    Child("EVENts", 215, "ISCPI_EVENts"),
    Child("DEVices", 216, "ISCPI_DEVices"),
};

constexpr TMember kArvel[] = {
    Child("SCPI", 201, "ISCPI"),
    Get("Application", 202, TArg::Object).Bind(AppSelf),
    Get("NAME", 203, TArg::Text).Bind(AppName),
    Get("Ready", 204, TArg::Bool).Bind(AppReady),
    Get("SERial", 205, TArg::Text).Bind(AppSerial),
};

// Ids 201 to 204 match those of kArvel; SERial is absent. Three interfaces below share this table,
// so a change here alters all of them.
constexpr TMember kOvra[] = {
    Child("SCPI", 201, "ISCPI"),
    Get("Application", 202, TArg::Object).Bind(AppSelf),
    Get("NAME", 203, TArg::Text).Bind(AppName),
    Get("Ready", 204, TArg::Bool).Bind(AppReady),
};

constexpr uint16_t kApp = kApplication | kClassAppObject;

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI", kRoot),
    Interface("IArvel", kArvel, kApp),
    Interface("IOvra", kOvra, kApp),
    Interface("IDalmir", kOvra, kApp),
    Interface("IFenno", kOvra, kApp),
};

}  // namespace

// The extern is needed because a const object at namespace scope otherwise has internal linkage,
// and other sources could not link to it.
extern const TSubtree SubtreeRoot = Subtree(kInterfaces);

}  // namespace ovra::tlb
