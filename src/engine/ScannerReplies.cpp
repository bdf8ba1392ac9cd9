// TScanner's reply processing: taking a slot's queued replies over, filing
// measured points into the current channel, temperature and bus reports,
// lost synchronisation, and moving on when every analyzer has finished
// (next source slot, next item, end of the sweep). Also the source-slot
// selection and the periodic automatic reference adjustment.
#include <cmath>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/Complex.h"
#include "engine/EngineServices.h"
#include "engine/ScannerUnit.h"
#include "platform/Clock.h"
#include "platform/Waits.h"

namespace {

constexpr uint16_t kEndMarker = 0xFFFF;
constexpr uint16_t kTemperatureReport = 0xFFF4;
constexpr uint16_t kBusSyncAnswer = 0xFFF2;
constexpr double kNoTemperature = -100.0;
constexpr double kTiny = 1e-12;
constexpr double kFloor = 1e-9;

// No stored value is ever exactly zero: the trace formats divide by it.
// The parts are single-precision readings. The smallest of those above
// kTiny lies above it by 1e-7 of it, far beyond what hypot's rounding could
// take off |v|, so a part above kTiny (an infinite one too) settles the test
// without hypot, which is asked only when neither is; every reading, NaN
// included, comes out as it did with hypot asked every time.
TComplex Floored(float real, float imag) {
  const double re = real, im = imag;
  TComplex v(re, im);
  const bool large = std::fabs(re) > kTiny || std::fabs(im) > kTiny;
  if (!large && std::hypot(re, im) <= kTiny) return TComplex(kFloor, kFloor);
  if (std::fabs(im) <= kTiny) v = TComplex(re, kFloor);
  return v;
}

bool AdjustingReference() {
  return EngineServices.Calibrator && EngineServices.Calibrator->AdjustingReference();
}

}  // namespace

void TScanner::ProcessReplies(int32_t slot) {
  if (!IsSlotConnected(slot)) return;
  const auto i = static_cast<size_t>(slot);
  TScannerThreads* t = FThreads[i];
  TInQueue& mine = FInQueues[i];
  // An empty queue still counts: the reader also posts when the analyzer
  // has echoed its resynchronisation marker. The reader's queue may hold
  // thousands of replies (it posts once until the GUI thread has taken its
  // message): into an empty queue of ours they move whole, without a copy.
  if (t->LockReplies()) {
    TInQueue& queued = t->GetReplies();
    if (mine.empty())
      mine.swap(queued);
    else
      mine.insert(mine.end(), queued.begin(), queued.end());
    t->ReleaseReplies();
  }

  if (FResyncing || FItemIndex < 0 || static_cast<size_t>(FItemIndex) >= FScanList.size()) {
    mine.clear();
    if (!FResyncing) {
      FDeferredStart = -1;
      FDeferredTrigger = false;
    }
    return;
  }
  // Stale replies never get here: an analyzer's reader drops everything
  // until the analyzer has echoed its resynchronisation marker. While
  // another analyzer still waits for its echo (a sweep stopped and started
  // again at once), what arrives belongs to the new sweep; it is kept, not
  // dropped, or the new sweep would wait for this analyzer's end marker for
  // ever. It is filed once every analyzer is back in step.
  if (AnyResyncPending()) return;
  if (FDeferredStart >= 0) {
    // Every analyzer is back in step: the start that waited goes on, or
    // the trigger taken meanwhile starts the analyzers.
    const int32_t item = FDeferredStart;
    const bool triggered = FDeferredTrigger;
    FDeferredStart = -1;
    FDeferredTrigger = false;
    if (!triggered)
      StartSweep(item);
    else if (item == FItemIndex)
      StartAllSlots();
  }
  for (int32_t other = 0; other < kScannerSlots; ++other)
    if (other != slot && !FInQueues[static_cast<size_t>(other)].empty()) FileReplies(other);
  FileReplies(slot);
}

void TScanner::FileReplies(int32_t slot) {
  if (slot < 0 || slot >= kScannerSlots) return;
  const auto i = static_cast<size_t>(slot);
  TInQueue& mine = FInQueues[i];
  if (!IsSlotConnected(slot) || FResyncing || FItemIndex < 0 ||
      static_cast<size_t>(FItemIndex) >= FScanList.size()) {
    mine.clear();
    return;
  }
  TMultyRange* range = FScanList[static_cast<size_t>(FItemIndex)].Range;
  bool ended = false;
  bool data = false;
  // Filing a point can run handlers that start the next item or stop the
  // sweep; the batch is taken out of the queue first so that nothing they do
  // to the queue can disturb the loop.
  TInQueue batch;
  batch.swap(mine);
  for (const TReply& reply : batch) {
    if (CmdPackets::ReplyLostSync(reply)) {
      FResyncing = true;
      mine.clear();
      RecoverSync();
      return;
    }
    const int32_t r = ProcessReply(slot, reply);
    if (r < 0) FSlotDone[i] = true;
    ended = ended || r < 0;
    data = data || r != 0;
  }
  if (data) {
    if (FSweepState == 1) SetSweepState(2);
    if (range && range->OnSweepEnd) {
      auto handler = range->OnSweepEnd;
      handler(this);
    }
  }
  if (ended) DeviceSweepDone(range);
}

int32_t TScanner::ProcessReply(int32_t slot, const TReply& reply) {
  const uint16_t code = reply.Code();
  if (code == kTemperatureReport) {
    if (slot < 0 || slot >= kScannerSlots) return 0;
    const double value = CmdPackets::ReplyTemperature(reply);
    double& t = FTemperature[static_cast<size_t>(slot)];
    if (std::fabs(t - kNoTemperature) <= 1e-10)
      t = value;
    else
      t = (t * 4 + value) / 5;
    if (AllDevicesConnected() && OnChange) OnChange(this);
    return 0;
  }
  if (code == kBusSyncAnswer) {
    SyncReply(slot, CmdPackets::ReplyBusInSync(reply));
    return 0;
  }
  if (FItemIndex < 0 || static_cast<size_t>(FItemIndex) >= FScanList.size()) return 0;
  TMultyRange* range = FScanList[static_cast<size_t>(FItemIndex)].Range;
  if (!range) return 0;
  const uint32_t index = CmdPackets::ReplyPointIndex(reply, ModelKind());
  if (code == kEndMarker) return -1;
  if (index >= static_cast<uint32_t>(range->Count())) return 0;
  if (range->Rebuilding) return 1;

  const auto point = static_cast<int32_t>(index);
  TComplex first = Floored(reply.Float(4), reply.Float(8));
  const TComplex second = Floored(reply.Float(12), reply.Float(16));
  if (FSyncSource == 0 && slot != FSourceSlot) first = TComplex(kFloor, kFloor);
  range->StorePoint(slot, FSourceSlot, point, first, second);

  if (range->PowerMeasurement) {
    // Every analyzer measures the point the meter reads, one point at a
    // time. The meter is read once, when the last of them has replied (no
    // reply is then on its way to be dropped while the meter is read), and
    // then all of them go on to the next point, or all are done.
    if (point != range->ScanStartPoint) return 1;
    FPowerPointIn[static_cast<size_t>(slot)] = true;
    for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
      if (IsSlotConnected(s) && !FPowerPointIn[static_cast<size_t>(s)]) return 1;
    FPowerPointIn.fill(false);
    bool done = false;
    range->MeasurePowerPoint(FSourceSlot, done);
    if (ChannelServices.PowerMeter && ChannelServices.PowerMeter->Closing()) return 0;
    for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) BuildItemCommands(FItemIndex, s);
    if (done) {
      for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) FSlotDone[static_cast<size_t>(s)] = true;
      return -1;
    }
    for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
      SendToSlot(s, FScanList[static_cast<size_t>(FItemIndex)].Blocks[static_cast<size_t>(s)]);
    return 1;
  }
  return 1;
}

void TScanner::DeviceSweepDone(TMultyRange* range) {
  if (AnyResyncPending()) return;
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s)
    if (!FSlotDone[static_cast<size_t>(s)]) return;
  if (AdjustingReference()) {
    SetSweepState(0);
    for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) FSlotDone[static_cast<size_t>(s)] = false;
    if (OnSweepComplete) OnSweepComplete(this);
    return;
  }
  if (FSweepState == 0) return;
  if (NextSourceSlot()) {
    // The trigger that started the channel measures every source port of
    // it: on the bus trigger the next one starts without a trigger of its
    // own, so that a single sweep leaves every trace of the channel
    // measured.
    FTriggeredPass = FTriggerSource == 2 || FTriggerSource == 3;
    StartSweep(FItemIndex);
    FTriggeredPass = false;
    return;
  }
  if (range) {
    range->SweepDone();
    range->PeriodicCheck();
  }
  CompleteWatches(TSweepWatch::TWork::Trigger);
  if (FItemIndex >= 0 && static_cast<size_t>(FItemIndex) + 1 < FScanList.size()) {
    PrepareScanItem(FItemIndex + 1);
    StartSweep(FItemIndex + 1);
    return;
  }
  // The last channel: a single sweep is measured whole.
  CompleteWatches(TSweepWatch::TWork::Single);
  UpdateSweepTime();
  SetSweepState(0);
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) FSlotDone[static_cast<size_t>(s)] = false;
  if (OnSweepCompleteStatus) OnSweepCompleteStatus(this);
  if (OnSweepComplete) OnSweepComplete(this);
}

bool TScanner::PrepareScanItem(int32_t item) {
  FSourceSlot = 0;
  if (item < 0 || static_cast<size_t>(item) >= FScanList.size()) return false;
  TMultyRange* range = FScanList[static_cast<size_t>(item)].Range;
  if (!range) return false;
  for (int32_t p = 0; p < kScannerSlots; ++p) range->ResetSourceProgress(p);
  if (!range->Active) return false;
  for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) {
    if (range->GetSourceEnabled(s)) {
      FSourceSlot = s;
      return true;
    }
  }
  return false;
}

bool TScanner::NextSourceSlot() {
  if (FItemIndex < 0 || static_cast<size_t>(FItemIndex) >= FScanList.size()) return false;
  TMultyRange* range = FScanList[static_cast<size_t>(FItemIndex)].Range;
  if (!range || !range->Active) return false;
  for (int32_t s = FSourceSlot + 1; s < FSlotCount && s < kScannerSlots; ++s) {
    if (range->GetSourceEnabled(s)) {
      FSourceSlot = s;
      return true;
    }
  }
  return false;
}

bool TScanner::CheckAutoRefAdjust() {
  // Not inside another measurement of the calibration module: it would
  // refuse the adjustment, and the period would pass without one.
  if (AdjustingReference() || (EngineServices.Calibrator && EngineServices.Calibrator->OneSweepBusy())) return false;
  // Nor inside a client's wait (a sweep that ends there ends inside it):
  // its sweeps would hold that client's answer. A later sweep's end
  // outside the waits adjusts.
  if (ovra::platform::WaitsRunning() > 0 || ovra::platform::TWaitWork::Current()) return false;
  uint32_t period;
  switch (FRefAdjustPeriod) {
    case -1:
      return false;
    case 0:
      period = 3000;
      break;
    case 1:
      period = 10000;
      break;
    case 2:
      period = 30000;
      break;
    case 3:
      period = 100000;
      break;
    case 4:
      period = 300000;
      break;
    default:
      period = 10000;
      break;
  }
  if (ovra::platform::GetTickMs() - period < FLastRefAdjust) return false;
  if (EngineServices.Calibrator) EngineServices.Calibrator->AdjustReference(0);
  FLastRefAdjust = ovra::platform::GetTickMs();
  return true;
}
