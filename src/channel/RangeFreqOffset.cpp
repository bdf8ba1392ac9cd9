// Frequency offset: every port of a channel may run at
//   port frequency = multiplier x channel frequency / divider + offset,
// so that frequency-converting devices can be measured. The grid stays in
// channel frequencies; the law is applied per port when the hardware
// settings of a point are computed, and its inverse maps the frequency a
// synthesizer really produces back into the channel frame.
#include <algorithm>
#include <cmath>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/NoData.h"

using range_detail::Clamp;

namespace {

// Below the device minimum becomes the minimum, above the maximum the maximum.
double ClampToDevice(double v) {
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  if (v < fmin) v = fmin;
  if (v > fmax) v = fmax;
  return v;
}

// Offsets are kept at 1e-7 MHz (0.1 Hz) within +- the device maximum.
double OffsetValue(double x) {
  const double fmax = GetDeviceMaxFrequency();
  return Clamp(std::floor(x * 1e7 + 0.5) * 1e-7, -fmax, fmax);
}

}  // namespace

// ---------------------------------------------------------------------------
// The law of one port

double TSingleRange::GetLawFrequency(double f) const {
  if (!Range->FOMState) return f;
  // A divider of 0 (only a state file can hold one) leaves the offset alone.
  return FOMDivider == 0 ? FOMOffset
                         : static_cast<double>(FOMMultiplier) * f / static_cast<double>(FOMDivider) + FOMOffset;
}

double TSingleRange::GetPortFrequency(double f) const {
  if (!Range->FOMState) return f;
  return ClampToDevice(GetLawFrequency(f));
}

double TSingleRange::GetChannelFrequency(double fp, double fallback) const {
  if (!Range->FOMState) return fp;
  // With multiplier 0 the port frequency does not depend on the channel
  // frequency: the caller's fallback (the grid frequency) stands.
  const double v = FOMMultiplier == 0
                       ? fallback
                       : (fp - FOMOffset) * static_cast<double>(FOMDivider) / static_cast<double>(FOMMultiplier);
  return ClampToDevice(v);
}

void TSingleRange::SetPortOffsetValue(double offset) {
  if (IsNoData(offset)) return;
  const double v = OffsetValue(offset);
  if (SameRangeValue(v, FOMOffset)) return;
  FOMOffset = v;
}

void TSingleRange::SetPortMultiplierValue(int32_t multiplier) {
  const int32_t m = Clamp(multiplier, -1000, 1000);
  if (m != FOMMultiplier) FOMMultiplier = m;
}

void TSingleRange::SetPortDividerValue(int32_t divider) {
  const int32_t d = Clamp(divider, 1, 1000);
  if (d != FOMDivider) FOMDivider = d;
}

// ---------------------------------------------------------------------------
// Channel accessors and setters

double TMultyRange::GetPortFrequency(int32_t port, double f) const {
  return HasPort(port) ? Ports[static_cast<size_t>(port)]->GetPortFrequency(f) : f;
}

double TMultyRange::GetPortOffset(int32_t port) const {
  return HasPort(port) ? Ports[static_cast<size_t>(port)]->FOMOffset : 0.0;
}

int32_t TMultyRange::GetPortMultiplier(int32_t port) const {
  return HasPort(port) ? Ports[static_cast<size_t>(port)]->FOMMultiplier : 0;
}

int32_t TMultyRange::GetPortDivider(int32_t port) const {
  return HasPort(port) ? Ports[static_cast<size_t>(port)]->FOMDivider : 0;
}

double TMultyRange::GetPortAdjValue(int32_t port) const {
  return HasPort(port) ? Ports[static_cast<size_t>(port)]->FOMAdjValue : 0.0;
}

void TMultyRange::SetPortOffset(int32_t port, double offset) {
  if (!HasPort(port) || IsNoData(offset)) return;
  TSingleRange& p = *Ports[static_cast<size_t>(port)];
  const double v = OffsetValue(offset);
  if (SameRangeValue(v, p.FOMOffset)) return;
  p.SetPortOffsetValue(v);
  if (FOMState) Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::SetPortMultiplier(int32_t port, int32_t multiplier) {
  if (!HasPort(port)) return;
  TSingleRange& p = *Ports[static_cast<size_t>(port)];
  const int32_t m = Clamp(multiplier, -1000, 1000);
  if (m == p.FOMMultiplier) return;
  p.SetPortMultiplierValue(m);
  if (FOMState) Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::SetPortDivider(int32_t port, int32_t divider) {
  if (!HasPort(port)) return;
  TSingleRange& p = *Ports[static_cast<size_t>(port)];
  const int32_t d = Clamp(divider, 1, 1000);
  if (d == p.FOMDivider) return;
  p.SetPortDividerValue(d);
  if (FOMState) Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::SetFOMState(bool on) {
  if (on != FOMState) {
    FOMState = on;
    Rebuild(false);
    Fire(OnStimulusChange);
  }
  if (!on) return;
  // Fixture networks and impedance conversion are defined at the channel
  // frequency and do not apply to offset ports: switching the mode on (also
  // again) turns them off. Switching it off restores nothing.
  const int32_t n = ChannelServiceCalls::AnalyzerCount();
  for (int32_t p = 0; p < n; ++p) {
    SetDeembedEnabled(p, false);
    SetEmbedEnabled(p, false);
  }
  ZConvEnabled = false;
}

// ---------------------------------------------------------------------------
// Adjustment settings

void TMultyRange::SetFOMAdjust(bool on) {
  if (on == FOMAdjust) return;
  FOMAdjust = on;
  Fire(OnStimulusChange);
}

void TMultyRange::SetFOMAdjPort(int32_t port) {
  const int32_t p = Clamp(port, 0, MaxPorts - 1);
  if (p == FOMAdjPort) return;
  FOMAdjPort = p;
  Fire(OnStimulusChange);
}

void TMultyRange::SetFOMAutoAdjust(bool on) {
  if (on == FOMAutoAdjust) return;
  FOMAutoAdjust = on;
  Fire(OnStimulusChange);
}

void TMultyRange::SetFOMAdjPeriod(int32_t code) {
  const int32_t c = Clamp(code, 1, 4);
  if (c == FOMAdjPeriod) return;
  FOMAdjPeriod = c;
  Fire(OnStimulusChange);
}

void TMultyRange::SetPortAdjValue(int32_t port, double value) {
  if (!HasPort(port) || IsNoData(value)) return;
  TSingleRange& p = *Ports[static_cast<size_t>(port)];
  const double v = OffsetValue(value);
  if (SameRangeValue(v, p.FOMAdjValue)) return;
  p.FOMAdjValue = v;
  Fire(OnStimulusChange);
}

std::vector<TMultyRange::TPortLawReach> TMultyRange::FindPortsOutsideDevice(int32_t ports) const {
  std::vector<TPortLawReach> found;
  if (!FOMState) return found;
  const double fmin = GetDeviceMinFrequency(), fmax = GetDeviceMaxFrequency();
  // A law that lands within a synthesizer step of an edge is the edge.
  const double slack = 1e-6;
  for (int32_t port = 0; port < std::min(ports, MaxPorts); ++port) {
    if (!HasPort(port)) continue;
    const TSingleRange& p = *Ports[static_cast<size_t>(port)];
    TPortLawReach below{port, TLawReach::Below}, above{port, TLawReach::Above}, none{port, TLawReach::NoData};
    none.LawFrequency = kNoData;
    double worstBelow = 0.0, worstAbove = 0.0;
    for (size_t i = 0; i < Points.Count(); ++i) {
      const double f = Points[i].Frequency, v = p.GetLawFrequency(f);
      TPortLawReach* side = nullptr;
      double beyond = 0.0, *worst = nullptr;
      if (IsNoData(v)) {
        if (none.Outside++ == 0) none.ChannelFrequency = f;
      } else if (v < fmin - slack) {
        side = &below, beyond = fmin - v, worst = &worstBelow;
      } else if (v > fmax + slack) {
        side = &above, beyond = v - fmax, worst = &worstAbove;
      }
      if (!side) continue;
      if (side->Outside++ == 0 || beyond > *worst) {
        *worst = beyond;
        side->ChannelFrequency = f;
        side->LawFrequency = v;
      }
    }
    for (const TPortLawReach& r : {below, above, none})
      if (r.Outside > 0) found.push_back(r);
  }
  return found;
}

int32_t TMultyRange::GetFOMAdjPeriodSeconds() const {
  switch (FOMAdjPeriod) {
    case 2: return 30;
    case 3: return 100;
    case 4: return 300;
    default: return 10;  // 1 and anything a state file may hold
  }
}
