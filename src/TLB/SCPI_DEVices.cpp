// The DEVices subtree: the analyzers in chain order, their reference
// offsets and adjustment, and the synchronisation method.
#include "SCPI/RemoteSystemSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

// An analyzer number checked against 1..last, as its slot.
int32_t Slot(const TCall& c, int32_t last) {
  const int32_t n = c.Long(0);
  if (n < 1 || n > last) OVRA_ABORT("Port index out of range", 201);
  return n - 1;
}

void Count(TCall& c) { c.ReturnLong(Scanner().FSlotCount); }
void AddNext(TCall&) {
  Scanner();
  RunRemoteStep(RemoteSteps::AddDevice);
}
void RemoveLast(TCall&) { Scanner().RemoveLastDevice(); }
// A move that the scanner refuses (the first analyzer up, the last down)
// is not reported.
void MoveUp(TCall& c) {
  const int32_t slot = Slot(c, 15);
  Scanner();
  RemoteSteps::MoveDevice(slot + 1, true);
}
void MoveDown(TCall& c) {
  const int32_t slot = Slot(c, 15);
  Scanner();
  RemoteSteps::MoveDevice(slot + 1, false);
}
void Serial(TCall& c) {
  const int32_t slot = Slot(c, 16);
  c.ReturnULong(Scanner().GetDeviceSerial(slot));
}
void Ready(TCall& c) {
  const int32_t slot = Slot(c, 16);
  c.ReturnBool(Scanner().IsDeviceConnected(slot));
}

// The scanner keeps sixteen offsets: other numbers are refused, and so is
// a port the program lacks (the one port check).
void OffsetGet(TCall& c) {
  const int32_t slot = Slot(c, 16);
  RequireProgramPort(int64_t{slot} + 1);
  c.ReturnDouble(Scanner().GetRefOffsetHz(slot));
}
void OffsetPut(TCall& c) {
  const int32_t slot = Slot(c, 16);
  RequireProgramPort(int64_t{slot} + 1);
  Scanner().SetRefOffsetHz(slot, c.ValueDouble());
}

void AdjustExecute(TCall&) {
  Scanner();
  RunRemoteStep(RemoteSteps::ExecuteReferenceAdjust);
}
void PeriodGet(TCall& c) {
  c.ReturnLong(static_cast<int32_t>(RemoteSteps::ReferenceAdjustSeconds(Scanner().FRefAdjustPeriod)));
}
void PeriodPut(TCall& c) { Scanner().FRefAdjustPeriod = RemoteSteps::ReferenceAdjustCode(c.ValueLong()); }

void MethodGet(TCall& c) { c.ReturnText(Scanner().GetSyncSourceText()); }
// Texts beginning with none of "TRIG", "USB", "FREE" raise 224.
void MethodPut(TCall& c) {
  Scanner();
  RunRemoteStep(RemoteSteps::SetSyncMethod, c.ValueText());
}

constexpr TMember kDevices[] = {
    Get("COUNt", 201, TArg::Long).Twin("DEVices:COUNt").Bind(Count),
    Method("ADDNext", 202).Twin("DEVices:ADDNext").Bind(AddNext),
    Method("REMLast", 203).Twin("DEVices:REMLast").Bind(RemoveLast),
    Method("MOVUp", 204).Arg("PORT", TArg::Long).Twin("DEVices:MOVUp").Bind(MoveUp),
    Method("MOVDown", 205).Arg("PORT", TArg::Long).Twin("DEVices:MOVDown").Bind(MoveDown),
    Get("SERial", 206, TArg::ULong).Arg("PORT", TArg::Long).Twin("DEVices:SERial").Bind(Serial),
    Get("Ready", 207, TArg::Bool).Arg("PORT", TArg::Long).Twin("DEVices:READy").Bind(Ready),
    Child("REFerence", 209, "ISCPI_DEVices_REFerence"),
    Child("SYNChronization", 208, "ISCPI_DEVices_SYNChronization"),
};

constexpr TMember kReference[] = {
    Child("ADJust", 201, "ISCPI_DEVices_REFerence_ADJust"),
    Prop("OFFSet", 202, TArg::Double)
        .Arg("PORT", TArg::Long)
        .Twin("DEVices[:REFerence]:PORT#:OFFSet")
        .Bind(OffsetGet, OffsetPut),
};

constexpr TMember kAdjust[] = {
    Method("EXECute", 201).Twin("DEVices[:REFerence]:ADJust:EXECute").Bind(AdjustExecute),
    Prop("PERiod", 202, TArg::Long).Twin("DEVices[:REFerence]:ADJust:PERiod").Bind(PeriodGet, PeriodPut),
};

constexpr TMember kSynchronization[] = {
    Prop("METHod", 201, TArg::Text).Twin("DEVices[:SYNChronization]:METHod").Bind(MethodGet, MethodPut),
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
