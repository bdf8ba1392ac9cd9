// Command lists of the STW81200 models (kinds 4-9), byte for byte, built
// from a real channel range whose points carry known register fields; the
// level codes of the power calibration and of the service form's test
// patterns.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "hardware/PowerCalCodes.h"

using namespace engine_test;

namespace {

// Bits 27-31 of each word equal its index, for example 0x18000003 >> 27 = 3. The low digits of
// words 3-8 tell the two maps apart: 3 to 8 for the signal, 13 to 18 in hex for the heterodyne.
const TStwRegMap kSignalMap = {0x000F1234, 0x0A00FFFF, 0x1300FFFF, 0x18000003, 0x20000004,
                               0x28000005, 0x30000006, 0x38000007, 0x40000008};
// Word 3 already has bit 25, the power-down bit, set. A block for a running synthesizer must clear
// it, which HeterBlock() checks.
const TStwRegMap kHeterMap = {0x00020000, 0x09000000, 0x10000000, 0x1A000013, 0x20000014,
                              0x28000015, 0x30000016, 0x38000017, 0x40000018};

// Records every look-up and answers a code of its own.
class RecordingPowerCal : public TPowerCalCodes {
 public:
  struct Call {
    const char* Name;
    int Slot;
    int32_t CodeIn;
    double Power;
    double Frequency;
  };
  std::vector<Call> Calls;
  // The code handed back by each look-up; tests change it to suit the width of the field it ends
  // up in.
  int32_t Answer = 0x123;

  void Record(const char* name, int slot, int32_t& code, double p, double f) {
    // The incoming code is stored before the next line overwrites it through the reference, so
    // tests see both the code offered and the one returned.
    Calls.push_back({name, slot, code, p, f});
    code = Answer;
  }
  // Each override records its own name, which lets a test tell which table a model kind consulted.
  void GetHollinDacCode(int s, int32_t& c, double p, double f) override { Record("Hollin", s, c, p, f); }
  void GetEstrelDacCode(int s, int32_t& c, double p, double f) override { Record("Estrel", s, c, p, f); }
  void GetGorsaAttenuatorCode(int s, int32_t& c, double p, double f) override { Record("Gorsa", s, c, p, f); }
  void GetBrennv2AttenuatorCode(int s, int32_t& c, double p, double f) override { Record("Brennv2", s, c, p, f); }
};

class StwBuildersTest : public EngineTest {
 protected:
  StwBuildersTest() {
    // The same maps go to all three channel models, so one set of expected packets serves kinds
    // 4-9.
    for (auto* maps : {&Hollin->SignalRegMap, &Gorsa->SignalRegMap, &Ivrel->SignalRegMap}) *maps = kSignalMap;
    for (auto* maps : {&Hollin->HeterRegMap, &Gorsa->HeterRegMap, &Ivrel->HeterRegMap}) *maps = kHeterMap;
    Hollin->MeasureDelay = Hollin->BackScanDelay = 0;
    Gorsa->GorsaMeasureDelay = Gorsa->BrennMeasureDelay = 0;
    Ivrel->MeasureDelay = Ivrel->SwitchDelay = 0;
    // These codes need more than 8 bits, so a swap of the low and high DAC bytes would be seen.
    Hollin->ConstantCode = 0xA5C;
    Ivrel->ConstantCode = 0x3E7;
    Hollin->LevelMode = Gorsa->LevelMode = Ivrel->LevelMode = TStwLevelMode::Standard;
  }
  // The calibration pointer is global while the recorder is local to a test. Resetting it here
  // also covers a test that stops early at an ASSERT.
  ~StwBuildersTest() override { SetPowerCalCodes(nullptr); }

  // IFSelector and IFPath differ on purpose, so the path word in the timing command shows which of
  // them a model kind uses. The heterodyne is in its low band and the signal is not, which
  // exercises both settings of bit 24.
  static TPointSettings Fields() {
    TPointSettings s;
    s.StwSignal = {1, 0x1ABCD, 0x12345, 0x1FFFFE, 3, 0, 0, 1, 0};
    s.StwHeterodyne = {1, 0x321, 0x54321, 0x1FFFFF, 5, 0, 1, 0, 0};
    s.IFSelector = 1;
    s.IFPath = 2;
    s.RefPath = 2;
    return s;
  }

  TMultyRange* PointsWith(int32_t n, double start, double stop, const TPointSettings& s) {
    // NewRange tunes the points first; the injected fields then replace the result at each of them
    // on port 0.
    TMultyRange* r = NewRange(n, start, stop);
    for (int32_t i = 0; i < n; ++i) Inject(r, 0, i, s);
    return r;
  }
};

// Field values merged into the maps. For signal word 1 the value 3 << 21 is 0x600000, so
// 0x0A000000 | 0x600000 | 0x12345 = 0x0A612345, and with lowBandBits bit 24 is set too, giving
// 0x0B612345. The map's low 0xFFFF must disappear completely.
PacketBuilder StwPoint(uint16_t code, bool lowBandBits, uint8_t b26, uint8_t b27, uint8_t b28) {
  PacketBuilder p(code);
  p.W32(2, 0x000FABCD).W32(6, lowBandBits ? 0x0B612345 : 0x0A612345).W32(10, lowBandBits ? 0x127FFFFE : 0x137FFFFE);
  // The heterodyne is in the low band, so bit 24 goes the other way round: cleared in word 1 and
  // set in word 2.
  p.W32(14, 0x00020321).W32(18, lowBandBits ? 0x08A54321 : 0x09A54321).W32(22, lowBandBits ? 0x11BFFFFF : 0x10BFFFFF);
  p.W8(26, b26).W8(27, b27).W8(28, b28);
  return p;
}

// The leading 1 marks the signal synthesizer; HeterBlock uses 2. Power-down changes only bit 25 of
// register 3, 0x18 to 0x1A in the top byte. Register 4 is a parameter because kinds 8 and 9 choose
// it by frequency.
PacketBuilder SignalBlock(uint32_t st4, bool poweredDown = false) {
  return PacketBuilder(0xFFFD)
      .W16(2, 1).W32(4, poweredDown ? 0x1A000003 : 0x18000003).W32(8, st4)
      .W32(12, 0x28000005).W32(16, 0x30000006).W32(20, 0x38000007).W32(24, 0x40000008);
}

PacketBuilder HeterBlock(bool poweredDown = false) {
  return PacketBuilder(0xFFFD)
      .W16(2, 2).W32(4, poweredDown ? 0x1A000013 : 0x18000013).W32(8, 0x20000014)
      .W32(12, 0x28000015).W32(16, 0x30000016).W32(20, 0x38000017).W32(24, 0x40000018);
}

PacketBuilder Timing(uint16_t delay, uint16_t path) {
  return PacketBuilder(0xFFFC).W16(2, delay).W16(4, 0x030A).W16(6, path);
}

TEST_F(StwBuildersTest, TwoPointListsAreByteExactForEveryKind) {
  // Kinds 4-6 send IFSelector, 1, as the path and kinds 7-9 send IFPath, 2. In kinds 8 and 9 byte
  // 28 is 0x06: 4 for the tripler plus 2 for the heterodyne low band. In kinds 5-7 the 0x80 in
  // byte 27 is that same low band.
  struct Case {
    int kind;
    bool lowBandBits;
    uint8_t b26, b27, b28;
    uint16_t ifPath;
    bool refBlock;
  } cases[] = {
      {4, false, 0x5C, 0x0A, 0x01, 1, false},  // DAC 0xA5C, tripler
      {5, true, 0x20, 0x80, 0x00, 1, false},   // attenuator 32
      {6, true, 0x20, 0x80, 0x00, 1, false},   // attenuator 32, no calibration
      {7, true, 0x20, 0x80, 0x00, 2, true},    // attenuator 128: bit 7 in bit 5
      {8, true, 0xE7, 0x03, 0x06, 2, true},    // DAC 0x3E7, tripler, heterodyne low band
      {9, true, 0xE7, 0x03, 0x06, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetModel(c.kind);
    PointsWith(2, 100, 200, Fields());
    Scan->BuildScanList();
    std::vector<TCmdRequest> want{SignalBlock(0x20000004), HeterBlock()};
    // The reference path block belongs after both register blocks and before the first timing
    // command.
    if (c.refBlock) want.push_back(PacketBuilder(0xFFFA).W8(2, 2));
    want.push_back(Timing(1500, c.ifPath));
    want.push_back(StwPoint(0, c.lowBandBits, c.b26, c.b27, c.b28));
    want.push_back(Timing(200, c.ifPath));
    want.push_back(StwPoint(1, c.lowBandBits, c.b26, c.b27, c.b28));
    want.push_back(StwPoint(0xFFFF, c.lowBandBits, c.b26, c.b27, c.b28));
    EXPECT_TRUE(SameList(List(0, 0), want));
    Scan->DeleteAll();
  }
}

TEST_F(StwBuildersTest, IvrelSweepAcrossBandEdgesResendsRegisterBlocks) {
  for (int kind : {8, 9}) {
    SetModel(kind);
    PointsWith(12, 2900, 5100, Fields());  // 200 MHz steps
    Scan->BuildScanList();
    const TOutBlock& l = List(0, 0);
    std::vector<int> blocksBefore;  // point index following each signal block
    for (size_t k = 0; k < l.size(); ++k) {
      // Picks out signal blocks only; the heterodyne block is expected right behind each of them.
      if (l[k].Code() != kCmdRegisterBlock || U16(l[k], 2) != 1) continue;
      ASSERT_EQ(l[k + 1].Code(), kCmdRegisterBlock);
      EXPECT_EQ(U16(l[k + 1], 2), 2);
      // Skips the blocks and timing commands in between to find the point that the new register
      // values apply to.
      size_t j = k + 2;
      while (j < l.size() && l[j].Code() > kMaxPointCode) ++j;
      ASSERT_LT(j, l.size());
      blocksBefore.push_back(l[j].Code());
      const double f = Scan->FScanList[0].Range->Points[l[j].Code()].Frequency;
      EXPECT_EQ(U32(l[k], 8), Ivrel->GetReg4ForFreq(f));
    }
    // Points 0, 1, 6 and 11 lie at 2900, 3100, 4100 and 5100 MHz, each the first point of the
    // sweep or the first past a band edge. Point 5 at 3900 still shares the registers of 3100.
    EXPECT_EQ(blocksBefore, (std::vector<int>{0, 1, 6, 11})) << kind;
    Scan->DeleteAll();
  }
}

TEST_F(StwBuildersTest, ReferencePathChangeAddsAuxiliaryBlockBeforeTiming) {
  SetModel(7);
  TMultyRange* r = NewRange(5, 100, 200);
  // The first point sends its path even when it is 0; after that only a change does, so blocks are
  // expected before points 0, 2 and 4.
  const int paths[5] = {0, 0, 2, 2, 0};
  for (int i = 0; i < 5; ++i) {
    TPointSettings s = Fields();
    s.RefPath = paths[i];
    Inject(r, 0, i, s);
  }
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  // No timing command precedes points 2-4, because their delay and IF path equal those of point 1.
  EXPECT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFD, 0xFFFA, 0xFFFC, 0, 0xFFFC, 1, 0xFFFA, 2, 3, 0xFFFA,
                                             4, 0xFFFF}));
  EXPECT_EQ(l[2].Bytes[2], 0);
  EXPECT_EQ(l[7].Bytes[2], 2);
  EXPECT_EQ(l[10].Bytes[2], 0);
  // Kinds 4-6 have no reference path block.
  SetModel(6);
  // The range and its RefPath values are kept; only the model kind changes.
  Scan->BuildScanList();
  for (const auto& c : List(0, 0)) EXPECT_NE(c.Code(), kCmdAuxBlock);
}

TEST_F(StwBuildersTest, PowerDownFlagsReachRegisterBlocksAndLowBandBits) {
  SetModel(5);
  Scan->FSlotCount = 2;
  TPointSettings s = Fields();
  // The low band is needed for this test: without it byte 26 would have no bit 7 for the
  // power-down to remove.
  s.StwSignal.LowBand = 1;
  TMultyRange* r = NewRange(2, 100, 200);
  for (int port = 0; port < 2; ++port)
    for (int i = 0; i < 2; ++i) Inject(r, port, i, s);
  // Only slot 1 is powered down; slot 0 is built from the same fields and serves as the
  // comparison.
  Scan->FSignalPowerDown[1] = true;
  Scan->BuildScanList();
  EXPECT_TRUE(SamePacket(List(0, 0)[0], SignalBlock(0x20000004, false)));
  EXPECT_TRUE(SamePacket(List(0, 1)[0], SignalBlock(0x20000004, true)));
  EXPECT_TRUE(SamePacket(List(0, 1)[1], HeterBlock(false)));
  // Element 3 is point 0, after two register blocks and one timing command. The attenuator code 32
  // is the same in both slots, and only the powered-down one loses bit 7.
  EXPECT_EQ(List(0, 0)[3].Bytes[26], 0x80 | 32);
  EXPECT_EQ(List(0, 1)[3].Bytes[26], 32);
}

TEST_F(StwBuildersTest, CalibrationLookupGetsWantedPowerAndPortFrequency) {
  RecordingPowerCal cal;
  SetPowerCalCodes(&cal);
  // codeIn is the uncalibrated code that the look-up receives and may replace. Kind 4 ignores the
  // range's output power and asks for 0, or -15 under low power; the other kinds listed ask for
  // the range's -7, and kind 8 does so under low power as well.
  struct Case {
    int kind;
    const char* name;
    int32_t codeIn;
    bool lowPower;
    double wantPower;
  } cases[] = {
      {4, "Hollin", 0xA5C, false, 0.0},  {4, "Hollin", 0xA5C, true, -15.0}, {6, "Gorsa", 32, false, -7.0},
      {7, "Brennv2", 128, false, -7.0},  {8, "Estrel", 0x3E7, true, -7.0},  {9, "Estrel", 0x3E7, false, -7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetModel(c.kind);
    TMultyRange* r = PointsWith(2, 100, 200, Fields());
    r->SetOutputPower(-7.0);
    // Injected again so that the points hold the known fields whatever SetOutputPower did to them.
    for (int i = 0; i < 2; ++i) Inject(r, 0, i, Fields());
    // Point 1 lies at 200 on the range's own axis, so 1234.5 in the look-up proves that the port's
    // frequency is used.
    SetPortFrequency(r, 0, 1, 1234.5);
    Scan->FLowPower = c.lowPower;
    // 0x123 spreads over two DAC bytes; 0x23 fits both the 6-bit and the 7-bit attenuator field.
    cal.Answer = (c.kind == 4 || c.kind >= 8) ? 0x123 : 0x23;
    cal.Calls.clear();
    Scan->BuildScanList();
    ASSERT_EQ(cal.Calls.size(), 3u);  // both points and the end marker
    EXPECT_STREQ(cal.Calls[1].Name, c.name);
    EXPECT_EQ(cal.Calls[1].Slot, 0);
    EXPECT_EQ(cal.Calls[1].CodeIn, c.codeIn);
    EXPECT_DOUBLE_EQ(cal.Calls[1].Power, c.wantPower);
    EXPECT_DOUBLE_EQ(cal.Calls[1].Frequency, 1234.5);
    // Kinds 7-9 have a reference path block in front, which moves point 1 from element 5 to 6.
    const TCmdRequest& p1 = List(0, 0)[c.kind >= 7 ? 6 : 5];
    ASSERT_EQ(p1.Code(), 1);
    if (c.kind == 4 || c.kind >= 8) {
      EXPECT_EQ(p1.Bytes[26], 0x23);
      EXPECT_EQ(p1.Bytes[27], 0x01);
    } else if (c.kind == 6) {
      // The mask removes bit 7, which belongs to the signal low band and not to the attenuator.
      EXPECT_EQ(p1.Bytes[26] & 0x3F, 0x23);
    } else {
      // Bit 7 of byte 27 is the heterodyne low band; the lower seven bits are the attenuator's.
      EXPECT_EQ(p1.Bytes[27] & 0x7F, 0x23);
    }
    Scan->DeleteAll();
  }
  // Kind 5 asks nothing: 32, or 63 under low power.
  SetModel(5);
  PointsWith(2, 100, 200, Fields());
  cal.Calls.clear();
  Scan->FLowPower = true;
  Scan->BuildScanList();
  EXPECT_TRUE(cal.Calls.empty());
  EXPECT_EQ(List(0, 0)[3].Bytes[26] & 0x3F, 63);
}

TEST_F(StwBuildersTest, DacTestPatterns) {
  Hollin->UpCode = 3000;
  Hollin->DownCode = 1000;
  Hollin->LevelMode = TStwLevelMode::DacMeandr;
  // With 201 points the level changes every 201 / 20 = 10 points. Point 9 is in block 0, an even
  // one, and gives DownCode; point 10 is in block 1 and gives UpCode.
  for (int p : {0, 9, 20, 29}) EXPECT_EQ(Scan->GetHollinDacCode(0, p, 201, 0, 100), 1000) << p;
  for (int p : {10, 19, 30}) EXPECT_EQ(Scan->GetHollinDacCode(0, p, 201, 0, 100), 3000) << p;
  EXPECT_EQ(Scan->GetHollinDacCode(0, 1, 10, 0, 100), 3000);  // step 1 below 20 points

  Ivrel->UpCode = 4000;
  Ivrel->DownCode = 0;
  Ivrel->LevelMode = TStwLevelMode::DacRamp;
  // The ramp has a period of 50 points, half the sweep, and starts in the middle. It rises by 4000
  // / 50 = 80 per point: point 0 gives 25 * 80 = 2000, point 24 gives 49 * 80 = 3920, and point 25
  // starts again at 0.
  struct {
    int point;
    uint16_t want;
  } ramp[] = {{0, 2000}, {24, 3920}, {25, 0}, {26, 80}, {75, 0}, {99, 1920}};
  for (const auto& c : ramp) EXPECT_EQ(Scan->GetIvrelDacCode(0, c.point, 100, 0, 100), c.want) << c.point;

  Ivrel->LevelMode = TStwLevelMode::Constant;
  EXPECT_EQ(Scan->GetIvrelDacCode(0, 5, 100, 0, 100), 0x3E7);
  Ivrel->LevelMode = TStwLevelMode::None;
  // Mode None gives the constant code as well, and so does Standard as long as no calibration is
  // installed.
  EXPECT_EQ(Scan->GetIvrelDacCode(0, 5, 100, 0, 100), 0x3E7);
  Ivrel->LevelMode = TStwLevelMode::Standard;  // no calibration installed
  EXPECT_EQ(Scan->GetIvrelDacCode(0, 5, 100, -7, 100), 0x3E7);
}

TEST_F(StwBuildersTest, AttenuatorTestPatterns) {
  // In kind 5 bit 5 is added on top of a 5-bit value, in kind 7 bit 7 on top of a 7-bit one, and
  // no10dB leaves that bit out. So code 77 gives 13 + 32 = 45 in kind 5 and 77 + 128 in kind 7.
  // Att10dBMeandr toggles the bit itself: 13 at point 0, 45 at point 10.
  struct Case {
    int kind;
    TStwLevelMode mode;
    bool no10dB;
    int point;
    uint8_t want;
  } cases[] = {
      {5, TStwLevelMode::Constant, false, 0, 45},        {5, TStwLevelMode::Constant, true, 0, 13},
      {5, TStwLevelMode::AttMeandr, false, 0, 63},       {5, TStwLevelMode::AttMeandr, false, 10, 32},
      {5, TStwLevelMode::AttMeandr, true, 0, 31},        {5, TStwLevelMode::AttMeandr, true, 10, 0},
      {5, TStwLevelMode::Att10dBMeandr, false, 0, 13},   {5, TStwLevelMode::Att10dBMeandr, true, 10, 45},
      {5, TStwLevelMode::AttRamp, false, 0, 47},         {5, TStwLevelMode::AttRamp, true, 0, 15},
      {5, TStwLevelMode::None, false, 0, 32},            {6, TStwLevelMode::Standard, false, 0, 32},
      {7, TStwLevelMode::Constant, false, 0, 77 | 128},  {7, TStwLevelMode::Constant, true, 0, 77},
      {7, TStwLevelMode::AttMeandr, false, 0, 255},      {7, TStwLevelMode::AttRamp, false, 0, 63 | 128},
      {7, TStwLevelMode::Standard, false, 0, 128},       {7, TStwLevelMode::None, false, 3, 32},
  };
  Gorsa->ConstantCode = 77;  // 0b1001101: & 31 = 13
  for (const auto& c : cases) {
    SetModel(c.kind);
    Gorsa->LevelMode = c.mode;
    Gorsa->Attenuator10dB = c.no10dB;
    // 201 points give blocks of ten, so point 10 is the first of the second block; the ramp rows
    // are worked out for 100 points.
    const int n = c.mode == TStwLevelMode::AttRamp ? 100 : 201;
    EXPECT_EQ(Scan->GetGorsaAttenuatorCode(0, c.point, n, 0, 100), c.want)
        << c.kind << " mode " << int(c.mode) << " 10dB " << c.no10dB << " point " << c.point;
  }
}

}  // namespace
