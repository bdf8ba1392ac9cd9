// The automatic calibration end to end on the simulated analyzers and
// module: modules of several types cabled in a way the host has to find,
// kinds 4, 8 and 9, a device under test read back through the calibration,
// a standard off its characterization and a module warmer than when it was
// characterized.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calibration/ECalRigSupport.h"

namespace {

using namespace ovra::usbsim;
using ecal_rig::TCabling;
using ecal_rig::ThreePointMap;

// The module ports these tests cable (A = 0 .. D = 3).
constexpr int A = 0, B = 1, D = 3;

// Corrected reflections: the raw readings are single-precision floats and
// the module's standards are interpolated from its 5 MHz grid onto the
// channel's points.
constexpr double kReflectionTolerance = 2e-4;
// Corrected transmission magnitudes: the correction of a transmission
// between two analyzers is scalar and leaves the ripple of the two
// analyzers' port matches (-20 dB each) on the line.
constexpr double kTransmissionTolerance = 5e-3;

TSimECalSpec Spec(int type) {
  TSimECalSpec spec;
  spec.Type = type;
  return spec;
}

class ECalEndToEnd : public ecal_rig::ECalRigTest {
 protected:
  // The largest distance of the corrected reflection at port p from the
  // one-port's true value.
  double ReflectionError(int32_t p, const ISimOnePort& dut) {
    double worst = 0.0;
    for (int32_t k = 0; k < Range()->Count(); ++k) {
      const TComplex want = dut.Reflection(Range()->Ports[static_cast<size_t>(p)]->GetRawPointFrequency(k));
      worst = std::max(worst, CAbs(Range()->GetCorrectedData(p, p, k) - want));
    }
    return worst;
  }
  double TransmissionError(int32_t r, int32_t s, const ISimTwoPort& dut) {
    double worst = 0.0;
    for (int32_t k = 0; k < Range()->Count(); ++k) {
      const auto sp = dut.S(Range()->Ports[static_cast<size_t>(s)]->GetRawPointFrequency(k));
      worst = std::max(worst, std::fabs(CAbs(Range()->GetCorrectedData(r, s, k)) - CAbs(sp[1])));
    }
    return worst;
  }
};

TEST_F(ECalEndToEnd, EveryKindCalibratesTheChannelFromAHiddenOrientation) {
  struct Row {
    const char* What;
    int Type;
    int32_t Kind;
    TCabling Cabling;
    int A, B;
  };
  const Row rows[] = {
      {"type 0, kind 4", 0, kCalSOLT1, {B, A}, 0, 0},
      {"type 1, kind 4 from five standards", 1, kCalSOLT1, {B, A}, 1, 1},
      {"type 7, kind 8 driven from the higher port", 7, kCalF1ST, {B, A}, 0, 1},
      {"type 3, kind 9", 3, kCalF2ST, {B, A}, 1, 0},
      {"type 1, kind 9 driven from the higher port", 1, kCalF2ST, {A, B}, 0, 1},
      {"type 0, kind 9", 0, kCalF2ST, {B, A}, 1, 0},
      {"type 5, four ports at D and B, kind 9", 5, kCalF2ST, {D, B}, 1, 0},
  };
  const TSimRlc dut0(30.0, 8e-9, 2e-12, false), dut1(120.0, 0.0, 1.5e-12, true);
  const TSimThru line(0.4e-9, 3.0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(row.Type), row.Cabling);
    rig_->SetNoise(0.0, 1);
    Cal->ECalType = row.Kind;
    ASSERT_TRUE(Ecal->AutoOrientation);
    ASSERT_TRUE(Ecal->Calibrate(0, row.A, false, row.B));
    // The orientation found the cabling of the ports in use.
    EXPECT_EQ(Ecal->Path[static_cast<size_t>(row.B)], row.Cabling[static_cast<size_t>(row.B)]);
    if (row.Kind != kCalSOLT1) {
      EXPECT_EQ(Ecal->Path[static_cast<size_t>(row.A)], row.Cabling[static_cast<size_t>(row.A)]);
    }
    EXPECT_EQ(Store().GetCalTypeText(row.B, row.B), "SOLT1");
    if (row.Kind != kCalSOLT1) {
      EXPECT_EQ(Store().CalType[row.A][row.B], row.Kind);
    }
    EXPECT_EQ(Kits().ActiveKitIndex, kUserKit);

    // The module off, a device under test on each analyzer.
    ConnectDuts(std::make_shared<TSimRlc>(dut0), std::make_shared<TSimRlc>(dut1));
    SweepChannel(Range(), {0, 1});
    const ISimOnePort& atB = row.B == 0 ? static_cast<const ISimOnePort&>(dut0) : dut1;
    const ISimOnePort& atA = row.A == 0 ? static_cast<const ISimOnePort&>(dut0) : dut1;
    EXPECT_LT(ReflectionError(row.B, atB), kReflectionTolerance);
    if (row.Kind == kCalF2ST) {
      EXPECT_LT(ReflectionError(row.A, atA), kReflectionTolerance);
    }
    if (row.Kind == kCalSOLT1) continue;
    rig_->ConnectTwoPort(0, 1, std::make_shared<TSimThru>(line));
    SweepChannel(Range(), {0, 1});
    EXPECT_LT(TransmissionError(row.A, row.B, line), kTransmissionTolerance);
    if (row.Kind == kCalF2ST) {
      EXPECT_LT(TransmissionError(row.B, row.A, line), kTransmissionTolerance);
    }
  }
}

TEST_F(ECalEndToEnd, AStandardOffItsCharacterizationMovesTheResultAsTheErrorModelPredicts) {
  // The module's true OPEN is 3 % smaller and turned by 0.05 rad against
  // what its memory says; the calibration maps the true SHORT, OPEN and
  // LOAD onto the characterized ones, and so every device.
  Build(Spec(0), TCabling{B, A});
  const TComplex factor{0.97 * std::cos(0.05), 0.97 * std::sin(0.05)};
  ModuleSim->SetDeviation(kECalOpen, factor);
  Cal->ECalType = kCalSOLT1;
  ASSERT_TRUE(Ecal->Calibrate(0, 0, false, 0));
  const TSimRlc dut(30.0, 8e-9, 2e-12, false);
  ConnectDuts(std::make_shared<TSimRlc>(dut), nullptr);
  SweepChannel(Range(), {0});
  const TSimECalStandards st;
  double off = 0.0, moved = 0.0;
  for (int32_t k = 0; k < Range()->Count(); ++k) {
    const double f = Range()->Ports[0]->GetRawPointFrequency(k);
    const double hz = f * 1e6;
    // Module port B: SHORT, OPEN and LOAD are blocks 1, 3 and 5.
    const TComplex s = st.BlockValue(0, 1, hz, 25.0), o = st.BlockValue(0, 3, hz, 25.0),
                   l = st.BlockValue(0, 5, hz, 25.0);
    const TComplex x = dut.Reflection(f);
    const TComplex predicted = ThreePointMap(x, s, o * factor, l, s, o, l);
    const TComplex got = Range()->GetCorrectedData(0, 0, k);
    off = std::max(off, CAbs(got - predicted));
    moved = std::max(moved, CAbs(got - x));
  }
  EXPECT_LT(off, kReflectionTolerance);
  EXPECT_GT(moved, 100 * kReflectionTolerance);
}

TEST_F(ECalEndToEnd, TemperatureCompensationRemovesTheModulesDriftAndWithoutItTheDriftStays) {
  for (const bool compensation : {true, false}) {
    SCOPED_TRACE(compensation);
    TearDown();
    SetUp();
    Build(Spec(0), TCabling{B, A});
    ModuleSim->SetTemperature(45.0);  // characterized at 25 degrees
    Ecal->SetTermocompensation(compensation);
    Cal->ECalType = kCalSOLT1;
    ASSERT_TRUE(Ecal->Calibrate(0, 0, false, 0));
    const TSimRlc dut(30.0, 8e-9, 2e-12, false);
    ConnectDuts(std::make_shared<TSimRlc>(dut), nullptr);
    SweepChannel(Range(), {0});
    const TSimECalStandards st;
    double error = 0.0, off = 0.0;
    for (int32_t k = 0; k < Range()->Count(); ++k) {
      const double f = Range()->Ports[0]->GetRawPointFrequency(k);
      const double hz = f * 1e6;
      const TComplex x = dut.Reflection(f);
      const TComplex got = Range()->GetCorrectedData(0, 0, k);
      error = std::max(error, CAbs(got - x));
      // Without compensation the kit holds the values at 25 degrees while
      // the standards stand at 45.
      const auto v = [&](int block, double t) { return st.BlockValue(0, block, hz, t); };
      const TComplex predicted = ThreePointMap(x, v(1, 45.0), v(3, 45.0), v(5, 45.0), v(1, 25.0), v(3, 25.0), v(5, 25.0));
      off = std::max(off, CAbs(got - predicted));
    }
    if (compensation) {
      EXPECT_LT(error, kReflectionTolerance);
    } else {
      EXPECT_LT(off, kReflectionTolerance);
      EXPECT_GT(error, 20 * kReflectionTolerance);
    }
  }
}

}  // namespace
