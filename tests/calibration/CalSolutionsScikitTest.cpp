// The error-model routines against scikit-rf 0.15.4 on the data of
// tools/ref/gen_calibration_refs.py: the actual values of the standards are
// handed to the kit as data sets, so both sides use identical standards.
#include "calibration/CalSolutions.h"
#include "calibration/CalSolutionsRefs.h"

namespace ovra::test {
namespace {

// Relative tolerance for NearRel, which treats magnitudes below 0.01 as 0.01; the smallest
// absolute allowance is therefore 1e-14.
constexpr double kTol = 1e-12;

// Loads the reference standards into the selected kit, solves the error terms from the table's raw
// readings and compares them with the table's terms. The kit must be filled or selected before any
// solve, since KitAt reads whichever kit is selected. Tables and kit data are in Hz, while KitAt
// takes MHz.
class CalSolutionsScikitTest : public CalDataKitTest {
 protected:
  // The reflection standards of a table (g<S|O|L><suffix>) as kit data of
  // the first or the second port.
  void KitReflections(const TCalRefTable& t, const std::string& suffix, bool port2) {
    SetReflection(kSlotShort, port2, t.FreqHz, t["gS" + suffix]);
    SetReflection(kSlotOpen, port2, t.FreqHz, t["gO" + suffix]);
    SetReflection(kSlotLoad, port2, t.FreqHz, t["gL" + suffix]);
  }
  void KitThru(const TCalRefTable& t, const std::string& prefix) {
    // The prefix picks one of several thrus in a table: "mm_" reads mm_t11, mm_t21 and so on, an
    // empty prefix the plain names.
    SetThru(t.FreqHz, t[prefix + "t11"], t[prefix + "t21"], t[prefix + "t12"], t[prefix + "t22"]);
  }

  // Both ports' one-port terms and the two directions of the full two-port.
  void CheckTwoPort(const TCalRefTable& t, double tol) {
    for (std::size_t i = 0; i < t.Count(); ++i) {
      SCOPED_TRACE(i);
      TComplex er1, ed1, es1, er2, ed2, es2, et, el;
      // Readings go in as load, open, short. All arguments are TComplex, so a swapped pair would
      // still compile.
      SolveOnePort(KitAt(t.MHz(i)), t["mL_p1"][i], t["mO_p1"][i], t["mS_p1"][i], er1, ed1, es1);
      SolveOnePort(KitAt(t.MHz(i), true), t["mL_p2"][i], t["mO_p2"][i], t["mS_p2"][i], er2, ed2, es2);
      // The one-port terms solved above feed this step, so an error there shows up here too. The
      // order is er, es, ed, unlike SolveOnePort's er, ed, es.
      SolveTwoPortThru(KitAt(t.MHz(i)), t["fwd_mR"][i], t["fwd_mT"][i], {}, er1, es1, ed1, et, el);
      EXPECT_TRUE(NearRel(el, t["fwd_el"][i], tol));
      EXPECT_TRUE(NearRel(et, t["mag_fwd_et"][i], tol));
      // The reverse direction takes the second port's kit values together with the second port's
      // terms.
      SolveTwoPortThru(KitAt(t.MHz(i), true), t["rev_mR"][i], t["rev_mT"][i], {}, er2, es2, ed2, et, el);
      EXPECT_TRUE(NearRel(el, t["rev_el"][i], tol));
      EXPECT_TRUE(NearRel(et, t["mag_rev_et"][i], tol));
    }
  }
};

TEST_F(CalSolutionsScikitTest, OnePortMatchesOnePortAndApplyCal) {
  const TCalRefTable t = LoadCalRefs("refs_oneport.csv");
  // Stops a truncated or empty table from passing with few or no points compared.
  ASSERT_EQ(t.Count(), 21u);
  KitReflections(t, "_p1", false);
  KitReflections(t, "_p2", true);
  for (const auto& [tag, port2] : {std::pair<std::string, bool>{"_p1", false}, {"_p2", true}}) {
    for (std::size_t i = 0; i < t.Count(); ++i) {
      SCOPED_TRACE(tag + " point " + std::to_string(i));
      TComplex er, ed, es;
      SolveOnePort(KitAt(t.MHz(i), port2), t["mL" + tag][i], t["mO" + tag][i], t["mS" + tag][i], er, ed, es);
      EXPECT_TRUE(NearRel(er, t["er" + tag][i], kTol));
      EXPECT_TRUE(NearRel(ed, t["ed" + tag][i], kTol));
      EXPECT_TRUE(NearRel(es, t["es" + tag][i], kTol));
      // The channel's one-port correction.
      const TComplex m = t["dut_m" + tag][i];
      // Inverts m = ed + er * c / (1 - es * c). With ed = 0.1, er = 0.9, es = 0.1 and m = 1.1, m -
      // ed is 1.0 and c = 1.0 / (0.9 + 0.1) = 1.
      const TComplex c = (m - ed) / (er + es * (m - ed));
      EXPECT_TRUE(NearRel(c, t["dut_c" + tag][i], kTol));
    }
  }
}

TEST_F(CalSolutionsScikitTest, TwoTermAndShortOpenKindsMatchOnePortOnTheirData) {
  const TCalRefTable t = LoadCalRefs("refs_response.csv");
  KitReflections(t, "", false);
  // A thru without reflections, with the same transmission both ways.
  SetThru(t.FreqHz, std::vector<TComplex>(t.Count()), t["t21"], t["t21"], std::vector<TComplex>(t.Count()));
  for (std::size_t i = 0; i < t.Count(); ++i) {
    SCOPED_TRACE(i);
    TComplex er, ed, es, et;
    // These are reused by every solver below, so each result has to be checked before the next
    // call overwrites it.
    SolveOpenLoad(KitAt(t.MHz(i)), t["z_mL"][i], t["z_mO"][i], er, ed);
    EXPECT_TRUE(NearRel(er, t["z_er"][i], kTol));
    EXPECT_TRUE(NearRel(ed, t["z_ed"][i], kTol));
    SolveShortLoad(KitAt(t.MHz(i)), t["z_mL"][i], t["z_mS"][i], er, ed);
    EXPECT_TRUE(NearRel(er, t["z_er"][i], kTol));
    EXPECT_TRUE(NearRel(ed, t["z_ed"][i], kTol));
    // This pair of standards yields er and es, where the two pairs with a load yield er and ed;
    // hence its own d_ columns.
    SolveShortOpen(KitAt(t.MHz(i)), t["d_mO"][i], t["d_mS"][i], er, es);
    EXPECT_TRUE(NearRel(er, t["d_er"][i], kTol));
    EXPECT_TRUE(NearRel(es, t["d_es"][i], kTol));
    SolveOpenResponse(KitAt(t.MHz(i)), t["r_mO"][i], er);
    EXPECT_TRUE(NearRel(er, t["r_er_open"][i], kTol));
    SolveShortResponse(KitAt(t.MHz(i)), t["r_mS"][i], er);
    EXPECT_TRUE(NearRel(er, t["r_er_short"][i], kTol));
    SolveThruResponse(KitAt(t.MHz(i)), t["r_mT"][i], et);
    EXPECT_TRUE(NearRel(et, t["mag_r_et"][i], kTol));
  }
}

TEST_F(CalSolutionsScikitTest, FullTwoPortMatchesTwelveTerm) {
  const TCalRefTable t = LoadCalRefs("refs_twoport.csv");
  KitReflections(t, "_p1", false);
  KitReflections(t, "_p2", true);
  // The table has one unprefixed thru, which serves both directions; KitAt's port flag selects the
  // view.
  KitThru(t, "");
  CheckTwoPort(t, kTol);
}

TEST_F(CalSolutionsScikitTest, EnhancedResponseMatchesTwoPortOnePathForAMatchedThru) {
  const TCalRefTable t = LoadCalRefs("refs_onepath.csv");
  KitReflections(t, "", false);
  const std::vector<TComplex> zero(t.Count());
  // Zero reflections make the thru matched, the case in which the reference and this method should
  // agree.
  SetThru(t.FreqHz, zero, t["t21"], t["t12"], zero);
  for (std::size_t i = 0; i < t.Count(); ++i) {
    SCOPED_TRACE(i);
    TComplex er, ed, es, et;
    SolveOnePort(KitAt(t.MHz(i)), t["mL"][i], t["mO"][i], t["mS"][i], er, ed, es);
    // The order differs from SolveTwoPortThru: es, ed, er, and the transmission reading before the
    // reflection.
    SolveEnhancedResponse(KitAt(t.MHz(i)), es, ed, er, t["matched_mT"][i], t["matched_mR"][i], et);
    EXPECT_TRUE(NearRel(et, t["mag_matched_et"][i], kTol));
  }
  // A mismatched thru: only its S21 is used, as the transcription does.
  KitThru(t, "mm_");
  double worst = 0.0;
  for (std::size_t i = 0; i < t.Count(); ++i) {
    SCOPED_TRACE(i);
    TComplex er, ed, es, et;
    SolveOnePort(KitAt(t.MHz(i)), t["mL"][i], t["mO"][i], t["mS"][i], er, ed, es);
    SolveEnhancedResponse(KitAt(t.MHz(i)), es, ed, er, t["mm_mT"][i], t["mm_mR"][i], et);
    EXPECT_TRUE(NearRel(et, t["mag_mm_et"][i], kTol));
    // Keeps the largest deviation from the true tracking over all points; 1.002 against 1.0 counts
    // as 0.002.
    worst = std::max(worst, std::fabs(et.re / t["mag_true_et"][i].re - 1.0));
  }
  // One point more than 0.1 % off is enough. It shows that the thru is mismatched enough to
  // matter, so the agreement above does test the simplified formula.
  EXPECT_GT(worst, 1e-3);  // by design not the exact tracking
}

// A built-in model kit (21, with offset lines) on both ports.
TEST_F(CalSolutionsScikitTest, BuiltInKitMatchesTwelveTerm) {
  // The data kit from SetUp makes way for a built-in one. SetReflection and SetThru write through
  // kit_, which is that data kit, so they have no place in this test.
  Kits().RemoveECalKit();
  Kits().SelectKit(21);
  const TCalRefTable t = LoadCalRefs("refs_builtin.csv");
  // No standards are loaded from the table: the kit's own models must reproduce the terms, offset
  // lines included.
  CheckTwoPort(t, 1e-12);
}

}  // namespace
}  // namespace ovra::test
