// Switch states of the automatic calibration module: which states each
// type has, the states that put a LOAD or OPEN2 on a port, switching with
// its settling wait, and the impedance and thru operations.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "calibration/Tavex/ECalProcedure.h"
#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "core/EAbort.h"
#include "core/ProcessHelpers.h"
#include "hardware/ScannerDM.h"
#include "platform/Clock.h"
#include "platform/Waits.h"

namespace {

// Longest slice one pump of the settling wait blocks for.
constexpr int kSettleSliceMs = 10;

bool AllDevicesConnected() {
  // Without a scanner there is no analyzer slot that could be lost.
  if (!ScannerModule || !ScannerModule->Scanner) return true;
  return ScannerModule->Scanner->AllDevicesConnected();
}

// Whether name begins with keyword, ignoring case.
bool StartsWithNoCase(const std::string& name, const char* keyword) {
  size_t i = 0;
  for (; keyword[i]; ++i) {
    if (i >= name.size()) return false;
    if (std::toupper(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(keyword[i])) return false;
  }
  return true;
}

}  // namespace

bool TECal::IsStateValid(int s) const {
  if (s < 0 || s > 17) return false;
  switch (ModuleType) {
    case 0: case 2: case 10:
      return s <= 6;
    case 1: case 6: case 11: case 13:
      return s <= 8;
    case 7: case 12: case 14:
      return s <= 6 && s != 2;
    case 3:
      return (s <= 6 && s != 2) || s == 16 || s == 17;
    case 4: case 9:
      return s <= 6 || (s >= 9 && s <= 15);
    case 5: case 8:
      return s <= 6 || (s >= 8 && s <= 15);
    default:
      return false;
  }
}

int TECal::GetLoadState(int p) const {
  if (IsStateValid(2)) return 2;
  static constexpr int kLoadStates[4] = {4, 5, 9, 10};
  if (p < 0 || p > 3) return 2;
  for (int i = p; i < 4; ++i)
    if (IsStateValid(kLoadStates[i])) return kLoadStates[i];
  return 2;
}

int TECal::GetOpen2State(int p) const {
  if (IsStateValid(8)) return 8;
  if (p == 0) {
    if (IsStateValid(16)) return 16;
    if (IsStateValid(17)) return 17;
  } else if (p == 1) {
    if (IsStateValid(17)) return 17;
  }
  return 8;
}

int TECal::GetSettleTime() const { return GetSwitchSettleTime(ModuleType); }

bool TECal::SetSwitchState(int state, int settleMilliseconds) {
  if (state == SwitchState) return true;
  if (!IsStateValid(state) || !Transport->SetSwitchState(state)) return false;
  SwitchState = state;
  Fire();
  return WaitSettle(settleMilliseconds);
}

bool TECal::WaitSettle(int milliseconds) {
  int64_t stopwatch = 0;
  StartStopwatch(stopwatch);
  if (milliseconds <= 0) return true;
  // A wait like every other: a running wait while it serves other work, or
  // giving way inside work of its own (platform/Waits.h).
  using ovra::platform::TWaitWork;
  std::optional<ovra::platform::TRunningWait> running;
  if (!TWaitWork::Current()) running.emplace();
  for (;;) {
    double seconds = 0.0;
    ReadStopwatch(stopwatch, seconds);
    double remaining = milliseconds - 1000.0 * seconds;
    // Pump in short blocking slices (waiting for input, not spinning); a
    // handler run by the pump may end the wait by losing a slot.
    const double slice = std::clamp(std::round(remaining), 1.0, static_cast<double>(kSettleSliceMs));
    ovra::platform::ServeOtherWork(static_cast<uint32_t>(slice));
    if (!AllDevicesConnected()) break;
    // The program's end abandoned the work it settles in.
    if (TWaitWork::Current() && TWaitWork::Current()->Abandoned()) break;
    ReadStopwatch(stopwatch, seconds);
    remaining = std::round(milliseconds - 1000.0 * seconds);  // halves away from zero
    if (!(remaining > 0.0)) break;
  }
  return true;
}

void TECal::CheckSwitchAllowed() const {
  if (ProcedureRunning || ecal_procedure::OneSweepRunning()) OVRA_ABORT("Execution error", 200);
}

void TECal::CheckModulePort(int modulePort) const {
  if (modulePort < 0 || modulePort >= GetPortCount())
    OVRA_ABORT("a module port is one of 1 to " + std::to_string(GetPortCount()) + " (" +
                   std::to_string(static_cast<int64_t>(modulePort) + 1) + " given)",
               220);
}

void TECal::SelectSwitchState(int state) {
  CheckSwitchAllowed();
  SetSwitchState(state, GetSettleTime());
}

std::string TECal::GetImpedanceStateName(int p) const {
  CheckConnected();
  CheckModulePort(p);
  switch (SwitchState) {
    case 0: return "SHOR";
    case 1: return "OPEN";
    case 2: return "LOAD";
    case 4: return p == 0 ? "LOAD" : "SHOR";
    case 5: return p == 1 ? "LOAD" : "SHOR";
    case 6: return "CHK";
    case 7: return "LOAD2";
    case 8: return "OPEN2";
    case 9: return p == 2 ? "LOAD" : "SHOR";
    case 10: return p == 3 ? "LOAD" : "SHOR";
    case 16: return p == 0 ? "OPEN2" : "SHOR";
    case 17: return p == 1 ? "OPEN2" : "SHOR";
    default: return "UNKN";
  }
}

void TECal::SetImpedanceState(int p, const std::string& name) {
  CheckConnected();
  CheckModulePort(p);
  int state;
  if (StartsWithNoCase(name, "LOAD2"))
    state = 7;
  else if (StartsWithNoCase(name, "OPEN2"))
    state = GetOpen2State(p);
  else if (StartsWithNoCase(name, "SHOR"))
    state = 0;
  else if (StartsWithNoCase(name, "LOAD"))
    state = GetLoadState(p);
  else if (StartsWithNoCase(name, "OPEN"))
    state = 1;
  else
    OVRA_ABORT("Parameter error", 220);
  SelectSwitchState(state);
}

void TECal::SetThruState(int p1, int p2) {
  CheckConnected();
  CheckModulePort(p1);
  CheckModulePort(p2);
  SelectSwitchState(ThruStateFromMask(ThruMaskFromIndex(ThruPairIndex(p1, p2))));
}
