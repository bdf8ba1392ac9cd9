// Standards: construction, tolerant setters with their clamps and events,
// the default comparison and data-based standards.
#include <gtest/gtest.h>

#include <cmath>

#include "calkit/CalKitsDM.h"
#include "calkit/CalStd.h"
#include "support/TempDir.h"
#include "calkit/CalKitFixture.h"

namespace {

using ovra::test::CalKitModuleTest;

// Each test takes one standard, moves it through its setters or by writing its public fields, and
// then checks the stored value, IsDefault and events_. An announced change adds the address of the
// standard to events_, while a direct field write bypasses clamps, tolerances and events. Event
// counts add up within a test unless it clears the list, so the order of the calls is part of what
// is checked.
class CalStdTest : public CalKitModuleTest {
 protected:
  // The Open of kit 2 (coefficients, delay) as the standard under test.
  TCalStd& Std() { return Kit(2).StdAt(kSlotOpen); }
  size_t Fired() const { return events_.size(); }
};

TEST_F(CalStdTest, FirstConstructorSetsFixedValuesAsCurrentAndDefault) {
  // The eleven numbers all differ, so an argument stored in the wrong field shows up: C3 is the
  // fourth, L3 the eighth and OffsetZ0 the tenth.
  TCalStd s(nullptr, "Short", 1e-15, 2e-27, 3e-36, 4e-45, 5e-12, 6e-24, 7e-33, 8e-42, 1e-11, 75.0, 2e9);
  EXPECT_EQ(s.Name, "Short");
  EXPECT_EQ(s.DefName, "Short");
  EXPECT_EQ(s.C3, 4e-45);
  EXPECT_EQ(s.DefL3, 8e-42);
  EXPECT_EQ(s.DefOffsetZ0, 75.0);
  // No argument supplies the values from here on; the constructor fills them in itself.
  EXPECT_EQ(s.Fmin, 0.0);
  EXPECT_EQ(s.Fmax, 9.99e11);
  EXPECT_EQ(s.StdMedia, 0);
  EXPECT_EQ(s.HWRatio, 0.5);
  EXPECT_EQ(s.OffsetUnit, 0);
  EXPECT_EQ(s.OffsetEpsilon, 1.000649);
  EXPECT_TRUE(s.TouchstoneFile.empty());
  EXPECT_FALSE(s.UseDatabaseStd);
  EXPECT_EQ(s.Data().GetPointCount(), 0);
  EXPECT_TRUE(s.IsDefault());
}

TEST_F(CalStdTest, SecondConstructorTakesEveryValueFromTheRecord) {
  TCalStdParams p;
  p.L2 = 3e-33;
  p.OffsetDelay = 2e-11;
  p.OffsetZ0 = 1.0;
  p.Fmin = 2.077e9;
  p.Fmax = 4.154e9;
  p.StdMedia = 1;
  p.HWRatio = 0.45;
  TCalStd s(nullptr, "1/8 Offset Short", p);
  EXPECT_EQ(s.L2, 3e-33);
  EXPECT_EQ(s.DefFmin, 2.077e9);
  EXPECT_EQ(s.DefFmax, 4.154e9);
  EXPECT_EQ(s.DefStdMedia, 1);
  EXPECT_EQ(s.DefHWRatio, 0.45);
  EXPECT_EQ(s.OffsetEpsilon, 1.000649);
}

TEST_F(CalStdTest, OffsetZ0IsClampedAndFiresOnlyOnChange) {
  Std().SetOffsetZ0(0.0);
  EXPECT_EQ(Std().OffsetZ0, 0.001);
  Std().SetOffsetZ0(20000.0);
  EXPECT_EQ(Std().OffsetZ0, 10000.0);
  ASSERT_EQ(Fired(), 2u);
  EXPECT_EQ(events_.back(), &Std());
  // The clamp comes before the comparison: 20000 becomes 10000, which is already stored, so
  // nothing fires.
  Std().SetOffsetZ0(20000.0);
  EXPECT_EQ(Fired(), 2u);
  Std().SetOffsetZ0(10000.0005);  // within 0.001 of the clamped value
  EXPECT_EQ(Fired(), 2u);
  Std().SetOffsetZ0(-5.0);
  EXPECT_EQ(Std().OffsetZ0, 0.001);
  // The field already holds 0.001, so this shows that NaN is not stored, not whether it was
  // ignored or clamped.
  Std().SetOffsetZ0(std::nan(""));
  EXPECT_EQ(Std().OffsetZ0, 0.001);
}

TEST_F(CalStdTest, OffsetEpsilonIsClampedAndComparedExactly) {
  Std().SetOffsetEpsilon(0.5);
  EXPECT_EQ(Std().OffsetEpsilon, 1.0);
  Std().SetOffsetEpsilon(2e6);
  EXPECT_EQ(Std().OffsetEpsilon, 1000000.0);
  EXPECT_EQ(Fired(), 2u);
  Std().SetOffsetEpsilon(1000000.0);
  EXPECT_EQ(Fired(), 2u);
  // A step of 1e-7 still fires; the 0.001 tolerance of OffsetZ0 would have swallowed it.
  Std().SetOffsetEpsilon(999999.9999999);
  EXPECT_EQ(Fired(), 3u);
}

TEST_F(CalStdTest, CoefficientSettersUseTheirTolerance) {
  // Member pointers let one loop drive nine setters, each with its own absolute tolerance.
  struct Case {
    void (TCalStd::*setter)(double);
    double TCalStd::*field;
    double tol;
  };
  const Case cases[] = {
      {&TCalStd::SetC0, &TCalStd::C0, 1e-18}, {&TCalStd::SetC1, &TCalStd::C1, 1e-30},
      {&TCalStd::SetC2, &TCalStd::C2, 1e-39}, {&TCalStd::SetC3, &TCalStd::C3, 1e-48},
      {&TCalStd::SetL0, &TCalStd::L0, 1e-15}, {&TCalStd::SetL1, &TCalStd::L1, 1e-27},
      {&TCalStd::SetL2, &TCalStd::L2, 1e-36}, {&TCalStd::SetL3, &TCalStd::L3, 1e-45},
      {&TCalStd::SetOffsetDelay, &TCalStd::OffsetDelay, 1e-15},
  };
  for (const Case& c : cases) {
    TCalStd& s = Std();
    // The first step is ignored, so this value is also the base of the second. For C0, adding
    // 0.5e-18 changes nothing, while adding 2e-18 is stored exactly and fires once.
    const double before = s.*c.field;
    events_.clear();
    (s.*c.setter)(before + 0.5 * c.tol);
    EXPECT_EQ(s.*c.field, before);
    EXPECT_TRUE(events_.empty());
    (s.*c.setter)(before + 2.0 * c.tol);
    EXPECT_EQ(s.*c.field, before + 2.0 * c.tol);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], &s);
  }
}

TEST_F(CalStdTest, DefaultResolutionSettersCompareRelatively) {
  TCalStd& s = Std();
  // The step is about 0.5 Hz, and 1e-12 of 9.99e11 allows about 1 Hz; the next call moves by about
  // 5 Hz and is taken.
  s.SetFmax(9.99e11 * (1 + 5e-13));  // within 1e-12 relative
  EXPECT_EQ(s.Fmax, 9.99e11);
  EXPECT_TRUE(events_.empty());
  s.SetFmax(9.99e11 * (1 + 5e-12));
  EXPECT_NE(s.Fmax, 9.99e11);
  // Fmin is 0 here, where a purely relative tolerance would shrink with the values, hence the
  // absolute floor.
  s.SetFmin(5e-13);  // below the absolute floor of 1e-12
  EXPECT_EQ(s.Fmin, 0.0);
  s.SetOffsetLoss(7e8);
  s.SetHWRatio(0.6);
  s.SetMedia(1);
  s.SetMedia(1);
  s.SetOffsetUnit(1);
  s.SetOffsetUnit(1);
  // One event each from Fmax, the loss, HWRatio, the media and the unit; the repeated calls add
  // none.
  EXPECT_EQ(events_.size(), 5u);
}

TEST_F(CalStdTest, DelayInMetresIsConvertedWithThePermittivity) {
  TCalStd& s = Std();
  s.SetOffsetEpsilon(1.0);
  // The unit must be set before the delay, because the setter reads its argument in the current
  // unit. With permittivity 1, 0.0299792458 m / 299792458 m/s gives 1e-10 s.
  s.SetOffsetUnit(1);
  s.SetOffsetDelay(0.0299792458);
  EXPECT_NEAR(s.OffsetDelay, 1e-10, 1e-24);
  EXPECT_NEAR(s.GetOffsetDelay(), 0.0299792458, 1e-15);
  s.SetOffsetUnit(0);
  s.SetOffsetDelay(0.0299792458);
  EXPECT_EQ(s.OffsetDelay, 0.0299792458);
}

TEST_F(CalStdTest, SwitchingTheUnitKeepsTheDelay) {
  TCalStd& s = Std();
  const double delay = s.OffsetDelay;
  s.SetOffsetUnit(1);
  EXPECT_EQ(s.OffsetDelay, delay);
  // The field stays in seconds; the getter alone converts, as seconds times the speed of light
  // over the root of the permittivity.
  EXPECT_NEAR(s.GetOffsetDelay(), delay * 299792458.0 / std::sqrt(1.000649), 1e-18);
  EXPECT_TRUE(s.IsDefault());  // the unit alone does not count
  s.Name = "Other";
  EXPECT_FALSE(s.IsDefault());
}

TEST_F(CalStdTest, IsDefaultComparesEachValueWithinItsTolerance) {
  TCalStd& s = Std();
  s.C0 += 0.5e-18;
  s.OffsetZ0 += 0.0009;
  s.Fmax *= 1 + 1e-13;
  EXPECT_TRUE(s.IsDefault());
  // The drift is measured from the default, not from the last value: 0.0009 + 0.002 = 0.0029
  // exceeds 0.001.
  s.OffsetZ0 += 0.002;
  EXPECT_FALSE(s.IsDefault());
  // Restoring between checks leaves a single difference for the next one to detect.
  s.RestoreDefaults();
  s.StdMedia = 1;
  EXPECT_FALSE(s.IsDefault());
  s.RestoreDefaults();
  s.OffsetEpsilon = 2.0;
  EXPECT_FALSE(s.IsDefault());
}

TEST_F(CalStdTest, UseDatabaseStdNeedsDataAndAlwaysFires) {
  TCalStd& s = Std();
  s.SetUseDatabaseStd(true);
  EXPECT_FALSE(s.UseDatabaseStd);
  EXPECT_EQ(events_.size(), 1u);
  // Filling in data also switches its use on, as IsDataBased holds without a further call.
  s.SetOnePortData({1e6, 2e6}, {TComplex(0.5, 0), TComplex(0.4, 0)}, false);
  EXPECT_EQ(events_.size(), 1u);  // the data fill announces nothing
  EXPECT_TRUE(s.IsDataBased());
  EXPECT_FALSE(s.IsDefault());
  s.SetUseDatabaseStd(false);
  EXPECT_FALSE(s.IsDataBased());
  EXPECT_TRUE(s.IsDefault());  // data without use is still default
  // The flag is already false, yet this call brings the third event.
  s.SetUseDatabaseStd(false);
  EXPECT_EQ(events_.size(), 3u);
}

TEST_F(CalStdTest, TwoPortDataOfUnequalLengthLeavesTheSetEmpty) {
  TCalStd& s = Std();
  // The second list of terms has one value for two frequencies. The use flag is still set, so
  // IsDataBased must look at the data as well as the flag.
  s.SetTwoPortData({1e6, 2e6}, {TComplex(), TComplex()}, {TComplex()}, {TComplex(), TComplex()},
                   {TComplex(), TComplex()});
  EXPECT_TRUE(s.UseDatabaseStd);
  EXPECT_FALSE(s.IsDataBased());
}

TEST_F(CalStdTest, RestoreDefaultsEmptiesTheDataSet) {
  TCalStd& s = Std();
  s.SetOnePortData({1e6, 2e6}, {TComplex(0.5, 0), TComplex(0.4, 0)}, false);
  s.TouchstoneFile = "x.s1p";
  s.SetC0(1e-13);
  // Drops the events of the setup, so the next check covers RestoreDefaults alone.
  events_.clear();
  s.RestoreDefaults();
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(s.IsDataBased());
  EXPECT_FALSE(s.UseDatabaseStd);
  EXPECT_TRUE(s.TouchstoneFile.empty());
  EXPECT_EQ(s.Data().Freq.size(), 0u);
  EXPECT_EQ(s.C0, 1.9993e-13);
  EXPECT_TRUE(s.IsDefault());
}

TEST_F(CalStdTest, LoadTouchstoneChoosesTheLoaderByExtension) {
  const std::string s1p = "! one port\n# Hz S RI R 50\n1000000 0.5 -0.25\n2000000 0.4 0.1\n";
  const std::string s2p =
      "# Hz S RI R 50\n1000000 0.1 0 0.9 0 0.9 0 0.2 0\n2000000 0.1 0 0.8 0 0.8 0 0.2 0\n";
  ovra::test::WriteFileBytes(dir_.File("a.s1p"), s1p);
  ovra::test::WriteFileBytes(dir_.File("b.s2p"), s2p);
  // The two .txt files repeat the contents of b.s2p and a.s1p, so a different result can come only
  // from the extension.
  ovra::test::WriteFileBytes(dir_.File("c.txt"), s2p);
  ovra::test::WriteFileBytes(dir_.File("d.txt"), s1p);
  TCalStd& s = Std();
  struct Case {
    std::string name;
    bool loaded;
    bool twoPort;
  } cases[] = {{dir_.File("a.s1p"), true, false},
               {dir_.File("b.s2p"), true, true},
               {dir_.File("c.txt"), true, true},
               {dir_.File("d.txt"), false, false},  // a one-port file read as two-port
               {dir_.File("missing.s1p"), false, false},
               {"", false, false}};
  // The cases share one standard, so order matters: d.txt follows a successful load and must clear
  // the flag and the file name it left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    s.LoadTouchstone(c.name);
    // A failed load announces itself once too, just like a successful one.
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(s.UseDatabaseStd, c.loaded);
    EXPECT_EQ(s.IsDataBased(), c.loaded);
    EXPECT_EQ(s.TouchstoneFile, c.loaded ? c.name : std::string());
    if (c.loaded) {
      EXPECT_EQ(s.Data().TwoPort, c.twoPort);
    }
  }
}

TEST_F(CalStdTest, LoadTouchstoneOfAGarbledFileLeavesTheStandardModelBased) {
  // One unreadable number in the first row rejects the whole file, although the second row is
  // valid.
  ovra::test::WriteFileBytes(dir_.File("bad.s1p"), "# Hz S RI R 50\n1000000 0.5 x\n2000000 0.4 0.1\n");
  TCalStd& s = Std();
  s.LoadTouchstone(dir_.File("bad.s1p"));
  EXPECT_FALSE(s.IsDataBased());
  EXPECT_TRUE(s.TouchstoneFile.empty());
}

}  // namespace
