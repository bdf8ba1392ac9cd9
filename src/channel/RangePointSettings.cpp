// Per-point hardware settings of a port: the register fields of the
// analyzer's synthesizers at every grid point, the choice of reference and
// IF path, and the frequency the signal synthesizer really produces. They
// are computed once per rebuild, so that building the device commands at
// sweep time is a copy.
//
// The computation depends on the model kind and asks the kind's synthesizer
// module (through ChannelServices) to turn frequencies into register fields
// and back. Points near harmonics of the reference or of the IF are moved or
// re-routed so that the analyzer does not measure its own spurs.
#include <cmath>
#include <cstdint>
#include <exception>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/NoData.h"

using namespace range_detail;

namespace {

// No model tunes anywhere near this (MHz); a request above it is a broken
// value, not a frequency.
constexpr double kMaxTuneFrequency = 1.0e6;

// A frequency a synthesizer may be asked for: finite, above zero, and not
// absurdly large.
bool Tunable(double f) { return IsFinite(f) && f > 0.0 && f <= kMaxTuneFrequency; }

// Closeness to a harmonic that re-routes a low-band point, MHz.
constexpr double kHarmonicGuard = 0.028;
// Closeness to a reference harmonic that re-routes a point (kinds 7..9).
constexpr double kReferenceGuard = 0.028;
// The same above the tripler threshold (kinds 8, 9).
constexpr double kTriplerGuard = 0.042;
// Above this frequency the tripled reference's own harmonics are avoided too.
constexpr double kTripledReferenceFrom = 9000.0;

// The low-band windows: a point strictly inside a window moves to its upper
// edge. The third window lies 2 x IF below the second one's centre.
constexpr double kWindow1Low = 1.083111;
constexpr double kWindow1High = 1.139111;
constexpr double kWindow2Low = 2.138222;
constexpr double kWindow2High = 2.306222;
constexpr double kWindow2Centre = 2.222222;
constexpr double kWindow3HalfWidth = 0.084;

// Applies the three low-band windows in order, each to the p the previous
// one left; true when one of them moved p.
bool ApplyLowBandWindows(double if0, double& p) {
  bool moved = false;
  if (p > kWindow1Low && p < kWindow1High) {
    p = kWindow1High;
    moved = true;
  }
  if (p > kWindow2Low && p < kWindow2High) {
    p = kWindow2High;
    moved = true;
  }
  const double centre3 = kWindow2Centre - 2.0 * if0;
  if (p > centre3 - kWindow3HalfWidth && p < centre3 + kWindow3HalfWidth) {
    p = centre3 + kWindow3HalfWidth;
    moved = true;
  }
  return moved;
}

// The harmonic test below the switch frequency (kinds 7..9): a point close
// to an IF harmonic, or to one of the listed half-harmonics, is measured
// through IF path 1.
bool NearIFHarmonic(double p, double if0) {
  for (int k = 2; k <= 70; ++k) {
    if (std::fabs(p - k * if0) < kHarmonicGuard) return true;
    const bool halfListed = k <= 6 || k == 12 || k == 28 || k == 36;
    if (halfListed && std::fabs(p - (k + 0.5) * if0) < kHarmonicGuard) return true;
  }
  return false;
}

// True when x lies within guard of a multiple of period (period > 0).
bool NearMultiple(double x, double period, double guard) {
  const double m = std::fmod(x, period);
  return m < guard || period - m < guard;
}

// The synthesizer calls of one point, with every frequency checked before it
// reaches the module and every produced frequency checked after.
class TTuner {
 public:
  TTuner(IChannelSynthesizers& synth, int32_t kind) : S(synth), K(kind) {}

  bool Signal(double f, double refOffset, TRffcFields& out) {
    return Tunable(f) && IsFinite(refOffset) && S.TuneSignalRffc(K, f, refOffset, out);
  }
  bool Heterodyne(double h, double signal, TRffcFields& out) {
    return Tunable(h) && S.TuneHeterodyneRffc(K, h, signal, out);
  }
  bool Transfer(double f, TRffcFields& out) { return Tunable(f) && S.TuneTransferRffc(K, f, out); }
  // The frequency a record produces; false when it is no usable frequency.
  bool Produced(const TRffcFields& fields, double& f) const {
    f = S.RffcToFrequency(K, fields);
    return Tunable(f);
  }

  bool Signal(int32_t r, int32_t i, double f, double refOffset, TStwFields& out) {
    return Tunable(f) && IsFinite(refOffset) && S.TuneSignalStw(K, r, i, f, refOffset, out);
  }
  bool Heterodyne(int32_t r, int32_t i, double h, double signal, TStwFields& out) {
    return Tunable(h) && S.TuneHeterodyneStw(K, r, i, h, signal, out);
  }
  bool HeterodyneDivider(int32_t r, int32_t i, double h, const TStwFields& signal, TStwFields& out) {
    return Tunable(h) && S.TuneHeterodyneDividerStw(K, r, i, h, signal, out);
  }
  bool Produced(int32_t r, const TStwFields& fields, double& f) const {
    f = S.StwToFrequency(K, r, fields);
    return Tunable(f);
  }

 private:
  IChannelSynthesizers& S;
  int32_t K;
};

// The reference and IF path of a point of model kinds 7..9 (and the low-band
// windows of kinds 5 and 6); may move p.
struct TPathChoice {
  int32_t Ref = 0;
  int32_t IF = 0;
};

void ChooseLowBandPaths(double if0, double& p, TPathChoice& path) {
  if (NearIFHarmonic(p, if0)) path.IF = 1;
  if (ApplyLowBandWindows(if0, p)) path = TPathChoice{};
}

// From the switch frequency up to the tripler threshold: a point close to a
// harmonic of half the reference, at the signal or one or two IFs away,
// goes through reference and IF path 2.
void ChooseMidBandPaths(const IChannelSynthesizers& synth, int32_t kind, double p, TPathChoice& path) {
  const double half = synth.ReferenceFrequency(kind, 0) / 2.0;
  if (!(half > 0.0) || !IsFinite(half)) return;
  const double if1 = synth.IntermediateFrequency(kind, 0, p);
  for (int k = -2; k <= 2; ++k) {
    if (NearMultiple(p + k * if1, half, kReferenceGuard)) {
      path.Ref = 2;
      path.IF = 2;
      return;
    }
  }
}

// Above the tripler threshold (kinds 8, 9): the tripled reference's
// harmonics decide the path, then p is kept one synthesizer step away from
// the harmonics of half the chosen reference.
void ChooseTriplerBandPaths(const IChannelSynthesizers& synth, int32_t kind, double if0, double& p,
                            TPathChoice& path) {
  const double r3 = 3.0 * synth.ReferenceFrequency(kind, 0);
  if (r3 > 0.0 && IsFinite(r3)) {
    if (p >= kTripledReferenceFrom) {
      for (int k = -7; k <= 6; ++k) {
        if (NearMultiple(p + k * if0, r3, kTriplerGuard)) {
          path.Ref = 2;
          path.IF = 2;
          break;
        }
      }
    }
    for (int k = -4; k <= 3; ++k) {
      if (NearMultiple(p + k * if0, r3 / 2.0, kTriplerGuard)) {
        path.Ref = 2;
        path.IF = 2;
        break;
      }
    }
  }
  const double half = synth.ReferenceFrequency(kind, path.Ref) / 2.0;
  const double step = synth.FrequencyStep(kind, p);
  if (!(half > 0.0) || !IsFinite(half) || !(step > 0.0) || !IsFinite(step)) return;
  double m = std::fmod(p, half);
  if (m < step) p += step - m;
  m = std::fmod(p, half);
  if (half - m < step) p -= step - (half - m);
}

// An IF bandwidth in Hz as MHz; anything but a finite positive value is 0.
double BandwidthMHz(double ifbwHz) { return IsFinite(ifbwHz) && ifbwHz > 0.0 ? ifbwHz * 1e-6 : 0.0; }

}  // namespace

// ===========================================================================
// One point

double TSingleRange::AvoidReferenceSpur(double f, double ifbwMHz) const {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  IChannelSynthesizers* synth = ChannelServices.Synthesizers;
  if (kind < 0 || kind > 3 || !synth) return f;
  if (!IsFinite(f) || !IsFinite(ifbwMHz)) return f;
  const double g = 1.25 * ifbwMHz;
  if (kind == 1 || kind == 3) {
    double doubler = 0.0;
    double tripler = 0.0;
    // Next to a band edge the band change itself decides; no shift there.
    if (synth->BandEdges(kind, doubler, tripler) &&
        (std::fabs(f - doubler) < g || std::fabs(f - tripler) < g))
      return f;
  }
  if (ChannelServiceCalls::BypassRipple() || Range->SweepMode == 3) return f;
  const double half = synth->ReferenceFrequency(kind, 0) / 2.0;
  if (!(half > 0.0) || !IsFinite(half)) return f;
  const double m = std::fmod(f, half);
  if (m < g) return f + (g - m);
  if (half - m < g) return f - (g - (half - m));
  return f;
}

bool TSingleRange::ComputePointSettings(double f, double ifbwHz, TPointSettings& settings,
                                        double& frequency) const {
  return ComputeSettings(f, ChannelServiceCalls::RefOffset(Index), ifbwHz, true, settings, frequency);
}

bool TSingleRange::ComputePointSettingsAtRefOffset(double f, double refOffset, double ifbwHz,
                                                   TPointSettings& settings, double& frequency) const {
  return ComputeSettings(f, refOffset, ifbwHz, false, settings, frequency);
}

bool TSingleRange::ComputeSettings(double f, double refOffset, double ifbwHz, bool portMode,
                                   TPointSettings& settings, double& frequency) const {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  IChannelSynthesizers* synth = ChannelServices.Synthesizers;
  if (!synth || kind < 0 || kind > 9) return false;
  if (!Tunable(f)) return false;

  const double bw = BandwidthMHz(ifbwHz);
  // Port frequency of a channel frequency, and back (identities without
  // frequency offset).
  auto P = [&](double x) { return portMode ? GetPortFrequency(x) : x; };
  auto C = [&](double y) { return portMode ? GetChannelFrequency(y, f) : y; };
  TTuner tune(*synth, kind);

  // The fields are computed into a copy: a point that fails leaves the
  // caller's block exactly as it was.
  TPointSettings work = settings;
  double achieved = 0.0;

  if (kind <= 3) {
    const double roff = kind == 2 ? 0.0 : refOffset;
    double ft = 0.0;
    if (kind == 2) {
      // Offset mixing: the signal runs at the transfer frequency above the
      // stimulus.
      if (!tune.Transfer(synth->TransferFrequency(kind), work.Transfer)) return false;
      if (!tune.Produced(work.Transfer, ft)) return false;
    }
    const double x = AvoidReferenceSpur(P(f), bw);
    if (!tune.Signal(ft + x, roff, work.Signal)) return false;
    double fs = 0.0;
    if (!tune.Produced(work.Signal, fs)) return false;
    const double c = C(fs - ft);
    double h = 0.0;
    if (portMode) {
      const double ifq = synth->IntermediateFrequency(kind, 0, c);
      h = P(c) + ifq;
      if (kind == 0 || kind == 2) {
        if (synth->HeterodyneThirdHarmonic(kind))
          h = (c - ifq) / 3.0;
        else if (synth->SignalThirdHarmonic(kind))
          h = c + ifq / 3.0;
      }
    } else {
      h = fs - ft + synth->IntermediateFrequency(kind, 0, fs - ft);
    }
    if (!tune.Heterodyne(ft + h, portMode ? c : fs - ft, work.Heterodyne)) return false;
    achieved = fs - ft;
  } else {
    TPathChoice path;
    double p = P(f);
    if (!IsFinite(p)) return false;
    if (kind >= 5) {
      const double if0 = synth->IntermediateFrequency(kind, 0, p);
      const double sw = synth->SwitchFrequency(kind);
      if (kind <= 6) {
        if (p < sw) ApplyLowBandWindows(if0, p);
      } else if (p < sw) {
        ChooseLowBandPaths(if0, p, path);
      } else if (kind >= 8 && p > synth->TriplerThreshold(kind)) {
        ChooseTriplerBandPaths(*synth, kind, if0, p, path);
      } else {
        ChooseMidBandPaths(*synth, kind, p, path);
      }
    }
    const double roff = kind == 4 ? 0.0 : refOffset;
    if (!tune.Signal(path.Ref, path.IF, p, roff, work.StwSignal)) return false;
    double fs = 0.0;
    if (!tune.Produced(path.Ref, work.StwSignal, fs)) return false;
    const double c = C(fs);
    const double h = portMode ? P(c) + synth->IntermediateFrequency(kind, path.IF, c)
                              : fs + synth->IntermediateFrequency(kind, path.IF, fs);
    const bool ownDivider = portMode && Range->FOMState;
    const bool tuned = ownDivider
                           ? tune.Heterodyne(path.Ref, path.IF, h, c, work.StwHeterodyne)
                           : tune.HeterodyneDivider(path.Ref, path.IF, h, work.StwSignal, work.StwHeterodyne);
    if (!tuned) return false;
    if (kind <= 6) {
      work.IFSelector = 0;
    } else {
      work.IFPath = path.IF;
      work.RefPath = path.Ref;
    }
    achieved = fs;
  }

  settings = work;
  frequency = achieved;
  return true;
}

// ===========================================================================
// A port's points

template <class Compute>
void TSingleRange::BuildPointsWith(Compute&& compute) {
  ResetPoints();
  Points.DeleteAll();
  try {
    const TPointList<TParamPoint>& grid = Range->Points;
    const size_t n = grid.Count();
    Points.Reserve(n);
    // One block and one frequency serve the whole loop, so a point whose
    // settings cannot be computed repeats the point before it. A first
    // point that fails has all-zero fields and its grid frequency.
    TPointSettings settings{};
    double frequency = n > 0 && IsFinite(grid[0].Frequency) ? grid[0].Frequency : 0.0;
    TPointWords words = settings.ToWords();
    for (size_t i = 0; i < n; ++i) {
      if (compute(i, settings, frequency))
        settings.StoreWords(words);
      else
        FailedPoints.push_back(static_cast<int32_t>(i));
      Points.Emplace(frequency, words);
    }
  } catch (const std::exception& e) {
    // The port keeps the points made so far; the channel goes on with the
    // next port.
    ChannelServiceCalls::ShowException(e);
  }
}

void TSingleRange::BuildPoints() {
  const TPointList<TParamPoint>& grid = Range->Points;
  BuildPointsWith([&](size_t i, TPointSettings& settings, double& frequency) {
    return ComputePointSettings(grid[i].Frequency, static_cast<double>(grid[i].IFBW), settings, frequency);
  });
}

void TSingleRange::BuildPointsRefSweep(double startOffset, double stopOffset) {
  const TPointList<TParamPoint>& grid = Range->Points;
  const size_t count = grid.Count();
  const double steps = static_cast<double>(count < 2 ? 2 : count) - 1.0;
  const double delta = (stopOffset - startOffset) / steps;
  BuildPointsWith([&](size_t i, TPointSettings& settings, double& frequency) {
    const double offset = startOffset + static_cast<double>(i) * delta;
    return ComputePointSettingsAtRefOffset(grid[i].Frequency, offset, 0.0, settings, frequency);
  });
}

TPointSettings& TSingleRange::GetRawPointSettings(int32_t i, TPointSettings& settings) const {
  if (i >= 0 && i < Count()) settings = TPointSettings::FromWords(Points[static_cast<size_t>(i)].Settings);
  return settings;
}

// ===========================================================================
// The channel's accessors for the scanner

TPointWords& TMultyRange::GetPointSettings(int32_t port, int32_t i, TPointWords& settings) const {
  if (!HasPort(port)) {
    port = 0;
    i = 0;
  }
  return Ports[static_cast<size_t>(port)]->GetRawPointSettings(i, settings);
}

TPointSettings& TMultyRange::GetPointSettings(int32_t port, int32_t i, TPointSettings& settings) const {
  if (!HasPort(port)) {
    port = 0;
    i = 0;
  }
  return Ports[static_cast<size_t>(port)]->GetRawPointSettings(i, settings);
}

double TMultyRange::GetPortPointFrequency(int32_t port, int32_t i) const {
  if (i < 0 || i >= Count() || !HasPort(port)) return MinFrequency;
  return Ports[static_cast<size_t>(port)]->GetRawPointFrequency(i);
}

double TMultyRange::GetPointDelay(int32_t i) const {
  if (SweepMode == 4 && SegmentListDelay) {
    int64_t total = 0;
    for (int32_t s = 0; s < GetSegmentCount(); ++s) {
      total += GetSegmentPoints(s);
      if (total - 1 >= i) return GetSegmentDelay(s);
    }
  }
  return CommonDelay;
}

void TMultyRange::SetScanStartPoint(int32_t i) { ScanStartPoint = i < 0 ? 0 : i; }
