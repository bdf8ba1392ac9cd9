// The fixture simulation chain: port extension with its loss law, Z
// conversion, de-embedding and embedding, per point and per S-parameter,
// and the network data of a port.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "FixtureTestSupport.h"
#include "core/ConvertError.h"

using namespace channel_test;

namespace {

constexpr double kPi = std::numbers::pi;

// Turns v by theta radians counterclockwise and keeps its magnitude. The delay tests use it with
// positive angles, because extending a port advances the phase.
TComplex Rot(TComplex v, double theta) { return v * TComplex(std::cos(theta), std::sin(theta)); }

// Closed forms of the cascade: de-embedding D from a measured s, embedding E.
TComplex DeembedFormula(TComplex s, TComplex d11, TComplex d21, TComplex d12, TComplex d22) {
  // Solves the embedding equation s = d11 + d12·d21·x / (1 − d22·x) for x, so it undoes
  // EmbedFormula when both get the same four terms. With d11 = d22 = 0 it reduces to s /
  // (d12·d21).
  return (s - d11) / (d12 * d21 + d22 * (s - d11));
}
// Reflection seen through a two-port whose far side ends in x: e11 is reflected at once, and the
// rest passes both ways, with e22 adding the repeated bounces. The arguments come in the order 11,
// 21, 12, 22, as for ConstantNetwork.
TComplex EmbedFormula(TComplex x, TComplex e11, TComplex e21, TComplex e12, TComplex e22) {
  return e11 + e12 * e21 * x / (TComplex(1.0) - e22 * x);
}

}  // namespace

// Adds nothing to FixtureTest; it only gives the tests below a suite name of their own.
class FixtureChain : public FixtureTest {};

TEST_F(FixtureChain, RecalcWithCorrectionOffCopiesValuesAndFiresEventsInOrder) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 5);
  // The extension is switched on with a real delay so that the exact comparison further down would
  // fail if the chain rotated any value while correction is off.
  r->PortExtensionsEnabled = true;
  r->Ports[0]->Extension = 1e-10;
  r->SetCorrectionEnabled(false);
  // SetEC supplies the input that RecalcFixtureChain starts from. Tests that call a single Apply
  // step use SetPoint instead, which places the value that the step changes in place and Final
  // reads back.
  for (int k = 0; k < 5; ++k) SetEC(*r, 0, 0, k, {0.1 * k, -0.2});

  std::vector<std::string> events;
  std::vector<int32_t> measured;
  r->OnPointData = [&](TFObject*) {
    events.push_back("point");
    // Sampled inside the event, because the count has to be current while a listener handles the
    // point, not only after the sweep.
    measured.push_back(r->GetMeasuredCount(0, 0));
  };
  r->OnDataChange = [&](TFObject*) { events.push_back("data"); };
  r->OnSweepEnd = [&](TFObject*) { events.push_back("end"); };
  r->Rebuilding = true;  // point events fire whatever the rebuild flag says
  r->RecalcFixtureChain(0, 0);
  r->Rebuilding = false;

  for (int k = 0; k < 5; ++k) EXPECT_EQ(Final(*r, 0, 0, k), TComplex(0.1 * k, -0.2));
  EXPECT_EQ(events, (std::vector<std::string>{"point", "point", "point", "point", "point", "data", "end"}));
  // The count equals the index of the point being reported, so it runs from 0 and ends at 4 for
  // five points, not at 5.
  EXPECT_EQ(measured, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), 0);
  EXPECT_EQ(r->GetMeasuredCount(0, 0), 4);
}

TEST_F(FixtureChain, PortExtensionOffLeavesValuesWhateverThePortSettings) {
  // PortExtensionsEnabled is not touched here. It is the channel-wide switch, and the delay and DC
  // loss of port 0 must stay without effect on both the reflection and the transmission that uses
  // this port.
  TMultyRange* r = MakeChannel(2);
  TSingleRange& p = *r->Ports[0];
  p.Extension = 3e-10;
  p.ExtLossAtDC = 2.0;
  SetEC(*r, 0, 0, 3, {0.3, 0.4});
  SetEC(*r, 1, 0, 3, {0.5, 0.0});
  r->RecalcFixtureChain(0, 0);
  r->RecalcFixtureChain(1, 0);
  EXPECT_EQ(Final(*r, 0, 0, 3), TComplex(0.3, 0.4));
  EXPECT_EQ(Final(*r, 1, 0, 3), TComplex(0.5, 0.0));
  EXPECT_FALSE(r->IsPortExtensionActive(0));
}

TEST_F(FixtureChain, DelayRotatesReflectionTwiceAndTransmissionByBothPorts) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  // The expected angles below are worked out for exactly 1000 MHz, so a different grid start
  // should stop the test here rather than show up as a phase error.
  ASSERT_DOUBLE_EQ(r->Points[0].Frequency, 1000.0);
  r->PortExtensionsEnabled = true;
  r->Ports[0]->Extension = 1e-10;
  r->Ports[1]->Extension = 2e-10;
  const TComplex v(0.6, -0.3);
  SetPoint(*r, 0, 0, 0, v);
  SetPoint(*r, 1, 0, 0, v);
  SetPoint(*r, 0, 1, 0, v);
  r->ApplyPortExtension(0, 0, 0);
  r->ApplyPortExtension(1, 0, 0);
  r->ApplyPortExtension(0, 1, 0);
  // The wave passes the extension on the way out and back: 2 · 2π · 1e9 Hz · 1e-10 s = 0.4π.
  ExpectNear(Final(*r, 0, 0, 0), Rot(v, 0.4 * kPi), 1e-12, "reflection: 2 x 2 pi x 1000 MHz x 1e-10 s");
  // Each port is passed once, so the delays add: 2π · 1e9 Hz · 3e-10 s = 0.6π. The reverse
  // direction gives the same angle.
  ExpectNear(Final(*r, 1, 0, 0), Rot(v, 0.6 * kPi), 1e-12, "transmission between 1e-10 s and 2e-10 s");
  ExpectNear(Final(*r, 0, 1, 0), Rot(v, 0.6 * kPi), 1e-12);
  EXPECT_TRUE(r->IsPortExtensionActive(0));
}

TEST_F(FixtureChain, DelayAtOrBelowOneFemtosecondCountsAsNone) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 3);
  r->PortExtensionsEnabled = true;
  // This is 0.1 fs. If it were applied, the reflection at 2000 MHz would turn by about 2.5e-6 rad,
  // which the exact comparison below would catch.
  r->Ports[0]->Extension = 1e-16;
  SetPoint(*r, 0, 0, 2, {0.6, -0.3});
  r->ApplyPortExtension(0, 0, 2);
  EXPECT_EQ(Final(*r, 0, 0, 2), TComplex(0.6, -0.3));
  EXPECT_FALSE(r->IsPortExtensionActive(0));
}

// One row of the loss table: two optional loss points, each a loss in dB at a frequency in MHz,
// the loss at DC in dB, the frequency to evaluate, and the loss expected there in dB.
struct LossCase {
  const char* name;
  bool en1;
  double l1, f1;
  bool en2;
  double l2, f2;
  double dc;
  double atMHz;
  double expectedDb;
};

class LossLaw : public FixtureTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossLaw, GivesTheFactorOfTheLossInDb) {
  const LossCase& c = GetParam();
  // The sweep starts at the frequency under test, so point 0 is the one to evaluate; the second
  // point only completes the grid.
  TMultyRange* r = MakeChannel(1, c.atMHz, c.atMHz + 1000, 2);
  ASSERT_DOUBLE_EQ(r->Points[0].Frequency, c.atMHz);
  TSingleRange& p = *r->Ports[0];
  p.ExtLoss1Enabled = c.en1;
  p.ExtLoss1 = c.l1;
  p.ExtFreq1 = c.f1;
  p.ExtLoss2Enabled = c.en2;
  p.ExtLoss2 = c.l2;
  p.ExtFreq2 = c.f2;
  p.ExtLossAtDC = c.dc;
  // Zero can never be a valid factor, so a call that returns true without writing its result fails
  // the check below.
  double factor = 0;
  ASSERT_TRUE(r->GetExtensionLossFactor(0, 0, factor));
  // The tolerance is absolute. For the 180 dB case the factor is 1e9, where neighbouring doubles
  // lie about 1e-7 apart, so that case needs the identical double.
  EXPECT_NEAR(factor, std::pow(10.0, 0.05 * c.expectedDb), 1e-12);
  EXPECT_TRUE(std::isfinite(factor));

  // A reflection takes the factor twice.
  r->PortExtensionsEnabled = true;
  SetPoint(*r, 0, 0, 0, {0.5, 0.25});
  r->ApplyPortExtension(0, 0, 0);
  ExpectNear(Final(*r, 0, 0, 0), TComplex(0.5, 0.25) * (factor * factor), 1e-12);
}

// With two usable points the loss follows a power law through both. The exponent is log(1/2) /
// log(1000/4000) = 0.5, so at 3000 MHz the loss is √3, about 1.732 dB.
const double kTwoPointAt3000 = 1.0 * std::pow(3000.0 / 1000.0, std::log10(1.0 / 2.0) / std::log10(1000.0 / 4000.0));

// One usable point gives dc + (loss − dc) · √(f / fPoint): 0.1 + 0.4 · √2 in the first row. The
// power law needs two different frequencies and non-zero losses; otherwise point 1 alone decides,
// as with zero_loss1, where 0.5 − 0.5 · 2 gives −0.5 dB. In the limit rows 100 · √10 is about 316
// dB, cut to 180. The names become test name suffixes, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossLaw,
    ::testing::Values(
        LossCase{"point1_with_dc", true, 0.5, 1000, false, 0, 1000, 0.1, 2000, 0.1 + 0.4 * std::sqrt(2.0)},
        LossCase{"point2_alone", false, 0, 1000, true, 0.8, 500, 0.0, 2000, 0.8 * 2.0},
        LossCase{"dc_only", false, 0, 1000, false, 0, 1000, 0.7, 1234, 0.7},
        LossCase{"two_points", true, 1.0, 1000, true, 2.0, 4000, 0.0, 3000, kTwoPointAt3000},
        LossCase{"two_points_swapped", true, 2.0, 4000, true, 1.0, 1000, 0.0, 3000, kTwoPointAt3000},
        LossCase{"two_points_through_second", true, 1.0, 1000, true, 2.0, 4000, 0.0, 4000, 2.0},
        LossCase{"equal_frequencies_use_point1", true, 0.5, 1000, true, 2.0, 1000, 0.0, 4000, 0.5 * 2.0},
        LossCase{"zero_loss2_uses_point1", true, 0.5, 1000, true, 0.0, 4000, 0.0, 4000, 0.5 * 2.0},
        LossCase{"zero_loss1_is_finite", true, 0.0, 1000, true, 2.0, 4000, 0.5, 4000, 0.5 + (0.0 - 0.5) * 2.0},
        LossCase{"limited_to_180_dB", true, 100.0, 100, false, 0, 1000, 0.0, 1000, 180.0},
        LossCase{"limited_to_minus_180_dB", true, -100.0, 100, false, 0, 1000, 0.0, 1000, -180.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixtureChain, NoLossAnswersFalseAndLossOfPointWithZeroFrequencyIsIgnored) {
  TMultyRange* r = MakeChannel(1);
  double factor = 7;
  EXPECT_FALSE(r->GetExtensionLossFactor(0, 0, factor));
  r->Ports[0]->ExtLoss1Enabled = true;
  r->Ports[0]->ExtLoss1 = 3;
  // The one-point law divides by this frequency, so a point at 0 MHz counts as absent even when it
  // is enabled and has a loss.
  r->Ports[0]->ExtFreq1 = 0;
  EXPECT_FALSE(r->HasExtensionLoss(0));
  EXPECT_FALSE(r->GetExtensionLossFactor(0, 0, factor));
  EXPECT_FALSE(r->HasExtensionLoss(-1));
  EXPECT_FALSE(r->HasExtensionLoss(16));
}

TEST_F(FixtureChain, TransmissionTakesLossOfSourceAndReceiverOnce) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 2);
  r->PortExtensionsEnabled = true;
  r->Ports[0]->ExtLossAtDC = 1.0;
  r->Ports[1]->ExtLossAtDC = 2.0;
  SetPoint(*r, 1, 0, 1, {0.5, 0.0});
  r->ApplyPortExtension(1, 0, 1);
  // The dB values add, 1 + 2 = 3, and the factor is above 1 because the extension gives back what
  // the line lost: 0.5 becomes about 0.706. A pure DC loss is the same at every frequency, so the
  // choice of point does not matter.
  ExpectNear(Final(*r, 1, 0, 1), TComplex(0.5 * std::pow(10.0, 0.05 * 3.0), 0.0), 1e-12);
}

TEST_F(FixtureChain, ZConversionRereferencesReflectionsToThePortImpedance) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 2);
  CalKits.Z0 = 50.0;
  r->ZConvEnabled = true;
  // Port 0 is also the source of the transmission set below, so that value would change if
  // conversion looked at the port alone and not at the kind of parameter.
  r->Ports[0]->ZConvValue = 75.0;
  const TComplex s(0.2, -0.3);
  SetPoint(*r, 0, 0, 0, s);
  SetPoint(*r, 1, 0, 0, s);
  r->ApplyZConversion(0, 0, 0);
  r->ApplyZConversion(1, 0, 0);
  // Independently: the load impedance seen at Z0, then its reflection at Zp.
  const TComplex zl = TComplex(50.0) * (TComplex(1.0) + s) / (TComplex(1.0) - s);
  ExpectNear(Final(*r, 0, 0, 0), (zl - TComplex(75.0)) / (zl + TComplex(75.0)), 1e-14);
  EXPECT_EQ(Final(*r, 1, 0, 0), s) << "transmissions are never converted";

  // A load equal to the port impedance reflects nothing.
  const TComplex g((75.0 - 50.0) / 125.0, 0.0);
  SetPoint(*r, 0, 0, 1, g);
  r->ApplyZConversion(0, 0, 1);
  ExpectNear(Final(*r, 0, 0, 1), TComplex(0.0), 1e-15);
}

TEST_F(FixtureChain, ZConversionFollowsTheSystemImpedanceOfTheKitModule) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  r->ZConvEnabled = true;
  r->Ports[0]->ZConvValue = 75.0;
  CalKits.Z0 = 75.0;
  // The activity test compares the port impedance with the current Z0 at the time of the call, so
  // changing Z0 alone switches the conversion on and off.
  EXPECT_FALSE(r->IsZConversionActive(0)) << "port impedance equal to Z0";
  SetPoint(*r, 0, 0, 0, {0.2, 0.1});
  r->ApplyZConversion(0, 0, 0);
  EXPECT_EQ(Final(*r, 0, 0, 0), TComplex(0.2, 0.1));
  CalKits.Z0 = 50.0;
  EXPECT_TRUE(r->IsZConversionActive(0));
  r->ZConvEnabled = false;
  EXPECT_FALSE(r->IsZConversionActive(0));
  // Without a kit module the system impedance is 50 ohm.
  ChannelServices.CalKits = nullptr;
  r->ZConvEnabled = true;
  r->Ports[0]->ZConvValue = 50.0;
  EXPECT_FALSE(r->IsZConversionActive(0));
}

TEST_F(FixtureChain, DeembeddingThroughUnitNetworkKeepsAndThroughHalfTransmissionQuadruples) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 3);
  TSingleRange& p = *r->Ports[0];
  ConstantNetwork(*p.DeembData, {0, 0}, {1, 0}, {1, 0}, {0, 0});
  p.DeembEnabled = true;
  SetPoint(*r, 0, 0, 1, {0.3, 0.2});
  r->ApplyFixtureNetworks(0, 0, 1);
  ExpectNear(Final(*r, 0, 0, 1), TComplex(0.3, 0.2), 1e-15);

  ConstantNetwork(*p.DeembData, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  // GetDeembedRange caches the network sampled on the channel grid. Dropping the cache after
  // changing DeembData makes the next step sample the new values.
  p.FreeDeembedRange();
  SetPoint(*r, 0, 0, 1, {0.1, 0.05});
  r->ApplyFixtureNetworks(0, 0, 1);
  // The signal crosses the network twice, so de-embedding divides by 0.5 · 0.5 = 0.25: 0.1 + 0.05i
  // becomes 0.4 + 0.2i.
  ExpectNear(Final(*r, 0, 0, 1), TComplex(0.4, 0.2), 1e-14);
}

TEST_F(FixtureChain, ReflectionCascadeMatchesTheClosedForms) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  TSingleRange& p = *r->Ports[0];
  // The two reflection terms differ, so a network taken the wrong way round gives another result.
  // S21 and S12 enter a reflection only as a product; telling them apart is left to the
  // transmission test.
  const TComplex d11(0.1, -0.05), d21(0.8, 0.3), d12(0.7, 0.35), d22(-0.12, 0.08);
  const TComplex e11(-0.07, 0.02), e21(0.6, -0.5), e12(0.62, -0.48), e22(0.05, 0.11);
  ConstantNetwork(*p.DeembData, d11, d21, d12, d22);
  ConstantNetwork(*p.EmbData, e11, e21, e12, e22);
  const TComplex s(0.45, -0.2);

  p.DeembEnabled = true;
  SetPoint(*r, 0, 0, 0, s);
  r->ApplyFixtureNetworks(0, 0, 0);
  const TComplex x = DeembedFormula(s, d11, d21, d12, d22);
  ExpectNear(Final(*r, 0, 0, 0), x, 1e-13, "de-embedding");

  p.DeembEnabled = false;
  p.EmbEnabled = true;
  // The step overwrites the value in place, so the measured s has to be set again before each run.
  SetPoint(*r, 0, 0, 0, s);
  r->ApplyFixtureNetworks(0, 0, 0);
  ExpectNear(Final(*r, 0, 0, 0), EmbedFormula(s, e11, e21, e12, e22), 1e-13, "embedding");

  p.DeembEnabled = true;
  ASSERT_TRUE(r->IsDeembedAndEmbedActive(0));
  SetPoint(*r, 0, 0, 0, s);
  r->ApplyFixtureNetworks(0, 0, 0);
  // The order matters: embedding gets x, the de-embedded value, and not the measured s.
  ExpectNear(Final(*r, 0, 0, 0), EmbedFormula(x, e11, e21, e12, e22), 1e-13, "both");
}

TEST_F(FixtureChain, DeembeddingThenEmbeddingTheSameNetworkIsTheIdentity) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 4);
  TSingleRange& p = *r->Ports[0];
  ConstantNetwork(*p.DeembData, {0.1, -0.05}, {0.8, 0.3}, {0.7, 0.35}, {-0.12, 0.08});
  ConstantNetwork(*p.EmbData, {0.1, -0.05}, {0.8, 0.3}, {0.7, 0.35}, {-0.12, 0.08});
  p.DeembEnabled = p.EmbEnabled = true;
  // Points of magnitude 0.9 at angles of 0 to 3 radians, so the round trip is checked in different
  // directions and near full reflection.
  for (int k = 0; k < 4; ++k) SetEC(*r, 0, 0, k, {0.9 * std::cos(k), 0.9 * std::sin(k)});
  r->RecalcFixtureChain(0, 0);
  for (int k = 0; k < 4; ++k) ExpectNear(Final(*r, 0, 0, k), TComplex(0.9 * std::cos(k), 0.9 * std::sin(k)), 1e-12);
}

TEST_F(FixtureChain, TransmissionsAreScaledByNetworkMagnitudesOnly) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 2);
  ConstantNetwork(*r->Ports[0]->EmbData, {0.3, 0}, {0.0, 0.5}, {0.6, 0.8}, {0.1, 0});
  ConstantNetwork(*r->Ports[1]->DeembData, {0.3, 0}, {0.3, 0.4}, {0.0, -0.25}, {0.1, 0});
  r->Ports[0]->EmbEnabled = true;
  r->Ports[1]->DeembEnabled = true;
  const TComplex v(0.4, 0.1);
  SetPoint(*r, 1, 0, 1, v);  // source 0 (embedded), receiver 1 (de-embedded)
  r->ApplyFixtureNetworks(1, 0, 1);
  // The source side uses |S21| = |0.5i| = 0.5 as a multiplier, the receiver side |S12| = 0.25 as a
  // divisor, so v doubles. The phases and the networks' reflection terms drop out.
  ExpectNear(Final(*r, 1, 0, 1), v * (0.5 / 0.25), 1e-14);

  // The other direction: source 1 uses |S21| of its de-embedding network,
  // receiver 0 |S12| of its embedding network.
  SetPoint(*r, 0, 1, 1, v);
  r->ApplyFixtureNetworks(0, 1, 1);
  // Here |0.3 + 0.4i| = 0.5 divides and |0.6 + 0.8i| = 1 multiplies, so v doubles again.
  ExpectNear(Final(*r, 0, 1, 1), v * (1.0 / 0.5) * 1.0, 1e-14);
}

TEST_F(FixtureChain, ZeroTransmissionMagnitudeSkipsTheDivision) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 2);
  ConstantNetwork(*r->Ports[0]->DeembData, {0.3, 0}, {0.0, 0.0}, {0.0, 0.0}, {0.1, 0});
  r->Ports[0]->DeembEnabled = true;
  SetPoint(*r, 1, 0, 0, {0.4, 0.1});
  r->ApplyFixtureNetworks(1, 0, 0);
  EXPECT_EQ(Final(*r, 1, 0, 0), TComplex(0.4, 0.1));
  // A reflection through a network without transmission stays finite.
  SetPoint(*r, 0, 0, 0, {0.4, 0.1});
  // In the closed form the denominator falls to d22 · (s − d11) = 0.01 + 0.01i, which is still not
  // zero.
  r->ApplyFixtureNetworks(0, 0, 0);
  EXPECT_TRUE(std::isfinite(Final(*r, 0, 0, 0).re));
}

TEST_F(FixtureChain, ChainRunsExtensionThenZConversionThenNetworks) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  CalKits.Z0 = 50;
  r->PortExtensionsEnabled = true;
  r->ZConvEnabled = true;
  TSingleRange& p = *r->Ports[0];
  p.Extension = 1e-10;
  p.ZConvValue = 25;
  const TComplex d11(0.1, 0), d21(0.9, 0.1), d12(0.9, 0.1), d22(0.05, 0);
  ConstantNetwork(*p.DeembData, d11, d21, d12, d22);
  p.DeembEnabled = true;
  const TComplex s(0.3, 0.3);
  SetEC(*r, 0, 0, 0, s);
  r->RecalcFixtureChain(0, 0);

  // The rotation for one pass is 2π · 1e9 Hz · 1e-10 s = 0.2π, applied twice for a reflection.
  TComplex v = Rot(Rot(s, 0.2 * kPi), 0.2 * kPi);
  const TComplex g(-25.0 / 75.0, 0);
  // g is the reflection of the 25 ohm port impedance seen at 50 ohm, (25 − 50) / (25 + 50) = −1/3.
  // The formula equals going through the load impedance. These steps do not commute, so a changed
  // order in the chain misses the expected value.
  v = (v - g) / (TComplex(1.0) - g * v);
  v = DeembedFormula(v, d11, d21, d12, d22);
  ExpectNear(Final(*r, 0, 0, 0), v, 1e-13);
}

TEST_F(FixtureChain, NetworkRangeFollowsThePointGrid) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 5);
  TSingleRange& p = *r->Ports[0];
  EXPECT_EQ(p.GetDeembedRange(), nullptr) << "no data, no range";
  ConstantNetwork(*p.DeembData, {0, 0}, {1, 0}, {1, 0}, {0, 0});
  TFixtRange* fr = p.GetDeembedRange();
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(fr->Count(), 5);
  EXPECT_DOUBLE_EQ(fr->Points[4].Frequency, r->Points[4].Frequency);
  EXPECT_EQ(p.GetDeembedRange(), fr) << "cached";

  // The rebuild frees the range, so fr dangles from here on and must not be used again.
  r->SetPointCount(9);
  // Reads the field itself, because the getter would build a new range and hide that the old one
  // is gone.
  EXPECT_EQ(p.DeembRange, nullptr) << "a rebuild frees it";
  ASSERT_NE(p.GetDeembedRange(), nullptr);
  EXPECT_EQ(p.GetDeembedRange()->Count(), 9);
}

TEST_F(FixtureChain, NetworkRangeHoldsTheInterpolatedNetwork) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 3);
  TSingleRange& p = *r->Ports[0];
  // Network data is in Hz while the channel grid is in MHz. The middle point, 1500 MHz, lies
  // halfway between the two samples, hence S11 = 0.2 below.
  const std::vector<double> f = {1000e6, 2000e6};
  p.EmbData->SetTwoPortData(f, {{0.1, 0}, {0.3, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 0}}, {{0, 0}, {0, 0}});
  TFixtRange* fr = p.GetEmbedRange();
  ASSERT_NE(fr, nullptr);
  TComplex s11, s21, s12, s22;
  p.EmbData->Interpolate(r->Points[1].Frequency, s11, s21, s12, s22);
  EXPECT_EQ(fr->Points[1].S11, s11);
  EXPECT_EQ(fr->Points[1].S21, s21);
  EXPECT_NEAR(fr->Points[1].S11.re, 0.2, 1e-12);
}

// --- Network files ---------------------------------------------------------

TEST_F(FixtureChain, LoadingANetworkFileTakesTheNameAndData) {
  TMultyRange* r = MakeChannel(1);
  const std::string name = WriteNetworkFile("fix.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  // The name is given without its extension: the loader still finds fix.s2p, and DeembFile keeps
  // the name as it was passed.
  r->Ports[0]->LoadDeembedFile("fix");
  EXPECT_EQ(r->Ports[0]->DeembFile, "fix");
  EXPECT_EQ(r->Ports[0]->DeembData->GetPointCount(), 2);
  EXPECT_FALSE(r->Ports[0]->DeembEnabled) << "loading does not switch it on";
}

class BadNetworkFile : public FixtureTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BadNetworkFile, ClearsFlagNameAndDataWhetherOrNotANetworkWasLoaded) {
  TMultyRange* r = MakeChannel(1);
  ovra::platform::ForceDirectories(GetFixtureSimFolder());
  const std::string kind = GetParam();
  // The one-point file is well formed but holds a single frequency; the other lacks the Touchstone
  // option line that gives unit and number format. For the "missing" kind nothing is written.
  if (kind == "one_point")
    ovra::test::WriteFileBytes(GetFixtureSimFolder() + "bad.s2p", "# MHZ S RI R 50\r\n1000 0 0 1 0 1 0 0 0\r\n");
  else if (kind == "no_option_line")
    ovra::test::WriteFileBytes(GetFixtureSimFolder() + "bad.s2p", "1000 0 0 1 0 1 0 0 0\r\n2000 0 0 1 0 1 0 0 0\r\n");

  for (bool hadNetwork : {true, false}) {
    TSingleRange& p = *r->Ports[0];
    if (hadNetwork) {
      WriteNetworkFile("good.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
      p.LoadDeembedFile("good.s2p");
      ASSERT_GT(p.DeembData->GetPointCount(), 0);
      p.DeembEnabled = true;
      // Builds the cached range, so that the failed load has one to free.
      ASSERT_NE(p.GetDeembedRange(), nullptr);
    } else {
      // The opposite start: flag and name are set but there is no data, so the load must reset
      // them even with no network to discard.
      p.DeembData->Clear();
      p.DeembEnabled = true;  // as a state file may leave it
      p.DeembFile = "old.s2p";
    }
    p.LoadDeembedFile(kind == "missing" ? "nothere.s2p" : "bad.s2p");
    EXPECT_FALSE(p.DeembEnabled) << kind << " had " << hadNetwork;
    EXPECT_EQ(p.DeembFile, "");
    // Looks at the frequency vector itself, so rows read before the failure would show up here.
    EXPECT_EQ(p.DeembData->Freq.size(), 0u) << "no partial network stays";
    EXPECT_EQ(p.DeembRange, nullptr);
    EXPECT_FALSE(r->IsDeembedActive(0));
  }
}

// The strings are compared in the test body. A new kind without a branch there writes no file and
// so behaves like a missing one.
INSTANTIATE_TEST_SUITE_P(Files, BadNetworkFile, ::testing::Values("missing", "one_point", "no_option_line"));

TEST_F(FixtureChain, NetworkFileWithANonNumberClearsTheNetworkAndPassesTheError) {
  TMultyRange* r = MakeChannel(1);
  TSingleRange& p = *r->Ports[0];
  WriteNetworkFile("good.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  p.LoadEmbedFile("good.s2p");
  p.EmbEnabled = true;
  // The first data row is valid and the second has a letter in place of a number, so the error
  // comes after part of the file has been read.
  ovra::test::WriteFileBytes(GetFixtureSimFolder() + "nan.s2p",
                             "# MHZ S RI R 50\r\n1000 0 0 1 0 1 0 0 0\r\n2000 x 0 1 0 1 0 0 0\r\n");
  // Unlike the bad files above, which are rejected without an exception, this error reaches the
  // caller, and the flag, name and data must already be cleared by then.
  EXPECT_THROW(p.LoadEmbedFile("nan.s2p"), EConvertError);
  EXPECT_FALSE(p.EmbEnabled);
  EXPECT_EQ(p.EmbFile, "");
  EXPECT_EQ(p.EmbData->GetPointCount(), 0);
}

TEST_F(FixtureChain, PortOutsideTheChannelHasNoSettings) {
  TMultyRange* r = MakeChannel(1);
  // One index below the range and two above it; each query must answer false instead of reading a
  // port that is not there.
  for (int p : {-1, 16, 99}) {
    EXPECT_FALSE(r->IsDeembedActive(p));
    EXPECT_FALSE(r->IsEmbedActive(p));
    EXPECT_FALSE(r->IsZConversionActive(p));
    EXPECT_FALSE(r->IsPortExtensionActive(p));
  }
  // Steps on pairs outside the grid do nothing (and do not crash).
  r->ApplyPortExtension(0, 0, 500);
  // Together these calls cover a point index past the end, a negative one, a port pair beyond the
  // one-port channel, and a port number of 16.
  r->ApplyZConversion(0, 0, -1);
  r->ApplyFixtureNetworks(3, 3, 0);
  r->RecalcFixtureChain(16, 0);
}
