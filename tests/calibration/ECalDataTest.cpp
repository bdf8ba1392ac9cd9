// Module types and characterization data: type table, memory map, headers,
// frequency grids, decoding, temperature compensation, the readers that
// feed the module's kit, erasing and names.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/ECalTestSupport.h"
#include "calkit/CalKit.h"
#include "core/Crc32.h"
#include "core/InterpolateOnGrid.h"

namespace {

using namespace ovra::usbsim;
using Bytes = std::vector<uint8_t>;
constexpr double kPi = std::numbers::pi;

// Magnitude in dB of a voltage ratio, so the factor is 20: 0.1 gives -20. A zero magnitude gives
// minus infinity, so the helper suits nonzero values only.
double Db(TComplex v) { return 20.0 * std::log10(CAbs(v)); }
// Smallest angle between two values, in radians. The raw difference can reach almost 2 pi when the
// phases lie on either side of the cut at pi: 3.1 against -3.1 gives 6.2, and one turn less leaves
// -0.083, returned as 0.083.
double PhaseDiff(TComplex a, TComplex b) {
  double d = std::atan2(a.im, a.re) - std::atan2(b.im, b.re);
  while (d > kPi) d -= 2 * kPi;
  while (d < -kPi) d += 2 * kPi;
  return std::fabs(d);
}

// Bench for tests of the host's module object against a simulated module. Tests that need module
// contents describe them in a spec and call Connect, then read through ecal_ and compare with the
// spec or with module_'s raw memory. Tests of pure lookups create their own TECal and never
// connect.
class ECalDataTest : public ecaltest::ECalBench {
 protected:
  // Plugs the described module and connects the module object to it.
  void Connect(const TSimECalSpec& spec) {
    spec_ = spec;
    Plug(spec);
    ecal_ = std::make_unique<TECal>();
    ecal_->CheckDevice();
    ASSERT_TRUE(ecal_->IsConnected());
    ASSERT_EQ(ecal_->ModuleType, spec.Type);
  }
  // The characterization and the compensation table span the same 1 MHz to 3 GHz, so coefficients
  // exist for each point of the grid. The factory data is taken at 23 degrees, which is why the
  // reads below pass 23.0 as their reference temperature.
  TSimECalSpec Spec(int type, int points = 11) {
    TSimECalSpec s;
    s.Type = type;
    s.Factory.Points = points;
    s.Factory.StartHz = 1e6;
    s.Factory.StopHz = 3e9;
    s.Factory.TemperatureC = 23.0;
    s.Termo.StartHz = 1e6;
    s.Termo.StopHz = 3e9;
    return s;
  }
  // Follows the characterization selected at the time of the call, in Hz. The size of the result
  // matters as much as its values, because ReadStandardData derives the length and address of a
  // block from it.
  std::vector<double> Grid() {
    TCharHeader h;
    EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
    std::vector<double> f;
    ecal_->BuildCharFrequencies(h, f);
    return f;
  }
  // Seals bytes as a record in the module's memory.
  void PutRecord(uint32_t at, Bytes bytes) {
    // The bytes are taken by value, so sealing them leaves the caller's copy as it was. An
    // unsealed record would be rejected by the host before its fields were looked at.
    SimECalSeal(bytes);
    module_->WriteMemory(at, bytes);
  }

  TSimECalSpec spec_;
  // Tests that connect several modules in a loop reset this before the next Connect, so the old
  // object is gone before another module is plugged in.
  std::unique_ptr<TECal> ecal_;
};

TEST(ECalTypes, TableOfTypes) {
  struct Row {
    const char* name;
    int ports, factoryEnd, settle;
  } rows[15] = {{"TVX3300K", 2, 400000, 500},    {"TVX5800K", 2, 400000, 2000},   {"TVX2100K", 2, 400000, 500},
                {"TVX8413.1", 2, 400000, 500},   {"TVX6027.2", 4, 1500000, 2000}, {"TVX5950K", 4, 1500000, 2000},
                {"TVX7362.1", 2, 400000, 2000},  {"TVX7362.2", 2, 400000, 500},   {"TVX6027.1", 4, 1500000, 2000},
                {"TVX6145.1", 4, 1500000, 500},  {"TVXP7318.1", 2, 400000, 500},  {"TVX7318.1", 2, 400000, 2000},
                {"TVX7318.2", 2, 400000, 500},   {"TVX7291.1", 2, 400000, 2000},  {"TVX7291.2", 2, 400000, 500}};
  for (int t = 0; t < 15; ++t) {
    EXPECT_EQ(GetModuleModelName(t), rows[t].name);
    EXPECT_EQ(GetFactoryAreaEnd(t), rows[t].factoryEnd);
    EXPECT_EQ(GetSwitchSettleTime(t), rows[t].settle);
    const TSimECalType sim = SimECalType(t);
    EXPECT_EQ(sim.Ports, rows[t].ports);
    EXPECT_EQ(ModuleHasStandard(t, kECalLoad2), sim.Load2) << t;
    EXPECT_EQ(ModuleHasStandard(t, kECalOpen2), sim.Open2) << t;
    // Kinds 0 to 2 are SHORT, OPEN and LOAD, which each type has. Only the second LOAD and the
    // second OPEN depend on the type.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(ModuleHasStandard(t, k));
    EXPECT_FALSE(ModuleHasStandard(t, 5));
  }
  // Types outside 0 to 14 give an empty name and an area end of 0 instead of reading past the
  // table.
  for (int t : {-1, 15, 200}) {
    EXPECT_EQ(GetModuleModelName(t), "");
    EXPECT_EQ(GetFactoryAreaEnd(t), 0);
  }
}

TEST(ECalTypes, PortAndThruConversions) {
  const int masks[] = {1, 2, 4, 8};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(PortMask(p), masks[p]);
    EXPECT_EQ(PortIndexFromMask(masks[p]), p);
  }
  // Indexes and masks out of range fall back to port A instead of reporting an error. A mask with
  // two bits, such as 3, is not a port either and gives index 0, so callers cannot tell these
  // results from a real port A.
  EXPECT_EQ(PortMask(4), 1);
  EXPECT_EQ(PortMask(-1), 1);
  EXPECT_EQ(PortIndexFromMask(3), 0);
  // Thru masks use the six bits above the four port bits, in the order A-B, A-C, A-D, B-C, B-D,
  // C-D. B-C has index 3 and therefore mask 16 << 3 = 128.
  const int states[] = {3, 11, 12, 13, 14, 15};
  for (int q = 0; q < 6; ++q) {
    EXPECT_EQ(ThruMaskFromIndex(q), 16 << q);
    EXPECT_EQ(ThruIndexFromMask(16 << q), q);
    EXPECT_EQ(ThruStateFromMask(16 << q), states[q]);
  }
  EXPECT_EQ(ThruMaskFromIndex(6), 16);
  EXPECT_EQ(ThruIndexFromMask(1), 0);
  EXPECT_EQ(ThruStateFromMask(1024), 3);
  // The table is symmetric, as a pair has no direction here. A port paired with itself gives 0,
  // the same value as A-B, so the caller has to rule that case out.
  const int pairs[4][4] = {{0, 0, 1, 2}, {0, 0, 3, 4}, {1, 3, 0, 5}, {2, 4, 5, 0}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(ThruPairIndex(a, b), pairs[a][b]);
}

TEST(ECalTypes, InterpolateOnGridHoldsTheEndsAndIsLinearBetween) {
  // The arguments after the values are the position, the stop and then the start. The step follows
  // from the number of values: (30 - 10) / 2 = 10, so 25 lies halfway between 3 and 7 and gives 5.
  const std::vector<double> v = {1.0, 3.0, 7.0};  // grid 10, 20, 30
  EXPECT_EQ(InterpolateOnGrid(v, 5.0, 30.0, 10.0), 1.0);
  EXPECT_EQ(InterpolateOnGrid(v, 10.0, 30.0, 10.0), 1.0);
  EXPECT_EQ(InterpolateOnGrid(v, 15.0, 30.0, 10.0), 2.0);
  EXPECT_EQ(InterpolateOnGrid(v, 25.0, 30.0, 10.0), 5.0);
  EXPECT_EQ(InterpolateOnGrid(v, 30.0, 30.0, 10.0), 7.0);
  EXPECT_EQ(InterpolateOnGrid(v, 99.0, 30.0, 10.0), 7.0);
  // Degenerate grids never divide by zero nor index outside.
  EXPECT_EQ(InterpolateOnGrid({}, 5.0, 30.0, 10.0), 0.0);
  EXPECT_EQ(InterpolateOnGrid({4.0}, 15.0, 30.0, 10.0), 4.0);
  // With start equal to stop, 15 lies beyond the stop and takes the last value before a step of
  // zero can be used.
  EXPECT_EQ(InterpolateOnGrid(v, 15.0, 10.0, 10.0), 7.0);
  // NaN fails each comparison, so it has to be caught before it becomes an index. An infinite stop
  // puts a finite position at the very start of the grid.
  EXPECT_EQ(InterpolateOnGrid(v, std::nan(""), 30.0, 10.0), 1.0);
  EXPECT_EQ(InterpolateOnGrid(v, 15.0, INFINITY, 10.0), 1.0);
}

TEST_F(ECalDataTest, CharacterizationAreasFollowTheMemoryMap) {
  TECal ecal;
  struct Case {
    int type, n;
    uint32_t address, length;
  } cases[] = {{4, 2, 0x200000 + 611660, 611660},
               {3, 3, 0x1F0000 + 2 * 174762, 174762},
               {9, 0, 128, 1500000 - 128},
               {0, 1, 0x100000, 174762},
               {0, 4, 0, 0},
               {0, -1, 0, 0},
               {15, 0, 0, 0}};
  for (const Case& c : cases) {
    ecal.ModuleType = c.type;
    // Start values other than zero, so the zeros expected for bad areas and types prove that the
    // call wrote them.
    uint32_t a = 1, l = 1;
    ecal.GetCharacterizationArea(c.n, a, l);
    EXPECT_EQ(a, c.address) << c.type << " " << c.n;
    EXPECT_EQ(l, c.length) << c.type << " " << c.n;
    EXPECT_EQ(ecal.GetCharacterizationAddress(c.n), c.address);
  }
}

TEST_F(ECalDataTest, BlockNumbersFor2And4PortTypes) {
  TECal ecal;
  struct Case {
    // Two-port types store a standard at 2 * kind + port, so LOAD at B is 2 * 2 + 1 = 5; LOAD2
    // starts at 14 and OPEN2 at 16. Four-port types give each port five blocks: LOAD at C is 5 * 2
    // + 2 = 12, and OPEN2 takes the fourth place, so at D it is 15 + 3 = 18. A missing standard or
    // a mask that is not one port of the type gives -1, with no fallback to port A.
    int type, bit, kind, block;
  } cases[] = {{0, 2, 2, 5},  {0, 1, 0, 0},   {0, 2, 1, 3},   {0, 1, 3, -1}, {1, 1, 3, 14}, {1, 2, 4, 17},
               {3, 1, 4, 16}, {3, 1, 3, -1},  {0, 4, 0, -1},  {0, 3, 0, -1}, {5, 8, 4, 18}, {4, 8, 4, -1},
               {5, 4, 2, 12}, {5, 2, 3, -1},  {9, 8, 0, 15},  {9, 16, 0, -1}};
  for (const Case& c : cases) {
    ecal.ModuleType = c.type;
    EXPECT_EQ(ecal.GetStandardBlock(c.bit, c.kind), c.block) << c.type << " " << c.bit << " " << c.kind;
  }
  ecal.ModuleType = 0;
  // A thru takes four blocks. In a two-port type they are 6 to 9, with the check block behind them
  // at 10. In a four-port type they start at 20, so C-D with index 5 is at 20 + 4 * 5 = 40 and the
  // check block follows at 44.
  EXPECT_EQ(ecal.GetThruBlock(16), 6);
  EXPECT_EQ(ecal.GetThruBlock(32), -1);
  EXPECT_EQ(ecal.GetCheckBlock(), 10);
  ecal.ModuleType = 4;
  EXPECT_EQ(ecal.GetThruBlock(512), 40);
  EXPECT_EQ(ecal.GetThruBlock(16), 20);
  EXPECT_EQ(ecal.GetThruBlock(1), -1);
  EXPECT_EQ(ecal.GetCheckBlock(), 44);
  // The simulator puts each standard where the host looks for it.
  for (int type : {0, 1, 3, 4, 5, 8}) {
    ecal.ModuleType = type;
    const int ports = SimECalType(type).Ports;
    for (int p = 0; p < ports; ++p)
      for (int kind = 0; kind < 5; ++kind) {
        const int b = ecal.GetStandardBlock(PortMask(p), kind);
        // The type has no such standard, so there is no block to compare.
        if (b < 0) continue;
        const TSimECalBlock content = SimECalBlockContent(type, b);
        EXPECT_EQ(content.Is, TSimECalBlock::What::OnePort);
        EXPECT_EQ(content.Kind, kind);
        EXPECT_EQ(content.Port, p);
      }
  }
}

TEST_F(ECalDataTest, GridsOfBothFormatsKeepDuplicates) {
  TECal ecal;
  TCharHeader h;
  TECal::ClearCharHeader(h);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(h.Connector[c], -1);
  // Stale content shows that an unknown format empties the list instead of leaving it alone.
  std::vector<double> f = {42.0};
  ecal.BuildCharFrequencies(h, f);  // format 0
  EXPECT_TRUE(f.empty());
  h.Format = 1;
  h.StartFrequency = 1e6;
  h.StopFrequency = 3e6;
  h.Points = 3;
  ecal.BuildCharFrequencies(h, f);
  EXPECT_EQ(f, (std::vector<double>{1e6, 2e6, 3e6}));
  // A single point has no step; dividing the span by points - 1 would divide by zero.
  h.Points = 1;
  ecal.BuildCharFrequencies(h, f);
  EXPECT_EQ(f, (std::vector<double>{1e6}));
  // Counts come from module memory and are checked before anything is allocated. A bad count
  // yields an empty grid, which later reads refuse.
  for (int32_t bad : {0, -5, kECalMaxCharPoints + 1, INT32_MAX}) {
    h.Points = bad;
    ecal.BuildCharFrequencies(h, f);
    EXPECT_TRUE(f.empty()) << bad;
  }
  h.Format = 2;
  h.SegmentCount = 2;
  // A segment is its point count, start and stop. The shared edge at 2 MHz appears twice in the
  // grid, and must: the stored data has a value for both, and dropping one would shift the values
  // behind it and shorten the computed block length.
  h.Segments[0] = {3, 1e6, 2e6};
  h.Segments[1] = {2, 2e6, 4e6};
  ecal.BuildCharFrequencies(h, f);
  EXPECT_EQ(f, (std::vector<double>{1e6, 1.5e6, 2e6, 2e6, 4e6}));
  EXPECT_EQ(GetCharStartFrequency(h), 1e6);
  EXPECT_EQ(GetCharStopFrequency(h), 4e6);
  h.Segments[1].Points = 1;
  ecal.BuildCharFrequencies(h, f);
  EXPECT_EQ(f, (std::vector<double>{1e6, 1.5e6, 2e6, 2e6}));
  // A segment with a negative count adds no points, and the three points of the first segment
  // remain.
  h.Segments[1].Points = -3;
  ecal.BuildCharFrequencies(h, f);
  EXPECT_EQ(f.size(), 3u);
  // A segment count out of range voids the whole grid although the first segment still holds
  // usable values, and the start and stop read as 0.
  for (int16_t count : {0, 6, -1}) {
    h.SegmentCount = count;
    ecal.BuildCharFrequencies(h, f);
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(GetCharStartFrequency(h), 0.0);
    EXPECT_EQ(GetCharStopFrequency(h), 0.0);
  }
}

TEST_F(ECalDataTest, HeadersReadFromTheModuleOrFallBackToTheDefault) {
  for (int format : {1, 2}) {
    TSimECalSpec spec = Spec(4);
    spec.Factory.Format = format;
    spec.Factory.Segments = {{3, 1e6, 2e6}, {4, 2e6, 5e6}};
    spec.Factory.Connectors = {2, 3, 12, -1};
    // The text has 21 characters and the field holds 20, so the last letter is lost. The field may
    // be full with no terminating zero, hence the size passed to CharHeaderText below.
    spec.Factory.Operator = "an operator of twenty";  // cut at the field's width
    Connect(spec);
    TCharHeader h;
    ASSERT_TRUE(ecal_->ReadSelectedCharHeader(h));
    EXPECT_EQ(h.Format, format);
    EXPECT_EQ(h.Connector[2], 12);
    EXPECT_EQ(CharHeaderText(h.Operator, sizeof h.Operator), "an operator of twent");
    EXPECT_EQ(CharHeaderText(h.Location, sizeof h.Location), "Lab");
    EXPECT_EQ(Grid(), SimECalGrid(spec.Factory));
    // The factory header starts at address 128, so this damages its sixth byte. The failed read
    // must also clear the header, since h still holds the good one from the read before.
    module_->CorruptByte(128 + 5);
    EXPECT_FALSE(ecal_->ReadSelectedCharHeader(h));
    EXPECT_EQ(h.Format, 0);
    EXPECT_EQ(h.Connector[0], -1);
    ecal_.reset();
  }
  // Blank user area, and a type without areas.
  Connect(Spec(0));
  ecal_->SetCharacterization(1);
  TCharHeader h;
  EXPECT_FALSE(ecal_->ReadSelectedCharHeader(h));
  ecal_->ModuleType = 20;
  EXPECT_FALSE(ecal_->ReadSelectedCharHeader(h));
  EXPECT_EQ(h.Connector[3], -1);
}

TEST_F(ECalDataTest, DecodingSignExtendsAndScalesTheCodes) {
  // Builds a block of one point: the lower and upper magnitude limits as little-endian 16-bit
  // numbers in hundredths of a dB, then a 24-bit magnitude code and a 24-bit phase code. No
  // checksum is added, because decoding does not look for one.
  auto block = [](int16_t lo, int16_t hi, int32_t m, int32_t p) {
    Bytes b(10);
    b[0] = lo & 0xFF, b[1] = (lo >> 8) & 0xFF, b[2] = hi & 0xFF, b[3] = (hi >> 8) & 0xFF;
    for (int i = 0; i < 3; ++i) {
      b[4 + i] = (static_cast<uint32_t>(m) >> (8 * i)) & 0xFF;
      b[7 + i] = (static_cast<uint32_t>(p) >> (8 * i)) & 0xFF;
    }
    return b;
  };
  TECal ecal;
  std::vector<TComplex> v(1);
  // The magnitude is the middle of the limits plus span * code / 16777215, so code 0 between -10
  // and 10 dB is exactly 0 dB. The phase is code * pi / 8388607, so the largest code is pi and the
  // real part is -1.
  ecal.DecodeStandardData(block(-1000, 1000, 0, 8388607), v);
  EXPECT_NEAR(CAbs(v[0]), 1.0, 1e-15);
  EXPECT_NEAR(v[0].re, -1.0, 1e-15);
  // With equal limits the span is zero, and the code no longer matters.
  ecal.DecodeStandardData(block(0, 0, -8388608, 0), v);
  EXPECT_EQ(v[0].re, 1.0);
  ecal.DecodeStandardData(block(-1000, 1000, -8388608, -8388607), v);  // sign extension
  // The lowest code lies half a step below the lower limit, as the 24-bit range has one more
  // negative code than positive ones. Read without sign extension it would come out near +10 dB
  // instead.
  EXPECT_NEAR(Db(v[0]), -10.0 - 20.0 / 16777215.0 / 2, 1e-9);
  EXPECT_NEAR(v[0].re, -std::pow(10.0, Db(v[0]) / 20), 1e-12);
  ecal.DecodeStandardData(block(-1000, 1000, 8388607, 4194304), v);
  EXPECT_NEAR(Db(v[0]), 10.0 - 20.0 / 16777215.0 / 2, 1e-9);
  EXPECT_NEAR(std::atan2(v[0].im, v[0].re), 4194304 * kPi / 8388607, 1e-12);
  // Limits in the wrong order still decode, mirrored; a short buffer
  // leaves the values alone.
  ecal.DecodeStandardData(block(1000, -1000, 8388607, 0), v);
  // The span is now -20 dB, so the highest code lands at -10 instead of +10.
  EXPECT_NEAR(Db(v[0]), -10.0, 1e-5);
  // Two points need 4 + 2 * 6 = 16 bytes and the block has 10, so the 7.0 in both must survive.
  std::vector<TComplex> two(2, TComplex(7.0));
  ecal.DecodeStandardData(block(0, 0, 0, 0), two);
  EXPECT_EQ(two[0].re, 7.0);
}

TEST_F(ECalDataTest, GeneratorToDecoderStaysWithinQuantisation) {
  for (int type : {0, 5}) {
    TSimECalSpec spec = Spec(type, 101);
    Connect(spec);
    // Compensation would shift the values by more than the rounding checked here. With it off, a
    // good read returns 1.
    ecal_->SetTermocompensation(false);
    const std::vector<double> f = Grid();
    ASSERT_EQ(f.size(), 101u);
    const int blocks = SimECalBlockCount(type);
    for (int k = 0; k < blocks; ++k) {
      if (SimECalBlockContent(type, k).Is == TSimECalBlock::What::None) continue;
      std::vector<TComplex> v;
      ASSERT_EQ(ecal_->ReadStandardData(k, f, 23.0, v), 1) << k;
      // Blocks follow the 302-byte header at 128, each with 4 bytes of limits, 6 bytes per point
      // and 4 more at the end. With 101 points that is 614 bytes per block.
      const Bytes raw = module_->ReadMemory(128 + 302 + k * (6 * 101 + 8), 4);
      const double lo = int16_t(raw[0] | raw[1] << 8) / 100.0, hi = int16_t(raw[2] | raw[3] << 8) / 100.0;
      for (size_t i = 0; i < f.size(); ++i) {
        const TComplex want = spec.Standards.BlockValue(type, k, f[i], 23.0);
        // The allowance is about one code step, the block's own span over 2^24: a span of 20 dB
        // allows 1.2e-6 dB. The phase is held to one step of pi / 2^23 in the same way.
        EXPECT_LE(std::fabs(Db(v[i]) - Db(want)), (hi - lo) / 16777216.0 + 1e-12) << k << " " << i;
        EXPECT_LE(PhaseDiff(v[i], want), kPi / 8388608.0 + 1e-12) << k << " " << i;
      }
    }
    ecal_.reset();
  }
}

TEST_F(ECalDataTest, CompensationFollowsTheModuleTemperature) {
  TSimECalSpec spec = Spec(1, 51);
  spec.Termo.Count = 17;  // a grid of its own: the coefficients are interpolated
  Connect(spec);
  const std::vector<double> f = Grid();
  std::vector<TComplex> plain, comp;
  ecal_->SetTermocompensation(false);
  // Block 2 is OPEN at port A. A read returns 0 when compensated, 1 when only the uncompensated
  // values could be given, and 2 when there is no data.
  ASSERT_EQ(ecal_->ReadStandardData(2, f, 23.0, plain), 1);
  ecal_->SetTermocompensation(true);
  // At the characterization temperature nothing moves.
  module_->SetTemperature(23.0);
  ASSERT_EQ(ecal_->ReadStandardData(2, f, 23.0, comp), 0);
  for (size_t i = 0; i < f.size(); ++i) EXPECT_LT(CAbs(comp[i] - plain[i]), 1e-13 * (1 + CAbs(plain[i])));
  // 14.5 degrees warmer: the values follow the standard's drift.
  module_->SetTemperature(37.5);
  ASSERT_EQ(ecal_->ReadStandardData(2, f, 23.0, comp), 0);
  for (size_t i = 0; i < f.size(); ++i) {
    const TComplex truth = spec.Standards.BlockValue(1, 2, f[i], 37.5);
    EXPECT_NEAR(Db(comp[i]), Db(truth), 2e-5) << i;
    EXPECT_LT(PhaseDiff(comp[i], truth), 2e-6) << i;
    // Makes sure the drift is far larger than the tolerance above; otherwise compensation that did
    // nothing would pass as well.
    EXPECT_GT(std::fabs(Db(plain[i]) - Db(truth)), 1e-3);
  }
  EXPECT_TRUE(ecal_->HasTermocompensationData());
  // No temperature, or a broken table: uncompensated, result 1.
  module_->SetTemperatureFails(true);
  ASSERT_EQ(ecal_->ReadStandardData(2, f, 23.0, comp), 1);
  EXPECT_EQ(comp[3], plain[3]);
  module_->SetTemperatureFails(false);
  // The table starts where the factory area ends, at 400000, with an 80-byte header. With 17
  // coefficients each standard takes 4 * 17 + 16 = 84 bytes, so block 2 begins 168 bytes behind
  // the header.
  module_->CorruptByte(400000 + 80 + 2 * (4 * 17 + 16) + 6);  // magnitude block of block 2
  ASSERT_EQ(ecal_->ReadStandardData(2, f, 23.0, comp), 1);
  EXPECT_EQ(comp[3], plain[3]);
  ASSERT_EQ(ecal_->ReadStandardData(3, f, 23.0, comp), 0);  // the others still compensate
  // This byte belongs to the table's header, so compensation is lost for all blocks, including
  // block 3 that still worked.
  module_->CorruptByte(400000 + 10);
  EXPECT_FALSE(ecal_->HasTermocompensationData());
  ASSERT_EQ(ecal_->ReadStandardData(3, f, 23.0, comp), 1);
}

TEST_F(ECalDataTest, TemperatureTableCountsAreBounded) {
  Connect(Spec(0, 21));
  const std::vector<double> f = Grid();
  std::vector<TComplex> v;
  module_->SetTemperature(30.0);
  ASSERT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 0);
  // Replaces only the header of the table. The coefficient blocks written by Connect stay in
  // memory behind it.
  auto termo = [&](int32_t count, double start = 1e6, double stop = 3e9) {
    Bytes h(76, 0);
    std::memcpy(h.data() + 22, &start, 8);
    std::memcpy(h.data() + 30, &stop, 8);
    std::memcpy(h.data() + 38, &count, 4);
    PutRecord(400000, h);
  };
  // One point cannot be interpolated, a huge count cannot lie below the
  // user area, and a block beyond it neither: no compensation, no
  // allocation.
  const int32_t fits = ((0x100000 - 400000 - 80) / 18 - 16) / 4;  // all 18 blocks below 0x100000
  for (int32_t count : {1, 0, -7, INT32_MAX, 1 << 19, fits + 1}) {
    termo(count);
    const uint64_t before = module_->RequestCount();
    EXPECT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 1) << count;
    // The request count proves that the host gave up after the header: a single attempt to fetch
    // coefficients would raise it.
    EXPECT_EQ(module_->RequestCount() - before, 2u + 1 + 2) << count;  // block, temperature, header only
  }
  // A table whose start and stop coincide gives every point the first
  // coefficient; NaN limits give NaN values, never a crash.
  termo(41, 5e8, 5e8);
  EXPECT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 0);
  // The count has to stay 41 to match the coefficient blocks still in memory; with another count
  // they would be looked for at the wrong places and the result would not be 0.
  termo(41, std::nan(""), std::nan(""));
  EXPECT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 0);
}

TEST_F(ECalDataTest, StandardReadsFailClearly) {
  Connect(Spec(0, 21));
  std::vector<double> f = Grid();
  std::vector<TComplex> v;
  ecal_->SetTermocompensation(false);
  ASSERT_EQ(ecal_->ReadStandardData(4, f, 23.0, v), 1);
  // A corrupted record is absent.
  module_->CorruptByte(128 + 302 + 4 * (6 * 21 + 8) + 50);
  EXPECT_EQ(ecal_->ReadStandardData(4, f, 23.0, v), 2);
  // A blank user characterization, an empty grid, a negative block, and a
  // grid whose blocks would run past the area.
  ecal_->SetCharacterization(2);
  EXPECT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 2);
  ecal_->SetCharacterization(0);
  EXPECT_EQ(ecal_->ReadStandardData(0, {}, 23.0, v), 2);
  EXPECT_EQ(ecal_->ReadStandardData(-1, f, 23.0, v), 2);
  std::vector<double> wide(20000, 1e6);  // 18 blocks of 120 kB do not fit in 400 kB
  // The limit is checked for the block asked for. A block has 120008 bytes, so block 3 starts at
  // 430 + 360024 = 360454 and would end beyond 400000, while block 2 ends at 360454 and is still
  // read.
  EXPECT_EQ(ecal_->ReadStandardData(3, wide, 23.0, v), 2);
  EXPECT_EQ(ecal_->ReadStandardData(2, wide, 23.0, v), 2);  // would read garbage, yet inside: CRC fails
  const uint64_t before = module_->RequestCount();
  EXPECT_EQ(ecal_->ReadStandardData(17, f, 23.0, v), 2);  // type 0 has no OPEN2: blank memory fails its CRC
  // The read is not refused up front: the host asks the module and rejects what comes back.
  EXPECT_GT(module_->RequestCount(), before);
  // Without a module every read fails.
  module_->Unplug();
  // The host learns of the removal here, so the read below meets a disconnected object.
  ecal_->CheckDevice();
  EXPECT_EQ(ecal_->ReadStandardData(0, f, 23.0, v), 2);
}

TEST_F(ECalDataTest, PortStandardsFeedTheKitSlots) {
  Connect(Spec(1, 11));
  TCalKits kits(nullptr);
  TCalKit* kit = kits.AddECalKit("ECal", ecal_->GetModuleImpedance());
  const std::vector<double> f = Grid();
  module_->SetTemperature(23.0);
  // Port B goes to the S22 list of each one-port slot, and the read of port A further down goes to
  // S11. Both ports' data can thus stand in one slot at the same time.
  EXPECT_EQ(ecal_->ReadPortStandards(kit, 2, 23.0, true, f), 0);
  const int kinds[5][2] = {{kECalShort, kSlotShort}, {kECalOpen, kSlotOpen}, {kECalLoad, kSlotLoad},
                           {kECalLoad2, kSlotLoad2}, {kECalOpen2, kSlotOpen2}};
  for (const auto& k : kinds) {
    const TFixtParam& d = kit->StdAt(k[1]).Data();
    ASSERT_EQ(d.S22.size(), f.size()) << k[0];
    EXPECT_TRUE(d.S11.empty());
    // The kit keeps its frequencies in MHz, while the grid is in Hz.
    EXPECT_DOUBLE_EQ(d.Freq.back(), f.back() * 1e-6);
    std::vector<TComplex> want;
    ASSERT_EQ(ecal_->ReadStandardData(ecal_->GetStandardBlock(2, k[0]), f, 23.0, want), 0);
    EXPECT_EQ(d.S22[5], want[5]);
    EXPECT_EQ(kit->StdAt(k[1]).OffsetZ0, 50.0);
  }
  EXPECT_EQ(ecal_->ReadPortStandards(kit, 1, 23.0, false, f), 0);
  EXPECT_EQ(kit->StdAt(kSlotShort).Data().S11.size(), f.size());
  EXPECT_EQ(kit->StdAt(kSlotShort).Data().S22.size(), f.size());  // the other list stays
  // Without compensation the result is 1; a port bit the type lacks is 2;
  // a failing block stops the hand-over with its result.
  ecal_->SetTermocompensation(false);
  EXPECT_EQ(ecal_->ReadPortStandards(kit, 1, 23.0, false, f), 1);
  EXPECT_EQ(ecal_->ReadPortStandards(kit, 4, 23.0, false, f), 2);
  module_->CorruptByte(128 + 302 + 2 * (6 * 11 + 8) + 9);  // OPEN at A
  // Block 2 is the damaged one, and its result 2 wins over the 1 of the uncompensated blocks. No
  // kit is passed, so only the result is checked.
  EXPECT_EQ(ecal_->ReadPortStandards(nullptr, 1, 23.0, false, f), 2);
}

TEST_F(ECalDataTest, SeventyFiveOhmTypeGivesItsImpedanceToTheKit) {
  Connect(Spec(2, 5));
  TCalKits kits(nullptr);
  TCalKit* kit = kits.AddECalKit("ECal", 75.0);
  ecal_->SetTermocompensation(false);
  EXPECT_EQ(ecal_->ReadPortStandards(kit, 1, 23.0, false, Grid()), 1);
  // Reflections are relative to the module's impedance; a slot left at 50 ohms would make the same
  // data describe another load.
  EXPECT_EQ(kit->StdAt(kSlotLoad).OffsetZ0, 75.0);
  EXPECT_EQ(ecal_->GetModuleImpedance(), 75.0);
}

TEST_F(ECalDataTest, ThruGivesKitPortOneToTheLowerAnalyzerPort) {
  Connect(Spec(4, 7));
  TCalKits kits(nullptr);
  TCalKit* kit = kits.AddECalKit("ECal", 50.0);
  ecal_->SetTermocompensation(false);
  const std::vector<double> f = Grid();
  std::vector<std::vector<TComplex>> blocks(4);
  const int b = ecal_->GetThruBlock(128);  // B-C
  ASSERT_EQ(b, 32);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ecal_->ReadStandardData(b + i, f, 23.0, blocks[i]), 1);
  // A reference into the kit, so each hand-over below shows up in d without fetching it again.
  const TFixtParam& d = kit->StdAt(kSlotThru).Data();
  // B (first) on analyzer port 0, C (second) on analyzer port 2.
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 128, 23.0, 2, 0, f), 1);
  EXPECT_TRUE(d.TwoPort);
  // The four blocks of a thru are stored as S11, S21, S12, S22, seen from the pair's first module
  // port.
  EXPECT_EQ(d.S11, blocks[0]);
  EXPECT_EQ(d.S21, blocks[1]);
  EXPECT_EQ(d.S12, blocks[2]);
  EXPECT_EQ(d.S22, blocks[3]);
  // B on analyzer port 3, C on port 1: the kit sees the path reversed.
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 128, 23.0, 1, 3, f), 1);
  EXPECT_EQ(d.S11, blocks[3]);
  EXPECT_EQ(d.S21, blocks[2]);
  EXPECT_EQ(d.S12, blocks[1]);
  EXPECT_EQ(d.S22, blocks[0]);
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 128, 23.0, 5, 5, f), 1);  // the same port: not reversed
  EXPECT_EQ(d.S11, blocks[0]);
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 128, 23.0, -1, 0, f), 2);
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 8, 23.0, 1, 0, f), 2);
  module_->CorruptByte(128 + 302 + (b + 2) * (6 * 7 + 8) + 12);
  // The results of the four reads are combined bit by bit: three uncompensated blocks give 1, and
  // the damaged S12 block adds 2.
  EXPECT_EQ(ecal_->ReadThruStandard(kit, 128, 23.0, 1, 0, f), 3);  // 1 | 2
}

TEST_F(ECalDataTest, UsableStopFrequencyIsCappedForSomeFactoryCharacterizations) {
  TECal ecal;
  TCharHeader h;
  TECal::ClearCharHeader(h);
  h.Format = 1;
  // Above both caps, so a capped type shows its cap and the others show the header's own stop.
  // User characterizations of the capped types are not limited.
  h.StopFrequency = 8e9;
  struct Case {
    int type, n;
    double stop;
  } cases[] = {{11, 0, 6.5e9}, {12, 0, 6.5e9}, {13, 0, 4.8e9}, {14, 0, 4.8e9},
               {11, 1, 8e9},   {13, 2, 8e9},   {1, 0, 8e9},    {10, 0, 8e9}};
  for (const Case& c : cases) {
    ecal.ModuleType = c.type;
    ecal.Characterization = c.n;
    EXPECT_EQ(ecal.GetUsableStopFrequency(h), c.stop) << c.type;
  }
  h.StopFrequency = 3e9;
  ecal.ModuleType = 11;
  ecal.Characterization = 0;
  // The cap is an upper bound, not a replacement: a header that stops lower keeps its own stop.
  EXPECT_EQ(ecal.GetUsableStopFrequency(h), 3e9);
}

TEST_F(ECalDataTest, ErasingAsksAndNeverTouchesTheFactoryData) {
  TSimECalSpec spec = Spec(0, 5);
  for (auto& u : spec.User) {
    u.Present = true;
    u.Points = 5;
  }
  Connect(spec);
  TCharHeader h;
  // Taking the calls empties the module's record, so the check below sees only what the erase
  // itself sent.
  module_->TakeCalls();
  ecal_->EraseCharacterization();  // factory selected: nothing at all
  EXPECT_TRUE(shell_.Log.empty());
  EXPECT_TRUE(module_->TakeCalls().empty());
  ecal_->SetCharacterization(2);
  shell_.Answer = false;
  ecal_->EraseCharacterization();
  ASSERT_EQ(shell_.Log.size(), 1u);
  EXPECT_EQ(shell_.Log[0], "ask:Confirm:Are you sure you want to erase the characterization data: User2?");
  // A No leaves the data readable.
  EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
  shell_.Answer = true;
  shell_.Log.clear();
  module_->SetWriteBusyMs(0);
  ecal_->EraseCharacterization();
  EXPECT_EQ(shell_.Log.size(), 3u);  // question, busy, idle
  EXPECT_FALSE(ecal_->ReadSelectedCharHeader(h));
  const Bytes area = module_->ReadMemory(0x100000 + 174762, 174762);
  // The area is erased in 16 pieces of 174762 / 16 = 10922 bytes, which cover 174752 bytes and
  // leave the last 10.
  const size_t zeroed = 16 * (174762 / 16);
  EXPECT_TRUE(std::all_of(area.begin(), area.begin() + zeroed, [](uint8_t b) { return b == 0; }));
  EXPECT_NE(area[zeroed], 0);  // the last length mod 16 bytes stay
  size_t writes = 0;
  for (const auto& c : module_->TakeCalls()) writes += c.Request == 3;
  size_t pages = 0;  // 16 pieces of 10922 bytes, each split at page boundaries
  // A write may not cross a 4096-byte page, so a piece needs the page of its last byte minus the
  // page of its first, plus one. The first piece runs from 1223338 to 1234259, pages 298 to 301,
  // and takes 4 writes.
  for (uint32_t a = 0x100000 + 174762, i = 0; i < 16; ++i, a += 10922) pages += (a + 10922 - 1) / 4096 - a / 4096 + 1;
  EXPECT_EQ(writes, pages);
  EXPECT_EQ(ecal_->Characterization, 2);  // stays selected
  ecal_->SetCharacterization(1);
  // The neighbours on both sides and the factory data must survive, which shows that the address
  // and length stayed inside the second area.
  EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
  ecal_->SetCharacterization(3);
  EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
  ecal_->SetCharacterization(0);
  EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
  shell_.Log.clear();
  ecal_->EraseAllUserCharacterizations();
  EXPECT_EQ(shell_.Log[0], "ask:Confirm:Are you sure you want to erase all user characterization data?");
  for (int n = 1; n <= 3; ++n) {
    ecal_->SetCharacterization(n);
    EXPECT_FALSE(ecal_->ReadSelectedCharHeader(h)) << n;
  }
  ecal_->SetCharacterization(0);
  EXPECT_TRUE(ecal_->ReadSelectedCharHeader(h));
  // Without a shell the question counts as No.
  ECalServices.Shell = nullptr;
  // Drops the calls of the reads above; the check at the end would count them otherwise.
  module_->TakeCalls();
  ecal_->SetCharacterization(1);
  ecal_->EraseCharacterization();
  ecal_->EraseAllUserCharacterizations();
  EXPECT_TRUE(module_->TakeCalls().empty());
}

TEST_F(ECalDataTest, AFailedEraseStopsAtTheFirstFailedWrite) {
  TSimECalSpec spec = Spec(0, 5);
  spec.User[0].Present = true;
  Connect(spec);
  module_->SetWriteBusyMs(0);
  module_->TakeCalls();
  // The module now never reports a write as finished. The busy time of 0 set above does not help,
  // and the first write has to run into the timeout.
  module_->SetStuckBusy(true);
  ecal_->ClearCharacterization(1);
  size_t writes = 0;
  for (const auto& c : module_->TakeCalls()) writes += c.Request == 3;
  // The remaining pages are not attempted, as each would wait for its own timeout.
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(EcalBaseLastError, "Write Timeout 10 s");
  // The factory characterization is refused here as well, below the question and the selection,
  // without a single request.
  ecal_->ClearCharacterization(0);
  EXPECT_TRUE(module_->TakeCalls().empty());
}

TEST_F(ECalDataTest, DisplayNames) {
  TECal ecal;
  EXPECT_EQ(ecal.GetCharacterizationDisplayName(0), "Factory");
  EXPECT_EQ(ecal.GetCharacterizationDisplayName(1), "User1");
  EXPECT_EQ(ecal.GetCharacterizationDisplayName(3), "User3");
}

}  // namespace
