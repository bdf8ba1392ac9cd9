// Error terms written by remote programs: kept per pair and term on the
// channel's points, made into a pair's correction by its kind exactly as
// written, refused with the terms (and standards) that are missing, and
// saved and loaded as any other calibration.
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "calibration/CalKindsSupport.h"
#include "calibration/CalibratorDM.h"
#include "CalTestSupport.h"
#include "channel/ChannelFakes.h"
#include "channel/Range.h"
#include "support/TempDir.h"

namespace {

using ovra::test::CorrectReflection;
using ovra::test::PutSweep;
using ovra::test::Terms;
using T = TErrorTermName;

const TComplex kOne{1.0};

class CalWrittenTermsTest : public ovra::test::CalKindsFixture {
 protected:
  void SetUp() override {
    CalKindsFixture::SetUp();
    // A model's limits, so that the ranges have their frequencies.
    ChannelServices.Device = &device_;
    ChannelServices.Synthesizers = &synth_;
    Kits().SelectKit(0);
    Grid = &Range(21);
    ASSERT_EQ(Grid->Points[20].Frequency, 1000.0);
    Store.OnChange = [this](TCalibr*) { ++Changes; };
  }
  void TearDown() override {
    ranges_.Clear();
    CalKindsFixture::TearDown();
  }

  TMultyRange& Range(int32_t n, double start = 100.0, double stop = 1000.0) { return ranges_.Make(n, start, stop); }
  int32_t N() const { return Grid->Count(); }

  // Distinct values of term t at pair (i, j): point k is tag + k j.
  static TComplex Value(T t, int32_t i, int32_t j, size_t k) {
    const double tag = 0.01 * (static_cast<int>(t) + 1) + 0.1 * (16 * i + j);
    return TComplex{tag, 0.001 * static_cast<double>(k) - tag};
  }
  TSxData Values(T t, int32_t i, int32_t j, size_t n) const {
    TSxData v(n);
    for (size_t k = 0; k < n; ++k) v[k] = Value(t, i, j, k);
    return v;
  }
  // Term t of pair (i, j) written on the points of the range (the grid
  // when none is given).
  void Write(T t, int32_t i, int32_t j, const TMultyRange* on = nullptr) {
    const TMultyRange& range = on ? *on : *Grid;
    ASSERT_TRUE(Store.WriteErrorTerm(t, i, j, range, Values(t, i, j, static_cast<size_t>(range.Count()))));
  }
  // Every term of the four pairs of ports 0 and 1.
  void WriteAll() {
    for (int32_t p : {0, 1})
      for (T t : {T::ER, T::ED, T::ES}) Write(t, p, p);
    for (auto [i, j] : {std::array<int32_t, 2>{1, 0}, {0, 1}})
      for (T t : {T::ET, T::EX, T::EL}) Write(t, i, j);
  }
  // The correction of pair (i, j) holds, term by term, the written values
  // (a null term: its neutral value).
  void ExpectTerms(int32_t i, int32_t j, const T* t1, const T* t2, const T* t3) {
    SCOPED_TRACE(testing::Message() << "pair " << i << "," << j);
    const TCalRange* r = Store.GetCalRange(i, j);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Count(), N());
    for (size_t k = 0; k < static_cast<size_t>(N()); ++k) {
      const TCalPoint& p = r->Points[k];
      EXPECT_EQ(p.Frequency, Grid->Points[k].Frequency);
      EXPECT_EQ(p.Term1, t1 ? Value(*t1, i, j, k) : kOne) << k;
      EXPECT_EQ(p.Term2, t2 ? Value(*t2, i, j, k) : TComplex{}) << k;
      EXPECT_EQ(p.Term3, t3 ? Value(*t3, i, j, k) : TComplex{}) << k;
    }
  }

  TMultyRange* Grid = nullptr;
  TCalibr Store;
  int Changes = 0;

 private:
  channel_test::FakeDevice device_;
  channel_test::FakeSynthesizers synth_;
  ovra::test::TTestRanges ranges_;
};

// Each kind takes the terms it uses, as written, into the pairs it sets
// (receiver 2, source 1); the terms it used are released, others and the
// measured standards stay; the correction is on afterwards and OnChange
// fired.
TEST_F(CalWrittenTermsTest, EachKindMakesItsPairsOfTheWrittenTerms) {
  static constexpr T er = T::ER, ed = T::ED, es = T::ES, et = T::ET, el = T::EL, ex = T::EX;
  struct TPairTerms {
    int32_t I, J, Kind;
    const T *T1, *T2, *T3;
  };
  const struct {
    int32_t Kind;
    std::vector<TPairTerms> Pairs;  // the pairs the kind sets; no other pair gets a correction
  } kKinds[] = {
      {kCalRespOpen, {{0, 0, kCalRespOpen, &er, &ed, nullptr}}},
      {kCalRespShort, {{0, 0, kCalRespShort, &er, &ed, nullptr}}},
      {kCalSOLT1, {{0, 0, kCalSOLT1, &er, &ed, &es}}},
      {kCalRespThru, {{1, 0, kCalRespThru, &et, nullptr, &ex}}},
      {kCalF1ST, {{0, 0, kCalSOLT1, &er, &ed, &es}, {1, 0, kCalF1ST, &et, nullptr, &ex}}},
      {kCalF2ST,
       {{0, 0, kCalSOLT1, &er, &ed, &es},
        {1, 1, kCalSOLT1, &er, &ed, &es},
        {1, 0, kCalF2ST, &et, &el, &ex},
        {0, 1, kCalF2ST, &et, &el, &ex}}},
  };
  for (const auto& k : kKinds) {
    SCOPED_TRACE(TCalibr::KindText(k.Kind));
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 2; ++j) Store.ClearPair(i, j);
    WriteAll();
    const TSxData held(static_cast<size_t>(N()), TComplex{0.3, 0.1});
    PutSweep(Store, kStdShort, 0, 0, held);
    module_cal_->SetCorrectionOff(true);
    Changes = 0;
    ASSERT_TRUE(Store.MissingErrorTerms(1, 0, k.Kind, *Grid).empty());
    ASSERT_TRUE(Store.ComputeCorrectionFromTerms(1, 0, k.Kind, *Grid));
    EXPECT_EQ(Changes, 1);
    EXPECT_FALSE(module_cal_->CorrectionOff()) << "the user correction is on";
    EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 0, 0)) << "measured standards stay";
    ASSERT_EQ(Store.Frequencies.size(), static_cast<size_t>(N()));
    int32_t corrected = 0;
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j) corrected += Store.GetCalRange(i, j) != nullptr;
    EXPECT_EQ(corrected, static_cast<int32_t>(k.Pairs.size()));
    for (const TPairTerms& p : k.Pairs) {
      EXPECT_EQ(Store.CalType[p.I][p.J], p.Kind);
      ExpectTerms(p.I, p.J, p.T1, p.T2, p.T3);
      for (T t : {er, ed, es, et, ex, el}) EXPECT_EQ(Store.WrittenErrorTerm(t, p.I, p.J), nullptr) << "used: released";
    }
    if (k.Kind != kCalF2ST) {
      EXPECT_NE(Store.WrittenErrorTerm(T::ET, 0, 1), nullptr) << "a pair not used keeps its terms";
    }
  }
  // A response kind without a written directivity takes 0 for it.
  Store.ClearPair(0, 0);
  Write(T::ER, 0, 0);
  ASSERT_TRUE(Store.ComputeCorrectionFromTerms(0, 0, kCalRespOpen, *Grid));
  ExpectTerms(0, 0, &er, nullptr, nullptr);
}

// The terms a kind needs are exactly what keeps it from being made: each
// one taken away, written for fewer points or for other frequencies is
// named, and nothing changes.
TEST_F(CalWrittenTermsTest, MissingTermsAreExactlyWhatKeepsTheCorrectionFromBeingMade) {
  const int32_t r = 1, s = 0;
  const struct {
    int32_t Kind;
    std::vector<TErrorTermRef> Needs;
  } kKinds[] = {
      {kCalRespOpen, {{T::ER, s, s}}},
      {kCalRespShort, {{T::ER, s, s}}},
      {kCalSOLT1, {{T::ER, s, s}, {T::ED, s, s}, {T::ES, s, s}}},
      {kCalRespThru, {{T::ET, r, s}}},
      {kCalF1ST, {{T::ER, s, s}, {T::ED, s, s}, {T::ES, s, s}, {T::ET, r, s}}},
      {kCalF2ST,
       {{T::ER, s, s}, {T::ED, s, s}, {T::ES, s, s}, {T::ET, r, s}, {T::EL, r, s}, {T::ER, r, r}, {T::ED, r, r},
        {T::ES, r, r}, {T::ET, s, r}, {T::EL, s, r}}},
  };
  TMultyRange& moved = Range(N(), 101.0, 1000.0);  // the same count, other frequencies
  TMultyRange& fewer = Range(N() - 1);              // a point less
  for (const auto& k : kKinds) {
    for (size_t n = 0; n < k.Needs.size(); ++n) {
      const TErrorTermRef& gone = k.Needs[n];
      for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(testing::Message() << TCalibr::KindText(k.Kind) << " without " << ErrorTermText(gone.Term) << " "
                                        << gone.Receiver << "," << gone.Source << " (" << how << ")");
        Store.ClearPair(0, 0);
        Store.ClearPair(1, 1);
        Store.ClearPair(1, 0);
        Store.ClearPair(0, 1);
        WriteAll();
        if (how == 0)
          ASSERT_EQ(Store.WrittenTerms.erase(gone), 1u);
        else
          Write(gone.Term, gone.Receiver, gone.Source, how == 1 ? &fewer : &moved);
        EXPECT_EQ(Store.MissingErrorTerms(r, s, k.Kind, *Grid), std::vector<TErrorTermRef>{gone});
        const size_t written = Store.WrittenTerms.size();
        EXPECT_FALSE(Store.ComputeCorrectionFromTerms(r, s, k.Kind, *Grid));
        EXPECT_EQ(Store.WrittenTerms.size(), written);
        for (auto [i, j] : {std::array<int32_t, 2>{0, 0}, {1, 1}, {1, 0}, {0, 1}}) {
          EXPECT_EQ(Store.GetCalRange(i, j), nullptr);
          EXPECT_EQ(Store.CalType[i][j], kCalNone);
        }
      }
    }
  }
  // Kinds not made of terms and pairs the computation refuses.
  WriteAll();
  for (int32_t kind : {kCalNone, 1, kCalShortOpen, kCalMATH, 99})
    EXPECT_FALSE(Store.ComputeCorrectionFromTerms(r, s, kind, *Grid)) << kind;
  EXPECT_FALSE(Store.ComputeCorrectionFromTerms(0, 0, kCalF2ST, *Grid));
  EXPECT_FALSE(Store.ComputeCorrectionFromTerms(16, 0, kCalSOLT1, *Grid));
  EXPECT_EQ(Store.GetCalRange(0, 0), nullptr);
}

// A term keeps a value per point of the range, with its frequency; values
// of another count are refused and keep nothing; a term fits its pair, and
// goes with its pair when the pair is cleared.
TEST_F(CalWrittenTermsTest, TermsAreKeptPerPairAndTermOnTheChannelsPoints) {
  Write(T::ER, 2, 2);
  const TWrittenTerm* er = Store.WrittenErrorTerm(T::ER, 2, 2);
  ASSERT_NE(er, nullptr);
  ASSERT_EQ(er->Values.size(), static_cast<size_t>(N()));
  ASSERT_EQ(er->Frequencies.size(), static_cast<size_t>(N()));
  EXPECT_EQ(er->Frequencies.back(), Grid->Points[static_cast<size_t>(N() - 1)].Frequency);
  EXPECT_EQ(er->Values.back(), Value(T::ER, 2, 2, static_cast<size_t>(N() - 1)));
  // Another count of values, longer, shorter or none: refused, and the
  // term written before stays as it was.
  for (size_t n : {static_cast<size_t>(N() + 1), static_cast<size_t>(N() - 1), size_t{0}}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Store.WriteErrorTerm(T::ER, 2, 2, *Grid, TSxData(n, TComplex{5.0, 5.0})));
    EXPECT_FALSE(Store.WriteErrorTerm(T::ED, 2, 2, *Grid, TSxData(n, TComplex{5.0, 5.0})));
    ASSERT_EQ(Store.WrittenTerms.size(), 1u);
    EXPECT_EQ(Store.WrittenErrorTerm(T::ER, 2, 2)->Values, Values(T::ER, 2, 2, static_cast<size_t>(N())));
  }
  // Another pair and another term are kept apart.
  Write(T::ER, 3, 3, &Range(5));
  Write(T::ED, 2, 2);
  EXPECT_EQ(Store.WrittenErrorTerm(T::ER, 2, 2)->Values.size(), static_cast<size_t>(N()));
  EXPECT_EQ(Store.WrittenErrorTerm(T::ER, 3, 3)->Values.size(), 5u);
  // Names that do not fit the pair, and ports outside: refused, unchanged.
  const TSxData some = Values(T::ES, 0, 1, static_cast<size_t>(N()));
  EXPECT_FALSE(Store.WriteErrorTerm(T::ES, 0, 1, *Grid, some));
  EXPECT_FALSE(Store.WriteErrorTerm(T::ET, 1, 1, *Grid, some));
  EXPECT_FALSE(Store.WriteErrorTerm(T::ER, 16, 16, *Grid, some));
  EXPECT_FALSE(Store.WriteErrorTerm(T::EL, -1, 0, *Grid, some));
  EXPECT_EQ(Store.WrittenTerms.size(), 3u);
  // Clearing a pair forgets its terms, and no other pair's.
  Changes = 0;
  Store.ClearPair(2, 2);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Store.WrittenErrorTerm(T::ER, 2, 2), nullptr);
  EXPECT_EQ(Store.WrittenErrorTerm(T::ED, 2, 2), nullptr);
  EXPECT_NE(Store.WrittenErrorTerm(T::ER, 3, 3), nullptr);
}

// The six names read in any case, and nothing else names a term.
TEST(CalErrorTermNames, EachNameReadsItsTermInAnyCase) {
  for (T t : {T::ER, T::ED, T::ES, T::ET, T::EX, T::EL}) {
    const std::string name = ErrorTermText(t);
    EXPECT_EQ(ErrorTermFromText(name), t) << name;
    const std::string lower = {static_cast<char>(name[0] + 32), static_cast<char>(name[1] + 32)};
    EXPECT_EQ(ErrorTermFromText(lower), t) << lower;
  }
  for (const char* other : {"", "E", "XY", "ERR", "E R", "RE"}) EXPECT_EQ(ErrorTermFromText(other), std::nullopt) << other;
}

// A refusal names the missing terms where any was written for the kind's
// pairs, and the missing standards; with either complete there is none.
TEST_F(CalWrittenTermsTest, TheRefusalNamesTheMissingTermsAndStandards) {
  const TSxData sweep(static_cast<size_t>(N()), TComplex{0.3, 0.1});
  Store.Frequencies.clear();
  for (int32_t k = 0; k < N(); ++k) Store.Frequencies.push_back(Grid->Points[static_cast<size_t>(k)].Frequency);
  TMultyRange& moved = Range(N(), 101.0, 1000.0);
  const struct {
    const char* Name;
    std::function<void()> Given;
    int32_t Kind;
    const char* Text;
  } kRows[] = {
      {"nothing written", [] {}, kCalSOLT1,
       "SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"},
      {"one term", [&] { Write(T::ER, 0, 0); }, kCalSOLT1,
       "SOLT1 calibration not computed, error terms missing: ED 1,1, ES 1,1; standards missing: SHORT 1, OPEN 1, "
       "LOAD 1"},
      {"written for fewer points and moved",
       [&] {
         Write(T::ER, 0, 0, &Range(10));
         Write(T::ED, 0, 0, &moved);
         Write(T::ES, 0, 0);
       },
       kCalSOLT1,
       "SOLT1 calibration not computed, error terms missing: ER 1,1 (10 of 21 points), ED 1,1 (written for other "
       "frequencies); standards missing: SHORT 1, OPEN 1, LOAD 1"},
      {"terms complete", [&] { Write(T::ER, 0, 0); }, kCalRespShort, ""},
      {"standards complete",
       [&] {
         Write(T::ER, 0, 0);
         for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) PutSweep(Store, k, 0, 0, sweep);
       },
       kCalSOLT1, ""},
      {"a two-port pair", [&] { Write(T::ET, 1, 0); }, kCalF1ST,
       "F1ST calibration not computed, error terms missing: ER 1,1, ED 1,1, ES 1,1; standards missing: SHORT 1, "
       "OPEN 1, LOAD 1, THRU 2,1"},
      {"terms of pairs the kind does not set", [&] { Write(T::ER, 1, 1); Write(T::ET, 0, 1); }, kCalF1ST,
       "F1ST calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1, THRU 2,1"},
      {"the receiver's side of a full two-port", [&] { Write(T::EL, 0, 1); }, kCalF2ST,
       "F2ST calibration not computed, error terms missing: ER 1,1, ED 1,1, ES 1,1, ET 2,1, EL 2,1, ER 2,2, ED 2,2, "
       "ES 2,2, ET 1,2; standards missing: SHORT 1, OPEN 1, LOAD 1, THRU 2,1, SHORT 2, OPEN 2, LOAD 2, THRU 1,2"},
      {"no method", [&] { Write(T::ER, 0, 0); }, kCalNone, ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.Name);
    for (int32_t p = 0; p < 2; ++p)
      for (int32_t q = 0; q < 2; ++q) Store.ClearPair(p, q);
    row.Given();
    EXPECT_EQ(Store.MissingTermsMessage(1, 0, row.Kind, *Grid), row.Text);
  }
}

// Terms copied from a measured full two-port calibration of ports 1 and 2
// on random error boxes, as a client reads them and writes them back, make
// the same correction, bit for bit.
TEST_F(CalWrittenTermsTest, TermsOfAMeasuredCalibrationMakeTheSameCorrection) {
  std::vector<double> f;
  for (int32_t k = 0; k < N(); ++k) f.push_back(Grid->Points[static_cast<size_t>(k)].Frequency);
  ovra::test::TRandomSmooth rnd(93);
  const std::array<ovra::test::TPortBox, 2> box{rnd.Port(f), rnd.Port(f)};
  TCalibr measured;
  measured.Frequencies = f;
  for (int32_t p : {0, 1})
    for (auto [k, g] : {std::pair{kStdShort, TComplex{-1.0}}, {kStdOpen, kOne}, {kStdLoad, TComplex{}}}) {
      std::vector<TComplex> v;
      for (size_t i = 0; i < f.size(); ++i) v.push_back(ovra::test::Reflect(box[p], i, g));
      PutSweep(measured, k, p, p, v);
    }
  for (auto [r, s] : {std::array<int32_t, 2>{1, 0}, {0, 1}}) {
    std::vector<TComplex> mt, mr;
    for (size_t i = 0; i < f.size(); ++i) {
      TComplex a, b;
      ovra::test::TwoPortReadings(box[r], box[s], i, {}, kOne, kOne, {}, a, b);
      mr.push_back(a);
      mt.push_back(b);
    }
    PutSweep(measured, kStdThru, r, s, mt);
    PutSweep(measured, kStdThruMatch, r, s, mr);
  }
  measured.ComputeCorrection(1, 0, kCalF2ST);
  ASSERT_EQ(measured.CalType[1][0], kCalF2ST);

  auto copy = [&](T t, int32_t i, int32_t j) {
    const TCalRange* r = measured.GetCalRange(i, j);
    ASSERT_NE(r, nullptr);
    TSxData v;
    for (const TCalPoint& p : r->Points)
      v.push_back(t == T::ER || t == T::ET ? p.Term1 : t == T::ED || t == T::EL ? p.Term2 : p.Term3);
    ASSERT_TRUE(Store.WriteErrorTerm(t, i, j, *Grid, v));
  };
  for (int32_t p : {0, 1})
    for (T t : {T::ER, T::ED, T::ES}) copy(t, p, p);
  for (auto [i, j] : {std::array<int32_t, 2>{1, 0}, {0, 1}})
    for (T t : {T::ET, T::EL, T::EX}) copy(t, i, j);
  ASSERT_TRUE(Store.ComputeCorrectionFromTerms(1, 0, kCalF2ST, *Grid));
  for (auto [i, j] : {std::array<int32_t, 2>{0, 0}, {1, 1}, {1, 0}, {0, 1}}) {
    EXPECT_EQ(Store.CalType[i][j], measured.CalType[i][j]);
    EXPECT_TRUE(cal_test::SameTerms(Store.GetCalRange(i, j), measured.GetCalRange(i, j))) << i << "," << j;
  }
  // A device read through the correction is the device.
  const TComplex dut{0.2, -0.4};
  for (size_t i = 0; i < f.size(); ++i) {
    const TComplex m = ovra::test::Reflect(box[0], i, dut);
    EXPECT_LT(CAbs(CorrectReflection(m, Terms(Store.GetCalRange(0, 0), f[i])) - dut), 1e-9) << i;
  }
}

// Two full two-ports made of terms that share port 3 (index 2) derive the
// MATH pairs between ports 1 and 2, as two measured ones do, and a one-port
// of port 1 made of terms demotes what rests on it.
TEST_F(CalWrittenTermsTest, FullTwoPortsOfTermsDeriveTheirMathPairs) {
  auto fullTwoPort = [&](int32_t r, int32_t s) {
    for (int32_t p : {r, s})
      for (T t : {T::ER, T::ED, T::ES}) Write(t, p, p);
    for (auto [i, j] : {std::array<int32_t, 2>{r, s}, {s, r}})
      for (T t : {T::ET, T::EL}) Write(t, i, j);
    ASSERT_TRUE(Store.ComputeCorrectionFromTerms(r, s, kCalF2ST, *Grid));
  };
  fullTwoPort(0, 2);
  fullTwoPort(1, 2);
  ASSERT_EQ(Store.CalType[0][1], kCalMATH);
  ASSERT_EQ(Store.CalType[1][0], kCalMATH);
  // Receiver a from source b through port c: [c][b].T1 [a][c].T1 / [c][c].T1,
  // and the load match of a in its pair with c.
  const struct {
    int32_t A, B;
  } kPairs[] = {{0, 1}, {1, 0}};
  for (const auto& p : kPairs) {
    const TCalRange* math = Store.GetCalRange(p.A, p.B);
    ASSERT_NE(math, nullptr);
    ASSERT_EQ(math->Count(), N());
    for (size_t k = 0; k < static_cast<size_t>(N()); ++k) {
      const TComplex want = Value(T::ET, 2, p.B, k) * Value(T::ET, p.A, 2, k) / Value(T::ER, 2, 2, k);
      EXPECT_LT(CAbs(math->Points[k].Term1 - want), 1e-12 * CAbs(want)) << p.A << "," << p.B << " " << k;
      EXPECT_EQ(math->Points[k].Term2, Value(T::EL, p.A, 2, k));
    }
  }
  // A new one-port calibration of port 1, made of terms, takes away the
  // two-port pairs that rest on it, the derived ones included; the full
  // two-port of ports 2 and 3 stays.
  for (T t : {T::ER, T::ED, T::ES}) Write(t, 0, 0);
  ASSERT_TRUE(Store.ComputeCorrectionFromTerms(0, 0, kCalSOLT1, *Grid));
  for (auto [i, j] : {std::array<int32_t, 2>{0, 2}, {2, 0}, {0, 1}, {1, 0}}) {
    EXPECT_EQ(Store.CalType[i][j], kCalNone) << i << "," << j;
    EXPECT_EQ(Store.GetCalRange(i, j), nullptr) << i << "," << j;
  }
  EXPECT_EQ(Store.CalType[1][2], kCalF2ST);
  EXPECT_EQ(Store.CalType[2][1], kCalF2ST);
}

// A correction made of terms is saved in a calibration file and loaded into
// another channel as any other: same kinds, same terms, bit for bit.
TEST_F(CalWrittenTermsTest, ACorrectionOfWrittenTermsTravelsInACalibrationFile) {
  scanner_.Analyzers = 2;
  WriteAll();
  ASSERT_TRUE(Store.ComputeCorrectionFromTerms(1, 0, kCalF2ST, *Grid));
  EXPECT_EQ(Store.DateText.size(), 19u) << "dated as a calibration made now";
  ovra::test::TempDir dir;
  const std::string file = dir.File("terms.cal");
  const TCalSaveResult saved = Store.SaveToFile(file);
  ASSERT_TRUE(saved.Saved);
  EXPECT_EQ(saved.Calibrated, 4);
  TCalibr loaded;
  ASSERT_EQ(loaded.LoadFromFile(file).Accepted, 4);
  EXPECT_TRUE(loaded.WrittenTerms.empty());
  for (auto [i, j] : {std::array<int32_t, 2>{0, 0}, {1, 1}, {1, 0}, {0, 1}}) {
    EXPECT_EQ(loaded.CalType[i][j], Store.CalType[i][j]);
    EXPECT_TRUE(cal_test::SameTerms(loaded.GetCalRange(i, j), Store.GetCalRange(i, j))) << i << "," << j;
  }
}

}  // namespace
