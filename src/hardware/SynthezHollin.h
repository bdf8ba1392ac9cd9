#pragma once
// The STW81200 synthesizer class of the first Hollin hardware version
// (model kind 4): one 38.4 MHz reference, two IF paths, a x3 multiplier on
// the signal above Multiplier3x, and a 12-bit DAC for the output level.
//
// A plain computation object: the settings are model state, in memory only,
// set to their defaults at construction and edited by the service form.
// Runs on the GUI thread; nothing here touches the hardware.
#include <array>
#include <cstdint>

#include "hardware/SynthFields.h"
#include "hardware/SynthStw.h"

class TSynthHollin {
 public:
  // One synthesizer (Kind 0 signal, 1 heterodyne) using its owner's plan.
  class TSynthChannel {
   public:
    TSynthChannel(TSynthHollin* owner, uint8_t kind) : Owner(owner), Kind(kind) {}

    // Fields for frequency f; fRecv is the frequency whose step widens the
    // heterodyne's multiplier threshold. Writes out and tells whether the
    // record reproduces f within the channel's tolerance.
    bool Tune(TStwFields& out, double f, double fRecv) const;
    // Heterodyne fields for f that keep the signal record's output divider
    // and multiplier choice.
    bool TuneWithDivider(TStwFields& out, double f, const TStwFields& signal) const;

    TSynthHollin* Owner;
    uint8_t Kind;
  };

  TSynthHollin();
  TSynthHollin(const TSynthHollin&) = delete;
  TSynthHollin& operator=(const TSynthHollin&) = delete;

  bool TuneSignal(TStwFields& out, double f);
  bool TuneHeterodyne(TStwFields& out, double fHet, double fRecv);
  bool TuneHeterodyneDivider(TStwFields& out, double fHet, TStwFields signal);

  // IntermedFreq[1] for path 1, IntermedFreq[0] for any other path.
  double GetIF(int path) const { return path == 1 ? IntermedFreq[1] : IntermedFreq[0]; }
  double GetFreqStep(double f) const { return f > Multiplier3x ? kTripledStep : kFreqStep; }
  double RegsToFrequency(TStwFields f) const;

  void GetSignalRegMap(TStwRegMap& out) const { out = SignalRegMap; }
  void GetHeterRegMap(TStwRegMap& out) const { out = HeterRegMap; }

  void SetDefaults();
  void CheckLimits();

  // Puts a threshold on the fractional grid of the 38.4 MHz reference.
  static double SnapToGrid(double value, double referenceFreq);

  static constexpr double kFreqStep = 1.832e-5;
  static constexpr double kTripledStep = 5.494e-5;
  static constexpr int32_t kMod = Stw::kHollinMod;
  static const TStwRegMap kDefaultSignalRegMap;
  static const TStwRegMap kDefaultHeterRegMap;

  double IFAccuracy = 0.0;
  double ReferenceFreq = 0.0;
  std::array<double, 2> IntermedFreq{};
  int32_t MeasureDelay = 0;   // microseconds
  int32_t BackScanDelay = 0;  // microseconds
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double Multiplier3x = 0.0;
  int32_t ConstantCode = 0;
  int32_t UpCode = 0;
  int32_t DownCode = 0;
  TStwLevelMode LevelMode = TStwLevelMode::Standard;
  TStwRegMap SignalRegMap{};
  TStwRegMap HeterRegMap{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthHollin* SynthHollin;
