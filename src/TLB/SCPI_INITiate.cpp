// The INITiate object: continuous or held sweeping and one sweep. It
// carries the channel of its Ch argument and does not use it: the trigger
// mode belongs to the whole instrument.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

void ContinuousGet(TCall& c) { c.ReturnBool(Scanner().FTriggerMode == 2); }
void ContinuousPut(TCall& c) { Scanner().SetTriggerMode(c.ValueBool() ? 2 : 0); }

// One sweep from hold; in any other mode the request is refused (the text
// command accepts it silently).
void Immediate(TCall&) {
  TScanner& s = Scanner();
  if (s.FTriggerMode != 0) OVRA_ABORT("Init ignored", 213);
  s.SetTriggerMode(1);
}

constexpr TMember kInitiate[] = {
    Prop("CONTinuous", 201, TArg::Bool).Twin("INITiate#:CONTinuous").Bind(ContinuousGet, ContinuousPut),
    Method("IMMediate", 202).Twin("INITiate#[:IMMediate]").Bind(Immediate),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_INITiate", kInitiate),
};

}  // namespace

extern const TSubtree SubtreeINITiate = Subtree(kInterfaces);

}  // namespace ovra::tlb
