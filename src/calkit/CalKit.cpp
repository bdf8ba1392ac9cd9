/*
 * Edits kits, compares them with their defaults and manages which kit is selected. Changes are
 * announced through CalKitsModule if it exists; RestoreDefaults leaves that to its caller.
 * AddECalKit and RemoveECalKit form a pair around an automatic calibration: the first saves the
 * selected index, the second restores it.
 */
#include "calkit/CalKit.h"

#include "calkit/CalKitsDM.h"

TCalKit::TCalKit(TFObject* owner, const std::string& label, const std::string& description)
    : TFContainer(owner), Label(label), DefLabel(label), Description(description), DefDescription(description) {}

void TCalKit::SetLabel(const std::string& text) {
  Label = text;
  if (CalKitsModule) CalKitsModule->Fire(this);
}

void TCalKit::SetDescription(const std::string& text) {
  Description = text;
  if (CalKitsModule) CalKitsModule->Fire(this);
}

bool TCalKit::IsDefault() const {
  if (Label != DefLabel || Description != DefDescription) return false;
  for (int slot = kSlotShort; slot <= kSlotThru; ++slot) {
    const TCalStd* std = Std(slot);
    // A missing slot counts as default.
    if (std && !std->IsDefault()) return false;
  }
  return true;
}

void TCalKit::RestoreDefaults() {
  Label = DefLabel;
  Description = DefDescription;
  for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
    if (TCalStd* std = Std(slot)) std->RestoreDefaults();
}

std::string StdTypeName(const TCalKit* kit, int slot) {
  (void)kit;
  switch (slot) {
    case kSlotShort: return "SHORt";
    case kSlotOpen: return "OPEN";
    case kSlotLoad: return "LOAD";
    case kSlotThru: return "THRU";
    default: return "NONE";
  }
}

TCalKits::TCalKits(TFObject* owner) : TFContainer(owner) {}

void TCalKits::SelectKit(int index) {
  if (index < 0 || index >= Count()) return;
  TCalKit& kit = Kit(index);
  // A free slot is refused silently, and the earlier selection stays.
  if (kit.Label.empty()) return;
  ActiveKitIndex = index;
  if (CalKitsModule) {
    if (const TCalStd* load = kit.Std(kSlotLoad)) CalKitsModule->SetSystemZ0(load->OffsetZ0);
    CalKitsModule->Fire(this);
  }
}

TCalKit* TCalKits::AddECalKit(const std::string& label, double impedance) {
  // A repeated call must not reach the next line, or the saved index would become that of the
  // module's own kit.
  if (ECalKit) return ECalKit;
  SavedKitIndex = ActiveKitIndex;
  TCalKit* kit = TFObject::Create<TCalKit>(this, label, std::string("Automatic Calibration Module"));
  for (const char* name : {"Short", "Open", "Load", "Thru", "Open2", "Load2"})
    TFObject::Create<TCalStd>(kit, std::string(name), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, impedance, 0.0);
  ECalKit = kit;
  // The kit was appended last: index 50 after the 50 regular kits.
  ActiveKitIndex = Count() - 1;
  if (CalKitsModule) CalKitsModule->Fire(this);
  return kit;
}

void TCalKits::RemoveECalKit() {
  if (!ECalKit) return;
  // Also clears the pointer, so AddECalKit can create a new kit later.
  TFObject::FreeAndNil(ECalKit);
  // The old index would now point past the end of the list.
  ActiveKitIndex = SavedKitIndex;
  SavedKitIndex = 0;
  if (CalKitsModule) CalKitsModule->Fire(this);
}
