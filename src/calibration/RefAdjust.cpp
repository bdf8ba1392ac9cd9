// Reference frequency adjustment of chained analyzers. The reference slot
// transmits at one frequency while the others receive; each receiving
// slot's reference offset is swept, and the level it receives peaks where
// its frequency matches the transmitter's. The peak, found by a parabola
// fit, becomes the slot's new offset.
//
// Three sweeps of one temporary range while the channel ranges stay
// suspended: a search across the band for a frequency the receivers hear,
// then a coarse and a fine offset sweep there. Whatever happens, the end
// rebuilds every channel range for the offsets in force and leaves the
// sweep stopped (the callers restart it).
#include <algorithm>
#include <string>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "core/NoData.h"

namespace {

constexpr int32_t kSearchPoints = 101;
constexpr int32_t kOffsetPoints = 65;
constexpr double kUsableLevel = -40.0;   // dB: a frequency the receivers hear
constexpr int32_t kFineIFBandwidth = 1000;
// A zero reading would be -infinity dB; every level is at least this.
constexpr double kLevelFloor = -300.0;
// FindPeakOffset: the running maximum starts here; the fit takes at most
// 16 points before and 16 after the peak.
constexpr double kPeakStart = -120.0;
constexpr int32_t kFitHalfWidth = 16;

// The values of one settings group.
struct TAdjustSettings {
  int32_t SearchIFBandwidth;
  double CoarseInterval;      // offsets from -interval to +interval
  int32_t CoarseIFBandwidth;
  double FineHalfWidth;
  double LevelLimit;          // dB a slot must exceed to be adjusted
};

// Models 0..3 search wide; the others (4..9) narrow.
TAdjustSettings SettingsFor(int32_t model) {
  if (model >= 0 && model <= 3) return {30000, 0.00032, 10000, 0.000016, -60.0};
  return {100000, 0.00008, 3000, 0.000004, -70.0};
}

const std::string& Tr(const std::string& s) { return TLangModule::Translate(s); }

// The received level (dB) of slot i from the reference slot at a point.
double Level(const TMultyRange& range, int32_t i, int32_t ref, int32_t point) {
  const double m = CAbs(range.GetReceiverData(i, ref, point));
  const double db = 20.0 * std::log10(m);
  return IsNoData(db) ? kLevelFloor : std::max(db, kLevelFloor);
}

double Determinant(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

double TCalibrator::FindPeakOffset(const std::vector<double>& x, const std::vector<double>& y, int32_t& peak) {
  const auto n = static_cast<int32_t>(std::min(x.size(), y.size()));
  peak = 0;
  if (n <= 0) return kNoData;
  double best = kPeakStart;
  for (int32_t i = 0; i < n; ++i) {
    if (y[static_cast<size_t>(i)] > best) {
      best = y[static_cast<size_t>(i)];
      peak = i;
    }
  }
  const double xp = x[static_cast<size_t>(peak)];
  const int32_t lo = std::max(peak - kFitHalfWidth, 0);
  const int32_t hi = std::min(peak + kFitHalfWidth + 1, n);
  const int32_t m = hi - lo;
  if (m < 4) return xp;
  // Levels all equal have no peak to fit (rounding alone would make one).
  bool flat = true;
  for (int32_t i = lo; i < hi && flat; ++i) flat = y[static_cast<size_t>(i)] == y[static_cast<size_t>(peak)];
  if (flat) return xp;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, sdy = 0, sd2y = 0;
  for (int32_t i = lo; i < hi; ++i) {
    const double d = x[static_cast<size_t>(i)] - xp;
    const double v = y[static_cast<size_t>(i)];
    const double d2 = d * d;
    s1 += d;
    s2 += d2;
    s3 += d2 * d;
    s4 += d2 * d2;
    sy += v;
    sdy += d * v;
    sd2y += d2 * v;
  }
  // The normal equations of y = A d^2 + B d + C, by Cramer's rule.
  const double M[3][3] = {{s4, s3, s2}, {s3, s2, s1}, {s2, s1, static_cast<double>(m)}};
  const double MA[3][3] = {{sd2y, s3, s2}, {sdy, s2, s1}, {sy, s1, static_cast<double>(m)}};
  const double MB[3][3] = {{s4, sd2y, s2}, {s3, sdy, s1}, {s2, sy, static_cast<double>(m)}};
  const double det = Determinant(M);
  const double A = Determinant(MA) / det;
  const double B = Determinant(MB) / det;
  // Only a parabola that opens downwards has a maximum; a flat or upward
  // one (or a singular fit) leaves the highest point.
  if (!(A < 0.0)) return xp;
  const double vertex = xp - B / (2.0 * A);
  return IsFinite(vertex) ? vertex : xp;
}

void TCalibrator::AdjustReference(int32_t ref) {
  // Inside another measurement (a remote command served by its wait) the
  // adjustment would suspend the suspended ranges, detach the wait form's
  // handler and detune the analyzers under it.
  TOneSweepTurn turn(this);
  RunReferenceAdjustment(ref);
}

std::string TCalibrator::AdjustReferenceNow() {
  TOneSweepTurn turn(this);
  TScanner* scanner = GetScanner();
  if (!scanner) return {};
  // The offsets are those of the analyzers after the first, all connected.
  if (scanner->FSlotCount < 2) return "the reference adjustment aligns the analyzers after the first, and there is one";
  if (!scanner->AllDevicesConnected()) return "the reference adjustment needs every analyzer connected";
  scanner->StopSweep();
  RunReferenceAdjustment(0);
  // The adjustment pumps events: the scanner may be gone after it.
  if ((scanner = GetScanner())) {
    scanner->PrepareScanItem(0);
    scanner->StartSweep(0);
  }
  return {};
}

void TCalibrator::RunReferenceAdjustment(int32_t ref) {
  using namespace CalibrationServiceCalls;
  TScanner* scanner = GetScanner();
  // Slot 0 is the only reference slot the offset sweep supports.
  if (!scanner || ref != 0 || RefAdjustRunning) return;
  TScanner& s = *scanner;
  const int32_t count = std::clamp(s.FSlotCount, 1, kCalPorts);
  if (!s.AllDevicesConnected() || count < 2) return;
  if (s.FSyncSource == 0) {
    SetRefOffsetState(true, Tr("Sync Failed"));
    return;
  }
  if (s.FReferenceSource == 1 || s.FReferenceSource == 2) {
    s.FRefAdjustPeriod = -1;
    SetRefOffsetState(false, Tr("No Adjustment Required"));
    return;
  }

  TScanner::TNotifyEvent savedComplete = std::move(s.OnSweepComplete);
  s.OnSweepComplete = nullptr;
  s.StopSweep();
  RefAdjustRunning = true;
  FireChange();
  s.SuspendRanges();

  std::array<double, kCalPorts> saved{};
  for (int32_t i = 0; i < kCalPorts; ++i) saved[static_cast<size_t>(i)] = s.GetRefOffset(i);
  const TAdjustSettings set = SettingsFor(Device ? Device->ModelIndex : 0);
  SetRefOffsetState(false, Tr("Ref.Offset Adjust"));

  TMultyRange* temp = nullptr;
  bool settled = false;  // the outcome has set every offset
  // Every exit: the offsets of slots outside the instrument are put back
  // (the sweeps zeroed them), and unless the outcome was reached all are;
  // then the scanner is restored and the channel ranges rebuilt.
  auto finish = [&] {
    for (int32_t i = settled ? count : 0; i < kCalPorts; ++i) s.SetRefOffset(i, saved[static_cast<size_t>(i)]);
    s.StopSweep();
    if (temp) temp->Free();
    temp = nullptr;
    s.OnSweepComplete = std::move(savedComplete);
    s.ResetRanges();
    RefAdjustRunning = false;
    FireChange();
  };

  try {
    // Frequency search across the band.
    temp = TFObject::Create<TMultyRange>(&s);
    temp->BeginUpdate();
    temp->SetCorrectionEnabled(false);
    for (int32_t i = 0; i < kCalPorts; ++i) temp->SetSourceEnabled(i, i == ref);
    temp->SetIFBandwidth(set.SearchIFBandwidth);
    temp->SetPointCount(kSearchPoints);
    temp->EndUpdate();
    temp->SetActive(true);
    s.BuildScanList();
    s.PrepareScanItem(0);
    int32_t n = temp->Count();
    int32_t chosen = n / 2;
    if (ExecuteSweep("", true)) {
      for (int32_t i = 0; i < count; ++i) {
        if (i == ref) continue;
        for (int32_t j = 0; j < n; ++j)
          if (Level(*temp, i, ref, j) > kUsableLevel) chosen = j;
      }
    }
    const double f = chosen >= 0 && chosen < n ? temp->Points[static_cast<size_t>(chosen)].Frequency
                                               : temp->MinFrequency;

    // Coarse offset sweep at that frequency. The update stays open: the
    // points come from the offset sweep.
    std::array<double, kCalPorts> low{};
    std::array<double, kCalPorts> high{};
    std::array<double, kCalPorts> found{};
    std::array<double, kCalPorts> level{};
    level.fill(kLevelFloor);
    temp->BeginUpdate();
    temp->SetCorrectionEnabled(false);
    for (int32_t i = 0; i < kCalPorts; ++i) {
      const auto k = static_cast<size_t>(i);
      found[k] = 0.0;
      low[k] = -set.CoarseInterval;
      high[k] = set.CoarseInterval;
      s.SetRefOffset(i, 0.0);
      temp->SetSourceEnabled(i, i == ref);
    }
    temp->SetIFBandwidth(set.CoarseIFBandwidth);
    temp->SetPointCount(kOffsetPoints);
    temp->SetSweepMode(0);
    temp->SetStartFrequency(f);
    temp->SetStopFrequency(f);

    auto sweep = [&](int32_t ifbw) {
      temp->SetIFBandwidth(ifbw);
      temp->BuildRefOffsetSweep(low, high);
      temp->SetActive(true);
      n = temp->Count();
      s.BuildScanList();
      s.PrepareScanItem(0);
      return ExecuteSweep("", true);
    };
    auto estimate = [&] {
      std::vector<double> x(static_cast<size_t>(std::max(n, 0)));
      std::vector<double> y(x.size());
      for (int32_t i = 0; i < count; ++i) {
        if (i == ref) continue;
        const auto k = static_cast<size_t>(i);
        for (int32_t j = 0; j < n; ++j) {
          x[static_cast<size_t>(j)] = low[k] + (high[k] - low[k]) * j / std::max(n - 1, 1);
          y[static_cast<size_t>(j)] = Level(*temp, i, ref, j);
        }
        int32_t p = 0;
        found[k] = FindPeakOffset(x, y, p);
        level[k] = n > 0 ? y[static_cast<size_t>(p)] : kLevelFloor;
      }
    };

    bool ok = sweep(set.CoarseIFBandwidth);
    if (ok) {
      estimate();
      for (int32_t i = 0; i < count; ++i) {
        if (i == ref) continue;
        const auto k = static_cast<size_t>(i);
        low[k] = found[k] - set.FineHalfWidth;
        high[k] = found[k] + set.FineHalfWidth;
      }
      ok = sweep(kFineIFBandwidth);
      if (ok) estimate();
    }

    // The outcome.
    if (!ok) {
      for (int32_t i = 0; i < count; ++i) s.SetRefOffset(i, saved[static_cast<size_t>(i)]);
      settled = true;
      SetRefOffsetState(true, Tr("Ref. Adjustment Error"));
    } else {
      bool any = false;
      for (int32_t i = 0; i < count; ++i) {
        if (i == ref) continue;
        const auto k = static_cast<size_t>(i);
        // A fit that gave no finite offset is never stored.
        if (level[k] > set.LevelLimit && IsFinite(found[k])) {
          s.SetRefOffset(i, found[k]);
          any = true;
        } else {
          s.SetRefOffset(i, saved[k]);
        }
      }
      settled = true;
      if (!any) {
        s.SetRefOffset(ref, saved[static_cast<size_t>(ref)]);
        SetRefOffsetState(true, Tr("Low Signal Level"));
      } else {
        s.SetRefOffset(ref, 0.0);
        // The settings file keeps the new offsets, and those of the slots
        // outside the instrument as they were.
        for (int32_t i = count; i < kCalPorts; ++i) s.SetRefOffset(i, saved[static_cast<size_t>(i)]);
        if (Device) Device->SaveSetup();
        HideRefOffsetState();
      }
    }
  } catch (...) {
    settled = false;
    finish();
    throw;
  }
  finish();
}
