#pragma once
// RFFC507x synthesizer family: what its classes share (register maps, the
// fraction split of the divide ratio, the output-divider choice, the
// frequency a field record produces) and the synthesizer class of the
// Arvel model, TSynthJasso.
//
// The classes are plain computation objects: their settings are model
// state with the defaults below, edited only by the service form. They run
// on the GUI thread; a tune step is pure arithmetic and never allocates.
#include <cstdint>

#include "hardware/SynthFields.h"

namespace Rffc {

// Register word indexes (the labels the service form shows).
enum TRegIndex : int {
  kLF = 0,
  kCalTime = 1,
  kVcoCtrl = 2,
  kCtCal1 = 3,
  kPllCal1 = 4,
  kVcoAuto = 5,
  kPllCtrl = 6,
  kMixCount = 7,
  kFnCtrl = 8,
  kPllBias = 9,
};

// Upper end of the VCO range; the output divider brings every frequency up
// to this value into (2700, 5400] MHz.
inline constexpr double kVcoTop = 5400.0;
// The divider exponent travels in a 3-bit field.
inline constexpr int32_t kMaxDividerExp = 7;
// Band codes of the multiplier stage (TSynthKelmo).
inline constexpr int32_t kBandX1 = 46;
inline constexpr int32_t kBandX2 = 50;
inline constexpr int32_t kBandX3 = 28;

// The default map of the family: the shared words and the two that differ
// between synthesizers (MIX_COUNT and PLL_BIAS).
TRffcRegMap DefaultRegMap(int32_t mixCount, int32_t pllBias);

// A frequency the tune step can work with: finite and above zero.
inline bool ValidFrequency(double f) { return f > 0.0 && f <= 1.7976931348623157e308; }

// Output divider exponent k = log2(5400 / f) truncated toward zero. False
// for a frequency whose exponent would not fit the 3-bit field (below
// 5400 / 2^8 MHz, or from 10800 MHz up) and for a non-finite value.
bool DividerExponent(double f, int32_t& k);

// Fills N, FracHigh and FracLow of a record from the VCO frequency v, the
// prescaler and the phase-detector frequency: x = v / p / fpd, N its
// integer part, the fraction in 16 + 8 bits, every step truncated. False
// (record untouched) when x is not a usable ratio.
bool SplitRatio(double v, int32_t prescaler, double fpd, TRffcFields& out);

// Prescaler x (N + fraction / 2^24) x (reference / R) / 2^k, without any
// band factor. A record with R = 0 (an empty record) produces 0.
double BaseFrequency(const TRffcFields& f, double referenceFreq);

// Rounding of a signal VCO frequency onto the grid of the 24-bit fraction
// at the nominal 32 MHz reference: 2^-17 MHz with prescaler 4, 2^-18 MHz
// with prescaler 2.
double RoundToFractionGrid(double v, int32_t prescaler);

// Clamps a setting into [lo, hi]; a NaN becomes lo.
double ClampSetting(double v, double lo, double hi);
int32_t ClampSetting(int32_t v, int32_t lo, int32_t hi);

}  // namespace Rffc

class TSynthJasso {
 public:
  // One synthesizer of the analyzer; uses its owner's settings.
  class TSynthChannel {
   public:
    TSynthChannel(TSynthJasso* owner, uint8_t kind) : Owner(owner), Kind(kind) {}
    // The tune step: fills out for frequency f and tells whether the
    // record reproduces f closely enough. out is written whenever the step
    // runs; an unusable frequency leaves it all zero.
    bool Tune(double f, TRffcFields& out) const;

    TSynthJasso* Owner;
    uint8_t Kind;  // 0 signal, 1 heterodyne
  };

  TSynthJasso();
  TSynthJasso(const TSynthJasso&) = delete;
  TSynthJasso& operator=(const TSynthJasso&) = delete;

  // Signal fields for f corrected by the reference offset d:
  // f x (ReferenceFreq + d) / ReferenceFreq.
  bool TuneSignal(double f, double d, TRffcFields& out);
  bool TuneHeterodyne(double h, TRffcFields& out);

  double GetIF() const { return IntermedFreq; }
  double GetFreqStep() const { return kFreqStep; }
  double GetMinFrequency() const { return MinFrequency; }

  double RegsToFrequency(const TRffcFields& f) const;
  double RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler, int32_t fracHigh,
                         int32_t fracLow, int32_t bandCode) const;

  void GetSignalRegMap(TRffcRegMap& out) const { out = SignalRegMap; }
  // Sets MIX_COUNT of the heterodyne map by the analyzer's hardware
  // version (0xB200 for version 2, 0x9200 for any other), then copies it.
  void GetHeterRegMap(int32_t hardwareVersion, TRffcRegMap& out);

  void SetDefaults();
  void CheckLimits();

  static constexpr double kFreqStep = 7.63e-6;

  double IFAccuracy = 0.0;
  double ReferenceFreq = 0.0;
  double IntermedFreq = 0.0;
  int32_t MeasureDelay = 0;   // microseconds
  int32_t BackScanDelay = 0;  // microseconds
  bool Heter3x = false;
  bool Signal3x = false;
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  TRffcRegMap SignalRegMap{};
  TRffcRegMap HeterRegMap{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthJasso* SynthJasso;
