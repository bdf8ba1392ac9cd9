// End to end on simulated analyzers of several models: the factory
// calibration read at connection corrects the channel's data as the system
// correction, the low-power store at low output power, each analyzer's
// data follow it when slots move, and the power tables make the analyzers
// radiate the wanted level.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CalSimSupport.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "core/MemoryStream.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimFactoryImage.h"
#include "platform/usbsim/SimPackets.h"

using namespace cal_sim;
using namespace ovra::usbsim;

namespace {

class FactoryCorrection : public CalSimTest {
 protected:
  // One sweep of the active ranges with the given slots as sources.
  void Sweep(TMultyRange* r, std::initializer_list<int32_t> sources = {0}) {
    Scan->StopSweep();
    for (int32_t p = 0; p < Scan->FSlotCount; ++p) r->SetSourceEnabled(p, false);
    for (int32_t p : sources) r->SetSourceEnabled(p, true);
    Scan->BuildScanList();
    ASSERT_TRUE(Until([&] { return !Scan->AnyResyncPending() && !Scan->FResyncing; }));
    const int before = Count("complete");
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    ASSERT_TRUE(Until([&] { return Count("complete") > before; }));
    Scan->StopSweep();
  }
  // The largest distance of port p's corrected reflection from the device's
  // own, over the points keep() admits.
  double Worst(TMultyRange* r, int32_t p, const ISimOnePort& dut,
               const std::function<bool(double)>& keep = [](double) { return true; }) {
    double worst = 0.0;
    for (int32_t k = 0; k < r->Count(); ++k) {
      const double f = r->Ports[static_cast<size_t>(p)]->GetRawPointFrequency(k);
      if (!keep(f)) continue;
      worst = std::max(worst, CAbs(r->GetErrorCorrectedData(p, p, k) - dut.Reflection(f)));
    }
    return worst;
  }
  TMultyRange* BandRange(int row, int32_t points) {
    return NewRange(points, SimBandStartMHz(row), SimBandStopMHz(row));
  }
};

}  // namespace

TEST_F(FactoryCorrection, StandardsAndAnRlcReadAsTheyAreWhileSystemCorrectionIsOn) {
  const TSimRlc rlc(30.0, 8e-9, 2e-12, false);
  for (int row : {0, 1, 7, 9}) {
    SCOPED_TRACE(row);
    TearDown();
    SetUp();
    Connect(row, 1);
    TMultyRange* r = BandRange(row, 201);
    for (const auto& dut : {SimOpen(), SimShort(), SimLoad(), std::shared_ptr<const ISimOnePort>(
                                                                 std::make_shared<TSimRlc>(rlc))}) {
      rig_->SetDut(0, dut);
      Sweep(r);
      // The image's grid is 801 or 1601 points over the band: its terms
      // interpolated in magnitude and phase, read in single precision.
      EXPECT_LT(Worst(r, 0, *dut), 1e-3);
    }
    // Without the system correction: the analyzer's raw ratio.
    Module->SetSystemCorrectionOff(true);
    Sweep(r);
    double worst = 0.0;
    for (int32_t k = 0; k < r->Count(); ++k) {
      const auto [rx, ref] = rig_->Reading(0, r->Ports[0]->GetRawPointFrequency(k));
      worst = std::max(worst, CAbs(r->GetErrorCorrectedData(0, 0, k) - rx / ref));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(Worst(r, 0, rlc), 0.01);
  }
}

TEST_F(FactoryCorrection, LowPowerSelectsTheLowPowerStoreWhereTheModelHasOne) {
  for (int row : {0, 1, 9}) {
    SCOPED_TRACE(row);
    TearDown();
    SetUp();
    Connect(row, 1);
    TMultyRange* r = BandRange(row, 101);
    rig_->SetDut(0, SimShort());
    Scan->SetLowPower(true);
    const bool lowStore = row != 9;
    EXPECT_EQ(Module->GetFactoryCalibr(),
              lowStore ? Module->LowPowerFactoryCalibr.get() : Module->FactoryCalibr.get());
    Sweep(r);
    // Rows 1 and 3 run at low power only below their doubler band: the
    // factory's low-power terms change there, and the interpolation
    // across that edge is left out.
    const double edge = SimLowPowerTopMHz(row);
    const double step = (SimBandStopMHz(row) - SimBandStartMHz(row)) / 800.0;
    auto keep = [&](double f) { return std::fabs(f - edge) > 2.0 * step; };
    EXPECT_LT(Worst(r, 0, *SimShort(), keep), 1e-3);
    EXPECT_TRUE(rig_->State(0).LastLowPower == (row == 0));  // the last point is above row 1's doubler edge
    // The other store in its place reads the short wrong.
    std::swap(Module->FactoryCalibr, Module->LowPowerFactoryCalibr);
    Sweep(r);
    EXPECT_GT(Worst(r, 0, *SimShort(), keep), 3e-3);
    std::swap(Module->FactoryCalibr, Module->LowPowerFactoryCalibr);
  }
}

TEST_F(FactoryCorrection, MovingASlotKeepsEachAnalyzersFactoryDataWithIt) {
  for (const bool secondHasImage : {false, true}) {
    SCOPED_TRACE(secondHasImage);
    TearDown();
    SetUp();
    Connect(7, 2, [&](int d, TSimAnalyzerSetup& s) { s.FactoryImage = d == 0 || secondHasImage; });
    EXPECT_EQ(Module->IsFactoryCalMissing(), !secondHasImage);
    const TCalRange* first = Module->FactoryCalibr->GetCalRange(0, 0);
    ASSERT_NE(first, nullptr);
    const TComplex term = first->Points[100].Term2;
    const double level = Module->Brennv2PowerCal[0][3].Level;
    ASSERT_TRUE(Scan->MoveDeviceDown(0));
    // The analyzer of slot 0 is in slot 1 now, with its data.
    const TCalRange* moved = Module->FactoryCalibr->GetCalRange(1, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Points[100].Term2, term);
    EXPECT_EQ(Module->Brennv2PowerCal[1][3].Level, level);
    EXPECT_EQ(Module->FactoryCalibr->GetCalRange(0, 0) != nullptr, secondHasImage);
    EXPECT_EQ(Module->Brennv2PowerCal[0].empty(), !secondHasImage);
    EXPECT_EQ(Module->IsFactoryCalMissing(), !secondHasImage);
    // Each analyzer's reflection corrected by its own terms.
    TMultyRange* r = BandRange(7, 101);
    rig_->SetDut(0, SimShort());
    rig_->SetDut(1, SimShort());
    Sweep(r, {0, 1});
    EXPECT_LT(Worst(r, 1, *SimShort()), 1e-3);
    if (secondHasImage) { EXPECT_LT(Worst(r, 0, *SimShort()), 1e-3); }
  }
}

namespace {

// The level each point command of a list radiates minus the wanted one,
// by the analyzer's own law, worst over the list.
double WorstLevelError(int row, const std::vector<TCmdRequest>& list, const TSimLevelLaw& law,
                       const std::function<double(double)>& wanted, int& points) {
  TSimTuneState tune;
  double worst = 0.0;
  points = 0;
  for (const TCmdRequest& c : list) {
    const uint16_t code = c.Code();
    if (code == kSimCmdAux) ApplyAuxBlock(row, c.Bytes.data(), tune);
    if (code > kSimMaxPointCode) continue;
    const double f = DecodePointFrequency(row, c.Bytes.data(), tune);
    worst = std::max(worst, std::fabs(law.PointLevel(row, c.Bytes.data(), f) - wanted(f)));
    ++points;
  }
  return worst;
}

}  // namespace

TEST_F(FactoryCorrection, TheCommandBuildersMakeTheAnalyzersRadiateTheWantedLevel) {
  const TSimLevelLaw law = TSimLevelLaw::Variant(2);
  SynthHollin->LevelMode = SynthGorsa->LevelMode = SynthIvrel->LevelMode = TStwLevelMode::Standard;
  struct Case {
    int model;
    std::vector<double> wanted;  // dBm; Hollin: normal and low output power
    double tolerance;            // dB: what the table can do
  } cases[] = {
      {4, {0.0, -15.0}, 0.05},          // DAC: the quadratic and the rows interpolated
      {8, {0.0, -7.0, -14.0}, 0.05},
      {9, {0.0, -7.0, -14.0}, 0.05},
      {6, {0.0, -10.0, -20.0}, 0.3},    // attenuator: 0.5 dB steps
      {7, {0.0, -15.0, -30.0}, 0.3},    // attenuator: 0.25 dB steps, the nearer row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    device_->ModelIndex = c.model;
    const std::vector<uint8_t> block = SimPowerTableBlock(c.model, law);
    Module->ReadPowerCal(0, block.data(), block.size());
    ASSERT_FALSE(Module->IsPowerCalMissing());
    for (const double w : c.wanted) {
      SCOPED_TRACE(w);
      Scan->SetLowPower(c.model == 4 && w < 0.0);
      Scan->StopSweep();
      for (TFObject* child : Scan->Children)
        if (auto* old = dynamic_cast<TMultyRange*>(child)) old->SetActive(false);
      TMultyRange* r = NewRange(301, SimBandStartMHz(c.model), SimBandStopMHz(c.model));
      if (c.model != 4) r->SetOutputPower(w);
      Scan->BuildScanList();
      ASSERT_EQ(Scan->FScanList.size(), 1u);
      int points = 0;
      const double worst = WorstLevelError(c.model, Scan->FScanList[0].Blocks[0], law,
                                           [&](double) { return w; }, points);
      EXPECT_EQ(points, 301);
      EXPECT_LT(worst, c.tolerance);
    }
    Module->ClearPowerCal();
  }
}

TEST_F(FactoryCorrection, AConnectedAnalyzerRadiatesTheChannelsPower) {
  Connect(9, 1);
  SynthIvrel->LevelMode = TStwLevelMode::Standard;
  TMultyRange* r = BandRange(9, 51);
  for (const double w : {0.0, -12.0}) {
    r->SetOutputPower(w);
    Sweep(r);
    EXPECT_NEAR(rig_->State(0).LastLevelDbm, w, 0.05) << w;
  }
  // Without the table the preset code stays, whatever the wanted level.
  Module->ClearPowerCal();
  r->SetOutputPower(-12.0);
  Sweep(r);
  EXPECT_GT(std::fabs(rig_->State(0).LastLevelDbm + 12.0), 0.5);
}
