#include "hardware/DeviceDM.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/DamagedFile.h"
#include "core/FastIni.h"
#include "core/ProcessHelpers.h"
#include "core/SettingsWriteLog.h"
#include "hardware/ScannerDM.h"
#include "platform/DevicePresence.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/qt/AppTitle.h"

TDevice* Device = nullptr;

namespace {

// One vendor ID for the whole family; one product ID per model line; the
// release number is 0x0100 x hardware version + 0 (boot) or 1 (running).
constexpr uint16_t kVid = 0x25F3;

const char* const kModelNames[kModelCount] = {"Arvel", "Corvat", "Fenno",  "Dalmir", "Hollin",
                                              "Gorsa", "Brenn",  "Brenn",  "Hollin", "Estrel"};
const char* const kTitles[kModelCount] = {
    " Wexa  Arvel 1-Port Network Analyzer  85-5400 MHz",   " Wexa  Corvat 1-Port Network Analyzer  85-14000 MHz",
    " Wexa  Fenno 1-Port Network Analyzer  1-500 MHz",     " Wexa  Dalmir 1-Port Network Analyzer  85-16000 MHz",
    " Wexa  Hollin 1-Port Network Analyzer  47-18000 MHz", " Wexa  Gorsa 1-Port Network Analyzer  1-6000 MHz",
    " Wexa  Brenn 1-Port Network Analyzer  1-6000 MHz",    " Wexa  Brenn 1-Port Network Analyzer  1-6000 MHz",
    " Wexa  Hollin 1-Port Network Analyzer  1-18000 MHz",  " Wexa  Estrel 1-Port Network Analyzer  1-18000 MHz"};

const char* const kCommon = "Common";
const char* const kRemoteUsb = "RemoteUSB";

std::string SetupFileName() { return GetExeFolder() + "System/Setup.dat"; }

}  // namespace

const TModelEntry ModelTable[kModelCount] = {
    {kVid, 0x0101, 0x0100, kVid, 0x0101, 0x0101, "DSPFirmwareArvel", 0},
    {kVid, 0x0103, 0x0100, kVid, 0x0103, 0x0101, "DSPFirmwareCorvat", 1},
    {kVid, 0x0102, 0x0100, kVid, 0x0102, 0x0101, "DSPFirmwareFenno", 2},
    {kVid, 0x0103, 0x0100, kVid, 0x0103, 0x0101, "DSPFirmwareCorvat", 1},
    {kVid, 0x0104, 0x0100, kVid, 0x0104, 0x0101, "DSPFirmwareHollinv1", 3},
    {kVid, 0x0105, 0x0100, kVid, 0x0105, 0x0101, "DSPFirmwareGorsa", 4},
    {kVid, 0x0105, 0x0200, kVid, 0x0105, 0x0201, "DSPFirmwareBrennv1", 4},
    {kVid, 0x0105, 0x0300, kVid, 0x0105, 0x0301, "DSPFirmwareBrennv2", 4},
    {kVid, 0x0104, 0x0200, kVid, 0x0104, 0x0201, "DSPFirmwareHollinv2", 3},
    {kVid, 0x0104, 0x0300, kVid, 0x0104, 0x0301, "DSPFirmwareEstrel", 3},
};

bool IsRetiredModel(int modelIndex) {
  return modelIndex == 2 || modelIndex == 4 || modelIndex == 5 || modelIndex == 6 || modelIndex == 8;
}

TDevice::TDevice() = default;

void TDevice::DataModuleCreate() {
  ModelIndex = 0;
  AutoDetect = true;
  AnalyzerCount = 1;
  AutoSave = false;
  AnalyzerSerial.fill(0);
  RefOffset.fill(0.0);

  const std::string fileName = SetupFileName();
  // The first reader of the settings file says what keeps the modules from
  // reading it; a file in which nothing reads as a setting is kept beside
  // it before the modules write their sections over it.
  constexpr const char* kKind = "settings file";
  constexpr const char* kInstead = "the settings start from their defaults";
  if (const std::string reason = ovra::platform::NotAFileReason(fileName); !reason.empty())
    FSettingsFileMessage = NotAFileStartMessage(kKind, fileName, reason, kInstead);
  if (ovra::platform::FileExists(fileName)) {
    try {
      TFastIni ini(fileName);
      if (ini.HoldsNoSetting())
        FSettingsFileMessage = KeepUnreadFile(
            fileName, UnreadFileMessage(kKind, fileName, NoSettingReason(kCommon), kInstead));
      AutoDetect = ini.ReadBool(kCommon, "AutoDetect", AutoDetect);
      (void)ini.ReadBool(kCommon, "DemoMode", false);  // no demonstration mode
      ModelIndex = ini.ReadInteger(kCommon, "ModelIndex", ModelIndex);
      for (int i = 0; i < kMaxAnalyzers; ++i) {
        const std::string n = std::to_string(i);
        AnalyzerSerial[i] = static_cast<uint32_t>(ini.ReadInteger(kCommon, "AnalyzerSerial" + n, 0));
        RefOffset[i] = ini.ReadFloat(kCommon, "RefOffset" + n, 0.0);
      }
      AnalyzerCount = std::clamp(ini.ReadInteger(kCommon, "AnalyzerCount", 1), 1, kMaxAnalyzers);
      AutoSave = ini.ReadBool(kCommon, "AutoSave", false);
      // Remote USB server settings: read and not used.
      (void)ini.ReadString(kRemoteUsb, "RemoteUSBServerAddres", "127.0.0.1");
      (void)ini.ReadInteger(kRemoteUsb, "RemoteUSBServerPort", 3315);
      (void)ini.ReadBool(kRemoteUsb, "RemoteUSBEnable", false);
    } catch (const std::exception&) {
      // An unreadable settings file leaves the start values.
    }
  }
  // An index outside the table has no row to work with: start as Arvel.
  if (!ValidRow(ModelIndex)) ModelIndex = 0;
  // Retired models start as the model that replaced them.
  if (ModelIndex == 2 || ModelIndex == 4 || ModelIndex == 8) ModelIndex = 0;
  if (ModelIndex == 5 || ModelIndex == 6) ModelIndex = 7;
  ovra::platform::SetApplicationTitle(GetModelName());
}

void TDevice::SaveSetup() {
  try {
    const std::string folder = GetExeFolder() + "System";
    ovra::platform::ForceDirectories(folder);
    TFastIni ini(SetupFileName());
    ini.EraseSection(kCommon);
    WriteBoolIfChanged(ini, kCommon, "AutoDetect", AutoDetect, true);
    WriteIntegerIfChanged(ini, kCommon, "ModelIndex", ModelIndex, 0);
    WriteIntegerIfChanged(ini, kCommon, "AnalyzerCount", AnalyzerCount, 1);
    WriteBoolIfChanged(ini, kCommon, "AutoSave", AutoSave, false);
    const int count = std::clamp(AnalyzerCount, 0, kMaxAnalyzers);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      WriteIntegerIfChanged(ini, kCommon, "AnalyzerSerial" + n, static_cast<int32_t>(AnalyzerSerial[i]), 0);
      WriteFloatIfChanged(ini, kCommon, "RefOffset" + n, RefOffset[i], 0.0);
    }
    ini.EraseSection(kRemoteUsb);
    WriteBoolIfChanged(ini, kRemoteUsb, "RemoteUSBEnable", false, false);
    WriteStringIfChanged(ini, kRemoteUsb, "RemoteUSBServerAddres", "127.0.0.1", "127.0.0.1");
    WriteIntegerIfChanged(ini, kRemoteUsb, "RemoteUSBServerPort", 3315, 3315);
    ini.UpdateFile();
  } catch (const std::exception& e) {
    // Settings that cannot be written stay in memory; the user is told at
    // the end.
    NoteSettingsNotWritten(e.what());
  }
}

uint32_t TDevice::GetAnalyzerSerial(int slot) const { return ValidSlot(slot) ? AnalyzerSerial[slot] : 0; }

void TDevice::SetAnalyzerSerial(int slot, uint32_t serial) {
  if (!ValidSlot(slot)) return;
  const bool changed = AnalyzerSerial[slot] != serial;
  AnalyzerSerial[slot] = serial;
  if (changed) SaveSetup();
}

double TDevice::GetRefOffset(int slot) const { return ValidSlot(slot) ? RefOffset[slot] : 0.0; }

void TDevice::SetRefOffset(int slot, double offset) {
  if (ValidSlot(slot)) RefOffset[slot] = offset;
}

void TDevice::SwapSlots(int a, int b) {
  if (ValidSlot(a) && ValidSlot(b) && a != b) {
    std::swap(RefOffset[a], RefOffset[b]);
    std::swap(AnalyzerSerial[a], AnalyzerSerial[b]);
  }
  SaveSetup();
}

void TDevice::ResetSlots() {
  const int count = std::clamp(AnalyzerCount, 0, kMaxAnalyzers);
  for (int i = 0; i < count; ++i) {
    AnalyzerSerial[i] = 0;
    RefOffset[i] = 0.0;
  }
  AnalyzerCount = 1;
  SaveSetup();
}

void TDevice::SetModel(int modelIndex) {
  if (modelIndex == ModelIndex) return;
  ModelIndex = modelIndex;
  ResetSlots();
  ModelChanged = true;
}

void TDevice::SelectModel(int family) {
  AutoDetect = false;
  switch (family) {
    case 0: SetModel(0); break;
    case 1: SetModel(1); break;
    case 2: SetModel(2); break;
    case 3: SetModel(9); break;
    case 4: SetModel(7); break;
    default: break;
  }
}

void TDevice::SetAutoDetect(bool value) {
  if (value == AutoDetect) return;
  AutoDetect = value;
  if (value && ScannerModule && ScannerModule->Scanner && !ScannerModule->Scanner->AllDevicesConnected()) {
    ScannerModule->Scanner->DisconnectAll();
    ScannerModule->Scanner->ConnectNext();
  }
}

int TDevice::GetModelFamily(int modelIndex) const { return ValidRow(modelIndex) ? ModelTable[modelIndex].Family : -1; }

bool TDevice::IsModelCompatible(int modelIndex) const {
  if (AutoDetect) return true;
  if (modelIndex == 1 && ModelIndex == 3) return false;
  return ValidRow(modelIndex) && ValidRow(ModelIndex) && ModelTable[modelIndex].Family == ModelTable[ModelIndex].Family;
}

uint16_t TDevice::GetBootVid(int row) const { return ValidRow(row) ? ModelTable[row].BootVid : 0; }
uint16_t TDevice::GetRunVid(int row) const { return ValidRow(row) ? ModelTable[row].RunVid : 0; }
uint16_t TDevice::GetBootPid(int row) const { return ValidRow(row) ? ModelTable[row].BootPid : 0; }
uint16_t TDevice::GetRunPid(int row) const { return ValidRow(row) ? ModelTable[row].RunPid : 0; }
uint16_t TDevice::GetBootRev(int row) const { return ValidRow(row) ? ModelTable[row].BootRev : 0; }
uint16_t TDevice::GetRunRev(int row) const { return ValidRow(row) ? ModelTable[row].RunRev : 0; }
std::string TDevice::GetFirmwareName(int row) const { return ValidRow(row) ? ModelTable[row].FirmwareName : ""; }

bool ParseHardwareId(const std::string& hardwareId, uint16_t& vid, uint16_t& pid, uint16_t& rev) {
  auto field = [&](const char* marker, uint16_t& out) {
    const size_t at = hardwareId.find(marker);
    if (at == std::string::npos || at + 4 + 4 > hardwareId.size()) return false;
    unsigned value = 0;
    for (size_t i = at + 4; i < at + 8; ++i) {
      const char c = hardwareId[i];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    out = static_cast<uint16_t>(value);
    return true;
  };
  uint16_t v = 0, p = 0, r = 0;
  if (!field("VID_", v) || !field("PID_", p) || !field("REV_", r)) return false;
  vid = v;
  pid = p;
  rev = r;
  return true;
}

bool ScanUsbAnalyzers() {
  if (!Device) return false;
  Device->ModelPresent.fill(false);
  std::vector<std::string> ids;
  if (!ovra::platform::GetPresentHardwareIds(ids)) return false;
  bool any = false;
  for (const std::string& id : ids) {
    uint16_t vid = 0, pid = 0, rev = 0;
    if (!ParseHardwareId(id, vid, pid, rev)) continue;
    for (int row = 0; row < kModelCount; ++row) {
      const TModelEntry& e = ModelTable[row];
      if ((vid == e.BootVid || vid == e.RunVid) && (pid == e.BootPid || pid == e.RunPid) &&
          (rev == e.BootRev || rev == e.RunRev)) {
        Device->ModelPresent[row] = true;
        any = true;
        break;
      }
    }
  }
  return any;
}

bool TDevice::CheckHardwareVersions(std::string& text) {
  ScanUsbAnalyzers();
  if (ModelIndex == 7 && (ModelPresent[5] || ModelPresent[6])) {
    text = "Brenn: Incompatible Hardware Versions";
    return true;
  }
  if (ModelIndex == 9 && (ModelPresent[4] || ModelPresent[8])) {
    text = "Estrel: Incompatible Hardware Versions";
    return true;
  }
  return false;
}

std::string ModelNameOf(int modelIndex) {
  return modelIndex >= 0 && modelIndex < kModelCount ? kModelNames[modelIndex] : "";
}

std::string TDevice::GetModelName() const { return ModelNameOf(ModelIndex); }

std::string TDevice::GetTitle() const { return ValidRow(ModelIndex) ? kTitles[ModelIndex] : ""; }

std::string TDevice::GetDescription() const {
  return ValidRow(ModelIndex) ? std::string(kModelNames[ModelIndex]) + " 1-Port Network Analyzer" : "";
}

std::string TDevice::GetHardwareVersionText(int slot) const {
  switch (ModelIndex) {
    case 0:
    case 1:
    case 3: {
      int version = 0;
      if (ScannerModule && ScannerModule->Scanner) version = ScannerModule->Scanner->GetHardwareVersion(slot);
      return std::to_string(version) + ".0";
    }
    case 6:
    case 8: return "2.0";
    case 7:
    case 9: return "3.0";
    default: return "1.0";  // 2, 4, 5 and any index outside the table
  }
}

std::string TDevice::GetSerialText(int slot) const {
  if (ScannerModule && ScannerModule->Scanner) return ScannerModule->Scanner->GetDeviceSerialText(slot);
  return "00000000";
}

std::string TDevice::GetSoftwareVersion() const {
  // The running program's version cannot change while it runs, and *IDN?
  // asks for it on every identification: look the file up once.
  static const std::string version = [] {
    std::string v, language;
    if (!ReadFileVersion(ovra::platform::GetExecutablePath(), v, language)) return std::string();
    const size_t dot = v.rfind('.');
    return dot == std::string::npos ? v : v.substr(0, dot);
  }();
  return version;
}

std::string TDevice::IdentityString() const {
  if (!FKeptIdentity.empty()) return FKeptIdentity;
  return GetMakerName() + ", " + GetModelName() + ", " + GetSerialText(0) + ", " + GetSoftwareVersion() + "/" +
         GetHardwareVersionText(0);
}
