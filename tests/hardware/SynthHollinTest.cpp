// Tune steps, thresholds, limits and defaults of the first-version Hollin
// synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/SynthezHollin.h"
#include "core/NoData.h"

namespace {

// The snapped value of 6000 at 38.4 MHz: (6000 - 38.4) x 54613.28125 = 325582537.5 rounds up to
// 325582538, half a grid step of 1.831e-5 above 6000.
constexpr double kSnapped6000 = 6000.000009155282;

// The fraction modulus is 2097150 here, so one unit at D 0 is 38.4 / 2097150 = 1.831e-5 MHz. The
// tripler argument fills both flag bytes, as TuneSignal does.
TStwFields Record(int32_t n, int32_t frac, int32_t d, uint8_t tripler) {
  TStwFields r;
  r.RefDivider = 1;
  r.N = n;
  r.Frac = frac;
  r.Mod = 2097150;
  r.DividerExp = d;
  r.LowBand = tripler;
  r.Tripler = tripler;
  return r;
}

TEST(SynthHollin, DefaultsAfterConstruction) {
  TSynthHollin s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, 38.4);
  EXPECT_EQ(s.IntermedFreq[0], 0.3490909091);
  EXPECT_EQ(s.IntermedFreq[1], 0.2980044346);
  EXPECT_EQ(s.MeasureDelay, 100);
  EXPECT_EQ(s.BackScanDelay, 1000);
  EXPECT_EQ(s.MinFrequency, 46.875);
  EXPECT_EQ(s.MaxFrequency, 18000.0);
  // Construction already snaps the threshold, so code that compares with it must not assume a
  // round 6000.
  EXPECT_DOUBLE_EQ(s.Multiplier3x, kSnapped6000);
  EXPECT_GT(s.Multiplier3x, 6000.0);
  EXPECT_EQ(s.ConstantCode, 1720);
  EXPECT_EQ(s.UpCode, 3600);
  EXPECT_EQ(s.DownCode, 1720);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_EQ(s.SignalChannel.Kind, 0);
  EXPECT_EQ(s.HeterChannel.Kind, 1);
  // Each channel points back to the synthesizer that holds it, and Kind tells the signal channel
  // (0) from the heterodyne channel (1).
  EXPECT_EQ(s.SignalChannel.Owner, &s);
  EXPECT_EQ(s.HeterChannel.Owner, &s);
}

TEST(SynthHollin, DefaultRegisterMaps) {
  TSynthHollin s;
  const TStwRegMap signal = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20078B0D,
                             0x28000000, 0x3400009A, 0x39800000, 0x44000003};
  // This map differs from the signal map in words 1 and 4.
  const TStwRegMap heter = {0x0320004E, 0x08040000, 0x101FFFFE, 0x18000001, 0x23878B0D,
                            0x28000000, 0x3400009A, 0x39800000, 0x44000003};
  TStwRegMap out{};
  s.GetSignalRegMap(out);
  EXPECT_EQ(out, signal);
  s.GetHeterRegMap(out);
  EXPECT_EQ(out, heter);
}

TEST(SynthHollin, SetDefaultsRestoresEverySetting) {
  TSynthHollin s;
  s.ReferenceFreq = 10.0;
  s.IntermedFreq = {1.0, 2.0};
  s.Multiplier3x = 100.0;
  s.ConstantCode = 5;
  s.LevelMode = TStwLevelMode::DacRamp;
  s.SignalRegMap[3] = 0;
  s.HeterRegMap[8] = 1;
  s.MeasureDelay = 1;
  s.SetDefaults();
  // A fresh object serves as the yardstick, whose literal values the two tests above pin down.
  // Unlike the Gorsa class, this one gets its ConstantCode back too.
  TSynthHollin fresh;
  EXPECT_EQ(s.ReferenceFreq, fresh.ReferenceFreq);
  EXPECT_EQ(s.IntermedFreq, fresh.IntermedFreq);
  EXPECT_EQ(s.Multiplier3x, fresh.Multiplier3x);
  EXPECT_EQ(s.ConstantCode, fresh.ConstantCode);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_EQ(s.SignalRegMap, fresh.SignalRegMap);
  EXPECT_EQ(s.HeterRegMap, fresh.HeterRegMap);
  EXPECT_EQ(s.MeasureDelay, 100);
}

TEST(SynthHollin, SignalTuneGoldenTable) {
  struct {
    double f;
    TStwFields r;
    // The frequency read back from the registers. It lies below f in each row because the fraction
    // is cut: 1234.5678 x 4 / 38.4 leaves 1259993.93 units, and the lost 0.93 unit is 4.28e-6 MHz
    // after division by 4.
    double produced;
  } cases[] = {
      {1234.5678, Record(128, 1259993, 2, 0), 1234.5677957227665},
      // log2(6000 / 46.875) = 7 is clamped to 6: VCO 3000 MHz.
      {46.875, Record(78, 262143, 6, 0), 46.87499978542307},
      // Just below the snapped threshold: no tripler.
      {6000.0, Record(156, 524287, 0, 0), 5999.999990844718},
      // Tripled: tuned at 4115.226 MHz, RegsToFrequency multiplies by 3.
      {12345.678, Record(107, 350944, 0, 1), 12345.677948072385},
  };
  TSynthHollin s;
  for (const auto& c : cases) {
    TStwFields out;
    EXPECT_TRUE(s.TuneSignal(out, c.f)) << c.f;
    EXPECT_EQ(out, c.r) << c.f;
    // Compared to double precision, so this pins the formula itself and not just its closeness to
    // the request.
    EXPECT_DOUBLE_EQ(s.RegsToFrequency(out), c.produced) << c.f;
  }
}

TEST(SynthHollin, SignalTriplerStartsStrictlyAboveSnappedThreshold) {
  TSynthHollin s;
  TStwFields out;
  EXPECT_TRUE(s.TuneSignal(out, s.Multiplier3x));
  EXPECT_EQ(out.Tripler, 0);
  // The next double above the threshold, the smallest change that can switch the tripler on.
  EXPECT_TRUE(s.TuneSignal(out, std::nextafter(s.Multiplier3x, 1e9)));
  EXPECT_EQ(out.Tripler, 1);
  EXPECT_EQ(out.LowBand, 1);  // the tripler decision goes into both bytes
  // A third of the threshold is 2000 MHz, and 6000 / 2000 = 3 has a log2 of 1.58, so D 1 puts the
  // VCO at 4000 MHz.
  EXPECT_EQ(out.DividerExp, 1);
  EXPECT_EQ(out.HalfStep, 0);
}

TEST(SynthHollin, SignalVcoStaysWithin3000To6000) {
  TSynthHollin s;
  for (int k = 0; k <= 2000; ++k) {
    // Geometric steps cover the seven octaves from 46.875 to 6000 MHz evenly, so each divider gets
    // its share of points; k = 1000 gives about 530.3 MHz. The sweep ends below the tripler
    // threshold, so the VCO needs no factor 3.
    const double f = 46.875 * std::pow(6000.0 / 46.875, k / 2000.0);
    TStwFields out;
    ASSERT_TRUE(s.TuneSignal(out, f)) << f;
    const double vco = s.RegsToFrequency(out) * std::ldexp(1.0, out.DividerExp);
    // Cutting the fraction can put the VCO up to one unit, 1.831e-5, below 3000 MHz. It never
    // raises it, so the upper bound needs no allowance.
    EXPECT_GE(vco, 3000.0 - 2e-5) << f;
    EXPECT_LE(vco, 6000.0) << f;
  }
}

TEST(SynthHollin, HeterodyneAboveThresholdIsTunedAtAThirdWithoutFlag) {
  TSynthHollin s;
  TStwFields out;
  // IntermedFreq[0] + Multiplier3x + step / 2 = 6000.349109...
  EXPECT_TRUE(s.TuneHeterodyne(out, 6000.35, 6000.0));
  // 6000.35 / 3 = 2000.117, doubled by D 1 to 4000.23, and divided by 38.4 gives 104.17. The flags
  // stay 0, so the record alone doesn't tell that a third was tuned, and RegsToFrequency returns
  // the third.
  EXPECT_EQ(out, Record(104, 362268, 1, 0));
  EXPECT_NEAR(s.RegsToFrequency(out), 6000.35 / 3, 3e-5);
  EXPECT_TRUE(s.TuneHeterodyne(out, 6000.349, 6000.0));
  EXPECT_EQ(out, Record(156, 543347, 0, 0));
}

// The receiver frequency is never tuned here. It picks the step, and half of that step shifts the
// threshold, so the same 6000.34912 falls on either side of it. D 1 marks the divided result, D 0
// the undivided one.
TEST(SynthHollin, HeterodyneThresholdWidensWithStepOfReceiverFrequency) {
  TSynthHollin s;
  TStwFields out;
  // fRecv below the threshold: half of 1.832e-5 -> 6000.3491092...
  EXPECT_TRUE(s.TuneHeterodyne(out, 6000.34912, 100.0));
  EXPECT_EQ(out, Record(104, 362236, 1, 0));
  // fRecv above: half of 5.494e-5 -> 6000.3491366..., not divided.
  EXPECT_TRUE(s.TuneHeterodyne(out, 6000.34912, 7000.0));
  EXPECT_EQ(out, Record(156, 543354, 0, 0));
}

TEST(SynthHollin, HeterodyneDividerKeepsSignalDividerAndMultiplier) {
  TSynthHollin s;
  TStwFields signal;
  ASSERT_TRUE(s.TuneSignal(signal, 12345.678));
  TStwFields out;
  const double fHet = 12345.678 + s.GetIF(0);
  // The result is not checked: at D 0 one fraction unit is 1.83e-5, coarser than the IFAccuracy of
  // 1e-5, so acceptance depends on where the cut falls. The divider and the frequency must be
  // right in any case.
  s.TuneHeterodyneDivider(out, fHet, signal);
  EXPECT_EQ(out.DividerExp, signal.DividerExp);
  EXPECT_EQ(out.Tripler, 0);
  EXPECT_EQ(out.LowBand, 0);
  EXPECT_NEAR(s.RegsToFrequency(out), fHet / 3, 2e-5);

  // A tripled record with D 0 at 7000 MHz: the divider stays 0 although 1
  // would bring the VCO into 3000..6000 MHz; the one-unit tolerance is not
  // met at that VCO.
  TStwFields handMade = Record(0, 0, 0, 1);
  EXPECT_FALSE(s.TuneHeterodyneDivider(out, 7000.0, handMade));
  // 7000 / 3 / 38.4 = 60.7639, a fraction of 1601989.58 units. The 0.58 that is cut is 1.07e-5
  // MHz, just over the 1e-5 allowed.
  EXPECT_EQ(out, Record(60, 1601989, 0, 0));
  // Without the flag fHet is not divided.
  ASSERT_TRUE(s.TuneSignal(signal, 1234.5678));
  // With D 2 one fraction unit shrinks to 4.6e-6 MHz, so the cut stays within one IFAccuracy
  // wherever it falls.
  EXPECT_TRUE(s.TuneHeterodyneDivider(out, 1234.5678 + s.GetIF(0), signal));
  EXPECT_EQ(out.DividerExp, 2);
  EXPECT_NEAR(s.RegsToFrequency(out), 1234.5678 + s.GetIF(0), 1e-5);
}

TEST(SynthHollin, AcceptanceTolerances) {
  TSynthHollin s;
  TStwFields out;
  // The heterodyne Tune allows 3 x IFAccuracy; TuneWithDivider one unit.
  s.IFAccuracy = 1e-9;
  EXPECT_FALSE(s.TuneHeterodyne(out, 1000.3, 1000.0));
  EXPECT_EQ(out.N, 104);  // the record is written even when refused
  s.IFAccuracy = 1e-5;
  EXPECT_TRUE(s.TuneHeterodyne(out, 1000.3, 1000.0));
  // A 1 MHz reference makes the fraction grid coarse enough to fail the
  // signal's one-step test at D 0.
  s.ReferenceFreq = 1000.0;
  // 5000.1 / 1000 = 5.0001 leaves 209.7 fraction units, cut to 209. That is 3.4e-4 MHz off against
  // a fixed step of 1.832e-5, and the record is written all the same.
  EXPECT_FALSE(s.TuneSignal(out, 5000.1));
  EXPECT_EQ(out.N, 5);
}

TEST(SynthHollin, IFAndStep) {
  TSynthHollin s;
  EXPECT_EQ(s.GetIF(0), 0.3490909091);
  EXPECT_EQ(s.GetIF(1), 0.2980044346);
  // Indexes outside 0..1 take the first IF.
  EXPECT_EQ(s.GetIF(2), 0.3490909091);
  EXPECT_EQ(s.GetIF(-1), 0.3490909091);
  EXPECT_EQ(s.GetFreqStep(6000.0), 1.832e-5);
  EXPECT_EQ(s.GetFreqStep(s.Multiplier3x), 1.832e-5);
  // The step triples with the frequency multiplier: 3 x 38.4 / 2097150 = 5.493e-5. This input lies
  // less than 1e-6 above the snapped threshold, while the threshold itself still gets the smaller
  // step.
  EXPECT_EQ(s.GetFreqStep(6000.00001), 5.494e-5);
  EXPECT_EQ(s.GetFreqStep(kNoData), 1.832e-5);
}

TEST(SynthHollin, RegsToFrequencyFormula) {
  TSynthHollin s;
  TStwFields r = Record(100, 1048575, 1, 0);
  r.RefDivider = 2;
  r.HalfStep = 1;
  // HalfStep adds half of one fraction unit. Without it the value is 19.2 x 100.5 / 2 = 964.8 MHz.
  const double base = 38.4 / 2 * (100 + 1048575.0 / 2097150 + 1.0 / (2 * 2097150.0)) / 2;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(r), base);
  r.Tripler = 1;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(r), 3 * base);
  // Only the third byte counts for this class.
  r.Tripler = 0;
  r.LowBand = 1;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(r), base);
  // The record that a failed tune leaves behind can be read back and gives exactly 0.
  EXPECT_EQ(s.RegsToFrequency(TStwFields{}), 0.0);
}

TEST(SynthHollin, CheckLimitsClampsAndSnaps) {
  TSynthHollin s;
  s.Multiplier3x = 5.0;
  s.ConstantCode = -1;
  s.UpCode = 5000;
  s.DownCode = 4095;
  s.MinFrequency = 5.0;
  s.MaxFrequency = 30000.0;
  s.MeasureDelay = -7;
  s.BackScanDelay = 400000;
  s.CheckLimits();
  // The clamp to 10 comes first, then the snap: (10 - 38.4) x 54613.28125 = -1551017.19 rounds to
  // -1551017, which is 3.43e-6 above 10.
  EXPECT_DOUBLE_EQ(s.Multiplier3x, 10.000003433230809);
  EXPECT_EQ(s.ConstantCode, 0);
  EXPECT_EQ(s.UpCode, 4095);
  EXPECT_EQ(s.DownCode, 4095);
  EXPECT_EQ(s.MinFrequency, 10.0);
  EXPECT_EQ(s.MaxFrequency, 20000.0);
  EXPECT_EQ(s.MeasureDelay, 0);
  EXPECT_EQ(s.BackScanDelay, 327600);

  s.ConstantCode = 5000;
  s.Multiplier3x = 30000.0;
  s.MinFrequency = 15000.0;  // not ordered against the maximum
  s.MaxFrequency = 12000.0;
  s.CheckLimits();
  EXPECT_EQ(s.ConstantCode, 4095);
  // Clamped to 18000 first, then snapped to half a grid step below it, so a snapped threshold can
  // lie on either side of a round limit.
  EXPECT_DOUBLE_EQ(s.Multiplier3x, 17999.99999084472);
  EXPECT_EQ(s.MinFrequency, 15000.0);
  EXPECT_EQ(s.MaxFrequency, 12000.0);

  // A missing value ends at the lower limit, 10, and the threshold is then snapped like any other.
  s.Multiplier3x = kNoData;
  s.MaxFrequency = kNoData;
  s.CheckLimits();
  EXPECT_DOUBLE_EQ(s.Multiplier3x, 10.000003433230809);
  EXPECT_EQ(s.MaxFrequency, 10.0);
}

TEST(SynthHollin, SnapUsesFixedFactorsWhateverTheReference) {
  // The factors belong to 38.4 MHz; only the offset follows ReferenceFreq.
  EXPECT_DOUBLE_EQ(TSynthHollin::SnapToGrid(6000.0, 38.4), kSnapped6000);
  const double snapped = TSynthHollin::SnapToGrid(6000.0, 40.0);
  // 54613.28125 is 2097150 / 38.4 and the second factor its inverse. With 40 as offset, 5960 x
  // 54613.28125 = 325495156.25 rounds down, so the result is a quarter step below 6000, not half a
  // step above.
  EXPECT_DOUBLE_EQ(snapped, std::floor((6000.0 - 40.0) * 54613.28125 + 0.5) * 1.831056433731493e-05 + 40.0);
}

TEST(SynthHollin, UnusableFrequenciesFailWithAZeroedRecord) {
  TSynthHollin s;
  for (double f : {kNoData, kInfinity, -kInfinity, -1.0, 0.0, 1e300, 1e10}) {
    // Filled with nonzero values before each call, so that the comparison proves the record was
    // cleared and not merely left alone.
    TStwFields out = Record(9, 9, 3, 1);
    EXPECT_FALSE(s.TuneSignal(out, f)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    out = Record(9, 9, 3, 1);
    EXPECT_FALSE(s.TuneHeterodyne(out, f, 1000.0)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    out = Record(9, 9, 3, 1);
    EXPECT_FALSE(s.TuneHeterodyneDivider(out, f, Record(100, 0, 1, 0))) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
  }
  // A receiver frequency that is not a number only picks the smaller step.
  TStwFields out;
  // Comparing such a value with the threshold is false, so the tuning goes on as for a receiver
  // frequency below it.
  EXPECT_TRUE(s.TuneHeterodyne(out, 1000.3, kNoData));
}

TEST(SynthHollin, DamagedSignalDividerIsNotFollowed) {
  TSynthHollin s;
  // The dividers tuned above stay within 0..6, so -1 and 7 are the nearest values outside on
  // either side; the others are extremes. The frequency is usable, so the divider alone causes the
  // refusal.
  for (int32_t d : {-1, 7, 1000, std::numeric_limits<int32_t>::min()}) {
    TStwFields out = Record(9, 9, 3, 0);
    EXPECT_FALSE(s.TuneHeterodyneDivider(out, 1000.0, Record(100, 0, d, 0))) << d;
    EXPECT_EQ(out, TStwFields{}) << d;
  }
}

}  // namespace
