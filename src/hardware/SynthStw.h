#pragma once
// STW81200 synthesizer family: what the classes TSynthHollin, TSynthGorsa
// and TSynthIvrel share - the nine-word register map, the output-divider
// choice, the split of the VCO ratio into N and FRAC, the frequency a field
// record produces, the level-control modes and the clamping of settings.
//
// A register word STi carries its register number in bits 31-27 and the
// register's data in bits 26-0. The tune step fields that the command
// builders merge into ST0-ST2 are N (ST0 16-0), Frac (ST1 20-0), Mod
// (ST2 20-0) and DividerExp (ST1 and ST2 23-21).
#include <array>
#include <cstdint>

#include "hardware/SynthFields.h"

// The nine words ST0..ST8 of one synthesizer.
using TStwRegMap = std::array<uint32_t, 9>;

// How the output level is driven when the command builders make a point.
// The service form's radio buttons choose it; without a form the standard
// mode applies. DacMeandr and DacRamp belong to the DAC models (Hollin,
// Ivrel), the attenuator patterns to the Gorsa models; None is the state of
// a form on which no button is selected.
enum class TStwLevelMode : uint8_t {
  Standard,       // rbStandartCalibration: power calibration decides
  Constant,       // rbConstantCode: ConstantCode at every point
  DacMeandr,      // rbDACMeandr: UpCode / DownCode square wave
  DacRamp,        // rbDACRamp: ramp from DownCode to UpCode
  AttMeandr,      // rbAttMeandr: attenuator square wave
  Att10dBMeandr,  // rb10dBMeandr: square wave of the additional 10 dB step
  AttRamp,        // rbAttRamp: attenuator ramp
  None,           // no button selected
};

namespace Stw {

// The fractional moduli of the family.
inline constexpr int32_t kHollinMod = 0x1FFFFE;  // 2097150
inline constexpr int32_t kGorsaMod = 0x1FFFFF;   // 2097151

// Top of the VCO range: the output divider brings every frequency up to
// this value into [3000, 6000] MHz.
inline constexpr double kVcoTop = 6000.0;
// The output divider exponent lies in 0..6.
inline constexpr int32_t kMaxDividerExp = 6;
// Factor of the x64 low-frequency path.
inline constexpr double kLowPathFactor = 64.0;
// A signal VCO on an exact multiple of the comparison frequency is moved
// down by this much, so that FRAC is never 0.
inline constexpr double kVcoLowering = 1.907e-5;
// Largest N the 17-bit field of ST0 can carry.
inline constexpr int32_t kMaxN = 0x1FFFF;

// Delays (microseconds) and level codes are kept within these bounds.
inline constexpr int32_t kMaxDelay = 327600;
inline constexpr int32_t kMaxDacCode = 4095;

// Register number i in bits 31-27 of word STi.
constexpr uint32_t RegisterAddress(int i) { return static_cast<uint32_t>(i) << 27; }

// 2^d for an output divider exponent d in 0..6 (exact, cheaper than ldexp).
inline constexpr double kPow2[kMaxDividerExp + 1] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0};

// A frequency a tune step can work with: finite and above zero.
bool ValidFrequency(double f);

// Output divider exponent floor(log2(target / f)) clamped to 0..6; f must
// be a valid frequency and target positive.
int32_t DividerExp(double target, double f);

// True when v is an exact multiple of fpfd (remainder within 1e-12 of 0).
bool IsExactMultiple(double v, double fpfd);

// Fills RefDivider (1), N, Frac, Mod and DividerExp of out from the VCO
// frequency: x = vco / fpfd, N = floor(x), Frac = floor((x - N) x mod).
// The flag bytes are zeroed. False, with out all zero, when x is not a
// ratio the synthesizer can take (not finite, negative, or an N that does
// not fit the 17-bit field).
bool SplitVco(double vco, double fpfd, int32_t mod, int32_t dividerExp, TStwFields& out);

// (reference / R) x (N + Frac / Mod + HalfStep / (2 x Mod)) / 2^D, without
// the multiplier or low-path factor. A record with R or Mod not above 0 (an
// empty or damaged record) produces 0.
double BaseFrequency(const TStwFields& f, double reference);

// True when |a - b| <= 1e-12 x max(|a|, |b|) for a finite difference.
bool SameRelative(double a, double b);

// Clamps a setting into [lo, hi]; a NaN becomes lo.
double ClampSetting(double v, double lo, double hi);
int32_t ClampSetting(int32_t v, int32_t lo, int32_t hi);

}  // namespace Stw
