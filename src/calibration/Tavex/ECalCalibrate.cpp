// The automatic calibration with the module: orientation, the module kit
// built from the selected characterization, the switch-and-measure
// sequences of kinds 4, 8 and 9, and the error terms computed against the
// module kit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalProcedure.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"

using namespace ecal_procedure;

namespace {

// The module kit exists and is the selected kit.
bool ModuleKitSelected() {
  if (!CalKitsModule || !CalKitsModule->Kits) return false;
  const TCalKits& kits = *CalKitsModule->Kits;
  return kits.ECalKit && kits.ActiveKit() == kits.ECalKit;
}

// Clears the store's module-standards flag however the sequence ends.
struct TModuleStandardsScope {
  explicit TModuleStandardsScope(TCalibr* store) : Store(store) {}
  ~TModuleStandardsScope() {
    if (Store) Store->UseModuleStandards = false;
  }
  TModuleStandardsScope(const TModuleStandardsScope&) = delete;
  TModuleStandardsScope& operator=(const TModuleStandardsScope&) = delete;
  TCalibr* Store;
};

}  // namespace

void TECal::CheckProcedureAllowed() const {
  if (ProcedureRunning || OneSweepRunning()) OVRA_ABORT("Execution error", 200);
}

bool TECal::IdentityReadable() {
  uint8_t block[124];
  uint32_t address = 0;
  return Transport->ReadWithCrc(address, block, sizeof block);
}

bool TECal::ChannelWithinCharacterization(int channel, const TCharHeader& header) const {
  const TMultyRange* range = CalibrationServiceCalls::ChannelRange(channel);
  if (!range || range->Count() < 1) return false;
  // The lowest and highest point: a segment table read from a file is
  // taken as it stood and need not run upwards.
  double first = range->Points[0].Frequency, last = first;
  for (int32_t i = 1; i < range->Count(); ++i) {
    const double f = range->Points[static_cast<size_t>(i)].Frequency;
    first = std::min(first, f);
    last = std::max(last, f);
  }
  const double start = GetCharStartFrequency(header);
  const double stop = GetUsableStopFrequency(header);
  return !(first * 1e6 + 100.0 < start) && !(last * 1e6 - 100.0 > stop);
}

bool TECal::Switch(int state) { return SetSwitchState(state, GetSettleTime()); }

bool TECal::Measure(int channel, int standard, int receiver, int source) {
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  if (!Calibrator || !store || !IsConnected() || !ModuleKitSelected()) return false;
  // The procedure's turn keeps other measurements out between the steps;
  // this one is the procedure's own.
  const uint32_t changes = FConnectionChanges;
  try {
    TOneSweepLoan loan(Calibrator);
    Calibrator->Calibrate(channel, standard, receiver, source, false);
  } catch (const EAbort&) {
    return false;
  }
  if (!store->IsStandardMeasured(standard, receiver, source)) return false;
  if (IsConnected() && changes == FConnectionChanges && ModuleKitSelected()) return true;
  // The module went (and with it whatever it presented, even if it came
  // back) or another kit was selected while the standard was swept: the
  // sweep is no standard of the module kit and is not kept.
  store->ReleaseStandardSweep(standard, receiver, source);
  if (standard == kStdThru) store->ReleaseStandardSweep(kStdThruMatch, receiver, source);
  store->SetStandardMeasured(standard, receiver, source, false);
  return false;
}

bool TECal::Calibrate(int channel, int a, bool flag, int b) {
  (void)flag;  // no effect
  CheckProcedureAllowed();
  TScanner* scanner = Scanner();
  if (!ValidIndex(channel) || !ValidIndex(a) || !ValidIndex(b) || !scanner) return false;
  if (!scanner->IsDeviceConnected(a) || !scanner->IsDeviceConnected(b) || !IsConnected()) return false;
  if (!CalibrationServiceCalls::ChannelCalibr(channel) || !CalibrationServiceCalls::ChannelRange(channel))
    return false;
  // A one-port calibration involves port b alone.
  if (Calibrator && Calibrator->ECalType == kCalSOLT1) a = b;

  TSweepPause pause(*scanner, false);
  TECalProcedureScope running(*this);
  bool ok = true;
  if (AutoOrientation) {
    TOrientation result;
    ok = DetectOrientation(result, a, b);
    if (ok) ok = CheckOrientation(a, b, result);
  }
  if (ok) ok = CheckOrientation(a, b, Path);
  if (ok) ok = PrepareModuleKit(channel, a, b);
  if (ok) ok = RunCalibration(channel, a, b);
  return ok;
}

bool TECal::PrepareModuleKit(int channel, int a, int b) {
  ShowProgress("Reading AutoCal Module...");
  ProcessMessages();
  const auto readingError = [] {
    ShowError("AutoCal Module Reading Error");
    return false;
  };
  if (!ValidIndex(a) || !ValidIndex(b) || !IdentityReadable()) return readingError();
  const uint32_t address = GetCharacterizationAddress(Characterization);
  TCharHeader header;
  if (address == 0 || !ReadCharHeader(address, header)) return readingError();
  if (!ChannelWithinCharacterization(channel, header)) {
    ShowError("Frequency Range Exceeds Tavex Characterization Range");
    return false;
  }
  std::vector<double> frequencies;
  BuildCharFrequencies(header, frequencies);

  // The analyzer port each module port serves; the bits of the module
  // ports in use and of the thru between them.
  int served[4] = {-1, -1, -1, -1};
  const int k = std::clamp<int>(Path[static_cast<size_t>(b)], 0, 3);
  served[k] = b;
  int bits = PortMask(k);
  int first = -1, second = -1;
  if (a != b) {
    const int l = std::clamp<int>(Path[static_cast<size_t>(a)], 0, 3);
    served[l] = a;
    const int pathBit = ThruMaskFromIndex(ThruPairIndex(k, l));
    bits |= PortMask(l) | pathBit;
    first = std::min(k, l);
    second = std::max(k, l);
  }

  if (!CalKitsModule || !CalKitsModule->Kits) return readingError();
  TCalKit* kit = CalKitsModule->Kits->AddECalKit(GetModelName() + " No" + GetSerialNumber(), GetModuleImpedance());
  FKitAdded = true;
  const double tc = header.Temperature;
  const int lower = std::min(a, b);
  int r = 0;
  for (int port = 0; port < 4; ++port) {
    if (!(bits & PortMask(port))) continue;
    r |= ReadPortStandards(kit, PortMask(port), tc, served[port] != lower, frequencies);
  }
  for (int pair = 0; pair < 6; ++pair) {
    const int pathBit = ThruMaskFromIndex(pair);
    if (!(bits & pathBit) || first < 0) continue;
    r |= ReadThruStandard(kit, pathBit, tc, served[second], served[first], frequencies);
  }
  double t = 0.0;
  if (!GetTemperature(t)) r |= 2;
  if (r >= 2) return readingError();
  HideState();
  return true;
}

bool TECal::RunCalibration(int channel, int a, int b) {
  ShowProgress("Calibration in Progress...");
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  const int32_t kind = Calibrator ? Calibrator->ECalType : kCalNone;
  bool ok = false;
  bool known = store && ValidIndex(a) && ValidIndex(b);
  // The pairs start from no standards; their error terms stay in force
  // until the new ones are computed (the standards are swept with the
  // correction off), so a failed or cancelled calibration keeps the
  // channel's previous correction.
  if (known) {
    TModuleStandardsScope flag(store);
    switch (kind) {
      case kCalSOLT1:
        store->ReleaseStandardData(b, b);
        ok = CalibrateOnePort(channel, b);
        break;
      case kCalF1ST:
        store->ReleaseStandardData(b, b);
        store->ReleaseStandardData(a, b);
        ok = CalibrateOnePath(channel, a, b);
        break;
      case kCalF2ST:
        store->ReleaseStandardData(b, b);
        store->ReleaseStandardData(a, b);
        store->ReleaseStandardData(b, a);
        store->ReleaseStandardData(a, a);
        ok = CalibrateTwoPort(channel, a, b);
        break;
      default:
        known = false;  // no kind the module calibrates: nothing released
        break;
    }
  }
  if (ok) {
    HideState();
    return true;
  }
  if (known) {
    // The standards the failed sequence filed for the pairs go; their
    // previous correction stays.
    if (kind == kCalSOLT1) {
      store->ReleaseStandardData(b, b);
    } else {
      store->ReleaseStandardData(a, b);
      if (kind == kCalF2ST) store->ReleaseStandardData(b, a);
    }
  }
  ShowError("AutoCal Error");
  return false;
}

bool TECal::CalibrateOnePort(int channel, int b) {
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  if (!store || !ValidIndex(b)) return false;
  const int pb = Path[static_cast<size_t>(b)];
  if (!Switch(0) || !Measure(channel, kStdShort, b, b)) return false;
  if (!Switch(1) || !Measure(channel, kStdOpen, b, b)) return false;
  if (!Switch(GetLoadState(pb)) || !Measure(channel, kStdLoad, b, b)) return false;
  if (ModuleHasStandard(ModuleType, kECalLoad2)) {
    if (!Switch(7) || !Measure(channel, kStdLoad2, b, b)) return false;
    store->UseModuleStandards = true;
  }
  if (ModuleHasStandard(ModuleType, kECalOpen2)) {
    if (!Switch(GetOpen2State(pb)) || !Measure(channel, kStdOpen2, b, b)) return false;
    store->UseModuleStandards = true;
  }
  if (!ModuleKitSelected()) return false;
  store->ComputeCorrection(b, b, kCalSOLT1);
  return true;
}

bool TECal::CalibrateOnePath(int channel, int a, int b) {
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  if (!store || a == b || !ValidIndex(a) || !ValidIndex(b)) return false;
  const int pb = Path[static_cast<size_t>(b)];
  const int pa = Path[static_cast<size_t>(a)];
  if (!Switch(0) || !Measure(channel, kStdShort, b, b)) return false;
  if (!Switch(1) || !Measure(channel, kStdOpen, b, b)) return false;
  if (!Switch(GetLoadState(pb)) || !Measure(channel, kStdLoad, b, b)) return false;
  if (ModuleHasStandard(ModuleType, kECalLoad2)) {
    if (!Switch(7) || !Measure(channel, kStdLoad2, b, b)) return false;
    store->UseModuleStandards = true;
  }
  if (ModuleHasStandard(ModuleType, kECalOpen2)) {
    if (!Switch(GetOpen2State(pb)) || !Measure(channel, kStdOpen2, b, b)) return false;
    store->UseModuleStandards = true;
  }
  if (!Switch(ThruStateFromMask(ThruMaskFromIndex(ThruPairIndex(pb, pa)))) || !Measure(channel, kStdThru, a, b))
    return false;
  if (!ModuleKitSelected()) return false;
  store->ComputeCorrection(a, b, kCalF1ST);
  store->ReleaseStandardData(b, b);
  return true;
}

bool TECal::CalibrateTwoPort(int channel, int a, int b) {
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  if (!store || a == b || !ValidIndex(a) || !ValidIndex(b)) return false;
  const int pb = Path[static_cast<size_t>(b)];
  const int pa = Path[static_cast<size_t>(a)];
  if (!Switch(0) || !Measure(channel, kStdShort, b, b) || !Measure(channel, kStdShort, a, a)) return false;
  if (!Switch(1) || !Measure(channel, kStdOpen, b, b) || !Measure(channel, kStdOpen, a, a)) return false;
  if (!Switch(GetLoadState(pb)) || !Measure(channel, kStdLoad, b, b)) return false;
  if (!Switch(GetLoadState(pa)) || !Measure(channel, kStdLoad, a, a)) return false;
  if (ModuleHasStandard(ModuleType, kECalLoad2)) {
    if (!Switch(7) || !Measure(channel, kStdLoad2, b, b) || !Measure(channel, kStdLoad2, a, a)) return false;
    store->UseModuleStandards = true;
  }
  if (ModuleHasStandard(ModuleType, kECalOpen2)) {
    if (!Switch(GetOpen2State(pb)) || !Measure(channel, kStdOpen2, b, b)) return false;
    if (!Switch(GetOpen2State(pa)) || !Measure(channel, kStdOpen2, a, a)) return false;
    store->UseModuleStandards = true;
  }
  if (!Switch(ThruStateFromMask(ThruMaskFromIndex(ThruPairIndex(pb, pa)))) || !Measure(channel, kStdThru, a, b) ||
      !Measure(channel, kStdThru, b, a))
    return false;
  if (!ModuleKitSelected()) return false;
  store->ComputeCorrection(a, b, kCalF2ST);
  store->ReleaseStandardData(b, b);
  store->ReleaseStandardData(a, a);
  return true;
}
