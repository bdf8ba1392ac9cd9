// The SYSTem, SERVice and DEVices commands: preset, readiness, system
// correction, the avoid-ripple switch, temperatures, the computer's date
// and time, the beeper stubs, the fixed capacities, and the chain of
// analyzers with their serials, synchronisation and reference offsets.
#include <algorithm>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/TriggerOperations.h"
#include "SCPI/ScpiSystemHandlers.h"
#include "app/MainForm.h"
#include "app/ShellServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"

using ScpiChannel::Fail;

namespace {

// "%d,%d,%d" of three integers; always ASCII.
void ReplyTriple(TDeviceFunctions& s, const std::array<int32_t, 3>& v) {
  s.ReplyString(std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]));
}

// A device number 1..16 (else 220) as its slot.
bool DeviceSlot(TDeviceFunctions& s, const TScpiCommand& c, int32_t& slot) {
  int32_t n = 0;
  if (Fail(s, GetInteger(c.Params[0], n))) return false;
  if (n < 1 || n > 16) return !Fail(s, 220);
  slot = n - 1;
  return true;
}

void SetClockPart(TDeviceFunctions& s, const TScpiCommand& c, bool date) {
  std::vector<double> values;
  if (!ScpiChannel::ReadNumberList(c.Params[0], values)) {
    Fail(s, 220);
    return;
  }
  Fail(s, date ? RemoteSteps::SetLocalDate(values) : RemoteSteps::SetLocalTime(values));
}

}  // namespace

namespace ScpiHandlers {

// --- SYSTem ----------------------------------------------------------------------------

void SystemPreset(TDeviceFunctions&, const TScpiCommand&) {
  if (ShellServices.Shell) ShellServices.Shell->Preset();
}

void SystemRemoteState(TDeviceFunctions&, const TScpiCommand& c) {
  if (MainFrm) MainFrm->SetRemoteState(c.Code - 181);  // LOCal 181, REMote 182, RWLock 183
}

void SystemHide(TDeviceFunctions&, const TScpiCommand&) {
  if (MainFrm) MainFrm->HideMainWindow();
}

void SystemShow(TDeviceFunctions&, const TScpiCommand&) {
  if (MainFrm) MainFrm->ShowMainWindow();
}

void SystemTerminate(TDeviceFunctions&, const TScpiCommand&) {
  // The end has begun: the units and lines after this one run as every
  // client's do at the end (a setting is refused, a query reads), and the
  // connection closes with the others once they are answered.
  RemoteSteps::RequestTerminate();
}

void SystemReadyQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyBoolean(MainFrm && MainFrm->IsReady()); }

void SystemCorrection(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (Calibrator) Calibrator->SetSystemCorrectionOff(!on);
}

void SystemCorrectionQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyBoolean(!(Calibrator && Calibrator->SystemCorrectionOff()));
}

void SystemAvoidRipple(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TScanner* scanner = GetScanner()) scanner->SetBypassRipple(!on);
}

void SystemAvoidRippleQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = GetScanner();
  s.ReplyBoolean(!(scanner && scanner->GetBypassRipple()));
}

void SystemTemperatureQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t slot = 0;
  if (Fail(s, GetInteger(c.Params[0], slot))) return;
  double celsius = 0.0;
  if (Fail(s, RemoteSteps::DeviceTemperature(slot, celsius))) return;
  s.ReplyReal(celsius);
}

void SystemDate(TDeviceFunctions& s, const TScpiCommand& c) { SetClockPart(s, c, true); }
void SystemTime(TDeviceFunctions& s, const TScpiCommand& c) { SetClockPart(s, c, false); }
void SystemDateQuery(TDeviceFunctions& s, const TScpiCommand&) { ReplyTriple(s, RemoteSteps::LocalDate()); }
void SystemTimeQuery(TDeviceFunctions& s, const TScpiCommand&) { ReplyTriple(s, RemoteSteps::LocalTime()); }

void BeeperState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  Fail(s, GetBoolean(c.Params[0], on));
}

void BeeperStateQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyString("0"); }
void BeeperImmediate(TDeviceFunctions&, const TScpiCommand&) {}

// --- SERVice -----------------------------------------------------------------------------

void ServiceActiveTraceQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasureList* traces = ScpiChannel::CheckedTraces(s, c.Suffixes[0])) s.ReplyInteger(traces->ActiveMeasurement + 1);
}

void ServiceActiveChannelQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyInteger(RemoteSteps::ActiveChannelIndex() + 1);
}

void ServiceCapacityQuery(TDeviceFunctions& s, const TScpiCommand& c) { s.ReplyInteger(c.Code == 488 ? 1 : 16); }

void ServiceFrequencyMaxQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyReal(GetDeviceMaxFrequency() * 1e6); }
void ServiceFrequencyMinQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyReal(GetDeviceMinFrequency() * 1e6); }
void ServicePointsQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyInteger(Device ? Device->MaxPoints : 16001); }

// --- DEVices -------------------------------------------------------------------------------

void DeviceCountQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = GetScanner();
  s.ReplyInteger(scanner ? scanner->FSlotCount : 0);
}

void DeviceAddNext(TDeviceFunctions& s, const TScpiCommand&) {
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::AddDevice(&why), why);
}

void DeviceRemoveLast(TDeviceFunctions&, const TScpiCommand&) {
  if (TScanner* scanner = GetScanner()) scanner->RemoveLastDevice();
}

void DeviceMoveUp(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  if (Fail(s, GetInteger(c.Params[0], n))) return;
  Fail(s, RemoteSteps::MoveDevice(n, true));
}

void DeviceMoveDown(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  if (Fail(s, GetInteger(c.Params[0], n))) return;
  Fail(s, RemoteSteps::MoveDevice(n, false));
}

void DeviceSerialQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t slot = 0;
  if (!DeviceSlot(s, c, slot)) return;
  TScanner* scanner = GetScanner();
  s.ReplyString(scanner ? scanner->GetDeviceSerialText(slot) : std::string("00000000"));
}

void DeviceReadyQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t slot = 0;
  if (!DeviceSlot(s, c, slot)) return;
  TScanner* scanner = GetScanner();
  s.ReplyBoolean(scanner && scanner->IsDeviceConnected(slot));
}

void DeviceSyncMethod(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kMethods[] = {"FREE", "USB", "TRIG"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (index < 0 || index > 2) {
    Fail(s, 224);
    return;
  }
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::SetSyncMethod(kMethods[index], &why), why);
}

void DeviceSyncMethodQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = GetScanner();
  s.ReplyString(scanner ? scanner->GetSyncSourceText() : std::string("USB"));
}

void DeviceAdjustExecute(TDeviceFunctions& s, const TScpiCommand&) {
  // The adjustment's sweeps are waits like any other: parked, it goes on.
  if (ContinueClientWork(s)) return;
  RunMeasuringStep(s, [](std::string* why) { return RemoteSteps::ExecuteReferenceAdjust(why); });
}

void DeviceAdjustPeriod(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t seconds = 0;
  if (Fail(s, GetInteger(c.Params[0], seconds))) return;
  if (TScanner* scanner = GetScanner()) scanner->FRefAdjustPeriod = RemoteSteps::ReferenceAdjustCode(seconds);
}

void DeviceAdjustPeriodQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = GetScanner();
  s.ReplyUnsigned(RemoteSteps::ReferenceAdjustSeconds(scanner ? scanner->FRefAdjustPeriod : -1));
}

void DeviceRefOffset(TDeviceFunctions& s, const TScpiCommand& c) {
  double hz = 0.0;
  if (Fail(s, GetReal(c.Params[0], hz))) return;
  if (Fail(s, s.CheckPortIndex(c.Suffixes[0])) || !ScpiChannel::CheckedProgramPort(s, c.Suffixes[0])) return;
  if (TScanner* scanner = GetScanner()) scanner->SetRefOffsetHz(s.PortIndex, hz);
}

void DeviceRefOffsetQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (Fail(s, s.CheckPortIndex(c.Suffixes[0])) || !ScpiChannel::CheckedProgramPort(s, c.Suffixes[0])) return;
  TScanner* scanner = GetScanner();
  s.ReplyReal(scanner ? scanner->GetRefOffsetHz(s.PortIndex) : 0.0);
}

}  // namespace ScpiHandlers
