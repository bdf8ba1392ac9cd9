// The factory calibration image read from the simulated analyzers' memory:
// the order of the reads and checks, the blocks filed for every layout,
// rejected images, the slot swap and the missing-calibration test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CalSimSupport.h"
#include "CalTestSupport.h"
#include "channel/CalRange.h"
#include "platform/usbsim/SimFactoryImage.h"

using namespace cal_sim;
using namespace ovra::usbsim;

namespace {

// Reads factory calibration images from the memory of simulated analyzers and checks what ends up
// in each slot: the normal corrections, the low-power corrections and the power table. Connect
// already performs a first reading, so tests that follow requests or events drop the earlier ones
// before calling ReadFactoryCal themselves. Other layouts are tried by writing an image into the
// analyzer's memory and setting device_->ModelIndex, which selects how it is read. Tests that loop
// over several cases call TearDown and SetUp in the loop, because the framework runs them once per
// test.
class FactoryCal : public CalSimTest {
 protected:
  // Call it after Connect, or the events of connecting land in the log as well. Both handlers
  // write to one list, so their order can be checked.
  void Listen() {
    Log.clear();
    Module->OnChange = [this](TCalibrator*) { Log.push_back("change"); };
    Module->OnFactoryCalRead = [this](TCalibrator*) { Log.push_back("read"); };
  }
  // The memory reads (request 3) since the last call, as (address, length).
  std::vector<std::pair<uint32_t, size_t>> MemoryReads(int device) {
    std::vector<std::pair<uint32_t, size_t>> out;
    // Taking the calls empties the record, so a call with its result ignored serves as a reset.
    // Here the value word is the low half of the address and the index word the high half, the
    // reverse of the calibration module's reads.
    for (const TSimVendorCall& c : rig_->TakeVendorCalls(device))
      if (c.Request == 3) out.emplace_back(uint32_t(c.Value) | uint32_t(c.Index) << 16, c.Length);
    return out;
  }
  // A slot's own calibration is stored under the pair (s, s). Null means that nothing is filed
  // there.
  const TCalRange* Normal(int32_t s) const { return Module->FactoryCalibr->GetCalRange(s, s); }
  const TCalRange* Low(int32_t s) const { return Module->LowPowerFactoryCalibr->GetCalRange(s, s); }
  // Rows of the slot's table of the model in use.
  size_t PowerRows(int32_t s) const {
    const auto k = static_cast<size_t>(s);
    // Which table is counted follows the current ModelIndex, so changing the model between two
    // calls can count a different table.
    switch (PowerTableKindOf(device_->ModelIndex)) {
      case TPowerTableKind::Hollin: return Module->HollinPowerCal[k].size();
      case TPowerTableKind::Gorsa: return Module->GorsaPowerCal[k].size();
      case TPowerTableKind::Brennv2: return Module->Brennv2PowerCal[k].size();
      case TPowerTableKind::Estrel: return Module->EstrelPowerCal[k].size();
      default: return 0;
    }
  }
  // Frequencies and terms of a correction object, flattened (empty: none).
  static std::vector<double> Terms(const TCalRange* r) {
    // A missing object gives an empty list, so tests can compare two slots with == without testing
    // for null first.
    std::vector<double> v;
    if (r)
      for (const TCalPoint& p : r->Points)
        v.insert(v.end(), {p.Frequency, p.Term1.re, p.Term1.im, p.Term2.re, p.Term2.im, p.Term3.re, p.Term3.im});
    return v;
  }
  // The image of a model index for the analyzer at device 0.
  TSimFactoryImage ImageOf(int model, uint32_t end = 0) {
    TSimFactoryImageSpec spec;
    spec.Model = model;
    spec.Serial = 77;
    // Version 6 differs from the 2 that tests set beforehand, so the value found afterwards shows
    // whether it was taken from the image.
    spec.HardwareVersion = 6;
    spec.Errors = Setups[0].Errors;
    spec.Level = Setups[0].Level;
    spec.Points = 101;
    spec.EndAddress = end;
    return MakeSimFactoryImage(spec);
  }
  std::vector<std::string> Log;
};

// Terms of a correction object against the analyzer's own, exactly.
::testing::AssertionResult SameAsAnalyzer(const TCalRange* r, const TSimErrorModel& e, bool low, int row) {
  if (!r) return ::testing::AssertionFailure() << "no correction object";
  const std::vector<double> grid = SimFactoryGrid(row);
  if (r->Points.Count() != grid.size()) return ::testing::AssertionFailure() << r->Points.Count() << " points";
  // Testing each 37th point keeps the comparison short; the count above has already settled the
  // length.
  for (size_t k = 0; k < grid.size(); k += 37) {
    const TCalPoint& p = r->Points[k];
    // The low-power terms apply up to the row's top frequency. Above it a low-power object is
    // expected to hold the normal terms.
    const auto t = e.At(grid[k], low && grid[k] <= SimLowPowerTopMHz(row));
    // Term1 is tracking, Term2 directivity and Term3 source match. The values are compared without
    // tolerance, since they should come through the image unchanged.
    if (p.Frequency != grid[k] || p.Term1.re != t.Tracking.re || p.Term1.im != t.Tracking.im ||
        p.Term2.re != t.Directivity.re || p.Term3.im != t.SourceMatch.im)
      return ::testing::AssertionFailure() << "point " << k << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(FactoryCal, ConnectedAnalyzersOfEveryConnectableModelFileTheirOwnTerms) {
  // (A Dalmir analyzer, row 3, identifies as a Corvat: its layout is read
  // below as a model index.)
  for (int row : {0, 1, 7, 9}) {
    SCOPED_TRACE(row);
    TearDown();
    SetUp();
    // The analyzers get versions 4 and 5, so a version filed for the wrong slot is noticed.
    Connect(row, 2, [](int d, TSimAnalyzerSetup& s) { s.HardwareVersion = 4 + d; });
    const TSimImageLayout layout = SimImageLayout(row);
    const bool lowBlock = layout.Blocks[1] == TSimBlockKind::LowPower;
    for (int32_t s = 0; s < 2; ++s) {
      // Each slot is held against its own analyzer's errors, so calibrations filed the wrong way
      // round fail.
      EXPECT_TRUE(SameAsAnalyzer(Normal(s), Setups[static_cast<size_t>(s)].Errors, false, row)) << s;
      if (lowBlock)
        EXPECT_TRUE(SameAsAnalyzer(Low(s), Setups[static_cast<size_t>(s)].Errors, true, row)) << s;
      else
        EXPECT_EQ(Low(s), nullptr);
      // The test row >= 4 is enough for the rows used here, 7 and 9. As a general rule it would be
      // wrong, because model 5 has no power table.
      EXPECT_EQ(PowerRows(s), row >= 4 ? SimPowerTableRows(row).size() : 0u);
      // The image's hardware version counts for the models 0-3 only.
      if (row <= 3)
        EXPECT_EQ(Scan->GetHardwareVersion(s), 4 + s);
      else
        EXPECT_NE(Scan->GetHardwareVersion(s), 4 + s);
    }
    EXPECT_FALSE(Module->IsFactoryCalMissing());
    EXPECT_EQ(Module->IsPowerCalMissing(), row <= 3);
  }
}

TEST_F(FactoryCal, TwoSmallReadsThenPiecesOf4096BytesThenTheCrcAndTheEvents) {
  for (int row : {0, 9}) {
    SCOPED_TRACE(row);
    TearDown();
    SetUp();
    Connect(row, 1);
    const TSimFactoryImage image = SimFactoryImageFor(Setups[0]);
    // Drops the reads made while connecting.
    MemoryReads(0);
    Listen();
    Module->ReadFactoryCal(0);
    // One change more than a call that reads nothing, which logs two changes and then the read.
    // The read event comes last, when the stores are already updated.
    EXPECT_EQ(Log, (std::vector<std::string>{"change", "change", "change", "read"}));
    std::vector<std::pair<uint32_t, size_t>> want = {{image.Start, 9}, {image.Start + 9, image.DirectorySize}};
    // The pieces start again at the image's start, so the 9 bytes and the directory are read a
    // second time as part of the whole. The last piece is shorter: 10000 bytes would be read as
    // 4096, 4096 and 1808.
    for (uint32_t a = image.Start; a < image.End(); a += 4096) want.emplace_back(a, std::min<size_t>(4096, image.End() - a));
    // The CRC lies behind the last byte of the image and is fetched by a request of its own.
    want.emplace_back(image.End(), 4);
    EXPECT_EQ(MemoryReads(0), want);
    EXPECT_NE(Normal(0), nullptr);
  }
}

TEST_F(FactoryCal, EveryModelIndexReadsItsOwnLayout) {
  // The analyzers the transport adopts are of rows 0, 1, 3, 7 and 9; the
  // other layouts are written into their memory and read as that model.
  for (int model = 0; model <= 9; ++model) {
    SCOPED_TRACE(model);
    TearDown();
    SetUp();
    Connect(model <= 3 ? 0 : 9, 1);
    rig_->WriteFactoryImage(0, ImageOf(model));
    // Set after connecting and before the reading, because the model index decides which layout
    // the image is read by.
    device_->ModelIndex = model;
    Scan->SetHardwareVersion(0, 2);
    Module->ReadFactoryCal(0);
    const TSimImageLayout layout = SimImageLayout(model);
    ASSERT_NE(Normal(0), nullptr);
    EXPECT_EQ(Normal(0)->Count(), 101);
    EXPECT_EQ(Low(0) != nullptr, layout.Blocks[1] == TSimBlockKind::LowPower);
    // Model 5 is the exception among the higher models: its image brings no power table, so its
    // power calibration counts as missing.
    const bool table = model == 4 || model >= 6;
    EXPECT_EQ(PowerRows(0), table ? SimPowerTableRows(model).size() : 0u);
    EXPECT_EQ(Module->IsPowerCalMissing(), !table);
    // Models 0 to 3 take the 6 from the image; the others keep the 2 set above.
    EXPECT_EQ(Scan->GetHardwareVersion(0), model <= 3 ? 6 : 2);
    EXPECT_FALSE(Module->IsFactoryCalMissing());
  }
}

TEST_F(FactoryCal, ABrokenImageIsRejectedAndLeavesTheSlotCleared) {
  using Mutate = std::function<void(TSimFactoryImage&)>;
  struct Case {
    const char* name;
    int model;
    Mutate mutate;
    bool accepted;
    bool tableKept = true;  // where the layout has a power table
    int failRequest = -1;   // the memory read that fails (counted from 0), -1: none
  };
  // Apart from the CRC case, each changed image is sealed again, so that its CRC fits and the
  // refusal has to come from the check being tested.
  const Case cases[] = {
      {"intact", 0, [](TSimFactoryImage&) {}, true},
      {"block 1 one byte later", 0, [](TSimFactoryImage& i) { i.SetBlockAddress(0, 4150), i.Seal(); }, false},
      {"marker 'u'", 0, [](TSimFactoryImage& i) { i.Bytes[0] = 'u', i.Seal(); }, false},
      {"calibration block of 81 bytes", 0, [](TSimFactoryImage& i) { i.SetBlockSize(0, 81), i.Seal(); }, false},
      {"wrong CRC", 8, [](TSimFactoryImage& i) { i.Bytes.back() ^= 0x40; }, false},
      {"power table block of 35 bytes", 4,
       [](TSimFactoryImage& i) {
         // The block is made smaller and the image cut to match, leaving 4 bytes behind it for the
         // CRC.
         i.SetBlockSize(2, 35);
         i.Bytes.resize(i.BlockAddress(2) + 35 + 4);
         i.Seal();
       },
       false},
      {"power table block of 36 bytes: the table reader decides", 4,
       [](TSimFactoryImage& i) {
         // One byte more passes the block check. The calibration is accepted, but the table reader
         // gets no rows out of it, so the table ends up empty.
         i.SetBlockSize(2, 36);
         i.Bytes.resize(i.BlockAddress(2) + 36 + 4);
         i.Seal();
       },
       true, false},
      {"block 2 beyond the end", 9,
       [](TSimFactoryImage& i) { i.SetBlockAddress(1, i.End() - 10), i.Seal(); }, false},
      {"block 2 before the start", 0, [](TSimFactoryImage& i) { i.SetBlockAddress(1, 100), i.Seal(); }, false},
      {"an end that wraps in 32 bits", 9,
       [](TSimFactoryImage& i) {
         // 0xFFFFFF00 + 0x200 is 0x100000100, which 32 bits cut down to 0x100. A check on the
         // wrapped sum would take the block for one that ends early in memory.
         i.SetBlockAddress(2, 0xFFFFFF00u);
         i.SetBlockSize(2, 0x200);
         i.Seal();
       },
       false},
      {"a piece read short", 9, [](TSimFactoryImage&) {}, false, true, 5},
      {"the CRC read short", 0, [](TSimFactoryImage&) {}, false, true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Connect(c.model <= 3 ? 0 : 9, 1);
    device_->ModelIndex = c.model;
    TSimFactoryImage image = ImageOf(c.model);
    rig_->WriteFactoryImage(0, image);
    // Fills the slot first. An empty slot after the broken image then proves that it was cleared,
    // not that it was never filled.
    Module->ReadFactoryCal(0);  // a good reading first
    ASSERT_NE(Normal(0), nullptr);
    const size_t tableRows = PowerRows(0);
    c.mutate(image);
    rig_->WriteFactoryImage(0, image);
    // The good reading has just set 6 for models 0 to 3, so the version is put back to 2 to show
    // whether the second reading sets it again.
    Scan->SetHardwareVersion(0, 2);
    if (c.failRequest != -1) {
      // Rounds up to whole pieces: 10000 bytes make 3. Requests 0 and 1 are the small reads and 2
      // to 4 the pieces, so the CRC is request 5, or 2 + pieces. A failRequest of -2 selects it.
      const int pieces = static_cast<int>((image.End() - image.Start + 4095) / 4096);
      rig_->FailVendorRequest(0, 3, c.failRequest >= 0 ? c.failRequest : 2 + pieces);
    }
    Module->ReadFactoryCal(0);
    EXPECT_EQ(Normal(0) != nullptr, c.accepted);
    if (!c.accepted) { EXPECT_EQ(Low(0), nullptr); }
    // Rejection clears the corrections but not the power table, which keeps the rows of the good
    // reading before it.
    EXPECT_EQ(PowerRows(0), c.tableKept ? tableRows : 0u);
    // The hardware version only from an image that passed its CRC (a
    // failed request loses the analyzer, and its version with it).
    if (c.model <= 3 && c.failRequest == -1) {
      EXPECT_EQ(Scan->GetHardwareVersion(0), c.accepted ? 6 : 2);
    }
    EXPECT_TRUE(Module->IsFactoryCalMissing() != c.accepted);
  }
  // The end limit of models 0-3 is 262144 exactly.
  for (const uint32_t end : {0x40000u, 0x40001u}) {
    TearDown();
    SetUp();
    Connect(0, 1);
    rig_->WriteFactoryImage(0, ImageOf(0, end));
    Module->ReadFactoryCal(0);
    EXPECT_EQ(Normal(0) != nullptr, end == 0x40000u) << end;
  }
}

TEST_F(FactoryCal, AnotherModelOrASlotNotConnectedChangesNothing) {
  Connect(0, 1);
  ASSERT_NE(Normal(0), nullptr);
  MemoryReads(0);
  for (int32_t slot : {0, 1, -1, 16}) {
    for (int model : {12, 0}) {
      // Slot 0 with model 0 is the one pair that would really be read. The rest have model 12,
      // which has no layout here, or a slot without an analyzer, including -1 and 16.
      if (model == 0 && slot == 0) continue;
      SCOPED_TRACE(std::to_string(slot) + " " + std::to_string(model));
      device_->ModelIndex = model;
      Listen();
      Module->ReadFactoryCal(slot);
      // The listeners are told even though nothing was read, so a read event does not prove that a
      // calibration was loaded.
      EXPECT_EQ(Log, (std::vector<std::string>{"change", "change", "read"}));
      EXPECT_TRUE(MemoryReads(0).empty());
      // The earlier calibration stays. Clearing belongs to an image that was actually read, not to
      // a call that stops before it.
      EXPECT_NE(Normal(0), nullptr);
      EXPECT_NE(Low(0), nullptr);
    }
  }
  device_->ModelIndex = 12;
  EXPECT_FALSE(Module->IsFactoryCalMissing());
}

TEST_F(FactoryCal, MissingByModelAndSlotsInUse) {
  Connect(0, 2);
  struct Case {
    int model;
    bool lowNeeded;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, true},
               {5, true}, {6, false}, {7, false}, {8, false}, {9, false}};
  for (const Case& c : cases) {
    // Only the model index changes between cases; the stored corrections remain those loaded by
    // Connect.
    device_->ModelIndex = c.model;
    EXPECT_FALSE(Module->IsFactoryCalMissing()) << c.model;
    // Slot 1's low-power calibration gone: missing only where it counts.
    TMemoryStream keep;
    // The block is saved before the deletion and put back after the check, so each case starts
    // with complete stores.
    Module->LowPowerFactoryCalibr->WritePairBlock(1, 1, keep);
    Module->LowPowerFactoryCalibr->DeleteCorrection(1, 1);
    EXPECT_EQ(Module->IsFactoryCalMissing(), c.lowNeeded) << c.model;
    Module->LowPowerFactoryCalibr->ReadPairBlock(1, 1, 2, keep);
    Module->FactoryCalibr->WritePairBlock(1, 1, keep);
    Module->FactoryCalibr->DeleteCorrection(1, 1);
    // The low-power block is back by now, so the normal correction is the one thing absent, and it
    // is needed for each model listed.
    EXPECT_TRUE(Module->IsFactoryCalMissing()) << c.model;
    Module->FactoryCalibr->ReadPairBlock(1, 1, 2, keep);
  }
  // A slot beyond the analyzers in use does not count.
  Module->FactoryCalibr->DeleteCorrection(2, 2);
  Module->LowPowerFactoryCalibr->DeleteCorrection(5, 5);
  device_->ModelIndex = 0;
  EXPECT_FALSE(Module->IsFactoryCalMissing());
}

TEST_F(FactoryCal, SwappingSlotsExchangesBothStoresAndThePowerTables) {
  Connect(7, 2);
  const std::vector<double> terms0 = Terms(Normal(0));
  const std::vector<double> terms1 = Terms(Normal(1));
  ASSERT_FALSE(terms0.empty());
  ASSERT_NE(terms0, terms1);
  const double level0 = Module->Brennv2PowerCal[0][3].Level;
  const double level1 = Module->Brennv2PowerCal[1][3].Level;
  // Had both analyzers held equal values, the checks after the swap would pass even if nothing had
  // moved.
  ASSERT_NE(level0, level1);
  Module->SwapDeviceData(0, 1);
  EXPECT_EQ(Terms(Normal(0)), terms1);
  EXPECT_EQ(Terms(Normal(1)), terms0);
  EXPECT_EQ(Module->Brennv2PowerCal[0][3].Level, level1);
  EXPECT_EQ(Module->Brennv2PowerCal[1][3].Level, level0);
  // Only slot 1 holds a calibration: afterwards only slot 0 does.
  Module->FactoryCalibr->DeleteCorrection(0, 0);
  Module->Brennv2PowerCal[0].clear();
  Module->SwapDeviceData(0, 1);
  EXPECT_EQ(Terms(Normal(0)), terms0);
  EXPECT_EQ(Normal(1), nullptr);
  // Neither slot has a low-power correction for this model, and swapping two empty entries must
  // not create one.
  EXPECT_EQ(Low(0), nullptr);
  EXPECT_EQ(Low(1), nullptr);
  EXPECT_EQ(Module->Brennv2PowerCal[0].size(), SimPowerTableRows(7).size());
  EXPECT_TRUE(Module->Brennv2PowerCal[1].empty());
  // Slots outside the instrument: nothing.
  Module->SwapDeviceData(0, 16);
  Module->SwapDeviceData(-1, 0);
  EXPECT_EQ(Terms(Normal(0)), terms0);
}
