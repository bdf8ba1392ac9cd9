#include "dialogs/setup/StimulusTexts.h"

#include "app/MainForm.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"

namespace stimulus_texts {

std::string FrequencyText(double hz) {
  if (Units && !Units->FrequencyUnits.empty()) return Units->FormatValue(hz, Units->FrequencyUnits, 0);
  static const struct {
    double Factor;
    const char* Name;
  } table[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}, {1.0, "Hz"}};
  for (const auto& u : table)
    if (hz / u.Factor >= 1.0 || -hz / u.Factor >= 1.0 || u.Factor == 1.0)
      return FormatFloat("###0.######", hz / u.Factor) + " " + u.Name;
  return {};
}

std::string PowerText(double dbm) {
  if (Units && !Units->DbmUnits.empty()) return Units->FormatValue(dbm, Units->DbmUnits, 0);
  return FormatFloat("###0.######", dbm) + " dBm";
}

std::string GeneralText(double value) { return FormatPrintf("%.6g", value); }

TMultyRange* ActiveRange() { return MainFrm ? MainFrm->GetActiveRange() : nullptr; }

TMeasurement* ActiveMeasurement() { return MainFrm ? MainFrm->GetActiveMeasurement() : nullptr; }

TScanner* Scanner() { return GetScanner(); }

int ModelIndex() { return Device ? Device->ModelIndex : 0; }

}  // namespace stimulus_texts
