/*
 * Keeps the module's identity, port paths and user settings in step with the connection, and
 * supplies the lookup tables for types, ports, thrus and connectors. The transport's change notice
 * enters through ModuleChanged, which reads the identity first because port count, names and
 * settle time follow from ModuleType. Setters refuse to act while a procedure runs and fire
 * OnChange only for a real change. A single timer identifier, shared by all errors, takes an error
 * text off the panel.
 */
#include "calibration/Tavex/ECalUnit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "calibration/Tavex/ECalProcedure.h"
#include "calibration/Tavex/ECalServices.h"
#include "calkit/CalKitsDM.h"
#include "core/EAbort.h"
#include "core/NumberFormat.h"

namespace {

struct TTypeRow {
  const char* Name;
  int Ports;
  int FactoryEnd;
  int SettleMs;
};

// The row position is the ModuleType read from the identity block, so rows must keep their order.
// Type 4, for example, gives an area end of 1500000 and 2000 ms of settling.
constexpr TTypeRow kTypes[kECalTypeCount] = {
    {"TVX3300K", 2, 400000, 500},    {"TVX5800K", 2, 400000, 2000},   {"TVX2100K", 2, 400000, 500},
    {"TVX8413.1", 2, 400000, 500},   {"TVX6027.2", 4, 1500000, 2000}, {"TVX5950K", 4, 1500000, 2000},
    {"TVX7362.1", 2, 400000, 2000},  {"TVX7362.2", 2, 400000, 500},   {"TVX6027.1", 4, 1500000, 2000},
    {"TVX6145.1", 4, 1500000, 500},  {"TVXP7318.1", 2, 400000, 500},  {"TVX7318.1", 2, 400000, 2000},
    {"TVX7318.2", 2, 400000, 500},   {"TVX7291.1", 2, 400000, 2000},  {"TVX7291.2", 2, 400000, 500},
};

const char* const kConnectors[13] = {"Type-N50 -M-", "Type-N50 -F-", "3.5mm -M-", "3.5mm -F-", "2.4mm -M-",
                                     "2.4mm -F-",    "Type-N75 -M-", "Type-N75 -F-", "Type-F -M-", "Type-F -F-",
                                     "7/16 -M-",     "7/16 -F-",     "APC-7"};

bool ValidType(int type) { return type >= 0 && type < kECalTypeCount; }

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Identifier of the pending hide timer; 0 means none, which the shell never returns for a started
// one.
uint32_t g_stateTimer = 0;

}  // namespace

// --- free helpers --------------------------------------------------------------

int PortMask(int port) {
  // A port outside 0..3 falls back to the mask of port 0.
  switch (port) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 1;
  }
}

int PortIndexFromMask(int mask) {
  switch (mask) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

int ThruIndexFromMask(int mask) {
  // Inverse of ThruMaskFromIndex for the six thru bits; any other mask gives index 0.
  switch (mask) {
    case 16: return 0;
    case 32: return 1;
    case 64: return 2;
    case 128: return 3;
    case 256: return 4;
    case 512: return 5;
    default: return 0;
  }
}

// Thru bits sit directly above the four port bits: index 3 gives 16 << 3 = 128. An index outside
// 0..5 is mapped to 16, the first pair.
int ThruMaskFromIndex(int index) { return index >= 0 && index <= 5 ? 16 << index : 16; }

int ThruStateFromMask(int mask) {
  // Last step from a port pair to a switch state. Module ports 1 and 3 have pair index 4, hence
  // mask 256 and state 14.
  switch (mask) {
    case 16: return 3;
    case 32: return 11;
    case 64: return 12;
    case 128: return 13;
    case 256: return 14;
    case 512: return 15;
    default: return 3;
  }
}

int ThruPairIndex(int a, int b) {
  // Symmetric, so the order of the ports does not matter. Index 0 also belongs to the real pair
  // 0-1, so the result alone cannot tell a fallback from that pair.
  static constexpr int kPairs[4][4] = {{0, 0, 1, 2}, {0, 0, 3, 4}, {1, 3, 0, 5}, {2, 4, 5, 0}};
  if (a < 0 || a > 3 || b < 0 || b > 3) return 0;
  return kPairs[a][b];
}

// SHORT, OPEN and LOAD exist for every type. The extra standards must agree with IsStateValid:
// LOAD2 is state 7, and OPEN2 is state 8 or, for type 3, the per-port states 16 and 17.
bool ModuleHasStandard(int type, int kind) {
  if (kind >= 0 && kind <= 2) return true;
  if (kind == kECalLoad2) return type == 1 || type == 6 || type == 11 || type == 13;
  if (kind == kECalOpen2)
    return type == 1 || type == 3 || type == 5 || type == 6 || type == 8 || type == 11 || type == 13;
  return false;
}

int GetFactoryAreaEnd(int type) { return ValidType(type) ? kTypes[type].FactoryEnd : 0; }

std::string GetModuleModelName(int type) { return ValidType(type) ? kTypes[type].Name : std::string(); }

// An unknown type still gets a 500 ms wait, so switching never goes on without settling.
int GetSwitchSettleTime(int type) { return ValidType(type) ? kTypes[type].SettleMs : 500; }

double GetCharStartFrequency(const TCharHeader& h) {
  if (h.Format == 1) return h.StartFrequency;
  // The segment count comes from module memory; the 1..5 check keeps the index inside Segments. A
  // result of 0.0 stands for no usable frequency, and GetInfoText leaves that field blank.
  if (h.Format == 2 && h.SegmentCount >= 1 && h.SegmentCount <= 5) return h.Segments[0].StartFrequency;
  return 0.0;
}

double GetCharStopFrequency(const TCharHeader& h) {
  if (h.Format == 1) return h.StopFrequency;
  // The last used segment supplies the stop, so segments are taken to be stored in ascending
  // order.
  if (h.Format == 2 && h.SegmentCount >= 1 && h.SegmentCount <= 5) return h.Segments[h.SegmentCount - 1].StopFrequency;
  return 0.0;
}

std::string CharHeaderText(const char* field, size_t width) {
  // A field filled to its full width has no zero byte; the search stays within width and the whole
  // field is then the text.
  const void* end = std::memchr(field, 0, width);
  return std::string(field, end ? static_cast<const char*>(end) - field : width);
}

void StartECalStateTimer() {
  IECalShell* shell = ECalServices.Shell;
  if (!shell) return;
  // Restarts the delay: an error shown 8 s after another stays for its own full 10 s instead of
  // vanishing after 2 s.
  if (g_stateTimer) shell->KillTimer(g_stateTimer);
  g_stateTimer = shell->StartTimer(10000, HideECalStateTimerProc);
}

void HideECalStateTimerProc() {
  IECalShell* shell = ECalServices.Shell;
  if (!shell) {
    g_stateTimer = 0;
    return;
  }
  if (g_stateTimer) shell->KillTimer(g_stateTimer);
  g_stateTimer = 0;
  // A progress text may have replaced the error in the meantime; it is not in the alert colour and
  // stays visible.
  if (shell->ECalStateShowsError()) shell->HideECalState();
}

// --- TECal: connection, identity, settings ----------------------------------------

TECal::TECal() : Transport(std::make_unique<TECalBase>()) {
  // Analyzer port 0 starts on module port 0 and the other fifteen on module port 1, which is valid
  // for two-port and four-port modules alike.
  Path.fill(1);
  Path[0] = 0;
  Transport->OnChange = [this] { ModuleChanged(); };
  EngineServices.ECal = &FEngineLink;
}

TECal::~TECal() {
  // Cleared only while it still points here, so a link installed by another object survives.
  if (EngineServices.ECal == &FEngineLink) EngineServices.ECal = nullptr;
  // Closed before the pointer is reset, because ModuleChanged dereferences Transport should
  // closing report a change.
  Transport->Close();
  Transport.reset();
}

void TECal::CheckDevice() { Transport->CheckDevice(); }

bool TECal::IsConnected() const { return Transport->IsOpen; }

void TECal::CheckConnected() const {
  if (!IsConnected()) OVRA_ABORT("no calibration module is connected", 200);
}

std::string TECal::ProcedureRefusal(int a, int b) const {
  if (!IsConnected()) return "no calibration module is connected";
  const TScanner* scanner = ecal_procedure::Scanner();
  // Port b is examined first, so when both ports are unusable the text names b.
  for (const int p : {b, a}) {
    // Widened before adding 1, since the largest int would overflow when turned into a port
    // number.
    if (p < 0 || p > 15) return "a port is one of 1 to 16 (" + std::to_string(static_cast<int64_t>(p) + 1) + " given)";
    if (!scanner || !scanner->IsDeviceConnected(p))
      return "the analyzer of port " + std::to_string(p + 1) + " is not connected";
  }
  return {};
}

std::string TECal::LastProcedureError() { return ecal_procedure::LastError(); }

int TECal::GetPortCount() const {
  // Without a module the wider count applies, so paths to module ports 2 and 3 can be set in
  // advance; ModuleChanged narrows them once the type is known.
  if (!IsConnected()) return 4;
  switch (ModuleType) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 10: case 11: case 12: case 13: case 14:
      return 2;
    default:
      return 4;
  }
}

std::string TECal::GetModelName() const { return IsConnected() ? GetModuleModelName(ModuleType) : std::string(); }

std::string TECal::GetSerialNumber() const { return IsConnected() ? SerialNumber : std::string("00000000"); }

bool TECal::GetTemperature(double& degrees) { return Transport->ReadTemperature(degrees); }

std::string TECal::GetConnectorName(int index) const {
  if (index < 0 || index > 12) OVRA_ABORT("Parameter error", 220);
  return kConnectors[index];
}

int TECal::GetPath(int analyzerPort) const {
  if (analyzerPort < 0 || analyzerPort > 15) OVRA_ABORT("Parameter error", 220);
  return Path[static_cast<size_t>(analyzerPort)];
}

void TECal::SetPath(int analyzerPort, int modulePort) {
  if (analyzerPort < 0 || analyzerPort > 15) OVRA_ABORT("Parameter error", 220);
  // This check is what separates SetPath from StorePath: the orientation stores its findings while
  // ProcedureRunning is set and so has to call StorePath.
  CheckSettingAllowed();
  StorePath(analyzerPort, modulePort);
}

void TECal::StorePath(int analyzerPort, int modulePort) {
  if (analyzerPort < 0 || analyzerPort > 15) return;
  // With a two-port module a request for module port 3 is stored as 1. The comparison below uses
  // the clamped value, so OnChange fires only if the entry really changes.
  modulePort = std::clamp(modulePort, 0, GetPortCount() - 1);
  int32_t& p = Path[static_cast<size_t>(analyzerPort)];
  if (p == modulePort) return;
  p = modulePort;
  Fire();
}

void TECal::CheckSettingAllowed() const {
  if (ProcedureRunning) OVRA_ABORT("Execution error", 200);
}

void TECal::SetAutoOrientation(bool on) {
  CheckSettingAllowed();
  if (AutoOrientation == on) return;
  AutoOrientation = on;
  Fire();
}

void TECal::SetCharacterization(int n) {
  CheckSettingAllowed();
  // Out-of-range numbers are pulled in rather than refused: 7 selects 3. SetCharacterizationName,
  // in contrast, raises for an unknown name.
  n = std::clamp(n, 0, 3);
  if (Characterization == n) return;
  Characterization = n;
  Fire();
}

std::string TECal::GetCharacterizationName() const { return "CHAR" + std::to_string(Characterization); }

void TECal::SetCharacterizationName(const std::string& name) {
  for (int n = 0; n <= 3; ++n) {
    // The match is exact and case-sensitive.
    if (name == "CHAR" + std::to_string(n)) {
      SetCharacterization(n);
      return;
    }
  }
  OVRA_ABORT("a characterization is one of CHAR0 to CHAR3 (\"" + name + "\" given)", 220);
}

void TECal::SetTermocompensation(bool on) {
  CheckSettingAllowed();
  if (Termocompensation == on) return;
  Termocompensation = on;
  Fire();
}

void TECal::ReadIdentity() {
  // Defaults go in first, so a failed read leaves type 0 and the zero serial number rather than
  // the previous module's identity.
  SerialNumber = "00000000";
  ModuleType = 0;
  uint8_t block[124];
  uint32_t address = 0;
  if (!Transport->ReadWithCrc(address, block, sizeof block)) return;
  // Low byte first: bytes 4 and 1 would give 4 + 256 = 260, a type that the table lookups reject.
  ModuleType = block[72] | block[73] << 8;
  const char* serial = reinterpret_cast<const char*>(block + 64);
  // One character outside letters and digits discards the whole serial number, leaving the
  // default.
  if (std::all_of(serial, serial + 8, IsAsciiAlnum)) SerialNumber.assign(serial, 8);
}

void TECal::ModuleChanged() {
  // Counted on loss and on return, so comparing two readings reveals a module that went and came
  // back in between.
  ++FConnectionChanges;
  if (Transport->IsOpen) {
    ReadIdentity();
    // Goes straight to the transport: TECal::SetSwitchState would return at once, since the state
    // equals SwitchState, and the newly connected module would never receive it.
    Transport->SetSwitchState(SwitchState);
    Transport->Request7();
    // Needs the type just read by ReadIdentity. Narrowing is permanent: an entry of 3 becomes 1 on
    // a two-port module and stays 1 when a four-port module follows.
    const int last = GetPortCount() - 1;
    for (int32_t& p : Path) p = std::clamp<int32_t>(p, 0, last);
  } else if (ProcedureRunning) {
    // The running procedure still holds the kit; it goes when the
    // procedure ends.
    FKitRemovalDeferred = true;
  } else if (CalKitsModule && CalKitsModule->Kits) {
    CalKitsModule->Kits->RemoveECalKit();
  }
  Fire();
}

// Builds a comma-separated list whose fields are known by position: 16 for a two-port module, 20
// for a four-port one. Unknown values become empty fields, so later ones do not shift.
std::string TECal::GetInfoText() {
  CheckConnected();
  TCharHeader h;
  ReadSelectedCharHeader(h);
  double t = 0.0;
  if (!GetTemperature(t)) t = 0.0;
  // A negative type means no connector and gives an empty field; a type above 12 raises in
  // GetConnectorName.
  auto connector = [&](int port) { return h.Connector[port] < 0 ? std::string() : GetConnectorName(h.Connector[port]); };
  auto adapter = [&](int port) { return CharHeaderText(h.Adapter[port], sizeof h.Adapter[port]); };
  const double start = GetCharStartFrequency(h);
  const double stop = GetUsableStopFrequency(h);
  std::vector<std::string> f;
  f.push_back(GetModelName());
  f.push_back(GetSerialNumber());
  f.push_back(FormatFloat("#0.#", t) + " deg C");
  f.push_back(GetCharacterizationName());
  f.push_back(CharHeaderText(h.Date, sizeof h.Date) + " " + CharHeaderText(h.Time, sizeof h.Time));
  f.push_back(start == 0.0 ? std::string() : FormatFloat("#0", start) + "Hz");
  f.push_back(stop == 0.0 ? std::string() : FormatFloat("#0", stop) + "Hz");
  f.push_back(h.Points == 0 ? std::string() : std::to_string(h.Points));
  f.push_back(h.Temperature == 0.0 ? std::string() : FormatFloat("#0.#", h.Temperature) + " deg C");
  f.push_back(CharHeaderText(h.Analyzer, sizeof h.Analyzer));
  f.push_back(CharHeaderText(h.Location, sizeof h.Location));
  f.push_back(CharHeaderText(h.Operator, sizeof h.Operator));
  f.push_back(connector(0));
  f.push_back(connector(1));
  f.push_back(adapter(0));
  f.push_back(adapter(1));
  // Ports 2 and 3 are appended at the end, which keeps the first 16 positions the same for both
  // module sizes.
  if (GetPortCount() == 4) {
    f.push_back(connector(2));
    f.push_back(connector(3));
    f.push_back(adapter(2));
    f.push_back(adapter(3));
  }
  std::string text;
  for (size_t i = 0; i < f.size(); ++i) {
    if (i) text += ',';
    text += f[i];
  }
  return text;
}
