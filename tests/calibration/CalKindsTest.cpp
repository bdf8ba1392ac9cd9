// ComputeCorrection on a small store: the bookkeeping and demotion of each
// kind, the terms it writes, the MATH derivation, the releases, the switch
// and the events, as one table of scenarios; then the input it refuses.
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "calibration/CalKindsSupport.h"
#include "calibration/CalSolutions.h"
#include "support/CalSolutionsOracle.h"
#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/ScannerDM.h"
#include "core/NoData.h"

namespace ovra::test {
namespace {

using namespace oracle;

// Reflection of the ideal OPEN, transmission of a flush thru, and the Term1 of a correction that
// changes nothing.
const TComplex kOne{1.0};

// True when each point holds the terms (1, 0, 0), compared exactly. With them the one-port formula
// gives (m - 0) / (1 + 0) = m. A null range returns false, so a passing check also proves that the
// range was created.
bool Neutral(const TCalRange* r) {
  if (!r) return false;
  for (size_t k = 0; k < r->Points.Count(); ++k) {
    const TCalPoint& p = r->Points[k];
    if (!(p.Term1 == kOne && p.Term2 == TComplex{} && p.Term3 == TComplex{})) return false;
  }
  return true;
}

// Fails on a leftover flag as well as on leftover data, so a release that clears just one of the
// two is caught. The Measured flag is not looked at; tests that care about it check it separately.
bool NoneHeld(const TCalibr& c, int32_t i, int32_t j) {
  for (int32_t k = 0; k < kCalStandards; ++k)
    if (c.DataHeld[k][i][j] || !c.StdData[k][i][j].empty()) return false;
  return true;
}

// Fixture with one store, a random error box per port and a counter of the store's change events.
// Readings are synthesized from the boxes, so a computed correction can be compared with the box
// terms or with an oracle solver fed the same readings.
class CalKindsTest : public CalKindsFixture {
 protected:
  void SetUp() override {
    CalKindsFixture::SetUp();
    SetGrid(5);
    store_.OnChange = [this](TCalibr*) { ++changes_; };
  }

  // Sets n points from 100 MHz in steps of 10, so 5 points end at 140 MHz. The boxes are drawn
  // again to the new length, and the generator runs on, so each call gives different boxes. Call
  // it before making readings, or they belong to boxes that no longer exist.
  void SetGrid(size_t n) {
    store_.Frequencies.clear();
    for (size_t k = 0; k < n; ++k) store_.Frequencies.push_back(100.0 + 10.0 * static_cast<double>(k));
    for (auto& b : box_) b = rnd_.Port(store_.Frequencies);
  }
  size_t N() const { return store_.Frequencies.size(); }

  // Readings of the ideal standards of kit 0 at port p.
  std::vector<TComplex> Reading(int32_t p, const TComplex& g) {
    std::vector<TComplex> v;
    for (size_t i = 0; i < N(); ++i) v.push_back(Reflect(box_[p], i, g));
    return v;
  }
  // A code other than SHORT or OPEN is taken as an ideal load with reflection 0. With measured =
  // false the sweep is still held and only its Measured flag is 0.
  void PutStd(int32_t k, int32_t p, bool measured = true) {
    const TComplex g = k == kStdShort ? TComplex{-1.0} : k == kStdOpen ? TComplex{1.0} : TComplex{};
    PutSweep(store_, k, p, p, Reading(p, g), measured);
  }
  void PutOnePort(int32_t p) {
    PutStd(kStdShort, p);
    PutStd(kStdOpen, p);
    PutStd(kStdLoad, p);
  }
  // THRU transmission and THRU match of pair [r][s] with a flush thru.
  void PutThru(int32_t r, int32_t s) {
    std::vector<TComplex> mt, mr;
    for (size_t i = 0; i < N(); ++i) {
      TComplex a, b;
      // The flush thru has s11 = s22 = 0 and s21 = s12 = 1, so det = -1 and d = 1 - Es[s] El[r].
      // The source box is the second argument; a receives the reflection at the source and b the
      // transmission into the receiver.
      TwoPortReadings(box_[r], box_[s], i, {}, kOne, kOne, {}, a, b);
      mr.push_back(a);
      mt.push_back(b);
    }
    PutSweep(store_, kStdThru, r, s, mt);
    PutSweep(store_, kStdThruMatch, r, s, mr);
  }
  // A correction of `kind` at pair (i, j) with distinct terms.
  TCalRange* Manual(int32_t i, int32_t j, int32_t kind) {
    // Fills a correction without any sweeps, to stand for an earlier calibration. The offset b
    // keeps pairs and points apart: pair (1, 2) at point 3 gives 0.18 + 0.003 = 0.183, so Term1 is
    // (0.717, 0.283). On the five-point grid the point part stays below the 0.01 step between
    // neighbouring pairs.
    store_.CalType[i][j] = kind;
    TCalRange* r = store_.NewCorrection(i, j, kind);
    for (size_t k = 0; k < r->Points.Count(); ++k) {
      const double b = 0.01 * (16 * i + j) + 0.001 * static_cast<double>(k);
      r->Points[k].Term1 = TComplex{0.9 - b, 0.1 + b};
      r->Points[k].Term2 = TComplex{0.05 + b, -b};
      r->Points[k].Term3 = TComplex{-0.02, 0.03 + b};
    }
    return r;
  }
  TCalPoint& P(int32_t i, int32_t j, size_t k) { return store_.CalRange[i][j]->Points[k]; }

  TCalibr store_;
  int changes_ = 0;
  // The fixed seed gives the same sequence of boxes on each run, but a scenario's boxes depend on
  // how many SetGrid calls came before it.
  TRandomSmooth rnd_{1212};
  // One box per port, so the readings made here can use ports 0 to 3 only.
  std::array<TPortBox, 4> box_;
};

// One row of the table: Setup fills the store, ComputeCorrection(R, S, Kind) runs once, Check
// looks at the result. Both functions are stored and run later, in the loop at the end of the
// test, after the store was reset.
struct TScenario {
  const char* Name;
  std::function<void()> Setup;
  int32_t R, S, Kind;
  std::function<void()> Check;
};

TEST_F(CalKindsTest, ScenarioTable) {
  const std::vector<TScenario> table = {
      {"kind 0 changes nothing",
       [this] {
         PutOnePort(0);
         Manual(1, 1, kCalSOLT1);
       },
       0, 0, kCalNone,
       [this] {
         EXPECT_EQ(changes_, 0);
         // The loop turns the correction off before each scenario, so this shows that kind 0
         // leaves the switch alone.
         EXPECT_TRUE(module_cal_->CorrectionOff());
         EXPECT_EQ(store_.CalType[0][0], 0);
         EXPECT_FALSE(store_.CalRange[0][0]);
         EXPECT_TRUE(store_.IsStandardValid(kStdLoad, 0, 0));
         EXPECT_EQ(store_.CalType[1][1], kCalSOLT1);
       }},
      {"RESPO with OPEN and LOAD",
       [this] {
         PutOnePort(2);
       },
       2, 2, kCalRespOpen,
       [this] {
         EXPECT_EQ(store_.CalType[2][2], kCalRespOpen);
         EXPECT_EQ(store_.CalRange[2][2]->CalKind, kCalRespOpen);
         for (size_t k = 0; k < N(); ++k) {
           TComplex er, ed;
           // The solver takes the LOAD reading (reflection 0) first and the OPEN reading second.
           // Both sides start from the same readings, so the terms are compared for exact
           // equality.
           SolveOpenLoad(Reflect(box_[2], k, {}), Reflect(box_[2], k, kOne), store_.Frequencies[k], er, ed);
           EXPECT_EQ(P(2, 2, k).Term1, er);
           EXPECT_EQ(P(2, 2, k).Term2, ed);
           EXPECT_EQ(P(2, 2, k).Term3, TComplex{});
         }
         // The SHORT was filled too but RESPO does not use it; it is released with the rest of the
         // pair.
         EXPECT_TRUE(NoneHeld(store_, 2, 2));
         EXPECT_FALSE(store_.IsStandardMeasured(kStdOpen, 2, 2));
         // The event count follows the released pairs: one here, two for F1ST, four for F2ST.
         EXPECT_EQ(changes_, 1);
         EXPECT_FALSE(module_cal_->CorrectionOff());
       }},
      {"RESPO with a LOAD held but not measured",
       [this] {
         PutStd(kStdOpen, 2);
         // Held but flagged as not measured, so the computation must fall back to the response of
         // the OPEN alone and leave Term2 at 0. Using this LOAD would give a nonzero directivity.
         PutStd(kStdLoad, 2, false);
       },
       2, 2, kCalRespOpen,
       [this] {
         for (size_t k = 0; k < N(); ++k) {
           TComplex er;
           SolveOpenResponse(Reflect(box_[2], k, kOne), store_.Frequencies[k], er);
           EXPECT_EQ(P(2, 2, k).Term1, er);
           EXPECT_EQ(P(2, 2, k).Term2, TComplex{});
         }
       }},
      {"RESPS with SHORT alone; the OPEN is released",
       [this] {
         PutStd(kStdShort, 1);
         PutStd(kStdOpen, 1);
       },
       0, 1, kCalRespShort,
       [this] {
         // A one-port kind works on the source port: with R = 0 and S = 1 the result is at [1][1],
         // and receiver 0 plays no part.
         EXPECT_EQ(store_.CalType[1][1], kCalRespShort);
         for (size_t k = 0; k < N(); ++k) {
           TComplex er;
           SolveShortResponse(Reflect(box_[1], k, {-1.0}), store_.Frequencies[k], er);
           EXPECT_EQ(P(1, 1, k).Term1, er);
         }
         EXPECT_TRUE(NoneHeld(store_, 1, 1));
       }},
      {"short-open kind: T2 = 0",
       [this] {
         PutOnePort(3);
       },
       3, 3, kCalShortOpen,
       [this] {
         EXPECT_EQ(store_.CalType[3][3], kCalShortOpen);
         for (size_t k = 0; k < N(); ++k) {
           TComplex er, es;
           // The OPEN reading comes first, then the SHORT. The box has a directivity that this
           // kind takes as 0, so the terms differ from the box's own and the solver is the
           // reference.
           SolveShortOpen(Reflect(box_[3], k, kOne), Reflect(box_[3], k, {-1.0}), store_.Frequencies[k], er,
                          es);
           EXPECT_EQ(P(3, 3, k).Term1, er);
           EXPECT_EQ(P(3, 3, k).Term2, TComplex{});
           EXPECT_EQ(P(3, 3, k).Term3, es);
         }
       }},
      {"SOLT1 with a LOAD of 200 points on a grid of 201",
       [this] {
         // The grid must change before the readings are made, since SetGrid draws new boxes and
         // Reading takes its length from the grid.
         SetGrid(201);
         PutOnePort(0);
         // Dropping the last point makes the sweep length differ from the grid, so the LOAD counts
         // as missing although its flags are still set.
         store_.StdData[kStdLoad][0][0].resize(200);
       },
       0, 0, kCalSOLT1,
       [this] {
         EXPECT_EQ(store_.CalType[0][0], 0);
         // A failed calibration still leaves a range over the full grid, with neutral terms and
         // kind 0; the sweeps are released and the correction is switched on all the same.
         EXPECT_EQ(store_.CalRange[0][0]->CalKind, 0);
         EXPECT_EQ(store_.CalRange[0][0]->Count(), 201);
         EXPECT_TRUE(Neutral(store_.CalRange[0][0].get()));
         EXPECT_TRUE(NoneHeld(store_, 0, 0));
         EXPECT_FALSE(module_cal_->CorrectionOff());
       }},
      {"SOLT1 at s demotes F1ST and F2ST with source s, not F1ST from s",
       [this] {
         PutOnePort(1);
         Manual(0, 1, kCalF1ST);
         PutThru(0, 1);
         Manual(2, 1, kCalF2ST);
         Manual(1, 2, kCalF2ST);
         PutThru(2, 1);
         PutThru(1, 2);
         // This pair has port 3 as its source and port 1 only as receiver. F1ST corrects with the
         // source port's one-port terms, so a new SOLT1 at port 1 does not touch it.
         Manual(1, 3, kCalF1ST);
         PutThru(1, 3);
       },
       1, 1, kCalSOLT1,
       [this] {
         EXPECT_EQ(store_.CalType[1][1], kCalSOLT1);
         // Pair (1, 2) goes as well, although its source is port 2: the two directions of an F2ST
         // depend on the one-port terms of both ports.
         for (auto [i, j] : {std::pair{0, 1}, {2, 1}, {1, 2}}) {
           SCOPED_TRACE(i * 16 + j);
           EXPECT_EQ(store_.CalType[i][j], 0);
           EXPECT_FALSE(store_.CalRange[i][j]);
           EXPECT_FALSE(Held(store_, kStdThru, i, j));
           EXPECT_FALSE(Held(store_, kStdThruMatch, i, j));
           EXPECT_TRUE(store_.IsStandardMeasured(kStdThru, i, j));  // their pairs are not released
         }
         EXPECT_EQ(store_.CalType[1][3], kCalF1ST);
         EXPECT_TRUE(store_.CalRange[1][3]);
         EXPECT_TRUE(Held(store_, kStdThru, 1, 3));
       }},
      {"SOLT1 at s demotes MATH pairs in both directions",
       [this] {
         PutOnePort(1);
         Manual(3, 1, kCalMATH);
         Manual(1, 3, kCalMATH);
       },
       1, 1, kCalSOLT1,
       [this] {
         EXPECT_FALSE(store_.CalRange[3][1]);
         EXPECT_FALSE(store_.CalRange[1][3]);
         EXPECT_EQ(store_.CalType[1][3], 0);
       }},
      {"an incomplete one-port calibration still demotes",
       [this] {
         // The SHORT alone cannot give SOLT1, yet the F1ST that relied on port 1 must go, because
         // port 1's terms are replaced by neutral ones.
         PutStd(kStdShort, 1);
         Manual(0, 1, kCalF1ST);
       },
       1, 1, kCalSOLT1,
       [this] {
         EXPECT_EQ(store_.CalType[1][1], 0);
         EXPECT_TRUE(Neutral(store_.CalRange[1][1].get()));
         EXPECT_EQ(store_.CalType[0][1], 0);
       }},
      {"F1ST with all standards; a former F2ST in reverse and MATH pairs of s go",
       [this] {
         PutOnePort(0);
         PutThru(1, 0);
         Manual(0, 1, kCalF2ST);
         Manual(3, 0, kCalMATH);
         Manual(0, 3, kCalMATH);
         PutOnePort(1);  // not used by F1ST, and not released
       },
       1, 0, kCalF1ST,
       [this] {
         // A two-port kind also computes the one-port terms of its source, which are filed as
         // SOLT1 at [s][s]; the pair [r][s] gets the kind itself.
         EXPECT_EQ(store_.CalType[0][0], kCalSOLT1);
         EXPECT_EQ(store_.CalType[1][0], kCalF1ST);
         EXPECT_EQ(store_.CalRange[1][0]->CalKind, kCalF1ST);
         for (size_t k = 0; k < N(); ++k) {
           EXPECT_NEAR(P(0, 0, k).Term1.re, box_[0].Er(k).re, 1e-12);
           EXPECT_NEAR(P(0, 0, k).Term3.im, box_[0].Es[k].im, 1e-12);
           EXPECT_EQ(P(1, 0, k).Term2, TComplex{});
           EXPECT_EQ(P(1, 0, k).Term3, TComplex{});
           // Transmission tracking is stored as a magnitude, so its imaginary part is exactly 0.
           EXPECT_EQ(P(1, 0, k).Term1.im, 0.0);
         }
         EXPECT_EQ(store_.CalType[0][1], 0);
         EXPECT_FALSE(store_.CalRange[0][1]);
         EXPECT_FALSE(store_.CalRange[3][0]);
         EXPECT_FALSE(store_.CalRange[0][3]);
         EXPECT_TRUE(NoneHeld(store_, 0, 0));
         EXPECT_TRUE(NoneHeld(store_, 1, 0));
         EXPECT_TRUE(Held(store_, kStdShort, 1, 1));
         // One event for [0][0] and one for [1][0]; the sweeps of the receiver at [1][1] are
         // neither used nor released.
         EXPECT_EQ(changes_, 2);
       }},
      {"F2ST with all standards: four pairs, four releases",
       [this] {
         PutOnePort(0);
         PutOnePort(2);
         PutThru(2, 0);
         PutThru(0, 2);
       },
       2, 0, kCalF2ST,
       [this] {
         EXPECT_EQ(store_.CalType[2][0], kCalF2ST);
         EXPECT_EQ(store_.CalType[0][2], kCalF2ST);
         EXPECT_EQ(store_.CalType[0][0], kCalSOLT1);
         EXPECT_EQ(store_.CalType[2][2], kCalSOLT1);
         for (size_t k = 0; k < N(); ++k) {
           // Tracking of pair [r][s] is the magnitude of the source's outgoing part times the
           // receiver's incoming part, here port 0 into port 2.
           EXPECT_NEAR(P(2, 0, k).Term1.re, CAbs(box_[0].T[k] * box_[2].R[k]), 1e-12);
           // Term2 of a pair is the load match of its receiver, so the two directions carry the
           // matches of different ports.
           EXPECT_TRUE(NearRel(P(2, 0, k).Term2, box_[2].El[k], 1e-12));
           EXPECT_TRUE(NearRel(P(0, 2, k).Term2, box_[0].El[k], 1e-12));
         }
         EXPECT_EQ(changes_, 4);
         for (auto [i, j] : {std::pair{0, 0}, {2, 0}, {0, 2}, {2, 2}}) EXPECT_TRUE(NoneHeld(store_, i, j));
       }},
      {"F2ST between 1 and 2 while 0 and 2 hold F2ST derives MATH pairs",
       [this] {
         Manual(0, 2, kCalF2ST);
         Manual(2, 0, kCalF2ST);
         PutOnePort(1);
         PutOnePort(2);
         PutThru(1, 2);
         PutThru(2, 1);
       },
       1, 2, kCalF2ST,
       [this] {
         // A failed ASSERT leaves only this Check, before P would go through a null range; the
         // remaining scenarios still run.
         ASSERT_EQ(store_.CalType[0][1], kCalMATH);
         ASSERT_EQ(store_.CalType[1][0], kCalMATH);
         EXPECT_EQ(store_.CalRange[0][1]->CalKind, kCalMATH);
         for (size_t k = 0; k < N(); ++k) {
           // The common port's share cancels. With outgoing parts 0.9 (port 1) and 1.0 (port 2)
           // and incoming parts 0.7 (port 0) and 0.8 (port 2), the product is 0.72 * 0.7 / 0.8 =
           // 0.63, which is 0.9 * 0.7, the direct path from 1 to 0.
           EXPECT_EQ(P(0, 1, k).Term1, P(2, 1, k).Term1 * P(0, 2, k).Term1 / P(2, 2, k).Term1);
           EXPECT_EQ(P(1, 0, k).Term1, P(2, 0, k).Term1 * P(1, 2, k).Term1 / P(2, 2, k).Term1);
           // Load match belongs to the receiver, so it is copied from that receiver's pair with
           // the common port, whatever the source.
           EXPECT_EQ(P(0, 1, k).Term2, P(0, 2, k).Term2);
           EXPECT_EQ(P(1, 0, k).Term2, P(1, 2, k).Term2);
           EXPECT_EQ(P(0, 1, k).Term3, TComplex{});
         }
       }},
      {"a RESST pair [p][r] becomes MATH",
       [this] {
         Manual(0, 2, kCalF2ST);
         Manual(2, 0, kCalF2ST);
         // The pair to be derived already holds weaker kinds in both directions, RESST here and
         // F1ST in reverse; both are overwritten by MATH.
         Manual(0, 1, kCalRespThru);
         Manual(1, 0, kCalF1ST);
         PutOnePort(1);
         PutOnePort(2);
         PutThru(1, 2);
         PutThru(2, 1);
       },
       1, 2, kCalF2ST,
       [this] {
         EXPECT_EQ(store_.CalType[0][1], kCalMATH);
         EXPECT_EQ(store_.CalType[1][0], kCalMATH);
       }},
      {"MATH guard on the common port's reflection tracking",
       [this] {
         Manual(0, 2, kCalF2ST);
         Manual(2, 0, kCalF2ST);
         Manual(1, 2, kCalF2ST);
         Manual(2, 1, kCalF2ST);
         // Plants unusable tracking at points 0, 2 and 3 of the common port. The scenario runs
         // with kind 1, which derives the MATH pairs without computing port 2 again; F2ST would
         // overwrite these values.
         TCalRange* c = Manual(2, 2, kCalSOLT1);
         c->Points[0].Term1 = TComplex{1e-19, 0.0};
         c->Points[2].Term1 = TComplex{kNoData, 0.0};
         c->Points[3].Term1 = TComplex{};
       },
       1, 2, 1,
       [this] {
         ASSERT_EQ(store_.CalType[0][1], kCalMATH);
         // The first point has no earlier result to fall back on, so it stays at 1.
         EXPECT_EQ(P(0, 1, 0).Term1, kOne);
         const TComplex p1 = P(2, 1, 1).Term1 * P(0, 2, 1).Term1 / P(2, 2, 1).Term1;
         EXPECT_EQ(P(0, 1, 1).Term1, p1);
         // Where the divisor is no-data or zero, the last good Term1 is carried forward: points 2
         // and 3 repeat point 1, and point 4 is computed afresh. Term2 needs no division and is
         // still taken point by point.
         EXPECT_EQ(P(0, 1, 2).Term1, p1);
         EXPECT_EQ(P(0, 1, 3).Term1, p1);
         EXPECT_NE(P(0, 1, 4).Term1, p1);
         EXPECT_EQ(P(0, 1, 2).Term2, P(0, 2, 2).Term2);
       }},
      {"RetainF1 with a successful F2ST keeps the one-port sweeps",
       [this] {
         module_cal_->RetainF1 = true;
         PutOnePort(0);
         PutOnePort(1);
         PutThru(1, 0);
         PutThru(0, 1);
       },
       1, 0, kCalF2ST,
       [this] {
         EXPECT_EQ(store_.CalType[1][0], kCalF2ST);
         for (int32_t p : {0, 1})
           for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) {
             EXPECT_TRUE(store_.IsStandardValid(k, p, p));
             EXPECT_TRUE(store_.IsStandardMeasured(k, p, p));
           }
         EXPECT_TRUE(NoneHeld(store_, 1, 0));
         EXPECT_TRUE(NoneHeld(store_, 0, 1));
         // Only the two thru pairs are released, hence two events instead of the usual four.
         EXPECT_EQ(changes_, 2);
       }},
      {"RetainF1 with an F2ST missing a thru releases everything",
       [this] {
         module_cal_->RetainF1 = true;
         PutOnePort(0);
         PutOnePort(1);
         // The thru from port 1 into port 0 is left out. F2ST needs both directions, so [1][0]
         // stays unset too although its own sweeps are complete.
         PutThru(1, 0);
       },
       1, 0, kCalF2ST,
       [this] {
         EXPECT_EQ(store_.CalType[1][0], 0);
         EXPECT_EQ(store_.CalType[0][1], 0);
         EXPECT_TRUE(Neutral(store_.CalRange[1][0].get()));
         EXPECT_TRUE(Neutral(store_.CalRange[0][1].get()));
         // The one-port halves succeed on their own and keep real terms, while both transmission
         // pairs are neutral with kind 0.
         EXPECT_EQ(store_.CalType[0][0], kCalSOLT1);
         EXPECT_EQ(store_.CalType[1][1], kCalSOLT1);
         EXPECT_FALSE(Neutral(store_.CalRange[1][1].get()));
         // RetainF1 takes effect only when the F2ST succeeds; here the one-port sweeps are
         // released despite it.
         for (auto [i, j] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_TRUE(NoneHeld(store_, i, j));
       }},
      {"RESST",
       [this] {
         PutThru(3, 1);
       },
       3, 1, kCalRespThru,
       [this] {
         EXPECT_EQ(store_.CalType[3][1], kCalRespThru);
         for (size_t k = 0; k < N(); ++k) {
           TComplex et, mr, mt;
           TwoPortReadings(box_[3], box_[1], k, {}, kOne, kOne, {}, mr, mt);
           SolveThruResponse(mt, store_.Frequencies[k], et);
           EXPECT_NEAR(P(3, 1, k).Term1.re, et.re, 1e-15);
           EXPECT_EQ(P(3, 1, k).Term1.im, 0.0);
         }
       }},
      {"degenerate standards give NaN at their point only",
       [this] {
         PutOnePort(0);
         // Two different standards with the same reading leave the equations at point 2 without a
         // solution. The kind is still set, and the neighbouring points must not be affected.
         store_.StdData[kStdOpen][0][0][2] = store_.StdData[kStdShort][0][0][2];
       },
       0, 0, kCalSOLT1,
       [this] {
         EXPECT_EQ(store_.CalType[0][0], kCalSOLT1);
         for (size_t k = 0; k < N(); ++k) {
           SCOPED_TRACE(k);
           EXPECT_EQ(std::isnan(P(0, 0, k).Term1.re), k == 2);
           EXPECT_EQ(std::isnan(P(0, 0, k).Term3.re), k == 2);
         }
       }},
  };

  // Codes outside the table: no bookkeeping and no release; the MATH pairs
  // of an F2ST pair are derived again; the switch goes on.
  std::vector<TScenario> all = table;
  // Codes without a calibration of their own, including a negative one. They share one Setup and
  // Check, which hold F2ST pairs around common port 2 and sweeps that must survive.
  for (int32_t other : {1, 5, 10, 11, -7}) {
    all.push_back({"other kinds: no bookkeeping, MATH derived again, switch on",
                   [this] {
                     Manual(0, 2, kCalF2ST);
                     Manual(2, 0, kCalF2ST);
                     Manual(1, 2, kCalF2ST);
                     Manual(2, 1, kCalF2ST);
                     Manual(2, 2, kCalSOLT1);
                     PutOnePort(2);
                     PutThru(1, 2);
                   },
                   1, 2, other,
                   [this] {
                     EXPECT_EQ(store_.CalType[0][1], kCalMATH);
                     EXPECT_EQ(store_.CalType[1][0], kCalMATH);
                     EXPECT_EQ(store_.CalType[1][2], kCalF2ST);
                     EXPECT_EQ(store_.CalType[2][2], kCalSOLT1);
                     EXPECT_TRUE(Held(store_, kStdShort, 2, 2));
                     EXPECT_TRUE(Held(store_, kStdThru, 1, 2));
                     EXPECT_EQ(changes_, 0);
                     EXPECT_FALSE(module_cal_->CorrectionOff());
                   }});
  }

  // Order matters here: the store is cleared with no listener, Setup runs, the counter is zeroed,
  // and only then is the listener attached, so the count covers ComputeCorrection alone.
  for (const TScenario& s : all) {
    SCOPED_TRACE(s.Name);
    // A fresh store and switch for every scenario.
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j) {
        store_.OnChange = nullptr;
        store_.ClearPair(i, j);
      }
    // Restores the small grid after the scenario with 201 points, and draws new boxes for the
    // Setup that follows.
    SetGrid(5);
    store_.UseModuleStandards = false;
    module_cal_->RetainF1 = false;
    // The switch starts off, so that a computation turning the correction on can be seen.
    module_cal_->SetCorrectionOff(true);
    s.Setup();
    changes_ = 0;
    store_.OnChange = [this](TCalibr*) { ++changes_; };
    // Taken after Setup, so changes made while filling the store do not count as the computation's
    // own.
    const uint32_t version = TCalibr::TermsVersion();
    store_.ComputeCorrection(s.R, s.S, s.Kind);
    if (s.Kind != kCalNone) {
      EXPECT_NE(TCalibr::TermsVersion(), version);
      EXPECT_FALSE(module_cal_->CorrectionOff());
    } else {
      EXPECT_EQ(TCalibr::TermsVersion(), version);
    }
    s.Check();
  }
}

// r = s for a two-port kind, or a port outside 0..15: nothing happens.
TEST_F(CalKindsTest, PairsThatDoNotExistAreRefused) {
  PutOnePort(0);
  PutThru(1, 0);
  module_cal_->SetCorrectionOff(true);
  changes_ = 0;
  const uint32_t version = TCalibr::TermsVersion();
  struct Call {
    int32_t R, S, Kind;
  };
  // Both ports are checked even for a one-port kind: with receiver -1, SOLT1 is refused although
  // source port 0 exists and has its three standards.
  for (const Call& c : {Call{0, 0, kCalRespThru}, Call{0, 0, kCalF1ST}, Call{0, 0, kCalF2ST}, Call{-1, 0, kCalSOLT1},
                        Call{0, 16, kCalSOLT1}, Call{16, 0, kCalF2ST}, Call{1, -5, kCalF1ST}, Call{0, 99, 1}}) {
    store_.ComputeCorrection(c.R, c.S, c.Kind);
  }
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(TCalibr::TermsVersion(), version);
  EXPECT_TRUE(module_cal_->CorrectionOff());
  EXPECT_TRUE(store_.IsStandardValid(kStdShort, 0, 0));
  EXPECT_TRUE(store_.IsStandardValid(kStdThru, 1, 0));
  // Not even an empty range may be left behind by a refused call.
  for (int32_t i = 0; i < kCalPorts; ++i)
    for (int32_t j = 0; j < kCalPorts; ++j) EXPECT_FALSE(store_.CalRange[i][j]);
}

// A factory store has no listener and is not any channel's; it computes
// all the same.
TEST_F(CalKindsTest, WorksOnAFactoryStore) {
  TCalibr& f = *module_cal_->FactoryCalibr;
  // The readings are made on the fixture's grid, so the factory store needs the same frequencies
  // for their lengths to match.
  f.Frequencies = store_.Frequencies;
  for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) {
    const TComplex g = k == kStdShort ? TComplex{-1.0} : k == kStdOpen ? kOne : TComplex{};
    PutSweep(f, k, 2, 2, Reading(2, g));
  }
  f.ComputeCorrection(2, 2, kCalSOLT1);
  ASSERT_EQ(f.CalType[2][2], kCalSOLT1);
  for (size_t k = 0; k < N(); ++k) {
    EXPECT_TRUE(NearRel(f.CalRange[2][2]->Points[k].Term1, box_[2].Er(k), 1e-12));
    EXPECT_TRUE(NearRel(f.CalRange[2][2]->Points[k].Term2, box_[2].Ed[k], 1e-12));
  }
  EXPECT_TRUE(NoneHeld(f, 2, 2));
}

// The module's fit counts a standard only when its sweep is valid and its
// kit standard has data to interpolate; fewer than four leave neutral terms
// under kind 4.
TEST_F(CalKindsTest, ModuleFitCountsOnlyUsableStandards) {
  AddDataKit();
  // The kit data is in Hz and spans 50 to 200 MHz, which encloses the store's grid of 100 to 140
  // MHz.
  const std::vector<double> hz = {50e6, 200e6};
  SetReflection(kSlotShort, false, hz, {{-1.0}, {-1.0}});
  SetReflection(kSlotOpen, false, hz, {kOne, kOne});
  SetReflection(kSlotLoad, false, hz, {{}, {}});
  SetReflection(kSlotLoad2, false, hz, {{0.3}, {0.3}});
  SetReflection(kSlotOpen2, false, {100e6}, {{0.5}});  // one point: cannot be interpolated
  store_.UseModuleStandards = true;
  // Puts all five sweeps back before each computation; the flag cuts LOAD2 to 4 points on a grid
  // of 5, which makes it invalid.
  auto fill = [&](bool shortLoad2) {
    PutOnePort(1);
    PutSweep(store_, kStdOpen2, 1, 1, Reading(1, {0.5}));
    std::vector<TComplex> l2 = Reading(1, {0.3});
    if (shortLoad2) l2.resize(N() - 1);
    PutSweep(store_, kStdLoad2, 1, 1, l2);
  };
  fill(true);  // LOAD2 too short, OPEN2 without kit data: w = 3
  store_.ComputeCorrection(1, 1, kCalSOLT1);
  // The fit differs from the plain three-standard solution here: with too few standards the kind
  // is still set and only the terms are neutral, whereas a plain SOLT1 lacking a standard ends as
  // kind 0.
  EXPECT_EQ(store_.CalType[1][1], kCalSOLT1);
  EXPECT_TRUE(Neutral(store_.CalRange[1][1].get()));

  fill(false);  // w = 4: S, O, L, L2
  store_.ComputeCorrection(1, 1, kCalSOLT1);
  // The readings are noise-free, so four usable standards must give back the box terms. OPEN2
  // still has too little kit data and stays out of the fit.
  for (size_t k = 0; k < N(); ++k) {
    EXPECT_TRUE(NearRel(P(1, 1, k).Term1, box_[1].Er(k), 1e-10));
    EXPECT_TRUE(NearRel(P(1, 1, k).Term2, box_[1].Ed[k], 1e-10));
    EXPECT_TRUE(NearRel(P(1, 1, k).Term3, box_[1].Es[k], 1e-10));
  }
}

// Every computation restarts the scanner's averaging; kind 0 does not.
TEST_F(CalKindsTest, AveragingRestartsAfterEveryKindButNone) {
  TScannerModule scannerModule;
  // The global module is replaced for this test and put back at the end, so other tests do not see
  // the local one.
  TScannerModule* saved = ::ScannerModule;
  ::ScannerModule = &scannerModule;
  {
    TScanner scanner;
    scannerModule.Scanner = &scanner;
    ASSERT_EQ(TCalibrator::GetScanner(), &scanner);
    TMultyRange* range = TFObject::Create<TMultyRange>(&scanner);
    // Any nonzero count would do: a restart shows as 0. It is set again before the last call,
    // because it is already 0 by then.
    range->AverageCount = 3;
    store_.ComputeCorrection(0, 0, kCalNone);
    EXPECT_EQ(range->AverageCount, 3);
    store_.ComputeCorrection(0, 0, kCalSOLT1);  // incomplete: kind 0, still restarted
    EXPECT_EQ(range->AverageCount, 0);
    range->AverageCount = 2;
    store_.ComputeCorrection(2, 1, 10);
    EXPECT_EQ(range->AverageCount, 0);
    // Cleared while the scanner still exists, so the module holds no pointer to it once the block
    // ends.
    scannerModule.Scanner = nullptr;
  }
  ::ScannerModule = saved;
}

// The standards a kind lacks are named exactly, and the computation sets
// the kind exactly when none is lacking: every kind against every subset of
// the standards of ports 1 and 2 (receiver 2, source 1).
TEST_F(CalKindsTest, MissingStandardsAreExactlyWhatKeepsAKindUnset) {
  // Indices from 0: the receiver is analyzer port 2 and the source port 1.
  const int32_t r = 1, s = 0;
  // The candidates, in the order the list names them.
  const TStandardRef kAll[] = {{kStdShort, s, s}, {kStdOpen, s, s},  {kStdLoad, s, s},        {kStdThru, r, s},
                               {kStdThruMatch, r, s}, {kStdShort, r, r}, {kStdOpen, r, r}, {kStdLoad, r, r},
                               {kStdThru, s, r},  {kStdThruMatch, s, r}};
  constexpr int kCount = static_cast<int>(std::size(kAll));
  // The candidates each kind needs (bit n: kAll[n]), and the pair that
  // receives the kind.
  const struct {
    int32_t Kind;
    // For example 0x01F is bits 0 to 4: the source's SHORT, OPEN and LOAD plus THRU and THRU match
    // of [r][s]. RESPO needs only bit 1; a LOAD improves it but is not required.
    unsigned Needs;
    bool OnePort;
  } kKinds[] = {
      {kCalRespOpen, 0x002, true}, {kCalRespShort, 0x001, true}, {kCalSOLT1, 0x007, true},
      {kCalShortOpen, 0x003, true}, {kCalRespThru, 0x008, false}, {kCalF1ST, 0x01F, false},
      {kCalF2ST, 0x3FF, false},
  };
  // One value serves for all standards, as only their presence matters. Such readings have no
  // proper solution, but degenerate data does not keep a kind from being set.
  const std::vector<TComplex> sweep(N(), TComplex{0.3, 0.1});
  for (const auto& k : kKinds) {
    // Ten candidates give 1024 subsets. The filter leaves 2 for a response kind, 8 for SOLT1, 32
    // for F1ST and all 1024 for F2ST.
    for (unsigned given = 0; given < (1u << kCount); ++given) {
      // Subsets that differ only outside what the kind needs say nothing new.
      if (given & ~k.Needs) continue;
      TCalibr c;
      c.Frequencies = store_.Frequencies;
      std::vector<TStandardRef> expected;
      for (int n = 0; n < kCount; ++n) {
        if (given & (1u << n))
          PutSweep(c, kAll[n].Standard, kAll[n].Receiver, kAll[n].Source, sweep);
        else if (k.Needs & (1u << n))
          expected.push_back(kAll[n]);
      }
      SCOPED_TRACE(std::to_string(k.Kind) + " with subset " + std::to_string(given));
      // Must be asked before the computation, which releases the sweeps. The comparison is exact,
      // so the order of the list is checked as well.
      EXPECT_EQ(c.MissingStandards(r, s, k.Kind), expected);
      c.ComputeCorrection(r, s, k.Kind);
      const int32_t set = k.OnePort ? c.CalType[s][s] : c.CalType[r][s];
      // Tests both directions: a complete set must give the kind, and an incomplete one must not.
      EXPECT_EQ(set == k.Kind, expected.empty());
    }
  }
  // A sweep taken on another grid is lacking too; kinds that are not
  // computed and pairs the computation refuses lack nothing.
  TCalibr c;
  c.Frequencies = store_.Frequencies;
  for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) PutSweep(c, k, s, s, sweep);
  EXPECT_TRUE(c.MissingStandards(r, s, kCalSOLT1).empty());
  // The number of points still matches; only the grid recorded with the sweeps differs from the
  // store's, and that is enough to make all three standards missing.
  c.Frequencies[1] += 1.0;
  EXPECT_EQ(c.MissingStandards(r, s, kCalSOLT1).size(), 3u);
  for (int32_t kind : {kCalNone, 1, 5, kCalMATH, 99}) EXPECT_TRUE(c.MissingStandards(r, s, kind).empty()) << kind;
  EXPECT_TRUE(c.MissingStandards(0, 0, kCalF2ST).empty());
  EXPECT_TRUE(c.MissingStandards(16, 0, kCalSOLT1).empty());
}

// The words of a refusal name each missing standard as its acquisition
// names it (ports from 1, a pair receiver first); a THRU match is named
// alone only when its THRU is there, since a THRU acquisition files both.
TEST_F(CalKindsTest, TheRefusalNamesTheMissingStandardsAsTheirAcquisitionsDo) {
  using V = std::vector<TStandardRef>;
  const V port1 = {{kStdShort, 0, 0}, {kStdOpen, 0, 0}, {kStdLoad, 0, 0}};
  const V port2 = {{kStdShort, 1, 1}, {kStdOpen, 1, 1}, {kStdLoad, 1, 1}};
  // Takes the first list by value, so port1 and port2 stay unchanged for the other rows.
  const auto with = [](V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    int32_t Kind, R, S;
    V Given;
    // Empty when nothing is missing. The F2ST row without any sweeps lacks ten standards but names
    // eight, as each THRU match is covered by its missing THRU.
    const char* Text;
  } kRows[] = {
      {kCalSOLT1, 1, 0, {{kStdShort, 0, 0}, {kStdOpen, 0, 0}},
       "SOLT1 calibration not computed, standards missing: LOAD 1"},
      {kCalSOLT1, 1, 0, port1, ""},
      {kCalRespOpen, 2, 2, {{kStdLoad, 2, 2}}, "RESPO calibration not computed, standards missing: OPEN 3"},
      {kCalRespShort, 15, 15, {}, "RESPS calibration not computed, standards missing: SHORT 16"},
      {kCalRespThru, 1, 0, {{kStdThru, 0, 1}}, "RESST calibration not computed, standards missing: THRU 2,1"},
      {kCalF1ST, 1, 0, port1, "F1ST calibration not computed, standards missing: THRU 2,1"},
      {kCalF1ST, 1, 0, with(port1, {{kStdThru, 1, 0}}),
       "F1ST calibration not computed, standards missing: THRU MATCH 2,1"},
      {kCalF2ST, 1, 0, {},
       "F2ST calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1, THRU 2,1, SHORT 2, OPEN 2, "
       "LOAD 2, THRU 1,2"},
      {kCalF2ST, 1, 0, with(with(port1, port2), {{kStdThru, 1, 0}, {kStdThruMatch, 1, 0}, {kStdThru, 0, 1}}),
       "F2ST calibration not computed, standards missing: THRU MATCH 1,2"},
      {kCalNone, 0, 0, {}, ""},
  };
  const std::vector<TComplex> sweep(N(), TComplex{0.3, 0.1});
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.Text);
    TCalibr c;
    c.Frequencies = store_.Frequencies;
    for (const TStandardRef& g : row.Given) PutSweep(c, g.Standard, g.Receiver, g.Source, sweep);
    EXPECT_EQ(c.MissingStandardsMessage(row.R, row.S, row.Kind), row.Text);
  }
  // Standards held on a grid the store no longer has are missing too.
  TCalibr c;
  c.Frequencies = store_.Frequencies;
  for (const TStandardRef& g : port1) PutSweep(c, g.Standard, g.Receiver, g.Source, sweep);
  c.Frequencies[2] += 0.5;
  EXPECT_EQ(c.MissingStandardsMessage(0, 0, kCalSOLT1),
            "SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1");
}

// The two store operations the computation uses.
TEST_F(CalKindsTest, ReleaseStandardSweepAndDeleteCorrection) {
  PutOnePort(0);
  // With 4 points on a grid of 5 the LOAD is no longer valid, so the release below must pass over
  // it.
  store_.StdData[kStdLoad][0][0].pop_back();
  changes_ = 0;
  store_.ReleaseStandardSweep(kStdShort, 0, 0);
  store_.ReleaseStandardSweep(kStdLoad, 0, 0);  // not valid: kept
  EXPECT_FALSE(Held(store_, kStdShort, 0, 0));
  // The memory itself is given back, not just the size set to 0.
  EXPECT_EQ(store_.StdData[kStdShort][0][0].capacity(), 0u);
  // This operation keeps the Measured flag, unlike the release at the end of a computation, which
  // clears it.
  EXPECT_TRUE(store_.IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_TRUE(Held(store_, kStdLoad, 0, 0));
  Manual(0, 0, kCalSOLT1);
  store_.DeleteCorrection(0, 0);
  EXPECT_FALSE(store_.CalRange[0][0]);
  EXPECT_EQ(store_.CalType[0][0], 0);
  // Deleting a correction resets the range and the kind but leaves the pair's sweeps in place.
  EXPECT_TRUE(Held(store_, kStdOpen, 0, 0));
  // None of these operations raises the change event by itself.
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace ovra::test
