#pragma once
// The error terms of one port pair of a calibration.
//
// A calibration range keeps one TCalPoint per calibration frequency (MHz,
// non-decreasing, in the order of the calibration store's frequency list)
// and answers the three error terms at any frequency by interpolating
// magnitude and phase between the two calibration points around it (and
// extrapolating from the first or last two outside the list).
//
//   pair (k, k):  Term1 reflection tracking,   Term2 directivity, Term3 source match
//   pair (i, j):  Term1 transmission tracking, Term2 load match,  Term3 isolation
//
// The calibration store creates a range with no owner, fills the terms of
// its points and destroys it itself when the pair is cleared.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/FPoint.h"
#include "core/FStorage.h"

class TCalRange : public TFObject {
 public:
  // Calibration kinds the correction treats specially; every other kind
  // is passed through.
  static constexpr int32_t KindNone = 0;
  static constexpr int32_t KindF1ST = 8;
  static constexpr int32_t KindF2ST = 9;
  static constexpr int32_t KindMATH = 10;

  // A range of the pair (receiverPort, sourcePort) of the given kind with
  // one point per frequency, each with the neutral terms 1 + 0j, 0, 0.
  TCalRange(int32_t receiverPort, int32_t sourcePort, int32_t calKind,
            const std::vector<double>& frequencies);

  int32_t ReceiverPort = 0;  // port i of the pair
  int32_t SourcePort = 0;    // port j of the pair (i = j: one-port pair)
  int32_t CalKind = 0;       // the store's calibration kind, 0 none

  // One point per calibration frequency; the store writes Term1..Term3.
  TPointList<TCalPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }

  // The three terms at frequency x (MHz). Neutral terms (1 + 0j, 0, 0) for
  // kind 0 or a range without points; the one point's terms for a range
  // with one point. Allocates nothing; O(log n), and O(1) when the lookups
  // come in frequency order (see FindInterval).
  void GetTerms(double x, TComplex& term1, TComplex& term2, TComplex& term3) const;

  // Index a (0 .. Count() - 2) of the point that starts the interval used
  // for x: f[a] < x <= f[a + 1] inside the list, 0 at or below the first
  // frequency, Count() - 2 above the last. 0 for fewer than two points.
  // A sweep asks for its frequencies in order, so the interval found last
  // and the one after it are tried before the binary search; the answer is
  // the same either way (the intervals f[a] < x <= f[a + 1] do not overlap).
  // Like every range, used from the GUI thread only.
  int32_t FindInterval(double x) const;
  // Binary search step between lo and hi (hi - lo < 2 ends it).
  int32_t SearchInterval(int32_t lo, int32_t hi, double x) const;

  // "RO", "RS", "F1", "ST", "F1ST", "F2ST", "MATH" for kinds 2, 3, 4, 7, 8,
  // 9, 10; empty for every other kind.
  std::string GetKindMnemonic() const;
  static std::string KindMnemonic(int32_t calKind);

 private:
  // The interval FindInterval answered last (a search hint, not state).
  mutable int32_t FLastInterval = 0;
};
