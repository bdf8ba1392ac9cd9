// A rerun of the fixture chain works the per-port factors out once; every
// final value is bit for bit what the per-point steps give (the steps a
// finished point runs), whatever mix of settings the ports have.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ChannelFakes.h"
#include "FixtureTestSupport.h"
#include "core/FixtParam.h"

using namespace channel_test;

namespace {

// A network that varies over the band, so its interpolation matters.
void VaryingNetwork(TFixtParam& data, double phase, double zeroFromMHz = 1e30) {
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < 31; ++k) {
    const double mhz = 500.0 + 60.0 * k;
    const double a = -phase * mhz * 1e-3;
    f.push_back(mhz * 1e6);
    s11.push_back(CPolar(0.05, a));
    s21.push_back(mhz >= zeroFromMHz ? TComplex{} : CPolar(0.9 - 0.001 * k, a));
    s12.push_back(CPolar(0.8 + 0.002 * k, a));
    s22.push_back(CPolar(0.04, -a));
  }
  data.SetTwoPortData(f, s11, s21, s12, s22);
}

class FixtureRerunTest : public FixtureTest {
 protected:
  // Every path and point: ErrorCorrected through the per-point steps.
  static std::vector<TComplex> PerPoint(TMultyRange& r, int32_t n) {
    std::vector<TComplex> out;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k) {
          Pt(r, i, j, k).Corrected = Pt(r, i, j, k).ErrorCorrected;
          r.ApplyPortExtension(i, j, k);
          r.ApplyZConversion(i, j, k);
          r.ApplyFixtureNetworks(i, j, k);
          out.push_back(Final(r, i, j, k));
        }
    return out;
  }
  static std::vector<TComplex> Finals(TMultyRange& r, int32_t n) {
    std::vector<TComplex> out;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k) out.push_back(Final(r, i, j, k));
    return out;
  }
};

}  // namespace

TEST_F(FixtureRerunTest, RerunGivesThePerPointStepsBitForBit) {
  constexpr int32_t n = 4;
  TMultyRange* r = MakeChannel(n, 600.0, 2100.0, 57);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < r->Count(); ++k) SetEC(*r, i, j, k, CPolar(0.5 + 0.01 * i, 0.01 * k + i - j));
  // Port 0: everything; port 1: delay and two-point loss, de-embedding with
  // a transmission that vanishes over part of the band; port 2: loss at DC
  // only and embedding; port 3: nothing but its impedance.
  TSingleRange& p0 = *r->Ports[0];
  VaryingNetwork(*p0.DeembData, 1.0);
  VaryingNetwork(*p0.EmbData, 2.0);
  p0.DeembEnabled = p0.EmbEnabled = true;
  p0.Extension = 1.3e-10;
  p0.ExtLoss1Enabled = true;
  p0.ExtLoss1 = 0.5;
  p0.ZConvValue = 75.0;
  TSingleRange& p1 = *r->Ports[1];
  VaryingNetwork(*p1.DeembData, 1.5, 1500.0);
  p1.DeembEnabled = true;
  p1.Extension = -2.1e-10;
  p1.ExtLoss1Enabled = p1.ExtLoss2Enabled = true;
  p1.ExtLoss1 = 0.3;
  p1.ExtFreq1 = 700.0;
  p1.ExtLoss2 = 0.9;
  p1.ExtFreq2 = 1900.0;
  TSingleRange& p2 = *r->Ports[2];
  VaryingNetwork(*p2.EmbData, 0.7);
  p2.EmbEnabled = true;
  p2.ExtLossAtDC = 0.7;
  r->Ports[3]->ZConvValue = 30.0;

  for (const bool extension : {true, false})
    for (const bool zconv : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "extension " << extension << " zconv " << zconv);
      r->PortExtensionsEnabled = extension;
      r->ZConvEnabled = zconv;
      int events = 0;
      r->OnPointData = [&](TFObject*) { ++events; };
      r->RerunChannel();
      EXPECT_EQ(events, n * n * r->Count());
      const std::vector<TComplex> rerun = Finals(*r, n);
      r->OnPointData = nullptr;
      const std::vector<TComplex> steps = PerPoint(*r, n);
      ASSERT_EQ(rerun.size(), steps.size());
      for (size_t x = 0; x < rerun.size(); ++x)
        ASSERT_EQ(std::memcmp(&rerun[x], &steps[x], sizeof(TComplex)), 0) << "value " << x;
      // One port's rerun and one pair's recalculation agree as well.
      r->RerunPort(1);
      r->RecalcFixtureChain(2, 0);
      const std::vector<TComplex> again = Finals(*r, n);
      for (size_t x = 0; x < again.size(); ++x)
        ASSERT_EQ(std::memcmp(&again[x], &steps[x], sizeof(TComplex)), 0) << "value " << x;
    }
}

TEST_F(FixtureRerunTest, GridChangedByAHandlerMidRerunFallsBackToTheSteps) {
  TMultyRange* r = MakeChannel(2, 600.0, 2100.0, 21);
  r->Ports[0]->Extension = 1e-10;
  r->PortExtensionsEnabled = true;
  bool changed = false;
  r->OnPointData = [&](TFObject*) {
    if (!changed && r->GetMeasuredCount(1, 0) == 5) {
      changed = true;
      r->BeginUpdate();
      r->SetPointCount(31);
      r->EndUpdate();
    }
  };
  r->RecalcFixtureChain(1, 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(r->GetMeasuredCount(1, 0), 30);
  // The points after the change went through the steps on the new grid.
  const TComplex ec = Pt(*r, 1, 0, 20).ErrorCorrected;
  const double theta = 1e-10 * (r->Points[20].Frequency * 2.0 * std::numbers::pi * 1e6);
  const TComplex want = ec * TComplex(std::cos(theta), std::sin(theta));
  EXPECT_EQ(Final(*r, 1, 0, 20), want);
}
