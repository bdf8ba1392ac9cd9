#pragma once
// The error-model routines at one frequency point, the way a calibration
// computed them before the kit was evaluated for the whole frequency list
// at once: each asks the selected kit for the actual values of its
// standards at that one frequency (in Hz, through the kit's single-point
// models; ideal standards without a usable kit) and hands them to the
// product's routine that takes the values. The tests compare what the
// product computes from its batch evaluation with these, bit for bit.
//
// Only the tests use this; the product computes through StandardValues and
// the routines of calibration/CalSolutions.h that take the values.
#include "calibration/CalSolutions.h"
#include "calkit/CalKit.h"
#include "calkit/CalStdModels.h"
#include "support/KitThru.h"
#include "core/Complex.h"

namespace ovra::test::oracle {

namespace detail {

inline constexpr double kHzPerMHz = 1000000.0;

// A kit lacking the four basic slots counts as no kit.
inline bool UsableKit(const TCalKit* kit) { return kit && kit->Count() > kSlotThru; }

inline TComplex Short(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? ShortGamma(*kit, secondPort, hz) : TComplex{-1.0, 0.0};
}
inline TComplex Open(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? OpenGamma(*kit, secondPort, hz) : TComplex{1.0, 0.0};
}
inline TComplex Load(const TCalKit* kit, bool secondPort, double hz) {
  return UsableKit(kit) ? LoadGamma(*kit, secondPort, hz) : TComplex{};
}
inline TComplex Thru(const TCalKit* kit, double hz) {
  return UsableKit(kit) ? ThruParameter(*kit, false, hz) : TComplex{1.0, 0.0};
}
inline void ThruMatrix(const TCalKit* kit, bool swapPorts, double hz, TKitModelValues& g) {
  if (UsableKit(kit)) {
    ThruSMatrix(*kit, swapPorts, hz, g.Thru11, g.Thru21, g.Thru12, g.Thru22);
    return;
  }
  g.Thru11 = TComplex{};
  g.Thru21 = TComplex{1.0, 0.0};
  g.Thru12 = TComplex{1.0, 0.0};
  g.Thru22 = TComplex{};
}

}  // namespace detail

// Three-term one-port from Short, Open and Load; secondPort is handed to
// the kit models (second-port data of data-based standards).
inline void SolveOnePort(bool secondPort, const TComplex& mL, const TComplex& mO, const TComplex& mS, double freqMHz,
                         TComplex& er, TComplex& ed, TComplex& es) {
  const double hz = freqMHz * detail::kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = detail::Short(kit, secondPort, hz);
  g.Open = detail::Open(kit, secondPort, hz);
  g.Load = detail::Load(kit, secondPort, hz);
  ::SolveOnePort(g, mL, mO, mS, er, ed, es);
}

inline void SolveOpenLoad(const TComplex& mL, const TComplex& mO, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * detail::kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Open = detail::Open(kit, false, hz);
  g.Load = detail::Load(kit, false, hz);
  ::SolveOpenLoad(g, mL, mO, er, ed);
}

inline void SolveShortLoad(const TComplex& mL, const TComplex& mS, double freqMHz, TComplex& er, TComplex& ed) {
  const double hz = freqMHz * detail::kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = detail::Short(kit, false, hz);
  g.Load = detail::Load(kit, false, hz);
  ::SolveShortLoad(g, mL, mS, er, ed);
}

inline void SolveShortOpen(const TComplex& mO, const TComplex& mS, double freqMHz, TComplex& er, TComplex& es) {
  const double hz = freqMHz * detail::kHzPerMHz;
  const TCalKit* kit = SelectedCalKit();
  TKitModelValues g;
  g.Short = detail::Short(kit, false, hz);
  g.Open = detail::Open(kit, false, hz);
  ::SolveShortOpen(g, mO, mS, er, es);
}

inline void SolveOpenResponse(const TComplex& mO, double freqMHz, TComplex& er) {
  TKitModelValues g;
  g.Open = detail::Open(SelectedCalKit(), false, freqMHz * detail::kHzPerMHz);
  ::SolveOpenResponse(g, mO, er);
}

inline void SolveShortResponse(const TComplex& mS, double freqMHz, TComplex& er) {
  TKitModelValues g;
  g.Short = detail::Short(SelectedCalKit(), false, freqMHz * detail::kHzPerMHz);
  ::SolveShortResponse(g, mS, er);
}

inline void SolveThruResponse(const TComplex& mT, double freqMHz, TComplex& et) {
  TKitModelValues g;
  g.Thru21 = detail::Thru(SelectedCalKit(), freqMHz * detail::kHzPerMHz);
  ::SolveThruResponse(g, mT, et);
}

inline void SolveEnhancedResponse(const TComplex& es, const TComplex& ed, const TComplex& er, const TComplex& mT,
                                  const TComplex& mR, double freqMHz, TComplex& et) {
  TKitModelValues g;
  g.Thru21 = detail::Thru(SelectedCalKit(), freqMHz * detail::kHzPerMHz);
  ::SolveEnhancedResponse(g, es, ed, er, mT, mR, et);
}

// swapPorts asks the kit for the Thru with its ports exchanged.
inline void SolveTwoPortThru(bool swapPorts, const TComplex& mR, const TComplex& mT, const TComplex& ex,
                             const TComplex& er, const TComplex& es, const TComplex& ed, double freqMHz, TComplex& et,
                             TComplex& el) {
  TKitModelValues g;
  detail::ThruMatrix(SelectedCalKit(), swapPorts, freqMHz * detail::kHzPerMHz, g);
  ::SolveTwoPortThru(g, mR, mT, ex, er, es, ed, et, el);
}

// The product's routines taking the values, beside these under the same
// names, for a test that uses both.
using ::SolveEnhancedResponse;
using ::SolveOnePort;
using ::SolveOpenLoad;
using ::SolveOpenResponse;
using ::SolveShortLoad;
using ::SolveShortOpen;
using ::SolveShortResponse;
using ::SolveThruResponse;
using ::SolveTwoPortThru;

}  // namespace ovra::test::oracle
