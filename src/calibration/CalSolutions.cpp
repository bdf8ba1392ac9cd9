#include "calibration/CalSolutions.h"

#include <vector>

#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"

namespace {

constexpr double kHzPerMHz = 1000000.0;
const TComplex kOne{1.0, 0.0};

// The kit's standards, or the ideal ones without a kit. A kit lacking the
// four basic slots counts as no kit.
inline bool UsableKit(const TCalKit* kit) { return kit && kit->Count() > kSlotThru; }

TComplex Short(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? ShortGamma(*kit, secondPort, hz) : TComplex{-1.0, 0.0};
}
TComplex Open(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? OpenGamma(*kit, secondPort, hz) : kOne;
}
TComplex Load(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? LoadGamma(*kit, secondPort, hz) : TComplex{};
}
TComplex Thru(const TCalKit* kit, double hz) { return UsableKit(kit) ? ThruParameter(*kit, false, hz) : kOne; }
void ThruMatrix(const TCalKit* kit, bool swapPorts, double hz, TComplex& t11, TComplex& t21, TComplex& t12,
                TComplex& t22) {
  if (UsableKit(kit)) {
    ThruSMatrix(*kit, swapPorts, hz, t11, t21, t12, t22);
    return;
  }
  t11 = TComplex{};
  t21 = kOne;
  t12 = kOne;
  t22 = TComplex{};
}

// A transmission tracking as stored: the magnitude, imaginary part 0.
inline TComplex Magnitude(const TComplex& z) { return TComplex{CAbs(z), 0.0}; }

// Ed and Er of the two-term model m = Ed + Er G from a reflection standard
// (measured m1, actual g1) and the Load (mL, gl).
inline void SolveTwoTerm(const TComplex& mL, const TComplex& m1, const TComplex& g1, const TComplex& gl,
                         TComplex& er, TComplex& ed) {
  ed = (mL * g1 - m1 * gl) / (g1 - gl);
  er = (m1 - ed) / g1;
}

}  // namespace

const TCalKit* SelectedCalKit() {
  if (!CalKitsModule || !CalKitsModule->Kits) return nullptr;
  return CalKitsModule->Kits->ActiveKit();
}

void StandardValues(bool secondPort, const double* freqMHz, std::size_t n, TKitModelValues* out) {
  const TCalKit* kit = SelectedCalKit();
  if (!UsableKit(kit)) {
    TKitModelValues ideal;
    ideal.Short = TComplex{-1.0, 0.0};
    ideal.Open = kOne;
    ideal.Load = TComplex{};
    ThruMatrix(nullptr, secondPort, 0.0, ideal.Thru11, ideal.Thru21, ideal.Thru12, ideal.Thru22);
    for (std::size_t i = 0; i < n; ++i) out[i] = ideal;
    return;
  }
  std::vector<double> hz(n);
  for (std::size_t i = 0; i < n; ++i) hz[i] = freqMHz[i] * kHzPerMHz;
  KitModels(*kit, secondPort, hz.data(), n, out);
}

// --- The routines at one frequency: the standards they read, then their
// twins with the values given.

void SolveOnePort(bool secondPort, const TComplex& mL, const TComplex& mO, const TComplex& mS, double freqMHz,
                  TComplex& er, TComplex& ed, TComplex& es) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = Short(kit, secondPort, hz);
  g.Open = Open(kit, secondPort, hz);
  g.Load = Load(kit, secondPort, hz);
  SolveOnePort(g, mL, mO, mS, er, ed, es);
}

void SolveOpenLoad(const TComplex& mL, const TComplex& mO, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Open = Open(kit, false, hz);
  g.Load = Load(kit, false, hz);
  SolveOpenLoad(g, mL, mO, er, ed);
}

void SolveShortLoad(const TComplex& mL, const TComplex& mS, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = Short(kit, false, hz);
  g.Load = Load(kit, false, hz);
  SolveShortLoad(g, mL, mS, er, ed);
}

void SolveShortOpen(const TComplex& mO, const TComplex& mS, double freqMHz, TComplex& er, TComplex& es) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = Short(kit, false, hz);
  g.Open = Open(kit, false, hz);
  SolveShortOpen(g, mO, mS, er, es);
}

void SolveOpenResponse(const TComplex& mO, double freqMHz, TComplex& er) {
  TKitModelValues g;
  g.Open = Open(SelectedCalKit(), false, freqMHz * kHzPerMHz);
  SolveOpenResponse(g, mO, er);
}

void SolveShortResponse(const TComplex& mS, double freqMHz, TComplex& er) {
  TKitModelValues g;
  g.Short = Short(SelectedCalKit(), false, freqMHz * kHzPerMHz);
  SolveShortResponse(g, mS, er);
}

void SolveThruResponse(const TComplex& mT, double freqMHz, TComplex& et) {
  TKitModelValues g;
  g.Thru21 = Thru(SelectedCalKit(), freqMHz * kHzPerMHz);
  SolveThruResponse(g, mT, et);
}

void SolveEnhancedResponse(const TComplex& es, const TComplex& ed, const TComplex& er, const TComplex& mT,
                           const TComplex& mR, double freqMHz, TComplex& et) {
  TKitModelValues g;
  g.Thru21 = Thru(SelectedCalKit(), freqMHz * kHzPerMHz);
  SolveEnhancedResponse(g, es, ed, er, mT, mR, et);
}

void SolveTwoPortThru(bool swapPorts, const TComplex& mR, const TComplex& mT, const TComplex& ex, const TComplex& er,
                      const TComplex& es, const TComplex& ed, double freqMHz, TComplex& et, TComplex& el) {
  TKitModelValues g;
  ThruMatrix(SelectedCalKit(), swapPorts, freqMHz * kHzPerMHz, g.Thru11, g.Thru21, g.Thru12, g.Thru22);
  SolveTwoPortThru(g, mR, mT, ex, er, es, ed, et, el);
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
  et = Magnitude((mT / (kOne + (es * (mR - ed)) / er)) / g.Thru21);
}

void SolveTwoPortThru(const TKitModelValues& g, const TComplex& mR, const TComplex& mT, const TComplex& ex,
                      const TComplex& er, const TComplex& es, const TComplex& ed, TComplex& et, TComplex& el) {
  const TComplex& t11 = g.Thru11;
  const TComplex& t21 = g.Thru21;
  const TComplex& t12 = g.Thru12;
  const TComplex& t22 = g.Thru22;
  const TComplex a = mR - ed;
  el = (a * (kOne - es * t11) - t11 * er) /
       (er * (t21 * t12 - t11 * t22) - ((t11 * t22 * es - t21 * t12 * es) - t22) * a);
  et = Magnitude(((mT - ex) * ((kOne - es * t11) - el * t22 - es * el * t21 * t12 + es * el * t11 * t22)) / t21);
}
