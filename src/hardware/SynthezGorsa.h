#pragma once
// The STW81200 synthesizer class of the Gorsa (model kind 5) and Brenn
// (kinds 6 and 7) analyzers: three frequency paths, each with its own
// reference and IF, an x64 low-frequency path below LowPathFrequency, and a
// step attenuator for the output level.
//
// The IF and the per-point measure delay follow the model kind that the
// device module holds at the moment they are asked (kinds 5 and 6 share one
// IF; kind 5 has its own measure delay).
//
// A plain computation object: the settings are model state, in memory only.
// Runs on the GUI thread.
#include <array>
#include <cstdint>

#include "hardware/SynthFields.h"
#include "hardware/SynthStw.h"

class TSynthGorsa {
 public:
  // One synthesizer (Kind 0 signal, 1 heterodyne); p is the reference path
  // and i the IF path of the point.
  class TSynthChannel {
   public:
    TSynthChannel(TSynthGorsa* owner, uint8_t kind) : Owner(owner), Kind(kind) {}

    bool Tune(int p, int i, TStwFields& out, double f) const;
    // Heterodyne only: fields for f that keep the signal record's divider,
    // or its low path with a divider of its own. On the signal channel it
    // returns false and leaves out untouched.
    bool TuneWithDivider(int p, int i, TStwFields& out, double f, const TStwFields& signal) const;

    TSynthGorsa* Owner;
    uint8_t Kind;
  };

  TSynthGorsa();
  TSynthGorsa(const TSynthGorsa&) = delete;
  TSynthGorsa& operator=(const TSynthGorsa&) = delete;

  // Signal fields for f x (GetReference(p) + refOffset) / GetReference(p).
  bool TuneSignal(int p, int i, double f, TStwFields& out, double refOffset);
  bool TuneHeterodyne(int p, int i, double fHet, TStwFields& out);
  bool TuneHeterodyneDivider(int p, int i, double fHet, TStwFields signal, TStwFields& out);

  // ReferenceFreq[p]; ReferenceFreq[0] for a path outside 0..2.
  double GetReference(int p) const;
  // CommonIntermedFreq for model kinds 5 and 6; otherwise IntermedFreq[i],
  // IntermedFreq[0] for a path outside 0..2.
  double GetIF(int i) const;
  double GetFreqStep(double f) const { return f > LowPathFrequency ? kFreqStep : kLowPathStep; }
  double RegsToFrequency(int p, TStwFields f) const;

  void GetSignalRegMap(TStwRegMap& out) const { out = SignalRegMap; }
  void GetHeterRegMap(TStwRegMap& out) const { out = HeterRegMap; }

  // BrennMeasureDelay for model kinds 6 and 7, else GorsaMeasureDelay.
  int32_t GetMeasureDelay() const;
  // Stores into the delay of the current model kind (5 Gorsa, 6 and 7
  // Brenn; nothing for other kinds) when the value differs, clamped to
  // 0..327600 microseconds.
  void SetMeasureDelay(int32_t delay);

  // Every setting except ConstantCode.
  void SetDefaults();
  void CheckLimits();

  static constexpr double kFreqStep = 1.9088e-5;
  static constexpr double kLowPathStep = 2.99e-7;
  static constexpr int32_t kMod = Stw::kGorsaMod;
  static constexpr int32_t kMaxAttenuatorCode = 127;
  // ConstantCode at creation: the standard attenuator code of kinds 5 and 6
  // (10 dB step out, no attenuation), the value the service form offers.
  static constexpr int32_t kInitialConstantCode = 32;
  static const TStwRegMap kDefaultSignalRegMap;
  static const TStwRegMap kDefaultHeterRegMap;

  double IFAccuracy = 0.0;
  std::array<double, 3> ReferenceFreq{};
  std::array<double, 3> IntermedFreq{};
  double CommonIntermedFreq = 0.0;
  int32_t GorsaMeasureDelay = 0;  // microseconds, model kind 5
  int32_t BrennMeasureDelay = 0;  // microseconds, model kinds 6 and 7
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double LowPathFrequency = 0.0;
  int32_t ConstantCode = kInitialConstantCode;
  TStwLevelMode LevelMode = TStwLevelMode::Standard;
  bool Attenuator10dB = false;  // the additional 10 dB attenuator is in
  TStwRegMap SignalRegMap{};
  TStwRegMap HeterRegMap{};
  TSynthChannel SignalChannel;
  TSynthChannel HeterChannel;
};

extern TSynthGorsa* SynthGorsa;
