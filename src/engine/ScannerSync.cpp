// TScanner with several analyzers: the start roles and counters, the four
// start procedures (free run, USB start counter, trigger-bus handshake,
// external trigger), the bus handshake with its retry, and the recovery
// after an analyzer lost its synchronisation.
#include <algorithm>

#include "engine/ScannerUnit.h"
#include "platform/Clock.h"

namespace {

constexpr uint8_t kRequestSyncCounter = 16;
constexpr uint8_t kRequestSyncStart = 17;
constexpr uint8_t kRequestStartRole = 19;
constexpr uint16_t kRoleOwn = 1;
constexpr uint16_t kRoleWaiting = 2;
// The analyzers start this many counts after the source's counter.
constexpr uint32_t kStartLead = 20;
constexpr uint32_t kCounterWrap = 2047;
constexpr uint32_t kBusRetryMs = 20;
constexpr int kRecoverPumps = 101;

bool OwnBusKind(int32_t kind) { return kind == 7 || kind == 9; }

}  // namespace

void TScanner::SetSyncRole(int32_t slot, bool own) {
  if (!IsSlotConnected(slot)) return;
  FThreads[static_cast<size_t>(slot)]->VendorWrite(kRequestStartRole, own ? kRoleOwn : kRoleWaiting, 0, nullptr,
                                                   0);
}

size_t TScanner::ReadSyncCounter(int32_t slot, uint16_t& counter) {
  if (!IsSlotConnected(slot)) return 0;
  uint8_t data[2] = {};
  size_t count = 0;
  FThreads[static_cast<size_t>(slot)]->VendorRead(kRequestSyncCounter, 0, &count, 2, data, 0);
  count = std::min<size_t>(count, 2);
  if (count >= 2) counter = static_cast<uint16_t>(data[0] | data[1] << 8);
  return count;
}

void TScanner::SetSyncStart(int32_t slot, uint16_t counter) {
  if (!IsSlotConnected(slot)) return;
  FThreads[static_cast<size_t>(slot)]->VendorWrite(kRequestSyncStart, counter, 0, nullptr, 0);
}

namespace {

// Only the source analyzer radiates; every slot gets the current item's
// list built afresh.
void Prepare(TScanner& s) {
  for (int32_t slot = 0; slot < s.FSlotCount && slot < kScannerSlots; ++slot)
    s.FSignalPowerDown[static_cast<size_t>(slot)] = slot == s.FSourceSlot ? s.FRFOff : true;
  for (int32_t slot = 0; slot < s.FSlotCount && slot < kScannerSlots; ++slot) s.BuildItemCommands(s.FItemIndex, slot);
}

}  // namespace

bool TScanner::BusHandshake() const { return FSyncSource == 2 && !OwnBusKind(ModelKind()); }

void TScanner::StartFree(bool rebuild) {
  if (rebuild) Prepare(*this);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SetSyncRole(s, true);
  SetSweepState(2);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendItemCommands(s);
}

void TScanner::StartUsbSync(bool rebuild) {
  if (rebuild) Prepare(*this);
  SetSweepState(2);
  SetSyncRole(FSourceSlot, true);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
    if (s != FSourceSlot) SetSyncRole(s, false);
  // A failed read closes the source's transport; the counter then stays 0
  // and the start goes on with the others.
  uint16_t v = 0;
  ReadSyncCounter(FSourceSlot, v);
  uint32_t start = (uint32_t(v) + kStartLead) % 65536u;
  if (start > kCounterWrap) start = std::clamp<uint32_t>(start - kCounterWrap, 1, kStartLead);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SetSyncStart(s, static_cast<uint16_t>(start));
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendItemCommands(s);
}

void TScanner::StartBusSync(bool rebuild) {
  if (rebuild) Prepare(*this);
  const int32_t n = std::min(FSlotCount, kScannerSlots);
  if (OwnBusKind(ModelKind())) {
    SetSweepState(2);
    for (int32_t s = 0; s < n; ++s) SendBusSyncRequest(s, s == 0);
    for (int32_t s = n - 1; s >= 0; --s) SendItemCommands(s);
    return;
  }
  for (int32_t s = n - 1; s >= 0; --s) SendBusSyncRequest(s, s == 0);
}

void TScanner::StartExternalTrigger(bool rebuild) {
  if (rebuild) Prepare(*this);
  SetSweepState(1);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) SendTriggerSetup(s);
}

void TScanner::SendBusSyncRequest(int32_t slot, bool master) {
  if (!IsSlotConnected(slot)) return;
  SendToSlot(slot, TOutBlock{CmdPackets::MakeBusSyncRequest(master)});
}

void TScanner::SyncReply(int32_t slot, bool inSync) {
  if (OwnBusKind(ModelKind())) return;
  if (AnyResyncPending()) return;
  if (slot < 0 || slot >= kScannerSlots) return;
  FSyncState[static_cast<size_t>(slot)] = inSync;
  FSyncAnswered[static_cast<size_t>(slot)] = true;
  const int32_t n = std::min(FSlotCount, kScannerSlots);
  for (int32_t s = 0; s < n; ++s)
    if (!FSyncAnswered[static_cast<size_t>(s)]) return;
  bool all = true;
  for (int32_t s = 0; s < n; ++s) {
    all = all && FSyncState[static_cast<size_t>(s)];
    FSyncState[static_cast<size_t>(s)] = false;
    FSyncAnswered[static_cast<size_t>(s)] = false;
  }
  if (all) {
    if (OnSyncDone) OnSyncDone(this);
    SetSweepState(2);
    for (int32_t s = 0; s < n; ++s) SendItemCommands(s);
    return;
  }
  if (OnSyncError) OnSyncError(this);
  ovra::platform::SleepMs(kBusRetryMs);
  StartBusSync(false);
}

void TScanner::RecoverSync() {
  if (AnyResyncPending()) return;
  // Replies kept for the sweep that lost its step are not filed.
  for (TInQueue& queue : FInQueues) queue.clear();
  FSlotDone.fill(false);
  FSyncState.fill(false);
  FSyncAnswered.fill(false);
  for (int32_t s = 0; s < kScannerSlots; ++s)
    if (IsSlotConnected(s)) FThreads[static_cast<size_t>(s)]->Resync();
  for (int n = 0; n < kRecoverPumps && AnyResyncPending(); ++n) ovra::platform::PumpEvents(1);
  FResyncing = false;
  if (FScanList.empty()) return;
  switch (FSyncSource) {
    case 1:
      StartUsbSync(false);
      break;
    case 2:
      StartBusSync(true);
      break;
    default:
      // Free-running analyzers have no start of their own to repeat: the
      // current item starts again, or the sweep would wait in MEAS for end
      // markers that the aborted analyzers never send.
      if (FSweepState != 0) StartSweep(FItemIndex);
      break;
  }
}
