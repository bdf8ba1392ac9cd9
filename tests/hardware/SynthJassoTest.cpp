// Tune steps, register maps and limits of the Arvel synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/SynthezJasso.h"
#include "core/NoData.h"

namespace {

// Checks how TSynthJasso turns a frequency into a TRffcFields record and how RegsToFrequency turns
// the record back into MHz. The tune takes k as log2(5400 / f) cut toward zero, a prescaler of 2
// or 4, and splits VCO / (32 x prescaler) into N and a fraction, with FracHigh in 65536ths and
// FracLow in 256ths of those. Golden cases fix the exact fields, while sweeps tune, read back and
// compare. Unusable input has to empty the record, but a failed accuracy check leaves it filled.
struct TTuneCase {
  const char* name;
  bool heterodyne;
  double f;
  int32_t k, p, n, fracHigh, fracLow;
};

// Compares field by field, so that a failure shows which one is off. The band code is 0 in every
// case, hence no column for it in the table.
void ExpectRecord(const TRffcFields& r, const TTuneCase& c) {
  EXPECT_EQ(r.RefDivider, 1) << c.name;
  EXPECT_EQ(r.DividerExp, c.k) << c.name;
  EXPECT_EQ(r.Prescaler, c.p) << c.name;
  EXPECT_EQ(r.N, c.n) << c.name;
  EXPECT_EQ(r.FracHigh, c.fracHigh) << c.name;
  EXPECT_EQ(r.FracLow, c.fracLow) << c.name;
  EXPECT_EQ(r.BandCode, 0) << c.name;
}

// Signal 1000: 5400 / 1000 gives k 2, the VCO 4000 takes prescaler 4, and 4000 / 128 = 31.25, so N
// is 31 and FracHigh 0.25 x 65536 = 16384. At 85 MHz k is 5 and the VCO 2720 takes prescaler 2,
// giving 42.5. Heterodyne 3200.0001 lies just past the switch to 4: 25.00000078 leaves 13 in
// FracLow.
TEST(SynthJasso, TuneStepGoldenTable) {
  TSynthJasso s;
  const TTuneCase cases[] = {
      {"signal 1000", false, 1000.0, 2, 4, 31, 16384, 0},
      {"signal 85 (default minimum)", false, 85.0, 5, 2, 42, 32768, 0},
      {"signal 2700 (5400/2700 exactly 2)", false, 2700.0, 1, 4, 42, 12288, 0},
      {"heterodyne 3200 exactly", true, 3200.0, 0, 2, 50, 0, 0},
      {"heterodyne 3200.0001", true, 3200.0001, 0, 4, 25, 0, 13},
      {"heterodyne 1000.1822738665", true, 1000.1822738665, 2, 4, 31, 16757, 76},
  };
  for (const auto& c : cases) {
    TRffcFields r;
    const bool ok = c.heterodyne ? s.TuneHeterodyne(c.f, r) : s.TuneSignal(c.f, 0.0, r);
    EXPECT_TRUE(ok) << c.name;
    ExpectRecord(r, c);
  }
}

TEST(SynthJasso, RegsToFrequencyOfTheExamples) {
  TSynthJasso s;
  TRffcFields r;
  ASSERT_TRUE(s.TuneSignal(1000.0, 0.0, r));
  EXPECT_EQ(s.RegsToFrequency(r), 1000.0);
  ASSERT_TRUE(s.TuneHeterodyne(1000.1822738665, r));
  EXPECT_NEAR(s.RegsToFrequency(r), 1000.1822738647461, 1e-12);
  // The request needs a FracLow of about 76.0009; with 76 stored the output falls 1.75e-9 MHz
  // short.
  EXPECT_NEAR(1000.1822738665 - s.RegsToFrequency(r), 1.75e-9, 0.01e-9);
  // The seven-value form and the record form agree; the band code is ignored.
  EXPECT_EQ(s.RegsToFrequency(1, 31, 2, 4, 16384, 0, 50), 1000.0);
  EXPECT_EQ(s.RegsToFrequency(1, 42, 5, 2, 32768, 0, 0), 85.0);
}

// With k 0 the signal changes to prescaler 4 one IF early, at 3199.8177. Its heterodyne runs one
// IF higher and changes at 3200, so the two share the same prescaler.
TEST(SynthJasso, SignalPrescalerSwitchesBelow3200ByTheIF) {
  TSynthJasso s;
  TRffcFields r;
  ASSERT_TRUE(s.TuneSignal(3199.9, 0.0, r));
  EXPECT_EQ(r.DividerExp, 0);
  EXPECT_EQ(r.Prescaler, 4);  // 3199.9 > 3200 - 0.1822738665
  ASSERT_TRUE(s.TuneSignal(3199.8, 0.0, r));
  EXPECT_EQ(r.Prescaler, 2);  // 3199.8 < 3199.8177...
  // The heterodyne switches at 3200 itself.
  ASSERT_TRUE(s.TuneHeterodyne(3199.9, r));
  EXPECT_EQ(r.Prescaler, 2);
}

TEST(SynthJasso, SignalIsRoundedOntoTheFractionGrid) {
  TSynthJasso s;
  TRffcFields r;
  // Prescaler 4: grid 2^-17 MHz at the VCO, so the fraction is exact and the
  // error at the output is at most half a grid step divided by 2^k.
  for (double f : {100.0000001, 333.333333, 1234.5678901, 3000.0000037, 4999.99999}) {
    ASSERT_TRUE(s.TuneSignal(f, 0.0, r)) << f;
    // Undoes the output divider, because the grid is uniform at the VCO and not at the output.
    const double vco = std::ldexp(s.RegsToFrequency(r), r.DividerExp);
    // One FracLow unit is 32 x prescaler / 2^24 MHz: 2^-17 for prescaler 4 and 2^-18 for 2.
    const double grid = r.Prescaler == 4 ? 0x1p-17 : 0x1p-18;
    EXPECT_EQ(std::fmod(vco, grid), 0.0) << f;
    EXPECT_LE(std::fabs(s.RegsToFrequency(r) - f), std::ldexp(grid / 2, -r.DividerExp) + 1e-12) << f;
  }
}

TEST(SynthJasso, EveryFrequencyOfTheRangeIsAccepted) {
  TSynthJasso s;
  TRffcFields r;
  int failures = 0;
  // The range just fits k 0 to 7. The stride grows with f, which makes some 8500 points, and
  // failures are counted so that a broken tune gives one message and not thousands.
  for (double f = 21.1; f < 10800.0; f = f * 1.000731 + 0.0000137) {
    if (!s.TuneSignal(f, 0.0, r) || std::fabs(s.RegsToFrequency(r) - f) >= s.GetFreqStep()) ++failures;
    if (!s.TuneHeterodyne(f, r) || std::fabs(s.RegsToFrequency(r) - f) >= s.IFAccuracy) ++failures;
    EXPECT_GE(r.DividerExp, 0);
    EXPECT_LE(r.DividerExp, 7);
  }
  EXPECT_EQ(failures, 0);
}

TEST(SynthJasso, ReferenceOffsetCorrectsTheSignal) {
  TSynthJasso s;
  TRffcFields r;
  // An offset of 0.00032 on 32 scales the target by 1.00001 and moves 1000 MHz by 0.01. The last
  // check proves that the correction was applied at all.
  const double d = 0.00032;
  ASSERT_TRUE(s.TuneSignal(1000.0, d, r));
  const double corrected = 1000.0 * (32.0 + d) / 32.0;
  EXPECT_LT(std::fabs(s.RegsToFrequency(r) - corrected), s.GetFreqStep());
  EXPECT_GT(std::fabs(s.RegsToFrequency(r) - 1000.0), 0.009);
}

TEST(SynthJasso, RecordIsWrittenAlsoWhenTheCheckFails) {
  TSynthJasso s;
  s.IFAccuracy = 0.0;  // no difference is small enough
  TRffcFields r;
  EXPECT_FALSE(s.TuneHeterodyne(1000.1822738665, r));
  // The accuracy check runs on finished fields, so the record equals the golden one although the
  // call returned false.
  EXPECT_EQ(r, (TRffcFields{1, 31, 2, 4, 16757, 76, 0}));
}

TEST(SynthJasso, UnusableFrequenciesFailWithAnEmptyRecord) {
  TSynthJasso s;
  const double inf = kInfinity;
  const double nan = kNoData;
  const double bad[] = {0.0, -0.0, -85.0, nan, -nan, inf, -inf, 1e300, 1e-300, 4.9e-324,
                        // k would be 8 or more (below 5400 / 2^8 = 21.09375) ...
                        21.09375, 20.0, 10.0,
                        // ... or negative (from 10800 up)
                        10800.0, 10800.5, 16000.0};
  for (double f : bad) {
    TRffcFields r{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneSignal(f, 0.0, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
    r = TRffcFields{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneHeterodyne(f, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
  }
  TRffcFields r;
  // Just inside both ends of the 3-bit divider exponent.
  EXPECT_TRUE(s.TuneSignal(21.1, 0.0, r));
  EXPECT_EQ(r.DividerExp, 7);
  // log2(5400 / 10799) is -0.99987, which cut toward zero is still k 0; at 10800 it reaches -1 and
  // the tune refuses.
  EXPECT_TRUE(s.TuneSignal(10799.0, 0.0, r));
  EXPECT_EQ(r.DividerExp, 0);
  // A reference offset that makes the corrected frequency unusable.
  EXPECT_FALSE(s.TuneSignal(1000.0, -32.0, r));
  EXPECT_EQ(r, TRffcFields{});
  // A NaN offset makes the corrected frequency NaN, which counts as unusable too.
  EXPECT_FALSE(s.TuneSignal(1000.0, nan, r));
  EXPECT_EQ(r, TRffcFields{});
}

// The VCO is divided by the reference, so 0 or 1e-300 would push N beyond the int32_t range, and
// converting such a double to an integer is undefined in C++. The tune has to refuse before it
// converts.
TEST(SynthJasso, BrokenReferenceFailsInsteadOfConvertingGarbage) {
  TSynthJasso s;
  TRffcFields r;
  for (double ref : {0.0, -32.0, 1e-300, kNoData}) {
    s.ReferenceFreq = ref;
    EXPECT_FALSE(s.TuneHeterodyne(1000.0, r)) << ref;
    EXPECT_EQ(r, TRffcFields{}) << ref;
    EXPECT_FALSE(s.TuneSignal(1000.0, 0.0, r)) << ref;
    EXPECT_EQ(r, TRffcFields{}) << ref;
  }
}

TEST(SynthJasso, EmptyRecordProducesZero) {
  TSynthJasso s;
  // The record that a refused tune leaves behind reads back as 0.0 MHz.
  EXPECT_EQ(s.RegsToFrequency(TRffcFields{}), 0.0);
}

TEST(SynthJasso, DefaultsAndRegisterMaps) {
  TSynthJasso s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, 32.0);
  EXPECT_EQ(s.GetIF(), 0.1822738665);
  EXPECT_EQ(s.MeasureDelay, 130);
  EXPECT_EQ(s.BackScanDelay, 1000);
  EXPECT_FALSE(s.Heter3x);
  EXPECT_FALSE(s.Signal3x);
  EXPECT_EQ(s.GetMinFrequency(), 85.0);
  EXPECT_EQ(s.MaxFrequency, 5400.0);
  EXPECT_EQ(s.GetFreqStep(), 7.63e-6);
  EXPECT_EQ(s.SignalChannel.Owner, &s);
  EXPECT_EQ(s.SignalChannel.Kind, 0);
  EXPECT_EQ(s.HeterChannel.Kind, 1);

  TRffcRegMap sig;
  s.GetSignalRegMap(sig);
  EXPECT_EQ(sig, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0x7000, 0x2A80, 0x0202}));
  // Differs from the signal map in words 7 and 9 only.
  EXPECT_EQ(s.HeterRegMap,
            (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0xB200, 0x2A80, 0x6202}));
}

// Version 2 gives 0xB200 and the other versions tried give 0x9200. The call also changes the
// stored map, so HeterRegMap depends on the latest call; the return from 9 to 2 shows that the
// word is set anew and not just once.
TEST(SynthJasso, HardwareVersionSetsTheHeterodyneMixCountWord) {
  TSynthJasso s;
  TRffcRegMap map;
  const struct {
    int32_t version;
    int32_t word7;
  } cases[] = {{2, 0xB200}, {1, 0x9200}, {3, 0x9200}, {9, 0x9200}, {2, 0xB200}, {0, 0x9200}};
  for (const auto& c : cases) {
    s.GetHeterRegMap(c.version, map);
    EXPECT_EQ(map[7], c.word7) << c.version;
    EXPECT_EQ(s.HeterRegMap[7], c.word7) << "the stored map keeps the last value";
    EXPECT_EQ(map[9], 0x6202);
  }
  // Defaults bring the map back.
  s.GetHeterRegMap(1, map);
  s.SetDefaults();
  EXPECT_EQ(s.HeterRegMap[7], 0xB200);
}

TEST(SynthJasso, CheckLimitsClamps) {
  TSynthJasso s;
  s.MinFrequency = 5.0;
  s.MaxFrequency = 7000.0;
  s.MeasureDelay = -3;
  s.BackScanDelay = 400000;
  s.CheckLimits();
  EXPECT_EQ(s.MinFrequency, 10.0);
  EXPECT_EQ(s.MaxFrequency, 6000.0);
  EXPECT_EQ(s.MeasureDelay, 0);
  EXPECT_EQ(s.BackScanDelay, 327600);
  // Independently: the minimum may end above the maximum.
  s.MinFrequency = 5000.0;
  s.MaxFrequency = 20.0;
  s.MeasureDelay = 327600;
  s.CheckLimits();
  EXPECT_EQ(s.MinFrequency, 5000.0);
  EXPECT_EQ(s.MaxFrequency, 20.0);
  EXPECT_EQ(s.MeasureDelay, 327600);
  // NaN fits no range, so it is replaced by the lower limit.
  s.MinFrequency = kNoData;
  s.CheckLimits();
  EXPECT_EQ(s.MinFrequency, 10.0);
}

TEST(SynthJasso, SetDefaultsRestoresEverySetting) {
  TSynthJasso s;
  s.ReferenceFreq = 40.0;
  s.Heter3x = true;
  s.MinFrequency = 100.0;
  s.SignalRegMap[3] = 0;
  s.MeasureDelay = 1;
  s.SetDefaults();
  // Comparing with a new object keeps this test valid when a default value changes.
  TSynthJasso fresh;
  EXPECT_EQ(s.ReferenceFreq, fresh.ReferenceFreq);
  EXPECT_EQ(s.Heter3x, fresh.Heter3x);
  EXPECT_EQ(s.MinFrequency, fresh.MinFrequency);
  EXPECT_EQ(s.SignalRegMap, fresh.SignalRegMap);
  EXPECT_EQ(s.MeasureDelay, fresh.MeasureDelay);
}

TEST(SynthFields, RecordsRoundTripThroughSettingsWords) {
  const TRffcFields r{1, 31, 2, 4, 16757, 76, 50};
  int32_t words[7] = {};
  r.StoreWords(words);
  EXPECT_EQ(words[1], 31);
  EXPECT_EQ(words[6], 50);
  EXPECT_EQ(TRffcFields::FromWords(words), r);

  TStwFields s;
  s.RefDivider = 1;
  s.N = 78;
  s.Frac = 262143;
  s.Mod = 0x1FFFFF;
  s.DividerExp = 6;
  s.HalfStep = 0;
  s.LowBand = 1;
  s.Tripler = 1;
  int32_t stw[6] = {};
  s.StoreWords(stw);
  // The flag bytes share one word: the two that are set appear as bytes 1 and 2 from the low end,
  // and HalfStep 0 adds nothing.
  EXPECT_EQ(stw[5], 0x00010100);
  EXPECT_EQ(TStwFields::FromWords(stw), s);
}

}  // namespace
