/*
 * Converts a frequency into divider fields and accepts them only if the frequency recomputed from
 * those fields lies close enough to the request. Both channels share one tune step and read the
 * reference and the accuracy from their owner at each call, so a changed setting takes effect with
 * the next tune. The transfer frequency goes through the signal channel.
 */
#include "hardware/SynthezFenno.h"

#include <cmath>

TSynthFenno* SynthFenno = nullptr;

bool TSynthFenno::TSynthChannel::Tune(double f, TRffcFields& out) const {
  out = TRffcFields{};
  int32_t k = 0;
  if (!Rffc::DividerExponent(f, k)) return false;
  double v = std::ldexp(f, k);
  const int32_t p = kPrescaler;
  // Only Kind 0 is rounded to the fraction grid first; the check at the end allows it one
  // frequency step, and the unrounded heterodyne IFAccuracy.
  if (Kind == 0) v = Rffc::RoundToFractionGrid(v, p);
  TRffcFields r;
  r.RefDivider = 1;
  r.DividerExp = k;
  r.Prescaler = p;
  r.BandCode = 0;
  if (!Rffc::SplitRatio(v, p, Owner->ReferenceFreq / r.RefDivider, r)) return false;
  // Stored before the check, so a missed tolerance returns false with the fields filled in, while
  // the earlier exits leave zeros.
  out = r;
  const double tolerance = Kind == 0 ? Owner->GetFreqStep() : Owner->IFAccuracy;
  return std::fabs(Owner->RegsToFrequency(r) - f) < tolerance;
}

TSynthFenno::TSynthFenno() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

double TSynthFenno::RegsToFrequency(const TRffcFields& f) const { return Rffc::BaseFrequency(f, ReferenceFreq); }

double TSynthFenno::RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler,
                                    int32_t fracHigh, int32_t fracLow, int32_t bandCode) const {
  return RegsToFrequency(TRffcFields{refDivider, n, dividerExp, prescaler, fracHigh, fracLow, bandCode});
}

void TSynthFenno::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = 38.4;
  IntermedFreq = 0.24375;
  MeasureDelay = 130;
  BackScanDelay = 1000;
  Heter3x = false;
  Signal3x = false;
  MinFrequency = 1.0;
  MaxFrequency = 500.0;
  OffsetFreq = 2710.15;
  SignalRegMap = Rffc::DefaultRegMap(0x0600, 0x0202);
  HeterRegMap = Rffc::DefaultRegMap(0x8600, 0x6202);
  OffRegMap = Rffc::DefaultRegMap(0xFE00, 0x6202);
}

void TSynthFenno::CheckLimits() {
  MinFrequency = Rffc::ClampSetting(MinFrequency, 0.1, 2700.0);
  MaxFrequency = Rffc::ClampSetting(MaxFrequency, 0.1, 2700.0);
  OffsetFreq = Rffc::ClampSetting(OffsetFreq, 0.1, 5400.0);
  MeasureDelay = Rffc::ClampSetting(MeasureDelay, 0, 327600);
  BackScanDelay = Rffc::ClampSetting(BackScanDelay, 0, 327600);
}
