#pragma once
// Level codes from the power calibration. The command builders of the
// STW81200 models start from a code of the synthesizer class and ask the
// power calibration to replace it by the calibrated code for the wanted
// power at the frequency. The calibration engine installs its tables behind
// this interface; until it does (or while power calibration is off, or a
// slot's table has fewer than two rows) every look-up leaves the code as it
// was given.
#include <cstdint>

class TPowerCalCodes {
 public:
  virtual ~TPowerCalCodes() = default;

  // DAC code 0..4095 of model kind 4.
  virtual void GetHollinDacCode(int slot, int32_t& code, double powerDbm, double frequencyMHz);
  // DAC code 0..4095 of model kinds 8 and 9.
  virtual void GetEstrelDacCode(int slot, int32_t& code, double powerDbm, double frequencyMHz);
  // 6-bit attenuator code of model kind 6.
  virtual void GetGorsaAttenuatorCode(int slot, int32_t& code, double powerDbm, double frequencyMHz);
  // 8-bit attenuator code of model kind 7.
  virtual void GetBrennv2AttenuatorCode(int slot, int32_t& code, double powerDbm, double frequencyMHz);
};

// The installed look-up, or one that leaves every code unchanged.
TPowerCalCodes& PowerCalCodes();
// Installs a look-up (nullptr restores the one that changes nothing). The
// caller keeps ownership and uninstalls it before destroying it.
void SetPowerCalCodes(TPowerCalCodes* codes);
