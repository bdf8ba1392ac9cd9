// Measuring a standard: the one-sweep measurement, filing its sweep in the
// channel's store, and the stored sweeps read and written by remote programs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/LanguageDM.h"
#include "engine/ScannerEngine.h"

namespace {

bool ValidPort(int32_t p) { return p >= 0 && p < kCalPorts; }

// The label of the kit selected now; empty without a kit module or kit.
std::string SelectedKitLabel() {
  if (!CalKitsModule || !CalKitsModule->Kits) return std::string();
  const TCalKit* kit = CalKitsModule->Kits->ActiveKit();
  return kit ? kit->Label : std::string();
}

// Sizes a sweep to n values (new ones zero) and gives surplus storage back.
template <typename T>
void ResizeExact(std::vector<T>& v, size_t n) {
  v.resize(n);
  v.shrink_to_fit();
}

// Copies the raw bytes because a header offset need not be aligned for a double. The value keeps
// the machine's byte order, and the caller must leave sizeof value bytes free after the offset.
void PutDouble(std::array<uint8_t, kCalHeaderSize>& h, size_t at, double value) {
  std::memcpy(h.data() + at, &value, sizeof value);
}
void PutInt32(std::array<uint8_t, kCalHeaderSize>& h, size_t at, int32_t value) {
  std::memcpy(h.data() + at, &value, sizeof value);
}

[[noreturn]] void DataOutOfRange() { OVRA_ABORT("Data out of range", 222); }

// Clears a flag when the scope ends, however it ends.
struct TFlagScope {
  // The flag ends false whatever it held before, so two scopes on the same flag must not nest: the
  // inner one would clear it for the outer.
  explicit TFlagScope(bool& flag) : Flag(flag) { Flag = true; }
  ~TFlagScope() { Flag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;
  bool& Flag;
};

}  // namespace

// --- The store's side -----------------------------------------------------------

void TCalibr::PrepareStandardData(int32_t receiver, int32_t source, const TMultyRange& range) {
  (void)receiver;
  const int32_t n = range.Count();
  // The sizes are compared first, which keeps the loop below inside Frequencies. A negative count
  // is taken as an empty grid.
  bool compatible = Frequencies.size() == static_cast<size_t>(n < 0 ? 0 : n);
  // Stops at the first point more than 1e-6 away from the stored grid; one such point makes the
  // whole grid incompatible.
  for (int32_t p = 0; compatible && p < n; ++p)
    compatible = std::fabs(Frequencies[static_cast<size_t>(p)] - range.Points[static_cast<size_t>(p)].Frequency) <= 1e-6;
  const std::string label = SelectedKitLabel();
  // Sweeps taken with another kit are dropped even if the frequencies agree.
  if (compatible && KitLabel != label) compatible = false;
  // Only the sweeps of this source go, for all standards and receivers. With source 1,
  // StdData[k][m][1] is released while StdData[k][m][0] stays.
  if (!compatible && ValidPort(source)) {
    for (int32_t k = 0; k < kCalStandards; ++k)
      for (int32_t m = 0; m < kCalPorts; ++m) {
        ReleaseSweep(StdData[k][m][source]);
        DataHeld[k][m][source] = 0;
        Measured[k][m][source] = 0;
      }
  }
  // Stored only after the comparison above, which needs the label the held sweeps were taken with.
  KitLabel = label;
  DescribeSweep(range);
}

void TCalibr::DescribeSweep(const TMultyRange& range) {
  DateText = CalDateText(std::time(nullptr));
  PutDouble(Header, kHdrStartFreq, range.MinFrequency);
  PutDouble(Header, kHdrStopFreq, range.MaxFrequency);
  PutInt32(Header, kHdrIFBW, range.CommonIFBW);
  PutInt32(Header, kHdrSweepMode, range.SweepMode);
}

// Files the data and marks it held, but leaves Measured alone: the caller sets that through
// SetStandardMeasured. Indices out of range are ignored without a report.
void TCalibr::StoreMeasuredStandard(int32_t standard, int32_t receiver, int32_t source, const TMultyRange& range) {
  if (standard < 0 || standard >= kCalStandards || !ValidPort(receiver) || !ValidPort(source)) return;
  // Must run before anything is written: it compares the range with the old Frequencies, which the
  // loop below overwrites, and it may release the very sweep about to be filled.
  PrepareStandardData(receiver, source, range);
  const size_t n = static_cast<size_t>(std::max(0, range.Count()));
  const bool thru = standard == kStdThru;
  TSxData& sweep = StdData[standard][receiver][source];
  ResizeExact(sweep, n);
  if (thru) ResizeExact(StdData[kStdThruMatch][receiver][source], n);
  ResizeExact(Frequencies, n);
  for (size_t i = 0; i < n; ++i) {
    const auto p = static_cast<int32_t>(i);
    Frequencies[i] = range.Points[i].Frequency;
    sweep[i] = range.GetErrorCorrectedData(receiver, source, p);
    // One thru sweep yields two records. With receiver 1 and source 0, the transmission (1, 0)
    // goes to kStdThru and the reflection (0, 0) at the driving port to kStdThruMatch, both under
    // [1][0].
    if (thru) StdData[kStdThruMatch][receiver][source][i] = range.GetErrorCorrectedData(source, source, p);
  }
  RecordSweepGrid(source);
  DataHeld[standard][receiver][source] = 1;
  if (thru) DataHeld[kStdThruMatch][receiver][source] = 1;
}

// Reflection standards lie on the diagonal, where receiver and source are the same port. The
// result refers to the store's own sweep, so later filing or releasing changes what the caller
// sees.
const TSxData& TCalibr::GetShortData(int32_t p) const {
  if (!ValidPort(p)) DataOutOfRange();
  return StdData[kStdShort][p][p];
}
const TSxData& TCalibr::GetOpenData(int32_t p) const {
  if (!ValidPort(p)) DataOutOfRange();
  return StdData[kStdOpen][p][p];
}
const TSxData& TCalibr::GetLoadData(int32_t p) const {
  if (!ValidPort(p)) DataOutOfRange();
  return StdData[kStdLoad][p][p];
}
// The first index is the receiver and the second the source, as in StoreMeasuredStandard.
const TSxData& TCalibr::GetThruTransmissionData(int32_t i, int32_t j) const {
  if (!ValidPort(i) || !ValidPort(j)) DataOutOfRange();
  return StdData[kStdThru][i][j];
}
const TSxData& TCalibr::GetThruMatchData(int32_t i, int32_t j) const {
  if (!ValidPort(i) || !ValidPort(j)) DataOutOfRange();
  return StdData[kStdThruMatch][i][j];
}

bool TCalibr::SetStandardData(int32_t k, int32_t i, int32_t j, const TMultyRange& range, const TSxData& values) {
  if (k < 0 || k >= kCalStandards || !ValidPort(i) || !ValidPort(j)) return false;
  const size_t n = static_cast<size_t>(std::max(0, range.Count()));
  // Fewer values than points would leave the tail of the sweep unset:
  // refused before anything is discarded.
  if (values.size() < n) return false;
  // Compares against the old Frequencies, so it has to come before they are resized and rewritten.
  PrepareStandardData(i, j, range);
  TSxData& sweep = StdData[k][i][j];
  ResizeExact(sweep, n);
  ResizeExact(Frequencies, n);
  // Surplus values are ignored: 250 values for a range of 201 points store the first 201.
  for (size_t p = 0; p < n; ++p) {
    Frequencies[p] = range.Points[p].Frequency;
    sweep[p] = values[p];
  }
  RecordSweepGrid(j);
  DataHeld[k][i][j] = 1;
  // Comes after PrepareStandardData, which may have cleared the Measured flags of source j.
  SetStandardMeasured(k, i, j, true);
  return true;
}

bool TCalibr::SetShortData(int32_t p, const TMultyRange& range, const TSxData& values) {
  return SetStandardData(kStdShort, p, p, range, values);
}
bool TCalibr::SetOpenData(int32_t p, const TMultyRange& range, const TSxData& values) {
  return SetStandardData(kStdOpen, p, p, range, values);
}
bool TCalibr::SetLoadData(int32_t p, const TMultyRange& range, const TSxData& values) {
  return SetStandardData(kStdLoad, p, p, range, values);
}
bool TCalibr::SetThruTransmissionData(int32_t i, int32_t j, const TMultyRange& range, const TSxData& values) {
  return SetStandardData(kStdThru, i, j, range, values);
}
bool TCalibr::SetThruMatchData(int32_t i, int32_t j, const TMultyRange& range, const TSxData& values) {
  return SetStandardData(kStdThruMatch, i, j, range, values);
}

// --- One measurement at a time ----------------------------------------------------

void TCalibrator::CheckOneSweepFree() const {
  if (FTurnHeld) OVRA_ABORT("Execution error", 200);
}

TOneSweepTurn::TOneSweepTurn(TCalibrator* module) : FModule(module) {
  if (!FModule) return;
  // If this aborts by exception, the constructor never completes and the destructor does not run,
  // so the turn stays with its present holder.
  FModule->CheckOneSweepFree();
  FModule->FTurnHeld = true;
}

TOneSweepTurn::~TOneSweepTurn() {
  // The module is gone when the program ended inside the measurement.
  if (FModule && FModule == Calibrator) FModule->FTurnHeld = false;
}

TOneSweepLoan::TOneSweepLoan(TCalibrator* module) : FModule(module) {
  if (!FModule) return;
  // Remembers whether the turn was held, so that a loan made without a turn does not leave one
  // behind when it ends.
  FHeld = FModule->FTurnHeld;
  FModule->FTurnHeld = false;
}

TOneSweepLoan::~TOneSweepLoan() {
  if (FModule && FModule == Calibrator) FModule->FTurnHeld = FHeld;
}

// --- The one-sweep measurement ------------------------------------------------

bool TCalibrator::MeasureOneSweep(const TMultyRange& range, int32_t source, const std::string& caption,
                                  bool hideProgress, bool restart, const std::function<void(TMultyRange&)>& done) {
  // The turn is taken here and not in SweepAlone, because Calibrate already holds one when it
  // calls SweepAlone; taking it twice would abort with "Execution error".
  TOneSweepTurn turn(this);
  return SweepAlone(range, source, caption, hideProgress, restart, done);
}

bool TCalibrator::SweepAlone(const TMultyRange& range, int32_t source, const std::string& caption, bool hideProgress,
                             bool restart, const std::function<void(TMultyRange&)>& done) {
  TScanner* scanner = GetScanner();
  if (!scanner) return false;
  TFlagScope busy(FMeasuring);
  // Puts the previous pointer back on return and on an exception alike, so FSweptRange does not
  // outlive the range it refers to.
  struct TSwept {
    const TMultyRange*& Slot;
    const TMultyRange* Outer;
    ~TSwept() { Slot = Outer; }
  } swept{FSweptRange, std::exchange(FSweptRange, &range)};

  TScanner::TNotifyEvent saved = std::move(scanner->OnSweepComplete);
  // A moved-from handler is not guaranteed to be empty, so it is cleared explicitly; the
  // calibration sweep must not call it.
  scanner->OnSweepComplete = nullptr;
  scanner->StopSweep();
  scanner->SuspendRanges();
  // Only the source's paths are swept and filed: the copy holds no others.
  auto* temp = TFObject::Create<TMultyRange>(scanner, range, source);
  bool finished = false;
  try {
    // The copy is configured while inactive. Correction is off because a standard has to be
    // recorded without an earlier calibration applied to it.
    temp->SetActive(false);
    temp->SetCorrectionEnabled(false);
    const int32_t analyzers = std::clamp(scanner->FSlotCount, 0, kCalPorts);
    // Leaves one source on: with four analyzers and source 2, ports 0, 1 and 3 are disabled.
    for (int32_t p = 0; p < analyzers; ++p) temp->SetSourceEnabled(p, p == source);
    temp->SetActive(true);
    scanner->BuildScanList();
    scanner->PrepareScanItem(0);
    finished = CalibrationServiceCalls::ExecuteSweep(caption, hideProgress);
    // Runs while the copy still exists, since it is freed just below. A sweep that did not finish
    // never reaches the callback.
    if (finished && done) done(*temp);
  } catch (...) {
    // Repeats the restoring steps of the normal path below, so a change to one belongs in both.
    // The copy is freed before the scan list is rebuilt, and the handler is back before the ranges
    // resume and sweeping restarts.
    scanner->StopSweep();
    temp->Free();
    scanner->BuildScanList();
    scanner->OnSweepComplete = std::move(saved);
    scanner->ResumeRanges();
    scanner->PrepareScanItem(0);
    if (restart) scanner->StartSweep(0);
    throw;
  }
  scanner->StopSweep();
  temp->Free();
  scanner->BuildScanList();
  scanner->OnSweepComplete = std::move(saved);
  scanner->ResumeRanges();
  scanner->PrepareScanItem(0);
  if (restart) scanner->StartSweep(0);
  // Tells that the sweep finished, not that the callback filed anything; Calibrate keeps its own
  // flag for that.
  return finished;
}

// An empty result means both ports can be used. The receiver is checked first, and the message
// counts ports from 1, so index 2 is reported as port 3.
std::string TCalibrator::StandardPortsRefusal(int32_t receiver, int32_t source) const {
  const TScanner* scanner = GetScanner();
  for (const int32_t p : {receiver, source}) {
    if (p < 0 || p >= kCalPorts) return "Invalid argument in method Calibrate";
    // A configured analyzer may still be searched for, or be unplugged.
    if (!scanner || p >= scanner->FSlotCount || !scanner->IsDeviceConnected(p))
      return "the analyzer of port " + std::to_string(p + 1) + " is not connected";
  }
  return {};
}

bool TCalibrator::Calibrate(int32_t channel, int32_t standard, int32_t receiver, int32_t source, bool restart) {
  TScanner* scanner = GetScanner();
  if (standard < 0 || standard >= kCalStandards) OVRA_ABORT("Invalid argument in method Calibrate", 0);
  // Ports of analyzers not in use have no source to sweep: refused saying
  // so, like ports outside the instrument.
  if (const std::string refusal = StandardPortsRefusal(receiver, source); !refusal.empty())
    OVRA_ABORT(refusal, refusal.rfind("Invalid", 0) == 0 ? 0 : 200);
  // Held from here to the end, so it covers the reference adjustment as well as the sweep.
  TOneSweepTurn turn(this);
  TCalibr* store = CalibrationServiceCalls::ChannelCalibr(channel);
  const TMultyRange* range = CalibrationServiceCalls::ChannelRange(channel);
  if (!store || !range) OVRA_ABORT("Invalid argument in method Calibrate", 0);

  // Applies only to a thru between two different ports with port 0 at one end. Receiver 1 with
  // source 0 qualifies, receiver 2 with source 1 does not.
  if (standard == kStdThru && receiver != source && (receiver == 0 || source == 0) &&
      scanner->FReferenceSource != 1 && scanner->FReferenceSource != 2) {
    RunReferenceAdjustment(0);
    // The adjustment's wait ran other work, which may have replaced the
    // channel's window and its range.
    range = CalibrationServiceCalls::ChannelRange(channel);
    if (!range) OVRA_ABORT("Invalid argument in method Calibrate", 0);
  }

  bool filed = false;
  SweepAlone(*range, source, TLangModule::Translate("Calibration"), false, restart, [&](TMultyRange& temp) {
    // Found anew: the wait runs other work (remote sessions among it) that
    // may have replaced the channel's window and its store.
    TCalibr* now = CalibrationServiceCalls::ChannelCalibr(channel);
    // With the store gone the sweep is dropped, and Calibrate returns false even though it
    // finished.
    if (!now) return;
    now->StoreMeasuredStandard(standard, receiver, source, temp);
    // Has to follow the filing, which may clear the Measured flags of this source when the grid or
    // kit changed.
    now->SetStandardMeasured(standard, receiver, source, true);
    filed = true;
  });
  // Also reached when nothing was filed, but not when the sweep throws.
  FireChange();
  return filed;
}
