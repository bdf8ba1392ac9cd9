// Automatic port extension: an OPEN and/or a SHORT measured at the end of a
// cable on one port give the cable's delay (and its losses) for the port
// extension of the active channel.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/UnitsDM.h"
#include "engine/ScannerEngine.h"
#include "core/NoData.h"

namespace {

// The active channel's port-extension port, or -1 when it is none of 0..15.
int32_t ExtensionPort(const TMultyRange& range) {
  const int32_t p = range.ExtSelectPort;
  return p >= 0 && p < kCalPorts ? p : -1;
}

// What one held sweep gives.
struct TAutoExtResult {
  double D = 0, Fa = 0, La = 0, Fb = 0, Lb = 0, L0 = 0;
};

// A magnitude of 0.5 gives about 6.02 dB. Zero magnitude gives plus infinity, which the caller has
// to filter out.
double LossDb(const TComplex& z) { return -20.0 * std::log10(CAbs(z)); }

// The phase of a value this close to zero is meaningless, so the delay sum leaves such points out.
bool Negligible(const TComplex& z) { return std::fabs(z.re) <= 1e-12 && std::fabs(z.im) <= 1e-12; }

// The delay and losses of one sweep of n >= 2 points between g1 and g2.
TAutoExtResult Evaluate(const TMultyRange& r, int32_t p, double g1, double g2) {
  const int32_t n = r.Count();
  auto f = [&](int32_t i) { return r.Points[static_cast<size_t>(i)].Frequency; };
  auto s = [&](int32_t i) { return r.GetErrorCorrectedData(p, p, i); };
  if (g1 > g2) std::swap(g1, g2);
  int32_t i1 = r.FindPointIndex(g1);
  int32_t i2 = r.FindPointIndex(g2);
  // Both frequencies can fall on one point, as they do when the marker is passed twice. The
  // interval then grows to the next point, or back to the previous one at the end of the sweep,
  // which needs n >= 2.
  if (i1 == i2) {
    if (i2 < n - 1)
      ++i2;
    else
      --i1;
  }
  // The losses are read a quarter of the way in from each end: indexes 0 and 200 give 50 and 150.
  // Fewer than four steps give q = 0 and the ends themselves.
  const int32_t q = (i2 - i1) / 4;
  const int32_t a = i1 + q;
  const int32_t b = i2 - q;
  TAutoExtResult res;
  res.Fa = f(a);
  res.Fb = f(b);
  // Taken at the first point of the sweep, whatever the interval is.
  res.L0 = LossDb(s(0));
  res.La = LossDb(s(a));
  res.Lb = LossDb(s(b));
  constexpr double kPi = std::numbers::pi;
  double sum = 0;
  int count = 0;
  for (int32_t j = i1; j <= i2; ++j) {
    // Point 0 has no predecessor, so it uses the step from 0 to 1.
    const int32_t k = j == 0 ? 1 : j;
    // MHz to Hz, so the delay comes out in seconds.
    const double df = (f(k) - f(k - 1)) * 1e6;
    // The negated comparison also skips a NaN step, and a zero step would divide by zero.
    if (!(std::fabs(df) > 1e-12)) continue;
    const TComplex s0 = s(k - 1), s1 = s(k);
    if (Negligible(s0) || Negligible(s1)) continue;
    // Delay makes the phase fall with frequency, so earlier minus later is positive for a positive
    // delay.
    double d = std::atan2(s0.im, s0.re) - std::atan2(s1.im, s1.re);
    // Both angles lie within ±180 degrees, so one turn is enough to unwrap. From -170 to 170
    // degrees the difference is -340, which becomes 20; over 1 MHz that is about 55.6 ns.
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    sum += (d / df) * (1.0 / (2 * kPi));
    ++count;
  }
  res.D = count > 0 ? sum / count : 0.0;
  return res;
}

}  // namespace

double TCalibrator::AutoExtDelay(const TMultyRange& sweep, int32_t port, double g1, double g2) {
  if (sweep.Count() < 2 || port < 0 || port >= kCalPorts) return 0.0;
  return Evaluate(sweep, port, g1, g2).D;
}

// Method 0 evaluates the whole sweep, 1 the span between the two set frequencies, 2 the
// surroundings of the active marker. A change drops the held sweeps, and the clearing also fires
// the change event.
void TCalibrator::SetAutoExtMethod(int32_t method) {
  if (method < 0 || method > 2 || method == AutoExtMethod) return;
  AutoExtMethod = method;
  ClearAutoExtData();
}

namespace {
bool SameFrequency(double a, double b) {
  // The tolerance is relative to the smaller value, 1e-9 at 1000, with a floor of 1e-12 so that
  // values at or near zero still compare equal.
  return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
}
}  // namespace

// The held sweeps stay, because the frequencies are only read when the extension is applied.
void TCalibrator::SetAutoExtFrequency1(double mhz) {
  if (!IsFinite(mhz) || SameFrequency(AutoExtFrequency1, mhz)) return;
  AutoExtFrequency1 = mhz;
  FireChange();
}

void TCalibrator::SetAutoExtFrequency2(double mhz) {
  if (!IsFinite(mhz) || SameFrequency(AutoExtFrequency2, mhz)) return;
  AutoExtFrequency2 = mhz;
  FireChange();
}

void TCalibrator::SetAutoExtIncludeLoss(bool on) {
  if (on == AutoExtIncludeLoss) return;
  AutoExtIncludeLoss = on;
  FireChange();
}

void TCalibrator::SetAutoExtAdjustMismatch(bool on) {
  if (on == AutoExtAdjustMismatch) return;
  AutoExtAdjustMismatch = on;
  FireChange();
}

void TCalibrator::ClearAutoExtData() {
  AutoExtOpenSweep.reset();
  AutoExtShortSweep.reset();
  FireChange();
}

void TCalibrator::MeasureAutoExtOpen() { MeasureAutoExt(AutoExtOpenSweep); }
void TCalibrator::MeasureAutoExtShort() { MeasureAutoExt(AutoExtShortSweep); }

void TCalibrator::MeasureAutoExt(std::unique_ptr<TMultyRange>& held) {
  TOneSweepTurn turn(this);
  TMultyRange* channel = CalibrationServiceCalls::ActiveRange();
  if (!channel) return;
  const int32_t p = ExtensionPort(*channel);
  TScanner* scanner = GetScanner();
  if (p < 0 || !scanner || !scanner->IsDeviceConnected(p)) return;
  // Applying method 2 needs a marker stimulus, so a marker is provided before the sweep.
  if (AutoExtMethod == 2 && CalibrationServices.Markers && !CalibrationServices.Markers->HasMarker())
    CalibrationServices.Markers->AddMarker();

  bool busy = true;
  std::swap(busy, FMeasuring);
  // The handler is set aside so that this sweep's completion does not reach it; restore puts it
  // back.
  TScanner::TNotifyEvent saved = std::move(scanner->OnSweepComplete);
  scanner->OnSweepComplete = nullptr;
  scanner->StopSweep();
  scanner->SuspendRanges();
  bool finished = false;
  // Runs on success, cancellation and exception alike, and finished is still false in the last
  // two.
  auto restore = [&] {
    scanner->StopSweep();
    if (!finished) held.reset();  // a cancelled or failed sweep is not kept
    if (held) held->SetActive(false);
    scanner->OnSweepComplete = std::move(saved);
    scanner->ResumeRanges();
    scanner->PrepareScanItem(0);
    scanner->StartSweep(0);
    FMeasuring = false;
  };
  try {
    if (!held) held.reset(TFObject::Create<TMultyRange>(scanner, *channel));
    held->SetCalibration(CalibrationServiceCalls::ActiveCalibr());
    // With the extension off, the sweep shows the full delay, which later replaces the port's
    // value instead of adding to it.
    held->SetPortExtensionEnabled(false);
    held->SetActive(true);
    const int32_t analyzers = std::clamp(scanner->FSlotCount, 0, kCalPorts);
    // Only the reflection at p is evaluated, so no other port needs to drive.
    for (int32_t s = 0; s < analyzers; ++s) held->SetSourceEnabled(s, s == p);
    scanner->BuildScanList();
    scanner->PrepareScanItem(0);
    finished = CalibrationServiceCalls::ExecuteSweep("Auto Port Extension", false);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // Fired after restore, so listeners find FMeasuring already false.
  FireChange();
}

void TCalibrator::ApplyAutoExtension() {
  if (!AutoExtOpenSweep && !AutoExtShortSweep) return;
  TMultyRange* channel = CalibrationServiceCalls::ActiveRange();
  if (!channel) return;
  const int32_t p = ExtensionPort(*channel);
  if (p < 0) return;
  // Every held sweep needs an interval.
  for (const auto* r : {AutoExtOpenSweep.get(), AutoExtShortSweep.get()})
    if (r && r->Count() < 2) return;
  double g1 = 0, g2 = 0;
  if (AutoExtMethod == 1) {
    g1 = AutoExtFrequency1;
    g2 = AutoExtFrequency2;
  } else if (AutoExtMethod == 2) {
    double marker = 0;
    if (!CalibrationServices.Markers || !CalibrationServices.Markers->ActiveMarkerStimulus(marker)) return;
    // Equal limits make Evaluate widen the interval to one step.
    g1 = g2 = marker;
  }
  auto eval = [&](const TMultyRange& r) {
    if (AutoExtMethod == 0) return Evaluate(r, p, r.Points[0].Frequency, r.Points[r.Points.Count() - 1].Frequency);
    return Evaluate(r, p, g1, g2);
  };
  TAutoExtResult open, shrt;
  if (AutoExtOpenSweep) open = eval(*AutoExtOpenSweep);
  if (AutoExtShortSweep) shrt = eval(*AutoExtShortSweep);
  const bool both = AutoExtOpenSweep && AutoExtShortSweep;
  const TAutoExtResult& k = AutoExtShortSweep ? shrt : open;
  auto c = [&](double TAutoExtResult::*v) {
    // The reflected signal travels the cable twice, so one result is halved. Two are averaged and
    // halved: 10 ns and 10.4 ns give 5.1 ns.
    const double x = both ? (open.*v + shrt.*v) * 0.25 : k.*v * 0.5;
    return RoundToSignificant(6, x);
  };

  channel->SetExtensionTime(p, c(&TAutoExtResult::D));
  channel->SetPortExtensionEnabled(true);
  // A reflection of zero magnitude gives an infinite loss: that value is
  // never set, the port keeps its earlier one.
  if (AutoExtIncludeLoss) {
    const double la = c(&TAutoExtResult::La);
    if (IsFinite(la)) {
      channel->SetLoss1Frequency(p, k.Fa);
      channel->SetLoss1(p, la);
      channel->SetLoss1Enabled(p, true);
    }
    // Around a marker the two loss points are neighbours, so only the first is used.
    if (AutoExtMethod == 2) {
      channel->SetLoss2Enabled(p, false);
    } else {
      const double lb = c(&TAutoExtResult::Lb);
      if (IsFinite(lb)) {
        channel->SetLoss2Frequency(p, k.Fb);
        channel->SetLoss2(p, lb);
        channel->SetLoss2Enabled(p, true);
      }
    }
  }
  if (AutoExtAdjustMismatch) {
    const double l0 = c(&TAutoExtResult::L0);
    if (IsFinite(l0)) channel->SetLossAtDC(p, l0);
  }
  // Applying uses the sweeps up; the early returns above keep them.
  ClearAutoExtData();
}
