// The calibration data module: factory calibrations, correction switches,
// dialog selections and the service slots it fills.
#include "calibration/CalibratorDM.h"

#include <algorithm>

#include "calibration/CalibrationServices.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerCalCodes.h"

// Null until the first module is built, so users such as GetCalTypeText test it before use.
TCalibrator* Calibrator = nullptr;

namespace {

// Out-of-range ports are moved to the nearest valid one rather than refused: -1 becomes 0.
int32_t ClampPort(int32_t port) { return std::clamp<int32_t>(port, 0, kCalPorts - 1); }

}  // namespace

TCalibrator::TCalibrator() {
  // The stores and defaults must exist before the service slots below make this object reachable
  // for others.
  DataModuleCreate();
  // The first module keeps this global, whereas the two service slots go to the latest one built.
  if (!Calibrator) Calibrator = this;
  ChannelServices.Calibration = this;
  EngineServices.Calibrator = this;
  FLevelCodes = MakeLevelCodes();
  // Only a plain pointer is handed over; FLevelCodes stays the owner, which is why the destructor
  // has to withdraw it.
  SetPowerCalCodes(FLevelCodes.get());
}

TCalibrator::~TCalibrator() {
  // Each slot is cleared only while it still points here, so another module that has taken it over
  // stays installed. This happens before the data goes, so that nobody reaches a half-destroyed
  // module.
  if (ChannelServices.Calibration == this) ChannelServices.Calibration = nullptr;
  if (EngineServices.Calibrator == this) EngineServices.Calibrator = nullptr;
  if (Calibrator == this) Calibrator = nullptr;
  if (&PowerCalCodes() == FLevelCodes.get()) SetPowerCalCodes(nullptr);
  DataModuleDestroy();
}

void TCalibrator::DataModuleCreate() {
  OnChange = nullptr;
  OnCorrectionChange = nullptr;
  OnFactoryCalRead = nullptr;
  FactoryCalibr = std::make_unique<TCalibr>();
  LowPowerFactoryCalibr = std::make_unique<TCalibr>();
  ClearPowerCal();
  PowerCalReadTime = 0;
  FSystemCorrectionOff = false;
  FCorrectionOff = false;
  AutoExtMethod = 0;
  AutoExtFrequency1 = 1000.0;
  AutoExtFrequency2 = 1000.0;
  AutoExtIncludeLoss = false;
  AutoExtAdjustMismatch = false;
  ReceiverPort = 0;
  SourcePort = 0;
  CalType = kCalSOLT1;
  // These start on different ports because the two-port kind set below requires it. The fields are
  // assigned directly, as the setters would read selections not yet initialised.
  ECalReceiverPort = 1;
  ECalSourcePort = 0;
  ECalType = kCalF2ST;
  RetainF1 = false;
  RefAdjustRunning = false;
}

void TCalibrator::DataModuleDestroy() {
  FactoryCalibr.reset();
  LowPowerFactoryCalibr.reset();
  ClearPowerCal();
  AutoExtOpenSweep.reset();
  AutoExtShortSweep.reset();
}

void TCalibrator::FireChange() {
  if (OnChange) OnChange(this);
}

void TCalibrator::FireCorrectionChange() {
  if (OnCorrectionChange) OnCorrectionChange(this);
}

// --- Selections -------------------------------------------------------------

namespace {

bool ECalTwoPortKind(int32_t kind) { return kind == kCalF1ST || kind == kCalF2ST; }

// The rules both selections share: a two-port kind needs two different
// ports, so choosing the other port swaps them, and choosing the kind
// moves the receiver off the source.
void SetReceiver(int32_t port, bool twoPort, int32_t& receiver, int32_t& source) {
  const int32_t p = ClampPort(port);
  // The old receiver has to be saved into source before it is overwritten. With receiver 1 and
  // source 0, choosing receiver 0 gives receiver 0 and source 1.
  if (twoPort && p == source) source = receiver;
  receiver = p;
}

void SetSource(int32_t port, bool twoPort, int32_t& receiver, int32_t& source) {
  const int32_t p = ClampPort(port);
  if (twoPort && p == receiver) receiver = source;
  source = p;
}

void SetKind(int32_t kind, bool twoPort, int32_t& receiver, int32_t source, int32_t& stored) {
  // Only the receiver moves, to the port after the source: both on 0 gives receiver 1. If the
  // source is the last port there is none after it, and port 1 is taken.
  if (twoPort && receiver == source) receiver = source == kCalPorts - 1 ? 1 : source + 1;
  stored = kind;
}

}  // namespace

// The port setters judge by the kind already stored, but SetCalType has to judge by the new one,
// since that is the kind the ports must suit.
void TCalibrator::SetReceiverPort(int32_t port) { SetReceiver(port, IsTwoPortCalKind(CalType), ReceiverPort, SourcePort); }
void TCalibrator::SetSourcePort(int32_t port) { SetSource(port, IsTwoPortCalKind(CalType), ReceiverPort, SourcePort); }
void TCalibrator::SetCalType(int32_t kind) { SetKind(kind, IsTwoPortCalKind(kind), ReceiverPort, SourcePort, CalType); }

void TCalibrator::SetECalReceiverPort(int32_t port) {
  SetReceiver(port, ECalTwoPortKind(ECalType), ECalReceiverPort, ECalSourcePort);
}
void TCalibrator::SetECalSourcePort(int32_t port) {
  SetSource(port, ECalTwoPortKind(ECalType), ECalReceiverPort, ECalSourcePort);
}
void TCalibrator::SetECalType(int32_t kind) {
  SetKind(kind, ECalTwoPortKind(kind), ECalReceiverPort, ECalSourcePort, ECalType);
}

// --- Switches -----------------------------------------------------------------

void TCalibrator::SetSystemCorrectionOff(bool off) {
  if (off == FSystemCorrectionOff) return;
  FSystemCorrectionOff = off;
  FireChange();
}

void TCalibrator::SetCorrectionOff(bool off) {
  if (off == FCorrectionOff) return;
  FCorrectionOff = off;
  // Correction listeners hear of the switch before the general ones; SetSystemCorrectionOff calls
  // only the general ones.
  FireCorrectionChange();
  FireChange();
}

void TCalibrator::SetRetainF1(bool retain) {
  if (retain == RetainF1) return;
  RetainF1 = retain;
  // Turning the option off drops the one-port sweeps of every channel that has a store, while
  // corrections already made from them remain. Each release also calls that store's own listener.
  // Turning it on frees nothing.
  if (!retain) {
    for (int32_t ch = 0; ch < CalibrationServiceCalls::kChannels; ++ch)
      if (TCalibr* store = CalibrationServiceCalls::ChannelCalibr(ch))
        for (int32_t p = 0; p < kCalPorts; ++p) store->ReleaseStandardData(p, p);
  }
  FireChange();
}

// Restores the switches and the port extension settings, but not the selected ports and kinds or
// the factory stores. Both events fire even if nothing changed, and RetainF1 is set directly, so
// no sweeps are released here.
void TCalibrator::Preset() {
  FSystemCorrectionOff = false;
  FCorrectionOff = false;
  RetainF1 = false;
  AutoExtIncludeLoss = false;
  AutoExtAdjustMismatch = false;
  AutoExtMethod = 0;
  AutoExtFrequency1 = 1000.0;
  AutoExtFrequency2 = 1000.0;
  FireCorrectionChange();
  FireChange();
}

// --- Accessors ------------------------------------------------------------------

TCalibr* TCalibrator::GetFactoryCalibr() const {
  // Without a device the model counts as 0, which is one of the low-power models.
  const int32_t model = Device ? Device->ModelIndex : 0;
  const bool lowPowerModel = model == 0 || model == 1 || model == 3 || model == 4 || model == 5;
  const TScanner* scanner = GetScanner();
  // The low-power store needs both a model from the list and a scanner currently in low power.
  // Model 2, for instance, gets the normal store in either state.
  if (lowPowerModel && scanner && scanner->GetLowPower()) return LowPowerFactoryCalibr.get();
  return FactoryCalibr.get();
}

void TCalibrator::ClearFactoryPair(int32_t port) {
  if (port < 0 || port >= kCalPorts) return;
  // Both stores are cleared, whichever one GetFactoryCalibr would choose at the moment, so
  // switching power cannot bring the old factory data back.
  if (FactoryCalibr) FactoryCalibr->ClearPair(port, port);
  if (LowPowerFactoryCalibr) LowPowerFactoryCalibr->ClearPair(port, port);
  FireChange();
}

// The leading :: reaches the global function; without it the method would call itself.
TScanner* TCalibrator::GetScanner() { return ::GetScanner(); }

// --- Channel model service ----------------------------------------------------------

TCalRange* TCalibrator::GetFactoryCalRange(int32_t port) {
  const TCalibr* factory = GetFactoryCalibr();
  // Factory corrections are one-port, so they sit where receiver and source are the same port. The
  // result is null if that port has none.
  return factory ? factory->GetCalRange(port, port) : nullptr;
}

TCalRange* TCalibrator::GetCalRange(TCalibr* calibration, int32_t i, int32_t j) {
  return calibration ? calibration->GetCalRange(i, j) : nullptr;
}

void TCalibrator::PeriodicHook(TMultyRange* range) { (void)range; }
