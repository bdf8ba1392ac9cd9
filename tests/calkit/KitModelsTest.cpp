// All standards of a kit at once (KitModels) give, bit for bit, what the
// per-standard functions give: every built-in kit, waveguide and coaxial,
// data-based standards, standards that share or nearly share an offset
// line, and the frequencies at the guards (0 Hz, below 0, NaN, the cut-off).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "calkit/CalKitFixture.h"
#include "calkit/CalStdModels.h"

namespace {

using ovra::test::CalKitModuleTest;

::testing::AssertionResult SameBits(const TComplex& a, const TComplex& b) {
  if (std::bit_cast<uint64_t>(a.re) == std::bit_cast<uint64_t>(b.re) &&
      std::bit_cast<uint64_t>(a.im) == std::bit_cast<uint64_t>(b.im))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.re << ", " << a.im << ") vs (" << b.re << ", " << b.im << ")";
}

class KitModelsTest : public CalKitModuleTest {
 protected:
  // KitModels against the single functions at one frequency, both flags.
  void ExpectSame(const TCalKit& kit, double f) {
    for (bool second : {false, true}) {
      TKitModelValues v;
      KitModels(kit, second, f, v);
      TComplex t11, t21, t12, t22;
      ThruSMatrix(kit, second, f, t11, t21, t12, t22);
      const std::string where = kit.Label + " at " + std::to_string(f) + (second ? " (second port)" : "");
      ASSERT_TRUE(SameBits(v.Short, ShortGamma(kit, second, f))) << where;
      ASSERT_TRUE(SameBits(v.Open, OpenGamma(kit, second, f))) << where;
      ASSERT_TRUE(SameBits(v.Load, LoadGamma(kit, second, f))) << where;
      ASSERT_TRUE(SameBits(v.Thru11, t11)) << where;
      ASSERT_TRUE(SameBits(v.Thru21, t21)) << where;
      ASSERT_TRUE(SameBits(v.Thru12, t12)) << where;
      ASSERT_TRUE(SameBits(v.Thru22, t22)) << where;
      ASSERT_TRUE(SameBits(v.Thru21, ThruParameter(kit, second, f))) << where;
    }
  }
  std::vector<double> Frequencies(const TCalKit& kit) {
    std::vector<double> f = {0.0, -1e9, std::numeric_limits<double>::quiet_NaN(), 1.0, 3e5, 1e9, 2.5e9, 9e9, 5e10};
    for (int s = 0; s < 4; ++s) {
      const double fc = kit.StdAt(s).Fmin;
      f.insert(f.end(), {fc, std::nextafter(fc, 0.0), std::nextafter(fc, 1e300), fc + 1.0, fc * 1.5});
    }
    for (int k = 0; k < 200; ++k) f.push_back(3e5 + (9e9 - 3e5) * k / 199);
    return f;
  }
};

}  // namespace

TEST_F(KitModelsTest, EveryBuiltInKitMatchesTheSingleStandards) {
  for (int k = 0; k < Kits().Count(); ++k) {
    const TCalKit& kit = Kit(k);
    if (kit.Label.empty()) continue;
    Kits().SelectKit(k);
    for (double f : Frequencies(kit)) ExpectSame(kit, f);
  }
}

// Random kits: offset lines drawn from a few values so that standards often
// share a line exactly, or differ from one only in a zero's sign, the guide
// shape or the media value (2 counts as coaxial), and the terminations and
// the system impedance at random.
TEST_F(KitModelsTest, RandomKitsWithSharedAndNearlySharedLinesMatch) {
  std::mt19937_64 rng(31);
  auto pick = [&](std::initializer_list<double> values) {
    return *(values.begin() + static_cast<long>(rng() % values.size()));
  };
  TCalKit& kit = Kit(31);
  kit.Label = "Random";
  for (int round = 0; round < 1000; ++round) {
    Kits().SelectKit(31);
    CalKitsModule->SystemZ0 = pick({50.0, 75.0, 1.0});
    for (int s = 0; s < 4; ++s) {
      TCalStd& st = kit.StdAt(s);
      st.SetUseDatabaseStd(false);
      st.StdMedia = static_cast<int32_t>(pick({0, 0, 1, 2}));
      st.OffsetDelay = pick({0.0, -0.0, 5.0808e-11});
      st.OffsetZ0 = pick({50.0, 1.0});
      st.OffsetLoss = pick({0.0, 2.2e9});
      st.HWRatio = pick({0.5, 0.25});
      st.Fmin = pick({0.0, 2.077e9, 6.557e9});
      st.L0 = pick({0.0, 2.0765e-12});
      st.L1 = pick({0.0, -1.0854e-22});
      st.C0 = pick({0.0, 4.943e-14});
      st.C3 = pick({0.0, -1.6e-46});
    }
    for (int k = 0; k < 12; ++k) ExpectSame(kit, pick({0.0, 1e6, 2.077e9, 3e9, 9e9}) + 1e6 * (rng() % 1000));
  }
}

TEST_F(KitModelsTest, DataBasedStandardsMatch) {
  TCalKit& kit = Kit(31);
  kit.Label = "Data";
  Kits().SelectKit(31);
  const std::vector<double> f = {1e9, 2e9, 4e9};
  kit.StdAt(kSlotShort).SetOnePortData(f, {TComplex(-1, 0.01), TComplex(-0.99, 0.1), TComplex(-0.9, 0.3)}, false);
  kit.StdAt(kSlotOpen).SetOnePortData(f, {TComplex(0.9, -0.1), TComplex(0.8, -0.3), TComplex(0.5, -0.7)}, true);
  kit.StdAt(kSlotThru).SetTwoPortData(f, {TComplex(0.01, 0), TComplex(0.02, 0), TComplex(0.03, 0)},
                                      {TComplex(0, 0.9), TComplex(0, -0.9), TComplex(-0.9, 0)},
                                      {TComplex(0, 0.8), TComplex(0, -0.8), TComplex(-0.8, 0)},
                                      {TComplex(0.04, 0), TComplex(0.05, 0), TComplex(0.06, 0)});
  for (double hz : {0.0, 5e8, 1e9, 1.5e9, 3e9, 4e9, 6e9}) ExpectSame(kit, hz);
  // A one-port thru holding S22 alone.
  kit.StdAt(kSlotThru).SetOnePortData(f, {TComplex(0.1, 0), TComplex(0.2, 0), TComplex(0.3, 0)}, true);
  for (double hz : {5e8, 1.5e9, 6e9}) ExpectSame(kit, hz);
}

// Lossy waveguide standards that differ from the Short's line in one field
// only: each keeps its own line.
TEST_F(KitModelsTest, LinesDifferingInOneFieldAreNotShared) {
  TCalKit& kit = Kit(31);
  kit.Label = "Guide";
  Kits().SelectKit(31);
  CalKitsModule->SystemZ0 = 1.0;
  struct TCase {
    const char* field;
    void (*change)(TCalStd&);
  };
  const TCase cases[] = {
      {"HWRatio", [](TCalStd& s) { s.HWRatio = 0.25; }},
      {"Fmin", [](TCalStd& s) { s.Fmin = 2.5e9; }},
      {"OffsetDelay", [](TCalStd& s) { s.OffsetDelay = 4e-11; }},
      {"OffsetZ0", [](TCalStd& s) { s.OffsetZ0 = 1.1; }},
      {"OffsetLoss", [](TCalStd& s) { s.OffsetLoss = 3e9; }},
      {"StdMedia", [](TCalStd& s) { s.StdMedia = 0; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.field);
    for (int s = 0; s < 4; ++s) {
      TCalStd& st = kit.StdAt(s);
      st.SetUseDatabaseStd(false);
      st.StdMedia = 1;
      st.OffsetDelay = 5.0808e-11;
      st.OffsetZ0 = 1.0;
      st.OffsetLoss = 2.2e9;
      st.HWRatio = 0.5;
      st.Fmin = 2.077e9;
      st.L0 = s == 0 ? 0.0 : 1e-12;
    }
    c.change(kit.StdAt(kSlotOpen));
    c.change(kit.StdAt(kSlotThru));
    for (double f : {2.6e9, 3e9, 9e9}) ExpectSame(kit, f);
  }
}
