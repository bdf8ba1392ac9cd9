// The calibration store of a channel: pairs, marks, validity, kind texts
// and the events they fire.
#include <gtest/gtest.h>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "CalTestSupport.h"

using namespace cal_test;

namespace {

// A store whose every mark and sweep is set, so index checks are what
// answers false.
void HoldEverything(TCalibr& c, size_t n) {
  // The list has to be in place before RecordSweepGrid runs, because that call keeps for its port
  // the frequencies in force at that moment. The sweeps below get the same n values, since a sweep
  // of another length would not be valid.
  c.Frequencies = Grid(n);
  for (int32_t j = 0; j < kCalPorts; ++j) c.RecordSweepGrid(j);
  for (int32_t k = 0; k < kCalStandards; ++k)
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j) {
        c.StdData[k][i][j].assign(n, TComplex{0.5, 0.1});
        c.DataHeld[k][i][j] = 1;
        c.Measured[k][i][j] = 1;
      }
}

}  // namespace

// The store belongs to the derived fixture, so it is constructed after the base has installed the
// calibration module and destroyed before the base takes the module down again.
class CalStore : public CalibratorTest {
 protected:
  // The handler counts events and checks that the store passes itself as the sender, so it fits
  // the fixture's own Store and no other one.
  void Listen(TCalibr& c) {
    c.OnChange = [this](TCalibr* sender) {
      EXPECT_EQ(sender, &Store);
      ++Changes;
    };
  }
  TCalibr Store;
  int32_t Changes = 0;
};

TEST_F(CalStore, NewStoreIsEmpty) {
  for (int32_t i = 0; i < kCalPorts; ++i)
    for (int32_t j = 0; j < kCalPorts; ++j) {
      // An unset kind reads "NONE" in the two kind texts but is an empty string in the info text;
      // callers that compare texts depend on the difference.
      EXPECT_EQ(Store.GetCalTypeText(i, j), "NONE");
      EXPECT_EQ(Store.GetCollectMethodText(i, j), "NONE");
      EXPECT_EQ(Store.GetPairInfoText(i, j), "");
      EXPECT_EQ(Store.GetCalRange(i, j), nullptr);
      for (int32_t k = 0; k < kCalStandards; ++k) {
        EXPECT_FALSE(Store.IsStandardValid(k, i, j));
        EXPECT_FALSE(Store.IsStandardMeasured(k, i, j));
      }
    }
  for (uint8_t b : Store.Header) EXPECT_EQ(b, 0);
  EXPECT_TRUE(Store.Frequencies.empty());
  EXPECT_EQ(Store.CurrentRow, 0);
  EXPECT_EQ(Store.CurrentColumn, 0);
  EXPECT_FALSE(Store.UseModuleStandards);
  EXPECT_TRUE(Store.DateText.empty());
  EXPECT_TRUE(Store.KitLabel.empty());
  EXPECT_FALSE(Store.OnChange);
}

TEST_F(CalStore, IndexesOutOfRangeAnswerFalse) {
  HoldEverything(Store, 3);
  // These are the last standard and the last port on both sides. That they answer true shows that
  // the false answers below come from the indexes and not from missing data.
  EXPECT_TRUE(Store.IsStandardValid(6, 15, 15));
  EXPECT_TRUE(Store.IsStandardMeasured(0, 0, 0));
  const struct {
    int32_t k, i, j;
  } cases[] = {{7, 0, 0}, {0, 16, 0}, {0, 0, 16}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {INT32_MIN, 0, 0},
               {0, INT32_MAX, 0}, {100, 100, 100}};
  // The first eight rows put just one index out of range, so a check left out for one of them
  // cannot hide behind another; the last row breaks all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << "," << c.i << "," << c.j);
    EXPECT_FALSE(Store.IsStandardMeasured(c.k, c.i, c.j));
    EXPECT_FALSE(Store.IsStandardValid(c.k, c.i, c.j));
    // No correction was ever made in this store, so rows with a bad standard but a good pair, such
    // as 7,0,0, get a null pointer here as well.
    EXPECT_EQ(Store.GetCalRange(c.i, c.j), nullptr);
  }
}

TEST_F(CalStore, ClearPairRemovesEverythingButTheMethodAndAlwaysFires) {
  Listen(Store);
  Store.ClearPair(4, 4);  // empty pair
  EXPECT_EQ(Changes, 1);

  // The setup from here to SetCollectMethod must fire nothing: the count is 1 before it and
  // exactly 2 after ClearPair.
  HoldEverything(Store, 5);
  Calibrate(Store, 3, 1, kCalF2ST);
  Calibrate(Store, 1, 3, kCalF2ST);
  Store.SetCollectMethod(3, 1, kCalF2ST);
  // The handler may read the store: it sees the pair already cleared.
  Store.OnChange = [this](TCalibr* c) {
    ++Changes;
    EXPECT_EQ(c->GetCalRange(3, 1), nullptr);
    EXPECT_EQ(c->GetCalTypeText(3, 1), "NONE");
    EXPECT_FALSE(c->IsStandardMeasured(kStdThru, 3, 1));
  };
  Store.ClearPair(3, 1);
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Store.CalType[3][1], 0);
  for (int32_t k = 0; k < kCalStandards; ++k) {
    EXPECT_EQ(Store.DataHeld[k][3][1], 0);
    EXPECT_EQ(Store.Measured[k][3][1], 0);
    // Capacity is checked rather than size, because clearing a vector empties it but keeps its
    // allocation.
    EXPECT_EQ(Store.StdData[k][3][1].capacity(), 0u) << "sweep memory given back";
  }
  EXPECT_EQ(Store.CollectMethod[3][1], kCalF2ST);
  EXPECT_EQ(Store.GetCollectMethodText(3, 1), "F2ST");
  // SetCollectMethod made 3,1 the current pair, and clearing that pair does not move the selection
  // elsewhere.
  EXPECT_EQ(Store.CurrentRow, 3);
  EXPECT_EQ(Store.CurrentColumn, 1);
  // The other direction and the other pairs stay.
  EXPECT_NE(Store.GetCalRange(1, 3), nullptr);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdThru, 1, 3));
}

TEST_F(CalStore, ReleaseStandardDataKeepsTheCorrection) {
  HoldEverything(Store, 4);
  TCalRange* r = Calibrate(Store, 2, 2, kCalSOLT1);
  Listen(Store);
  Store.ReleaseStandardData(2, 2);
  EXPECT_EQ(Changes, 1);
  // The pointer is compared, not just the terms: the correction object itself survives, so
  // pointers to it stay usable after the sweeps are released.
  EXPECT_EQ(Store.GetCalRange(2, 2), r);
  EXPECT_EQ(Store.CalType[2][2], kCalSOLT1);
  EXPECT_EQ(Store.GetPairInfoText(2, 2), "F1");
  for (int32_t k = 0; k < kCalStandards; ++k) {
    EXPECT_FALSE(Store.IsStandardMeasured(k, 2, 2));
    EXPECT_FALSE(Store.IsStandardValid(k, 2, 2));
    EXPECT_EQ(Store.StdData[k][2][2].capacity(), 0u);
  }
  // An empty pair fires as well.
  Store.ReleaseStandardData(2, 2);
  EXPECT_EQ(Changes, 2);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 2, 3));
}

TEST_F(CalStore, SetStandardMeasuredFiresOnlyOnAChange) {
  Listen(Store);
  Store.SetStandardMeasured(kStdLoad, 0, 0, true);
  Store.SetStandardMeasured(kStdLoad, 0, 0, true);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdLoad, 0, 0));
  Store.SetStandardMeasured(kStdLoad, 0, 0, false);
  Store.SetStandardMeasured(kStdLoad, 0, 0, false);
  EXPECT_EQ(Changes, 2);
  EXPECT_FALSE(Store.IsStandardMeasured(kStdLoad, 0, 0));
  // No event without a handler, and no crash.
  Store.OnChange = nullptr;
  // The mark goes from false to true here, so this call does reach the point where an event is
  // due, with no handler to receive it.
  Store.SetStandardMeasured(kStdLoad, 0, 0, true);
}

// A sweep is valid when it is marked as held, has as many points as the store's frequency list,
// and was taken on a grid that matches the list. The steps below break one of these conditions at
// a time.
TEST_F(CalStore, ValidityFollowsMarksLengthAndTheSweepGrid) {
  Store.Frequencies = Grid(201);
  Store.RecordSweepGrid(0);
  Store.StdData[kStdShort][0][0].assign(201, TComplex{-1.0, 0.0});
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0)) << "not held";
  Store.DataHeld[kStdShort][0][0] = 1;
  Store.Measured[kStdShort][0][0] = 1;
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 0, 0));

  // Another length: invalid, marks stay.
  Store.Frequencies = Grid(401);
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0));
  EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 0, 0));

  // Same count, other frequencies: the sweep was taken elsewhere.
  Store.Frequencies = Grid(201, 300.0);
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0));
  // Within 1e-6 MHz of the grid it was taken on: still valid.
  Store.Frequencies = Grid(201);
  for (double& f : Store.Frequencies) f += 0.9e-6;
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 0, 0));
  // The shifts add up: 0.9e-6 and 0.2e-6 make 1.1e-6 MHz, just past the tolerance of 1e-6.
  for (double& f : Store.Frequencies) f += 0.2e-6;
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0));

  // Empty sweep, held: invalid.
  Store.Frequencies = Grid(201);
  // Only the values go; the held mark stays at 1, so it is the length, 0 against 201, that makes
  // the sweep invalid.
  Store.StdData[kStdShort][0][0].clear();
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0));
}

TEST_F(CalStore, SweepsOfTwoPortsOnDifferentGridsNeverCombine) {
  // Port 0's sweeps on 100..290 MHz, port 1's on 500..690 MHz, equal counts.
  Store.Frequencies = Grid(20);
  Store.RecordSweepGrid(0);
  Store.Frequencies = Grid(20, 500.0);
  // Each port keeps its own copy of the grid, so recording port 1 leaves the 100 to 290 MHz of
  // port 0 untouched.
  Store.RecordSweepGrid(1);
  for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) {
    for (int32_t p : {0, 1}) {
      Store.StdData[k][p][p].assign(20, TComplex{0.3, 0.0});
      // Measured is left at 0 on purpose of the check below: validity rests on the held mark, and
      // a sweep never marked as measured can still be valid.
      Store.DataHeld[k][p][p] = 1;
    }
  }
  Store.StdData[kStdThru][1][0].assign(20, TComplex{0.9, 0.0});
  Store.DataHeld[kStdThru][1][0] = 1;
  // Only the sweeps of the grid in force count.
  EXPECT_FALSE(Store.IsStandardValid(kStdShort, 0, 0));
  // The thru of pair 1,0 is judged by the grid of its second index, port 0. It is therefore
  // invalid on port 1's list here and valid once port 0's list is back.
  EXPECT_FALSE(Store.IsStandardValid(kStdThru, 1, 0));
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 1, 1));
  // Back to port 0's grid: the other way round.
  Store.Frequencies = Grid(20);
  EXPECT_TRUE(Store.IsStandardValid(kStdShort, 0, 0));
  EXPECT_TRUE(Store.IsStandardValid(kStdThru, 1, 0));
  EXPECT_FALSE(Store.IsStandardValid(kStdLoad, 1, 1));
}

TEST_F(CalStore, KindTextsByCodeSwitchAndObject) {
  const struct {
    int32_t kind;
    const char* type;
    const char* info;
  } cases[] = {{0, "NONE", ""},     {1, "NONE", ""},     {2, "RESPO", "RO"}, {3, "RESPS", "RS"},
               {4, "SOLT1", "F1"},  {5, "NONE", ""},     {6, "NONE", ""},    {7, "RESST", "ST"},
               {8, "F1ST", "F1ST"}, {9, "F2ST", "F2ST"}, {10, "MATH", "MATH"}, {11, "NONE", ""},
               {-1, "NONE", ""},    {INT32_MAX, "NONE", ""}};
  Store.Frequencies = Grid(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The round before left the correction switched off, which would turn every type text into
    // "NONE", so it is switched on again first.
    Module->SetCorrectionOff(false);
    Calibrate(Store, 1, 2, c.kind);
    Store.SetCollectMethod(1, 2, c.kind);
    EXPECT_EQ(Store.GetCalTypeText(1, 2), c.type);
    EXPECT_EQ(Store.GetCollectMethodText(1, 2), c.type);
    EXPECT_EQ(Store.GetPairInfoText(1, 2), c.info);
    Module->SetCorrectionOff(true);
    // The switch hides only the type text. The chosen method and the info text still show what the
    // pair holds.
    EXPECT_EQ(Store.GetCalTypeText(1, 2), "NONE");
    EXPECT_EQ(Store.GetCollectMethodText(1, 2), c.type);
    EXPECT_EQ(Store.GetPairInfoText(1, 2), c.info);
  }
  // The info text reads the object's kind, not the pair's.
  Module->SetCorrectionOff(false);
  Calibrate(Store, 0, 0, kCalSOLT1);
  Store.CalType[0][0] = kCalRespOpen;
  EXPECT_EQ(Store.GetPairInfoText(0, 0), "F1");
  EXPECT_EQ(Store.GetCalTypeText(0, 0), "RESPO");
  Store.DeleteCorrection(0, 0);
  EXPECT_EQ(Store.GetPairInfoText(0, 0), "");
}

TEST_F(CalStore, SetCollectMethodMakesTheCurrentPairWithoutAnEvent) {
  Listen(Store);
  Store.SetCollectMethod(3, 1, 9);
  EXPECT_EQ(Store.CurrentRow, 3);
  EXPECT_EQ(Store.CurrentColumn, 1);
  EXPECT_EQ(Store.CollectMethod[3][1], 9);
  // The count has to be read here, since the ClearPair and ReleaseStandardData calls that follow
  // do fire events.
  EXPECT_EQ(Changes, 0);
  Store.ClearPair(3, 1);
  Store.ReleaseStandardData(3, 1);
  EXPECT_EQ(Store.CollectMethod[3][1], 9);
}

TEST_F(CalStore, SingleSweepReleaseAndCorrectionDeleteFireNothing) {
  HoldEverything(Store, 6);
  Calibrate(Store, 5, 5, kCalSOLT1);
  Listen(Store);
  Store.ReleaseStandardSweep(kStdOpen, 5, 5);
  EXPECT_EQ(Store.StdData[kStdOpen][5][5].capacity(), 0u);
  EXPECT_EQ(Store.DataHeld[kStdOpen][5][5], 0);
  // Releasing one sweep drops its values and its held mark but not the measured mark, unlike
  // ReleaseStandardData, which clears both.
  EXPECT_TRUE(Store.IsStandardMeasured(kStdOpen, 5, 5));
  // An invalid sweep is left as it is.
  Store.Frequencies = Grid(7);
  // The list now has 7 points and the sweep 6, so the sweep is not valid and the release passes
  // over it, keeping values and mark.
  Store.ReleaseStandardSweep(kStdShort, 5, 5);
  EXPECT_EQ(Store.DataHeld[kStdShort][5][5], 1);
  EXPECT_EQ(Store.StdData[kStdShort][5][5].size(), 6u);

  Store.DeleteCorrection(5, 5);
  EXPECT_EQ(Store.GetCalRange(5, 5), nullptr);
  EXPECT_EQ(Store.CalType[5][5], 0);
  EXPECT_EQ(Store.DataHeld[kStdShort][5][5], 1);
  EXPECT_EQ(Changes, 0);
}

// The version tells users of the terms that they may have changed. Creating, refilling, deleting
// and clearing a correction must each move it; the checks ask only for a different value, not for
// a step of one.
TEST_F(CalStore, TermsVersionMovesWithCorrectionObjects) {
  const uint32_t v0 = Module->TermsVersion();
  EXPECT_NE(v0, 0u);
  Store.Frequencies = Grid(4);
  Calibrate(Store, 0, 0, kCalSOLT1);
  const uint32_t v1 = Module->TermsVersion();
  EXPECT_NE(v1, v0);
  // This is called on the class and read through the module, so the version is not tied to a
  // single store.
  TCalibr::TermsChanged();  // terms refilled
  const uint32_t v2 = Module->TermsVersion();
  EXPECT_NE(v2, v1);
  Store.DeleteCorrection(0, 0);
  const uint32_t v3 = Module->TermsVersion();
  EXPECT_NE(v3, v2);
  Calibrate(Store, 0, 0, kCalSOLT1);
  const uint32_t v4 = Module->TermsVersion();
  Store.ClearPair(0, 0);
  EXPECT_NE(Module->TermsVersion(), v4);
  // Marks and sweeps do not touch the terms.
  const uint32_t v5 = Module->TermsVersion();
  Store.SetStandardMeasured(kStdShort, 0, 0, true);
  Store.ReleaseStandardData(0, 0);
  EXPECT_EQ(Module->TermsVersion(), v5);
}

TEST_F(CalStore, DestroyingAStoreTellsNobody) {
  // The counter is declared outside the block because the handler holds a reference to it and may
  // be called for as long as the store exists, its destructor included.
  int32_t events = 0;
  {
    TCalibr c;
    c.Frequencies = Grid(2);
    // With a correction in place the destructor has something to free, and even that must not be
    // reported.
    Calibrate(c, 0, 0, kCalSOLT1);
    c.OnChange = [&](TCalibr*) { ++events; };
  }
  EXPECT_EQ(events, 0);
}

TEST_F(CalStore, OperationsOutsideTheStoreDoNothing) {
  Listen(Store);
  for (const auto& [i, j] : {std::pair{16, 0}, std::pair{0, 16}, std::pair{-1, 0}, std::pair{0, INT32_MIN}}) {
    Store.ClearPair(i, j);
    Store.ReleaseStandardData(i, j);
    Store.SetStandardMeasured(0, i, j, true);
    // Here the pair is good and only the standard is out of range, one past the last index of 6.
    Store.SetStandardMeasured(7, 0, 0, true);
    Store.SetCollectMethod(i, j, 4);
    Store.DeleteCorrection(i, j);
    Store.ReleaseStandardSweep(0, i, j);
    // NewCorrection is called directly because Calibrate would write CalType at the bad index and
    // then use the null result.
    EXPECT_EQ(Store.NewCorrection(i, j, 4), nullptr);
    EXPECT_EQ(Store.GetCalTypeText(i, j), "NONE");
    EXPECT_EQ(Store.GetCollectMethodText(i, j), "NONE");
    EXPECT_EQ(Store.GetPairInfoText(i, j), "");
  }
  EXPECT_EQ(Changes, 0);
  // A new store starts at 0,0, so these show that SetCollectMethod with a pair outside did not
  // move the current pair.
  EXPECT_EQ(Store.CurrentRow, 0);
  EXPECT_EQ(Store.CurrentColumn, 0);
}
