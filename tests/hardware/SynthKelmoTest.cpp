// Tune steps, bands, register maps and limits of the Corvat and Dalmir
// synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/DeviceDM.h"
#include "hardware/SynthezKelmo.h"
#include "core/NoData.h"

namespace {

// Installs a device module of a given model kind for one test.
class TDeviceOfKind {
 public:
  // FSaved takes the old pointer in the initializer list, before the body redirects Device. The
  // object has to outlive the synthesizer calls that read Device, since the pointer leads into it.
  explicit TDeviceOfKind(int kind) : FSaved(Device) {
    FDevice.ModelIndex = kind;
    Device = &FDevice;
  }
  // Also runs when a failed ASSERT returns early, so later tests do not inherit a pointer to a
  // dead object.
  ~TDeviceOfKind() { Device = FSaved; }

 private:
  TDevice FDevice;
  TDevice* FSaved;
};

// One table row: the input and the record expected for it. The value s counts only in heterodyne
// rows, and the fields stand in another order than in TRffcFields, so the test rearranges them
// when it builds the record.
struct TKelmoCase {
  const char* name;
  bool heterodyne;
  double f;  // signal: the frequency; heterodyne: h
  double s;  // heterodyne: the signal frequency choosing the band
  int32_t band, k, p, n, fracHigh, fracLow;
};

// In the x2 band the chain runs at f / 2, in the x3 band at f / 3. 4800.001 / 2 gets k 1 and a VCO
// of 4800.001 = 128 x 37.5000078; that wants FracLow 131.07, which the grid of three units turns
// into 132. 9600.5 / 3 = 3200.1667 gives 25.0013. Heterodyne 5040.24 is above 4800.2411, so it
// runs at 1680.08, and k 1 makes the VCO 3360.16 = 128 x 26.25125.
TEST(SynthKelmo, TuneStepGoldenTable) {
  TSynthKelmo s;
  const TKelmoCase cases[] = {
      {"signal 4800 on the x2 edge stays x1", false, 4800.0, 0, 46, 0, 4, 37, 32768, 0},
      {"signal 4800.001 in the x2 band", false, 4800.001, 0, 50, 1, 4, 37, 32768, 132},
      {"signal 9600 on the x3 edge stays x2", false, 9600.0, 0, 50, 0, 4, 37, 32768, 0},
      {"signal 9600.5 in the x3 band", false, 9600.5, 0, 28, 0, 4, 25, 85, 85},
      {"heterodyne 5040.24 above IF2 + 4800 runs at a third", true, 5040.24, 5040.0, 46, 1, 4, 26, 16465, 235},
      {"heterodyne 4800.2 not above IF + 4800", true, 4800.2, 4800.0, 46, 0, 4, 37, 32870, 102},
  };
  for (const auto& c : cases) {
    TRffcFields r;
    const bool ok = c.heterodyne ? s.TuneHeterodyne(c.f, c.s, r) : s.TuneSignal(c.f, 0.0, r);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(r, (TRffcFields{1, c.n, c.k, c.p, c.fracHigh, c.fracLow, c.band})) << c.name;
  }
}

TEST(SynthKelmo, RegsToFrequencyAppliesTheBandFactor) {
  TSynthKelmo s;
  TRffcFields r;
  ASSERT_TRUE(s.TuneSignal(4800.001, 0.0, r));
  EXPECT_NEAR(s.RegsToFrequency(r), 4800.001007080078, 1e-9);
  // FracLow 132 in place of 131.07, in units of 2^-17 MHz, puts the output 7.08e-6 above the
  // request.
  EXPECT_NEAR(s.RegsToFrequency(r) - 4800.001, 7.08e-6, 0.01e-6);
  ASSERT_TRUE(s.TuneSignal(9600.0, 0.0, r));
  EXPECT_EQ(s.RegsToFrequency(r), 9600.0);
  ASSERT_TRUE(s.TuneSignal(9600.5, 0.0, r));
  EXPECT_NEAR(s.RegsToFrequency(r), 9600.499992370605, 1e-9);
  // The same VCO of 4800 under each band code: 46 is x1, 50 is x2, 28 is x3, and 0 counts as x1.
  EXPECT_EQ(s.RegsToFrequency(1, 37, 0, 4, 32768, 0, 46), 4800.0);
  EXPECT_EQ(s.RegsToFrequency(1, 37, 0, 4, 32768, 0, 50), 9600.0);
  EXPECT_EQ(s.RegsToFrequency(1, 37, 0, 4, 32768, 0, 28), 14400.0);
  EXPECT_EQ(s.RegsToFrequency(1, 37, 0, 4, 32768, 0, 0), 4800.0);
}

TEST(SynthKelmo, HeterodyneIsCheckedAgainstWhatTheSynthesizerProduces) {
  TSynthKelmo s;
  TRffcFields r;
  ASSERT_TRUE(s.TuneHeterodyne(5040.24, 5040.0, r));
  // Band 46 has the factor 1, so the record reads back as a third of h. Comparing it with 5040.24
  // itself would refuse such a tune.
  EXPECT_LT(std::fabs(s.RegsToFrequency(r) - 1680.08), s.IFAccuracy);
  EXPECT_EQ(r.BandCode, 46);
}

TEST(SynthKelmo, X2BandRoundsOntoThreeTimesTheFineGrid) {
  TSynthKelmo s;
  TRffcFields r;
  for (double f = 4800.0013; f <= 9600.0; f += 123.4567891) {
    ASSERT_TRUE(s.TuneSignal(f, 0.0, r)) << f;
    EXPECT_EQ(r.BandCode, 50);
    // Takes out the x2 factor and the output divider to get back to the VCO.
    const double vco = std::ldexp(s.RegsToFrequency(r) / 2.0, r.DividerExp);
    const double steps = vco / (3 * 0x1p-17);
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << f;
    // With k 0, a VCO step of 3 x 2^-17 is 4.578e-5 at the doubled output; rounding to the nearest
    // step costs at most half of that, 2.2888e-5.
    EXPECT_LT(std::fabs(s.RegsToFrequency(r) - f), 2.289e-5) << f;
  }
}

TEST(SynthKelmo, EveryFrequencyOfTheBandsIsAccepted) {
  TSynthKelmo s;
  TRffcFields r;
  int failures = 0;
  for (double f = 21.2; f <= 16200.0; f = f * 1.000913 + 0.0000371) {
    if (!s.TuneSignal(f, 0.0, r) || std::fabs(s.RegsToFrequency(r) - f) >= s.GetFreqStep(f)) ++failures;
    // The IF is looked up at f, the same value that chooses the band and the IF inside
    // TuneHeterodyne, so both sides agree at the band edges.
    const double h = f + s.GetIF(f);
    if (!s.TuneHeterodyne(h, f, r)) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

// Only the x2 band uses the second IF; the x3 band goes back to the first. Each edge still belongs
// to the band below it.
TEST(SynthKelmo, IFAndStepFollowTheBands) {
  TSynthKelmo s;
  const struct {
    double f, intermed, step;
  } cases[] = {
      {85.0, 0.240760804141, 7.63e-6},       {4800.0, 0.240760804141, 7.63e-6},
      {4800.001, 0.24112892177, 2.289e-5},   {9600.0, 0.24112892177, 2.289e-5},
      {9600.001, 0.240760804141, 2.289e-5},  {16000.0, 0.240760804141, 2.289e-5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.GetIF(c.f), c.intermed) << c.f;
    EXPECT_EQ(s.GetFreqStep(c.f), c.step) << c.f;
  }
}

TEST(SynthKelmo, DefaultMaximumFollowsTheModelKind) {
  {
    TDeviceOfKind device(3);
    TSynthKelmo s;
    EXPECT_EQ(s.MaxFrequency, 16000.0);
    s.MaxFrequency = 18000.0;
    s.CheckLimits();
    // The limit of 16200 is a bound of its own, 200 above the default maximum of kind 3.
    EXPECT_EQ(s.MaxFrequency, 16200.0);
  }
  {
    TDeviceOfKind device(1);
    TSynthKelmo s;
    EXPECT_EQ(s.MaxFrequency, 14000.0);
  }
  {
    // SetDefaults reads the model kind each time it runs.
    TDeviceOfKind device(1);
    TSynthKelmo s;
    Device->ModelIndex = 3;
    s.SetDefaults();
    EXPECT_EQ(s.MaxFrequency, 16000.0);
  }
  TDevice* saved = Device;
  // The constructor has to cope with a null Device; the maximum is then the same as for kind 1.
  Device = nullptr;
  TSynthKelmo none;
  EXPECT_EQ(none.MaxFrequency, 14000.0);
  Device = saved;
}

TEST(SynthKelmo, DefaultsAndRegisterMaps) {
  TSynthKelmo s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, 32.0);
  EXPECT_EQ(s.IntermedFreq, 0.240760804141);
  EXPECT_EQ(s.IntermedFreq2, 0.24112892177);
  EXPECT_EQ(s.MeasureDelay, 130);
  EXPECT_EQ(s.BackScanDelay, 1000);
  EXPECT_EQ(s.GetMinFrequency(), 85.0);
  EXPECT_EQ(s.Multiplier2x, 4800.0);
  EXPECT_EQ(s.Multiplier3x, 9600.0);
  TRffcRegMap sig, het;
  s.GetSignalRegMap(sig);
  s.GetHeterRegMap(het);
  EXPECT_EQ(sig, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0x7000, 0x2A80, 0x0202}));
  EXPECT_EQ(het, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0xB400, 0x2A80, 0x6202}));
}

TEST(SynthKelmo, CheckLimitsClampsEachSettingIndependently) {
  TSynthKelmo s;
  s.MinFrequency = 5.0;
  s.MaxFrequency = 18000.0;
  s.Multiplier2x = 20000.0;
  s.Multiplier3x = 1.0;
  s.MeasureDelay = 400000;
  s.BackScanDelay = -1;
  s.CheckLimits();
  EXPECT_EQ(s.MinFrequency, 10.0);
  EXPECT_EQ(s.MaxFrequency, 16200.0);
  EXPECT_EQ(s.Multiplier2x, 16200.0);  // may end above the x3 edge
  EXPECT_EQ(s.Multiplier3x, 10.0);
  EXPECT_EQ(s.MeasureDelay, 327600);
  EXPECT_EQ(s.BackScanDelay, 0);
}

// What exceeds 9600 also exceeds 4800 and has already been taken by the x3 test, so with these
// edges band 50 cannot be reached.
TEST(SynthKelmo, SwappedBandEdgesFollowTheComparisonsAsWritten) {
  TSynthKelmo s;
  s.Multiplier2x = 9600.0;
  s.Multiplier3x = 4800.0;
  TRffcFields r;
  // The x3 test comes first.
  ASSERT_TRUE(s.TuneSignal(6000.0, 0.0, r));
  EXPECT_EQ(r.BandCode, 28);
  ASSERT_TRUE(s.TuneSignal(4000.0, 0.0, r));
  EXPECT_EQ(r.BandCode, 46);
}

TEST(SynthKelmo, UnusableFrequenciesFailWithAnEmptyRecord) {
  TSynthKelmo s;
  const double inf = kInfinity;
  const double nan = kNoData;
  // 20 MHz is an ordinary number but would need k 8, because 5400 / 20 = 270 is more than 2^8.
  for (double f : {0.0, -1.0, nan, inf, -inf, 1e300, 1e-300, 20.0}) {
    TRffcFields r{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneSignal(f, 0.0, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
    r = TRffcFields{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneHeterodyne(f, 1000.0, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
  }
  // The band frequency must be usable too (it only chooses band and IF).
  for (double a : {0.0, -1.0, nan, inf, -inf}) {
    TRffcFields r{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneHeterodyne(1000.0, a, r)) << "band frequency " << a;
    EXPECT_EQ(r, TRffcFields{}) << a;
  }
  // With both edges raised to the top, a signal from 10800 MHz up would
  // need a negative divider exponent in the x1 band: refused.
  s.Multiplier2x = 16200.0;
  s.Multiplier3x = 16200.0;
  TRffcFields r;
  EXPECT_TRUE(s.TuneSignal(10799.0, 0.0, r));
  EXPECT_EQ(r.DividerExp, 0);
  EXPECT_EQ(r.BandCode, 46);
  // log2(5400 / 12000) is -1.15, which cut toward zero is k -1, while 10799 above still comes out
  // as 0.
  EXPECT_FALSE(s.TuneSignal(12000.0, 0.0, r));
  EXPECT_EQ(r, TRffcFields{});
  EXPECT_FALSE(s.TuneHeterodyne(12000.0, 12000.0, r));
  EXPECT_EQ(r, TRffcFields{});
}

}  // namespace
