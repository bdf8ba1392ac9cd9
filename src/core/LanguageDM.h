#pragma once
// Translation of user-visible texts. English is the source language and the
// only language in use, so Translate returns its argument unchanged.
#include <string>

class TLangModule {
 public:
  TLangModule();
  ~TLangModule();
  TLangModule(const TLangModule&) = delete;
  TLangModule& operator=(const TLangModule&) = delete;

  // Returns the text to show for an English text (the text itself).
  static const std::string& Translate(const std::string& text) { return text; }

  void DataModuleCreate();
  void DataModuleDestroy();

  // Set: the English texts are shown (the ON/OFF texts of the dialogs
  // follow it).
  bool EnglishMode = true;
  std::string CaptionPrefix;
  std::string UnitDBm;
  std::string UnitDB;
  std::string UnitNs;
  std::string UnitMW;
  std::string UnitOhm;
  std::string UnitS;
};

// The single instance, created first and destroyed last by the application.
extern TLangModule* LangModule;
