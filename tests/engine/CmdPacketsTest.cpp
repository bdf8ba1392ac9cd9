// Byte layouts of the analyzer command packets and the reply fields.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "engine/CmdPackets.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezJasso.h"
#include "core/NoData.h"

using namespace CmdPackets;

namespace {

using TBytes = std::array<uint8_t, 32>;

// 32 bytes: the given ones first, the rest zero.
TBytes Packet(std::initializer_list<uint8_t> head) {
  // Zero-initialised, so bytes that a test does not list are expected to be zero. The list must
  // not be longer than 32, since the index is not checked.
  TBytes b{};
  size_t i = 0;
  for (uint8_t v : head) b[i++] = v;
  return b;
}

// The same with bytes set at given offsets.
TBytes With(TBytes b, size_t offset, std::initializer_list<uint8_t> v) {
  // b is a copy, so a body shared by several checks stays unchanged. offset plus the number of
  // values must stay within 32.
  for (uint8_t x : v) b[offset++] = x;
  return b;
}

TEST(CmdPackets, PacketRecordsAre32Bytes) {
  // The tests address packets by fixed byte offsets up to 31, so the records must have no padding
  // or extra members.
  EXPECT_EQ(sizeof(TCmdRequest), 32u);
  EXPECT_EQ(sizeof(TReply), 32u);
  EXPECT_EQ(MakeCommand(0x1234).Bytes, Packet({0x34, 0x12}));
}

TEST(CmdPackets, PointIndexEncodingPast16127) {
  // The index is split as high * 16128 + code, with the high part at byte 30: 16129 becomes 1 and
  // 1, 32256 becomes 0 and 2. This keeps the codes of points below those of the commands.
  const struct {
    uint32_t point;
    uint16_t code, high;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {16000, 16000, 0}, {16127, 0x3EFF, 0}, {16128, 0, 1}, {16129, 1, 1},
               {32256, 0, 2}};
  for (const auto& c : cases) {
    TCmdRequest p;
    SetPointIndex(p, c.point);
    EXPECT_EQ(Get16(p, 0), c.code) << c.point;
    EXPECT_EQ(Get16(p, 30), c.high) << c.point;
    EXPECT_EQ(GetPointIndex(p), c.point);
    // The payload between the two index words must not be touched.
    for (size_t i = 2; i < 30; ++i) EXPECT_EQ(p.Bytes[i], 0) << c.point;
  }
  TCmdRequest p;
  SetPointIndex(p, 16127);
  EXPECT_EQ(p.Bytes, Packet({0xFF, 0x3E}));
  // The same packet is used again, so this also shows that the old code 0x3EFF is fully
  // overwritten.
  SetPointIndex(p, 16128);
  EXPECT_EQ(p.Bytes, With(Packet({0x00, 0x00}), 30, {0x01, 0x00}));
}

TEST(CmdPackets, EndMarkerKeepsTheLastPayload) {
  TCmdRequest p;
  SetPointIndex(p, 16128);
  // Each byte holds its own offset, so a byte that was moved or cleared would be noticed.
  for (size_t i = 2; i < 30; ++i) p.Bytes[i] = static_cast<uint8_t>(i);
  SetEndMarker(p);
  EXPECT_EQ(p.Code(), kCmdEndMarker);
  // The index 16128 had put 1 here; the marker must clear it and leave bytes 2-29 alone.
  EXPECT_EQ(Get16(p, 30), 0);
  for (size_t i = 2; i < 30; ++i) EXPECT_EQ(p.Bytes[i], i);
}

TEST(CmdPackets, RffcPointCommandByteExact) {
  TSynthJasso jasso;
  TRffcRegMap sig, het;
  jasso.GetSignalRegMap(sig);
  jasso.GetHeterRegMap(2, het);
  // In order: R, N, k, prescaler, FracHigh, FracLow, band code. In hex 16384 is 4000, 16757 is
  // 4175 and 76 is 4C.
  const TRffcFields s{1, 31, 2, 4, 16384, 0, 0};
  const TRffcFields h{1, 31, 2, 4, 16757, 76, 0};
  TCmdRequest p;
  SetPointIndex(p, 5);
  PackRffcPoint(p, sig, s, het, h, 0);
  // Signal: LF FF83; PLL_CTRL 80A8 with R = 1 in bits 12-14 -> 90A8;
  // N 31 << 7 | k 2 << 4 | code 2 << 2 = 0FA8; FracHigh 4000; FracLow 0.
  // Heterodyne: FF83, 90A8, 0FA8, 4175, 4C00.
  EXPECT_EQ(p.Bytes, Packet({0x05, 0x00, 0x83, 0xFF, 0xA8, 0x90, 0xA8, 0x0F, 0x00, 0x40, 0x00, 0x00, 0x83, 0xFF,
                             0xA8, 0x90, 0xA8, 0x0F, 0x75, 0x41, 0x00, 0x4C}));
  // The band byte of kinds 1 and 3 sits at byte 22.
  PackRffcPoint(p, sig, s, het, h, 50);
  EXPECT_EQ(p.Bytes[22], 50);
  // The band code takes a single byte; the one after it stays zero.
  EXPECT_EQ(p.Bytes[23], 0);
}

TEST(CmdPackets, RffcGroupFieldMasks) {
  TRffcRegMap map{};
  map[0] = 0x1234;
  // All ones, so the bits that R replaces are visible: R = 1 gives 0x9FFF and R = 0 gives 0x8FFF.
  map[6] = 0xFFFF;
  // Values too large for a field are cut to its width and must not spill into the neighbours: N =
  // 700 keeps 700 - 512 = 188, N = 512 keeps 0, and R = 9, binary 1001, keeps 1.
  const struct {
    const char* name;
    TRffcFields f;
    std::array<uint16_t, 5> words;
  } cases[] = {
      {"N 300 fits", {1, 300, 0, 2, 0, 0, 0}, {0x1234, 0x9FFF, 300 << 7 | 1 << 2, 0, 0}},
      {"N 512 loses its upper bits", {1, 512, 0, 2, 0, 0, 0}, {0x1234, 0x9FFF, 0 | 1 << 2, 0, 0}},
      {"N 700 keeps 9 bits", {1, 700, 3, 4, 0, 0, 0}, {0x1234, 0x9FFF, 188 << 7 | 3 << 4 | 2 << 2, 0, 0}},
      {"other prescaler gives code 0",
       {1, 10, 7, 3, 0xFFFF, 0xFF, 0},
       {0x1234, 0x9FFF, 10 << 7 | 7 << 4, 0xFFFF, 0xFF00}},
      {"R 9 keeps 3 bits", {9, 0, 0, 0, 0, 0, 0}, {0x1234, 0x9FFF, 0, 0, 0}},
      {"R 0 clears bits 12-14", {0, 0, 0, 0, 0, 0, 0}, {0x1234, 0x8FFF, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(RffcGroupWords(map, c.f), c.words) << c.name;
  // Only the prescalers 2 and 4 have a code of their own; other values fall back to 0.
  EXPECT_EQ(PrescalerCode(2), 1);
  EXPECT_EQ(PrescalerCode(4), 2);
  EXPECT_EQ(PrescalerCode(0), 0);
  EXPECT_EQ(PrescalerCode(8), 0);
}

TEST(CmdPackets, RffcRegisterBlockByteExact) {
  TSynthJasso jasso;
  TRffcRegMap sig, het;
  jasso.GetSignalRegMap(sig);
  jasso.GetHeterRegMap(1, het);  // MIX_COUNT 9200
  // The body has zeros in bytes 30 and 31; each check below adds the two enable bytes.
  const TBytes body = Packet({0xFD, 0xFF,
                              // signal words 1, 2, 3, 4, 5, 7, 8
                              0x00, 0x10, 0x02, 0x4D, 0xBF, 0xEC, 0x28, 0x00, 0x06, 0xFF, 0x00, 0x70, 0x80, 0x2A,
                              // heterodyne words 1, 2, 3, 4, 5, 7, 8
                              0x00, 0x10, 0x02, 0x4D, 0xBF, 0xEC, 0x28, 0x00, 0x06, 0xFF, 0x00, 0x92, 0x80, 0x2A});
  // The arguments are power-down flags while the bytes are enables, so false becomes 1. With both
  // synthesizers down the packet equals the bare body.
  EXPECT_EQ(MakeRffcRegisterBlock(sig, het, false, false).Bytes, With(body, 30, {1, 1}));
  EXPECT_EQ(MakeRffcRegisterBlock(sig, het, true, false).Bytes, With(body, 30, {0, 1}));
  EXPECT_EQ(MakeRffcRegisterBlock(sig, het, false, true).Bytes, With(body, 30, {1, 0}));
  EXPECT_EQ(MakeRffcRegisterBlock(sig, het, true, true).Bytes, body);
}

TEST(CmdPackets, FennoTransferBlockByteExact) {
  TSynthFenno fenno;
  TRffcRegMap off;
  fenno.GetTransferRegMap(off);
  // 18901 is 0x49D5 and 85 is 0x55. Seven register words and the five words of the group fill
  // bytes 2-25, and the rest stays zero.
  const TRffcFields t{1, 35, 0, 2, 18901, 85, 0};
  // Group: FF83, 90A8, 35 << 7 | 1 << 2 = 1184, 49D5, 5500.
  EXPECT_EQ(MakeFennoTransferBlock(off, t).Bytes,
            Packet({0xFA, 0xFF, 0x00, 0x10, 0x02, 0x4D, 0xBF, 0xEC, 0x28, 0x00, 0x06, 0xFF, 0x00, 0xFE, 0x80, 0x2A,
                    0x83, 0xFF, 0xA8, 0x90, 0x84, 0x11, 0xD5, 0x49, 0x00, 0x55}));
}

class StwPointTest : public ::testing::Test {
 protected:
  StwPointTest() {
    // Fields at their limits: 262143 is 18 ones and 0x1FFFFF is 21 ones, so a field that is
    // shifted wrongly or cut short changes the expected words. The signal is in the low band, the
    // heterodyne is not.
    Signal = {1, 78, 262143, 0x1FFFFF, 6, 0, 1, 1, 0};
    Heter = {1, 100, 5, 0x1FFFFE, 0, 0, 0, 0, 0};
  }
  TBytes Pack(int kind, uint16_t dac, uint8_t atten, bool pd) {
    TCmdRequest p;
    // Point 7 throughout, which is why whole packets begin with 07 00.
    SetPointIndex(p, 7);
    PackStwPoint(p, kind, SignalMap, Signal, HeterMap, Heter, dac, atten, pd);
    return p.Bytes;
  }
  // The six register words at bytes 2-25.
  static std::array<uint32_t, 6> Words(const TBytes& b) {
    // Reads each word low byte first. The top byte is cast before the shift because it would
    // otherwise be promoted to int, and a set bit 7 would land in the sign bit.
    std::array<uint32_t, 6> w{};
    for (size_t i = 0; i < 6; ++i)
      w[i] = b[2 + 4 * i] | b[3 + 4 * i] << 8 | b[4 + 4 * i] << 16 | static_cast<uint32_t>(b[5 + 4 * i]) << 24;
    return w;
  }
  // Bit 18 is set in word 1 of both maps although it lies outside the 18-bit fraction, so the test
  // sees whether the old contents are cleared.
  TStwPointWords SignalMap{0x0320004E, 0x09040000, 0x12000000};
  TStwPointWords HeterMap{0x0320004E, 0x08040000, 0x13000000};
  TStwFields Signal, Heter;
};

// Bits 0-23 of words 1 and 2 come entirely from the fields: 6 << 21 | 0x3FFFF gives C3FFFF, and
// the heterodyne word 0x08040000 with fraction 5 becomes 0x08000005, without the map's bit 18. The
// divider value is written at bit 21 in both words.
TEST_F(StwPointTest, RegisterWordsMergeTheFields) {
  // Kind 4: map bits 24-31 kept as they are.
  EXPECT_EQ(Words(Pack(4, 0, 0, false)),
            (std::array<uint32_t, 6>{0x0320004E, 0x09C3FFFF, 0x12DFFFFF, 0x03200064, 0x08000005, 0x131FFFFE}));
  // Kinds 5-9: bit 24 of ST1 set when LowBand is 0, of ST2 when it is not.
  for (int kind : {5, 6, 7, 8, 9})
    EXPECT_EQ(Words(Pack(kind, 0, 0, false)),
              (std::array<uint32_t, 6>{0x0320004E, 0x08C3FFFF, 0x13DFFFFF, 0x03200064, 0x09000005, 0x121FFFFE}))
        << kind;
  // The whole packet of kind 4: code, words, DAC code, tripler bit, high part.
  const TBytes b = Pack(4, 0xABC, 0, false);
  EXPECT_EQ(b, Packet({0x07, 0x00, 0x4E, 0x00, 0x20, 0x03, 0xFF, 0xFF, 0xC3, 0x09, 0xFF, 0xFF, 0xDF, 0x12, 0x64,
                       0x00, 0x20, 0x03, 0x05, 0x00, 0x00, 0x08, 0xFE, 0xFF, 0x1F, 0x13, 0xBC, 0x0A, 0x01, 0x00}));
}

TEST_F(StwPointTest, PowerFieldByModelKind) {
  // DAC kinds use 12 bits, so 0xFABC is sent as BC 0A. Kinds 5 and 6 keep 6 attenuator bits: 0xFF
  // gives 0x3F, plus 0x80 for the signal low band. Kind 7 splits 0xC5 into 0x45 in byte 27 and its
  // bit 7 in bit 5 of byte 26. For kinds 8 and 9 byte 28 adds 1 for signal low band, 2 for
  // heterodyne low band and 4 for the tripler.
  const struct {
    const char* name;
    int kind;
    bool heterLow;
    bool poweredDown;
    uint16_t dac;
    uint8_t atten;
    uint8_t b26, b27, b28;
  } cases[] = {
      {"4: DAC and tripler", 4, false, false, 0xFABC, 0, 0xBC, 0x0A, 0x01},
      {"8: DAC, tripler, signal low band", 8, false, false, 0x0ABC, 0, 0xBC, 0x0A, 0x05},
      {"9: heterodyne low band too", 9, true, false, 0x0123, 0, 0x23, 0x01, 0x07},
      {"9: powered down hides the signal low band", 9, true, true, 0x0123, 0, 0x23, 0x01, 0x06},
      {"5: low band bit and 6-bit attenuator", 5, false, false, 0, 0xFF, 0xBF, 0x00, 0},
      {"6: powered down, heterodyne low", 6, true, true, 0, 0x15, 0x15, 0x80, 0},
      {"7: 8-bit attenuator split", 7, false, false, 0, 0xC5, 0xA0, 0x45, 0},
      {"7: heterodyne low", 7, true, true, 0, 0x45, 0x00, 0xC5, 0},
  };
  for (const auto& c : cases) {
    // Only the heterodyne band changes here. The signal stays in the low band for all rows, so its
    // bit disappears only through poweredDown.
    Heter.LowBand = c.heterLow ? 1 : 0;
    const TBytes b = Pack(c.kind, c.dac, c.atten, c.poweredDown);
    EXPECT_EQ(b[26], c.b26) << c.name;
    EXPECT_EQ(b[27], c.b27) << c.name;
    EXPECT_EQ(b[28], c.b28) << c.name;
    EXPECT_EQ(b[29], 0) << c.name;
  }
}

TEST(CmdPackets, StwRegisterBlockByteExact) {
  // Registers 5-8 go into the packet unchanged; only register 3 is modified, by bit 25, which
  // turns 0x18000003 into 0x1A000003.
  const std::array<uint32_t, 4> rest{0x28000005, 0x30000006, 0x38000007, 0x40000008};
  const TBytes expected =
      Packet({0xFD, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x00, 0x1A, 0x04, 0x00, 0x00, 0x20, 0x05, 0x00, 0x00, 0x28,
              0x06, 0x00, 0x00, 0x30, 0x07, 0x00, 0x00, 0x38, 0x08, 0x00, 0x00, 0x40});
  EXPECT_EQ(MakeStwRegisterBlock(2, 0x18000003, true, 0x20000004, rest).Bytes, expected);
  // Not powered down: bit 25 cleared even when the map has it.
  const TCmdRequest c = MakeStwRegisterBlock(1, 0x1A000003, false, 0x20000004, rest);
  EXPECT_EQ(Get16(c, 2), 1);
  EXPECT_EQ(Get32(c, 4), 0x18000003u);
}

TEST(CmdPackets, AuxiliaryReferencePathBlock) {
  // The path is a single byte straight after the code.
  EXPECT_EQ(MakeReferencePathBlock(2).Bytes, Packet({0xFA, 0xFF, 0x02}));
}

TEST(CmdPackets, TimingCommandByteExact) {
  // Four 16-bit words, low byte first: delay, IF bandwidth code, path and the extra value.
  EXPECT_EQ(MakeTimingCommand(0x1234, 0x030A, 2, 1).Bytes,
            Packet({0xFC, 0xFF, 0x34, 0x12, 0x0A, 0x03, 0x02, 0x00, 0x01, 0x00}));
}

TEST(CmdPackets, IFBandwidthCodes) {
  const double nan = kNoData;
  const double inf = kInfinity;
  // The low byte is a two-digit mantissa and the high byte a signed power of ten: 300 is 30 *
  // 10^1, 0x011E, and 1 is 10 * 10^-1, 0xFF0A. The mantissa is rounded, so 125 gives 13 * 10 and
  // 995 gives 100 * 10. Input that is zero, negative, not finite or too small for the exponent
  // gives 0.
  const struct {
    double hz;
    uint16_t code;
  } cases[] = {{10000, 0x030A}, {300, 0x011E},   {1, 0xFF0A},   {100000, 0x040A}, {3, 0xFF1E},
               {10, 0x000A},    {1000000, 0x050A}, {125, 0x010D}, {995, 0x0164},    {15, 0x000F},
               {0, 0},          {-10, 0},        {nan, 0},      {inf, 0},          {4.9e-324, 0}};
  for (const auto& c : cases) EXPECT_EQ(IFBandwidthCode(c.hz), c.code) << c.hz;
}

TEST(CmdPackets, DelayConversionsSaturate) {
  const double nan = kNoData;
  // One unit is 5 microseconds, so 1 ms is 200 units. Fractions are cut off: 0.0049 ms is 0.98
  // units and gives 0. 400 ms would be 80000 units, which wraps to 14464 in 16 bits, so the result
  // has to stop at 65535.
  EXPECT_EQ(DelayCodeFromMs(0.0), 0);
  EXPECT_EQ(DelayCodeFromMs(1.0), 200);
  EXPECT_EQ(DelayCodeFromMs(0.0049), 0);
  EXPECT_EQ(DelayCodeFromMs(327.675), 65535);
  EXPECT_EQ(DelayCodeFromMs(400.0), 65535);  // not 14464
  EXPECT_EQ(DelayCodeFromMs(-1.0), 0);
  EXPECT_EQ(DelayCodeFromMs(nan), 0);
  EXPECT_EQ(DelayCodeFromMs(kInfinity), 65535);
  EXPECT_EQ(DelayUnitsFromMicroseconds(130), 26);
  EXPECT_EQ(DelayUnitsFromMicroseconds(1000), 200);
  EXPECT_EQ(DelayUnitsFromMicroseconds(327600), 65520);
  EXPECT_EQ(DelayUnitsFromMicroseconds(-5), 0);
  // The limit must be applied before narrowing to 16 bits, since a fifth of this value is still
  // far above 65535.
  EXPECT_EQ(DelayUnitsFromMicroseconds(2147483647), 65535);
  EXPECT_EQ(AddDelayCodes(100, 26), 126);
  EXPECT_EQ(AddDelayCodes(65000, 1000), 65535);
  EXPECT_EQ(AddDelayCodes(65535, 65535), 65535);
}

TEST(CmdPackets, PointDelayCodeByModelKind) {
  // The three values are the measure, back-scan and switch delays in microseconds.
  const TDelaySettings rffc{130, 1000, 0};         // 26 and 200 units
  const TDelaySettings ivrel{130, 1000, 500};      // switch delay 100 units
  const TDelaySettings longBackScan{130, 5000, 0}; // 1000 units
  // The point delay and the measure delay add up: 200 + 26 = 226. The first point is raised to a
  // minimum of 500 or 1500, and kind 8 adds the switch delay after that, 1500 + 100 = 1600. At the
  // end marker the back-scan delay is a lower limit, not a further term: 200, not 226. A kind
  // outside 0-9 gets the point delay alone.
  const struct {
    const char* name;
    int kind;
    double ms;
    bool first, end;
    TDelaySettings s;
    uint16_t code;
  } cases[] = {
      {"kind 0 plain point", 0, 0.0, false, false, rffc, 26},
      {"kind 0 point delay 1 ms", 0, 1.0, false, false, rffc, 226},
      {"kind 0 first point", 0, 0.0, true, false, rffc, 500},
      {"kind 0 first point, long delay", 0, 5.0, true, false, rffc, 1026},
      {"kind 0 end marker", 0, 0.0, false, true, rffc, 200},
      {"kind 0 one-point channel", 0, 0.0, true, true, longBackScan, 1000},
      {"kind 1 first point", 1, 0.0, true, false, rffc, 1500},
      {"kind 2 first point", 2, 0.0, true, false, rffc, 1500},
      {"kind 3 end marker", 3, 0.0, false, true, rffc, 200},
      {"kind 4 end marker", 4, 0.0, false, true, longBackScan, 1000},
      {"kind 5 end marker: no rule", 5, 0.0, false, true, longBackScan, 26},
      {"kind 7 first point", 7, 0.0, true, false, rffc, 1500},
      {"kind 8 first point adds the switch delay", 8, 0.0, true, false, ivrel, 1600},
      {"kind 9 plain point", 9, 0.0, false, false, ivrel, 26},
      {"kind 9 end: no rule", 9, 0.0, false, true, longBackScan, 26},
      {"unknown kind: the point delay alone", 10, 1.0, true, true, rffc, 200},
      {"negative kind", -1, 1.0, false, false, rffc, 200},
      // Sums saturate instead of wrapping to a few milliseconds.
      {"kind 0 near the top", 0, 327.0, false, false, TDelaySettings{1000, 0, 0}, 65535},
      {"kind 8 first point near the top", 8, 327.5, true, false, TDelaySettings{0, 0, 327600}, 65535},
      {"kind 0 huge point delay", 0, 1e9, false, false, rffc, 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(PointDelayCode(c.kind, c.ms, c.first, c.end, c.s), c.code) << c.name;
}

TEST(CmdPackets, TriggerSetupByteExact) {
  // 150 ns is 1.5 units of 100 ns and rounds away from zero to 2.
  EXPECT_EQ(TriggerDelayCode(150e-9), 2);
  EXPECT_EQ(TriggerDelayCode(-150e-9), -2);
  EXPECT_EQ(TriggerDelayCode(0.0), 0);
  EXPECT_EQ(TriggerDelayCode(1.0), 10000000);
  EXPECT_EQ(TriggerDelayCode(kNoData), 0);
  // 1e10 seconds is 1e17 units, far outside 32 bits, so the code stops at the largest value; NaN
  // gives 0.
  EXPECT_EQ(TriggerDelayCode(1e10), 2147483647);
  // Written as a subtraction because the literal 2147483648 does not fit an int.
  EXPECT_EQ(TriggerDelayCode(-1e10), -2147483647 - 1);
  // The delay is a signed 32-bit value at bytes 6-9, low byte first, so -2 appears as FE FF FF FF.
  // Byte 5 stays zero in both packets.
  EXPECT_EQ(MakeTriggerSetup(5, 1, 1, 0, 150e-9).Bytes, Packet({0xF3, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x02}));
  EXPECT_EQ(MakeTriggerSetup(9, 0, 1, 1, -150e-9).Bytes,
            Packet({0xF3, 0xFF, 0x00, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
  // These kinds get the bare command code; the settings passed in are ignored.
  for (int kind : {0, 1, 2, 3, 4}) EXPECT_EQ(MakeTriggerSetup(kind, 1, 1, 1, 1.0).Bytes, Packet({0xF3, 0xFF})) << kind;
}

TEST(CmdPackets, ControlCommandsByteExact) {
  EXPECT_EQ(MakeInitCommand().Bytes, Packet({0xFE, 0xFF}));
  EXPECT_EQ(MakeResyncCommand(0x0107).Bytes, Packet({0xFB, 0xFF, 0x07, 0x01}));
  EXPECT_EQ(MakeReferenceSetting(true, false).Bytes, Packet({0xF5, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(MakeReferenceSetting(false, true).Bytes, Packet({0xF5, 0xFF, 0x00, 0x01}));
  EXPECT_EQ(MakeTriggerOutputSetting(2, 1, 0).Bytes, Packet({0xF7, 0xFF, 0x02, 0x01, 0x00}));
  // Byte 2 is 1 in both requests; only byte 3 follows the argument.
  EXPECT_EQ(MakeBusSyncRequest(true).Bytes, Packet({0xF2, 0xFF, 0x01, 0x01}));
  EXPECT_EQ(MakeBusSyncRequest(false).Bytes, Packet({0xF2, 0xFF, 0x01, 0x00}));
}

TReply Reply(std::initializer_list<uint8_t> head) {
  TReply r;
  // Bytes that are not listed are zero, so a reply has status fields only where a test sets them.
  r.Bytes = Packet(head);
  return r;
}

TEST(CmdPackets, ReplyPointIndex) {
  const TReply r = Reply({0x05, 0x40, 0x01, 0x00});  // code 0x4005, second word 1
  // Bit 14 of the code is not part of the index: 0x4005 counts as 5, and the second word adds 1 *
  // 16128. Kind 2 uses neither rule.
  EXPECT_EQ(ReplyPointIndex(r, 0), 5u + 16128u);
  EXPECT_EQ(ReplyPointIndex(r, 9), 5u + 16128u);
  EXPECT_EQ(ReplyPointIndex(r, 2), 0x4005u);  // Fenno: the code itself
  EXPECT_EQ(ReplyPointIndex(Reply({0xFF, 0x3E}), 0), 16127u);
}

TEST(CmdPackets, ReplyStatusFields) {
  TReply r = Reply({0x05, 0x00});
  EXPECT_FALSE(ReplyLostSync(r));
  // Both bytes at 20 and 21 are set to FF to signal the lost synchronisation; zeros there mean
  // none.
  r.Bytes[20] = 0xFF;
  r.Bytes[21] = 0xFF;
  EXPECT_TRUE(ReplyLostSync(r));
  r.Bytes[0] = 0xFF;
  r.Bytes[1] = 0xFF;
  EXPECT_FALSE(ReplyLostSync(r)) << "the end marker is never a lost synchronisation";

  // Byte 4 is a signed number of whole degrees, and the top two bits of byte 5 add quarters. FF 40
  // is therefore -1 + 0.25 = -0.75, not -1.25. Quarters are exact in binary, so comparing with
  // EXPECT_EQ is sound.
  const struct {
    uint8_t b4, b5;
    double celsius;
  } temps[] = {{0x19, 0x80, 25.5}, {0x80, 0x00, -128.0}, {0x7F, 0xC0, 127.75}, {0xFF, 0x40, -0.75}, {0, 0, 0.0}};
  for (const auto& t : temps) EXPECT_EQ(ReplyTemperature(Reply({0xF4, 0xFF, 0, 0, t.b4, t.b5})), t.celsius);

  // Zero in byte 4 means in sync; a value such as 3 means it is not.
  EXPECT_TRUE(ReplyBusInSync(Reply({0xF2, 0xFF, 0, 0, 0})));
  EXPECT_FALSE(ReplyBusInSync(Reply({0xF2, 0xFF, 0, 0, 3})));
}

}  // namespace
