// The nine error-model routines: exact recovery from the forward models,
// the kit wiring (Hz, port flags, swapped thru) and the degenerate inputs.
#include <bit>
#include <cstdint>
#include <random>

#include "calibration/CalSolutions.h"
#include "calibration/CalSolutionsRefs.h"
#include "calkit/CalStdModels.h"
#include "core/NoData.h"

namespace ovra::test {
namespace {

constexpr uint64_t kDefaultQuietNaN = 0x7ff8000000000000ull;

bool IsDefaultNaN(double x) { return std::bit_cast<uint64_t>(x) == kDefaultQuietNaN; }
bool IsDefaultNaNPair(const TComplex& z) { return IsDefaultNaN(z.re) && IsDefaultNaN(z.im); }
// A value computed from a failed quotient's NaN: NaN in both parts, of
// either sign, since the processor passes on one operand's NaN and which
// one depends on how the compiler ordered the operands.
bool IsNaNPair(const TComplex& z) { return std::isnan(z.re) && std::isnan(z.im); }

TComplex Reflect(const TComplex& ed, const TComplex& er, const TComplex& es, const TComplex& g) {
  return ed + er * g / (TComplex{1.0} - es * g);
}

// Transmission tracking as the routines give it: real, non-negative or NaN.
::testing::AssertionResult IsMagnitude(const TComplex& et) {
  if (std::bit_cast<uint64_t>(et.im) != 0) return ::testing::AssertionFailure() << "imaginary part " << et.im;
  if (std::isnan(et.re) || et.re >= 0.0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "negative " << et.re;
}

class CalSolutionsTest : public CalDataKitTest {
 protected:
  void SetIdeal() {
    SetConstReflection(kSlotShort, false, {-1.0, 0.0});
    SetConstReflection(kSlotOpen, false, {1.0, 0.0});
    SetConstReflection(kSlotLoad, false, {0.0, 0.0});
    SetConstThru({}, {1.0}, {1.0}, {});
  }
  std::mt19937_64 rng_{20261212};
  TComplex Random(double scale) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {scale * u(rng_), scale * u(rng_)};
  }
};

TEST_F(CalSolutionsTest, IdealStandardsMeasuredIdeallyGiveNeutralTerms) {
  SetIdeal();
  TComplex er, ed, es;
  SolveOnePort(KitAt(1000.0), {0.0}, {1.0}, {-1.0}, er, ed, es);
  EXPECT_EQ(er, TComplex(1.0));
  EXPECT_EQ(ed, TComplex(0.0));
  EXPECT_EQ(es, TComplex(0.0));
}

TEST_F(CalSolutionsTest, WithoutKitModuleTheStandardsAreIdeal) {
  DestroyModule();
  TComplex er, ed, es, et, el;
  SolveOnePort(KitAt(1000.0, true), {0.0}, {1.0}, {-1.0}, er, ed, es);
  EXPECT_EQ(er, TComplex(1.0));
  EXPECT_EQ(ed, TComplex(0.0));
  EXPECT_EQ(es, TComplex(0.0));
  SolveThruResponse(KitAt(10.0), {0.5, 0.5}, et);
  EXPECT_DOUBLE_EQ(et.re, std::sqrt(0.5));
  SolveTwoPortThru(KitAt(10.0), {0.0}, {0.8}, {}, {1.0}, {}, {}, et, el);
  EXPECT_EQ(el, TComplex(0.0));
  EXPECT_EQ(et, TComplex(0.8));
}

// For random terms and distinct actual values every routine gives back the
// terms its model was generated with.
TEST_F(CalSolutionsTest, ReflectionRoutinesRecoverTheirModelsTerms) {
  for (int trial = 0; trial < 20; ++trial) {
    const TComplex gs = TComplex{-0.95, 0.0} + Random(0.1), go = TComplex{0.97, 0.0} + Random(0.1),
                   gl = Random(0.1);
    SetConstReflection(kSlotShort, false, gs);
    SetConstReflection(kSlotOpen, false, go);
    SetConstReflection(kSlotLoad, false, gl);
    const TComplex ed = Random(0.1), es = Random(0.2), er = TComplex{0.8, 0.0} + Random(0.2);
    TComplex oer, oed, oes;
    SolveOnePort(KitAt(500.0), Reflect(ed, er, es, gl), Reflect(ed, er, es, go), Reflect(ed, er, es, gs), oer, oed, oes);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
    EXPECT_TRUE(NearRel(oed, ed, 1e-12));
    EXPECT_TRUE(NearRel(oes, es, 1e-12));

    // Es = 0: the two-term routines.
    SolveOpenLoad(KitAt(500.0), Reflect(ed, er, {}, gl), Reflect(ed, er, {}, go), oer, oed);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
    EXPECT_TRUE(NearRel(oed, ed, 1e-12));
    SolveShortLoad(KitAt(500.0), Reflect(ed, er, {}, gl), Reflect(ed, er, {}, gs), oer, oed);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
    EXPECT_TRUE(NearRel(oed, ed, 1e-12));
    // Ed = 0: Short and Open.
    SolveShortOpen(KitAt(500.0), Reflect({}, er, es, go), Reflect({}, er, es, gs), oer, oes);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
    EXPECT_TRUE(NearRel(oes, es, 1e-12));
    // Ed = Es = 0: the responses.
    SolveOpenResponse(KitAt(500.0), er * go, oer);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
    SolveShortResponse(KitAt(500.0), er * gs, oer);
    EXPECT_TRUE(NearRel(oer, er, 1e-12));
  }
}

TEST_F(CalSolutionsTest, TransmissionRoutinesRecoverTheirModelsTerms) {
  for (int trial = 0; trial < 20; ++trial) {
    const TComplex t11 = Random(0.1), t21 = TComplex{0.9, 0.0} + Random(0.1), t12 = t21 + Random(0.05),
                   t22 = Random(0.1);
    SetConstThru(t11, t21, t12, t22);
    const TComplex ed = Random(0.1), es = Random(0.2), er = TComplex{0.8, 0.0} + Random(0.2);
    const TComplex el = Random(0.2), et = TComplex{0.7, 0.0} + Random(0.2);
    const TComplex det = t11 * t22 - t21 * t12;
    const TComplex one{1.0};
    const TComplex d = one - es * t11 - el * t22 + es * el * det;
    const TComplex mr = ed + er * (t11 - el * det) / d;
    const TComplex mt = et * t21 / d;
    TComplex oet, oel;
    SolveTwoPortThru(KitAt(500.0), mr, mt, {}, er, es, ed, oet, oel);
    EXPECT_TRUE(NearRel(oel, el, 1e-12));
    EXPECT_NEAR(oet.re, CAbs(et), 1e-12 * CAbs(et));
    EXPECT_TRUE(IsMagnitude(oet));
    // Isolation is subtracted from the reading.
    const TComplex ex = Random(0.01);
    SolveTwoPortThru(KitAt(500.0), mr, mt + ex, ex, er, es, ed, oet, oel);
    EXPECT_NEAR(oet.re, CAbs(et), 1e-12 * CAbs(et));

    // The ports of the thru exchanged: the same readings through the
    // thru seen from its other side.
    const TComplex dr = one - es * t22 - el * t11 + es * el * det;
    const TComplex mrr = ed + er * (t22 - el * det) / dr;
    const TComplex mtr = et * t12 / dr;
    SolveTwoPortThru(KitAt(500.0, true), mrr, mtr, {}, er, es, ed, oet, oel);
    EXPECT_TRUE(NearRel(oel, el, 1e-12));
    EXPECT_NEAR(oet.re, CAbs(et), 1e-12 * CAbs(et));

    // A matched thru in the one-path model: the reading at the source is
    // the thru terminated by the load match.
    SetConstThru({}, t21, t12, {});
    const TComplex g = t21 * t12 * el;
    const TComplex mre = Reflect(ed, er, es, g);
    const TComplex mte = et * t21 / (one - es * g);
    SolveEnhancedResponse(KitAt(500.0), es, ed, er, mte, mre, oet);
    EXPECT_NEAR(oet.re, CAbs(et), 1e-12 * CAbs(et));
    EXPECT_TRUE(IsMagnitude(oet));
    SolveThruResponse(KitAt(500.0), et * t21, oet);
    EXPECT_NEAR(oet.re, CAbs(et), 1e-12 * CAbs(et));
    EXPECT_TRUE(IsMagnitude(oet));
  }
}

TEST_F(CalSolutionsTest, FlushIdealThruFormulas) {
  SetIdeal();
  const TComplex ed{0.03, -0.01}, es{0.1, 0.05}, er{0.9, -0.2}, mr{0.2, 0.1}, mt{0.6, -0.3};
  TComplex et, el;
  SolveTwoPortThru(KitAt(100.0), mr, mt, {}, er, es, ed, et, el);
  const TComplex a = mr - ed;
  const TComplex want = a / (er + es * a);
  EXPECT_TRUE(NearRel(el, want, 1e-15));
  EXPECT_NEAR(et.re, CAbs(mt * (TComplex{1.0} - es * want)), 1e-15);
  EXPECT_EQ(et.im, 0.0);
}

TEST_F(CalSolutionsTest, TwoTermAndResponseSpecialCases) {
  SetConstReflection(kSlotShort, false, {-1.0, 0.0});
  SetConstReflection(kSlotOpen, false, {0.9, 0.2});
  SetConstReflection(kSlotLoad, false, {0.0, 0.0});
  TComplex er, ed;
  const TComplex ml{0.05, 0.02}, mo{0.7, -0.4};
  SolveOpenLoad(KitAt(10.0), ml, mo, er, ed);
  EXPECT_TRUE(NearRel(ed, ml, 1e-15));
  EXPECT_TRUE(NearRel(er, (mo - ml) / TComplex{0.9, 0.2}, 1e-15));

  SetConstReflection(kSlotOpen, false, {1.0, 0.0});
  SolveOpenResponse(KitAt(10.0), {0.5}, er);
  EXPECT_EQ(er, TComplex(0.5));

  // Enhanced response without source match equals the thru response.
  SetConstThru({}, {0.8, 0.1}, {0.8, 0.1}, {});
  TComplex et1, et2;
  SolveEnhancedResponse(KitAt(10.0), {}, {0.1, 0.1}, {0.7, 0.2}, {0.3, -0.2}, {0.4, 0.4}, et1);
  SolveThruResponse(KitAt(10.0), {0.3, -0.2}, et2);
  EXPECT_EQ(et1, et2);
}

// The routines ask the kit at the frequency in Hz: a data-based Short with
// distinct values at 999999999, 1000000000 and 1000000001 Hz.
TEST_F(CalSolutionsTest, KitIsAskedInHertz) {
  SetReflection(kSlotShort, false, {999999999.0, 1e9, 1000000001.0}, {{-0.5}, {-0.25}, {-0.125}});
  TComplex er;
  SolveShortResponse(KitAt(1000.0), {1.0}, er);
  EXPECT_EQ(er, TComplex(-4.0));
}

// The port flag selects the second-port data of data-based standards; the
// other routines always read the first port.
TEST_F(CalSolutionsTest, PortFlagSelectsSecondPortData) {
  const TComplex s1{-0.98, 0.05}, o1{0.96, -0.1}, l1{0.03, 0.01};
  const TComplex s2{-0.9, -0.2}, o2{0.85, 0.3}, l2{-0.04, 0.02};
  SetConstReflection(kSlotShort, false, s1);
  SetConstReflection(kSlotOpen, false, o1);
  SetConstReflection(kSlotLoad, false, l1);
  SetConstReflection(kSlotShort, true, s2);
  SetConstReflection(kSlotOpen, true, o2);
  SetConstReflection(kSlotLoad, true, l2);
  const TComplex ed{0.02, 0.03}, es{0.1, -0.1}, er{0.8, 0.3};
  TComplex oer, oed, oes;
  SolveOnePort(KitAt(100.0, true), Reflect(ed, er, es, l2), Reflect(ed, er, es, o2), Reflect(ed, er, es, s2), oer, oed, oes);
  EXPECT_TRUE(NearRel(oer, er, 1e-12));
  EXPECT_TRUE(NearRel(oed, ed, 1e-12));
  EXPECT_TRUE(NearRel(oes, es, 1e-12));
  SolveOnePort(KitAt(100.0), Reflect(ed, er, es, l2), Reflect(ed, er, es, o2), Reflect(ed, er, es, s2), oer, oed, oes);
  EXPECT_FALSE(NearRel(oer, er, 1e-3));
  SolveOpenResponse(KitAt(100.0), er * o1, oer);
  EXPECT_TRUE(NearRel(oer, er, 1e-15));
}

// Degenerate inputs: NaN + NaN j (the default quiet NaN) exactly where a
// quotient fails, finite values elsewhere, and nothing traps.
TEST_F(CalSolutionsTest, DegenerateInputsGiveNaNWhereTheQuotientFails) {
  SetIdeal();
  TComplex er, ed, es, et, el;
  // Equal Open and Short readings with Gl = 0: everything NaN.
  SolveOnePort(KitAt(100.0), {0.1, 0.0}, {0.5}, {0.5}, er, ed, es);
  EXPECT_TRUE(IsDefaultNaNPair(er));
  EXPECT_TRUE(IsDefaultNaNPair(ed));
  EXPECT_TRUE(IsDefaultNaNPair(es));
  SolveShortOpen(KitAt(100.0), {0.5}, {0.5}, er, es);
  EXPECT_TRUE(IsNaNPair(er));  // computed from es
  EXPECT_TRUE(IsDefaultNaNPair(es));

  // ... with Gl = 0.05 the directivity stays finite.
  SetConstReflection(kSlotLoad, false, {0.05});
  SolveOnePort(KitAt(100.0), {0.0, 0.1}, {0.5}, {0.5}, er, ed, es);
  EXPECT_TRUE(NearRel(ed, {0.5}, 1e-15));
  EXPECT_TRUE(IsDefaultNaNPair(er));
  EXPECT_TRUE(IsDefaultNaNPair(es));

  // Equal actual Open and Load.
  SetConstReflection(kSlotLoad, false, {1.0});
  SolveOpenLoad(KitAt(100.0), {0.1}, {0.9}, er, ed);
  EXPECT_TRUE(IsNaNPair(er));  // computed from ed
  EXPECT_TRUE(IsDefaultNaNPair(ed));

  // An actual Open of 0.
  SetConstReflection(kSlotLoad, false, {0.05});
  SetConstReflection(kSlotOpen, false, {0.0});
  SolveOpenResponse(KitAt(100.0), {0.5}, er);
  EXPECT_TRUE(IsDefaultNaNPair(er));
  SolveShortOpen(KitAt(100.0), {0.5}, {-0.5}, er, es);
  EXPECT_TRUE(IsDefaultNaNPair(er));
  EXPECT_TRUE(IsDefaultNaNPair(es));
  SolveOpenLoad(KitAt(100.0), {0.1}, {0.9}, er, ed);
  EXPECT_TRUE(IsDefaultNaNPair(er));
  EXPECT_FALSE(std::isnan(ed.re) || std::isnan(ed.im));
  SolveOnePort(KitAt(100.0), {0.1}, {0.9}, {-0.8}, er, ed, es);
  EXPECT_TRUE(IsDefaultNaNPair(er));
  EXPECT_TRUE(IsDefaultNaNPair(es));
  EXPECT_TRUE(NearRel(ed, {0.9}, 1e-15));

  // A reflection tracking of 0 and a thru of 0.
  SetIdeal();
  SolveEnhancedResponse(KitAt(100.0), {0.1}, {0.0}, {0.0}, {0.5}, {0.2}, et);
  EXPECT_TRUE(std::isnan(et.re));
  EXPECT_TRUE(IsMagnitude(et));
  SetConstThru({}, {}, {}, {});
  SolveThruResponse(KitAt(100.0), {0.5}, et);
  EXPECT_TRUE(std::isnan(et.re));
  EXPECT_TRUE(IsMagnitude(et));
  SolveEnhancedResponse(KitAt(100.0), {0.1}, {0.0}, {0.9}, {0.5}, {0.2}, et);
  EXPECT_TRUE(std::isnan(et.re));
  EXPECT_TRUE(IsMagnitude(et));
  SolveTwoPortThru(KitAt(100.0), {0.2}, {0.5}, {}, {0.9}, {0.1}, {0.0}, et, el);
  EXPECT_TRUE(std::isnan(et.re));
  EXPECT_TRUE(IsMagnitude(et));
  EXPECT_TRUE(IsDefaultNaNPair(el));

  // NaN readings propagate without a trap.
  const double nan = kNoData;
  SolveOnePort(KitAt(100.0), {nan, 0.0}, {1.0}, {-1.0}, er, ed, es);
  EXPECT_TRUE(std::isnan(ed.re));
}

}  // namespace
}  // namespace ovra::test
