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
//   Synthesizers  - the synthesizer modules (frequency limits, steps, tuning)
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
#include <limits>
#include <string>

#include "hardware/SynthFields.h"
#include "core/NoData.h"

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

  // --- Per-point register computation ------------------------------------
  // The settings the computation reads (defaults: a module that has none).
  // Reference frequency of a reference path (0..2); the modules with one
  // reference ignore the path.
  virtual double ReferenceFrequency(int32_t /*modelKind*/, int32_t /*refPath*/) const { return 0.0; }
  // IF of an IF path (0..2) at a frequency: the Kelmo module chooses its IF
  // by the frequency, the STW81200 modules by the path, the others have one.
  virtual double IntermediateFrequency(int32_t /*modelKind*/, int32_t /*ifPath*/, double /*frequency*/) const {
    return 0.0;
  }
  // The third-harmonic flags of the heterodyne and of the signal (Jasso and
  // Fenno modules).
  virtual bool HeterodyneThirdHarmonic(int32_t /*modelKind*/) const { return false; }
  virtual bool SignalThirdHarmonic(int32_t /*modelKind*/) const { return false; }
  // The transfer synthesizer's frequency (Fenno module).
  virtual double TransferFrequency(int32_t /*modelKind*/) const { return 0.0; }
  // The doubler and tripler band edges of the Kelmo module; false for a
  // module without bands.
  virtual bool BandEdges(int32_t /*modelKind*/, double& /*doubler*/, double& /*tripler*/) const { return false; }
  // Below this frequency the STW81200 modules work in their x64 low band
  // (0: no low band).
  virtual double SwitchFrequency(int32_t /*modelKind*/) const { return 0.0; }
  // Above this frequency the signal is tripled (Hollin and Ivrel modules;
  // +infinity: no tripler).
  virtual double TriplerThreshold(int32_t /*modelKind*/) const { return kInfinity; }

  // Tuning. Each call fills the whole record it is given for the requested
  // frequency (MHz) and answers whether the frequency that the record
  // produces lies within the module's tolerance of it; false is a point
  // that cannot be measured. The defaults cannot tune.
  // RFFC507x modules (kinds 0..3). refOffset corrects the signal by the
  // analyzer's reference offset: f x (Fref + refOffset) / Fref (the Fenno
  // module takes none). signalFrequency chooses the Kelmo module's band.
  virtual bool TuneSignalRffc(int32_t /*modelKind*/, double /*f*/, double /*refOffset*/, TRffcFields& out) {
    out = TRffcFields{};
    return false;
  }
  virtual bool TuneHeterodyneRffc(int32_t /*modelKind*/, double /*h*/, double /*signalFrequency*/,
                                  TRffcFields& out) {
    out = TRffcFields{};
    return false;
  }
  virtual bool TuneTransferRffc(int32_t /*modelKind*/, double /*f*/, TRffcFields& out) {
    out = TRffcFields{};
    return false;
  }
  // The frequency a record produces (the module's RegsToFrequency).
  virtual double RffcToFrequency(int32_t /*modelKind*/, const TRffcFields& /*fields*/) const { return 0.0; }
  // STW81200 modules (kinds 4..9), with the point's reference path and IF
  // path (the Hollin module has one reference and takes no offset).
  // TuneHeterodyneStw chooses its own output divider (signalFrequency is
  // the frequency the signal synthesizer produces); TuneHeterodyneDividerStw
  // keeps the divider and multiplier choice of the given signal record.
  virtual bool TuneSignalStw(int32_t /*modelKind*/, int32_t /*refPath*/, int32_t /*ifPath*/, double /*f*/,
                             double /*refOffset*/, TStwFields& out) {
    out = TStwFields{};
    return false;
  }
  virtual bool TuneHeterodyneStw(int32_t /*modelKind*/, int32_t /*refPath*/, int32_t /*ifPath*/, double /*h*/,
                                 double /*signalFrequency*/, TStwFields& out) {
    out = TStwFields{};
    return false;
  }
  virtual bool TuneHeterodyneDividerStw(int32_t /*modelKind*/, int32_t /*refPath*/, int32_t /*ifPath*/,
                                        double /*h*/, const TStwFields& /*signal*/, TStwFields& out) {
    out = TStwFields{};
    return false;
  }
  virtual double StwToFrequency(int32_t /*modelKind*/, int32_t /*refPath*/, const TStwFields& /*fields*/) const {
    return 0.0;
  }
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
  // A number that changes whenever a calibration range is created, freed or
  // gets new terms (factory or user). Channels keep the terms they looked up
  // for a point while this number stays the same.
  virtual uint32_t TermsVersion() const { return 0; }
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

// The calibration kit module: the system impedance.
class IChannelCalKits {
 public:
  virtual ~IChannelCalKits() = default;
  // System impedance Z0 in ohm (0.001..10000; 50 at start-up).
  virtual double SystemZ0() const = 0;
};

// Questions and messages of the Touchstone import (modal message boxes in
// the program; scripted in tests).
class IChannelQuestions {
 public:
  enum TAnswer : int32_t { Yes = 6, No = 7, Cancel = 2 };
  virtual ~IChannelQuestions() = default;
  // A warning box with Yes, No and Cancel; Cancel is the default button.
  virtual TAnswer AskYesNoCancel(const std::string& text, const std::string& title) = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  // The current local date and time as the platform's default text (the
  // date alone at midnight), written into exported files.
  virtual std::string DateTimeText() = 0;
};

struct TChannelServices {
  IChannelDevice* Device = nullptr;
  IChannelSynthesizers* Synthesizers = nullptr;
  IChannelScanner* Scanner = nullptr;
  IChannelCalibration* Calibration = nullptr;
  IChannelPowerMeter* PowerMeter = nullptr;
  IChannelUi* Ui = nullptr;
  IChannelCalKits* CalKits = nullptr;
  IChannelQuestions* Questions = nullptr;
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

// System impedance; 50 ohm without a calibration kit module.
inline double SystemZ0() {
  return ChannelServices.CalKits ? ChannelServices.CalKits->SystemZ0() : 50.0;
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
