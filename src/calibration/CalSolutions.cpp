#include "calibration/CalSolutions.h"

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

void SolveOnePort(bool secondPort, const TComplex& mL, const TComplex& mO, const TComplex& mS, double freqMHz,
                  TComplex& er, TComplex& ed, TComplex& es) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  const TComplex gs = Short(kit, secondPort, hz);
  const TComplex go = Open(kit, secondPort, hz);
  const TComplex gl = Load(kit, secondPort, hz);

  const TComplex n = mL * mO * gs * go - mL * mS * gs * go - mL * mO * gl * gs + mL * mS * gl * go -
                     mO * mS * gl * go + mO * mS * gl * gs;
  const TComplex d =
      mL * gl * go - mL * gl * gs + mO * gs * go - mS * gs * go - mO * gl * go + mS * gl * gs;
  ed = n / d;
  er = ((go - gs) * (mS - ed) * (mO - ed)) / (gs * go * (mO - mS));
  es = kOne / go - er / (mO - ed);
}

void SolveOpenLoad(const TComplex& mL, const TComplex& mO, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  const TComplex go = Open(kit, false, hz);
  const TComplex gl = Load(kit, false, hz);
  SolveTwoTerm(mL, mO, go, gl, er, ed);
}

void SolveShortLoad(const TComplex& mL, const TComplex& mS, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  const TComplex gs = Short(kit, false, hz);
  const TComplex gl = Load(kit, false, hz);
  SolveTwoTerm(mL, mS, gs, gl, er, ed);
}

void SolveShortOpen(const TComplex& mO, const TComplex& mS, double freqMHz, TComplex& er, TComplex& es) {
  const double hz = freqMHz * kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  const TComplex gs = Short(kit, false, hz);
  const TComplex go = Open(kit, false, hz);
  es = (mO * gs - mS * go) / (gs * go * (mO - mS));
  er = mO * (kOne - go * es) / go;
}

void SolveOpenResponse(const TComplex& mO, double freqMHz, TComplex& er) {
  const TComplex go = Open(SelectedCalKit(), false, freqMHz * kHzPerMHz);
  er = mO / go;
}

void SolveShortResponse(const TComplex& mS, double freqMHz, TComplex& er) {
  const TComplex gs = Short(SelectedCalKit(), false, freqMHz * kHzPerMHz);
  er = mS / gs;
}

void SolveThruResponse(const TComplex& mT, double freqMHz, TComplex& et) {
  const TComplex t = Thru(SelectedCalKit(), freqMHz * kHzPerMHz);
  et = Magnitude(mT / t);
}

void SolveEnhancedResponse(const TComplex& es, const TComplex& ed, const TComplex& er, const TComplex& mT,
                           const TComplex& mR, double freqMHz, TComplex& et) {
  const TComplex t = Thru(SelectedCalKit(), freqMHz * kHzPerMHz);
  et = Magnitude((mT / (kOne + (es * (mR - ed)) / er)) / t);
}

void SolveTwoPortThru(bool swapPorts, const TComplex& mR, const TComplex& mT, const TComplex& ex, const TComplex& er,
                      const TComplex& es, const TComplex& ed, double freqMHz, TComplex& et, TComplex& el) {
  TComplex t11, t21, t12, t22;
  ThruMatrix(SelectedCalKit(), swapPorts, freqMHz * kHzPerMHz, t11, t21, t12, t22);
  const TComplex a = mR - ed;
  el = (a * (kOne - es * t11) - t11 * er) /
       (er * (t21 * t12 - t11 * t22) - ((t11 * t22 * es - t21 * t12 * es) - t22) * a);
  et = Magnitude(((mT - ex) * ((kOne - es * t11) - el * t22 - es * el * t21 * t12 + es * el * t11 * t22)) / t21);
}
