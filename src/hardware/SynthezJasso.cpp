/*
 * Computes the divider fields of RFFC507x synthesizers and holds the arithmetic that other classes
 * of the family share. A tune step doubles the frequency up into the VCO range, picks the
 * prescaler, splits the ratio to the reference into an integer and a 24-bit fraction, and compares
 * the frequency computed back from the fields with the wanted one.
 */
#include "hardware/SynthezJasso.h"

#include <cmath>

TSynthJasso* SynthJasso = nullptr;

namespace Rffc {

TRffcRegMap DefaultRegMap(int32_t mixCount, int32_t pllBias) {
  return {0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, mixCount, 0x2A80, pllBias};
}

// For 1000 MHz, log2(5.4) is about 2.43, so k is 2 and the VCO runs at 4000 MHz. On failure k is
// left unset.
bool DividerExponent(double f, int32_t& k) {
  if (!ValidFrequency(f)) return false;
  const double l = std::log2(kVcoTop / f);
  // Truncation toward zero keeps k at 0 for 5400 < f < 10800; an exponent
  // outside 0..7 cannot be sent.
  if (!(l > -1.0 && l < kMaxDividerExp + 1.0)) return false;
  k = static_cast<int32_t>(std::trunc(l));
  return k >= 0 && k <= kMaxDividerExp;
}

bool SplitRatio(double v, int32_t prescaler, double fpd, TRffcFields& out) {
  const double x = v / prescaler / fpd;
  // The negated test also rejects NaN, and the upper bound keeps the conversion to int32_t
  // defined. Example: v = 4000.001 with prescaler 4 and 32 MHz gives x = 31.2500078125, so N = 31,
  // FracHigh = 16384 and FracLow = 131.
  if (!(x >= 0.0 && x < 2147483648.0)) return false;
  const int32_t n = static_cast<int32_t>(x);
  const double frac = (x - n) * 65536.0;
  const int32_t high = static_cast<int32_t>(frac);
  const int32_t low = static_cast<int32_t>((frac - high) * 256.0);
  out.N = n;
  out.FracHigh = high;
  out.FracLow = low;
  return true;
}

double BaseFrequency(const TRffcFields& f, double referenceFreq) {
  if (f.RefDivider == 0) return 0.0;
  const double fraction = (static_cast<double>(f.FracHigh) * 256.0 + f.FracLow) * 0x1p-24;
  return static_cast<double>(f.Prescaler) * (f.N + fraction) * (referenceFreq / f.RefDivider) /
         std::ldexp(1.0, f.DividerExp);
}

// SplitRatio truncates, so without this rounding a signal could land almost a full grid step low
// instead of at most half a step off. The grid assumes a 32 MHz reference, at which the later
// split loses nothing.
double RoundToFractionGrid(double v, int32_t prescaler) {
  if (prescaler == 4) return std::trunc(v * 131072.0 + 0.5) / 131072.0;
  return std::trunc(v * 262144.0 + 0.5) / 262144.0;
}

double ClampSetting(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

int32_t ClampSetting(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace Rffc

bool TSynthJasso::TSynthChannel::Tune(double f, TRffcFields& out) const {
  out = TRffcFields{};
  int32_t k = 0;
  if (!Rffc::DividerExponent(f, k)) return false;
  double v = std::ldexp(f, k);
  // The signal changes prescaler one IF earlier, so that with k = 0 a heterodyne one IF above it
  // changes at the same point.
  const double switchAt = Kind == 0 ? 3200.0 - Owner->GetIF() : 3200.0;
  const int32_t p = v > switchAt ? 4 : 2;
  if (Kind == 0) v = Rffc::RoundToFractionGrid(v, p);
  TRffcFields r;
  r.RefDivider = 1;
  r.DividerExp = k;
  r.Prescaler = p;
  r.BandCode = 0;
  if (!Rffc::SplitRatio(v, p, Owner->ReferenceFreq / r.RefDivider, r)) return false;
  out = r;
  const double g = Owner->RegsToFrequency(r);
  // The heterodyne is truncated without rounding; at 32 MHz that costs less than 7.63e-6 MHz,
  // inside the default IFAccuracy of 1e-5.
  const double tolerance = Kind == 0 ? Owner->GetFreqStep() : Owner->IFAccuracy;
  return std::fabs(g - f) < tolerance;
}

TSynthJasso::TSynthJasso() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

bool TSynthJasso::TuneSignal(double f, double d, TRffcFields& out) {
  return SignalChannel.Tune(f * (ReferenceFreq + d) / ReferenceFreq, out);
}

bool TSynthJasso::TuneHeterodyne(double h, TRffcFields& out) { return HeterChannel.Tune(h, out); }

double TSynthJasso::RegsToFrequency(const TRffcFields& f) const { return Rffc::BaseFrequency(f, ReferenceFreq); }

double TSynthJasso::RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler,
                                    int32_t fracHigh, int32_t fracLow, int32_t bandCode) const {
  return RegsToFrequency(TRffcFields{refDivider, n, dividerExp, prescaler, fracHigh, fracLow, bandCode});
}

void TSynthJasso::GetHeterRegMap(int32_t hardwareVersion, TRffcRegMap& out) {
  // The word is written into the stored map, so a MIX_COUNT edited there lasts only until this
  // call.
  HeterRegMap[Rffc::kMixCount] = hardwareVersion == 2 ? 0xB200 : 0x9200;
  out = HeterRegMap;
}

void TSynthJasso::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = 32.0;
  IntermedFreq = 0.1822738665;
  MeasureDelay = 130;
  BackScanDelay = 1000;
  Heter3x = false;
  Signal3x = false;
  MinFrequency = 85.0;
  MaxFrequency = 5400.0;
  SignalRegMap = Rffc::DefaultRegMap(0x7000, 0x0202);
  HeterRegMap = Rffc::DefaultRegMap(0xB200, 0x6202);
}

void TSynthJasso::CheckLimits() {
  MinFrequency = Rffc::ClampSetting(MinFrequency, 10.0, 6000.0);
  MaxFrequency = Rffc::ClampSetting(MaxFrequency, 10.0, 6000.0);
  MeasureDelay = Rffc::ClampSetting(MeasureDelay, 0, 327600);
  BackScanDelay = Rffc::ClampSetting(BackScanDelay, 0, 327600);
}
