/*
 * Turns raw readings of calibration standards at one frequency point into error terms by
 * closed-form inversion of the error models. StandardValues runs first and fills the actual values
 * for the whole frequency list, from the selected kit or as ideal constants; each Solve routine
 * then takes one entry of them. The enhanced and two-port thru routines need the one-port terms
 * solved beforehand. An output must not be the same object as an input, because several routines
 * still read inputs after writing their first output.
 */
#include "calibration/CalSolutions.h"

#include <vector>

#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"

namespace {

constexpr double kHzPerMHz = 1000000.0;
const TComplex kOne{1.0, 0.0};

// A kit lacking the four basic slots counts as no kit: the standards are
// then the ideal ones.
inline bool UsableKit(const TCalKit* kit) { return kit && kit->Count() > kSlotThru; }

// A transmission tracking as stored: the magnitude, imaginary part 0.
inline TComplex Magnitude(const TComplex& z) { return TComplex{CAbs(z), 0.0}; }

// Ed and Er of the two-term model m = Ed + Er G from a reflection standard
// (measured m1, actual g1) and the Load (mL, gl).
inline void SolveTwoTerm(const TComplex& mL, const TComplex& m1, const TComplex& g1, const TComplex& gl,
                         TComplex& er, TComplex& ed) {
  // Weighting each reading with the other standard's actual value cancels Er and leaves Ed, which
  // the next line needs. With g1 = 1, gl = 0, mL = 0.1 and m1 = 0.9 this gives ed = 0.1 and er =
  // 0.8.
  ed = (mL * g1 - m1 * gl) / (g1 - gl);
  er = (m1 - ed) / g1;
}

}  // namespace

const TCalKit* SelectedCalKit() {
  if (!CalKitsModule || !CalKitsModule->Kits) return nullptr;
  return CalKitsModule->Kits->ActiveKit();
}

void StandardValues(bool secondPort, const double* freqMHz, std::size_t n, TKitModelValues* out) {
  // The selection is looked up on each call, so a change of kit takes effect with the next list.
  const TCalKit* kit = SelectedCalKit();
  if (!UsableKit(kit)) {
    // Ideal standards and a flush thru, the same from either side.
    TKitModelValues ideal;
    ideal.Short = TComplex{-1.0, 0.0};
    ideal.Open = kOne;
    ideal.Load = TComplex{};
    ideal.Thru11 = TComplex{};
    ideal.Thru21 = kOne;
    ideal.Thru12 = kOne;
    ideal.Thru22 = TComplex{};
    for (std::size_t i = 0; i < n; ++i) out[i] = ideal;
    return;
  }
  std::vector<double> hz(n);
  for (std::size_t i = 0; i < n; ++i) hz[i] = freqMHz[i] * kHzPerMHz;
  KitModels(*kit, secondPort, hz.data(), n, out);
}

// --- The solutions.

void SolveOnePort(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, const TComplex& mS, TComplex& er,
                  TComplex& ed, TComplex& es) {
  const TComplex& gs = g.Short;
  const TComplex& go = g.Open;
  const TComplex& gl = g.Load;
  const TComplex n = mL * mO * gs * go - mL * mS * gs * go - mL * mO * gl * gs + mL * mS * gl * go -
                     mO * mS * gl * go + mO * mS * gl * gs;
  const TComplex d =
      mL * gl * go - mL * gl * gs + mO * gs * go - mS * gs * go - mO * gl * go + mS * gl * gs;
  // Ed comes from solving the three readings as linear equations; er and es build on it, in this
  // order. Ideal standards with mL = 0.1, mO = 1.1 and mS = -0.5 give ed = 0.1, er = 0.75 and es =
  // 0.25.
  ed = n / d;
  er = ((go - gs) * (mS - ed) * (mO - ed)) / (gs * go * (mO - mS));
  es = kOne / go - er / (mO - ed);
}

void SolveOpenLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, TComplex& er, TComplex& ed) {
  SolveTwoTerm(mL, mO, g.Open, g.Load, er, ed);
}

void SolveShortLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mS, TComplex& er, TComplex& ed) {
  SolveTwoTerm(mL, mS, g.Short, g.Load, er, ed);
}

void SolveShortOpen(const TKitModelValues& g, const TComplex& mO, const TComplex& mS, TComplex& er, TComplex& es) {
  const TComplex& gs = g.Short;
  const TComplex& go = g.Open;
  es = (mO * gs - mS * go) / (gs * go * (mO - mS));
  er = mO * (kOne - go * es) / go;
}

void SolveOpenResponse(const TKitModelValues& g, const TComplex& mO, TComplex& er) { er = mO / g.Open; }

void SolveShortResponse(const TKitModelValues& g, const TComplex& mS, TComplex& er) { er = mS / g.Short; }

void SolveThruResponse(const TKitModelValues& g, const TComplex& mT, TComplex& et) { et = Magnitude(mT / g.Thru21); }

void SolveEnhancedResponse(const TKitModelValues& g, const TComplex& es, const TComplex& ed, const TComplex& er,
                           const TComplex& mT, const TComplex& mR, TComplex& et) {
  // With a flush thru the divisor equals 1 / (1 - Es El), so the mismatch between source and load
  // drops out without El being known. Isolation is not subtracted here.
  et = Magnitude((mT / (kOne + (es * (mR - ed)) / er)) / g.Thru21);
}

void SolveTwoPortThru(const TKitModelValues& g, const TComplex& mR, const TComplex& mT, const TComplex& ex,
                      const TComplex& er, const TComplex& es, const TComplex& ed, TComplex& et, TComplex& el) {
  const TComplex& t11 = g.Thru11;
  const TComplex& t21 = g.Thru21;
  const TComplex& t12 = g.Thru12;
  const TComplex& t22 = g.Thru22;
  const TComplex a = mR - ed;
  // El must be found first, as et uses it. For a flush thru this reduces to a / (Er + Es a): a =
  // 0.5, Er = 0.9 and Es = 0.2 give 0.5.
  el = (a * (kOne - es * t11) - t11 * er) /
       (er * (t21 * t12 - t11 * t22) - ((t11 * t22 * es - t21 * t12 * es) - t22) * a);
  et = Magnitude(((mT - ex) * ((kOne - es * t11) - el * t22 - es * el * t21 * t12 + es * el * t11 * t22)) / t21);
}
