// All standards of a kit at once (KitModels) give, bit for bit, what the
// per-standard functions give: every built-in kit, waveguide and coaxial,
// data-based standards, standards that share or nearly share an offset
// line, and the frequencies at the guards (0 Hz, below 0, NaN, the cut-off).
// A batch gives what a batch of the one frequency gives at every point,
// whatever the batch's size and whether it runs on the task threads, on its
// caller inside another job's task, or beside another caller's batch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "calkit/CalKitFixture.h"
#include "calkit/CalStdModels.h"
#include "core/TaskThreads.h"
#include "support/KitThru.h"
#include "core/NoData.h"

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
  // KitModels of one frequency against the single functions, both flags.
  void ExpectSame(const TCalKit& kit, double f) {
    for (bool second : {false, true}) {
      TKitModelValues v;
      KitModels(kit, second, &f, 1, &v);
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
  // Kit 31 with data-based Short, Open (of the second port) and Thru.
  TCalKit& DataKit() {
    TCalKit& kit = Kit(31);
    kit.Label = "Data";
    const std::vector<double> f = {1e9, 2e9, 4e9};
    kit.StdAt(kSlotShort).SetOnePortData(f, {TComplex(-1, 0.01), TComplex(-0.99, 0.1), TComplex(-0.9, 0.3)}, false);
    kit.StdAt(kSlotOpen).SetOnePortData(f, {TComplex(0.9, -0.1), TComplex(0.8, -0.3), TComplex(0.5, -0.7)}, true);
    kit.StdAt(kSlotThru).SetTwoPortData(f, {TComplex(0.01, 0), TComplex(0.02, 0), TComplex(0.03, 0)},
                                        {TComplex(0, 0.9), TComplex(0, -0.9), TComplex(-0.9, 0)},
                                        {TComplex(0, 0.8), TComplex(0, -0.8), TComplex(-0.8, 0)},
                                        {TComplex(0.04, 0), TComplex(0.05, 0), TComplex(0.06, 0)});
    return kit;
  }

  std::vector<double> Frequencies(const TCalKit& kit) {
    const double inf = kInfinity;
    std::vector<double> f = {0.0,  -1e9, kNoData, 1.0, 3e5, 1e9, 2.5e9, 9e9, 5e10,
                             1e30, std::nextafter(1e30, inf), 1e110, 1e200, inf};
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

namespace {

// Draws a model kit at random: offset lines from a few values so that
// standards often share a line exactly, or differ from one only in a zero's
// sign, the guide shape or the media value (2 counts as coaxial), and the
// terminations and the system impedance at random.
void DrawRandomKit(TCalKit& kit, std::mt19937_64& rng) {
  auto pick = [&](std::initializer_list<double> values) {
    return *(values.begin() + static_cast<long>(rng() % values.size()));
  };
  CalKitsModule->SystemZ0 = pick({50.0, 75.0, 1.0, 1e300});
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
}

}  // namespace

// Random kits at random frequencies.
TEST_F(KitModelsTest, RandomKitsWithSharedAndNearlySharedLinesMatch) {
  std::mt19937_64 rng(31);
  auto pick = [&](std::initializer_list<double> values) {
    return *(values.begin() + static_cast<long>(rng() % values.size()));
  };
  TCalKit& kit = Kit(31);
  kit.Label = "Random";
  for (int round = 0; round < 1000; ++round) {
    Kits().SelectKit(31);
    DrawRandomKit(kit, rng);
    for (int k = 0; k < 12; ++k) ExpectSame(kit, pick({0.0, 1e6, 2.077e9, 3e9, 9e9}) + 1e6 * (rng() % 1000));
  }
}

TEST_F(KitModelsTest, DataBasedStandardsMatch) {
  TCalKit& kit = DataKit();
  Kits().SelectKit(31);
  const std::vector<double> f = {1e9, 2e9, 4e9};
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

// ---------------------------------------------------------------------------
// The batch form.

namespace {

::testing::AssertionResult SameValues(const TKitModelValues& a, const TKitModelValues& b) {
  const TComplex TKitModelValues::* const fields[] = {&TKitModelValues::Short,  &TKitModelValues::Open,
                                                      &TKitModelValues::Load,   &TKitModelValues::Thru11,
                                                      &TKitModelValues::Thru21, &TKitModelValues::Thru12,
                                                      &TKitModelValues::Thru22};
  for (const auto field : fields) {
    const ::testing::AssertionResult same = SameBits(a.*field, b.*field);
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

// A value no model gives, to see which outputs a batch wrote.
TKitModelValues Untouched() {
  const double marker = -12345.0;
  TKitModelValues v;
  v.Short = v.Open = v.Load = v.Thru11 = v.Thru21 = v.Thru12 = v.Thru22 = TComplex(marker, marker);
  return v;
}

class KitModelsBatchTest : public KitModelsTest {
 protected:
  // n frequencies: the guards first (0 Hz, below 0, NaN, around every
  // standard's cut-off, and far beyond any sweep, where the frequency's
  // powers overflow and the parts that are constant in a sweep are not),
  // then a sweep from 300 kHz to 9 GHz.
  std::vector<double> Grid(const TCalKit& kit, std::size_t n) {
    const double inf = kInfinity;
    std::vector<double> f = {0.0, -1e9, kNoData, 1.0};
    f.insert(f.end(), {std::nextafter(1.0, 0.0), 1e-300, 1e30, std::nextafter(1e30, inf), 1e110, 1e200, 1e306, inf});
    for (int s = 0; s < 4; ++s) {
      const double fc = kit.StdAt(s).Fmin;
      f.insert(f.end(), {fc, std::nextafter(fc, 0.0), std::nextafter(fc, 1e300), fc + 1.0});
    }
    f.resize(std::min(f.size(), n));
    const std::size_t guards = f.size();
    for (std::size_t i = guards; i < n; ++i)
      f.push_back(3e5 + (9e9 - 3e5) * static_cast<double>(i - guards) / static_cast<double>(n - guards));
    return f;
  }

  // Every standard's own function at every point of f, checked against a
  // batch of that one frequency on the way.
  static std::vector<TKitModelValues> OneByOne(const TCalKit& kit, bool second, const std::vector<double>& f) {
    std::vector<TKitModelValues> v(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
      TKitModelValues& e = v[i];
      e.Short = ShortGamma(kit, second, f[i]);
      e.Open = OpenGamma(kit, second, f[i]);
      e.Load = LoadGamma(kit, second, f[i]);
      ThruSMatrix(kit, second, f[i], e.Thru11, e.Thru21, e.Thru12, e.Thru22);
      TKitModelValues one;
      KitModels(kit, second, &f[i], 1, &one);
      EXPECT_TRUE(SameValues(one, e)) << kit.Label << " at " << f[i];
    }
    return v;
  }

  // The batch over f against batches of one frequency, both flags; the
  // value past the batch's end is left alone.
  void ExpectBatchSame(const TCalKit& kit, const std::vector<double>& f) {
    for (bool second : {false, true}) {
      const std::vector<TKitModelValues> expected = OneByOne(kit, second, f);
      std::vector<TKitModelValues> got(f.size() + 1, Untouched());
      KitModels(kit, second, f.data(), f.size(), got.data());
      for (std::size_t i = 0; i < f.size(); ++i)
        ASSERT_TRUE(SameValues(got[i], expected[i]))
            << kit.Label << ", point " << i << " of " << f.size() << " at " << f[i] << (second ? " (second port)" : "");
      ASSERT_TRUE(SameValues(got.back(), Untouched())) << kit.Label << ": wrote past " << f.size() << " points";
    }
  }

  int WaveguideKit() {
    for (int k = 0; k < Kits().Count(); ++k)
      if (!Kit(k).Label.empty() && Kit(k).StdAt(kSlotShort).StdMedia == 1) return k;
    return -1;
  }
};

constexpr int kCoaxialKit = 21;  // 85033D/E -F-, lossy coaxial offsets

}  // namespace

// Coaxial, waveguide and data-based kits in batches of every size that
// matters: none, one, a few, one block, a part block after whole ones, and
// the largest sweep.
TEST_F(KitModelsBatchTest, EqualsOneFrequencyAtATimeForEverySize) {
  const std::size_t sizes[] = {0, 1, 3, kKitModelsBlock, 3 * kKitModelsBlock + 7, 16001};
  const int guide = WaveguideKit();
  ASSERT_GE(guide, 0);
  struct TCase {
    const char* name;
    int kit;  // -1: the data-based kit
  };
  for (const TCase& c : {TCase{"coaxial", kCoaxialKit}, TCase{"waveguide", guide}, TCase{"data", -1}}) {
    SCOPED_TRACE(c.name);
    TCalKit& kit = c.kit < 0 ? DataKit() : Kit(c.kit);
    Kits().SelectKit(c.kit < 0 ? 31 : c.kit);
    for (std::size_t n : sizes) ExpectBatchSame(kit, Grid(kit, n));
  }
}

TEST_F(KitModelsBatchTest, EveryBuiltInKitAndAnotherSystemImpedance) {
  for (double zs : {50.0, 75.0}) {
    for (int k = 0; k < Kits().Count(); ++k) {
      const TCalKit& kit = Kit(k);
      if (kit.Label.empty()) continue;
      Kits().SelectKit(k);
      CalKitsModule->SystemZ0 = zs;
      ExpectBatchSame(kit, Grid(kit, 2 * kKitModelsBlock + 1));
    }
  }
}

// Random model kits whose standards share lines or nearly do, in batches of
// a few blocks.
TEST_F(KitModelsBatchTest, RandomKitsWithSharedAndNearlySharedLines) {
  std::mt19937_64 rng(47);
  TCalKit& kit = Kit(31);
  kit.Label = "Random";
  for (int round = 0; round < 40; ++round) {
    Kits().SelectKit(31);
    DrawRandomKit(kit, rng);
    ASSERT_NO_FATAL_FAILURE(ExpectBatchSame(kit, Grid(kit, 3 * kKitModelsBlock + 7)));
  }
}

// A one-port data set holding S22 alone as the Thru.
TEST_F(KitModelsBatchTest, OnePortDataThru) {
  TCalKit& kit = DataKit();
  Kits().SelectKit(31);
  kit.StdAt(kSlotThru).SetOnePortData({1e9, 2e9, 4e9}, {TComplex(0.1, 0), TComplex(0.2, 0), TComplex(0.3, 0)}, true);
  ExpectBatchSame(kit, Grid(kit, 2 * kKitModelsBlock + 5));
}

// Batches given from inside the tasks of another job run on their callers
// and give the same values.
TEST_F(KitModelsBatchTest, InsideATaskOfAnotherJob) {
  const TCalKit& kit = Kit(kCoaxialKit);
  Kits().SelectKit(kCoaxialKit);
  const std::vector<double> f = Grid(kit, 16001);
  const std::vector<TKitModelValues> expected = OneByOne(kit, false, f);
  std::vector<std::vector<TKitModelValues>> got(6, std::vector<TKitModelValues>(f.size(), Untouched()));
  TTaskThreads::Instance().Run(got.size(),
                               [&](std::size_t k) { KitModels(kit, false, f.data(), f.size(), got[k].data()); });
  for (std::size_t k = 0; k < got.size(); ++k)
    for (std::size_t i = 0; i < f.size(); ++i)
      ASSERT_TRUE(SameValues(got[k][i], expected[i])) << "task " << k << ", point " << i;
}

// Two threads giving batches of the same kit at once: whichever finds the
// task threads busy runs its own.
TEST_F(KitModelsBatchTest, TwoCallersAtOnce) {
  const TCalKit& kit = Kit(kCoaxialKit);
  Kits().SelectKit(kCoaxialKit);
  const std::vector<double> f = Grid(kit, 4 * kKitModelsBlock + 3);
  const std::vector<TKitModelValues> expected[2] = {OneByOne(kit, false, f), OneByOne(kit, true, f)};
  bool same[2] = {true, true};
  auto caller = [&](int c) {
    std::vector<TKitModelValues> got(f.size());
    for (int round = 0; round < 50 && same[c]; ++round) {
      KitModels(kit, c == 1, f.data(), f.size(), got.data());
      for (std::size_t i = 0; i < f.size(); ++i) same[c] = same[c] && SameValues(got[i], expected[c][i]);
    }
  };
  std::thread other(caller, 1);
  caller(0);
  other.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}
