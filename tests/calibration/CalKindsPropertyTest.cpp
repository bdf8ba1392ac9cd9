// Property suite over every calibration kind (the pattern of scikit-rf's
// calibration tests, with a tighter tolerance): random smooth error boxes
// that the kind's model describes and random non-ideal standards give raw
// readings; after ComputeCorrection a random device measured through the
// same boxes and corrected with the channel's formulas comes back to 1e-9.
// The terms saved to a calibration data block and to a .cal file and
// loaded again give the same correction.
#include <cstdint>
#include <string>

#include "calibration/CalKindsSupport.h"
#include "core/MemoryStream.h"
#include "support/TempDir.h"

namespace ovra::test {
namespace {

constexpr double kTol = 1e-9;
constexpr size_t kPoints = 41;
constexpr int kTrials = 4;

// What a kind's model describes.
struct TKindCase {
  const char* Name;
  int32_t Kind;
  bool Load;      // the one-port responses with a LOAD
  bool Module;    // SOLT1 over the module's five standards
  bool Ed, Es, El;  // terms present in the error boxes
};

class CalKindsPropertyTest : public CalKindsFixture {
 protected:
  void SetUp() override {
    CalKindsFixture::SetUp();
    AddDataKit();
    for (size_t k = 0; k < kPoints; ++k) f_.push_back(30.0 + 7.5 * static_cast<double>(k) * 20.0);
    for (double f : f_) hz_.push_back(f * 1e6);
  }

  // Random non-ideal standards: both ports' reflections and a thru.
  // A reciprocal thru for the kinds that use its forward transmission alone.
  void RandomKit(TRandomSmooth& rnd, bool reciprocal = false) {
    for (bool port2 : {false, true}) {
      g_[port2][0] = rnd.Smooth(f_, 0.05, {-0.97, 0.02});
      g_[port2][1] = rnd.Smooth(f_, 0.08, {0.95, -0.1});
      g_[port2][2] = rnd.Smooth(f_, 0.03);
      g_[port2][3] = rnd.Smooth(f_, 0.1, {0.4, 0.4});   // OPEN2
      g_[port2][4] = rnd.Smooth(f_, 0.05, {-0.3, 0.1});  // LOAD2
      SetReflection(kSlotShort, port2, hz_, g_[port2][0]);
      SetReflection(kSlotOpen, port2, hz_, g_[port2][1]);
      SetReflection(kSlotLoad, port2, hz_, g_[port2][2]);
      SetReflection(kSlotOpen2, port2, hz_, g_[port2][3]);
      SetReflection(kSlotLoad2, port2, hz_, g_[port2][4]);
    }
    t11_ = rnd.Smooth(f_, 0.06);
    t22_ = rnd.Smooth(f_, 0.06);
    t21_ = rnd.Smooth(f_, 0.1, {0.9, -0.1});
    t12_ = reciprocal ? t21_ : rnd.Smooth(f_, 0.1, {0.88, -0.12});
    SetThru(hz_, t11_, t21_, t12_, t22_);
  }

  // The actual reflection standard `slot` (0 S, 1 O, 2 L, 3 O2, 4 L2) of a
  // port as the computation picks it: second-port data when the port is the
  // higher one of the call.
  const std::vector<TComplex>& G(bool port2, int slot) const { return g_[port2][slot]; }

  void PutReflections(TCalibr& c, int32_t p, const TPortBox& b, bool port2, bool module) {
    const int32_t stds[] = {kStdShort, kStdOpen, kStdLoad, kStdOpen2, kStdLoad2};
    for (int slot = 0; slot < (module ? 5 : 3); ++slot) {
      std::vector<TComplex> v;
      for (size_t i = 0; i < kPoints; ++i) v.push_back(Reflect(b, i, G(port2, slot)[i]));
      PutSweep(c, stds[slot], p, p, v);
    }
  }
  // Thru readings of pair [r][s]; the thru's port 1 is the lower analyzer
  // port.
  void PutThru(TCalibr& c, int32_t r, int32_t s, const TPortBox& br, const TPortBox& bs) {
    std::vector<TComplex> mt, mr;
    for (size_t i = 0; i < kPoints; ++i) {
      TComplex a, b;
      if (s < r)
        TwoPortReadings(br, bs, i, t11_[i], t21_[i], t12_[i], t22_[i], a, b);
      else
        TwoPortReadings(br, bs, i, t22_[i], t12_[i], t21_[i], t11_[i], a, b);
      mr.push_back(a);
      mt.push_back(b);
    }
    PutSweep(c, kStdThru, r, s, mt);
    PutSweep(c, kStdThruMatch, r, s, mr);
  }

  // A random DUT through port p's box, corrected with pair [p][p].
  void CheckReflection(const TCalibr& c, int32_t p, const TPortBox& b, TRandomSmooth& rnd) {
    const std::vector<TComplex> dut = rnd.Smooth(f_, 0.6, {0.1, -0.1});
    for (size_t i = 0; i < kPoints; ++i) {
      const TComplex m = Reflect(b, i, dut[i]);
      const TComplex got = CorrectReflection(m, Terms(c.GetCalRange(p, p), f_[i]));
      EXPECT_TRUE(NearRel(got, dut[i], kTol)) << "point " << i;
    }
  }

  // A random DUT from source s to receiver r, unilateral in that direction
  // (so that the scalar corrections of the channel are exact), measured
  // through the boxes and corrected with the channel's formulas: |S21|.
  void CheckTransmission(const TCalibr& c, int32_t r, int32_t s, const TPortBox& br, const TPortBox& bs,
                         TRandomSmooth& rnd) {
    const std::vector<TComplex> s11 = rnd.Smooth(f_, 0.3), s22 = rnd.Smooth(f_, 0.3);
    const std::vector<TComplex> s21 = rnd.Smooth(f_, 0.5, {1.5, 0.5});
    const TCalRange* pair = c.GetCalRange(r, s);
    ASSERT_TRUE(pair);
    for (size_t i = 0; i < kPoints; ++i) {
      TComplex mr, mt, mrr, mtr;
      TwoPortReadings(br, bs, i, s11[i], s21[i], {}, s22[i], mr, mt);    // source s
      TwoPortReadings(bs, br, i, s22[i], {}, s21[i], s11[i], mrr, mtr);  // source r
      const TLookup src = Terms(c.GetCalRange(s, s), f_[i]);
      const TComplex sjj = CorrectReflection(mr, src);
      const TComplex sii = CorrectReflection(mrr, Terms(c.GetCalRange(r, r), f_[i]));
      const double got = CorrectTransmission(CAbs(mt), Terms(pair, f_[i]), pair->CalKind, sjj, sii, src.T3);
      EXPECT_NEAR(got, CAbs(s21[i]), kTol * CAbs(s21[i])) << "point " << i;
    }
  }

  // Every correction object of the store written as a block and read into
  // a new store, and the whole store through a .cal file: bit for bit the
  // same terms and kinds.
  void CheckSaved(TCalibr& c) {
    TCalibr viaBlocks;
    TCalibr viaFile;
    TempDir dir;
    const TCalSaveResult saved = c.SaveToFile(dir.File("props.cal"));
    EXPECT_TRUE(saved.Saved);
    const TCalLoadResult loaded = viaFile.LoadFromFile(dir.File("props.cal"));
    EXPECT_EQ(loaded.Rejected, 0);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        const TCalRange* a = c.GetCalRange(i, j);
        if (!a) continue;
        SCOPED_TRACE(i * 16 + j);
        TMemoryStream s;
        ASSERT_TRUE(c.WritePairBlock(i, j, s));
        ASSERT_TRUE(viaBlocks.ReadPairBlock(i, j, 2, s));
        for (const TCalibr* other : {&viaBlocks, &viaFile}) {
          const TCalRange* b = other->GetCalRange(i, j);
          ASSERT_TRUE(b);
          EXPECT_EQ(other->CalType[i][j], c.CalType[i][j]);
          EXPECT_EQ(b->CalKind, a->CalKind);
          ASSERT_EQ(b->Count(), a->Count());
          for (size_t k = 0; k < a->Points.Count(); ++k) {
            EXPECT_EQ(b->Points[k].Frequency, a->Points[k].Frequency);
            EXPECT_EQ(b->Points[k].Term1, a->Points[k].Term1);
            EXPECT_EQ(b->Points[k].Term2, a->Points[k].Term2);
            EXPECT_EQ(b->Points[k].Term3, a->Points[k].Term3);
          }
        }
      }
  }

  std::vector<double> f_, hz_;
  std::vector<TComplex> g_[2][5];
  std::vector<TComplex> t11_, t21_, t12_, t22_;
};

TEST_F(CalKindsPropertyTest, OnePortKindsRecoverTheDevice) {
  const TKindCase cases[] = {
      {"RESPO", kCalRespOpen, false, false, false, false, true},
      {"RESPO with LOAD", kCalRespOpen, true, false, true, false, true},
      {"RESPS", kCalRespShort, false, false, false, false, true},
      {"RESPS with LOAD", kCalRespShort, true, false, true, false, true},
      {"short-open", kCalShortOpen, false, false, false, true, true},
      {"SOLT1", kCalSOLT1, true, false, true, true, true},
      {"SOLT1 over module standards", kCalSOLT1, true, true, true, true, true},
  };
  TRandomSmooth rnd(0x5eed);
  for (const TKindCase& kc : cases) {
    for (int trial = 0; trial < kTrials; ++trial) {
      // (r, s): port s alone, or s as the higher port of the call.
      for (auto [r, s] : {std::pair<int32_t, int32_t>{1, 1}, {0, 2}}) {
        SCOPED_TRACE(std::string(kc.Name) + " trial " + std::to_string(trial) + " port " + std::to_string(s));
        RandomKit(rnd);
        TCalibr c;
        c.Frequencies = f_;
        const TPortBox b = rnd.Port(f_, kc.Ed, kc.Es, kc.El);
        // Only the full one-port kind asks the kit for second-port data.
        const bool port2 = r < s && kc.Kind == kCalSOLT1;
        PutReflections(c, s, b, port2, kc.Module);
        if (!kc.Load) c.StdData[kStdLoad][s][s].clear();
        if (kc.Kind == kCalRespOpen) c.StdData[kStdShort][s][s].clear();
        if (kc.Kind == kCalRespShort) c.StdData[kStdOpen][s][s].clear();
        c.UseModuleStandards = kc.Module;
        c.ComputeCorrection(r, s, kc.Kind);
        ASSERT_EQ(c.CalType[s][s], kc.Kind);
        for (size_t i = 0; i < kPoints; ++i) {
          const TCalPoint& p = c.CalRange[s][s]->Points[i];
          EXPECT_TRUE(NearRel(p.Term1, b.Er(i), kTol));
          EXPECT_TRUE(NearRel(p.Term2, b.Ed[i], kTol));
          EXPECT_TRUE(NearRel(p.Term3, b.Es[i], kTol));
        }
        CheckReflection(c, s, b, rnd);
        CheckSaved(c);
      }
    }
  }
}

TEST_F(CalKindsPropertyTest, TwoPortKindsRecoverTheDevice) {
  // RESST: no mismatch terms; F1ST: a matched receiver; F2ST: everything.
  const TKindCase cases[] = {
      {"RESST", kCalRespThru, false, false, true, false, false},
      {"F1ST", kCalF1ST, false, false, true, true, false},
      {"F2ST", kCalF2ST, false, false, true, true, true},
  };
  TRandomSmooth rnd(0xca1);
  for (const TKindCase& kc : cases) {
    for (int trial = 0; trial < kTrials; ++trial) {
      for (auto [r, s] : {std::pair<int32_t, int32_t>{1, 0}, {0, 2}}) {
        SCOPED_TRACE(std::string(kc.Name) + " trial " + std::to_string(trial) + " r " + std::to_string(r));
        RandomKit(rnd, kc.Kind != kCalF2ST);
        TCalibr c;
        c.Frequencies = f_;
        const TPortBox br = rnd.Port(f_, kc.Ed, kc.Es, kc.El), bs = rnd.Port(f_, kc.Ed, kc.Es, kc.El);
        if (kc.Kind != kCalRespThru) PutReflections(c, s, bs, r < s, false);
        if (kc.Kind == kCalF2ST) PutReflections(c, r, br, s < r, false);
        PutThru(c, r, s, br, bs);
        if (kc.Kind == kCalF2ST) PutThru(c, s, r, bs, br);
        c.ComputeCorrection(r, s, kc.Kind);
        ASSERT_EQ(c.CalType[r][s], kc.Kind);
        for (size_t i = 0; i < kPoints; ++i) {
          const TCalPoint& p = c.CalRange[r][s]->Points[i];
          EXPECT_NEAR(p.Term1.re, CAbs(bs.T[i] * br.R[i]), kTol);
          EXPECT_EQ(p.Term1.im, 0.0);
          EXPECT_TRUE(NearRel(p.Term2, kc.Kind == kCalF2ST ? br.El[i] : TComplex{}, kTol));
        }
        CheckTransmission(c, r, s, br, bs, rnd);
        if (kc.Kind == kCalF2ST) CheckTransmission(c, s, r, bs, br, rnd);
        CheckSaved(c);
      }
    }
  }
}

// MATH: F2ST of (0, 2) and (1, 2) derive (0, 1) and (1, 0); a device
// between 0 and 1 is corrected through the derived pairs.
TEST_F(CalKindsPropertyTest, MathPairsRecoverTheDevice) {
  TRandomSmooth rnd(0x3a7);
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    RandomKit(rnd);
    // Ports 0 and 1 are the lower port of their F2ST with 2: both see the
    // kit's first-port standards.
    TCalibr c;
    c.Frequencies = f_;
    const TPortBox b[3] = {rnd.Port(f_), rnd.Port(f_), rnd.Port(f_)};
    for (int32_t p : {0, 1}) {
      PutReflections(c, p, b[p], false, false);
      PutReflections(c, 2, b[2], true, false);
      PutThru(c, 2, p, b[2], b[p]);
      PutThru(c, p, 2, b[p], b[2]);
      c.ComputeCorrection(p, 2, kCalF2ST);
    }
    ASSERT_EQ(c.CalType[0][1], kCalMATH);
    ASSERT_EQ(c.CalType[1][0], kCalMATH);
    for (size_t i = 0; i < kPoints; ++i) {
      EXPECT_NEAR(CAbs(c.CalRange[1][0]->Points[i].Term1), CAbs(b[0].T[i] * b[1].R[i]), kTol);
      EXPECT_TRUE(NearRel(c.CalRange[1][0]->Points[i].Term2, b[1].El[i], kTol));
    }
    // The one-port pairs of 0 and 1 hold SOLT1 terms of the first port's
    // standards; the derived pairs correct a device between them.
    CheckTransmission(c, 1, 0, b[1], b[0], rnd);
    CheckTransmission(c, 0, 1, b[0], b[1], rnd);
    CheckSaved(c);
  }
}

}  // namespace
}  // namespace ovra::test
