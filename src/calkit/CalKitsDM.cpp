#include "calkit/CalKitsDM.h"

#include <cmath>

#include "calkit/CalKitFiles.h"

TCalKitsModule* CalKitsModule = nullptr;

TCalKitsModule::TCalKitsModule() = default;

TCalKitsModule::~TCalKitsModule() {
  Kits = nullptr;
  FKits.reset();
}

void TCalKitsModule::DataModuleCreate() {
  CreateBuiltInKits();
  LoadUserKits(*Kits);
}

bool TCalKitsModule::SaveKits() { return Kits ? SaveUserKits(*Kits) : true; }

void TCalKitsModule::ResetSelectedKit() {
  if (!Kits) return;
  if (TCalKit* kit = Kits->ActiveKit()) kit->RestoreDefaults();
  if (Kits->ActiveKitIndex > 30) Kits->SelectKit(0);
  Fire(this);
}

void TCalKitsModule::SetSystemZ0(double impedance) {
  if (SameWithin(impedance, SystemZ0)) return;
  if (!(impedance > 0.001)) impedance = 0.001;
  if (impedance > 10000.0) impedance = 10000.0;
  SystemZ0 = impedance;
  Fire(this);
}
