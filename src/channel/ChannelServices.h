#pragma once
// What the channel model asks of the subsystems around it.
//
// The channel model (Range.h) does not include the hardware layer, the
// measurement engine, the calibration engine or the user interface. It
// reaches them through the small interfaces below. Each of those subsystems
// implements its interface and installs a pointer into the global
// ChannelServices when it is created (and clears it when it is destroyed):
//
//   Device        - the device module (model kind, point limits, identity)
//   Synthesizers  - the synthesizer modules (frequency limits and steps)
//   Scanner       - the measurement engine (analyzer count, sweep state, ...)
//   Calibration   - the calibration data module (factory / user error terms)
//   PowerMeter    - the power meter module
//   Ui            - the busy cursor and the standard exception display
//
// Every pointer may be null. The channel then uses the fallback written next
// to each accessor in ChannelServiceCalls (no model, no analyzer connected,
// no calibration, no power meter, no cursor), so model code runs without the
// rest of the program. All calls are made on the GUI thread.
#include <cstdint>
#include <exception>
#include <string>

class TFContainer;
class TMultyRange;
class TCalRange;
class TCalibr;

// The device module (one global instance, the program's `Device`).
class IChannelDevice {
 public:
  virtual ~IChannelDevice() = default;
  // Model kind of the connected analyzers, 0..9. Any other value means an
  // unknown model: the channel then uses 0 for every limit.
  virtual int32_t ModelIndex() const = 0;
  // Point-count limits of a linear, logarithmic or list sweep.
  virtual int32_t MinPointCount() const { return 2; }
  virtual int32_t MaxPointCount() const { return 16001; }
  // Identity texts written into exported files.
  virtual std::string GetMakerName() const = 0;
  virtual std::string GetModelName() const = 0;
  // Serial number of the analyzer in a slot: eight digits, leading zeros.
  virtual std::string GetSerialText(int32_t slot) const = 0;
  virtual std::string GetSoftwareVersion() const = 0;
  virtual std::string GetHardwareVersionText(int32_t slot) const = 0;
};

// The synthesizer modules, one per synthesizer family. The channel passes
// the model kind (0..9 only) so that the implementation picks the module
// that serves it; the module's current settings answer (its service form
// may have changed them since start-up). Frequencies in MHz.
class IChannelSynthesizers {
 public:
  virtual ~IChannelSynthesizers() = default;
  // Lowest and highest frequency the module of this kind can produce.
  virtual double MinFrequency(int32_t modelKind) const = 0;
  virtual double MaxFrequency(int32_t modelKind) const = 0;
  // The module's frequency resolution at a frequency.
  virtual double FrequencyStep(int32_t modelKind, double frequency) const = 0;
  // The per-point register computation (signal, heterodyne and transfer
  // tuning) joins this interface with the per-point hardware settings.
};

// The measurement engine (the one scanner).
class IChannelScanner {
 public:
  virtual ~IChannelScanner() = default;
  // The container every channel range is created in, so that the scanner
  // finds the ranges among its children.
  virtual TFContainer* RangeOwner() = 0;
  // Device slots opened so far: the number of ports of every channel, 0..16.
  virtual int32_t AnalyzerCount() const = 0;
  // 0 hold, 1 waiting for a trigger, 2 measuring; 0 with no slot open.
  virtual int32_t GetSweepState() const = 0;
  // The RF output is switched off.
  virtual bool GetRFOff() const = 0;
  // Stored reference frequency offset of the analyzer in a slot (0..15).
  virtual double GetRefOffset(int32_t slot) const = 0;
  // The avoid-ripple setting.
  virtual bool BypassRipple() const = 0;
};

// The calibration data module.
class IChannelCalibration {
 public:
  virtual ~IChannelCalibration() = default;
  // Calibration range of pair (port, port) of the factory calibration in
  // force, or null where that pair holds none.
  virtual TCalRange* GetFactoryCalRange(int32_t port) = 0;
  // Calibration range of pair (i, j) of a channel's calibration store, or
  // null. The store is never null when this is called.
  virtual TCalRange* GetCalRange(TCalibr* calibration, int32_t i, int32_t j) = 0;
  // Factory correction skipped / user correction skipped.
  virtual bool SystemCorrectionOff() const = 0;
  virtual bool CorrectionOff() const = 0;
  // Called when the periodic frequency-offset adjustment is due.
  virtual void PeriodicHook(TMultyRange* range) = 0;
};

// The power meter module.
class IChannelPowerMeter {
 public:
  virtual ~IChannelPowerMeter() = default;
  // Reads the power at a frequency (MHz) into level (dBm). False, with level
  // untouched, when no reading could be taken. May run a nested event loop.
  virtual bool MeasureDbm(double frequencyMHz, double& levelDbm) = 0;
  // The module is shutting down; a reading that returns now is discarded.
  virtual bool Closing() const = 0;
};

// The user interface services the model uses.
class IChannelUi {
 public:
  virtual ~IChannelUi() = default;
  // Shows the busy (hourglass) cursor and returns a token for the cursor
  // shown before, which RestoreCursor puts back.
  virtual int32_t ShowBusyCursor() = 0;
  virtual void RestoreCursor(int32_t previous) = 0;
  // The application's standard error display (a message box).
  virtual void ShowException(const std::exception& error) = 0;
};

struct TChannelServices {
  IChannelDevice* Device = nullptr;
  IChannelSynthesizers* Synthesizers = nullptr;
  IChannelScanner* Scanner = nullptr;
  IChannelCalibration* Calibration = nullptr;
  IChannelPowerMeter* PowerMeter = nullptr;
  IChannelUi* Ui = nullptr;
};

// The installed services (all null until the subsystems install theirs).
inline TChannelServices ChannelServices;

// The calls the channel makes, each with its fallback for a missing service
// and with the answers bounded, so no service can hand the model an index
// or a count it cannot use.
namespace ChannelServiceCalls {

// Model kind; -1 (unknown model) without a device module.
inline int32_t ModelIndex() {
  return ChannelServices.Device ? ChannelServices.Device->ModelIndex() : -1;
}
inline int32_t MinPointCount() {
  return ChannelServices.Device ? ChannelServices.Device->MinPointCount() : 2;
}
inline int32_t MaxPointCount() {
  return ChannelServices.Device ? ChannelServices.Device->MaxPointCount() : 16001;
}

// Number of connected analyzers, bounded to 0..16; 0 without a scanner.
inline int32_t AnalyzerCount() {
  if (!ChannelServices.Scanner) return 0;
  const int32_t n = ChannelServices.Scanner->AnalyzerCount();
  return n < 0 ? 0 : (n > 16 ? 16 : n);
}
// Sweep state; 0 (hold) without a scanner.
inline int32_t SweepState() {
  return ChannelServices.Scanner ? ChannelServices.Scanner->GetSweepState() : 0;
}
inline bool RFOff() { return ChannelServices.Scanner && ChannelServices.Scanner->GetRFOff(); }
inline double RefOffset(int32_t slot) {
  return ChannelServices.Scanner ? ChannelServices.Scanner->GetRefOffset(slot) : 0.0;
}
inline bool BypassRipple() {
  return ChannelServices.Scanner && ChannelServices.Scanner->BypassRipple();
}
inline TFContainer* RangeOwner() {
  return ChannelServices.Scanner ? ChannelServices.Scanner->RangeOwner() : nullptr;
}

inline bool SystemCorrectionOff() {
  return ChannelServices.Calibration && ChannelServices.Calibration->SystemCorrectionOff();
}
inline bool CorrectionOff() {
  return ChannelServices.Calibration && ChannelServices.Calibration->CorrectionOff();
}

// Busy cursor for the lifetime of the object, restored on every exit
// (exceptions included). Does nothing without a user interface.
class TBusyCursor {
 public:
  TBusyCursor() : FUi(ChannelServices.Ui) {
    if (FUi) FPrevious = FUi->ShowBusyCursor();
  }
  ~TBusyCursor() {
    if (FUi) FUi->RestoreCursor(FPrevious);
  }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  IChannelUi* FUi;
  int32_t FPrevious = 0;
};

// Shows an error through the application's standard display; without a
// user interface the error is dropped (there is nobody to show it to).
inline void ShowException(const std::exception& error) {
  if (ChannelServices.Ui) ChannelServices.Ui->ShowException(error);
}

}  // namespace ChannelServiceCalls
