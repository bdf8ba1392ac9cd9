// TScanner: construction, the channel model's scanner service, the small
// accessors and the service packets that settings changes send at once.
#include "engine/ScannerUnit.h"

#include "channel/ChannelServices.h"
#include "hardware/DeviceDM.h"
#include "hardware/ScannerThreads.h"
#include "platform/Clock.h"

// What the channel model asks of the scanner, answered by the scanner.
class TScannerChannelLink : public IChannelScanner {
 public:
  explicit TScannerChannelLink(TScanner& scanner) : S(scanner) {}

  TFContainer* RangeOwner() override { return &S; }
  int32_t AnalyzerCount() const override { return S.FSlotCount; }
  int32_t GetSweepState() const override { return S.GetSweepState(); }
  bool GetRFOff() const override { return S.GetRFOff(); }
  double GetRefOffset(int32_t slot) const override { return S.GetRefOffset(slot); }
  bool BypassRipple() const override { return S.GetBypassRipple(); }

 private:
  TScanner& S;
};

namespace {

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kScannerSlots; }

// Waits after the reference settings were sent (the analyzers switch their
// reference clock).
constexpr uint32_t kReferenceSettleMs = 150;

}  // namespace

TScanner::TScanner(TFObject* owner) : TFContainer(owner) {
  FTemperature.fill(-100.0);
  FHardwareVersion.fill(1);
  FSlotStandby.fill(true);
  FPowerSource.fill(1);
  FChannelLink = std::make_unique<TScannerChannelLink>(*this);
  ChannelServices.Scanner = FChannelLink.get();
}

TScanner::~TScanner() {
  ReleaseWatches();
  // The ranges go first: they may still ask the scanner service while they
  // are torn down.
  DeleteAll();
  FSuspendedRanges.clear();
  FScanList.clear();
  if (ChannelServices.Scanner == FChannelLink.get()) ChannelServices.Scanner = nullptr;
}

int32_t TScanner::ModelKind() { return Device ? Device->ModelIndex : -1; }

int32_t TScanner::GetHardwareVersion(int32_t slot) const {
  return ValidSlot(slot) ? FHardwareVersion[static_cast<size_t>(slot)] : 1;
}

int32_t TScanner::GetSweepState() const {
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
    if (FThreads[static_cast<size_t>(s)]) return FSweepState;
  return 0;
}

double TScanner::GetRefOffset(int32_t slot) const {
  if (!ValidSlot(slot) || FReferenceSource != 0) return 0.0;
  return FRefOffset[static_cast<size_t>(slot)];
}

bool TScanner::IsSlotConnected(int32_t slot) const {
  return ValidSlot(slot) && FConnected[static_cast<size_t>(slot)] && FThreads[static_cast<size_t>(slot)];
}

void TScanner::SendToSlot(int32_t slot, const TOutBlock& commands) {
  if (!IsSlotConnected(slot)) return;
  FThreads[static_cast<size_t>(slot)]->SendCommands(commands);
}

bool TScanner::GetSignalPowerDown(int32_t slot) const {
  return slot >= 0 && slot < FSlotCount && slot < kScannerSlots && FSignalPowerDown[static_cast<size_t>(slot)];
}

bool TScanner::GetHeterodynePowerDown(int32_t slot) const {
  return slot >= 0 && slot < FSlotCount && slot < kScannerSlots && FHeterodynePowerDown[static_cast<size_t>(slot)];
}

void TScanner::SetSignalPowerDown(int32_t slot, bool on) {
  if (ValidSlot(slot)) FSignalPowerDown[static_cast<size_t>(slot)] = on;
}

void TScanner::SetHeterodynePowerDown(int32_t slot, bool on) {
  if (ValidSlot(slot)) FHeterodynePowerDown[static_cast<size_t>(slot)] = on;
}

void TScanner::SendReferenceSetting(int32_t slot) {
  if (!IsSlotConnected(slot)) return;
  const int32_t kind = ModelKind();
  const bool stwKind = kind >= 5 && kind <= 9;
  bool fromInput = false;
  bool driveOutput = false;
  switch (FReferenceSource) {
    case 0:
      driveOutput = stwKind && FReferenceOutEnable;
      break;
    case 1:
      fromInput = true;
      break;
    case 2:
      if (slot == 0)
        driveOutput = stwKind;
      else
        fromInput = true;
      break;
    default:
      break;
  }
  SendToSlot(slot, TOutBlock{CmdPackets::MakeReferenceSetting(fromInput, driveOutput)});
}

void TScanner::SendReferenceSettings() {
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendReferenceSetting(s);
  ovra::platform::SleepMs(kReferenceSettleMs);
}

uint8_t TScanner::GetTriggerOutMode(int32_t slot) const {
  const int32_t kind = ModelKind();
  switch (FSyncSource) {
    case 0:
    case 1:
      if (kind == 5) return FTriggerOutEnable ? 1 : 0;
      if (kind >= 6 && kind <= 9) {
        if (!FTriggerOutEnable) return 0;
        return FTriggerSource == 1 ? 2 : 1;
      }
      return 0;
    case 2:
      return slot == 0 ? 1 : 0;
    default:
      return 0;
  }
}

void TScanner::SendTriggerOutSetting(int32_t slot) {
  const int32_t kind = ModelKind();
  if (kind < 5 || kind > 9 || !IsSlotConnected(slot)) return;
  SendToSlot(slot, TOutBlock{CmdPackets::MakeTriggerOutputSetting(GetTriggerOutMode(slot),
                                                                  static_cast<uint8_t>(FTriggerOutPolarity),
                                                                  static_cast<uint8_t>(FTriggerOutPosition))});
}

void TScanner::SendTriggerOutSettings() {
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendTriggerOutSetting(s);
}
