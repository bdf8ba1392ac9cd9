// Tune steps, paths, model-kind dependent settings and limits of the Gorsa
// and Brenn synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/DeviceDM.h"
#include "hardware/SynthezGorsa.h"
#include "core/NoData.h"

namespace {


// Points the global device module at a local one of the given kind.
class TDeviceOfKind {
 public:
  // FSaved takes the old Device before the body redirects it. Device then points into this object,
  // so the object must outlive the calls that read the kind, and nested ones must end in reverse
  // order.
  explicit TDeviceOfKind(int kind) : FSaved(Device) {
    FDevice.ModelIndex = kind;
    Device = &FDevice;
  }
  // Runs also when a failed ASSERT returns early from the test, so a later test doesn't inherit a
  // pointer to a dead local.
  ~TDeviceOfKind() { Device = FSaved; }
  // Device keeps pointing at the same FDevice, so the synthesizer under test sees the new kind at
  // its next call without being rebuilt.
  void SetKind(int kind) { FDevice.ModelIndex = kind; }

 private:
  TDevice* FSaved;
  TDevice FDevice;
};

// Builds an expected record with the fraction modulus 2097151. The low argument goes into both
// LowBand and Tripler, and HalfStep keeps the default of the struct, so a comparison covers these
// as well.
TStwFields Record(int32_t n, int32_t frac, int32_t d, uint8_t low) {
  TStwFields r;
  r.RefDivider = 1;
  r.N = n;
  r.Frac = frac;
  r.Mod = 0x1FFFFF;
  r.DividerExp = d;
  r.LowBand = low;
  r.Tripler = low;
  return r;
}

TEST(SynthGorsa, DefaultsAfterConstruction) {
  TSynthGorsa s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, (std::array<double, 3>{40.0, 35.0, 40.029556325504}));
  EXPECT_EQ(s.IntermedFreq, (std::array<double, 3>{0.342979635584, 0.32032032, 0.343347639458}));
  EXPECT_EQ(s.CommonIntermedFreq, 0.34103410341);
  EXPECT_EQ(s.GorsaMeasureDelay, 85);
  EXPECT_EQ(s.BrennMeasureDelay, 80);
  EXPECT_EQ(s.MinFrequency, 1.0);
  EXPECT_EQ(s.MaxFrequency, 6000.0);
  EXPECT_EQ(s.LowPathFrequency, 46.875);
  EXPECT_EQ(s.ConstantCode, 32);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_FALSE(s.Attenuator10dB);
  const TStwRegMap signal = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x21C32B0D,
                             0x28000000, 0x340000A0, 0x39800000, 0x44000001};
  // The two default maps differ in word 4 alone: 0x21C32B0D for the signal, 0x20432B0D here.
  const TStwRegMap heter = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                            0x28000000, 0x340000A0, 0x39800000, 0x44000001};
  TStwRegMap out{};
  s.GetSignalRegMap(out);
  EXPECT_EQ(out, signal);
  s.GetHeterRegMap(out);
  EXPECT_EQ(out, heter);
}

// ConstantCode survives SetDefaults although a fresh object starts with 32. A caller that wants 32
// back has to store it.
TEST(SynthGorsa, SetDefaultsLeavesConstantCode) {
  TSynthGorsa s;
  s.ConstantCode = 77;
  s.Attenuator10dB = true;
  s.LevelMode = TStwLevelMode::AttRamp;
  s.LowPathFrequency = 100.0;
  // Word 4 tells the heterodyne map from the signal map, so its return shows that SetDefaults
  // reloads this map from its own default.
  s.HeterRegMap[4] = 0;
  s.SetDefaults();
  EXPECT_EQ(s.ConstantCode, 77);
  EXPECT_FALSE(s.Attenuator10dB);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_EQ(s.LowPathFrequency, 46.875);
  EXPECT_EQ(s.HeterRegMap, TSynthGorsa::kDefaultHeterRegMap);
}

TEST(SynthGorsa, SignalTuneGoldenTable) {
  TDeviceOfKind device(7);
  struct {
    int p;
    double f;
    TStwFields r;
  } cases[] = {
      // x64 low path: f' = 64, D 6, VCO 4096 MHz.
      {0, 1.0, Record(102, 838860, 6, 1)},
      // VCO 5120 = 128 x 40 exactly: lowered by 1.907e-5.
      {0, 10.0, Record(127, 2097150, 3, 1)},
      // 46.875 is not below the switch frequency; VCO 3000 = 75 x 40 lowered.
      {0, 46.875, Record(74, 2097150, 6, 0)},
      {0, 1234.5678, Record(123, 957936, 2, 0)},
      {1, 1234.5678, Record(141, 196005, 2, 0)},
  };
  // The fraction is cut, not rounded. On path 0, 1234.5678 x 4 / 40 = 123.45678 and 0.45678 x
  // 2097151 = 957936.6, stored as 957936. Path 1 divides the same VCO by 35, which gives N 141.
  TSynthGorsa s;
  for (const auto& c : cases) {
    TStwFields out;
    EXPECT_TRUE(s.TuneSignal(c.p, 0, c.f, out, 0.0)) << c.f;
    EXPECT_EQ(out, c.r) << c.f;
    // The allowed error depends on the frequency. At 46.875 the lowered VCO is 1.907e-5 low, which
    // after division by 64 leaves 2.98e-7, just within the step of 2.99e-7.
    EXPECT_NEAR(s.RegsToFrequency(c.p, out), c.f, s.GetFreqStep(c.f)) << c.f;
  }
}

TEST(SynthGorsa, LowBandRecordProducesFrequencyDividedBy64) {
  TSynthGorsa s;
  const TStwFields r = Record(102, 838860, 6, 1);
  // The first 64 is 2 to the power DividerExp 6, the second belongs to the low path: 40 x 102.4 =
  // 4096 MHz, then 64 MHz, then 1 MHz.
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, r), 40.0 * (102 + 838860.0 / 2097151) / 64 / 64);
  TStwFields noLow = r;
  noLow.LowBand = 0;  // only the second byte counts for this class
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, noLow), 40.0 * (102 + 838860.0 / 2097151) / 64);
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(1, noLow), 35.0 * (102 + 838860.0 / 2097151) / 64);
  // A path index outside 0..2 falls back to the reference of path 0.
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(7, noLow), s.RegsToFrequency(0, noLow));
}

// The last argument of TuneSignal is a deviation of the reference in MHz. The request is scaled by
// (reference + deviation) / reference before the signal channel tunes it, so the channel called
// directly with the scaled value must give the same record.
TEST(SynthGorsa, ReferenceOffsetCorrectsTheSignalFrequency) {
  TSynthGorsa s;
  TStwFields a, b;
  EXPECT_TRUE(s.TuneSignal(0, 0, 1234.5678, a, 0.0));
  EXPECT_TRUE(s.SignalChannel.Tune(0, 0, b, 1234.5678));
  EXPECT_EQ(a, b);
  // 0.0002 / 40 is 5e-6, so the tuned frequency moves up by about 0.0062 MHz, hundreds of steps
  // and far beyond the rounding of the fraction.
  EXPECT_TRUE(s.TuneSignal(0, 0, 1234.5678, a, 0.0002));
  EXPECT_TRUE(s.SignalChannel.Tune(0, 0, b, 1234.5678 * 40.0002 / 40.0));
  EXPECT_EQ(a, b);
  EXPECT_NEAR(s.RegsToFrequency(0, a), 1234.5678 * 40.0002 / 40.0, 1.9088e-5);
  // On path 1 the offset is taken relative to 35 MHz.
  EXPECT_TRUE(s.TuneSignal(1, 0, 1234.5678, a, 0.0002));
  EXPECT_TRUE(s.SignalChannel.Tune(1, 0, b, 1234.5678 * 35.0002 / 35.0));
  EXPECT_EQ(a, b);
  // A missing deviation isn't taken as zero: the tune fails and clears the record that the
  // previous call had filled.
  EXPECT_FALSE(s.TuneSignal(0, 0, 1234.5678, a, kNoData));
  EXPECT_EQ(a, TStwFields{});
}

// Kinds 5 and 6 use one common IF whatever the path, while kind 7 has an IF for each path. The
// kind is read at the call, so one synthesizer object serves the whole test.
TEST(SynthGorsa, IFFollowsModelKind) {
  TDeviceOfKind device(5);
  TSynthGorsa s;
  for (int kind : {5, 6}) {
    device.SetKind(kind);
    for (int i : {0, 1, 2, 5}) EXPECT_EQ(s.GetIF(i), 0.34103410341) << kind << " " << i;
  }
  device.SetKind(7);
  EXPECT_EQ(s.GetIF(0), 0.342979635584);
  EXPECT_EQ(s.GetIF(1), 0.32032032);
  EXPECT_EQ(s.GetIF(2), 0.343347639458);
  // With kind 7, indexes beyond either end of the table take the entry of path 0.
  EXPECT_EQ(s.GetIF(5), 0.342979635584);
  EXPECT_EQ(s.GetIF(-1), 0.342979635584);
}

TEST(SynthGorsa, ReferenceAndStep) {
  TSynthGorsa s;
  EXPECT_EQ(s.GetReference(0), 40.0);
  EXPECT_EQ(s.GetReference(1), 35.0);
  EXPECT_EQ(s.GetReference(2), 40.029556325504);
  EXPECT_EQ(s.GetReference(3), 40.0);
  EXPECT_EQ(s.GetReference(-1), 40.0);
  EXPECT_EQ(s.GetFreqStep(46.875), 2.99e-7);
  // One fraction unit at D 0 is reference / 2097151, at most 1.90876e-5 for the 40.0296 MHz
  // reference, so 1.9088e-5 covers the three default paths. The low path value is about 1/64 of
  // it, and 46.875 itself still gets that finer step.
  EXPECT_EQ(s.GetFreqStep(46.876), 1.9088e-5);
  EXPECT_EQ(s.GetFreqStep(1.0), 2.99e-7);
}

TEST(SynthGorsa, HeterodyneTuneLowPathAndDivider) {
  TDeviceOfKind device(7);
  TSynthGorsa s;
  TStwFields out;
  // Below IF + switch frequency the heterodyne takes the x64 path; its
  // divider target is 6000 + IF, and no VCO lowering applies.
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 47.2, out));
  EXPECT_EQ(out.LowBand, 1);
  EXPECT_EQ(out.Tripler, 1);
  EXPECT_EQ(out.DividerExp, 0);  // log2(6000.343 / 3020.8) < 1
  EXPECT_NEAR(s.RegsToFrequency(0, out), 47.2, 3e-5);
  // The switch lies at 46.875 + 0.34298 = 47.218 MHz, so 47.23 is tuned directly. 6000.343 / 47.23
  // = 127.04 has a log2 just under 7, hence D 6.
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 47.23, out));
  EXPECT_EQ(out.LowBand, 0);
  EXPECT_EQ(out.DividerExp, 6);
  // A heterodyne on an exact multiple stays there (FRAC 0).
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 5120.0, out));
  // The signal channel would turn the same VCO into N 127 with Frac 2097150.
  EXPECT_EQ(out, Record(128, 0, 0, 0));
}

TEST(SynthGorsa, HeterodyneDividerFollowsSignalOrLowPath) {
  TDeviceOfKind device(7);
  TSynthGorsa s;
  TStwFields signal, out;
  // Signal 46.8 MHz: low path, D 1; the heterodyne at fs + IF picks its
  // own divider (0) with the target 6000 + IF.
  ASSERT_TRUE(s.TuneSignal(0, 0, 46.8, signal, 0.0));
  EXPECT_EQ(signal, Record(149, 1593834, 1, 1));
  // The two dividers differ because the frequencies straddle 3000 MHz after the x64 step: 46.8 x
  // 64 = 2995.2 still leaves room for a doubling below 6000, but 47.143 x 64 = 3017.15 doubled
  // would exceed 6000.343.
  EXPECT_TRUE(s.TuneHeterodyneDivider(0, 0, 46.8 + s.GetIF(0), signal, out));
  EXPECT_EQ(out, Record(75, 899190, 0, 1));
  // Above the low path the signal's divider is kept.
  ASSERT_TRUE(s.TuneSignal(0, 0, 1234.5678, signal, 0.0));
  EXPECT_TRUE(s.TuneHeterodyneDivider(0, 0, 1234.5678 + s.GetIF(0), signal, out));
  EXPECT_EQ(out.DividerExp, 2);
  EXPECT_EQ(out.LowBand, 0);
  EXPECT_NEAR(s.RegsToFrequency(0, out), 1234.5678 + s.GetIF(0), 1e-5);
  // A made-up signal record with D 0 is followed even at 1000 MHz.
  s.TuneHeterodyneDivider(0, 0, 1000.0 + s.GetIF(0), Record(0, 0, 0, 0), out);
  EXPECT_EQ(out.DividerExp, 0);
  // 1000.343 / 40 = 25.009, hence N 25. Chosen from the frequency itself, the divider would be 2
  // and N would be 100.
  EXPECT_EQ(out.N, 25);
}

// This refusal leaves the record as it was, unlike an unusable frequency, which zeroes it, or a
// missed tolerance, which leaves the computed values. Callers must go by the return value, not by
// the contents of the record.
TEST(SynthGorsa, TuneWithDividerOnSignalChannelRefusesAndWritesNothing) {
  TSynthGorsa s;
  TStwFields out = Record(5, 6, 1, 0);
  const TStwFields before = out;
  EXPECT_FALSE(s.SignalChannel.TuneWithDivider(0, 0, out, 1000.0, Record(100, 0, 2, 0)));
  EXPECT_EQ(out, before);
}

TEST(SynthGorsa, AcceptanceTolerances) {
  TDeviceOfKind device(7);
  TSynthGorsa s;
  TStwFields out;
  // Signal: one step. An 80 MHz reference leaves 4500.00003 MHz 2.05e-5 off.
  s.ReferenceFreq[0] = 80.0;
  // 4500.00003 / 80 gives a fraction of 524288.54 units, cut to 524288. The lost 0.54 of a 3.81e-5
  // unit exceeds the step of 1.9088e-5, which doesn't grow with the changed reference.
  EXPECT_FALSE(s.TuneSignal(0, 0, 4500.00003, out, 0.0));
  EXPECT_EQ(out, Record(56, 524288, 0, 0));
  s.ReferenceFreq[0] = 40.0;
  // Heterodyne Tune: three units; TuneWithDivider: one.
  s.IFAccuracy = 1e-9;
  // At D 2 the cut fraction leaves an error of about 2.5e-6, far above 3 x 1e-9, yet N is still
  // written.
  EXPECT_FALSE(s.TuneHeterodyne(0, 0, 1000.3, out));
  EXPECT_EQ(out.N, 100);
  s.IFAccuracy = 4e-6;  // 5000.0001 at D 0 is 4.6e-6 off: within 3 units, not 1
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 5000.0001, out));
  EXPECT_EQ(out.DividerExp, 0);
  EXPECT_FALSE(s.TuneHeterodyneDivider(0, 0, 5000.0001, Record(0, 0, 0, 0), out));
}

TEST(SynthGorsa, MeasureDelayFollowsModelKind) {
  TDeviceOfKind device(5);
  TSynthGorsa s;
  EXPECT_EQ(s.GetMeasureDelay(), 85);
  // Delays are limited to 0..327600 when stored. Kind 5 owns the Gorsa value; kinds 6 and 7 share
  // the Brenn value, so the zero stored under kind 6 is read back under kind 7.
  s.SetMeasureDelay(400000);
  EXPECT_EQ(s.GorsaMeasureDelay, 327600);
  EXPECT_EQ(s.BrennMeasureDelay, 80);
  device.SetKind(6);
  EXPECT_EQ(s.GetMeasureDelay(), 80);
  s.SetMeasureDelay(-3);
  EXPECT_EQ(s.BrennMeasureDelay, 0);
  device.SetKind(7);
  EXPECT_EQ(s.GetMeasureDelay(), 0);
  s.SetMeasureDelay(90);
  EXPECT_EQ(s.BrennMeasureDelay, 90);
  // Other kinds: the Gorsa delay is read, nothing is stored.
  device.SetKind(9);
  EXPECT_EQ(s.GetMeasureDelay(), 327600);
  s.SetMeasureDelay(5);
  EXPECT_EQ(s.GorsaMeasureDelay, 327600);
  EXPECT_EQ(s.BrennMeasureDelay, 90);
}

TEST(SynthGorsa, CheckLimits) {
  TDeviceOfKind device(5);
  TSynthGorsa s;
  s.ConstantCode = 200;
  s.LowPathFrequency = 0.5;
  s.MinFrequency = 0.01;
  s.MaxFrequency = 9000.0;
  // Each setting is clamped to its own range: ConstantCode 0..127, the switch frequency 1..3000,
  // the minimum from 0.1, the maximum up to 8000.
  s.CheckLimits();
  EXPECT_EQ(s.ConstantCode, 127);
  EXPECT_EQ(s.LowPathFrequency, 1.0);
  EXPECT_EQ(s.MinFrequency, 0.1);
  EXPECT_EQ(s.MaxFrequency, 8000.0);
  s.ConstantCode = -4;
  s.LowPathFrequency = 5000.0;
  s.CheckLimits();
  EXPECT_EQ(s.ConstantCode, 0);
  EXPECT_EQ(s.LowPathFrequency, 3000.0);
  // A stored delay out of range is clamped for the current kind only.
  s.GorsaMeasureDelay = 500000;
  s.BrennMeasureDelay = -1;
  s.CheckLimits();
  EXPECT_EQ(s.GorsaMeasureDelay, 327600);
  EXPECT_EQ(s.BrennMeasureDelay, -1);
  device.SetKind(7);
  s.CheckLimits();
  EXPECT_EQ(s.BrennMeasureDelay, 0);
}

TEST(SynthGorsa, UnusableFrequenciesFailWithAZeroedRecord) {
  TDeviceOfKind device(7);
  TSynthGorsa s;
  for (double f : {kNoData, kInfinity, -kInfinity, -1.0, 0.0, 1e300, 1e10}) {
    // The record is filled with nonzero values before each call, so leftovers of an earlier tuning
    // would show up in the comparison.
    TStwFields out = Record(9, 9, 3, 1);
    EXPECT_FALSE(s.TuneSignal(0, 0, f, out, 0.0)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    out = Record(9, 9, 3, 1);
    EXPECT_FALSE(s.TuneHeterodyne(0, 0, f, out)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    // Both LowBand values are tried, as the divider of the signal record is followed in one case
    // and chosen anew in the other.
    for (uint8_t low : {0, 1}) {
      out = Record(9, 9, 3, 1);
      EXPECT_FALSE(s.TuneHeterodyneDivider(0, 0, f, Record(100, 0, 1, low), out)) << f;
      EXPECT_EQ(out, TStwFields{}) << f;
    }
  }
  TStwFields out = Record(9, 9, 3, 0);
  // Here the frequency is usable and the signal record is the cause: a divider of 9 is refused and
  // the result zeroed.
  EXPECT_FALSE(s.TuneHeterodyneDivider(0, 0, 1000.0, Record(100, 0, 9, 0), out));
  EXPECT_EQ(out, TStwFields{});
}

// A null Device is treated like an unlisted kind for the delay, which is read from the Gorsa value
// and not stored, and like kind 7 for the IF. Keep to EXPECT in this test, since a failed ASSERT
// would return before Device is restored.
TEST(SynthGorsa, WithoutDeviceModuleThePerPathIFsApply) {
  TDevice* saved = Device;
  Device = nullptr;
  TSynthGorsa s;
  EXPECT_EQ(s.GetIF(1), 0.32032032);
  EXPECT_EQ(s.GetMeasureDelay(), 85);
  s.SetMeasureDelay(1);
  EXPECT_EQ(s.GorsaMeasureDelay, 85);
  Device = saved;
}

}  // namespace
