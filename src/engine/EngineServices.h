#pragma once
// What the measurement engine asks of the subsystems above it.
//
// The calibration data module, the automatic calibration module object and
// the application shell are built on top of the engine; the engine reaches
// them through the small interfaces below, which those subsystems implement
// and install into the global EngineServices when they are created (and
// clear when they are destroyed). Every pointer may be null: the engine then
// goes on as if the call had done nothing. All calls run on the GUI thread.
#include <cstdint>

// The calibration data module.
class IEngineCalibrator {
 public:
  virtual ~IEngineCalibrator() = default;
  // Reads the slot's factory calibration from the analyzer's memory (through
  // TScanner::ReadDeviceMemory) and may set its hardware version.
  virtual void ReadFactoryCal(int32_t slot) = 0;
  // Measures the reference offsets of the other slots against this one and
  // corrects them through TScanner::SetRefOffset.
  virtual void AdjustReference(int32_t referenceSlot) = 0;
  // True while AdjustReference runs.
  virtual bool AdjustingReference() const = 0;
  // True while a measurement of the calibration module (a standard, the
  // automatic port extension, the adjustment, a procedure of the automatic
  // calibration module) holds the instrument; AdjustReference is refused
  // then.
  virtual bool OneSweepBusy() const = 0;
  // Swaps everything kept per device slot between two slots.
  virtual void SwapDeviceData(int32_t a, int32_t b) = 0;
};

// The automatic calibration module object.
class IEngineECal {
 public:
  virtual ~IEngineECal() = default;
  // Re-checks (or opens) the module after a USB arrival that no analyzer
  // slot took, and after a USB removal.
  virtual void CheckDevice() = 0;
};

struct TEngineServices {
  IEngineCalibrator* Calibrator = nullptr;
  IEngineECal* ECal = nullptr;
  // The program was started by an automation client ("/Automation" on the
  // command line); set by the application at start-up.
  bool Automation = false;
};

inline TEngineServices EngineServices;
