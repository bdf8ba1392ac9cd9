#pragma once
// The STW81200 synthesizer class of the second Hollin hardware version
// (model kind 8) and of the Estrel (kind 9): the three frequency paths and
// the x64 low-frequency path of TSynthGorsa, the x3 signal multiplier of
// TSynthHollin, a band table for register ST4 between 3000 and 6000 MHz,
// and a 12-bit DAC for the output level.
//
// A plain computation object: the settings are model state, in memory only.
// Runs on the GUI thread.
#include <array>
#include <cstdint>

#include "hardware/SynthFields.h"
#include "hardware/SynthStw.h"

class TSynthIvrel {
 public:
  // One synthesizer (Kind 0 signal, 1 heterodyne); p is the reference path
  // and i the IF path of the point.
  class TSynthChannel {
   public:
    TSynthChannel(TSynthIvrel* owner, uint8_t kind) : Owner(owner), Kind(kind) {}

    bool Tune(int p, int i, TStwFields& out, double f) const;
    // Heterodyne only: fields for f that keep the signal record's divider
    // and multiplier choice, or its low path with a divider of its own. On
    // the signal channel it returns false and leaves out untouched.
    bool TuneWithDivider(int p, int i, TStwFields& out, double f, const TStwFields& signal) const;

    TSynthIvrel* Owner;
    uint8_t Kind;
  };

  TSynthIvrel();
  TSynthIvrel(const TSynthIvrel&) = delete;
  TSynthIvrel& operator=(const TSynthIvrel&) = delete;

  // Signal fields for f x (GetReference(p) + refOffset) / GetReference(p).
  bool TuneSignal(int p, int i, double f, TStwFields& out, double refOffset);
  bool TuneHeterodyne(int p, int i, double fHet, TStwFields& out);
  bool TuneHeterodyneDivider(int p, int i, double fHet, TStwFields signal, TStwFields& out);

  // ReferenceFreq[p]; ReferenceFreq[0] for a path outside 0..2.
  double GetReference(int p) const { return p >= 0 && p <= 2 ? ReferenceFreq[p] : ReferenceFreq[0]; }
  // IntermedFreq[i]; IntermedFreq[0] for a path outside 0..2.
  double GetIF(int i) const { return i >= 0 && i <= 2 ? IntermedFreq[i] : IntermedFreq[0]; }
  double GetFreqStep(double f) const;
  double RegsToFrequency(int p, TStwFields f) const;

  void GetSignalRegMap(TStwRegMap& out) const { out = SignalRegMap; }
  void GetHeterRegMap(TStwRegMap& out) const { out = HeterRegMap; }
  // The ST4 word for frequency f: the band bits of ST4BandWords for the
  // bands 3000-4000, 4000-5000 and 5000-6000 MHz (edges included as the
  // bands' lower ends, 6000 in the last), else ST4 of SignalRegMap.
  uint32_t GetReg4ForFreq(double f) const;

  void SetDefaults();
  void CheckLimits();

  static constexpr double kFreqStep = 1.9088e-5;
  static constexpr double kTripledStep = 5.727e-5;
  static constexpr double kLowPathStep = 2.99e-7;
  static constexpr int32_t kMod = Stw::kGorsaMod;
  // The bits of an ST4 band word that are used, and the ST4 word they are
  // merged into.
  static constexpr uint32_t kST4BandMask = 0x03800000;
  static constexpr uint32_t kST4BandBase = 0x20432B0D;
  static const TStwRegMap kDefaultRegMap;
  static const std::array<uint32_t, 3> kDefaultST4BandWords;

  double IFAccuracy = 0.0;
  std::array<double, 3> ReferenceFreq{};
  std::array<double, 3> IntermedFreq{};
  int32_t MeasureDelay = 0;  // microseconds
  int32_t SwitchDelay = 0;   // microseconds
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double LowPathFrequency = 0.0;
  double Multiplier3x = 0.0;
  int32_t ConstantCode = 0;
  int32_t UpCode = 0;
  int32_t DownCode = 0;
  TStwLevelMode LevelMode = TStwLevelMode::Standard;
  TStwRegMap SignalRegMap{};
  TStwRegMap HeterRegMap{};
  std::array<uint32_t, 3> ST4BandWords{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthIvrel* SynthIvrel;
