// Command lists of the RFFC507x models (kinds 0-3), byte for byte, built
// from a real channel range whose points carry known register fields.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

// Word i holds base + i, so a value in a packet tells which map and which register it came from:
// 0x2203 is heterodyne word 3. Word 6 is given separately because the point command replaces some
// of its bits.
TRffcRegMap Map(int32_t base, int32_t pllCtrl) {
  TRffcRegMap m{};
  for (int i = 0; i < 10; ++i) m[static_cast<size_t>(i)] = base + i;
  m[6] = pllCtrl;
  return m;
}

class RffcBuildersTest : public EngineTest {
 protected:
  RffcBuildersTest() {
    // Bits 12-14 of word 6 start with a value other than the R that Fields() asks for, so a merge
    // that failed to clear them would show.
    const TRffcRegMap sig = Map(0x1100, 0x8FFF);
    const TRffcRegMap het = Map(0x2200, 0x0123);
    Jasso->SignalRegMap = sig;
    Jasso->HeterRegMap = het;
    Kelmo->SignalRegMap = sig;
    Kelmo->HeterRegMap = het;
    Fenno->SignalRegMap = sig;
    Fenno->HeterRegMap = het;
    Fenno->OffRegMap = Map(0x3300, 0x7000);
    // With the model delays at zero, the timing commands show only the point's own delay, 200, and
    // the minimum for the first point, 500 or 1500.
    Jasso->MeasureDelay = Kelmo->MeasureDelay = Fenno->MeasureDelay = 0;
    Jasso->BackScanDelay = Kelmo->BackScanDelay = Fenno->BackScanDelay = 0;
  }

  // In order the numbers are R, N, k, prescaler, FracHigh, FracLow and band code. Only the signal
  // N depends on i, so the two points differ in a single word. The heterodyne N of 600 does not
  // fit 9 bits on purpose.
  static TPointSettings Fields(int32_t i) {
    TPointSettings s;
    s.Signal = {5, 300 + i, 2, 4, 0xABCD, 0x5A, 50};
    s.Heterodyne = {2, 600, 3, 2, 0x1234, 0x77, 0};
    s.Transfer = {1, 80, 1, 2, 0x0F0F, 0x11, 0};
    return s;
  }

  TMultyRange* TwoPoints() {
    // Injecting replaces the settings tuned for the range with the fixed fields, so the expected
    // bytes do not depend on the tuning arithmetic.
    TMultyRange* r = NewRange(2, 100, 200);
    for (int i = 0; i < 2; ++i) Inject(r, 0, i, Fields(i));
    return r;
  }
};

// The point payload of Fields(i), written out by hand.
PacketBuilder RffcPoint(uint16_t code, uint16_t signalNWord, uint8_t band) {
  // Worked values: R = 5 in bits 12-14 turns 0x8FFF into 0xDFFF. The signal word is 300 << 7 | 2
  // << 4 | 2 << 2 = 0x9628, and N = 301 gives 0x96A8. The heterodyne N of 600 keeps 9 bits, 88, so
  // its word is 88 << 7 | 3 << 4 | 1 << 2 = 0x2C34. FracLow sits in the high byte of its word.
  PacketBuilder p(code);
  p.W16(2, 0x1100).W16(4, 0xDFFF).W16(6, signalNWord).W16(8, 0xABCD).W16(10, 0x5A00);
  p.W16(12, 0x2200).W16(14, 0x2123).W16(16, 0x2C34).W16(18, 0x1234).W16(20, 0x7700);
  p.W8(22, band);
  return p;
}

// Carries map words 1-5, 7 and 8. Words 0 and 6 are not here because they travel with each point
// command.
PacketBuilder RegisterBlock(uint16_t heterWord7, bool signalOn = true, bool heterOn = true) {
  PacketBuilder p(0xFFFD);
  const uint16_t sig[7] = {0x1101, 0x1102, 0x1103, 0x1104, 0x1105, 0x1107, 0x1108};
  const uint16_t het[7] = {0x2201, 0x2202, 0x2203, 0x2204, 0x2205, heterWord7, 0x2208};
  for (size_t k = 0; k < 7; ++k) {
    p.W16(2 + 2 * k, sig[k]);
    p.W16(16 + 2 * k, het[k]);
  }
  p.W8(30, signalOn ? 1 : 0).W8(31, heterOn ? 1 : 0);
  return p;
}

PacketBuilder Timing(uint16_t delay, uint16_t ifbw, uint16_t path, uint16_t extra) {
  return PacketBuilder(0xFFFC).W16(2, delay).W16(4, ifbw).W16(6, path).W16(8, extra);
}

TEST_F(RffcBuildersTest, TwoPointListsAreByteExactForEveryKind) {
  // The block of kind 2 holds the seven register words of OffRegMap and then a complete transfer
  // group: 0x7000 with R = 1 becomes 0x1000, and 80 << 7 | 1 << 4 | 1 << 2 is 0x2814.
  const TCmdRequest transferBlock = PacketBuilder(0xFFFA)
                                        .W16(2, 0x3301).W16(4, 0x3302).W16(6, 0x3303).W16(8, 0x3304)
                                        .W16(10, 0x3305).W16(12, 0x3307).W16(14, 0x3308)
                                        .W16(16, 0x3300).W16(18, 0x1000).W16(20, 0x2814).W16(22, 0x0F0F)
                                        .W16(24, 0x1100);
  // Kind 0 differs in two ways: its heterodyne word 7 is 0x9200 instead of the map's 0x2207, and
  // its first point waits at least 500 units, not 1500. Only kinds 1 and 3 send the band byte.
  struct Case {
    int kind;
    uint16_t heterWord7;
    uint16_t firstDelay;
    uint8_t band;
    bool transfer;
  } cases[] = {
      {0, 0x9200, 500, 0, false},
      {1, 0x2207, 1500, 50, false},
      {2, 0x2207, 1500, 0, true},
      {3, 0x2207, 1500, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetModel(c.kind);
    TwoPoints();
    Scan->BuildScanList();
    std::vector<TCmdRequest> want{RegisterBlock(c.heterWord7)};
    if (c.transfer) want.push_back(transferBlock);
    want.push_back(Timing(c.firstDelay, 0x030A, 0, 0));
    want.push_back(RffcPoint(0, 0x9628, c.band));
    want.push_back(Timing(200, 0x030A, 0, 0));
    want.push_back(RffcPoint(1, 0x96A8, c.band));
    // The end marker repeats the payload of the last point, so its N word is that of point 1.
    want.push_back(RffcPoint(0xFFFF, 0x96A8, c.band));
    EXPECT_TRUE(SameList(List(0, 0), want));
    // Clears the range so that the next kind's range is again the first in the list.
    Scan->DeleteAll();
  }
}

TEST_F(RffcBuildersTest, ArvelHeterodyneMapFollowsTheHardwareVersion) {
  SetModel(0);
  TwoPoints();
  for (int version : {1, 2, 3}) {
    Scan->FHardwareVersion[0] = version;
    Scan->BuildScanList();
    const uint16_t want = version == 2 ? 0xB200 : 0x9200;
    // Byte 26 is heterodyne word 7: the heterodyne words start at byte 16 and word 7 is the sixth
    // sent, 16 + 2 * 5.
    EXPECT_EQ(U16(List(0, 0)[0], 26), want) << version;
  }
  // A map word changed on the service form is sent with the next build.
  Jasso->SignalRegMap[1] = 0x7777;
  // The built list holds its own copy of the map words, so editing the map changes nothing until
  // the next build.
  EXPECT_EQ(U16(List(0, 0)[0], 2), 0x1101);
  Scan->BuildScanList();
  EXPECT_EQ(U16(List(0, 0)[0], 2), 0x7777);
}

TEST_F(RffcBuildersTest, ArvelLowPowerSetsTheTimingExtraValue) {
  SetModel(0);
  TwoPoints();
  Scan->FLowPower = true;
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  // Elements 1 and 3 are the timing commands before points 0 and 1; low power puts 1 in their last
  // word and leaves the delays alone.
  EXPECT_TRUE(SamePacket(l[1], Timing(500, 0x030A, 0, 1)));
  EXPECT_TRUE(SamePacket(l[3], Timing(200, 0x030A, 0, 1)));
}

TEST_F(RffcBuildersTest, PowerDownFlagsClearTheRegisterBlockEnables) {
  SetModel(1);
  TwoPoints();
  Scan->FSignalPowerDown[0] = true;
  Scan->BuildScanList();
  EXPECT_TRUE(SamePacket(List(0, 0)[0], RegisterBlock(0x2207, false, true)));
  // Cleared before the other flag is set, so that each enable byte is tested on its own.
  Scan->FSignalPowerDown[0] = false;
  Scan->FHeterodynePowerDown[0] = true;
  Scan->BuildScanList();
  EXPECT_TRUE(SamePacket(List(0, 0)[0], RegisterBlock(0x2207, true, false)));
}

TEST_F(RffcBuildersTest, KelmoLowPowerBandByteBelowTheDoubler) {
  for (int kind : {1, 3}) {
    SetModel(kind);
    TMultyRange* r = NewRange(2, 100, 200);
    TPointSettings low, high;
    // The real tuner is used here because the band byte depends on the band it selects; the
    // asserts stop the test if the two frequencies no longer fall on either side.
    ASSERT_TRUE(Kelmo->TuneSignal(4000.0, 0.0, low.Signal));
    ASSERT_TRUE(Kelmo->TuneSignal(6000.0, 0.0, high.Signal));
    ASSERT_EQ(high.Signal.BandCode, 50);
    Inject(r, 0, 0, low);
    Inject(r, 0, 1, high);
    for (bool lowPower : {false, true}) {
      Scan->FLowPower = lowPower;
      Scan->BuildScanList();
      const TOutBlock& l = List(0, 0);
      ASSERT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFC, 1, 0xFFFF}));
      // Low power replaces the band byte of the lower point with 45, while the upper point keeps
      // 50 in both modes.
      EXPECT_EQ(l[2].Bytes[22], lowPower ? 45 : (low.Signal.BandCode & 0xFF)) << kind;
      EXPECT_EQ(l[4].Bytes[22], 50) << kind;
      EXPECT_EQ(l[2].Bytes[23], 0);
    }
    Scan->DeleteAll();
  }
}

TEST_F(RffcBuildersTest, KelmoSweepAcrossTheDoublerBandSwitchesTheIFPath) {
  SetModel(1);
  // Of three evenly spaced points the middle one lies halfway between the two multiplier limits,
  // as the asserts confirm, and the outer ones lie 100 outside them.
  TMultyRange* r = NewRange(3, Kelmo->Multiplier2x - 100.0, Kelmo->Multiplier3x + 100.0);
  ASSERT_GT(r->Points[1].Frequency, Kelmo->Multiplier2x);
  ASSERT_LE(r->Points[1].Frequency, Kelmo->Multiplier3x);
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  // The timing command before point 2 is there only because the IF path goes back from 1 to 0;
  // with an unchanged delay and path none would be sent.
  ASSERT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFC, 1, 0xFFFC, 2, 0xFFFF}));
  EXPECT_EQ(U16(l[1], 6), 0);
  EXPECT_EQ(U16(l[3], 6), 1);
  EXPECT_EQ(U16(l[5], 6), 0);
}

TEST_F(RffcBuildersTest, TunedPointsAreCopiedUnchangedFromTheRange) {
  // Settings computed by the channel model itself (no injection): every
  // point command carries the range's own fields.
  SetModel(0);
  TMultyRange* r = NewRange(11, 1000, 2000);
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  int points = 0;
  for (const auto& c : l) {
    // Register blocks, timing commands and the end marker have codes above the point range and
    // carry no point fields.
    if (c.Code() > kMaxPointCode) continue;
    TPointSettings s;
    r->GetPointSettings(0, c.Code(), s);
    // Shifting by 7 removes k and the prescaler code and leaves the 9 bits of N.
    EXPECT_EQ(U16(c, 6) >> 7, s.Signal.N & 0x1FF);
    EXPECT_EQ(U16(c, 8), static_cast<uint16_t>(s.Signal.FracHigh));
    EXPECT_EQ(c.Bytes[11], static_cast<uint8_t>(s.Signal.FracLow));
    EXPECT_EQ(U16(c, 16) >> 7, s.Heterodyne.N & 0x1FF);
    ++points;
  }
  // Without this count the loop would also pass on a list that held no points.
  EXPECT_EQ(points, 11);
}

}  // namespace
