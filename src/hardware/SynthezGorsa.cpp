/*
 * Splits a requested frequency into an output divider, N and FRAC, then recomputes the frequency
 * from the fields to decide whether the result is accepted. The heterodyne can be tuned on its own
 * or made to follow a signal record, which must then be tuned first. Reference and IF are looked
 * up at each call, and the IF also depends on the connected model kind, so the same arguments can
 * give other fields after a model change.
 */
#include "hardware/SynthezGorsa.h"

#include <cmath>

#include "hardware/DeviceDM.h"

TSynthGorsa* SynthGorsa = nullptr;

// The index of a word equals the register number in its bits 31-27, so the order must stay. The
// two maps differ only in ST4.
const TStwRegMap TSynthGorsa::kDefaultSignalRegMap = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x21C32B0D,
                                                      0x28000000, 0x340000A0, 0x39800000, 0x44000001};
const TStwRegMap TSynthGorsa::kDefaultHeterRegMap = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                                                     0x28000000, 0x340000A0, 0x39800000, 0x44000001};

namespace {

// The model kind of the connected analyzers, read at every call.
int CurrentModelKind() { return Device ? Device->ModelIndex : -1; }

}  // namespace

bool TSynthGorsa::TSynthChannel::Tune(int p, int i, TStwFields& out, double f) const {
  const TSynthGorsa& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  const double intermed = o.GetIF(i);
  // Low frequencies go through the x64 path: the synthesizer runs at 64
  // times the frequency. The heterodyne's edge is one IF higher.
  const double lowEdge = Kind == 0 ? o.LowPathFrequency : intermed + o.LowPathFrequency;
  const uint8_t low = f < lowEdge ? 1 : 0;
  const double fp = low ? f * Stw::kLowPathFactor : f;
  const double fpfd = o.GetReference(p) / 1.0;
  // The heterodyne's VCO may rise one IF above 6000 before the next larger divider exponent is
  // left.
  const double target = Kind == 0 ? Stw::kVcoTop : Stw::kVcoTop + intermed;
  const int32_t d = Stw::DividerExp(target, fp);
  double vco = fp * Stw::kPow2[d];
  // The signal never sits on an integer ratio (FRAC 0).
  if (Kind == 0 && Stw::IsExactMultiple(vco, fpfd)) vco -= Stw::kVcoLowering;
  // Signal example with reference 40: f = 1000 gives 6000 / 1000 = 6, so d = 2 and the VCO is
  // 4000. That is exactly 100 x 40, so it is lowered, and the split yields N = 99 and Frac =
  // 2097150.
  TStwFields r;
  if (!Stw::SplitVco(vco, fpfd, kMod, d, r)) return false;
  r.LowBand = low;
  r.Tripler = low;
  // From here on a false result still hands out the computed fields; the earlier exits leave out
  // all zero.
  out = r;
  const double produced = o.RegsToFrequency(p, r);
  if (Kind == 0) return std::fabs(produced - f) < o.GetFreqStep(f);
  // With d = 0 the floor in the split can lose almost 40 / 2097151 = 1.907e-5, more than the
  // default IFAccuracy of 1e-5, hence the factor 3.
  return std::fabs(produced - f) < 3.0 * o.IFAccuracy;
}

bool TSynthGorsa::TSynthChannel::TuneWithDivider(int p, int i, TStwFields& out, double f,
                                                 const TStwFields& signal) const {
  if (Kind == 0) return false;
  const TSynthGorsa& o = *Owner;
  out = TStwFields{};
  if (!Stw::ValidFrequency(f)) return false;
  uint8_t low = 0;
  double fp = f;
  int32_t d = 0;
  // The path is taken from the signal record and not from f, so both synthesizers stay on the same
  // side of the x64 switch.
  if (signal.LowBand) {
    low = 1;
    fp = f * Stw::kLowPathFactor;
    d = Stw::DividerExp(Stw::kVcoTop + o.GetIF(i), fp);
  } else {
    // A divider the signal step cannot have produced is not followed.
    if (signal.DividerExp < 0 || signal.DividerExp > Stw::kMaxDividerExp) return false;
    d = signal.DividerExp;
  }
  TStwFields r;
  if (!Stw::SplitVco(fp * Stw::kPow2[d], o.GetReference(p) / 1.0, kMod, d, r)) return false;
  r.LowBand = low;
  r.Tripler = low;
  out = r;
  return std::fabs(o.RegsToFrequency(p, r) - f) < o.IFAccuracy;
}

TSynthGorsa::TSynthGorsa() : SignalChannel(this, 0), HeterChannel(this, 1) { SetDefaults(); }

bool TSynthGorsa::TuneSignal(int p, int i, double f, TStwFields& out, double refOffset) {
  const double ref = GetReference(p);
  // The fields are still computed for the nominal reference; the offset enters only through f, and
  // Tune checks against the scaled value. A zero reference makes the quotient infinite or NaN,
  // which Tune rejects.
  return SignalChannel.Tune(p, i, out, f * (ref + refOffset) / ref);
}

bool TSynthGorsa::TuneHeterodyne(int p, int i, double fHet, TStwFields& out) {
  return HeterChannel.Tune(p, i, out, fHet);
}

// The signal record is taken by value because the channel clears out before reading it; a caller
// may therefore pass the same record for both.
bool TSynthGorsa::TuneHeterodyneDivider(int p, int i, double fHet, TStwFields signal, TStwFields& out) {
  return HeterChannel.TuneWithDivider(p, i, out, fHet, signal);
}

double TSynthGorsa::GetReference(int p) const { return p >= 0 && p <= 2 ? ReferenceFreq[p] : ReferenceFreq[0]; }

double TSynthGorsa::GetIF(int i) const {
  const int kind = CurrentModelKind();
  if (kind == 5 || kind == 6) return CommonIntermedFreq;
  return i >= 0 && i <= 2 ? IntermedFreq[i] : IntermedFreq[0];
}

double TSynthGorsa::RegsToFrequency(int p, TStwFields f) const {
  const double base = Stw::BaseFrequency(f, GetReference(p));
  return f.LowBand ? base / Stw::kLowPathFactor : base;
}

int32_t TSynthGorsa::GetMeasureDelay() const {
  const int kind = CurrentModelKind();
  return kind == 6 || kind == 7 ? BrennMeasureDelay : GorsaMeasureDelay;
}

void TSynthGorsa::SetMeasureDelay(int32_t delay) {
  const int kind = CurrentModelKind();
  // Kinds other than 5 to 7 store nothing here, although GetMeasureDelay answers them with the
  // Gorsa delay.
  int32_t* target = kind == 5 ? &GorsaMeasureDelay : (kind == 6 || kind == 7 ? &BrennMeasureDelay : nullptr);
  if (!target || *target == delay) return;
  *target = Stw::ClampSetting(delay, 0, Stw::kMaxDelay);
}

void TSynthGorsa::SetDefaults() {
  IFAccuracy = 1e-5;
  ReferenceFreq = {40.0, 35.0, 40.029556325504};
  IntermedFreq = {0.342979635584, 0.32032032, 0.343347639458};
  CommonIntermedFreq = 0.34103410341;
  GorsaMeasureDelay = 85;
  BrennMeasureDelay = 80;
  MinFrequency = 1.0;
  MaxFrequency = 6000.0;
  // 46.875 x 64 = 3000: below this edge even the largest divider exponent, 6, would leave the VCO
  // under 3000.
  LowPathFrequency = 46.875;
  LevelMode = TStwLevelMode::Standard;
  Attenuator10dB = false;
  SignalRegMap = kDefaultSignalRegMap;
  HeterRegMap = kDefaultHeterRegMap;
}

void TSynthGorsa::CheckLimits() {
  using Stw::ClampSetting;
  MinFrequency = ClampSetting(MinFrequency, 0.1, 8000.0);
  MaxFrequency = ClampSetting(MaxFrequency, 0.1, 8000.0);
  LowPathFrequency = ClampSetting(LowPathFrequency, 1.0, 3000.0);
  // The delay of the current model kind is clamped where it is stored:
  // SetMeasureDelay ignores a value equal to the stored one, so handing it
  // the stored value would leave an out-of-range delay as it is.
  const int kind = CurrentModelKind();
  // Only the delay of the connected kind is clamped; the other one stays as stored.
  if (kind == 5) GorsaMeasureDelay = ClampSetting(GorsaMeasureDelay, 0, Stw::kMaxDelay);
  if (kind == 6 || kind == 7) BrennMeasureDelay = ClampSetting(BrennMeasureDelay, 0, Stw::kMaxDelay);
  ConstantCode = ClampSetting(ConstantCode, 0, kMaxAttenuatorCode);
}
