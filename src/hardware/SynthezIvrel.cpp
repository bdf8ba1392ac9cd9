/*
 * Turns a wanted frequency in MHz into the field record of an STW81200 synthesizer, then checks
 * the record by computing back the frequency it gives. A tune call brings the frequency into the
 * VCO's reach through the low path, a third or the output divider, and splits the result against
 * the reference. Both channels read the owner's settings at each call, so an edited setting counts
 * from the next tune. The heterodyne can also follow a signal record, which must then be tuned
 * first.
 */
#include "hardware/SynthezIvrel.h"

#include <cmath>

TSynthIvrel* SynthIvrel = nullptr;

const TStwRegMap TSynthIvrel::kDefaultRegMap = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                                                0x28000000, 0x340000A0, 0x39800000, 0x44000001};
// Indexed by the band number that GetReg4ForFreq finds; the set bits of these words all lie inside
// kST4BandMask.
const std::array<uint32_t, 3> TSynthIvrel::kDefaultST4BandWords = {0x00800000, 0x01000000, 0x01800000};

bool TSynthIvrel::TSynthChannel::Tune(int p, int i, TStwFields& out, double f) const {
  const TSynthIvrel& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  const double intermed = o.GetIF(i);
  // The low path is tested first; the heterodyne's edges lie one IF higher
  // and its record never carries the multiplier flag (the builders switch
  // the multiplier from the signal's record).
  const double lowEdge = Kind == 0 ? o.LowPathFrequency : intermed + o.LowPathFrequency;
  // With the defaults and IF path 0 the heterodyne's edge is 6000.342979635584 MHz: a signal at
  // 6000.2 is taken as a third and flagged, while a heterodyne at 6000.2 still runs at its full
  // frequency.
  const double tripleEdge = Kind == 0 ? o.Multiplier3x : intermed + o.Multiplier3x;
  uint8_t low = 0;
  uint8_t tripler = 0;
  double fp = f;
  if (f < lowEdge) {
    low = 1;
    fp = f * Stw::kLowPathFactor;
  } else if (f > tripleEdge) {
    fp = f / 3.0;
    if (Kind == 0) tripler = 1;
  }
  const double fpfd = o.GetReference(p) / 1.0;
  const double target = Kind == 0 ? Stw::kVcoTop : Stw::kVcoTop + intermed;
  const int32_t d = Stw::DividerExp(target, fp);
  double vco = fp * Stw::kPow2[d];
  // A signal VCO frequency that is a whole multiple of the reference is moved off it. The shift
  // stays in the record, so the tolerance below has to cover it.
  if (Kind == 0 && Stw::IsExactMultiple(vco, fpfd)) vco -= Stw::kVcoLowering;
  TStwFields r;
  if (!Stw::SplitVco(vco, fpfd, kMod, d, r)) return false;
  r.LowBand = low;
  r.Tripler = tripler;
  // The record is handed out before the comparison, so a false result can come with filled fields;
  // the earlier returns leave them zeroed.
  out = r;
  const double produced = o.RegsToFrequency(p, r);
  if (Kind == 0) return std::fabs(produced - f) < 2.0 * o.GetFreqStep(f);
  // The heterodyne's record produces the synthesizer's own frequency: f
  // itself on the low path (RegsToFrequency divides by 64 again), a third
  // of f above the multiplier edge.
  const double aim = low ? f : fp;
  return std::fabs(produced - aim) < 3.0 * o.IFAccuracy;
}

bool TSynthIvrel::TSynthChannel::TuneWithDivider(int p, int i, TStwFields& out, double f,
                                                 const TStwFields& signal) const {
  if (Kind == 0) return false;
  const TSynthIvrel& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  uint8_t low = 0;
  double fp = f;
  int32_t d = 0;
  if (signal.LowBand) {
    low = 1;
    fp = f * Stw::kLowPathFactor;
    d = Stw::DividerExp(Stw::kVcoTop + o.GetIF(i), fp);
  } else {
    // The third is taken here but not flagged in the heterodyne's own record, so the check at the
    // end compares with fp instead of f.
    if (signal.Tripler) fp = f / 3.0;
    // A divider the signal step cannot have produced is not followed.
    if (signal.DividerExp < 0 || signal.DividerExp > Stw::kMaxDividerExp) return false;
    d = signal.DividerExp;
  }
  TStwFields r;
  if (!Stw::SplitVco(fp * Stw::kPow2[d], o.GetReference(p) / 1.0, kMod, d, r)) return false;
  r.LowBand = low;
  r.Tripler = 0;
  out = r;
  const double aim = low ? f : fp;
  return std::fabs(o.RegsToFrequency(p, r) - aim) < 3.0 * o.IFAccuracy;
}

TSynthIvrel::TSynthIvrel() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

// The correction comes before the path and divider are chosen, so the band edges apply to the
// corrected frequency. With a 40 MHz reference and an offset of 0.0001, 1000 MHz is tuned as
// 1000.0025.
bool TSynthIvrel::TuneSignal(int p, int i, double f, TStwFields& out, double refOffset) {
  const double ref = GetReference(p);
  return SignalChannel.Tune(p, i, out, f * (ref + refOffset) / ref);
}

bool TSynthIvrel::TuneHeterodyne(int p, int i, double fHet, TStwFields& out) {
  return HeterChannel.Tune(p, i, out, fHet);
}

bool TSynthIvrel::TuneHeterodyneDivider(int p, int i, double fHet, TStwFields signal, TStwFields& out) {
  return HeterChannel.TuneWithDivider(p, i, out, fHet, signal);
}

double TSynthIvrel::GetFreqStep(double f) const {
  if (f > Multiplier3x) return kTripledStep;
  if (f > LowPathFrequency) return kFreqStep;
  return kLowPathStep;
}

double TSynthIvrel::RegsToFrequency(int p, TStwFields f) const {
  const double base = Stw::BaseFrequency(f, GetReference(p));
  if (f.LowBand) return base / Stw::kLowPathFactor;
  return f.Tripler ? base * 3.0 : base;
}

uint32_t TSynthIvrel::GetReg4ForFreq(double f) const {
  using Stw::SameRelative;
  int band = -1;
  if (SameRelative(f, 3000.0) || (f > 3000.0 && f < 4000.0))
    band = 0;
  else if (SameRelative(f, 4000.0) || (f > 4000.0 && f < 5000.0))
    band = 1;
  else if (SameRelative(f, 5000.0) || (f > 5000.0 && f < 6000.0) || SameRelative(f, 6000.0))
    band = 2;
  if (band < 0) return SignalRegMap[4];
  // The base has no bits set under the mask, so the OR puts the band bits in unchanged: by default
  // 4000 MHz is band 1 and gives 0x21432B0D. Inside the bands an edited SignalRegMap[4] has no
  // effect.
  return (ST4BandWords[band] & kST4BandMask) | kST4BandBase;
}

void TSynthIvrel::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = {40.0, 35.0, 40.029556325504};
  IntermedFreq = {0.342979635584, 0.32032032, 0.343347639458};
  MeasureDelay = 80;
  SwitchDelay = 100;
  MinFrequency = 1.0;
  MaxFrequency = 18000.0;
  LowPathFrequency = 46.875;
  Multiplier3x = 6000.0;
  ConstantCode = 1728;
  UpCode = 3600;
  DownCode = 504;
  LevelMode = TStwLevelMode::Standard;
  SignalRegMap = kDefaultRegMap;
  HeterRegMap = kDefaultRegMap;
  ST4BandWords = kDefaultST4BandWords;
}

void TSynthIvrel::CheckLimits() {
  using Stw::ClampSetting;
  MinFrequency = ClampSetting(MinFrequency, 0.1, 20000.0);
  MaxFrequency = ClampSetting(MaxFrequency, 0.1, 20000.0);
  LowPathFrequency = ClampSetting(LowPathFrequency, 1.0, 3000.0);
  Multiplier3x = ClampSetting(Multiplier3x, 10.0, 18000.0);
  MeasureDelay = ClampSetting(MeasureDelay, 0, Stw::kMaxDelay);
  SwitchDelay = ClampSetting(SwitchDelay, 0, Stw::kMaxDelay);
  ConstantCode = ClampSetting(ConstantCode, 0, Stw::kMaxDacCode);
  UpCode = ClampSetting(UpCode, 0, Stw::kMaxDacCode);
  DownCode = ClampSetting(DownCode, 0, Stw::kMaxDacCode);
}
