#pragma once
// Synthesizer class of the Corvat and Dalmir models: the RFFC507x signal
// and heterodyne synthesizers of TSynthJasso's family with a multiplier
// stage that takes the signal up to 16 GHz in three bands (x1 up to the
// doubler edge, x2 up to the tripler edge, x3 above).
#include <cstdint>

#include "hardware/SynthFields.h"
#include "hardware/SynthezJasso.h"

class TSynthKelmo {
 public:
  class TSynthChannel {
   public:
    TSynthChannel(TSynthKelmo* owner, uint8_t kind) : Owner(owner), Kind(kind) {}
    // The tune step for target b with band frequency a (the frequency that
    // chooses the band, the IF and the rounding). out is written whenever
    // the step runs; an unusable frequency leaves it all zero.
    bool Tune(double b, double a, TRffcFields& out) const;

    TSynthKelmo* Owner;
    uint8_t Kind;  // 0 signal, 1 heterodyne
  };

  // Reads the device's model kind for the default maximum frequency.
  TSynthKelmo();
  TSynthKelmo(const TSynthKelmo&) = delete;
  TSynthKelmo& operator=(const TSynthKelmo&) = delete;

  // Signal fields for fc = f x (ReferenceFreq + d) / ReferenceFreq, fc also
  // choosing the band.
  bool TuneSignal(double f, double d, TRffcFields& out);
  // Heterodyne fields for h; s (the signal frequency) chooses the band.
  bool TuneHeterodyne(double h, double s, TRffcFields& out);

  // IntermedFreq2 in the x2 band (Multiplier2x < f <= Multiplier3x), else
  // IntermedFreq.
  double GetIF(double f) const;
  double GetFreqStep(double f) const { return f > Multiplier2x ? kFreqStepHigh : kFreqStepLow; }
  double GetMinFrequency() const { return MinFrequency; }

  // The family's formula, times 2 for band code 50 and 3 for band code 28.
  double RegsToFrequency(const TRffcFields& f) const;
  double RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler, int32_t fracHigh,
                         int32_t fracLow, int32_t bandCode) const;

  void GetSignalRegMap(TRffcRegMap& out) const { out = SignalRegMap; }
  void GetHeterRegMap(TRffcRegMap& out) const { out = HeterRegMap; }

  // Every setting to its default; the maximum is 16000 MHz when the
  // device's model kind is 3 at this moment, else 14000 MHz.
  void SetDefaults();
  void CheckLimits();

  static constexpr double kFreqStepLow = 7.63e-6;
  static constexpr double kFreqStepHigh = 2.289e-5;

  double IFAccuracy = 0.0;
  double ReferenceFreq = 0.0;
  double IntermedFreq = 0.0;
  double IntermedFreq2 = 0.0;
  int32_t MeasureDelay = 0;   // microseconds
  int32_t BackScanDelay = 0;  // microseconds
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double Multiplier2x = 0.0;  // doubler band edge
  double Multiplier3x = 0.0;  // tripler band edge
  TRffcRegMap SignalRegMap{};
  TRffcRegMap HeterRegMap{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthKelmo* SynthKelmo;
