/*
 * Tunes the RFFC507x pair when a multiplier stage follows the signal synthesizer. The signal
 * frequency is divided by its band's factor before the shared split, and the band code in the
 * record lets RegsToFrequency multiply it back for the check. The heterodyne has no such code and
 * is checked at the frequency its synthesizer itself runs at.
 */
#include "hardware/SynthezKelmo.h"

#include <cmath>

#include "hardware/DeviceDM.h"

TSynthKelmo* SynthKelmo = nullptr;

namespace {

// A third of b, as a multiplication by one third in extended precision.
double Third(double b) { return static_cast<double>(static_cast<long double>(b) * (1.0L / 3.0L)); }

}  // namespace

bool TSynthKelmo::TSynthChannel::Tune(double b, double a, TRffcFields& out) const {
  out = TRffcFields{};
  if (!Rffc::ValidFrequency(b) || !Rffc::ValidFrequency(a)) return false;
  const TSynthKelmo& o = *Owner;
  const double ifAtBand = o.GetIF(a);
  TRffcFields r;
  r.RefDivider = 1;
  double e = b;
  if (Kind == 0) {
    // The higher edge must be tested first, as a frequency above it is normally above the lower
    // one too. By default 12000 MHz takes code x3 and runs at 4000 MHz, while 6000 MHz takes x2
    // and runs at 3000.
    if (b > o.Multiplier3x) {
      r.BandCode = Rffc::kBandX3;
      e = Third(b);
    } else if (b > o.Multiplier2x) {
      r.BandCode = Rffc::kBandX2;
      e = b * 0.5;
    } else {
      r.BandCode = Rffc::kBandX1;
    }
  } else {
    // By default a heterodyne for a signal in the x2 band already runs at a third, not at half.
    // For the heterodyne, a serves only to pick the IF that shifts these edges.
    r.BandCode = Rffc::kBandX1;
    // Above either edge plus the IF the heterodyne runs at a third.
    if (b > ifAtBand + o.Multiplier3x || b > ifAtBand + o.Multiplier2x) e = Third(b);
  }
  int32_t k = 0;
  if (!Rffc::DividerExponent(e, k)) return false;
  double v = std::ldexp(e, k);
  const int32_t p = v > (Kind == 0 ? 3200.0 - ifAtBand : 3200.0) ? 4 : 2;
  if (Kind == 0) {
    // This range must match the one in GetIF. The grid here is 3/131072 MHz: with k = 0 the
    // half-step error, doubled by the x2 stage, is at most about 2.2888e-5 MHz, just under
    // kFreqStepHigh.
    if (o.Multiplier2x < a && a <= o.Multiplier3x)
      v = std::floor(v * 131072.0 / 3.0 + 0.5) * 3.0 / 131072.0;
    else
      v = Rffc::RoundToFractionGrid(v, p);
  }
  r.DividerExp = k;
  r.Prescaler = p;
  if (!Rffc::SplitRatio(v, p, o.ReferenceFreq / r.RefDivider, r)) return false;
  out = r;
  if (Kind == 0) return std::fabs(o.RegsToFrequency(r) - b) < o.GetFreqStep(b);
  return std::fabs(o.RegsToFrequency(r) - e) < o.IFAccuracy;
}

TSynthKelmo::TSynthKelmo() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

bool TSynthKelmo::TuneSignal(double f, double d, TRffcFields& out) {
  const double fc = f * (ReferenceFreq + d) / ReferenceFreq;
  return SignalChannel.Tune(fc, fc, out);
}

bool TSynthKelmo::TuneHeterodyne(double h, double s, TRffcFields& out) { return HeterChannel.Tune(h, s, out); }

double TSynthKelmo::GetIF(double f) const {
  return (Multiplier2x < f && f <= Multiplier3x) ? IntermedFreq2 : IntermedFreq;
}

double TSynthKelmo::RegsToFrequency(const TRffcFields& f) const {
  const double base = Rffc::BaseFrequency(f, ReferenceFreq);
  if (f.BandCode == Rffc::kBandX2) return base * 2.0;
  if (f.BandCode == Rffc::kBandX3) return base * 3.0;
  return base;
}

double TSynthKelmo::RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler,
                                    int32_t fracHigh, int32_t fracLow, int32_t bandCode) const {
  return RegsToFrequency(TRffcFields{refDivider, n, dividerExp, prescaler, fracHigh, fracLow, bandCode});
}

void TSynthKelmo::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = 32.0;
  IntermedFreq = 0.240760804141;
  IntermedFreq2 = 0.24112892177;
  MeasureDelay = 130;
  BackScanDelay = 1000;
  MinFrequency = 85.0;
  // The device is read once, at this moment. If it is still null the maximum is 14000, and a model
  // set later counts only after another SetDefaults.
  MaxFrequency = (Device != nullptr && Device->ModelIndex == 3) ? 16000.0 : 14000.0;
  Multiplier2x = 4800.0;
  Multiplier3x = 9600.0;
  SignalRegMap = Rffc::DefaultRegMap(0x7000, 0x0202);
  HeterRegMap = Rffc::DefaultRegMap(0xB400, 0x6202);
}

void TSynthKelmo::CheckLimits() {
  MinFrequency = Rffc::ClampSetting(MinFrequency, 10.0, 16200.0);
  MaxFrequency = Rffc::ClampSetting(MaxFrequency, 10.0, 16200.0);
  Multiplier2x = Rffc::ClampSetting(Multiplier2x, 10.0, 16200.0);
  Multiplier3x = Rffc::ClampSetting(Multiplier3x, 10.0, 16200.0);
  MeasureDelay = Rffc::ClampSetting(MeasureDelay, 0, 327600);
  BackScanDelay = Rffc::ClampSetting(BackScanDelay, 0, 327600);
}
