/*
 * Computes synthesizer fields for a signal or heterodyne frequency, running the synthesizer at a
 * third of the frequency above a threshold, and verifies them by converting the fields back. The
 * signal record tells through its flag whether the multiplier is used, and a heterodyne tuned with
 * the signal's divider takes both flag and divider from that record, so the signal has to be tuned
 * first. Settings are read from the owner at each call.
 */
#include "hardware/SynthezHollin.h"

#include <cmath>

TSynthHollin* SynthHollin = nullptr;

const TStwRegMap TSynthHollin::kDefaultSignalRegMap = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20078B0D,
                                                       0x28000000, 0x3400009A, 0x39800000, 0x44000003};
// Differs from the signal map in ST1 and ST4 only.
const TStwRegMap TSynthHollin::kDefaultHeterRegMap = {0x0320004E, 0x08040000, 0x101FFFFE, 0x18000001, 0x23878B0D,
                                                      0x28000000, 0x3400009A, 0x39800000, 0x44000003};

bool TSynthHollin::TSynthChannel::Tune(TStwFields& out, double f, double fRecv) const {
  const TSynthHollin& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  // Above the threshold the synthesizer runs at a third of the frequency.
  // Only the signal record carries the multiplier flag: the builders switch
  // the multiplier from the signal's record.
  uint8_t tripler = 0;
  double fp = f;
  if (Kind == 0) {
    if (f > o.Multiplier3x) {
      tripler = 1;
      fp = f / 3.0;
    }
  } else if (f > o.IntermedFreq[0] + o.Multiplier3x + o.GetFreqStep(fRecv) / 2.0) {
    // The edge lies one IF plus half a step above the signal's, so a heterodyne one IF above a
    // signal at the threshold is not tipped over by rounding.
    fp = f / 3.0;
  }
  const double fpfd = o.ReferenceFreq / 1.0;
  const int32_t d = Stw::DividerExp(Stw::kVcoTop, fp);
  // Signal example: f = 9000 runs at 3000, so d = 1 and the VCO is 6000. 6000 / 38.4 = 156.25
  // gives N = 156 and Frac = 524287, the floor of 524287.5.
  TStwFields r;
  if (!Stw::SplitVco(fp * Stw::kPow2[d], fpfd, kMod, d, r)) return false;
  r.LowBand = tripler;
  r.Tripler = tripler;
  out = r;
  // The signal record carries the flag, so its result includes the factor 3 and is compared with
  // f. The heterodyne record has no flag and must be compared with the divided fp.
  const double produced = o.RegsToFrequency(r);
  if (Kind == 0) return std::fabs(produced - f) < o.GetFreqStep(f);
  return std::fabs(produced - fp) < 3.0 * o.IFAccuracy;
}

bool TSynthHollin::TSynthChannel::TuneWithDivider(TStwFields& out, double f, const TStwFields& signal) const {
  const TSynthHollin& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  // A divider the signal step cannot have produced is not followed.
  if (signal.DividerExp < 0 || signal.DividerExp > Stw::kMaxDividerExp) return false;
  // Follows the signal's flag instead of testing f against the threshold, so both records agree on
  // the division by 3.
  const double fp = signal.Tripler ? f / 3.0 : f;
  const int32_t d = signal.DividerExp;
  TStwFields r;
  if (!Stw::SplitVco(fp * Stw::kPow2[d], o.ReferenceFreq / 1.0, kMod, d, r)) return false;
  out = r;
  return std::fabs(o.RegsToFrequency(r) - fp) < o.IFAccuracy;
}

TSynthHollin::TSynthHollin() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

bool TSynthHollin::TuneSignal(TStwFields& out, double f) { return SignalChannel.Tune(out, f, f); }

bool TSynthHollin::TuneHeterodyne(TStwFields& out, double fHet, double fRecv) {
  return HeterChannel.Tune(out, fHet, fRecv);
}

// Passing the signal by value keeps it intact when the caller uses the same record for out, which
// the channel clears first.
bool TSynthHollin::TuneHeterodyneDivider(TStwFields& out, double fHet, TStwFields signal) {
  return HeterChannel.TuneWithDivider(out, fHet, signal);
}

double TSynthHollin::RegsToFrequency(TStwFields f) const {
  const double base = Stw::BaseFrequency(f, ReferenceFreq);
  return f.Tripler ? base * 3.0 : base;
}

double TSynthHollin::SnapToGrid(double value, double referenceFreq) {
  // The factors are 2097150 / 38.4 and its reciprocal, fixed to the nominal
  // reference whatever ReferenceFreq holds.
  return std::floor((value - referenceFreq) * 54613.28125 + 0.5) * 1.831056433731493e-05 + referenceFreq;
}

void TSynthHollin::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = 38.4;
  IntermedFreq = {0.3490909091, 0.2980044346};
  MeasureDelay = 100;
  BackScanDelay = 1000;
  MinFrequency = 46.875;
  MaxFrequency = 18000.0;
  // Needs ReferenceFreq, set above. 6000 lies 325582537.5 grid steps above 38.4, so the stored
  // threshold is half a step, about 9.2e-6, away from 6000.
  Multiplier3x = SnapToGrid(6000.0, ReferenceFreq);
  ConstantCode = 1720;
  UpCode = 3600;
  DownCode = 1720;
  LevelMode = TStwLevelMode::Standard;
  SignalRegMap = kDefaultSignalRegMap;
  HeterRegMap = kDefaultHeterRegMap;
}

void TSynthHollin::CheckLimits() {
  using Stw::ClampSetting;
  MinFrequency = ClampSetting(MinFrequency, 10.0, 20000.0);
  MaxFrequency = ClampSetting(MaxFrequency, 10.0, 20000.0);
  // Clamped first and snapped afterwards, so the threshold ends on the grid and may pass a bound
  // by up to half a step.
  Multiplier3x = SnapToGrid(ClampSetting(Multiplier3x, 10.0, 18000.0), ReferenceFreq);
  MeasureDelay = ClampSetting(MeasureDelay, 0, Stw::kMaxDelay);
  BackScanDelay = ClampSetting(BackScanDelay, 0, Stw::kMaxDelay);
  ConstantCode = ClampSetting(ConstantCode, 0, Stw::kMaxDacCode);
  UpCode = ClampSetting(UpCode, 0, Stw::kMaxDacCode);
  DownCode = ClampSetting(DownCode, 0, Stw::kMaxDacCode);
}
