// The OUTPut object: the RF output switch of the whole instrument.
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

void StateGet(TCall& c) { c.ReturnBool(!Scanner().GetRFOff()); }
void StatePut(TCall& c) { Scanner().SetRFOff(!c.ValueBool()); }

constexpr TMember kOutput[] = {
    Prop("STATe", 201, TArg::Bool).Twin("OUTPut[:STATe]").Bind(StateGet, StatePut),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_OUTPut", kOutput),
};

}  // namespace

extern const TSubtree SubtreeOUTPut = Subtree(kInterfaces);

}  // namespace ovra::tlb
