#pragma once
// Synthesizer class of the Fenno model: three RFFC507x synthesizers of
// TSynthJasso's family (signal, heterodyne and a transfer synthesizer at a
// fixed frequency near 2.7 GHz) with a 38.4 MHz reference and the
// prescaler fixed at 2. The stimulus is the signal minus the transfer
// frequency.
#include <cstdint>

#include "hardware/SynthFields.h"
#include "hardware/SynthezJasso.h"

class TSynthFenno {
 public:
  class TSynthChannel {
   public:
    TSynthChannel(TSynthFenno* owner, uint8_t kind) : Owner(owner), Kind(kind) {}
    // The tune step; out is written whenever the step runs, and an
    // unusable frequency leaves it all zero.
    bool Tune(double f, TRffcFields& out) const;

    TSynthFenno* Owner;
    uint8_t Kind;  // 0 signal (also the transfer synthesizer), 1 heterodyne
  };

  TSynthFenno();
  TSynthFenno(const TSynthFenno&) = delete;
  TSynthFenno& operator=(const TSynthFenno&) = delete;

  bool TuneSignal(double f, TRffcFields& out) { return SignalChannel.Tune(f, out); }
  bool TuneHeterodyne(double h, TRffcFields& out) { return HeterChannel.Tune(h, out); }
  // The transfer synthesizer follows the signal synthesizer's rules.
  bool TuneTransfer(double t, TRffcFields& out) { return SignalChannel.Tune(t, out); }

  double GetIF() const { return IntermedFreq; }
  double GetFreqStep() const { return kFreqStep; }

  double RegsToFrequency(const TRffcFields& f) const;
  double RegsToFrequency(int32_t refDivider, int32_t n, int32_t dividerExp, int32_t prescaler, int32_t fracHigh,
                         int32_t fracLow, int32_t bandCode) const;

  void GetSignalRegMap(TRffcRegMap& out) const { out = SignalRegMap; }
  void GetHeterRegMap(TRffcRegMap& out) const { out = HeterRegMap; }
  void GetTransferRegMap(TRffcRegMap& out) const { out = OffRegMap; }

  void SetDefaults();
  void CheckLimits();

  static constexpr double kFreqStep = 9.16e-6;
  static constexpr int32_t kPrescaler = 2;

  double IFAccuracy = 0.0;
  double ReferenceFreq = 0.0;
  double IntermedFreq = 0.0;
  int32_t MeasureDelay = 0;   // microseconds
  int32_t BackScanDelay = 0;  // microseconds
  bool Heter3x = false;
  bool Signal3x = false;
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double OffsetFreq = 0.0;  // transfer synthesizer frequency
  TRffcRegMap SignalRegMap{};
  TRffcRegMap HeterRegMap{};
  TRffcRegMap OffRegMap{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthFenno* SynthFenno;
