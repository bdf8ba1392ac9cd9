// The IEEE 488.2 object: the common commands that make sense without a
// text session (no error queue, status byte or event status register).
#include "SCPI/GpibDM.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

namespace ovra::tlb {

namespace {

void Idn(TCall& c) { c.ReturnText(DeviceModule().IdentityString()); }

void Rst(TCall&) {
  MainWindow().Preset();
  Scanner().SetTriggerMode(0);
}

// The trigger of the bus source; on the others it does nothing. One the
// trigger cannot take (the sweep measures, the instrument holds, the
// analyzers cannot start) fails as the text road's "*TRG" does.
void Trg(TCall&) {
  TScanner& s = Scanner();
  if (s.FTriggerSource == 2 && !s.Trigger()) OVRA_ABORT("Trigger ignored", 211);
}

void Wai(TCall&) {}

// Only the status registers' events: there is no session state to clear.
void Cls(TCall&) {
  if (TGPIB* g = GetGpib()) g->ClearRegisterEvents();
}

constexpr TMember kIeee[] = {
    Get("IDN", 201, TArg::Text).Twin("*IDN").Bind(Idn),
    Method("RST", 202).Twin("*RST").Bind(Rst),
    Method("TRG", 203).Twin("*TRG").Bind(Trg),
    Method("WAI", 204).Twin("*WAI").Bind(Wai),
    Method("CLS", 205).Twin("*CLS").Bind(Cls),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_IEEE4882", kIeee),
};

}  // namespace

extern const TSubtree SubtreeIEEE4882 = Subtree(kInterfaces);

}  // namespace ovra::tlb
