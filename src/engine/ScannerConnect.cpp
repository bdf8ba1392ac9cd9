// TScanner's device slots: the connection chain that fills them one after
// the other, the initialisation of an analyzer before it counts as
// connected, lost analyzers and other hardware, adding, removing and
// reordering slots, and the identity kept per slot (serial number, hardware
// version, reference offset, temperature).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/EngineServices.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

namespace {

// As GetRefOffsetHz converts it, this limit is 320 Hz for kinds 0 to 4 and 80 Hz for kinds 5 to 9.
constexpr double kMaxRefOffset = 0.00032;
// ReadSlotSerial needs the marker in byte 0 and the serial number in bytes 5 to 8, so nine bytes
// are the least it can read.
constexpr uint32_t kIdentityLength = 9;
constexpr uint8_t kIdentityMarker = 0x55;
constexpr uint32_t kInitWaitMs = 700;
constexpr uint32_t kInitCommandWaitMs = 1500;
constexpr uint32_t kPowerSourceWaitMs = 1000;

// The result is always 1 to kScannerSlots, even without a Device, so callers may use it as a loop
// bound and the result minus one as a slot index without a further check.
int32_t ConfiguredCount() {
  if (!Device) return 1;
  return std::clamp(Device->AnalyzerCount, 1, kScannerSlots);
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kScannerSlots; }

// A serial number as the analyzers' labels print it: eight digits.
std::string SerialText(uint32_t serial) {
  char text[16];
  // The width is a minimum: 1234 gives "00001234", while the largest 32-bit value gives ten
  // digits, which still fit the buffer.
  std::snprintf(text, sizeof text, "%08lu", static_cast<unsigned long>(serial));
  return text;
}

// Rebuilds every channel range for the current port count.
void RebuildPorts(TScanner& s) {
  for (TFObject* child : s.Children)
    if (auto* range = dynamic_cast<TMultyRange*>(child)) range->Rebuild(true);
}

}  // namespace

// Goes by the configured count and not by FSlotCount, so it stays false while the chain still has
// configured slots to open.
bool TScanner::AllDevicesConnected() {
  const int32_t n = ConfiguredCount();
  for (int32_t s = 0; s < n; ++s)
    if (!FConnected[static_cast<size_t>(s)]) return false;
  return true;
}

bool TScanner::IsDeviceConnected(int32_t slot) const {
  return ValidSlot(slot) && FConnected[static_cast<size_t>(slot)];
}

// Compares pointers only. For a transport that FThreads does not hold it gives -1, and InitDevice
// and DeviceLost then fall back on the number the transport itself carries.
int32_t TScanner::SlotOf(const TScannerThreads* transport) const {
  if (!transport) return -1;
  for (int32_t s = 0; s < kScannerSlots; ++s)
    if (FThreads[static_cast<size_t>(s)] == transport) return s;
  return -1;
}

// The closure keeps the slot index, not the transport, so SwapSlots has to exchange these handlers
// when transports change places.
std::function<void()> TScanner::DataReady(int32_t slot) {
  return [this, slot] { ProcessReplies(slot); };
}

// Opens one slot per call. The chain advances by recursion: Open runs InitDevice, which calls this
// again while configured slots remain. FConnecting stays set across these nested calls, so the
// sweep is stopped only once per chain.
void TScanner::ConnectNext() {
  if (FClosing) return;
  const int32_t count = ConfiguredCount();
  if (!((FSlotCount == 1 && !FConnected[0]) || FSlotCount < count)) return;
  if (!FConnecting) {
    FConnecting = true;
    StopSweep();
  }
  // With a transport in slot 0, FSlotCount 1 and entry 1 empty, the count becomes 2 and slot 1 is
  // opened below. With no transport in slot 0 the count stays and slot 0 itself is opened. The
  // bound is tested before the entry is read.
  if (FThreads[0] && FSlotCount < kScannerSlots && !FThreads[static_cast<size_t>(FSlotCount)]) {
    ++FSlotCount;
    RebuildPorts(*this);
  }
  const int32_t slot = FSlotCount - 1;
  const auto i = static_cast<size_t>(slot);
  if (!FThreads[i]) {
    FThreads[i] = new TScannerThreads(slot);
    FThreads[i]->OnError = nullptr;
  }
  TScannerThreads* t = FThreads[i];
  // The handlers must be in place before Open, because InitDevice is reached through OnConnect
  // while Open is still running.
  t->OnConnect = [this](TScannerThreads* sender) { InitDevice(sender); };
  t->OnLoading = [this](TScannerThreads* sender) { DeviceLoading(sender); };
  if (slot == 0 && !EngineServices.Automation)
    t->OnNewHardware = [this](TScannerThreads* sender) { NewHardware(sender); };
  else
    t->OnNewHardware = nullptr;
  // When it opens an analyzer, InitDevice runs inside this call (and the
  // chain goes on from there). The transport may be gone when it returns
  // (other hardware found), so it is only touched again when it is still
  // the slot's and found nothing: the chain stops here until an arrival.
  if (!t->Open() && !FClosing && FThreads[i] == t && t->FoundNothing()) ReportMissingAnalyzers(&t->Passed());
}

// A null list means that nothing is missing and clears the report. Otherwise a pinned serial 1234
// that the search did not see for slot 1 gives "Analyzers not attached: 00001234 (port 2).". The
// list is kept in FMissingPassed so that RemoveLastDevice can build the report again without a new
// search.
void TScanner::ReportMissingAnalyzers(const std::vector<TPassedAnalyzer>* passed) {
  std::string text;
  if (passed) FMissingPassed = *passed;
  else FMissingPassed.clear();
  if (passed && Device) {
    auto join = [](const std::vector<std::string>& items) {
      std::string r;
      for (const auto& item : items) r += (r.empty() ? "" : ", ") + item;
      return r;
    };
    const int32_t count = ConfiguredCount();
    // Serial 0 never counts as pinned, since in the settings 0 marks a slot that takes any
    // analyzer.
    auto pinned = [&](uint32_t serial) {
      for (int32_t s = 0; s < count; ++s)
        if (serial != 0 && Device->GetAnalyzerSerial(s) == serial) return true;
      return false;
    };
    std::vector<std::string> absent;
    for (int32_t s = 0; s < count; ++s) {
      if (FConnected[static_cast<size_t>(s)]) continue;
      const std::string port = " (port " + std::to_string(s + 1) + ")";
      const uint32_t serial = Device->GetAnalyzerSerial(s);
      if (serial == 0) {
        // A slot that takes any analyzer waits for one only when nothing
        // at all is free.
        if (passed->empty()) absent.push_back("any analyzer" + port);
      } else if (std::none_of(passed->begin(), passed->end(),
                              [&](const TPassedAnalyzer& a) { return a.Serial == serial; })) {
        absent.push_back(SerialText(serial) + port);
      }
    }
    std::vector<std::string> unconfigured;
    for (const TPassedAnalyzer& a : *passed) {
      // Pinned to a slot and of the configured family: its slot takes it
      // once the chain gets there.
      if (pinned(a.Serial) && Device->GetModelFamily(a.ModelIndex) == Device->GetHardwareFamily()) continue;
      std::string item = ModelNameOf(a.ModelIndex);
      if (a.Serial != 0) item += " " + SerialText(a.Serial);
      if (a.Boot) item += " (without its firmware)";
      unconfigured.push_back(item);
    }
    if (!absent.empty()) text = "Analyzers not attached: " + join(absent) + ".";
    if (!unconfigured.empty())
      text += (text.empty() ? "" : " ") + std::string("Attached, not configured: ") + join(unconfigured) + ".";
  }
  // The handler runs only when the text changes, so repeated searches with the same outcome stay
  // silent, while a report that becomes empty is still announced.
  if (text == FMissingText) return;
  FMissingText = text;
  if (OnMissingAnalyzers) OnMissingAnalyzers(this);
}

void TScanner::InitDevice(TScannerThreads* transport) {
  if (FClosing || !transport) return;
  int32_t slot = SlotOf(transport);
  if (slot < 0) slot = transport->Slot();
  if (!ValidSlot(slot)) return;
  const auto i = static_cast<size_t>(slot);
  // Set before the requests below, because later steps such as the factory calibration and the
  // data handler are skipped for a slot not marked connected. If the transport closes meanwhile,
  // OnClose leads to DeviceLost, which clears the flag again.
  FConnected[i] = true;
  transport->OnClose = [this](TScannerThreads* sender) { DeviceLost(sender); };

  // A request that fails closes the transport, which reports the slot lost
  // at once; the remaining steps then find it not connected and do nothing.
  ReadSlotSerial(slot);
  ReadPowerStatus(slot);
  const int32_t kind = ModelKind();
  // Bit 0 wins over bit 1: caps 3 selects source 1 for any kind. Caps 2 selects source 2 for kind
  // 9 only; in the remaining cases the earlier value stays.
  if (FPowerCaps[i] & 1)
    FPowerSource[i] = 1;
  else if ((FPowerCaps[i] & 2) && kind == 9)
    FPowerSource[i] = 2;
  SendPowerSource(slot, FPowerSourceMode);
  if (kind == 8 || kind == 9) WaitDevice(kPowerSourceWaitMs, slot);
  SetDeviceStandby(slot, FStandby);
  WaitDevice(kInitWaitMs, slot);
  // Must come before ReadFactoryCal, which may set the hardware version itself; the other order
  // would overwrite what it found.
  PresetHardwareVersion(slot);
  if (EngineServices.Calibrator && IsDeviceConnected(slot)) EngineServices.Calibrator->ReadFactoryCal(slot);
  SendInitCommand(slot);
  WaitDevice(kInitCommandWaitMs, slot);
  SendReferenceSetting(slot);
  SendTriggerOutSetting(slot);
  if (IsDeviceConnected(slot) && FThreads[i]) FThreads[i]->SetOnData(DataReady(slot));

  if (Device) {
    // The stored offset belongs to the analyzer with the stored serial, so it is taken over only
    // when the two serials match. This has to be compared before SetAnalyzerSerial below makes
    // them equal.
    if (Device->GetAnalyzerSerial(slot) == FSerial[i]) FRefOffset[i] = Device->GetRefOffset(slot);
    // Only an analyzer that is still there and told its serial number
    // replaces the one stored for the slot: a slot lost while it was being
    // initialised must not wipe the serial the user pinned to it.
    if (IsDeviceConnected(slot) && FSerial[i] != 0) Device->SetAnalyzerSerial(slot, FSerial[i]);
  }
  if (OnChange) OnChange(this);

  // The next slot is initialised inside this call. With three slots configured, the call for slot
  // 2 finds FSlotCount at 3 and is the one that finishes the chain; the outer calls just return.
  if (ConfiguredCount() > FSlotCount) {
    ConnectNext();
    return;
  }
  FConnecting = false;
  // A slot lost while the chain went on keeps this false, and OnConnect is then not called.
  if (AllDevicesConnected()) {
    ReportMissingAnalyzers(nullptr);
    StopSweep();
    ResetRanges();
    if (OnConnect) OnConnect(this);
  }
}

void TScanner::DeviceLoading(TScannerThreads*) {
  if (OnLoading) OnLoading(this);
}

// The transport stays in FThreads, so a later USB arrival can call Open on it again. OnClose is
// cleared first so that the loss is handled once; InitDevice installs it anew. The serial stored
// in Device is left alone, which keeps the slot pinned.
void TScanner::DeviceLost(TScannerThreads* transport) {
  if (FClosing || !transport) return;
  int32_t slot = SlotOf(transport);
  if (slot < 0) slot = transport->Slot();
  transport->OnClose = nullptr;
  transport->SetOnData(nullptr);
  if (ValidSlot(slot)) {
    const auto i = static_cast<size_t>(slot);
    FConnected[i] = false;
    FHardwareVersion[i] = 1;
    FSerial[i] = 0;
  }
  const std::string lost =
      ValidSlot(slot) ? "the analyzer of port " + std::to_string(slot + 1) + " was lost" : "an analyzer was lost";
  StopWatches(&lost);
  if (OnDisconnect) OnDisconnect(this);
}

void TScanner::NewHardware(TScannerThreads*) {
  // Set first, so that ConnectNext, InitDevice and DeviceLost return at once while the transports
  // are freed. The calling transport is among those deleted, so nothing may use it afterwards.
  FClosing = true;
  DisconnectAll();
  if (OnNewHardware) OnNewHardware(this);
}

void TScanner::DisconnectAll() {
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) {
    TScannerThreads* t = FThreads[static_cast<size_t>(s)];
    if (t && FConnected[static_cast<size_t>(s)] && (FSweepState == 2 || (FSweepState == 1 && FTriggerSource == 1)))
      t->Resync();
  }
  // Roles and standby are sent to all slots before the first transport is deleted, since the
  // requests need the transports.
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SetSyncRole(s, true);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SetDeviceStandby(s, true);
  // Runs from the last slot down: with three slots, FSlotCount goes 3, 2, 1 and stays at 1, from
  // where ConnectNext begins again with slot 0. Device keeps its analyzer count and pinned
  // serials, so a resume can rebuild the same slots.
  for (int32_t s = std::min(FSlotCount, kScannerSlots) - 1; s >= 0; --s) {
    const auto i = static_cast<size_t>(s);
    if (TScannerThreads* t = FThreads[i]) {
      t->OnClose = nullptr;
      t->SetOnData(nullptr);
      FThreads[i] = nullptr;
      delete t;
    }
    FConnected[i] = false;
    FSerial[i] = 0;
    if (FSlotCount > 1) --FSlotCount;
  }
}

// Only a full instrument gives a message. An empty result also comes back when the call was
// refused because the engine is closing, busy or without a Device, so it does not prove that an
// analyzer was added.
std::string TScanner::AddDevice() {
  if (FClosing || !Device || FBusy) return {};
  if (Device->AnalyzerCount >= kScannerSlots)
    return "the instrument has " + std::to_string(kScannerSlots) + " analyzers, the most it takes";
  FBusy = true;
  ChannelServiceCalls::TBusyCursor cursor;
  StopSweep();
  // Without a transport in slot 0 the count is not raised, and the new analyzer goes to the last
  // slot already configured.
  if (FThreads[0]) Device->AnalyzerCount = Device->AnalyzerCount + 1;
  const int32_t last = ConfiguredCount() - 1;
  Device->SetAnalyzerSerial(last, 0);
  Device->SetRefOffset(last, 0.0);
  if (OnChange) OnChange(this);
  ConnectNext();
  FBusy = false;
  return {};
}

// Works on the last configured slot, whether or not it has a transport. Slot 0 can be emptied, but
// the configured count never falls below one here.
void TScanner::RemoveLastDevice() {
  if (FBusy) return;
  FBusy = true;
  ChannelServiceCalls::TBusyCursor cursor;
  StopSweep();
  const int32_t last = ConfiguredCount() - 1;
  if (Device) Device->SetAnalyzerSerial(last, 0);
  const auto i = static_cast<size_t>(last);
  if (TScannerThreads* t = FThreads[i]) {
    SetSyncRole(last, true);
    SetDeviceStandby(last, true);
    // The transport may have been lost by the two requests above.
    if ((t = FThreads[i])) {
      t->OnClose = nullptr;
      t->SetOnData(nullptr);
      FThreads[i] = nullptr;
      delete t;
    }
    FConnected[i] = false;
  }
  if (last > 0) {
    if (FSlotCount > 1) --FSlotCount;
    if (Device) Device->AnalyzerCount = Device->AnalyzerCount - 1;
    RebuildPorts(*this);
  }
  if (OnChange) OnChange(this);
  // Removing the one slot that was still waiting can complete the instrument: with two configured
  // and only slot 0 connected, this call ends the chain in place of InitDevice.
  if (AllDevicesConnected()) {
    FConnecting = false;
    ReportMissingAnalyzers(nullptr);
    ResetRanges();
    if (OnConnect) OnConnect(this);
  } else if (!FMissingText.empty()) {
    // The removed slot's serial is forgotten: the report says what is
    // missing now.
    const std::vector<TPassedAnalyzer> passed = FMissingPassed;
    ReportMissingAnalyzers(&passed);
  }
  FBusy = false;
}

uint32_t TScanner::GetDeviceSerial(int32_t slot) const {
  return ValidSlot(slot) ? FSerial[static_cast<size_t>(slot)] : 0;
}

std::string TScanner::GetDeviceSerialText(int slot) { return SerialText(GetDeviceSerial(slot)); }

void TScanner::SetHardwareVersion(int32_t slot, int32_t version) {
  if (!ValidSlot(slot)) return;
  // Out-of-range versions are moved to the nearest limit: 0 becomes 1 and 12 becomes 9.
  version = std::clamp(version, 1, 9);
  FHardwareVersion[static_cast<size_t>(slot)] = version;
}

void TScanner::SetRefOffset(int32_t slot, double value) {
  // NaN is refused here because its comparisons are all false, so clamp would let it through into
  // the settings.
  if (!ValidSlot(slot) || std::isnan(value)) return;
  const auto i = static_cast<size_t>(slot);
  if (value == FRefOffset[i]) return;
  FRefOffset[i] = std::clamp(value, -kMaxRefOffset, kMaxRefOffset);
  if (Device) Device->SetRefOffset(slot, FRefOffset[i]);
  if (OnChange) OnChange(this);
}

// An offset of 0.0001 reads as 100 Hz for kinds 0 to 4 and as 25 Hz for kinds 5 to 9.
// SetRefOffsetHz uses the inverse factors, so both must be changed together.
double TScanner::GetRefOffsetHz(int32_t slot) const {
  const int32_t kind = ModelKind();
  if (kind >= 0 && kind <= 4) return GetRefOffset(slot) * 1e6;
  if (kind >= 5 && kind <= 9) return GetRefOffset(slot) * 0.25 * 1e6;
  return 0.0;
}

void TScanner::SetRefOffsetHz(int32_t slot, double hz) {
  StopSweep();
  const int32_t kind = ModelKind();
  if (kind >= 0 && kind <= 4)
    SetRefOffset(slot, hz * 1e-6);
  else if (kind >= 5 && kind <= 9)
    SetRefOffset(slot, hz * 4 * 1e-6);
  ResetRanges();
  RestartAtFirstItem();
}

// Callers stop the sweep before and restart it after, because replies are filed by slot index. An
// index outside the slots in use makes the call do nothing.
void TScanner::SwapSlots(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= FSlotCount || b >= FSlotCount || a >= kScannerSlots || b >= kScannerSlots) return;
  const auto ia = static_cast<size_t>(a);
  const auto ib = static_cast<size_t>(b);
  // Every handler finds a transport's slot by its entry in FThreads, so
  // swapping the entries moves the transports; the data handlers stay with
  // the slot indexes.
  TScannerThreads* ta = FThreads[ia];
  TScannerThreads* tb = FThreads[ib];
  // Each handler names its own slot, so the handlers are exchanged as well as the pointers: the
  // transport that moves from a to b ends up with the handler for b.
  if (ta && tb) std::swap(ta->OnData, tb->OnData);
  else if (ta) ta->SetOnData(FConnected[ib] ? DataReady(b) : nullptr);
  else if (tb) tb->SetOnData(FConnected[ia] ? DataReady(a) : nullptr);
  std::swap(FThreads[ia], FThreads[ib]);
  if (FThreads[ia]) FThreads[ia]->SetSlot(a);
  if (FThreads[ib]) FThreads[ib]->SetSlot(b);
  std::swap(FConnected[ia], FConnected[ib]);
  std::swap(FRefOffset[ia], FRefOffset[ib]);
  std::swap(FSerial[ia], FSerial[ib]);
  std::swap(FHardwareVersion[ia], FHardwareVersion[ib]);
  // The stored serials and offsets must move too, or the next connection would look for the
  // analyzers in their old order.
  if (Device) Device->SwapSlots(a, b);
  if (EngineServices.Calibrator) EngineServices.Calibrator->SwapDeviceData(a, b);
}

// Slot 0 has nothing above it; a refused move returns before the running sweep is touched.
bool TScanner::MoveDeviceUp(int32_t slot) {
  if (slot <= 0 || slot >= FSlotCount) return false;
  StopSweep();
  SwapSlots(slot, slot - 1);
  ResetRanges();
  RestartAtFirstItem();
  return true;
}

bool TScanner::MoveDeviceDown(int32_t slot) {
  if (slot < 0 || slot >= FSlotCount - 1) return false;
  StopSweep();
  SwapSlots(slot, slot + 1);
  ResetRanges();
  RestartAtFirstItem();
  return true;
}

double TScanner::GetTemperature(int32_t slot) const {
  return IsDeviceConnected(slot) ? FTemperature[static_cast<size_t>(slot)] : 0.0;
}

// Gives -100 when no analyzer is connected, the same value that ProcessReply takes as no
// temperature yet.
double TScanner::GetMaxTemperature() const {
  double t = -100.0;
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
    if (IsDeviceConnected(s)) t = std::max(t, GetTemperature(s));
  return t;
}

void TScanner::ReadSlotSerial(int32_t slot) {
  const int32_t kind = ModelKind();
  if (kind < 0 || kind > 9 || !ValidSlot(slot)) return;
  const uint32_t address = kind <= 3 ? 4096u : 0u;
  uint8_t id[kIdentityLength] = {};
  // On a short read or a wrong marker FSerial keeps its value, which DeviceLost and DisconnectAll
  // set to 0; InitDevice then leaves the pinned serial as it is.
  if (ReadDeviceMemory(slot, address, id, kIdentityLength) != kIdentityLength || id[0] != kIdentityMarker) return;
  // The lowest byte comes first: 4E 61 BC 00 in hexadecimal is 0x00BC614E, shown as 12345678.
  FSerial[static_cast<size_t>(slot)] =
      uint32_t(id[5]) | uint32_t(id[6]) << 8 | uint32_t(id[7]) << 16 | uint32_t(id[8]) << 24;
}

// Kinds other than 0, 1 and 3 keep the version they have, which is 1 after a loss.
void TScanner::PresetHardwareVersion(int32_t slot) {
  if (!ValidSlot(slot)) return;
  const int32_t kind = ModelKind();
  if (kind == 0)
    FHardwareVersion[static_cast<size_t>(slot)] = 2;
  else if (kind == 1 || kind == 3)
    FHardwareVersion[static_cast<size_t>(slot)] = 3;
}

void TScanner::SendInitCommand(int32_t slot) {
  // InitDevice calls this even when an earlier request has lost the slot; the command is then
  // dropped here.
  if (!IsSlotConnected(slot)) return;
  SendToSlot(slot, TOutBlock{CmdPackets::MakeInitCommand()});
}
