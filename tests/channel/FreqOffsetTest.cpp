// Frequency offset: the per-port law and its inverse, the clamped setters
// and the channel switch with its side effects, and the adjustment settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ChannelFakes.h"

using namespace channel_test;

namespace {

class FreqOffsetTest : public ChannelTest {
 protected:
  FreqOffsetTest() {
    Device.Model = 5;  // 1 .. 6000 MHz
    Scanner.Analyzers = 2;
    R = NewRange();
  }
  void SetLaw(int32_t port, int32_t multiplier, int32_t divider, double offset) {
    TSingleRange& p = *R->Ports[static_cast<size_t>(port)];
    p.FOMMultiplier = multiplier;
    p.FOMDivider = divider;
    p.FOMOffset = offset;
  }
  TMultyRange* R = nullptr;
};

}  // namespace

TEST_F(FreqOffsetTest, LawAndInverseWithClamping) {
  R->FOMState = true;
  struct Case {
    int32_t M, D;
    double Offset, F, Port;  // port frequency of F
    double Fp, Fallback, Channel;  // channel frequency of Fp
  };
  const Case cases[] = {
      {2, 1, -100, 1000, 1900, 1900, 0, 1000},
      {-1, 1, 3000, 1000, 2000, 2000, 0, 1000},    // falls as the channel frequency rises
      {1, 3, 0, 100, 100.0 / 3, 100.0 / 3, 0, 100},
      {1, 3, 0, 100, 100.0 / 3, 50, 0, 150},       // the inverse multiplies by 3
      {0, 1, 500, 1234, 500, 500, 777, 777},       // multiplier 0: the fallback
      {0, 1, 500, 1234, 500, 500, 9e9, 6000},      // ... within the device
      {1, 2, 0, 1, 1, 1, 0, 2},                    // 0.5 is below the minimum of 1
      {5, 1, 0, 2000, 6000, 9000, 0, 1800},        // above the maximum
      {1, 1, -1e6, 5, 1, 5, 0, 6000},
  };
  for (const Case& c : cases) {
    SetLaw(0, c.M, c.D, c.Offset);
    SCOPED_TRACE(testing::Message() << c.M << "*f/" << c.D << "+" << c.Offset);
    EXPECT_NEAR(R->Ports[0]->GetPortFrequency(c.F), c.Port, 1e-9);
    EXPECT_NEAR(R->GetPortFrequency(0, c.F), c.Port, 1e-9);
    EXPECT_NEAR(R->Ports[0]->GetChannelFrequency(c.Fp, c.Fallback), c.Channel, 1e-9);
  }
}

TEST_F(FreqOffsetTest, ModeOffLeavesFrequenciesUnclamped) {
  SetLaw(0, 2, 1, -100);
  EXPECT_EQ(R->Ports[0]->GetPortFrequency(20000), 20000);
  EXPECT_EQ(R->Ports[0]->GetChannelFrequency(-5, 100), -5);
  EXPECT_EQ(R->GetPortFrequency(1, 0.25), 0.25);
}

TEST_F(FreqOffsetTest, ZeroDividerOrMultiplierFromAFileGiveDefinedFrequencies) {
  R->FOMState = true;
  SetLaw(0, 7, 0, 250);  // divider 0: the port sits at the (clamped) offset
  for (double f : {1.0, 1000.0, 6000.0}) EXPECT_EQ(R->Ports[0]->GetPortFrequency(f), 250);
  EXPECT_EQ(R->Ports[0]->GetChannelFrequency(300, 42), 1);  // (300 - 250) x 0 / 7 = 0, raised to the minimum
  SetLaw(0, 3, 0, -50);
  EXPECT_EQ(R->Ports[0]->GetPortFrequency(1000), 1);
  SetLaw(0, 0, 0, 9000);
  EXPECT_EQ(R->Ports[0]->GetPortFrequency(1000), 6000);
  EXPECT_EQ(R->Ports[0]->GetChannelFrequency(6000, 123), 123);
}

TEST_F(FreqOffsetTest, OffsetIsRoundedToATenthOfAHertzAndClampedToTheDevice) {
  struct Case {
    double In, Stored;
  };
  const Case cases[] = {{12.345678949, 12.3456789}, {12.34567896, 12.345679}, {1e9, 6000},
                        {-1e9, -6000},              {-0.00000004, 0},          {-0.00000006, -0.0000001}};
  for (const Case& c : cases) {
    R->SetPortOffset(1, c.In);
    EXPECT_NEAR(R->GetPortOffset(1), c.Stored, 1e-12) << c.In;
  }
  R->SetPortOffset(1, std::nan(""));
  EXPECT_NEAR(R->GetPortOffset(1), -0.0000001, 1e-12);
}

TEST_F(FreqOffsetTest, MultiplierAndDividerAreClamped) {
  const int32_t dividers[][2] = {{0, 1}, {5000, 1000}, {-3, 1}, {7, 7}};
  for (const auto& d : dividers) {
    R->SetPortDivider(0, d[0]);
    EXPECT_EQ(R->GetPortDivider(0), d[1]) << d[0];
  }
  const int32_t multipliers[][2] = {{-5000, -1000}, {5000, 1000}, {0, 0}, {-3, -3}};
  for (const auto& m : multipliers) {
    R->SetPortMultiplier(0, m[0]);
    EXPECT_EQ(R->GetPortMultiplier(0), m[1]) << m[0];
  }
  // The port's own stores clamp the same way and notify nobody.
  Listen(*R);
  TSingleRange& p = *R->Ports[1];
  p.SetPortDividerValue(0);
  EXPECT_EQ(p.FOMDivider, 1);
  p.SetPortMultiplierValue(99999);
  EXPECT_EQ(p.FOMMultiplier, 1000);
  p.SetPortOffsetValue(-1e9);
  EXPECT_EQ(p.FOMOffset, -6000);
  EXPECT_TRUE(Log.empty());
}

TEST_F(FreqOffsetTest, SettersRebuildOnlyWhileTheModeIsOnAndAlwaysNotify) {
  Listen(*R);
  R->SetPortOffset(0, 10);
  R->SetPortMultiplier(0, 2);
  R->SetPortDivider(0, 3);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "stim", "stim"}));
  Log.clear();
  R->SetPortOffset(0, 10.00000000000001);  // equal within the tolerance
  R->SetPortMultiplier(0, 2);
  R->SetPortDivider(0, 3);
  EXPECT_TRUE(Log.empty());

  R->FOMState = true;
  R->SetPortOffset(0, 20);
  R->SetPortMultiplier(0, 4);
  R->SetPortDivider(0, 5);
  EXPECT_EQ(Log, (std::vector<std::string>{"range", "stim", "range", "stim", "range", "stim"}));
}

TEST_F(FreqOffsetTest, PortsOutsideTheChannelAreIgnored) {
  Listen(*R);
  for (int32_t port : {-1, 16, 1000}) {
    R->SetPortOffset(port, 5);
    R->SetPortMultiplier(port, 5);
    R->SetPortDivider(port, 5);
    EXPECT_EQ(R->GetPortOffset(port), 0.0);
    EXPECT_EQ(R->GetPortMultiplier(port), 0);
    EXPECT_EQ(R->GetPortDivider(port), 0);
    EXPECT_EQ(R->GetPortAdjValue(port), 0.0);
    EXPECT_EQ(R->GetPortFrequency(port, 123.5), 123.5);
  }
  EXPECT_TRUE(Log.empty());
  R->Ports[3]->FOMAdjValue = 0.25;
  EXPECT_EQ(R->GetPortAdjValue(3), 0.25);
  EXPECT_EQ(R->GetPortMultiplier(15), 1);  // a port without analyzer still has its law
}

TEST_F(FreqOffsetTest, SwitchingOnTurnsOffFixturesOfConnectedPortsEveryTime) {
  Listen(*R);
  R->ZConvEnabled = true;
  for (size_t p = 0; p < 3; ++p) R->Ports[p]->DeembEnabled = R->Ports[p]->EmbEnabled = true;

  R->SetFOMState(true);
  EXPECT_TRUE(R->FOMState);
  // A rebuild and a notice for the switch, then one notice per fixture setter.
  EXPECT_EQ(Log, (std::vector<std::string>{"range", "stim", "stim", "stim", "stim", "stim"}));
  EXPECT_FALSE(R->ZConvEnabled);
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_FALSE(R->Ports[p]->DeembEnabled);
    EXPECT_FALSE(R->Ports[p]->EmbEnabled);
  }
  EXPECT_TRUE(R->Ports[2]->DeembEnabled);  // no analyzer on port 2
  EXPECT_TRUE(R->Ports[2]->EmbEnabled);

  // Already on: no rebuild, yet the fixtures go off again.
  Log.clear();
  R->ZConvEnabled = true;
  R->Ports[1]->EmbEnabled = true;
  R->SetFOMState(true);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "stim", "stim", "stim"}));
  EXPECT_FALSE(R->ZConvEnabled);
  EXPECT_FALSE(R->Ports[1]->EmbEnabled);

  // Off: a rebuild and a notice, nothing restored.
  Log.clear();
  R->SetFOMState(false);
  EXPECT_FALSE(R->FOMState);
  EXPECT_EQ(Log, (std::vector<std::string>{"range", "stim"}));
  EXPECT_FALSE(R->ZConvEnabled);
  Log.clear();
  R->SetFOMState(false);
  EXPECT_TRUE(Log.empty());
}

TEST_F(FreqOffsetTest, LawSurvivesSwitchingTheModeOffAndOn) {
  R->SetPortMultiplier(0, 2);
  R->SetPortOffset(0, -100);
  EXPECT_EQ(R->GetPortFrequency(0, 1000), 1000);
  R->SetFOMState(true);
  EXPECT_EQ(R->GetPortFrequency(0, 1000), 1900);
  R->SetFOMState(false);
  EXPECT_EQ(R->GetPortMultiplier(0), 2);
  EXPECT_EQ(R->GetPortOffset(0), -100);
}

TEST_F(FreqOffsetTest, AdjustmentSettersClampNotifyAChangeAndNeverRebuild) {
  Listen(*R);
  struct Case {
    const char* What;
    std::function<void()> Set;
    std::function<double()> Get;
    double Expected;
  };
  const Case cases[] = {
      {"adjust on", [&] { R->SetFOMAdjust(true); }, [&] { return double(R->FOMAdjust); }, 1},
      {"port 3", [&] { R->SetFOMAdjPort(3); }, [&] { return double(R->FOMAdjPort); }, 3},
      {"port beyond the channel", [&] { R->SetFOMAdjPort(40); }, [&] { return double(R->FOMAdjPort); }, 15},
      {"negative port", [&] { R->SetFOMAdjPort(-2); }, [&] { return double(R->FOMAdjPort); }, 0},
      {"automatic on", [&] { R->SetFOMAutoAdjust(true); }, [&] { return double(R->FOMAutoAdjust); }, 1},
      {"period code 4", [&] { R->SetFOMAdjPeriod(4); }, [&] { return double(R->GetFOMAdjPeriodSeconds()); }, 300},
      {"period code 0", [&] { R->SetFOMAdjPeriod(0); }, [&] { return double(R->FOMAdjPeriod); }, 1},
      {"period code 9", [&] { R->SetFOMAdjPeriod(9); }, [&] { return double(R->FOMAdjPeriod); }, 4},
      {"value to 0.1 Hz", [&] { R->SetPortAdjValue(2, 0.012345678949); }, [&] { return R->GetPortAdjValue(2); }, 0.0123457},
      {"value beyond the device", [&] { R->SetPortAdjValue(2, 1e9); }, [&] { return R->GetPortAdjValue(2); }, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Log.clear();
    c.Set();
    EXPECT_NEAR(c.Get(), c.Expected, 1e-12);
    EXPECT_EQ(Log, (std::vector<std::string>{"stim"})) << "a change is announced, the grid stays";
    Log.clear();
    c.Set();
    EXPECT_TRUE(Log.empty()) << "an unchanged value does nothing";
  }
  // A period code from a state file the setter would not store still reads
  // as the 10 s the periodic check uses.
  R->FOMAdjPeriod = 7;
  EXPECT_EQ(R->GetFOMAdjPeriodSeconds(), 10);
  Log.clear();
  R->SetPortAdjValue(16, 1.0);
  R->SetPortAdjValue(0, std::nan(""));
  EXPECT_TRUE(Log.empty());
}

// Where the ports' laws leave the device's range over the grid: every such
// port among those asked about, in port order, each way it leaves (below,
// above, no frequency at all) with its count of points and the point
// farthest outside (the first without data); an edge met exactly is
// inside; nothing while the mode is off.
TEST_F(FreqOffsetTest, EveryPortOutsideTheDeviceIsFoundOnTheGrid) {
  using TReach = TMultyRange::TLawReach;
  R->SetPointCount(11);
  R->SetStartFrequency(100);
  R->SetStopFrequency(2100);  // 100, 300, ... 2100
  SetLaw(1, 3, 1, 0);         // port 2: 300 .. 6300
  EXPECT_TRUE(R->FindPortsOutsideDevice(2).empty()) << "the mode is off";
  R->FOMState = true;
  auto found = R->FindPortsOutsideDevice(2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Port, 1);
  EXPECT_EQ(found[0].Reach, TReach::Above);
  EXPECT_EQ(found[0].Outside, 1);
  EXPECT_DOUBLE_EQ(found[0].ChannelFrequency, 2100);
  EXPECT_DOUBLE_EQ(found[0].LawFrequency, 6300);
  EXPECT_TRUE(R->FindPortsOutsideDevice(1).empty()) << "port 2 not asked about";

  SetLaw(0, 1, 1, -250);  // port 1: -150, 50, 250 ...: one point below
  found = R->FindPortsOutsideDevice(2);
  ASSERT_EQ(found.size(), 2u) << "both ports are named";
  EXPECT_EQ(found[0].Port, 0) << "the first port first";
  EXPECT_EQ(found[0].Reach, TReach::Below);
  EXPECT_EQ(found[0].Outside, 1);
  EXPECT_DOUBLE_EQ(found[0].LawFrequency, -150);
  EXPECT_EQ(found[1].Port, 1);
  EXPECT_EQ(found[1].Reach, TReach::Above);

  // One law below at one end and above at the other: each side with its
  // own count and farthest point.
  SetLaw(1, 4, 1, -500);  // -100, 700, ... 7900: 1 below, 3 above (6300, 7100, 7900)
  found = R->FindPortsOutsideDevice(2);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].Port, 1);
  EXPECT_EQ(found[1].Reach, TReach::Below);
  EXPECT_EQ(found[1].Outside, 1);
  EXPECT_DOUBLE_EQ(found[1].LawFrequency, -100);
  EXPECT_EQ(found[2].Reach, TReach::Above);
  EXPECT_EQ(found[2].Outside, 3);
  EXPECT_DOUBLE_EQ(found[2].ChannelFrequency, 2100);
  EXPECT_DOUBLE_EQ(found[2].LawFrequency, 7900);

  // A law without data (a state file's offset) gives the port no
  // frequency anywhere: counted as such, never as above or below.
  SetLaw(1, 1, 1, std::nan(""));
  found = R->FindPortsOutsideDevice(2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].Port, 1);
  EXPECT_EQ(found[1].Reach, TReach::NoData);
  EXPECT_EQ(found[1].Outside, 11);
  EXPECT_DOUBLE_EQ(found[1].ChannelFrequency, 100) << "the first point without data";
  EXPECT_TRUE(std::isnan(found[1].LawFrequency));

  SetLaw(0, 1, 1, -99);   // 1 MHz at the first point: the edge itself
  SetLaw(1, 2, 7, 0);     // a divider: 28.57 .. 600
  EXPECT_TRUE(R->FindPortsOutsideDevice(16).empty());
  SetLaw(0, 1, 1, -99.5);  // 0.5 MHz
  found = R->FindPortsOutsideDevice(16);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Outside, 1);
}
