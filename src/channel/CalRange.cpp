/*
 * Answers the three error terms of a port pair at a given frequency. GetTerms first settles the
 * cases that need no interval, then has FindInterval pick two neighbouring points and interpolates
 * between them. FindInterval tries its last hit before SearchInterval bisects the list. The
 * lookups need Points in non-decreasing frequency order and share FLastInterval, which changes
 * even in const calls.
 */
#include "channel/CalRange.h"

#include <cmath>

#include "core/FixtParam.h"

TCalRange::TCalRange(int32_t receiverPort, int32_t sourcePort, int32_t calKind,
                     const std::vector<double>& frequencies)
    : TFObject(nullptr), ReceiverPort(receiverPort), SourcePort(sourcePort), CalKind(calKind) {
  Points.Reserve(frequencies.size());
  for (double f : frequencies) Points.Emplace(f);
}

int32_t TCalRange::SearchInterval(int32_t lo, int32_t hi, double x) const {
  // Halving loop (the same steps as the recursive description): the result
  // is the a with f[a] < x <= f[a + 1] between lo and hi.
  while (hi - lo >= 2) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (Points[static_cast<size_t>(mid)].Frequency < x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

int32_t TCalRange::FindInterval(double x) const {
  const int32_t n = Count();
  if (n < 2) return 0;
  if (x < Points[0].Frequency) return 0;
  if (x > Points[static_cast<size_t>(n - 1)].Frequency) return n - 2;
  // In sweep order the frequency falls into the last interval or the next.
  for (int32_t a = FLastInterval; a <= FLastInterval + 1 && a >= 0 && a + 1 < n; ++a) {
    // The loop bounds keep a hint left from a longer list from indexing past the end.
    if (Points[static_cast<size_t>(a)].Frequency < x && x <= Points[static_cast<size_t>(a + 1)].Frequency) {
      FLastInterval = a;
      return a;
    }
  }
  // With points at 100, 200 and 300, x = 200 moves hi to 1 and returns 0, so a listed frequency
  // ends its interval.
  const int32_t r = SearchInterval(0, n - 1, x);
  const int32_t a = r < n - 1 ? r : n - 2;
  FLastInterval = a;
  return a;
}

void TCalRange::GetTerms(double x, TComplex& term1, TComplex& term2, TComplex& term3) const {
  // Set before the early returns, which leave these neutral terms in place.
  term1 = TComplex{1.0, 0.0};
  term2 = TComplex{};
  term3 = TComplex{};
  if (CalKind == KindNone) return;
  const int32_t n = Count();
  if (n == 0) return;
  if (n == 1) {
    // One calibration frequency: its terms hold everywhere.
    const TCalPoint& p = Points[0];
    term1 = p.Term1;
    term2 = p.Term2;
    term3 = p.Term3;
    return;
  }
  const int32_t a = FindInterval(x);
  const TCalPoint& p0 = Points[static_cast<size_t>(a)];
  const TCalPoint& p1 = Points[static_cast<size_t>(a + 1)];
  const double d = p1.Frequency - p0.Frequency;
  // Outside the list t leaves 0..1 and extrapolates: points at 100 and 200 give t = 1.5 at 250.
  // Coincident points would divide by zero, so they take the lower point's terms.
  const double t = std::fabs(d) <= 1e-12 ? 0.0 : (x - p0.Frequency) / d;
  term1 = InterpolateComplex(p0.Term1, p1.Term1, t);
  term2 = InterpolateComplex(p0.Term2, p1.Term2, t);
  term3 = InterpolateComplex(p0.Term3, p1.Term3, t);
}

std::string TCalRange::KindMnemonic(int32_t calKind) {
  switch (calKind) {
    case 2: return "RO";
    case 3: return "RS";
    case 4: return "F1";
    case 7: return "ST";
    case 8: return "F1ST";
    case 9: return "F2ST";
    case 10: return "MATH";
    default: return std::string();
  }
}

std::string TCalRange::GetKindMnemonic() const { return KindMnemonic(CalKind); }
