// Shared arithmetic of the STW81200 synthesizer classes, the power
// calibration look-up that leaves codes unchanged, and a cross-check of the
// three classes' tune steps against an independent reference table.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/DeviceDM.h"
#include "hardware/PowerCalCodes.h"
#include "hardware/SynthStw.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "core/NoData.h"

namespace {


// Tests the arithmetic behind the Hollin, Gorsa and Ivrel synthesizers: picking a divider
// exponent, SplitVco, which turns a VCO frequency into N and Frac, and BaseFrequency, which turns
// the record back into MHz. It then installs a small subclass to see how calibration look-ups are
// passed on. The last test reads rows from a CSV file, drives the three classes through them and
// compares record, result and frequency. Two globals are changed, Device and the installed
// calibration object, and both are put back before the locals they point to go away.
TEST(SynthStw, DividerExponentIsFloorOfLog2ClampedToZeroToSix) {
  // 6000 / 93.75 is exactly 64, hence 6, while 93.76 falls just short and gives 5. 46.875 would
  // give 7 and is held at 6; 7000 would go negative and is held at 0. With the target 6000.343,
  // 3000 fits twice but 3008 does not.
  struct {
    double target, f;
    int32_t d;
  } cases[] = {
      {6000.0, 6000.0, 0},     {6000.0, 3000.0, 1},      {6000.0, 3000.0001, 0}, {6000.0, 1234.5678, 2},
      {6000.0, 46.875, 6},     {6000.0, 93.75, 6},       {6000.0, 93.76, 5},     {6000.0, 1.0, 6},
      {6000.0, 7000.0, 0},     {6000.0, 1e300, 0},       {6000.0, 1e-300, 6},    {6000.342979635584, 3008.0, 0},
      {6000.342979635584, 3000.0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Stw::DividerExp(c.target, c.f), c.d) << c.target << " / " << c.f;
}

TEST(SynthStw, ValidFrequencyIsFiniteAndPositive) {
  EXPECT_TRUE(Stw::ValidFrequency(1e-9));
  EXPECT_TRUE(Stw::ValidFrequency(18000.0));
  for (double f : {0.0, -0.0, -1.0, kNoData, kInfinity, -kInfinity}) EXPECT_FALSE(Stw::ValidFrequency(f)) << f;
}

TEST(SynthStw, SplitVcoTruncatesRatioIntoNAndFrac) {
  TStwFields r;
  // 4096 / 40 = 102.4, and 0.4 x 2097151 = 838860.4 loses its remainder.
  ASSERT_TRUE(Stw::SplitVco(4096.0, 40.0, Stw::kGorsaMod, 6, r));
  EXPECT_EQ(r.RefDivider, 1);
  EXPECT_EQ(r.N, 102);
  EXPECT_EQ(r.Frac, 838860);
  EXPECT_EQ(r.Mod, 0x1FFFFF);
  EXPECT_EQ(r.DividerExp, 6);
  EXPECT_EQ(r.HalfStep, 0);
  EXPECT_EQ(r.LowBand, 0);
  EXPECT_EQ(r.Tripler, 0);
  ASSERT_TRUE(Stw::SplitVco(3000.0, 38.4, Stw::kHollinMod, 6, r));
  EXPECT_EQ(r.N, 78);
  EXPECT_EQ(r.Frac, 262143);
}

TEST(SynthStw, SplitVcoRefusesRatiosTheRegisterCannotHold) {
  // N travels in the 17 bits of ST0; anything beyond, and any ratio that is
  // not a finite non-negative number, leaves an all-zero record.
  const double cases[][2] = {{kNoData, 40.0}, {kInfinity, 40.0}, {-40.0, 40.0},          {4000.0, 0.0},
                             {4000.0, kNoData}, {40.0 * 131072.0, 40.0}, {1e300, 40.0}};
  for (const auto& c : cases) {
    TStwFields r;
    // A leftover N shows whether the refusal really clears the record.
    r.N = 7;
    EXPECT_FALSE(Stw::SplitVco(c[0], c[1], Stw::kGorsaMod, 0, r)) << c[0] << " / " << c[1];
    EXPECT_EQ(r, TStwFields{});
  }
  TStwFields r;
  // 131071 is the largest whole part that 17 bits hold; the 131072 in the list above is one too
  // many.
  EXPECT_TRUE(Stw::SplitVco(40.0 * 131071.5, 40.0, Stw::kGorsaMod, 0, r));
  EXPECT_EQ(r.N, 131071);
}

TEST(SynthStw, BaseFrequencyFollowsTheRecordAndSurvivesDamagedRecords) {
  TStwFields r;
  r.RefDivider = 2;
  r.N = 100;
  r.Frac = 1048575;
  r.Mod = 2097150;
  r.DividerExp = 1;
  r.HalfStep = 1;
  // HalfStep adds half a Frac unit: 40 / 2 x (100 + 0.5 + 2.4e-7) / 2 is about 1005.0000024 MHz.
  const double expected = 40.0 / 2 * (100 + 1048575.0 / 2097150 + 1.0 / (2 * 2097150.0)) / 2;
  EXPECT_DOUBLE_EQ(Stw::BaseFrequency(r, 40.0), expected);
  EXPECT_EQ(Stw::BaseFrequency(TStwFields{}, 40.0), 0.0);
  TStwFields damaged = r;
  damaged.Mod = 0;
  EXPECT_EQ(Stw::BaseFrequency(damaged, 40.0), 0.0);
  damaged = r;
  damaged.RefDivider = -3;
  EXPECT_EQ(Stw::BaseFrequency(damaged, 40.0), 0.0);
  damaged = r;
  // An extreme exponent is not refused; scaling by 2^-D simply ends at infinity or at 0. Negating
  // this value as an int32_t would overflow, so the scaling must not do that.
  damaged.DividerExp = std::numeric_limits<int32_t>::min();
  EXPECT_TRUE(std::isinf(Stw::BaseFrequency(damaged, 40.0)));
  damaged.DividerExp = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(Stw::BaseFrequency(damaged, 40.0), 0.0);
}

TEST(SynthStw, ExactMultipleAndRelativeEquality) {
  EXPECT_TRUE(Stw::IsExactMultiple(5120.0, 40.0));
  EXPECT_TRUE(Stw::IsExactMultiple(3000.0, 40.0));
  EXPECT_FALSE(Stw::IsExactMultiple(4096.0, 40.0));
  // One Frac unit (40 / 2097151) below a multiple no longer counts as a multiple.
  EXPECT_FALSE(Stw::IsExactMultiple(5120.0 - 1.907e-5, 40.0));
  // The relative tolerance lies between 5e-13 and 5e-12. Two NaNs or two infinities do not count
  // as the same.
  EXPECT_TRUE(Stw::SameRelative(3000.0, 3000.0 * (1 + 5e-13)));
  EXPECT_FALSE(Stw::SameRelative(3000.0, 3000.0 * (1 + 5e-12)));
  EXPECT_FALSE(Stw::SameRelative(kNoData, kNoData));
  EXPECT_FALSE(Stw::SameRelative(kInfinity, 6000.0));
  EXPECT_FALSE(Stw::SameRelative(kInfinity, kInfinity));
}

// NaN compares false with both bounds, so a plain pair of range tests would let it through; it has
// to come out as the lower bound.
TEST(SynthStw, ClampSettingBoundsValuesAndNaN) {
  EXPECT_EQ(Stw::ClampSetting(5.0, 10.0, 20.0), 10.0);
  EXPECT_EQ(Stw::ClampSetting(25.0, 10.0, 20.0), 20.0);
  EXPECT_EQ(Stw::ClampSetting(15.0, 10.0, 20.0), 15.0);
  EXPECT_EQ(Stw::ClampSetting(kNoData, 10.0, 20.0), 10.0);
  EXPECT_EQ(Stw::ClampSetting(kInfinity, 10.0, 20.0), 20.0);
  EXPECT_EQ(Stw::ClampSetting(-1, 0, 4095), 0);
  EXPECT_EQ(Stw::ClampSetting(5000, 0, 4095), 4095);
}

// The number is shifted up by 27 bits, 8 x 2^27 = 0x40000000. Word i of each default map has to
// carry number i, or its contents would be addressed to another register.
TEST(SynthStw, RegisterNumbersSitInTheTopFiveBits) {
  EXPECT_EQ(Stw::RegisterAddress(0), 0u);
  EXPECT_EQ(Stw::RegisterAddress(8), 0x40000000u);
  for (const TStwRegMap* map : {&TSynthHollin::kDefaultSignalRegMap, &TSynthHollin::kDefaultHeterRegMap,
                                &TSynthGorsa::kDefaultSignalRegMap, &TSynthGorsa::kDefaultHeterRegMap,
                                &TSynthIvrel::kDefaultRegMap})
    for (int i = 0; i < 9; ++i) EXPECT_EQ((*map)[i] & 0xF8000000u, Stw::RegisterAddress(i)) << i;
}

class TRecordingCodes : public TPowerCalCodes {
 public:
  // The only look-up overridden here; the others keep the inherited behaviour. A code of 1000 +
  // slot reveals which slot was asked for.
  void GetHollinDacCode(int slot, int32_t& code, double powerDbm, double frequencyMHz) override {
    code = 1000 + slot;
    LastPower = powerDbm;
    LastFrequency = frequencyMHz;
  }
  double LastPower = 0.0, LastFrequency = 0.0;
};

TEST(PowerCalCodes, LeaveCodesUnchangedUntilTablesAreInstalled) {
  int32_t code = 1720;
  PowerCalCodes().GetHollinDacCode(0, code, -5.0, 1000.0);
  EXPECT_EQ(code, 1720);
  PowerCalCodes().GetEstrelDacCode(3, code, 0.0, 9000.0);
  EXPECT_EQ(code, 1720);
  code = 32;
  PowerCalCodes().GetGorsaAttenuatorCode(1, code, -10.0, 100.0);
  EXPECT_EQ(code, 32);
  code = 128;
  PowerCalCodes().GetBrennv2AttenuatorCode(15, code, -10.0, 100.0);
  EXPECT_EQ(code, 128);

  TRecordingCodes tables;
  // Installs a pointer to a local object, so the call with nullptr further down has to come before
  // tables goes out of scope. That call also brings back the behaviour of leaving codes alone.
  SetPowerCalCodes(&tables);
  code = 1720;
  PowerCalCodes().GetHollinDacCode(2, code, -15.0, 2500.0);
  EXPECT_EQ(code, 1002);
  EXPECT_EQ(tables.LastPower, -15.0);
  EXPECT_EQ(tables.LastFrequency, 2500.0);
  code = 504;
  PowerCalCodes().GetEstrelDacCode(2, code, -15.0, 2500.0);  // not overridden: unchanged
  EXPECT_EQ(code, 504);
  SetPowerCalCodes(nullptr);
  code = 1720;
  PowerCalCodes().GetHollinDacCode(2, code, -15.0, 2500.0);
  EXPECT_EQ(code, 1720);
}

// --- Cross-check against tools/ref/gen_stw_synth_refs.py ---

struct TRefRow {
  // The paths p and i are used for Gorsa and Ivrel only, and f2 only for Hollin's heterodyne tune.
  std::string cls, op;
  int p = 0, i = 0;
  double f = 0.0, f2 = 0.0;
  TStwFields r;
  bool ok = false;
  double F = 0.0;
};

// Columns: class, operation, p, i, f, f2, N, Frac, Mod, D, low byte, tripler byte, result flag,
// frequency. The first line is dropped as a header, and lines with another cell count are passed
// over. A file that cannot be opened yields an empty list, not an error.
std::vector<TRefRow> ReadReference() {
  std::vector<TRefRow> rows;
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/hardware/stw_tune_reference.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::string cell;
    std::vector<std::string> c;
    while (std::getline(s, cell, ',')) c.push_back(cell);
    if (c.size() != 14) continue;
    TRefRow row;
    row.cls = c[0];
    row.op = c[1];
    row.p = std::stoi(c[2]);
    row.i = std::stoi(c[3]);
    row.f = std::stod(c[4]);
    row.f2 = std::stod(c[5]);
    row.r.RefDivider = 1;
    row.r.N = std::stoi(c[6]);
    row.r.Frac = std::stoi(c[7]);
    row.r.Mod = std::stoi(c[8]);
    row.r.DividerExp = std::stoi(c[9]);
    row.r.LowBand = static_cast<uint8_t>(std::stoi(c[10]));
    row.r.Tripler = static_cast<uint8_t>(std::stoi(c[11]));
    row.ok = c[12] == "1";
    row.F = std::stod(c[13]);
    rows.push_back(row);
  }
  return rows;
}

TEST(SynthStw, TuneStepsMatchIndependentReferenceTable) {
  const auto rows = ReadReference();
  // Catches a missing or shortened file, which would otherwise pass with nothing checked. It
  // stands before Device is redirected, because a failed ASSERT leaves the test at once.
  ASSERT_GT(rows.size(), 2000u);
  TDevice device;
  device.ModelIndex = 7;  // the reference assumes the per-path IFs of kind 7
  TDevice* saved = Device;
  Device = &device;
  TSynthHollin hollin;
  TSynthGorsa gorsa;
  TSynthIvrel ivrel;
  // Kept across rows: a hetdiv row uses the record of the latest signal row, so the order of rows
  // in the file matters.
  TStwFields signal;
  int checked = 0;
  for (const auto& row : rows) {
    TStwFields out;
    bool ok = false;
    double F = 0.0;
    if (row.cls == "hollin") {
      if (row.op == "signal") ok = hollin.TuneSignal(out, row.f);
      if (row.op == "het") ok = hollin.TuneHeterodyne(out, row.f, row.f2);
      if (row.op == "hetdiv") ok = hollin.TuneHeterodyneDivider(out, row.f, signal);
      F = hollin.RegsToFrequency(out);
    } else if (row.cls == "gorsa") {
      if (row.op == "signal") ok = gorsa.SignalChannel.Tune(row.p, row.i, out, row.f);
      if (row.op == "het") ok = gorsa.TuneHeterodyne(row.p, row.i, row.f, out);
      if (row.op == "hetdiv") ok = gorsa.TuneHeterodyneDivider(row.p, row.i, row.f, signal, out);
      F = gorsa.RegsToFrequency(row.p, out);
    } else {
      // Any class name other than hollin and gorsa ends up in this branch.
      if (row.op == "signal") ok = ivrel.SignalChannel.Tune(row.p, row.i, out, row.f);
      if (row.op == "het") ok = ivrel.TuneHeterodyne(row.p, row.i, row.f, out);
      if (row.op == "hetdiv") ok = ivrel.TuneHeterodyneDivider(row.p, row.i, row.f, signal, out);
      F = ivrel.RegsToFrequency(row.p, out);
    }
    if (row.op == "signal") signal = out;
    const std::string what = row.cls + " " + row.op + " p" + std::to_string(row.p) + " at " + std::to_string(row.f);
    // Hollin writes its tripler decision into both flag bytes, Gorsa its
    // low-band decision; the reference lists the bytes as they are written.
    EXPECT_EQ(out, row.r) << what;
    EXPECT_EQ(ok, row.ok) << what;
    EXPECT_DOUBLE_EQ(F, row.F) << what;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(rows.size()));
  Device = saved;
}

}  // namespace
