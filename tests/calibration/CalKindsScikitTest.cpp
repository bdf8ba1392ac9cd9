// ComputeCorrection of every kind against scikit-rf 0.15.4 (and numpy
// transcriptions where scikit-rf has no class or the math differs by
// design), on the data of tools/ref/gen_calibration_refs.py. The actual
// values of the standards are data sets of a user kit, so both sides use
// identical standards; scikit-rf's port 1 is the lower analyzer port.
#include "calibration/CalKindsSupport.h"

namespace ovra::test {
namespace {

constexpr double kTol = 1e-12;

class CalKindsScikitTest : public CalKindsFixture {
 protected:
  void Load(const std::string& file) {
    t_ = LoadCalRefs(file);
    ASSERT_EQ(t_.Count(), 21u);
    store_.Frequencies = t_.FreqMHz();
  }
  void KitReflections(const std::string& suffix, bool port2) {
    SetReflection(kSlotShort, port2, t_.FreqHz, t_["gS" + suffix]);
    SetReflection(kSlotOpen, port2, t_.FreqHz, t_["gO" + suffix]);
    SetReflection(kSlotLoad, port2, t_.FreqHz, t_["gL" + suffix]);
  }
  void KitThru(const std::string& prefix) {
    SetThru(t_.FreqHz, t_[prefix + "t11"], t_[prefix + "t21"], t_[prefix + "t12"], t_[prefix + "t22"]);
  }
  // S, O, L readings m<S|O|L><suffix> at port p.
  void PutOnePort(int32_t p, const std::string& suffix) {
    PutSweep(store_, kStdShort, p, p, t_["mS" + suffix]);
    PutSweep(store_, kStdOpen, p, p, t_["mO" + suffix]);
    PutSweep(store_, kStdLoad, p, p, t_["mL" + suffix]);
  }
  void PutThru(int32_t r, int32_t s, const std::string& mT, const std::string& mR) {
    PutSweep(store_, kStdThru, r, s, t_[mT]);
    PutSweep(store_, kStdThruMatch, r, s, t_[mR]);
  }
  TCalPoint& Point(int32_t i, int32_t j, size_t k) { return store_.CalRange[i][j]->Points[k]; }

  void ExpectOnePort(int32_t p, const std::string& er, const std::string& ed, const std::string& es,
                     double tol = kTol) {
    ASSERT_TRUE(store_.CalRange[p][p]);
    EXPECT_EQ(store_.CalType[p][p], kCalSOLT1);
    for (size_t k = 0; k < t_.Count(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(NearRel(Point(p, p, k).Term1, t_[er][k], tol));
      EXPECT_TRUE(NearRel(Point(p, p, k).Term2, t_[ed][k], tol));
      EXPECT_TRUE(NearRel(Point(p, p, k).Term3, t_[es][k], tol));
    }
  }
  // Load match complex, transmission tracking as a magnitude.
  void ExpectTwoPort(int32_t i, int32_t j, int32_t kind, const std::string& et, const std::string& el,
                     double tol = kTol) {
    ASSERT_TRUE(store_.CalRange[i][j]);
    EXPECT_EQ(store_.CalType[i][j], kind);
    for (size_t k = 0; k < t_.Count(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(NearRel(TComplex{CAbs(Point(i, j, k).Term1)}, t_[et][k], tol));
      if (!el.empty()) {
        EXPECT_TRUE(NearRel(Point(i, j, k).Term2, t_[el][k], tol));
      }
      EXPECT_EQ(Point(i, j, k).Term3, TComplex{});
    }
  }

  TCalibr store_;
  TCalRefTable t_;
};

// SOLT1 at a first port (flag clear, S11 data) and at a port computed as
// the higher one of its pair (flag set, S22 data); the corrected DUT
// through the channel's formula against apply_cal.
TEST_F(CalKindsScikitTest, SOLT1MatchesOnePort) {
  AddDataKit();
  Load("refs_oneport.csv");
  KitReflections("_p1", false);
  KitReflections("_p2", true);
  PutOnePort(0, "_p1");
  PutOnePort(3, "_p2");
  store_.ComputeCorrection(0, 0, kCalSOLT1);
  store_.ComputeCorrection(1, 3, kCalSOLT1);
  ExpectOnePort(0, "er_p1", "ed_p1", "es_p1");
  ExpectOnePort(3, "er_p2", "ed_p2", "es_p2");
  for (size_t k = 0; k < t_.Count(); ++k) {
    SCOPED_TRACE(k);
    const double f = t_.MHz(k);
    EXPECT_TRUE(NearRel(CorrectReflection(t_["dut_m_p1"][k], Terms(store_.GetCalRange(0, 0), f)),
                        t_["dut_c_p1"][k], kTol));
    EXPECT_TRUE(NearRel(CorrectReflection(t_["dut_m_p2"][k], Terms(store_.GetCalRange(3, 3), f)),
                        t_["dut_c_p2"][k], kTol));
  }
}

// The module's fit over four and five standards: on noise-free data it
// equals scikit-rf's least squares; on noisy data its weights differ from
// scikit-rf's, so it is compared with a numpy transcription of the fit.
TEST_F(CalKindsScikitTest, SOLT1WithModuleStandardsMatchesLeastSquares) {
  AddDataKit();
  Load("refs_lsq.csv");
  SetReflection(kSlotShort, false, t_.FreqHz, t_["gS"]);
  SetReflection(kSlotOpen, false, t_.FreqHz, t_["gO"]);
  SetReflection(kSlotLoad, false, t_.FreqHz, t_["gL"]);
  SetReflection(kSlotOpen2, false, t_.FreqHz, t_["gO2"]);
  SetReflection(kSlotLoad2, false, t_.FreqHz, t_["gL2"]);
  struct Case {
    const char* Prefix;  // readings: m noise-free, n noisy
    bool Open2;
    const char* Tag;  // results er<Tag>, ed<Tag>, es<Tag>
    double Tol;
  };
  const Case cases[] = {
      {"m", false, "4", 1e-12}, {"m", true, "5", 1e-12}, {"n", false, "w4", 1e-10}, {"n", true, "w5", 1e-10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tag);
    const std::string p = c.Prefix;
    const std::string tag = c.Tag;
    const bool weighted = tag[0] == 'w';
    const std::string pre = weighted ? "w" : "";
    const std::string num = weighted ? tag.substr(1) : tag;
    PutSweep(store_, kStdShort, 0, 0, t_[p + "S"]);
    PutSweep(store_, kStdOpen, 0, 0, t_[p + "O"]);
    PutSweep(store_, kStdLoad, 0, 0, t_[p + "L"]);
    PutSweep(store_, kStdLoad2, 0, 0, t_[p + "L2"]);
    if (c.Open2) PutSweep(store_, kStdOpen2, 0, 0, t_[p + "O2"]);
    store_.UseModuleStandards = true;
    store_.ComputeCorrection(0, 0, kCalSOLT1);
    ExpectOnePort(0, pre + "er" + num, pre + "ed" + num, pre + "es" + num, c.Tol);
  }
}

// F2ST against TwelveTerm(n_thrus=1) with the non-ideal, non-reciprocal
// thru as its ideal, with either port given as receiver.
TEST_F(CalKindsScikitTest, F2STMatchesTwelveTerm) {
  AddDataKit();
  Load("refs_twoport.csv");
  KitReflections("_p1", false);
  KitReflections("_p2", true);
  KitThru("");
  for (const auto& [r, s] : {std::pair<int32_t, int32_t>{5, 2}, {2, 5}}) {
    SCOPED_TRACE(r);
    PutOnePort(2, "_p1");
    PutOnePort(5, "_p2");
    PutThru(5, 2, "fwd_mT", "fwd_mR");
    PutThru(2, 5, "rev_mT", "rev_mR");
    store_.ComputeCorrection(r, s, kCalF2ST);
    ExpectTwoPort(5, 2, kCalF2ST, "mag_fwd_et", "fwd_el");
    ExpectTwoPort(2, 5, kCalF2ST, "mag_rev_et", "rev_el");
    EXPECT_EQ(store_.CalType[2][2], kCalSOLT1);
    EXPECT_EQ(store_.CalType[5][5], kCalSOLT1);
  }
}

// F1ST against TwoPortOnePath for a matched thru; a mismatched thru
// against the numpy transcription (only the thru's S21 is used).
TEST_F(CalKindsScikitTest, F1STMatchesTwoPortOnePathForAMatchedThru) {
  AddDataKit();
  Load("refs_onepath.csv");
  KitReflections("", false);
  const std::vector<TComplex> zero(t_.Count());
  SetThru(t_.FreqHz, zero, t_["t21"], t_["t12"], zero);
  PutOnePort(0, "");
  PutThru(1, 0, "matched_mT", "matched_mR");
  store_.ComputeCorrection(1, 0, kCalF1ST);
  ExpectTwoPort(1, 0, kCalF1ST, "mag_matched_et", "");

  KitThru("mm_");
  PutOnePort(0, "");
  PutThru(1, 0, "mm_mT", "mm_mR");
  store_.ComputeCorrection(1, 0, kCalF1ST);
  ExpectTwoPort(1, 0, kCalF1ST, "mag_mm_et", "");
}

// RESPO/RESPS with Load and the Short-Open kind against OnePort on data
// whose omitted term is 0; the plain responses and RESST against
// Normalization.
TEST_F(CalKindsScikitTest, ResponsesMatchOnePortAndNormalization) {
  AddDataKit();
  Load("refs_response.csv");
  KitReflections("", false);
  const std::vector<TComplex> zero(t_.Count());
  SetThru(t_.FreqHz, zero, t_["t21"], t_["t21"], zero);
  struct Case {
    int32_t Kind;
    std::vector<std::pair<int32_t, const char*>> Sweeps;
    const char *T1, *T2, *T3;  // expected columns, null for 0
  };
  const Case cases[] = {
      {kCalRespOpen, {{kStdOpen, "z_mO"}, {kStdLoad, "z_mL"}}, "z_er", "z_ed", nullptr},
      {kCalRespShort, {{kStdShort, "z_mS"}, {kStdLoad, "z_mL"}}, "z_er", "z_ed", nullptr},
      {kCalShortOpen, {{kStdShort, "d_mS"}, {kStdOpen, "d_mO"}}, "d_er", nullptr, "d_es"},
      {kCalRespOpen, {{kStdOpen, "r_mO"}}, "r_er_open", nullptr, nullptr},
      {kCalRespShort, {{kStdShort, "r_mS"}}, "r_er_short", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T1);
    for (const auto& [k, col] : c.Sweeps) PutSweep(store_, k, 4, 4, t_[col]);
    store_.ComputeCorrection(4, 4, c.Kind);
    EXPECT_EQ(store_.CalType[4][4], c.Kind);
    for (size_t k = 0; k < t_.Count(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(NearRel(Point(4, 4, k).Term1, t_[c.T1][k], kTol));
      const TComplex t2 = c.T2 ? t_[c.T2][k] : TComplex{};
      const TComplex t3 = c.T3 ? t_[c.T3][k] : TComplex{};
      EXPECT_TRUE(NearRel(Point(4, 4, k).Term2, t2, kTol));
      EXPECT_TRUE(NearRel(Point(4, 4, k).Term3, t3, kTol));
    }
  }
  PutSweep(store_, kStdThru, 1, 0, t_["r_mT"]);
  store_.ComputeCorrection(1, 0, kCalRespThru);
  ExpectTwoPort(1, 0, kCalRespThru, "mag_r_et", "");
}

// MATH: F2ST of (0, 2), then F2ST between 1 and 2 derives (0, 1) and
// (1, 0); against TwelveTerm of the direct pair (0, 1).
TEST_F(CalKindsScikitTest, MathPairsMatchADirectF2ST) {
  AddDataKit();
  Load("refs_math.csv");
  KitReflections("_p1", false);
  KitReflections("_p2", true);
  KitThru("");
  PutOnePort(0, "_0");
  PutOnePort(1, "_1");
  PutOnePort(2, "_2");
  PutThru(2, 0, "fwd_mT_02", "fwd_mR_02");
  PutThru(0, 2, "rev_mT_02", "rev_mR_02");
  store_.ComputeCorrection(2, 0, kCalF2ST);
  ASSERT_EQ(store_.CalType[2][0], kCalF2ST);
  PutOnePort(1, "_1");
  PutOnePort(2, "_2");
  PutThru(2, 1, "fwd_mT_12", "fwd_mR_12");
  PutThru(1, 2, "rev_mT_12", "rev_mR_12");
  store_.ComputeCorrection(1, 2, kCalF2ST);
  ASSERT_EQ(store_.CalType[2][1], kCalF2ST);
  ExpectTwoPort(1, 0, kCalMATH, "mag_et_1from0", "el_1from0");
  ExpectTwoPort(0, 1, kCalMATH, "mag_et_0from1", "el_0from1");
}

// A built-in kit with offset lines on both ports.
TEST_F(CalKindsScikitTest, F2STWithABuiltInKitMatchesTwelveTerm) {
  Kits().SelectKit(21);
  Load("refs_builtin.csv");
  PutOnePort(0, "_p1");
  PutOnePort(1, "_p2");
  PutThru(1, 0, "fwd_mT", "fwd_mR");
  PutThru(0, 1, "rev_mT", "rev_mR");
  store_.ComputeCorrection(1, 0, kCalF2ST);
  ExpectTwoPort(1, 0, kCalF2ST, "mag_fwd_et", "fwd_el");
  ExpectTwoPort(0, 1, kCalF2ST, "mag_rev_et", "rev_el");
}

}  // namespace
}  // namespace ovra::test
