// Reflection models of Short, Open and Load and the Thru models: worked
// values, media rules, data-based standards, guards at f = 0 and cut-off 0,
// and agreement with the independent reference in
// tests/data/calkit/calkit_model_refs.csv (tools/ref/gen_calkit_refs.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "calkit/CalKitFixture.h"
#include "calkit/CalStdModels.h"
#include "support/KitThru.h"

namespace {

using ovra::test::CalKitModuleTest;

// Radians per cycle, used to turn a frequency in hertz into the angular frequency of the worked
// values.
constexpr double kTwoPi = 6.283185307179586;

::testing::AssertionResult Near(const TComplex& a, const TComplex& b, double tol) {
  // The tolerance is on the distance in the complex plane, not on each part. A NaN distance fails
  // the comparison below, so an undefined model value cannot pass.
  const double d = CAbs(a - b);
  if (d <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.re << ", " << a.im << ") vs (" << b.re << ", " << b.im
                                       << "), |diff| = " << d;
}

bool Finite(const TComplex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// Custom and S both work on kit 31. S only reaches a standard, so a test calls Custom first to
// have the kit labelled and selected; the tests then write the standards' fields directly and call
// the models.
class CalStdModelsTest : public CalKitModuleTest {
 protected:
  // A free user kit, labelled and selected, at 50 ohm with ideal standards.
  TCalKit& Custom() {
    TCalKit& kit = Kit(31);
    // The label has to come before the selection, since a slot without one is refused and the
    // earlier kit would stay selected.
    kit.Label = "Test";
    Kits().SelectKit(31);
    return kit;
  }
  TCalStd& S(int slot) { return Kit(31).StdAt(slot); }
};

// The comparison is exact: with no offset and no L or C terms, neither f = 0 nor 1e12 Hz may leave
// a rounding error.
TEST_F(CalStdModelsTest, IdealCoaxialKitGivesExactValues) {
  TCalKit& kit = Kit(0);
  for (double f : {0.0, 1.0, 1e6, 3e9, 1e12}) {
    EXPECT_EQ(ShortGamma(kit, false, f), TComplex(-1.0, 0.0)) << f;
    EXPECT_EQ(OpenGamma(kit, false, f), TComplex(1.0, 0.0)) << f;
    EXPECT_EQ(LoadGamma(kit, true, f), TComplex(0.0, 0.0)) << f;
  }
}

TEST_F(CalStdModelsTest, WorkedReflectionValues) {
  TCalKit& kit = Custom();
  // Half-turn delay: -exp(-j pi) = +1.
  S(kSlotShort).OffsetDelay = 1e-10;
  // 2.5 GHz times 0.1 ns is a quarter turn one way, and the wave passes the offset twice, which
  // gives the half turn.
  EXPECT_TRUE(Near(ShortGamma(kit, false, 2.5e9), TComplex(1.0, 0.0), 1e-12));
  // The delay is cleared first, since it would turn the phase of the values that follow.
  S(kSlotShort).OffsetDelay = 0.0;
  // L0 has a reactance of 50 ohm at 1 GHz, so (j50 - 50) / (j50 + 50) = j.
  S(kSlotShort).L0 = 50.0 / (kTwoPi * 1e9);
  EXPECT_TRUE(Near(ShortGamma(kit, false, 1e9), TComplex(0.0, 1.0), 1e-12));
  // The same for the Open: C0 has a reactance of -50 ohm at 1 GHz, which gives -j.
  S(kSlotOpen).C0 = 1.0 / (kTwoPi * 1e9 * 50.0);
  EXPECT_TRUE(Near(OpenGamma(kit, false, 1e9), TComplex(0.0, -1.0), 1e-12));

  TCalStd& sh = S(kSlotShort);
  // The coefficients are a polynomial in f. At 5 GHz the terms are 1, 0.5, 2.5 and 12.5 pH, in all
  // 16.5 pH or about 0.518 ohm. Each one contributes visibly, so a wrong power of f would show.
  sh.L0 = 1e-12, sh.L1 = 1e-22, sh.L2 = 1e-31, sh.L3 = 1e-40;
  EXPECT_TRUE(Near(ShortGamma(kit, false, 5e9), TComplex(-0.9997850631, 0.0207322832), 1e-10));
  TCalStd& op = S(kSlotOpen);
  // At 5 GHz the terms are 50, 5, 25 and 125 fF, in all 205 fF. With b = 2 pi f C times 50 ohm =
  // 0.322 the result is (1 - jb) / (1 + jb).
  op.C0 = 5e-14, op.C1 = 1e-24, op.C2 = 1e-33, op.C3 = 1e-42;
  EXPECT_TRUE(Near(OpenGamma(kit, false, 5e9), TComplex(0.8120988803, -0.5835198443), 1e-10));
}

TEST_F(CalStdModelsTest, WorkedOffsetLineValues) {
  // 5 GHz times 0.1 ns is half a turn one way and a full turn there and back, so without loss the
  // result would be -1 again; the difference is the effect of the loss.
  EXPECT_TRUE(Near(ApplyOffsetLine(0, 5e9, TComplex(-1, 0), 1e-10, 50, 1e9, 50, 0.5, 0),
                   TComplex(-0.9955215561, 0.0044521375), 1e-10));
  // The guide shortens the phase by sqrt(1 - (2.077 / 3)^2) = 0.7216. One way that is 0.9577 *
  // 0.7216 = 0.6911 rad, and -exp(-j 1.3821) is the expected value.
  EXPECT_TRUE(Near(ApplyOffsetLine(1, 3e9, TComplex(-1, 0), 5.0808e-11, 1, 0, 1, 0.5, 2.077e9),
                   TComplex(-0.1875568626, 0.9822537469), 1e-10));
  // No line at all gives the termination back.
  const TComplex g(0.3, -0.4);
  EXPECT_TRUE(Near(ApplyOffsetLine(0, 2e9, g, 0, 50, 0, 50, 0.5, 0), g, 1e-15));
}

TEST_F(CalStdModelsTest, WaveguideBelowCutOffIsEvaluatedJustAboveIt) {
  const double fc = 2.077e9, delay = 5.0808e-11;
  const TComplex g(-1, 0);
  // At or below the cut-off the guide is taken at fc + 1 Hz, with the
  // phase factor w of the frequency passed in.
  for (double f : {fc, 0.5 * fc, 0.0}) {
    const double fg = fc + 1.0;
    // The product of difference and sum keeps the 1 Hz step. The squares are near 4.3e18, where
    // doubles are 512 apart, so subtracting them would lose digits.
    const double beta = std::sqrt((fg - fc) * (fg + fc)) / fg * kTwoPi * f * delay;
    // This is -exp(-j 2 beta) written out. At f = 0 beta is 0 and the short comes back as -1.
    const TComplex expected(-std::cos(2 * beta), std::sin(2 * beta));
    EXPECT_TRUE(Near(ApplyOffsetLine(1, f, g, delay, 1, 0, 1, 0.5, fc), expected, 1e-12)) << f;
  }
  // Lossy guide at the cut-off: finite.
  EXPECT_TRUE(Finite(ApplyOffsetLine(1, fc, g, delay, 1, 1e9, 1, 0.5, fc)));
  // Just above the cut-off nothing is changed.
  const double f = fc + 0.5;
  const double beta = std::sqrt((f - fc) * (f + fc)) / f * kTwoPi * f * delay;
  EXPECT_TRUE(Near(ApplyOffsetLine(1, f, g, delay, 1, 0, 1, 0.5, fc), TComplex(-std::cos(2 * beta), std::sin(2 * beta)),
                   1e-12));
}

TEST_F(CalStdModelsTest, KitMediaDecidesTheTerminationOfOpenAndLoad) {
  TCalKit& kit = Custom();
  // Custom has selected the kit at 50 ohm and later changes to the standards do not update the
  // system impedance, so it is set by hand to match the 1 ohm guide.
  module_->SetSystemZ0(1.0);
  for (int slot = 0; slot < 4; ++slot) {
    S(slot).StdMedia = 1;
    S(slot).OffsetZ0 = 1.0;
    S(slot).Fmin = 2.077e9;
  }
  // Waveguide kit: the Open is an offset short with its L, C ignored.
  S(kSlotOpen).C0 = 1e-12;
  S(kSlotOpen).OffsetDelay = 5.0808e-11;
  // The value is that of the offset short worked out above for the same delay and cut-off, so the
  // C0 set here has had no part in it.
  EXPECT_TRUE(Near(OpenGamma(kit, false, 3e9), TComplex(-0.1875568626, 0.9822537469), 1e-10));
  // A waveguide Load without coefficients or offset is a flush short.
  EXPECT_TRUE(Near(LoadGamma(kit, false, 3e9), TComplex(-1.0, 0.0), 1e-15));
  // Coaxial kit (the Short says so): the Open uses C and a coaxial line
  // whatever its own media says.
  S(kSlotShort).StdMedia = 0;
  S(kSlotOpen).OffsetDelay = 0.0;
  // C0 now has a reactance of -1 ohm at 1 GHz, equal in size to the 1 ohm system impedance, so the
  // result is -j again.
  S(kSlotOpen).C0 = 1.0 / (kTwoPi * 1e9 * 1.0);
  EXPECT_TRUE(Near(OpenGamma(kit, false, 1e9), TComplex(0.0, -1.0), 1e-12));
  EXPECT_TRUE(Near(LoadGamma(kit, false, 3e9), TComplex(0.0, 0.0), 1e-15));
  // Media 2 from a hand-edited file is coaxial.
  S(kSlotShort).StdMedia = 2;
  // The half turn comes out only on a coaxial line; with the cut-off still in Fmin, a guide would
  // shorten the phase at 2.5 GHz.
  S(kSlotShort).OffsetDelay = 1e-10;
  S(kSlotShort).OffsetZ0 = 1.0;
  EXPECT_TRUE(Near(ShortGamma(kit, false, 2.5e9), TComplex(1.0, 0.0), 1e-12));
}

TEST_F(CalStdModelsTest, DelayUnitDoesNotChangeTheModels) {
  TCalKit& kit = Kit(21);
  Kits().SelectKit(21);
  // The values are taken before the unit changes and compared exactly afterwards, so the unit may
  // not bring in even a rounding difference.
  const TComplex s0 = ShortGamma(kit, false, 4e9), o0 = OpenGamma(kit, false, 4e9);
  const TComplex t0 = ThruParameter(kit, false, 4e9);
  for (int slot = 0; slot < 4; ++slot) kit.StdAt(slot).SetOffsetUnit(1);
  EXPECT_EQ(ShortGamma(kit, false, 4e9), s0);
  EXPECT_EQ(OpenGamma(kit, false, 4e9), o0);
  EXPECT_EQ(ThruParameter(kit, false, 4e9), t0);
}

TEST_F(CalStdModelsTest, DataBasedReflectionComesFromTheDataSet) {
  TCalKit& kit = Custom();
  TCalStd& open = S(kSlotOpen);
  // C0 and the delay would turn the phase of the result; the real values expected below show that
  // both are ignored once the standard has data.
  open.C0 = 1e-13;
  open.OffsetDelay = 3e-11;
  open.SetOnePortData({1e9, 2e9}, {TComplex(0.9, 0.0), TComplex(0.7, 0.0)}, false);
  // Magnitude linear between the points: 0.8 half way, at any flag.
  EXPECT_TRUE(Near(OpenGamma(kit, false, 1.5e9), TComplex(0.8, 0.0), 1e-12));
  EXPECT_TRUE(Near(OpenGamma(kit, true, 1.5e9), TComplex(0.8, 0.0), 1e-12));
  // S22 is used with the flag once the set has S22 data.
  open.SetOnePortData({1e9, 2e9}, {TComplex(-0.5, 0.0), TComplex(-0.5, 0.0)}, true);
  EXPECT_TRUE(Near(OpenGamma(kit, true, 1.5e9), TComplex(-0.5, 0.0), 1e-12));
}

TEST_F(CalStdModelsTest, DataSetHoldingOnlyS22IsReadFromS22) {
  TCalKit& kit = Custom();
  TCalStd& load = S(kSlotLoad);
  // The last argument puts the values into S22 and leaves S11 empty; the Load then reads S22
  // whatever the flag says.
  load.SetOnePortData({1e9, 2e9}, {TComplex(0.1, 0.1), TComplex(0.1, 0.1)}, true);
  ASSERT_TRUE(load.IsDataBased());
  ASSERT_TRUE(load.Data().S11.empty());
  EXPECT_TRUE(Near(LoadGamma(kit, false, 1.5e9), TComplex(0.1, 0.1), 1e-12));
  EXPECT_TRUE(Near(LoadGamma(kit, true, 1.5e9), TComplex(0.1, 0.1), 1e-12));
  TCalStd& thru = S(kSlotThru);
  thru.SetOnePortData({1e9, 2e9}, {TComplex(0.2, 0.0), TComplex(0.2, 0.0)}, true);
  TComplex s11, s21, s12, s22;
  // Unlike the reflection models, the Thru does not fall back: S11 stays zero and the data appears
  // at S22, until the flag exchanges the ports.
  ThruSMatrix(kit, false, 1.5e9, s11, s21, s12, s22);
  EXPECT_EQ(s11, TComplex());
  EXPECT_EQ(s21, TComplex());
  EXPECT_EQ(s12, TComplex());
  EXPECT_TRUE(Near(s22, TComplex(0.2, 0.0), 1e-12));
  ThruSMatrix(kit, true, 1.5e9, s11, s21, s12, s22);
  EXPECT_TRUE(Near(s11, TComplex(0.2, 0.0), 1e-12));
  // A set with reflection only has no transmission, so the parameter is zero and not the 1 of an
  // ideal Thru.
  EXPECT_EQ(ThruParameter(kit, false, 1.5e9), TComplex());
}

TEST_F(CalStdModelsTest, WorkedThruValues) {
  TCalKit& kit = Custom();
  TCalStd& t = S(kSlotThru);
  // The second case is a tenth of a turn, so S21 = exp(-j 36 deg). The third is a quarter turn of
  // 75 ohm in a 50 ohm system: the input shows 75 * 75 / 50 = 112.5 ohm and S11 = 62.5 / 162.5 =
  // 0.3846. In the fourth, loss gives a small reflection even though the nominal impedance is 50
  // ohm.
  struct Case {
    double delay, z0, loss, f;
    TComplex s21, s11;
  } cases[] = {
      {0.0, 50, 0, 3e9, {1, 0}, {0, 0}},
      {1e-10, 50, 0, 1e9, {0.8090169944, -0.5877852523}, {0, 0}},
      {2.5e-10, 75, 0, 1e9, {0, -0.9230769231}, {0.3846153846, 0}},
      {1e-10, 50, 1e9, 5e9, {-0.9977639346, 0.0022310706}, {3.1748535e-06, -5.965235e-09}},
  };
  for (const Case& c : cases) {
    t.OffsetDelay = c.delay, t.OffsetZ0 = c.z0, t.OffsetLoss = c.loss;
    TComplex s11, s21, s12, s22;
    ThruSMatrix(kit, false, c.f, s11, s21, s12, s22);
    EXPECT_TRUE(Near(s21, c.s21, 1e-10)) << c.delay;
    // A matched lossless line must have practically no reflection, hence the tighter limit where
    // zero is expected.
    EXPECT_TRUE(Near(s11, c.s11, c.s11 == TComplex() ? 1e-15 : 1e-10)) << c.delay;
    EXPECT_EQ(s12, s21);
    EXPECT_EQ(s22, s11);
    EXPECT_EQ(ThruParameter(kit, true, c.f), s21);
    // A symmetric line is unchanged by the port exchange.
    TComplex r11, r21, r12, r22;
    ThruSMatrix(kit, true, c.f, r11, r21, r12, r22);
    EXPECT_EQ(r11, s11);
    EXPECT_EQ(r21, s21);
  }
}

TEST_F(CalStdModelsTest, WaveguideThruFollowsItsOwnMedia) {
  TCalKit& kit = Custom();
  module_->SetSystemZ0(1.0);
  TCalStd& t = S(kSlotThru);
  t.StdMedia = 1, t.OffsetZ0 = 1, t.Fmin = 2.077e9, t.OffsetDelay = 5.0808e-11;
  // The Short makes this a coaxial kit. If the Thru took its media from there, as Open and Load
  // do, the guide value below would not come out.
  ASSERT_EQ(S(kSlotShort).StdMedia, 0);
  TComplex s11, s21, s12, s22;
  ThruSMatrix(kit, false, 3e9, s11, s21, s12, s22);
  // The wave passes the Thru once, so the phase is the single 0.6911 rad, half that of the offset
  // short with the same delay.
  EXPECT_TRUE(Near(s21, TComplex(0.7705701988, -0.6373551355), 1e-10));
  EXPECT_TRUE(Near(s11, TComplex(0, 0), 1e-15));
  // At the cut-off and below it only finite results are required, not particular values.
  for (double f : {2.077e9, 1e9}) {
    ThruSMatrix(kit, false, f, s11, s21, s12, s22);
    EXPECT_TRUE(Finite(s11) && Finite(s21)) << f;
  }
}

TEST_F(CalStdModelsTest, DataBasedThruExchangesPortsWithTheFlag) {
  TCalKit& kit = Custom();
  // Four different values, so that any mix-up of two parameters shows; the data is passed in the
  // order S11, S21, S12, S22.
  const TComplex a(0.1, 0.0), b(0.0, 0.9), c(0.0, -0.8), d(0.2, 0.0);
  S(kSlotThru).SetTwoPortData({1e9, 2e9}, {a, a}, {b, b}, {c, c}, {d, d});
  EXPECT_TRUE(Near(ThruParameter(kit, false, 1.5e9), b, 1e-12));
  EXPECT_TRUE(Near(ThruParameter(kit, true, 1.5e9), c, 1e-12));
  TComplex s11, s21, s12, s22;
  ThruSMatrix(kit, true, 1.5e9, s11, s21, s12, s22);
  EXPECT_TRUE(Near(s11, d, 1e-12));
  EXPECT_TRUE(Near(s21, c, 1e-12));
  EXPECT_TRUE(Near(s12, b, 1e-12));
  EXPECT_TRUE(Near(s22, a, 1e-12));
  // A one-port data set has no transmission.
  S(kSlotThru).SetOnePortData({1e9, 2e9}, {a, a}, false);
  EXPECT_EQ(ThruParameter(kit, false, 1.5e9), TComplex());
}

TEST_F(CalStdModelsTest, ZeroFrequencyOnACoaxialLineGivesItsDcLimit) {
  // Lossy offsets: the value at f = 0 continues the values just above it.
  for (int k : {4, 7, 21, 28}) {
    // Each kit is selected before its models are evaluated, so that the system impedance is that
    // of its own Load.
    Kits().SelectKit(k);
    TCalKit& kit = Kit(k);
    const TComplex s0 = ShortGamma(kit, false, 0.0), o0 = OpenGamma(kit, false, 0.0),
                   l0 = LoadGamma(kit, false, 0.0), t0 = ThruParameter(kit, false, 0.0);
    EXPECT_TRUE(Near(s0, ShortGamma(kit, false, 1e-6), 1e-6)) << k;
    EXPECT_TRUE(Near(o0, OpenGamma(kit, false, 1e-6), 1e-6)) << k;
    EXPECT_TRUE(Near(l0, LoadGamma(kit, false, 1e-6), 1e-6)) << k;
    EXPECT_TRUE(Near(t0, ThruParameter(kit, false, 1e-6), 1e-6)) << k;
    // A negative frequency must not end in the root of a negative number; only a finite result is
    // required.
    EXPECT_TRUE(Finite(ShortGamma(kit, false, -1e9)));
  }
  // A lossless line at f = 0 is transparent.
  TCalKit& kit = Custom();
  S(kSlotShort).OffsetDelay = 1e-10;
  // 30 ohm in a 50 ohm system would matter at higher frequencies, but without phase or loss the
  // line leaves the short at exactly -1.
  S(kSlotShort).OffsetZ0 = 30.0;
  EXPECT_EQ(ShortGamma(kit, false, 0.0), TComplex(-1.0, 0.0));
  TComplex s11, s21, s12, s22;
  ThruSMatrix(kit, false, 0.0, s11, s21, s12, s22);
  EXPECT_EQ(s21, TComplex(1.0, 0.0));
  EXPECT_EQ(s11, TComplex(0.0, 0.0));
}

TEST_F(CalStdModelsTest, WaveguideWithoutCutOffIsDefined) {
  TCalKit& kit = Custom();
  module_->SetSystemZ0(1.0);
  for (int slot = 0; slot < 4; ++slot) {
    S(slot).StdMedia = 1;
    S(slot).OffsetZ0 = 1.0;
    // A zero cut-off takes away the frequency that the guide formulas divide by or scale with, so
    // the models need a defined result of their own.
    S(slot).Fmin = 0.0;
  }
  // Lossless: a plain line of the delay.
  S(kSlotShort).OffsetDelay = 1e-10;
  // Without a cut-off the phase is not shortened: 3 GHz times 0.1 ns is 0.3 turn one way, 0.6
  // there and back.
  const double w = kTwoPi * 3e9;
  EXPECT_TRUE(Near(ShortGamma(kit, false, 3e9), TComplex(-std::cos(2 * w * 1e-10), std::sin(2 * w * 1e-10)), 1e-12));
  EXPECT_TRUE(Finite(ShortGamma(kit, false, 0.0)));
  // Lossy: infinite attenuation, nothing comes back from the termination.
  S(kSlotShort).OffsetLoss = 1e9;
  EXPECT_EQ(ShortGamma(kit, false, 3e9), TComplex(0.0, 0.0));
  S(kSlotThru).OffsetDelay = 1e-10;
  S(kSlotThru).OffsetLoss = 1e9;
  // A negative cut-off is treated like zero: with loss nothing is transmitted, and nothing is
  // reflected either.
  S(kSlotThru).Fmin = -5.0;
  TComplex s11, s21, s12, s22;
  ThruSMatrix(kit, false, 3e9, s11, s21, s12, s22);
  EXPECT_EQ(s21, TComplex(0.0, 0.0));
  EXPECT_EQ(s11, TComplex(0.0, 0.0));
}

// Every reference value of the independent computation, to 1e-12 relative.
TEST_F(CalStdModelsTest, BuiltInKitsAgreeWithTheIndependentReference) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calkit/calkit_model_refs.csv");
  ASSERT_TRUE(in.good());
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  double worst = 0.0;
  while (std::getline(in, line)) {
    // The columns are kit, quantity, frequency, real and imaginary part. A field that is not a
    // number makes the conversions throw, which fails the test instead of skipping the row.
    std::stringstream ss(line);
    std::string kitText, name, fText, reText, imText;
    std::getline(ss, kitText, ',');
    std::getline(ss, name, ',');
    std::getline(ss, fText, ',');
    std::getline(ss, reText, ',');
    std::getline(ss, imText, ',');
    const int k = std::stoi(kitText);
    const double f = std::stod(fText);
    const TComplex expected(std::stod(reText), std::stod(imText));
    // The selection sets the system impedance, for example 75 ohm for kit 8 or 1 ohm for the
    // waveguide kit 16; without it the values would refer to the kit of the previous row.
    Kits().SelectKit(k);
    const TCalKit& kit = Kit(k);
    TComplex got;
    if (name == "short") {
      got = ShortGamma(kit, false, f);
    } else if (name == "open") {
      got = OpenGamma(kit, false, f);
    } else if (name == "load") {
      got = LoadGamma(kit, false, f);
    } else {
      TComplex s11, s21, s12, s22;
      ThruSMatrix(kit, false, f, s11, s21, s12, s22);
      // Every name other than short, open, load and thru_s11 is taken as S21.
      got = name == "thru_s11" ? s11 : s21;
    }
    const double err = CAbs(got - expected);
    const double scale = CAbs(expected);
    // The limit scales with the expected value, so where the reference is zero the model must give
    // exactly zero.
    EXPECT_LE(err, 1e-12 * scale) << line << " got " << got.re << ", " << got.im;
    // Zero references are left out here, since they have no relative error.
    if (scale > 0) worst = std::max(worst, err / scale);
    ++rows;
  }
  // The fixed count catches a shortened table, which would otherwise pass with fewer comparisons.
  // It has to change together with the reference file.
  EXPECT_EQ(rows, 520);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  // The largest error goes into the test report even when all rows pass, so a slow loss of
  // accuracy can be seen before the limit is reached.
  RecordProperty("worst_relative_error", text);
}

}  // namespace
