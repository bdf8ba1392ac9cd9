// Tune steps, register maps and limits of the Fenno synthesizers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/SynthezFenno.h"
#include "core/NoData.h"

namespace {

// Tunes a Fenno synthesizer and checks the register fields, the frequency they convert back to,
// and the defaults and limits of the settings. The transfer is tuned first, RegsToFrequency gives
// the frequency really reached, and the measuring points are counted from that value, so the
// rounding of the transfer does not enter the difference. Each test makes its own object, so an
// edited limit or map cannot leak into the next test.
TEST(SynthFenno, TransferAtTheDefaultOffset) {
  TSynthFenno s;
  TRffcFields t;
  ASSERT_TRUE(s.TuneTransfer(s.OffsetFreq, t));
  // 2710.15 / (38.4 * 2) is 35.288411: the whole part is 35, the rest times 65536 is 18901.33, and
  // .33 * 256 gives 85. Cutting off the remainder leaves the frequency about 1.5e-6 MHz low.
  EXPECT_EQ(t, (TRffcFields{1, 35, 0, 2, 18901, 85, 0}));
  EXPECT_NEAR(s.RegsToFrequency(t), 2710.149998474121, 1e-9);
}

TEST(SynthFenno, OneMegahertzPointAboveTheTransfer) {
  TSynthFenno s;
  TRffcFields t, sig;
  ASSERT_TRUE(s.TuneTransfer(2710.15, t));
  const double transfer = s.RegsToFrequency(t);
  ASSERT_TRUE(s.TuneSignal(transfer + 1.0, sig));
  EXPECT_NEAR(transfer + 1.0, 2711.149998474121, 1e-9);
  EXPECT_EQ(sig, (TRffcFields{1, 35, 0, 2, 19754, 170, 0}));
  EXPECT_NEAR(s.RegsToFrequency(sig), 2711.149996948242, 1e-9);
  EXPECT_NEAR(s.RegsToFrequency(sig) - transfer, 0.9999984741, 1e-9);
}

TEST(SynthFenno, PrescalerIsAlwaysTwo) {
  TSynthFenno s;
  const struct {
    double f;
    int32_t k, n, fracHigh, fracLow;
  } cases[] = {
      {2700.0, 1, 70, 20480, 0},  // 5400 / 2700 is exactly 2
      {5400.0, 0, 70, 20480, 0},
  };
  // 5400 / 76.8 is 70.3125, so n is 70 and the fraction is 0.3125 * 65536 = 20480. 2700 MHz uses
  // the same 5400 MHz with an output division by 2, hence k = 1.
  for (const auto& c : cases) {
    TRffcFields r;
    ASSERT_TRUE(s.TuneSignal(c.f, r)) << c.f;
    EXPECT_EQ(r, (TRffcFields{1, c.n, c.k, 2, c.fracHigh, c.fracLow, 0})) << c.f;
  }
  TRffcFields r;
  for (double f : {3300.0, 4000.0, 3210.0}) {
    ASSERT_TRUE(s.TuneHeterodyne(f, r));
    EXPECT_EQ(r.Prescaler, 2) << f;
  }
}

TEST(SynthFenno, EveryFrequencyOfTheSweepIsAccepted) {
  TSynthFenno s;
  TRffcFields t, r;
  ASSERT_TRUE(s.TuneTransfer(s.OffsetFreq, t));
  const double transfer = s.RegsToFrequency(t);
  int failures = 0;
  for (double m = 1.0; m <= 500.0; m += 0.0731) {
    // The allowed error is the value GetFreqStep returns. Failures are counted, so a broken range
    // gives one message instead of thousands.
    if (!s.TuneSignal(transfer + m, r) || std::fabs(s.RegsToFrequency(r) - (transfer + m)) >= 9.16e-6) ++failures;
    if (!s.TuneHeterodyne(transfer + m + s.GetIF(), r)) ++failures;
  }
  EXPECT_EQ(failures, 0);
  // The whole VCO range, with the wider signal tolerance of the 38.4 MHz
  // reference.
  for (double f = 21.1; f < 10800.0; f = f * 1.0011 + 0.0000173) {
    if (!s.TuneSignal(f, r)) ++failures;
    if (!s.TuneHeterodyne(f, r)) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

TEST(SynthFenno, UnusableFrequenciesFailWithAnEmptyRecord) {
  TSynthFenno s;
  const double inf = kInfinity;
  const double nan = kNoData;
  for (double f : {0.0, -2710.15, nan, inf, -inf, 1e300, 1e-300, 21.0, 10800.0}) {
    // The nines show whether a failed call really clears the record; they are put back before each
    // call because the previous one has blanked it.
    TRffcFields r{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneSignal(f, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
    r = TRffcFields{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneHeterodyne(f, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
    r = TRffcFields{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(s.TuneTransfer(f, r)) << f;
    EXPECT_EQ(r, TRffcFields{}) << f;
  }
}

TEST(SynthFenno, DefaultsAndRegisterMaps) {
  TSynthFenno s;
  EXPECT_EQ(s.IFAccuracy, 1e-5);
  EXPECT_EQ(s.ReferenceFreq, 38.4);
  EXPECT_EQ(s.GetIF(), 0.24375);
  EXPECT_EQ(s.GetFreqStep(), 9.16e-6);
  EXPECT_EQ(s.MeasureDelay, 130);
  EXPECT_EQ(s.BackScanDelay, 1000);
  EXPECT_FALSE(s.Heter3x);
  EXPECT_FALSE(s.Signal3x);
  EXPECT_EQ(s.MinFrequency, 1.0);
  EXPECT_EQ(s.MaxFrequency, 500.0);
  EXPECT_EQ(s.OffsetFreq, 2710.15);
  TRffcRegMap sig, het, off;
  s.GetSignalRegMap(sig);
  s.GetHeterRegMap(het);
  s.GetTransferRegMap(off);
  // The three maps differ only in words 7 and 9, so a mix-up between them shows there.
  EXPECT_EQ(sig, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0x0600, 0x2A80, 0x0202}));
  EXPECT_EQ(het, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0x8600, 0x2A80, 0x6202}));
  EXPECT_EQ(off, (TRffcRegMap{0xFF83, 0x1000, 0x4D02, 0xECBF, 0x0028, 0xFF06, 0x80A8, 0xFE00, 0x2A80, 0x6202}));
  // After an edit, SetDefaults brings the transfer map back.
  s.OffRegMap[7] = 0;
  s.SetDefaults();
  s.GetTransferRegMap(off);
  EXPECT_EQ(off[7], 0xFE00);
  EXPECT_EQ(off[9], 0x6202);
}

TEST(SynthFenno, CheckLimitsClamps) {
  TSynthFenno s;
  // Each value starts outside its range, so the results are the bounds themselves; the second call
  // covers the lower bound of OffsetFreq.
  s.OffsetFreq = 6000.0;
  s.MaxFrequency = 3000.0;
  s.MinFrequency = 0.01;
  s.MeasureDelay = 400000;
  s.BackScanDelay = -7;
  s.CheckLimits();
  EXPECT_EQ(s.OffsetFreq, 5400.0);
  EXPECT_EQ(s.MaxFrequency, 2700.0);
  EXPECT_EQ(s.MinFrequency, 0.1);
  EXPECT_EQ(s.MeasureDelay, 327600);
  EXPECT_EQ(s.BackScanDelay, 0);
  s.OffsetFreq = 0.0;
  s.CheckLimits();
  EXPECT_EQ(s.OffsetFreq, 0.1);
}

}  // namespace
