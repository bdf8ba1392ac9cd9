// TScanner's service messages besides the sweep commands: the trigger setup
// sent ahead of an armed list, device memory reads, standby and power source
// over vendor request 18, and the blocking wait for a device to settle.
#include <algorithm>
#include <cstring>

#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "platform/Clock.h"

namespace {

constexpr uint8_t kRequestMemoryRead = 3;
constexpr uint8_t kRequestPower = 18;
constexpr uint16_t kPowerQuery = 0;
constexpr uint16_t kPowerEnterStandby = 1;
constexpr uint16_t kPowerLeaveStandby = 2;
constexpr uint16_t kPowerExternal = 3;
constexpr uint16_t kPowerTypeC = 4;
// A vendor request moves at most this many bytes (16-bit length).
constexpr size_t kMaxVendorLength = 0xFFFF;
constexpr uint32_t kWaitStepMs = 10;

bool PowerSourceKind(int32_t kind) { return kind == 8 || kind == 9; }

}  // namespace

void TScanner::SendTriggerSetup(int32_t slot) {
  if (!IsSlotConnected(slot)) return;
  const int32_t kind = ModelKind();
  // Event, polarity and position go out as the low bytes of the settings.
  SendToSlot(slot, TOutBlock{CmdPackets::MakeTriggerSetup(kind, static_cast<uint8_t>(FTriggerEvent),
                                                          static_cast<uint8_t>(FTriggerInPolarity),
                                                          static_cast<uint8_t>(FTriggerInPosition), FTriggerDelay)});
  // SendItemCommands sets the range's scan start point to 0 and hands the
  // current item's list of the slot over.
  SendItemCommands(slot);
}

size_t TScanner::ReadDeviceMemory(int32_t slot, uint32_t address, void* buffer, size_t length) {
  if (!IsSlotConnected(slot) || !buffer || length == 0) return 0;
  length = std::min(length, kMaxVendorLength);
  size_t count = 0;
  FThreads[static_cast<size_t>(slot)]->VendorRead(kRequestMemoryRead, static_cast<uint16_t>(address & 0xFFFF),
                                                  &count, static_cast<uint16_t>(length), buffer,
                                                  static_cast<uint16_t>(address >> 16));
  return std::min(count, length);
}

namespace {

// Stores a reply of request 18 into the slot's fields.
void StorePowerReply(int32_t kind, const uint8_t* data, size_t count, bool& standby, uint8_t& caps,
                     int32_t& source) {
  if (PowerSourceKind(kind)) {
    if (count < 3) return;
    standby = data[0] == 1;
    caps = data[1];
    if (data[2] <= 2) source = data[2];
  } else {
    if (count < 1) return;
    standby = data[0] == 1;
  }
}

}  // namespace

void TScanner::ReadPowerStatus(int32_t slot) {
  if (!IsSlotConnected(slot)) return;
  const int32_t kind = ModelKind();
  uint8_t data[3] = {};
  size_t count = 0;
  const uint16_t length = PowerSourceKind(kind) ? 3 : 1;
  const auto i = static_cast<size_t>(slot);
  FThreads[i]->VendorRead(kRequestPower, kPowerQuery, &count, length, data, 0);
  StorePowerReply(kind, data, std::min<size_t>(count, length), FSlotStandby[i], FPowerCaps[i], FPowerSource[i]);
}

uint8_t TScanner::GetPowerSourceStatus(int32_t slot) {
  if (slot < 0 || slot >= kScannerSlots) return 0;
  ReadPowerStatus(slot);
  return FPowerCaps[static_cast<size_t>(slot)];
}

void TScanner::SendPowerSource(int32_t slot, int32_t source) {
  const int32_t kind = ModelKind();
  if (!PowerSourceKind(kind) || !IsSlotConnected(slot)) return;
  uint8_t data[3] = {};
  size_t count = 0;
  const auto i = static_cast<size_t>(slot);
  FThreads[i]->VendorRead(kRequestPower, source == 2 ? kPowerTypeC : kPowerExternal, &count, 3, data, 0);
  StorePowerReply(kind, data, std::min<size_t>(count, 3), FSlotStandby[i], FPowerCaps[i], FPowerSource[i]);
}

void TScanner::SetPowerSource(int32_t source) {
  FPowerSourceMode = source;
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendPowerSource(s, source);
  if (OnChange) OnChange(this);
}

bool TScanner::IsPowerInsufficient() {
  const int32_t kind = ModelKind();
  if (!AllDevicesConnected() || !PowerSourceKind(kind)) return false;
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) {
    const auto i = static_cast<size_t>(s);
    if (FPowerSource[i] == 0) return true;
    if (FPowerSource[i] == 1 && (FPowerCaps[i] & 1) == 0) return true;
  }
  return false;
}

void TScanner::SetDeviceStandby(int32_t slot, bool on) {
  if (!IsSlotConnected(slot)) return;
  const auto i = static_cast<size_t>(slot);
  if (FSlotStandby[i] == on) return;
  const int32_t kind = ModelKind();
  uint8_t data[3] = {};
  size_t count = 0;
  const uint16_t length = PowerSourceKind(kind) ? 3 : 1;
  FThreads[i]->VendorRead(kRequestPower, on ? kPowerEnterStandby : kPowerLeaveStandby, &count, length, data, 0);
  StorePowerReply(kind, data, std::min<size_t>(count, length), FSlotStandby[i], FPowerCaps[i], FPowerSource[i]);
}

void TScanner::SetStandby(bool on) {
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SetDeviceStandby(s, on);
  FStandby = on;
  if (OnChange) OnChange(this);
}

void TScanner::WaitDevice(uint32_t ms, int32_t slot) {
  if (slot < 0 || slot >= kScannerSlots) return;
  const auto i = static_cast<size_t>(slot);
  FWaitStart[i] = ovra::platform::GetTickMs();
  while (IsSlotConnected(slot) && ovra::platform::GetTickMs() - FWaitStart[i] < ms)
    ovra::platform::SleepMs(kWaitStepMs);
}
