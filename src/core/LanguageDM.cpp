#include "core/LanguageDM.h"

TLangModule* LangModule = nullptr;

TLangModule::TLangModule() { DataModuleCreate(); }

TLangModule::~TLangModule() { DataModuleDestroy(); }

void TLangModule::DataModuleCreate() {
  CaptionPrefix = " ";
  UnitDBm = Translate("dBm");
  UnitDB = Translate("dB");
  UnitNs = Translate("ns");
  UnitMW = Translate("mW");
  UnitOhm = Translate("Ohm");
  UnitS = Translate("S");
}

void TLangModule::DataModuleDestroy() {}
