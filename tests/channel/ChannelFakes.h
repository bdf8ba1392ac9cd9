#pragma once
// Test doubles of the services the channel model uses, and a fixture that
// installs them for one test and removes them afterwards.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"
#include "platform/Clock.h"

namespace channel_test {

// The device module: a settable model kind.
class FakeDevice : public IChannelDevice {
 public:
  int32_t Model = 0;
  int32_t ModelIndex() const override { return Model; }
  std::string GetMakerName() const override { return "WEXA INSTRUMENTS"; }
  std::string GetModelName() const override { return "Model"; }
  std::string GetSerialText(int32_t) const override { return "00000001"; }
  std::string GetSoftwareVersion() const override { return "1.0.0"; }
  std::string GetHardwareVersionText(int32_t) const override { return "1.0"; }
};

// The synthesizer modules with the limits and steps they start with.
class FakeSynthesizers : public IChannelSynthesizers {
 public:
  // When positive, every kind answers this step at every frequency.
  double StepOverride = 0.0;
  int32_t Calls = 0;

  double MinFrequency(int32_t kind) const override {
    switch (kind) {
      case 0: case 1: case 3: return 85.0;
      case 4: return 46.875;
      default: return 1.0;  // 2, 5..9
    }
  }
  double MaxFrequency(int32_t kind) const override {
    switch (kind) {
      case 0: return 5400.0;
      case 1: return 14000.0;
      case 2: return 500.0;
      case 3: return 16000.0;
      case 5: case 6: case 7: return 6000.0;
      default: return 18000.0;  // 4, 8, 9
    }
  }
  double FrequencyStep(int32_t kind, double f) const override {
    if (StepOverride > 0.0) return StepOverride;
    switch (kind) {
      case 0: return 7.63e-6;
      case 1: case 3: return f > 4800.0 ? 2.289e-5 : 7.63e-6;
      case 2: return 9.16e-6;
      case 4: return f > 6000.0 ? 5.494e-5 : 1.832e-5;
      case 5: case 6: case 7: return f > 46.875 ? 1.9088e-5 : 2.99e-7;
      default:  // 8, 9
        if (f > 6000.0) return 5.727e-5;
        return f > 46.875 ? 1.9088e-5 : 2.99e-7;
    }
  }

  // Ideal tuning: every tune succeeds and its record produces exactly the
  // frequency asked for (kept bit for bit in two words of the record). The
  // reference, IF, switch and tripler settings answer the interface's
  // defaults, so no point is moved or re-routed: a port's raw frequencies
  // are its port frequencies.
  static void Encode(double f, int32_t& high, int32_t& low) {
    const auto bits = std::bit_cast<uint64_t>(f);
    high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    low = static_cast<int32_t>(static_cast<uint32_t>(bits));
  }
  static double Decode(int32_t high, int32_t low) {
    return std::bit_cast<double>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 |
                                 static_cast<uint32_t>(low));
  }
  static bool Ideal(double f, TRffcFields& out) {
    out = TRffcFields{};
    out.RefDivider = 1;
    Encode(f, out.N, out.FracHigh);
    return true;
  }
  static bool Ideal(double f, TStwFields& out) {
    out = TStwFields{};
    out.RefDivider = 1;
    Encode(f, out.N, out.Frac);
    return true;
  }
  bool TuneSignalRffc(int32_t, double f, double, TRffcFields& out) override { return Ideal(f, out); }
  bool TuneHeterodyneRffc(int32_t, double h, double, TRffcFields& out) override { return Ideal(h, out); }
  bool TuneTransferRffc(int32_t, double f, TRffcFields& out) override { return Ideal(f, out); }
  double RffcToFrequency(int32_t, const TRffcFields& r) const override { return Decode(r.N, r.FracHigh); }
  bool TuneSignalStw(int32_t, int32_t, int32_t, double f, double, TStwFields& out) override { return Ideal(f, out); }
  bool TuneHeterodyneStw(int32_t, int32_t, int32_t, double h, double, TStwFields& out) override {
    return Ideal(h, out);
  }
  bool TuneHeterodyneDividerStw(int32_t, int32_t, int32_t, double h, const TStwFields&, TStwFields& out) override {
    return Ideal(h, out);
  }
  double StwToFrequency(int32_t, int32_t, const TStwFields& r) const override { return Decode(r.N, r.Frac); }
};

// The scanner: owner of the ranges, a settable analyzer count and settings.
class FakeScanner : public IChannelScanner {
 public:
  TFContainer Container;
  int32_t Analyzers = 0;
  int32_t SweepState = 0;
  bool RFOff = false;
  bool Ripple = false;

  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return SweepState; }
  bool GetRFOff() const override { return RFOff; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return Ripple; }
};

// The calibration module: hands out marker pointers so that tests see which
// lookup the channel made.
class FakeCalibration : public IChannelCalibration {
 public:
  struct Lookup {
    TCalibr* Store;
    int32_t I;
    int32_t J;
  };
  std::vector<Lookup> Lookups;
  std::vector<int32_t> FactoryLookups;
  TCalRange* Answer = reinterpret_cast<TCalRange*>(0x1000);
  TCalRange* FactoryAnswer = reinterpret_cast<TCalRange*>(0x2000);

  TCalRange* GetFactoryCalRange(int32_t port) override {
    FactoryLookups.push_back(port);
    return FactoryAnswer;
  }
  TCalRange* GetCalRange(TCalibr* store, int32_t i, int32_t j) override {
    Lookups.push_back({store, i, j});
    return Answer;
  }
  bool SystemCorrectionOff() const override { return false; }
  bool CorrectionOff() const override { return false; }
  void PeriodicHook(TMultyRange*) override {}
};

// The user interface: counts cursor changes and shown errors.
class FakeUi : public IChannelUi {
 public:
  int32_t Cursor = 0;  // 0 normal, 1 busy
  int32_t BusyShown = 0;
  int32_t Restored = 0;
  std::vector<std::string> Errors;

  int32_t ShowBusyCursor() override {
    ++BusyShown;
    const int32_t previous = Cursor;
    Cursor = 1;
    return previous;
  }
  void RestoreCursor(int32_t previous) override {
    ++Restored;
    Cursor = previous;
  }
  void ShowException(const std::exception& e) override { Errors.push_back(e.what()); }
};

// Installs all doubles (model kind 0, no analyzer connected) and a fake
// clock; restores the services that were installed before.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() : Clock(1000000000), ClockScope(&Clock), Saved(ChannelServices) {
    ChannelServices.Device = &Device;
    ChannelServices.Synthesizers = &Synth;
    ChannelServices.Scanner = &Scanner;
    ChannelServices.Calibration = &Calibration;
    ChannelServices.PowerMeter = nullptr;
    ChannelServices.Ui = &Ui;
  }
  ~ChannelTest() override { ChannelServices = Saved; }

  // A range made as a child of the fake scanner, which frees it at the end
  // of the test unless the test frees it.
  TMultyRange* NewRange() { return TFObject::Create<TMultyRange>(Scanner.RangeOwner()); }
  TMultyRange* CopyRange(const TMultyRange& source) {
    return TFObject::Create<TMultyRange>(Scanner.RangeOwner(), source);
  }

  // Records the events of a range into Log as "stim", "range", ...
  void Listen(TMultyRange& r) {
    r.OnStimulusChange = [this](TFObject*) { Log.push_back("stim"); };
    r.OnRangeChange = [this](TFObject*) { Log.push_back("range"); };
  }

  ovra::platform::FakeClock Clock;
  ovra::platform::ScopedClock ClockScope;
  TChannelServices Saved;
  FakeDevice Device;
  FakeSynthesizers Synth;
  FakeScanner Scanner;
  FakeCalibration Calibration;
  FakeUi Ui;
  std::vector<std::string> Log;
};

}  // namespace channel_test
