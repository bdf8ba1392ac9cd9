// Tune steps, low path and tripler, ST4 band words and limits of the
// second-version Hollin and Estrel synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/DeviceDM.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezIvrel.h"
#include "core/NoData.h"

namespace {


// Tunes a TSynthIvrel to chosen frequencies and compares the register record, and the frequency
// read back from it, with worked values. A tune call fills a TStwFields, the helper here builds
// the expected one, and RegsToFrequency turns a record into MHz again. TuneHeterodyneDivider also
// takes a signal record, so some tests tune the signal first and pass the result on. Each test
// makes its own synthesizer; the global Device pointer is shared, and a test that redirects it to
// a local object puts it back at the end.
TStwFields Record(int32_t n, int32_t frac, int32_t d, uint8_t low, uint8_t tripler) {
  TStwFields r;
  r.RefDivider = 1;
  r.N = n;
  r.Frac = frac;
  r.Mod = 0x1FFFFF;
  r.DividerExp = d;
  r.LowBand = low;
  r.Tripler = tripler;
  return r;
}

TEST(SynthIvrel, DefaultsAfterConstruction) {
  TSynthIvrel s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, (std::array<double, 3>{40.0, 35.0, 40.029556325504}));
  EXPECT_EQ(s.IntermedFreq, (std::array<double, 3>{0.342979635584, 0.32032032, 0.343347639458}));
  EXPECT_EQ(s.MeasureDelay, 80);
  EXPECT_EQ(s.SwitchDelay, 100);
  EXPECT_EQ(s.MinFrequency, 1.0);
  EXPECT_EQ(s.MaxFrequency, 18000.0);
  EXPECT_EQ(s.LowPathFrequency, 46.875);
  EXPECT_EQ(s.Multiplier3x, 6000.0);
  EXPECT_EQ(s.ConstantCode, 1728);
  EXPECT_EQ(s.UpCode, 3600);
  EXPECT_EQ(s.DownCode, 504);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_EQ(s.ST4BandWords, (std::array<uint32_t, 3>{0x00800000, 0x01000000, 0x01800000}));
  const TStwRegMap map = {0x0320004E, 0x09040000, 0x101FFFFE, 0x18000001, 0x20432B0D,
                          0x28000000, 0x340000A0, 0x39800000, 0x44000001};
  TStwRegMap out{};
  s.GetSignalRegMap(out);
  EXPECT_EQ(out, map);
  s.GetHeterRegMap(out);
  EXPECT_EQ(out, map);
}

TEST(SynthIvrel, SetDefaultsRestoresBandWordsAndMode) {
  TSynthIvrel s;
  s.ST4BandWords = {0, 0, 0};
  s.LevelMode = TStwLevelMode::DacMeandr;
  s.Multiplier3x = 7000.0;
  s.ConstantCode = 1;
  s.SetDefaults();
  EXPECT_EQ(s.ST4BandWords, TSynthIvrel::kDefaultST4BandWords);
  EXPECT_EQ(s.LevelMode, TStwLevelMode::Standard);
  EXPECT_EQ(s.Multiplier3x, 6000.0);
  EXPECT_EQ(s.ConstantCode, 1728);
}

// At 1 MHz the low path (x64) and D 6 (x64) put the VCO at 4096; 4096 / 40 = 102.4, hence N 102
// and Frac 0.4 x 2097151 cut to 838860. At 7000 the chain runs at a third, 2333.33, and D 1 makes
// that 4666.67 / 40 = 116.667. Lowered means one Frac unit below the whole multiple: 149 + 2097150
// / 2097151.
TEST(SynthIvrel, SignalTuneGoldenTable) {
  struct {
    double f;
    TStwFields r;
    double produced;
  } cases[] = {
      {1.0, Record(102, 838860, 6, 1, 0), 0.999999998137354},
      // Not tripled (strict >); VCO 6000 = 150 x 40 is lowered.
      {6000.0, Record(149, 2097150, 0, 0, 0), 5999.999980926505},
      {7000.0, Record(116, 1398100, 1, 0, 1), 6999.999980926505},
      // Tripled to exactly 6000: lowered as well.
      {18000.0, Record(149, 2097150, 0, 0, 1), 17999.999942779512},
  };
  TSynthIvrel s;
  for (const auto& c : cases) {
    TStwFields out;
    EXPECT_TRUE(s.TuneSignal(0, 0, c.f, out, 0.0)) << c.f;
    EXPECT_EQ(out, c.r) << c.f;
    EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, out), c.produced) << c.f;
  }
}

TEST(SynthIvrel, RegsToFrequencyReadsBothFlagBytes) {
  TSynthIvrel s;
  TStwFields r = Record(116, 1398100, 1, 0, 0);
  const double base = 40.0 * (116 + 1398100.0 / 2097151) / 2;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, r), base);
  r.Tripler = 1;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, r), 3 * base);
  r.LowBand = 1;  // the low path is checked first
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(0, r), base / 64);
  r.Tripler = 0;
  EXPECT_DOUBLE_EQ(s.RegsToFrequency(2, r), 40.029556325504 * (116 + 1398100.0 / 2097151) / 2 / 64);
  EXPECT_EQ(s.RegsToFrequency(0, TStwFields{}), 0.0);
}

TEST(SynthIvrel, AcceptsSignalWithinTwoStepsWhereGorsaRefuses) {
  TDevice device;
  device.ModelIndex = 7;
  TDevice* saved = Device;
  // The checks below are EXPECT, which lets the test run on after a failure; an ASSERT would
  // return before Device is restored and leave it pointing at this local object.
  Device = &device;
  // An 80 MHz reference leaves 4500.00003 MHz 2.05e-5 off: more than one
  // step of 1.9088e-5, less than two.
  TSynthIvrel ivrel;
  TSynthGorsa gorsa;
  // At 40 MHz one Frac unit is 1.9073e-5 MHz, so truncation could not cost a whole step of
  // 1.9088e-5. Doubling the reference doubles the unit but not the step; 4500.00003 / 80 then
  // loses 0.54 of a unit.
  ivrel.ReferenceFreq[0] = 80.0;
  gorsa.ReferenceFreq[0] = 80.0;
  TStwFields a, b;
  EXPECT_TRUE(ivrel.TuneSignal(0, 0, 4500.00003, a, 0.0));
  EXPECT_FALSE(gorsa.TuneSignal(0, 0, 4500.00003, b, 0.0));
  EXPECT_EQ(a, b);
  const double error = std::fabs(ivrel.RegsToFrequency(0, a) - 4500.00003);
  EXPECT_GT(error, ivrel.GetFreqStep(4500.00003));
  EXPECT_LT(error, 2 * ivrel.GetFreqStep(4500.00003));
  Device = saved;
}

// Above the edge the heterodyne is tuned to f / 3 while the Tripler byte stays 0, so
// RegsToFrequency reports the third, 2333.4477 for 7000.343, and not f.
TEST(SynthIvrel, HeterodyneTuneAboveMultiplierEdgeIsAThirdWithoutFlag) {
  TSynthIvrel s;
  TStwFields out;
  // Edge: IF(i) + Multiplier3x.
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 7000.342979635584, out));
  EXPECT_EQ(out, Record(116, 1410088, 1, 0, 0));
  EXPECT_NEAR(s.RegsToFrequency(0, out), 7000.342979635584 / 3, 3e-5);
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 6000.34, out));
  EXPECT_EQ(out.DividerExp, 0);
  EXPECT_EQ(out.N, 150);
  EXPECT_EQ(out.Tripler, 0);
  // On IF path 1 the edge moves to 6000.32032032.
  EXPECT_TRUE(s.TuneHeterodyne(0, 1, 6000.33, out));
  EXPECT_NEAR(s.RegsToFrequency(0, out), 6000.33 / 3, 3e-5);
  // Below IF + switch frequency: the x64 path, compared at f itself.
  EXPECT_TRUE(s.TuneHeterodyne(0, 0, 47.2, out));
  EXPECT_EQ(out.LowBand, 1);
  EXPECT_EQ(out.Tripler, 0);
  EXPECT_NEAR(s.RegsToFrequency(0, out), 47.2, 3e-5);
}

TEST(SynthIvrel, HeterodyneDividerWithLowSignalComputesOwnDivider) {
  TSynthIvrel s;
  TStwFields signal, out;
  // 46.8 x 64 = 2995.2 goes into 6000 slightly more than twice, so D is 1 and N comes from 5990.4
  // / 40 = 149.76.
  ASSERT_TRUE(s.TuneSignal(0, 0, 46.8, signal, 0.0));
  EXPECT_EQ(signal, Record(149, 1593834, 1, 1, 0));
  // log2((IF + 6000) / (64 x fHet)) < 1: D 0, not the signal's 1.
  EXPECT_TRUE(s.TuneHeterodyneDivider(0, 0, 46.8 + s.GetIF(0), signal, out));
  // 47.143 x 64 = 3017.15 goes into 6000.343 only 1.989 times, so D is 0 and N comes from 3017.15
  // / 40 = 75.43.
  EXPECT_EQ(out, Record(75, 899190, 0, 1, 0));
}

// A tripled signal hands on its divider exponent and sends the heterodyne to a third: 2 x
// 2333.4477 / 40 = 116.672, the same record that TuneHeterodyne finds by itself.
TEST(SynthIvrel, HeterodyneDividerWithTripledSignalKeepsDivider) {
  TSynthIvrel s;
  TStwFields signal, out;
  ASSERT_TRUE(s.TuneSignal(0, 0, 7000.0, signal, 0.0));
  EXPECT_TRUE(s.TuneHeterodyneDivider(0, 0, 7000.342979635584, signal, out));
  EXPECT_EQ(out, Record(116, 1410088, 1, 0, 0));
  // A tripled record with D 0: fHet / 3 at D 0 although 1 would fit.
  s.TuneHeterodyneDivider(0, 0, 7000.0, Record(0, 0, 0, 0, 1), out);
  EXPECT_EQ(out.DividerExp, 0);
  EXPECT_EQ(out.N, 58);
  EXPECT_EQ(out.Tripler, 0);
}

// The allowed difference is three times IFAccuracy here and one time in Gorsa. 5000.000110626 / 40
// needs 5.8 Frac units and gets 5; the lost 0.8 x 1.907e-5 is the error of 1.53e-5.
TEST(SynthIvrel, HeterodyneDividerAllowsThreeUnits) {
  TDevice device;
  device.ModelIndex = 7;
  TDevice* saved = Device;
  Device = &device;
  TSynthIvrel ivrel;
  TSynthGorsa gorsa;
  TStwFields a, b;
  // 5000.000110626 at D 0 on 40 MHz comes out 1.53e-5 off: one unit
  // (Gorsa) refuses it, three units accept.
  EXPECT_TRUE(ivrel.TuneHeterodyneDivider(0, 0, 5000.000110626, Record(0, 0, 0, 0, 0), a));
  EXPECT_FALSE(gorsa.TuneHeterodyneDivider(0, 0, 5000.000110626, Record(0, 0, 0, 0, 0), b));
  EXPECT_EQ(a, Record(125, 5, 0, 0, 0));
  EXPECT_EQ(b, a);
  // Three times 5e-6 is 1.5e-5, just under the error of 1.526e-5. The record is still written;
  // only the result turns false.
  ivrel.IFAccuracy = 5e-6;
  EXPECT_FALSE(ivrel.TuneHeterodyneDivider(0, 0, 5000.000110626, Record(0, 0, 0, 0, 0), a));
  EXPECT_EQ(a.N, 125);
  Device = saved;
}

// Unlike an unusable frequency, which zeroes the record, this refusal leaves it as it was; the
// pre-filled values would show a write.
TEST(SynthIvrel, TuneWithDividerOnSignalChannelRefusesAndWritesNothing) {
  TSynthIvrel s;
  TStwFields out = Record(5, 6, 1, 0, 1);
  const TStwFields before = out;
  EXPECT_FALSE(s.SignalChannel.TuneWithDivider(0, 0, out, 1000.0, Record(100, 0, 2, 0, 0)));
  EXPECT_EQ(out, before);
}

TEST(SynthIvrel, PathsStepAndIF) {
  TDevice device;
  device.ModelIndex = 5;  // no dependence on the model kind
  TDevice* saved = Device;
  Device = &device;
  TSynthIvrel s;
  EXPECT_EQ(s.GetIF(0), 0.342979635584);
  EXPECT_EQ(s.GetIF(1), 0.32032032);
  EXPECT_EQ(s.GetIF(2), 0.343347639458);
  EXPECT_EQ(s.GetIF(3), 0.342979635584);
  EXPECT_EQ(s.GetReference(2), 40.029556325504);
  EXPECT_EQ(s.GetReference(-1), 40.0);
  // Both edges belong to the range below them. Each step lies just above one Frac unit at the
  // output, for instance 1.9088e-5 against 40 / 2097151 = 1.9073e-5, so truncation alone stays
  // within a step.
  EXPECT_EQ(s.GetFreqStep(6000.0), 1.9088e-5);
  EXPECT_EQ(s.GetFreqStep(6000.001), 5.727e-5);
  EXPECT_EQ(s.GetFreqStep(46.875), 2.99e-7);
  EXPECT_EQ(s.GetFreqStep(46.876), 1.9088e-5);
  Device = saved;
}

// The band word is combined with 0x20432B0D; 0x00800000 makes it 0x20C32B0D. A band includes its
// start, and the outer edges match with a relative tolerance: 3000 less 5e-13 is in, 2999.99999 is
// out, and 6000 still belongs to the last band.
TEST(SynthIvrel, ST4WordPerBand) {
  TSynthIvrel s;
  struct {
    double f;
    uint32_t word;
  } cases[] = {
      {2999.9, 0x20432B0D},         {3000.0, 0x20C32B0D},       {3000.0 * (1 - 5e-13), 0x20C32B0D},
      {2999.99999, 0x20432B0D},     {3500.0, 0x20C32B0D},       {4000.0, 0x21432B0D},
      {4999.999, 0x21432B0D},       {5000.0, 0x21C32B0D},       {5999.9, 0x21C32B0D},
      {6000.0, 0x21C32B0D},         {6000.0 * (1 + 5e-13), 0x21C32B0D}, {6000.1, 0x20432B0D},
      {1.0, 0x20432B0D},            {kNoData, 0x20432B0D},         {kInfinity, 0x20432B0D},
  };
  for (const auto& c : cases) EXPECT_EQ(s.GetReg4ForFreq(c.f), c.word) << c.f;
}

TEST(SynthIvrel, ST4WordUsesOnlyBandBitsAndTheSignalMapOutsideBands) {
  TSynthIvrel s;
  // Of an all-ones word only bits 23 to 25 (0x03800000) get through, so a band setting cannot
  // alter the other bits of the register.
  s.ST4BandWords[0] = 0xFFFFFFFF;
  s.ST4BandWords[1] = 0;
  // Used only outside the bands: at 4500 a band word of 0 still yields 0x20432B0D and not this
  // value.
  s.SignalRegMap[4] = 0x20000001;
  EXPECT_EQ(s.GetReg4ForFreq(3500.0), 0x23C32B0Du);
  EXPECT_EQ(s.GetReg4ForFreq(4500.0), 0x20432B0Du);
  EXPECT_EQ(s.GetReg4ForFreq(7000.0), 0x20000001u);
}

TEST(SynthIvrel, CheckLimits) {
  TSynthIvrel s;
  s.CheckLimits();
  EXPECT_EQ(s.Multiplier3x, 6000.0);  // not snapped
  s.SwitchDelay = -5;
  s.MeasureDelay = 400000;
  s.MinFrequency = 0.0;
  s.MaxFrequency = 25000.0;
  s.LowPathFrequency = 0.5;
  s.Multiplier3x = 20000.0;
  s.ConstantCode = -1;
  s.UpCode = 9999;
  s.DownCode = -2;
  s.CheckLimits();
  EXPECT_EQ(s.SwitchDelay, 0);
  EXPECT_EQ(s.MeasureDelay, 327600);
  EXPECT_EQ(s.MinFrequency, 0.1);
  EXPECT_EQ(s.MaxFrequency, 20000.0);
  EXPECT_EQ(s.LowPathFrequency, 1.0);
  EXPECT_EQ(s.Multiplier3x, 18000.0);
  EXPECT_EQ(s.ConstantCode, 0);
  EXPECT_EQ(s.UpCode, 4095);
  EXPECT_EQ(s.DownCode, 0);
  s.Multiplier3x = 5.0;
  s.LowPathFrequency = kNoData;
  s.CheckLimits();
  EXPECT_EQ(s.Multiplier3x, 10.0);
  EXPECT_EQ(s.LowPathFrequency, 1.0);
}

TEST(SynthIvrel, UnusableFrequenciesFailWithAZeroedRecord) {
  TSynthIvrel s;
  // 1e300 and 1e10 are finite and positive, yet N would not fit its 17 bits: even a third of 1e10
  // divided by 40 is 83 million.
  for (double f : {kNoData, kInfinity, -kInfinity, -1.0, 0.0, 1e300, 1e10}) {
    TStwFields out = Record(9, 9, 3, 1, 1);
    EXPECT_FALSE(s.TuneSignal(0, 0, f, out, 0.0)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    out = Record(9, 9, 3, 1, 1);
    EXPECT_FALSE(s.TuneHeterodyne(2, 2, f, out)) << f;
    EXPECT_EQ(out, TStwFields{}) << f;
    for (uint8_t low : {0, 1}) {
      out = Record(9, 9, 3, 1, 1);
      EXPECT_FALSE(s.TuneHeterodyneDivider(0, 0, f, Record(100, 0, 1, low, 1 - low), out)) << f;
      EXPECT_EQ(out, TStwFields{}) << f;
    }
  }
  TStwFields out = Record(9, 9, 3, 0, 0);
  EXPECT_FALSE(s.TuneHeterodyneDivider(0, 0, 1000.0, Record(100, 0, -1, 0, 1), out));
  EXPECT_EQ(out, TStwFields{});
  EXPECT_FALSE(s.TuneSignal(0, 0, 1000.0, out, kInfinity));
  EXPECT_EQ(out, TStwFields{});
}

}  // namespace
