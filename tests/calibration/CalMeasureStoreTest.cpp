// Standard sweeps read and written by remote programs, and the grid and kit
// bookkeeping that filing a sweep does.
#include <cmath>
#include <cstring>
#include <memory>

#include "calibration/CalKindsSupport.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"

namespace {

// Files simulated sweeps in a TCalibr store and checks what each filing keeps, releases and marks.
// A test makes a range and tagged values, files them through a Set call, then reads back the data,
// the DataHeld flags and the measured and valid marks. The store has one grid and one kit label
// for all ports, so filing with another grid or kit affects sweeps already held. The selected kit
// and the change counter are shared state, set afresh before each test.
class CalMeasureStoreTest : public ovra::test::CalKindsFixture {
 protected:
  void SetUp() override {
    CalKindsFixture::SetUp();
    Kits().SelectKit(0);
    Store.OnChange = [this](TCalibr*) { ++Changes; };
  }
  void TearDown() override {
    // The ranges go before the base fixture is torn down; left to the member's destructor, they
    // would go after it.
    ranges_.Clear();
    CalKindsFixture::TearDown();
  }

  // ranges_ keeps ownership, and tests go on using a reference after making further ranges.
  // Frequencies are in MHz.
  TMultyRange& Range(int32_t n, double start = 100.0, double stop = 1000.0) { return ranges_.Make(n, start, stop); }
  // Value k is (tag + k, -tag), so Values(11, 2)[3] is (5, -2) and sweeps with different tags
  // differ at every point.
  static TSxData Values(size_t n, double tag) {
    TSxData v(n);
    for (size_t k = 0; k < n; ++k) v[k] = TComplex{tag + static_cast<double>(k), -tag};
    return v;
  }

  TCalibr Store;
  int Changes = 0;

 private:
  ovra::test::TTestRanges ranges_;
};

// Valid ports are 0 to 15. Pair getters must check both indexes, so each is put out of range in
// turn.
TEST_F(CalMeasureStoreTest, GettersRefuseBadPortsWithDataOutOfRange) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"short 16", [&] { Store.GetShortData(16); }},
      {"open -1", [&] { Store.GetOpenData(-1); }},
      {"load 16", [&] { Store.GetLoadData(16); }},
      {"thru 16,0", [&] { Store.GetThruTransmissionData(16, 0); }},
      {"thru 0,16", [&] { Store.GetThruTransmissionData(0, 16); }},
      {"match 1,-1", [&] { Store.GetThruMatchData(1, -1); }},
      {"match -1,1", [&] { Store.GetThruMatchData(-1, 1); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EAbort& e) {
      EXPECT_STREQ(e.what(), "Data out of range") << c.name;
      EXPECT_EQ(e.ErrorNumber, 222) << c.name;
    }
  }
  // A valid port without a sweep gives an empty list, not an error; (15, 15) is the last valid
  // pair.
  EXPECT_TRUE(Store.GetOpenData(0).empty());
  EXPECT_TRUE(Store.GetThruMatchData(15, 15).empty());
}

TEST_F(CalMeasureStoreTest, SetShortStoresOverTheRangeAndFiresOnce) {
  TMultyRange& r = Range(201);
  const TSxData v = Values(205, 1.0);  // values beyond the range's points are ignored
  ASSERT_TRUE(Store.SetShortData(0, r, v));
  const TSxData& s = Store.GetShortData(0);
  ASSERT_EQ(s.size(), 201u);
  // Capacity is checked along with size: the copy must not carry slack from the 205 values passed
  // in.
  EXPECT_EQ(s.capacity(), 201u);
  // The last value kept, (201, -1); the four after it are dropped.
  EXPECT_EQ(s[200], v[200]);
  ASSERT_EQ(Store.Frequencies.size(), 201u);
  EXPECT_EQ(Store.Frequencies.capacity(), 201u);
  for (size_t k = 0; k < 201; ++k) EXPECT_EQ(Store.Frequencies[k], r.Points[k].Frequency);
  // A reflection standard is filed on the diagonal, with its port as both indexes.
  EXPECT_TRUE(Store.DataHeld[kStdShort][0][0]);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 0, 0));
  EXPECT_EQ(Changes, 1);
  ASSERT_TRUE(Store.SetShortData(0, r, v));
  // Filing the same standard again on the same grid succeeds without another notification.
  EXPECT_EQ(Changes, 1);
  // The header carries the sweep; the kit label is the selected kit's.
  double start = 0, stop = 0;
  int32_t ifbw = 0, mode = -1;
  // The header is raw bytes, so fields are copied out by offset: 8 bytes for a double, 4 for an
  // int32_t.
  std::memcpy(&start, Store.Header.data() + kHdrStartFreq, 8);
  std::memcpy(&stop, Store.Header.data() + kHdrStopFreq, 8);
  std::memcpy(&ifbw, Store.Header.data() + kHdrIFBW, 4);
  std::memcpy(&mode, Store.Header.data() + kHdrSweepMode, 4);
  EXPECT_EQ(start, r.MinFrequency);
  EXPECT_EQ(stop, r.MaxFrequency);
  EXPECT_EQ(ifbw, r.CommonIFBW);
  EXPECT_EQ(mode, r.SweepMode);
  EXPECT_EQ(Store.KitLabel, Kit(0).Label);
  // Only the length is checked, as the text depends on when the test runs; "2026-12-12 08:30:00"
  // has 19 characters.
  EXPECT_EQ(Store.DateText.size(), 19u);
}

TEST_F(CalMeasureStoreTest, AnotherGridReleasesOnlyThatSourcePort) {
  TMultyRange& r201 = Range(201);
  ASSERT_TRUE(Store.SetShortData(0, r201, Values(201, 1)));
  ASSERT_TRUE(Store.SetShortData(1, r201, Values(201, 2)));
  // For a thru the second index is the source port, so (1, 0) belongs to port 0 and goes with its
  // short.
  ASSERT_TRUE(Store.SetThruTransmissionData(1, 0, r201, Values(201, 3)));
  TMultyRange& r401 = Range(401);
  ASSERT_TRUE(Store.SetLoadData(0, r401, Values(401, 4)));
  EXPECT_TRUE(Store.GetShortData(0).empty());
  EXPECT_FALSE(Store.DataHeld[kStdShort][0][0]);
  EXPECT_FALSE(Store.IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_TRUE(Store.GetThruTransmissionData(1, 0).empty());
  EXPECT_FALSE(Store.IsStandardMeasured(kStdThru, 1, 0));
  // Port 1 keeps its sweep and marks, but it no longer fits the grid.
  EXPECT_EQ(Store.GetShortData(1).size(), 201u);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 1, 1));
  // Measured and valid differ here: the mark survives, but 201 points no longer fit the store's
  // 401-point grid.
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 1, 1));
  EXPECT_TRUE(Store.IsStandardValid(kStdLoad, 0, 0));
}

TEST_F(CalMeasureStoreTest, GridWithinOneHertzKeepsTheSweeps) {
  TMultyRange& r = Range(11);
  ASSERT_TRUE(Store.SetShortData(0, r, Values(11, 1)));
  // 0.9e-6 MHz is 0.9 Hz, just inside the tolerance, so the open joins the short instead of
  // releasing it.
  for (double& f : Store.Frequencies) f += 0.9e-6;
  ASSERT_TRUE(Store.SetOpenData(0, r, Values(11, 2)));
  EXPECT_EQ(Store.GetShortData(0).size(), 11u);
  // The shift is at least 2 Hz whether or not filing the open rewrote the grid, so both earlier
  // sweeps must go.
  for (double& f : Store.Frequencies) f += 2e-6;
  ASSERT_TRUE(Store.SetLoadData(0, r, Values(11, 3)));
  EXPECT_TRUE(Store.GetShortData(0).empty());
  EXPECT_TRUE(Store.GetOpenData(0).empty());
}

TEST_F(CalMeasureStoreTest, AnotherKitReleasesEverySweepOfThatSourcePort) {
  TMultyRange& r = Range(21);
  ASSERT_TRUE(Store.SetShortData(0, r, Values(21, 1)));
  ASSERT_TRUE(Store.SetThruTransmissionData(2, 0, r, Values(21, 2)));
  ASSERT_TRUE(Store.SetThruMatchData(2, 0, r, Values(21, 3)));
  ASSERT_TRUE(Store.SetShortData(1, r, Values(21, 4)));
  ASSERT_TRUE(Store.SetThruTransmissionData(0, 1, r, Values(21, 5)));
  Kits().SelectKit(1);
  // Were the labels equal, the change of kit could not be seen in KitLabel and the checks below
  // would prove nothing.
  ASSERT_NE(Kit(1).Label, Kit(0).Label);
  // Same range as before, so only the change of kit can cause the releases.
  ASSERT_TRUE(Store.SetOpenData(0, r, Values(21, 6)));
  EXPECT_TRUE(Store.GetShortData(0).empty());
  EXPECT_TRUE(Store.GetThruTransmissionData(2, 0).empty());
  EXPECT_TRUE(Store.GetThruMatchData(2, 0).empty());
  EXPECT_FALSE(Store.DataHeld[kStdThruMatch][2][0]);
  // Port 1 was measured with the former kit yet stays valid: validity follows the grid, not the
  // store's current kit label.
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 1, 1));
  EXPECT_TRUE(Store.IsStandardValid(kStdThru, 0, 1));
  EXPECT_EQ(Store.KitLabel, Kit(1).Label);
}

TEST_F(CalMeasureStoreTest, ThruTransmissionLeavesTheMatchAndTheCorrection) {
  TMultyRange& r = Range(11);
  // Grid and kit label are set by hand to match the coming sweep; otherwise filing it would count
  // as a change of grid or kit and could release things for that reason.
  Store.Frequencies = std::vector<double>(11);
  for (int k = 0; k < 11; ++k) Store.Frequencies[static_cast<size_t>(k)] = r.Points[static_cast<size_t>(k)].Frequency;
  Store.KitLabel = Kit(0).Label;
  Store.CalType[1][0] = kCalF2ST;
  Store.NewCorrection(1, 0, kCalF2ST);
  ASSERT_TRUE(Store.SetThruTransmissionData(1, 0, r, Values(11, 1)));
  EXPECT_TRUE(Store.IsStandardMeasured(kStdThru, 1, 0));
  EXPECT_FALSE(Store.DataHeld[kStdThruMatch][1][0]);
  EXPECT_FALSE(Store.IsStandardMeasured(kStdThruMatch, 1, 0));
  EXPECT_TRUE(Store.GetThruMatchData(1, 0).empty());
  // Filing a thru only stores data: the pair's calibration type and its correction must both
  // outlive it.
  EXPECT_EQ(Store.GetCalTypeText(1, 0), "F2ST");
  EXPECT_NE(Store.GetCalRange(1, 0), nullptr);
}

TEST_F(CalMeasureStoreTest, TooFewValuesOrBadIndexesChangeNothing) {
  TMultyRange& r = Range(11);
  ASSERT_TRUE(Store.SetShortData(0, r, Values(11, 1)));
  const std::string date = Store.DateText;
  const auto header = Store.Header;
  // The first filing has already fired OnChange, so counting restarts before the refused calls.
  Changes = 0;
  TMultyRange& r21 = Range(21);
  // 20 values for 21 points. The range also has another grid, so a store that released sweeps
  // before checking the count would lose the short here.
  EXPECT_FALSE(Store.SetOpenData(0, r21, Values(20, 2)));
  // The range and values are good in these three calls; only the standard, the first port or the
  // second port is out of range.
  EXPECT_FALSE(Store.SetStandardData(7, 0, 0, r, Values(11, 2)));
  EXPECT_FALSE(Store.SetStandardData(1, 16, 0, r, Values(11, 2)));
  EXPECT_FALSE(Store.SetStandardData(1, 0, -1, r, Values(11, 2)));
  EXPECT_EQ(Store.GetShortData(0).size(), 11u);
  EXPECT_TRUE(Store.GetOpenData(0).empty());
  EXPECT_EQ(Store.Frequencies.size(), 11u);
  EXPECT_EQ(Store.Header, header);
  EXPECT_EQ(Store.DateText, date);
  EXPECT_EQ(Changes, 0);
}

TEST_F(CalMeasureStoreTest, SmallerSweepGivesItsStorageBack) {
  TMultyRange& big = Range(401);
  ASSERT_TRUE(Store.SetShortData(0, big, Values(401, 1)));
  TMultyRange& small = Range(11);
  ASSERT_TRUE(Store.SetShortData(0, small, Values(11, 1)));
  // Assigning 11 values to a vector that held 401 would keep the old capacity, so this needs newly
  // allocated storage.
  EXPECT_EQ(Store.GetShortData(0).capacity(), 11u);
  EXPECT_EQ(Store.Frequencies.capacity(), 11u);
}

}  // namespace
