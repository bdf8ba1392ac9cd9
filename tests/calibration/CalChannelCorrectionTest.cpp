// A channel range with a store attached corrects its points through the
// calibration module: factory terms, then the user's, each under its
// switch, and new terms take effect at once.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/ChannelFakes.h"
#include "core/MemoryStream.h"

namespace {

struct Terms {
  TComplex T1, T2, T3;
};

// Solves m = T2 + T1 * a / (1 - T3 * a) for a, written out here so that the expected values do not
// come from the code under test. T1 = 1 with T2 = T3 = 0 returns m unchanged.
TComplex OnePort(TComplex m, const Terms& t) { return (m - t.T2) / (t.T1 + t.T3 * (m - t.T2)); }
TComplex Polar(double mag, double phase) { return TComplex{mag * std::cos(phase), mag * std::sin(phase)}; }

// Every point gets the same terms, so the expected value does not depend on which point index a
// test stores.
void SetTerms(TCalRange& r, const Terms& t) {
  for (TCalPoint& p : r.Points) {
    p.Term1 = t.T1;
    p.Term2 = t.T2;
    p.Term3 = t.T3;
  }
}

void ExpectNear(TComplex a, TComplex b, double tol) {
  EXPECT_NEAR(a.re, b.re, tol);
  EXPECT_NEAR(a.im, b.im, tol);
}

}  // namespace

class CalChannelCorrection : public channel_test::ChannelTest {
 protected:
  CalChannelCorrection() {
    // The fixture does not set ChannelServices.Calibration itself; the first test asserts that it
    // points to this module once it is built.
    Module = std::make_unique<TCalibrator>();
    Scanner.SweepState = 2;
    Scanner.Analyzers = 2;
  }
  // Members are destroyed in reverse order of declaration, so without this reset Store would go
  // before Module.
  ~CalChannelCorrection() override { Module.reset(); }

  TMultyRange& Channel() {
    TMultyRange* r = NewRange();
    r->SetPointCount(5);
    r->SetStartFrequency(100.0);
    r->SetStopFrequency(500.0);
    return *r;
  }
  // The store's frequencies are the channel's; pair (i, j) gets terms t.
  TCalRange* Give(TCalibr& c, int32_t i, int32_t j, int32_t kind, const Terms& t) {
    // Must come before NewCorrection, which makes one point per frequency; with an empty list
    // SetTerms would have nothing to fill.
    c.Frequencies = {100.0, 200.0, 300.0, 400.0, 500.0};
    c.CalType[i][j] = kind;
    TCalRange* r = c.NewCorrection(i, j, kind);
    SetTerms(*r, t);
    // SetTerms writes straight into the points, so the change has to be announced separately.
    TCalibr::TermsChanged();
    return r;
  }

  std::unique_ptr<TCalibrator> Module;
  TCalibr Store;
};

TEST_F(CalChannelCorrection, FactoryThenUserTermsUnderTheirSwitches) {
  ASSERT_EQ(ChannelServices.Calibration, Module.get());
  TMultyRange& r = Channel();
  r.SetCalibration(&Store);
  const Terms factory{Polar(0.9, 0.2), TComplex{0.05, -0.02}, TComplex{0.1, 0.03}};
  const Terms user{Polar(1.1, -0.1), TComplex{-0.01, 0.02}, TComplex{0.04, -0.05}};
  Give(*Module->FactoryCalibr, 0, 0, kCalSOLT1, factory);
  Give(Store, 0, 0, kCalSOLT1, user);
  const TComplex b = Polar(1.5, 0.7), rx = Polar(0.6, 2.0);
  // The channel's reading is rx / b, here of magnitude 0.6 / 1.5 = 0.4 and phase 2.0 - 0.7 = 1.3.
  const TComplex m = rx / b;

  // In the first case the inner OnePort is the factory step and the user terms act on its result;
  // swapping the two sets would give another value.
  struct Case {
    bool systemOff, userOff;
    TComplex expected;
  } cases[] = {
      {false, false, OnePort(OnePort(m, factory), user)},
      {true, false, OnePort(m, user)},
      {false, true, OnePort(m, factory)},
      {true, true, m},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.systemOff << c.userOff);
    Module->SetSystemCorrectionOff(c.systemOff);
    Module->SetCorrectionOff(c.userOff);
    r.StorePoint(0, 0, 2, rx, b);
    ExpectNear(r.GetErrorCorrectedData(0, 0, 2), c.expected, 1e-12);
  }
  // The range finds the store's objects through the module.
  EXPECT_EQ(r.GetCalRange(0, 0), Store.GetCalRange(0, 0));
  EXPECT_EQ(r.GetCalRange(1, 0), nullptr);
  TCalRange* t = Give(Store, 1, 0, kCalRespThru, user);
  EXPECT_EQ(r.GetCalRange(1, 0), t);
}

TEST_F(CalChannelCorrection, NewTermsReachTheChannel) {
  TMultyRange& r = Channel();
  r.SetCalibration(&Store);
  const Terms first{Polar(1.2, 0.3), TComplex{0.02, 0.01}, TComplex{0.05, -0.04}};
  const Terms second{Polar(0.8, -0.5), TComplex{-0.03, 0.02}, TComplex{-0.02, 0.06}};
  Give(Store, 0, 0, kCalSOLT1, first);
  // b is 1, so the ratio equals rx and rx can go straight into OnePort.
  const TComplex b = Polar(1.0, 0.0), rx = Polar(0.4, 1.0);
  for (int32_t k = 0; k < 5; ++k) r.StorePoint(0, 0, k, rx, b);
  ExpectNear(r.GetErrorCorrectedData(0, 0, 3), OnePort(rx, first), 1e-12);

  // The same pair refilled from a block written elsewhere.
  TCalibr other;
  Give(other, 0, 0, kCalSOLT1, second);
  TMemoryStream s;
  ASSERT_TRUE(other.WritePairBlock(0, 0, s));
  // No TermsChanged call follows: the read itself has to make the new terms take effect.
  ASSERT_TRUE(Store.ReadPairBlock(0, 0, 2, s));
  for (int32_t k = 0; k < 5; ++k) r.StorePoint(0, 0, k, rx, b);
  ExpectNear(r.GetErrorCorrectedData(0, 0, 3), OnePort(rx, second), 1e-12);

  // Cleared: the reading passes uncorrected.
  Store.ClearPair(0, 0);
  r.StorePoint(0, 0, 3, rx, b);
  ExpectNear(r.GetErrorCorrectedData(0, 0, 3), rx, 1e-15);
}
