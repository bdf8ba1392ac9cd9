#include "hardware/ChannelAdapters.h"

#include <cmath>
#include <limits>

#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

// The synthesizer module serving a model kind.
enum class TModule { None, Jasso, Kelmo, Fenno, Hollin, Gorsa, Ivrel };

TModule ModuleOf(int32_t kind) {
  switch (kind) {
    case 0: return TModule::Jasso;
    case 1: case 3: return TModule::Kelmo;
    case 2: return TModule::Fenno;
    case 4: return TModule::Hollin;
    case 5: case 6: case 7: return TModule::Gorsa;
    case 8: case 9: return TModule::Ivrel;
    default: return TModule::None;
  }
}

// A value handed to the channel: NaN or an infinity (a damaged setting)
// becomes 0, which the channel treats as "no value".
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// A frequency a module is asked to tune to: finite and above zero. The
// modules check this themselves; the adapter does not rely on it.
bool Usable(double f) { return std::isfinite(f) && f > 0.0; }

// Paths are 0..2; anything else is path 0, as the modules read it.
int BoundPath(int32_t path) { return path >= 0 && path <= 2 ? static_cast<int>(path) : 0; }

bool Reject(TRffcFields& out) {
  out = TRffcFields{};
  return false;
}
bool Reject(TStwFields& out) {
  out = TStwFields{};
  return false;
}

constexpr int32_t kMinPoints = 2;
constexpr int32_t kMaxPoints = 16001;

}  // namespace

// ===========================================================================
// Device

int32_t TChannelDeviceAdapter::ModelIndex() const { return Device ? static_cast<int32_t>(Device->ModelIndex) : -1; }

int32_t TChannelDeviceAdapter::MinPointCount() const { return kMinPoints; }

int32_t TChannelDeviceAdapter::MaxPointCount() const {
  if (!Device) return kMaxPoints;
  const int32_t n = Device->MaxPoints;
  return n < kMinPoints ? kMinPoints : (n > kMaxPoints ? kMaxPoints : n);
}

std::string TChannelDeviceAdapter::GetMakerName() const {
  return Device ? Device->GetMakerName() : std::string("WEXA INSTRUMENTS");
}

std::string TChannelDeviceAdapter::GetModelName() const { return Device ? Device->GetModelName() : std::string(); }

std::string TChannelDeviceAdapter::GetSerialText(int32_t slot) const {
  return Device ? Device->GetSerialText(slot) : std::string("00000000");
}

std::string TChannelDeviceAdapter::GetSoftwareVersion() const {
  return Device ? Device->GetSoftwareVersion() : std::string();
}

std::string TChannelDeviceAdapter::GetHardwareVersionText(int32_t slot) const {
  return Device ? Device->GetHardwareVersionText(slot) : std::string("1.0");
}

// ===========================================================================
// Synthesizers: limits and steps

double TChannelSynthAdapter::MinFrequency(int32_t kind) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? Finite(SynthJasso->GetMinFrequency()) : 0.0;
    case TModule::Kelmo: return SynthKelmo ? Finite(SynthKelmo->GetMinFrequency()) : 0.0;
    case TModule::Fenno: return SynthFenno ? Finite(SynthFenno->MinFrequency) : 0.0;
    case TModule::Hollin: return SynthHollin ? Finite(SynthHollin->MinFrequency) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? Finite(SynthGorsa->MinFrequency) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? Finite(SynthIvrel->MinFrequency) : 0.0;
    case TModule::None: break;
  }
  return 0.0;
}

double TChannelSynthAdapter::MaxFrequency(int32_t kind) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? Finite(SynthJasso->MaxFrequency) : 0.0;
    case TModule::Kelmo: return SynthKelmo ? Finite(SynthKelmo->MaxFrequency) : 0.0;
    case TModule::Fenno: return SynthFenno ? Finite(SynthFenno->MaxFrequency) : 0.0;
    case TModule::Hollin: return SynthHollin ? Finite(SynthHollin->MaxFrequency) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? Finite(SynthGorsa->MaxFrequency) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? Finite(SynthIvrel->MaxFrequency) : 0.0;
    case TModule::None: break;
  }
  return 0.0;
}

double TChannelSynthAdapter::FrequencyStep(int32_t kind, double f) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? SynthJasso->GetFreqStep() : 0.0;
    case TModule::Kelmo: return SynthKelmo ? SynthKelmo->GetFreqStep(f) : 0.0;
    case TModule::Fenno: return SynthFenno ? SynthFenno->GetFreqStep() : 0.0;
    case TModule::Hollin: return SynthHollin ? SynthHollin->GetFreqStep(f) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? SynthGorsa->GetFreqStep(f) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? SynthIvrel->GetFreqStep(f) : 0.0;
    case TModule::None: break;
  }
  return 0.0;
}

// ===========================================================================
// Synthesizers: settings read by the per-point computation

double TChannelSynthAdapter::ReferenceFrequency(int32_t kind, int32_t refPath) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? Finite(SynthJasso->ReferenceFreq) : 0.0;
    case TModule::Kelmo: return SynthKelmo ? Finite(SynthKelmo->ReferenceFreq) : 0.0;
    case TModule::Fenno: return SynthFenno ? Finite(SynthFenno->ReferenceFreq) : 0.0;
    case TModule::Hollin: return SynthHollin ? Finite(SynthHollin->ReferenceFreq) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? Finite(SynthGorsa->GetReference(BoundPath(refPath))) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? Finite(SynthIvrel->GetReference(BoundPath(refPath))) : 0.0;
    case TModule::None: break;
  }
  return 0.0;
}

double TChannelSynthAdapter::IntermediateFrequency(int32_t kind, int32_t ifPath, double f) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? Finite(SynthJasso->GetIF()) : 0.0;
    case TModule::Kelmo: return SynthKelmo ? Finite(SynthKelmo->GetIF(f)) : 0.0;
    case TModule::Fenno: return SynthFenno ? Finite(SynthFenno->GetIF()) : 0.0;
    case TModule::Hollin: return SynthHollin ? Finite(SynthHollin->GetIF(BoundPath(ifPath))) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? Finite(SynthGorsa->GetIF(BoundPath(ifPath))) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? Finite(SynthIvrel->GetIF(BoundPath(ifPath))) : 0.0;
    case TModule::None: break;
  }
  return 0.0;
}

bool TChannelSynthAdapter::HeterodyneThirdHarmonic(int32_t kind) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso && SynthJasso->Heter3x;
    case TModule::Fenno: return SynthFenno && SynthFenno->Heter3x;
    default: return false;
  }
}

bool TChannelSynthAdapter::SignalThirdHarmonic(int32_t kind) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso && SynthJasso->Signal3x;
    case TModule::Fenno: return SynthFenno && SynthFenno->Signal3x;
    default: return false;
  }
}

double TChannelSynthAdapter::TransferFrequency(int32_t kind) const {
  return ModuleOf(kind) == TModule::Fenno && SynthFenno ? Finite(SynthFenno->OffsetFreq) : 0.0;
}

bool TChannelSynthAdapter::BandEdges(int32_t kind, double& doubler, double& tripler) const {
  if (ModuleOf(kind) != TModule::Kelmo || !SynthKelmo) return false;
  doubler = SynthKelmo->Multiplier2x;
  tripler = SynthKelmo->Multiplier3x;
  return true;
}

double TChannelSynthAdapter::SwitchFrequency(int32_t kind) const {
  switch (ModuleOf(kind)) {
    case TModule::Gorsa: return SynthGorsa ? Finite(SynthGorsa->LowPathFrequency) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? Finite(SynthIvrel->LowPathFrequency) : 0.0;
    default: return 0.0;
  }
}

double TChannelSynthAdapter::TriplerThreshold(int32_t kind) const {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  switch (ModuleOf(kind)) {
    case TModule::Hollin: return SynthHollin && !std::isnan(SynthHollin->Multiplier3x) ? SynthHollin->Multiplier3x : kNone;
    case TModule::Ivrel: return SynthIvrel && !std::isnan(SynthIvrel->Multiplier3x) ? SynthIvrel->Multiplier3x : kNone;
    default: return kNone;
  }
}

// ===========================================================================
// Synthesizers: tuning, RFFC507x modules

bool TChannelSynthAdapter::TuneSignalRffc(int32_t kind, double f, double refOffset, TRffcFields& out) {
  if (!Usable(f) || !std::isfinite(refOffset)) return Reject(out);
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? SynthJasso->TuneSignal(f, refOffset, out) : Reject(out);
    case TModule::Kelmo: return SynthKelmo ? SynthKelmo->TuneSignal(f, refOffset, out) : Reject(out);
    case TModule::Fenno: return SynthFenno ? SynthFenno->TuneSignal(f, out) : Reject(out);
    default: return Reject(out);
  }
}

bool TChannelSynthAdapter::TuneHeterodyneRffc(int32_t kind, double h, double signalFrequency, TRffcFields& out) {
  if (!Usable(h)) return Reject(out);
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? SynthJasso->TuneHeterodyne(h, out) : Reject(out);
    case TModule::Kelmo:
      if (!Usable(signalFrequency)) return Reject(out);
      return SynthKelmo ? SynthKelmo->TuneHeterodyne(h, signalFrequency, out) : Reject(out);
    case TModule::Fenno: return SynthFenno ? SynthFenno->TuneHeterodyne(h, out) : Reject(out);
    default: return Reject(out);
  }
}

bool TChannelSynthAdapter::TuneTransferRffc(int32_t kind, double f, TRffcFields& out) {
  if (!Usable(f)) return Reject(out);
  if (ModuleOf(kind) == TModule::Fenno && SynthFenno) return SynthFenno->TuneTransfer(f, out);
  return Reject(out);
}

double TChannelSynthAdapter::RffcToFrequency(int32_t kind, const TRffcFields& fields) const {
  switch (ModuleOf(kind)) {
    case TModule::Jasso: return SynthJasso ? SynthJasso->RegsToFrequency(fields) : 0.0;
    case TModule::Kelmo: return SynthKelmo ? SynthKelmo->RegsToFrequency(fields) : 0.0;
    case TModule::Fenno: return SynthFenno ? SynthFenno->RegsToFrequency(fields) : 0.0;
    default: return 0.0;
  }
}

// ===========================================================================
// Synthesizers: tuning, STW81200 modules

bool TChannelSynthAdapter::TuneSignalStw(int32_t kind, int32_t refPath, int32_t ifPath, double f, double refOffset,
                                         TStwFields& out) {
  if (!Usable(f) || !std::isfinite(refOffset)) return Reject(out);
  const int r = BoundPath(refPath);
  const int i = BoundPath(ifPath);
  switch (ModuleOf(kind)) {
    case TModule::Hollin: return SynthHollin ? SynthHollin->TuneSignal(out, f) : Reject(out);
    case TModule::Gorsa: return SynthGorsa ? SynthGorsa->TuneSignal(r, i, f, out, refOffset) : Reject(out);
    case TModule::Ivrel: return SynthIvrel ? SynthIvrel->TuneSignal(r, i, f, out, refOffset) : Reject(out);
    default: return Reject(out);
  }
}

bool TChannelSynthAdapter::TuneHeterodyneStw(int32_t kind, int32_t refPath, int32_t ifPath, double h,
                                             double signalFrequency, TStwFields& out) {
  if (!Usable(h)) return Reject(out);
  const int r = BoundPath(refPath);
  const int i = BoundPath(ifPath);
  switch (ModuleOf(kind)) {
    case TModule::Hollin:
      if (!Usable(signalFrequency)) return Reject(out);
      return SynthHollin ? SynthHollin->TuneHeterodyne(out, h, signalFrequency) : Reject(out);
    case TModule::Gorsa: return SynthGorsa ? SynthGorsa->TuneHeterodyne(r, i, h, out) : Reject(out);
    case TModule::Ivrel: return SynthIvrel ? SynthIvrel->TuneHeterodyne(r, i, h, out) : Reject(out);
    default: return Reject(out);
  }
}

bool TChannelSynthAdapter::TuneHeterodyneDividerStw(int32_t kind, int32_t refPath, int32_t ifPath, double h,
                                                    const TStwFields& signal, TStwFields& out) {
  if (!Usable(h)) return Reject(out);
  const int r = BoundPath(refPath);
  const int i = BoundPath(ifPath);
  switch (ModuleOf(kind)) {
    case TModule::Hollin: return SynthHollin ? SynthHollin->TuneHeterodyneDivider(out, h, signal) : Reject(out);
    case TModule::Gorsa: return SynthGorsa ? SynthGorsa->TuneHeterodyneDivider(r, i, h, signal, out) : Reject(out);
    case TModule::Ivrel: return SynthIvrel ? SynthIvrel->TuneHeterodyneDivider(r, i, h, signal, out) : Reject(out);
    default: return Reject(out);
  }
}

double TChannelSynthAdapter::StwToFrequency(int32_t kind, int32_t refPath, const TStwFields& fields) const {
  const int r = BoundPath(refPath);
  switch (ModuleOf(kind)) {
    case TModule::Hollin: return SynthHollin ? SynthHollin->RegsToFrequency(fields) : 0.0;
    case TModule::Gorsa: return SynthGorsa ? SynthGorsa->RegsToFrequency(r, fields) : 0.0;
    case TModule::Ivrel: return SynthIvrel ? SynthIvrel->RegsToFrequency(r, fields) : 0.0;
    default: return 0.0;
  }
}

// ===========================================================================
// Installation

TChannelDeviceAdapter& ChannelDeviceAdapter() {
  static TChannelDeviceAdapter adapter;
  return adapter;
}

TChannelSynthAdapter& ChannelSynthAdapter() {
  static TChannelSynthAdapter adapter;
  return adapter;
}

void InstallChannelAdapters() {
  ChannelServices.Device = &ChannelDeviceAdapter();
  ChannelServices.Synthesizers = &ChannelSynthAdapter();
}

void RemoveChannelAdapters() {
  if (ChannelServices.Device == &ChannelDeviceAdapter()) ChannelServices.Device = nullptr;
  if (ChannelServices.Synthesizers == &ChannelSynthAdapter()) ChannelServices.Synthesizers = nullptr;
}
