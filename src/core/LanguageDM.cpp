#include "core/LanguageDM.h"

#include "core/ProcessHelpers.h"

TLangModule* LangModule = nullptr;

TLangModule::TLangModule() { DataModuleCreate(); }

TLangModule::~TLangModule() { DataModuleDestroy(); }

void TLangModule::DataModuleCreate() {
  // Every caption starts with one blank.
  CaptionPrefix.assign(1, ' ');
  UnitDBm = Translate("dBm");
  UnitDB = Translate("dB");
  UnitNs = Translate("ns");
  UnitMW = Translate("mW");
  UnitOhm = Translate("Ohm");
  UnitS = Translate("S");
}

// The last module destroyed at shutdown: lets a new instance started by
// RestartInstance go on once this process has ended.
void TLangModule::DataModuleDestroy() { ReleaseRestartMutex(); }
