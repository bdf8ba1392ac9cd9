// The terms ComputeCorrection writes are, bit for bit, what the solution
// routines give when the kit is asked at each point for that point's
// frequency alone (the per-point oracle of support/CalSolutionsOracle.h): every kind that reads the kit, both port flags,
// with the ideal standards of no kit, a kit of constant standards, lossy
// coaxial and waveguide offsets, and data-based standards that differ
// between the ports (a thru that is not reciprocal), over a frequency list
// of several blocks of the kit models' batch form, starting at 0 Hz.
#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "calibration/CalKindsSupport.h"
#include "calibration/CalSolutions.h"
#include "support/CalSolutionsOracle.h"

namespace ovra::test {
namespace {

using namespace oracle;

::testing::AssertionResult SameBits(const TComplex& a, const TComplex& b) {
  if (std::bit_cast<uint64_t>(a.re) == std::bit_cast<uint64_t>(b.re) &&
      std::bit_cast<uint64_t>(a.im) == std::bit_cast<uint64_t>(b.im))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.re << ", " << a.im << ") vs (" << b.re << ", " << b.im << ")";
}

// The expected terms of one point.
struct TTerms {
  TComplex T1{1.0}, T2, T3;
};

constexpr int32_t kPorts = 3;

class CalKindsKitValuesTest : public CalKindsFixture {
 protected:
  void SetUp() override {
    CalKindsFixture::SetUp();
    AddDataKit();
    ecal_ = Kits().Count() - 1;
    f_.push_back(0.0);
    for (int k = 0; k < 700; ++k) f_.push_back(0.3 + (9000.0 - 0.3) * k / 699.0);
    // Data on a coarser grid of its own, so that the kit interpolates.
    std::vector<double> dataHz, dataMHz;
    for (int k = 0; k < 40; ++k) {
      dataMHz.push_back(0.1 + 250.0 * k);
      dataHz.push_back(dataMHz.back() * 1e6);
    }
    for (bool port2 : {false, true}) {
      SetReflection(kSlotShort, port2, dataHz, rnd_.Smooth(dataMHz, 0.05, {-0.97, 0.02}));
      SetReflection(kSlotOpen, port2, dataHz, rnd_.Smooth(dataMHz, 0.08, {0.95, -0.1}));
      SetReflection(kSlotLoad, port2, dataHz, rnd_.Smooth(dataMHz, 0.03));
    }
    SetThru(dataHz, rnd_.Smooth(dataMHz, 0.06), rnd_.Smooth(dataMHz, 0.1, {0.9, -0.1}),
            rnd_.Smooth(dataMHz, 0.1, {0.88, -0.12}), rnd_.Smooth(dataMHz, 0.06));
  }

  // Every standard sweep of every pair, random readings around plausible
  // values (the terms need not describe a real analyzer to be compared).
  void Fill(TCalibr& c) {
    c.Frequencies = f_;
    for (int32_t p = 0; p < kPorts; ++p) {
      PutSweep(c, kStdShort, p, p, rnd_.Smooth(f_, 0.2, {-0.8, 0.1}));
      PutSweep(c, kStdOpen, p, p, rnd_.Smooth(f_, 0.2, {0.8, -0.1}));
      PutSweep(c, kStdLoad, p, p, rnd_.Smooth(f_, 0.1));
      for (int32_t q = 0; q < kPorts; ++q) {
        if (q == p) continue;
        PutSweep(c, kStdThru, p, q, rnd_.Smooth(f_, 0.2, {0.7, 0.3}));
        PutSweep(c, kStdThruMatch, p, q, rnd_.Smooth(f_, 0.1, {0.05, 0.0}));
      }
    }
  }

  // Pair (i, j) of c against expected(k) at every point.
  void Expect(const TCalibr& c, int32_t i, int32_t j, const std::function<TTerms(size_t)>& expected) {
    const TCalRange* r = c.GetCalRange(i, j);
    ASSERT_TRUE(r) << "pair " << i << j;
    ASSERT_EQ(r->Points.Count(), f_.size());
    for (size_t k = 0; k < f_.size(); ++k) {
      const TTerms e = expected(k);
      const TCalPoint& p = r->Points[k];
      ASSERT_TRUE(SameBits(p.Term1, e.T1)) << "pair " << i << j << ", term 1 at " << f_[k] << " MHz";
      ASSERT_TRUE(SameBits(p.Term2, e.T2)) << "pair " << i << j << ", term 2 at " << f_[k] << " MHz";
      ASSERT_TRUE(SameBits(p.Term3, e.T3)) << "pair " << i << j << ", term 3 at " << f_[k] << " MHz";
    }
  }

  // Selects kit `which`: a built-in index, -1 for none, or ecal_.
  void Select(int which) {
    if (which < 0) {
      Kits().ActiveKitIndex = -1;
      return;
    }
    Kits().SelectKit(which);
  }

  int WaveguideKit() {
    for (int k = 0; k < Kits().Count(); ++k)
      if (!Kit(k).Label.empty() && Kit(k).StdAt(kSlotShort).StdMedia == 1) return k;
    return -1;
  }

  std::vector<double> f_;
  int ecal_ = -1;
  TRandomSmooth rnd_{4242};
};

// The standard sweeps of a store as they were before the call, which
// releases them.
using TSweeps = decltype(TCalibr::StdData);

// One-port terms of port p with the port flag at point k of f.
TTerms OnePort(const TSweeps& s, const std::vector<double>& f, int32_t p, bool flag, size_t k) {
  TTerms t;
  SolveOnePort(flag, s[kStdLoad][p][p][k], s[kStdOpen][p][p][k], s[kStdShort][p][p][k], f[k], t.T1, t.T2, t.T3);
  return t;
}

TEST_F(CalKindsKitValuesTest, TermsEqualTheRoutinesAtEachPoint) {
  const int guide = WaveguideKit();
  ASSERT_GE(guide, 0);
  struct TKit {
    const char* Name;
    int Index;
  };
  const TKit kits[] = {{"no kit", -1},       {"ideal kit 0", 0},        {"kit 2, constant Load and Thru", 2},
                       {"kit 21, lossy coaxial", 21}, {"waveguide", guide}, {"data-based", ecal_}};
  using TCheck = std::function<void(const TSweeps& b, const TCalibr& after)>;
  struct TKind {
    const char* Name;
    int32_t R, S, Kind;
    TCheck Check;
  };
  // The response kinds at port p, the Load included.
  auto response = [&](bool open, int32_t p) -> TCheck {
    return [&, open, p](const TSweeps& b, const TCalibr& a) {
      Expect(a, p, p, [&](size_t k) {
        TTerms t;
        const TComplex& mL = b[kStdLoad][p][p][k];
        const TComplex& m = b[open ? kStdOpen : kStdShort][p][p][k];
        if (open) {
          SolveOpenResponse(m, f_[k], t.T1);
          SolveOpenLoad(mL, m, f_[k], t.T1, t.T2);
        } else {
          SolveShortResponse(m, f_[k], t.T1);
          SolveShortLoad(mL, m, f_[k], t.T1, t.T2);
        }
        return t;
      });
    };
  };
  const TKind kinds[] = {
      {"RESPO with Load", 1, 1, kCalRespOpen, response(true, 1)},
      {"RESPS with Load", 0, 0, kCalRespShort, response(false, 0)},
      {"Short and Open", 2, 2, kCalShortOpen,
       [&](const TSweeps& b, const TCalibr& a) {
         Expect(a, 2, 2, [&](size_t k) {
           TTerms t;
           SolveShortOpen(b[kStdOpen][2][2][k], b[kStdShort][2][2][k], f_[k], t.T1, t.T3);
           return t;
         });
       }},
      {"SOLT1, first port", 2, 1, kCalSOLT1,
       [&](const TSweeps& b, const TCalibr& a) { Expect(a, 1, 1, [&](size_t k) { return OnePort(b, f_, 1, false, k); }); }},
      {"SOLT1, second port", 0, 1, kCalSOLT1,
       [&](const TSweeps& b, const TCalibr& a) { Expect(a, 1, 1, [&](size_t k) { return OnePort(b, f_, 1, true, k); }); }},
      {"RESST", 2, 0, kCalRespThru,
       [&](const TSweeps& b, const TCalibr& a) {
         Expect(a, 2, 0, [&](size_t k) {
           TTerms t;
           SolveThruResponse(b[kStdThru][2][0][k], f_[k], t.T1);
           return t;
         });
       }},
      {"F1ST", 0, 2, kCalF1ST,
       [&](const TSweeps& b, const TCalibr& a) {
         Expect(a, 2, 2, [&](size_t k) { return OnePort(b, f_, 2, true, k); });
         Expect(a, 0, 2, [&](size_t k) {
           const TTerms s = OnePort(b, f_, 2, true, k);
           TTerms t;
           SolveEnhancedResponse(s.T3, s.T2, s.T1, b[kStdThru][0][2][k], b[kStdThruMatch][0][2][k],
                                 f_[k], t.T1);
           return t;
         });
       }},
      {"F2ST", 2, 1, kCalF2ST,
       [&](const TSweeps& b, const TCalibr& a) {
         Expect(a, 1, 1, [&](size_t k) { return OnePort(b, f_, 1, false, k); });
         Expect(a, 2, 2, [&](size_t k) { return OnePort(b, f_, 2, true, k); });
         // Pair [r][s] from the source port's terms, the thru exchanged
         // when the source is the higher port.
         auto thru = [&](int32_t r, int32_t s, size_t k) {
           const TTerms src = OnePort(b, f_, s, r < s, k);
           TTerms t;
           SolveTwoPortThru(r < s, b[kStdThruMatch][r][s][k], b[kStdThru][r][s][k], TComplex{},
                            src.T1, src.T3, src.T2, f_[k], t.T1, t.T2);
           return t;
         };
         Expect(a, 2, 1, [&](size_t k) { return thru(2, 1, k); });
         Expect(a, 1, 2, [&](size_t k) { return thru(1, 2, k); });
       }},
  };
  for (const TKit& kit : kits) {
    for (const TKind& kind : kinds) {
      SCOPED_TRACE(std::string(kit.Name) + ", " + kind.Name);
      Select(kit.Index);
      TCalibr store;
      Fill(store);
      const TSweeps before = store.StdData;
      store.ComputeCorrection(kind.R, kind.S, kind.Kind);
      const bool twoPort = kind.Kind == kCalRespThru || kind.Kind == kCalF1ST || kind.Kind == kCalF2ST;
      ASSERT_EQ(twoPort ? store.CalType[kind.R][kind.S] : store.CalType[kind.S][kind.S], kind.Kind);
      ASSERT_NO_FATAL_FAILURE(kind.Check(before, store));
    }
  }
}

}  // namespace
}  // namespace ovra::test
