// The scan list: one item per active channel, in each one command list per
// device slot, built point by point by the builder of the model kind. This
// file holds the frame every builder shares (packet code, first point in
// sweep order, delay and IF bandwidth codes, timing commands).
#include <cstddef>
#include <utility>

#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/PowerMeter.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

// Commands a list holds beyond its point commands: the blocks and timing
// command of the first point and a timing command before the end marker.
constexpr size_t kListOverhead = 8;

}  // namespace

void TScanner::BuildScanList() {
  for (auto& item : FScanList)
    for (auto& block : item.Blocks) TOutBlock().swap(block);
  TScanList().swap(FScanList);

  FPowerMeterNeeded = false;

  for (TFObject* child : Children) {
    auto* range = dynamic_cast<TMultyRange*>(child);
    if (!range) continue;
    // A range without grid points has nothing to sweep: an item for it
    // would wait for end markers that no analyzer is ever asked to send.
    if (range->Active && range->Count() > 0) {
      FScanList.emplace_back();
      FScanList.back().Range = range;
      const auto item = static_cast<int32_t>(FScanList.size() - 1);
      for (int32_t slot = 0; slot < FSlotCount && slot < kScannerSlots; ++slot) BuildItemCommands(item, slot);
    }
    if (range->PowerMeasurement) FPowerMeterNeeded = true;
  }

  if (OnScanListChange) OnScanListChange(this);

  if (PowerMeter) {
    if (FPowerMeterNeeded)
      PowerMeter->Connect();
    else
      PowerMeter->Disconnect();
  }
}

void TScanner::BuildItemCommands(int32_t item, int32_t slot) {
  if (item < 0 || static_cast<size_t>(item) >= FScanList.size() || slot < 0 || slot >= kScannerSlots) return;
  TScanItem& entry = FScanList[static_cast<size_t>(item)];
  TOutBlock& block = entry.Blocks[static_cast<size_t>(slot)];
  block.clear();
  TMultyRange* range = entry.Range;
  const int32_t kind = ModelKind();
  if (!range || kind < 0 || kind > 9) return;

  const int32_t n = range->Count();
  if (range->PowerMeasurement) {
    // One point at a time; reply processing moves on and rebuilds.
    const int32_t point = range->ScanStartPoint;
    if (point >= 0 && point < n) BuildPoint(kind, item, slot, false, point);
    return;
  }
  if (n <= 0) return;

  // Build in the scanner's buffer (no reallocation while the points are
  // appended), then keep the list in storage of exactly its size: the old
  // list's storage when it fits exactly, else a fresh block.
  std::swap(block, FBuildBuffer);
  block.clear();
  block.reserve(static_cast<size_t>(n) + kListOverhead);
  const bool reverse = range->SweepReverse;
  for (int32_t i = 0; i < n; ++i) BuildPoint(kind, item, slot, false, reverse ? n - 1 - i : i);
  BuildPoint(kind, item, slot, true, reverse ? 0 : n - 1);
  if (FBuildBuffer.capacity() == block.size())
    FBuildBuffer.assign(block.begin(), block.end());
  else
    TOutBlock(block.begin(), block.end()).swap(FBuildBuffer);
  std::swap(block, FBuildBuffer);
  FBuildBuffer.clear();
}

void TScanner::BuildPoint(int32_t kind, int32_t item, int32_t slot, bool last, int32_t point) {
  switch (kind) {
    case 0:
      BuildJassoCommands(item, slot, last, point);
      break;
    case 1:
    case 3:
      BuildKelmoCommands(item, slot, last, point);
      break;
    case 2:
      BuildFennoCommands(item, slot, last, point);
      break;
    case 4:
      BuildHollinCommands(item, slot, false, last, point);
      break;
    case 5:
    case 6:
    case 7:
      BuildGorsaCommands(item, slot, false, last, point);
      break;
    case 8:
    case 9:
      BuildIvrelCommands(item, slot, false, last, point);
      break;
    default:
      break;
  }
}

bool TScanner::PointInRange(int32_t item, int32_t slot, int32_t point) const {
  if (item < 0 || static_cast<size_t>(item) >= FScanList.size() || slot < 0 || slot >= kScannerSlots) return false;
  const TMultyRange* range = FScanList[static_cast<size_t>(item)].Range;
  return range && point >= 0 && point < range->Count();
}

TScanner::TPointFrame TScanner::BeginPoint(int32_t item, int32_t slot, bool last, int32_t point,
                                           TPointSettings& s) const {
  TPointFrame f;
  f.Range = FScanList[static_cast<size_t>(item)].Range;
  f.Count = f.Range->Count();
  f.Point = point;
  f.Last = last;
  f.Packet = CmdPackets::MakeCommand(0);
  if (last)
    f.Packet.SetCode(kCmdEndMarker);
  else
    CmdPackets::SetPointIndex(f.Packet, static_cast<uint32_t>(point));
  f.Range->GetPointSettings(slot, point, s);
  const bool reverse = f.Range->SweepReverse;
  f.First = (point == 0 && !reverse) || (point == f.Count - 1 && reverse);
  const TParamPoint& grid = f.Range->Points[static_cast<size_t>(point)];
  f.Frequency = grid.Frequency;
  f.Power = grid.Power;
  f.IFBandwidth = grid.IFBW;
  return f;
}

void TScanner::FinishPoint(TPointFrame& f, int32_t item, int32_t slot, uint16_t ifPath, uint16_t extra) {
  const uint16_t delay = GetDelayCode(slot, f.Packet.Code(), f.First, f.Range->GetPointDelay(f.Point));
  if (f.IFBandwidth != FLastIFBandwidthHz) {
    FLastIFBandwidthHz = f.IFBandwidth;
    FLastIFBandwidthCode = GetIFBandwidthCode(f.IFBandwidth);
  }
  const uint16_t ifbw = FLastIFBandwidthCode;
  AppendTimingCommand(item, slot, extra, ifPath, delay, ifbw, f.First);
  FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)].push_back(f.Packet);
}

uint16_t TScanner::GetDelayCode(int32_t slot, uint16_t code, bool first, double delayMs) const {
  (void)slot;
  const int32_t kind = ModelKind();
  CmdPackets::TDelaySettings d;
  switch (kind) {
    case 0:
      if (SynthJasso) d = {SynthJasso->MeasureDelay, SynthJasso->BackScanDelay, 0};
      break;
    case 1:
    case 3:
      if (SynthKelmo) d = {SynthKelmo->MeasureDelay, SynthKelmo->BackScanDelay, 0};
      break;
    case 2:
      if (SynthFenno) d = {SynthFenno->MeasureDelay, SynthFenno->BackScanDelay, 0};
      break;
    case 4:
      if (SynthHollin) d = {SynthHollin->MeasureDelay, SynthHollin->BackScanDelay, 0};
      break;
    case 5:
    case 6:
    case 7:
      if (SynthGorsa) d = {SynthGorsa->GetMeasureDelay(), 0, 0};
      break;
    case 8:
    case 9:
      if (SynthIvrel) d = {SynthIvrel->MeasureDelay, 0, SynthIvrel->SwitchDelay};
      break;
    default:
      break;
  }
  return CmdPackets::PointDelayCode(kind, delayMs, first, code == kCmdEndMarker, d);
}

void TScanner::AppendTimingCommand(int32_t item, int32_t slot, uint16_t extra, uint16_t ifPath,
                                   uint16_t delayCode, uint16_t ifBandwidthCode, bool force) {
  if (!force && FLastTiming.IFBandwidthCode == ifBandwidthCode && FLastTiming.DelayCode == delayCode &&
      FLastTiming.IFPath == ifPath)
    return;
  FLastTiming = {ifBandwidthCode, delayCode, ifPath};
  if (item < 0 || static_cast<size_t>(item) >= FScanList.size() || slot < 0 || slot >= kScannerSlots) return;
  FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)].push_back(
      CmdPackets::MakeTimingCommand(delayCode, ifBandwidthCode, ifPath, extra));
}

void TScanner::SendItemCommands(int32_t slot) {
  if (!IsSlotConnected(slot)) return;
  if (FItemIndex < 0 || static_cast<size_t>(FItemIndex) >= FScanList.size()) return;
  TScanItem& item = FScanList[static_cast<size_t>(FItemIndex)];
  if (item.Range) item.Range->SetScanStartPoint(0);
  FPowerPointIn[static_cast<size_t>(slot)] = false;
  SendToSlot(slot, item.Blocks[static_cast<size_t>(slot)]);
}
