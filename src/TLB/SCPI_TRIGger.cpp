// The TRIGger subtree: the trigger source, immediate and single triggers,
// the trigger event and the sweep state. TRIGger:SEQuence:EXTernal is declared only.
#include "SCPI/TriggerOperations.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

void SourceGet(TCall& c) { c.ReturnText(Scanner().GetTriggerSourceText()); }
// The scanner refuses an unusable text with 205 and keeps its source.
void SourcePut(TCall& c) { Scanner().SetTriggerSourceText(c.ValueText()); }

void Immediate(TCall&) {
  TScanner& s = Scanner();
  if (s.GetSweepState() != 1) OVRA_ABORT("Trigger system is not in the trigger wait state", 211);
  // The sweep waits, yet the engine may not take it (the external source,
  // the analyzers in standby): the call says so.
  if (!s.Trigger()) OVRA_ABORT("Trigger ignored", 211);
}

// Triggers a waiting sweep and pumps events until the channel it starts
// is measured whole. Other calls run inside the wait. A sweep that was not
// taken, that something else stopped or that the program's end cut short
// fails the call with the reason.
void Single(TCall&) {
  TScanner& s = Scanner();
  if (s.GetSweepState() != 1) OVRA_ABORT("Trigger system is not in the trigger wait state", 211);
  if (s.FTriggerSource == 1) OVRA_ABORT("Invalid trigger source", 211);
  switch (RunSingleSweep(s, [] { return !AutomationShutdownStarted(); })) {
    case TSingleSweep::NotTaken:
      OVRA_ABORT("Trigger ignored", 211);
    case TSingleSweep::Left:
      RaiseEndedWait("the single sweep was stopped before it completed");
    case TSingleSweep::Completed:
      break;
  }
}

void StateGet(TCall& c) { c.ReturnText(Scanner().GetSweepStateText()); }
// The trigger event of the external trigger input: on a point (true) or on
// the sweep (false).
void PointGet(TCall& c) { c.ReturnBool(Scanner().FTriggerEvent == 1); }
void PointPut(TCall& c) { Scanner().SetTriggerEvent(c.ValueBool() ? 1 : 0); }

constexpr TMember kTrigger[] = {
    Child("SEQuence", 201, "ISCPI_TRIGger_SEQuence"),
};

// EXTernal fails with 0x80040200 + 200: its interface has no object, and a
// null object reported as success would leave a client with nothing to
// call.
constexpr TMember kSequence[] = {
    Prop("SOURce", 201, TArg::Text).Twin("TRIGger[:SEQuence]:SOURce").Bind(SourceGet, SourcePut),
    Method("IMMediate", 202).Twin("TRIGger[:SEQuence][:IMMediate]").Bind(Immediate),
    Method("SINGle", 203).Twin("TRIGger[:SEQuence]:SINGle").Bind(Single),
    Get("STATe", 204, TArg::Text).TwinGetOnly("TRIGger[:SEQuence]:STATus").DispExGet().Bind(StateGet),
    Prop("POINt", 205, TArg::Bool).DispEx().Bind(PointGet, PointPut),
    Child("EXTernal", 206, "ISCPI_TRIGger_SEQuence_EXTernal"),
};

constexpr TMember kExternal[] = {
    Prop("SLOPe", 201, TArg::Text),
    Prop("POSition", 202, TArg::Text),
    Prop("Delay", 203, TArg::Double),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_TRIGger", kTrigger),
    Interface("ISCPI_TRIGger_SEQuence", kSequence),
    Interface("ISCPI_TRIGger_SEQuence_EXTernal", kExternal, kDeclaredOnly | kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeTRIGger = Subtree(kInterfaces);

}  // namespace ovra::tlb
