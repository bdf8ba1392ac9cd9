// Channel range: the stimulus setters. Each brings its input into the range
// the instrument can sweep, stores it only when it changed, then rebuilds
// and tells the listeners. Out-of-range input is clamped, never an error; an
// input that is not a number is ignored and changes nothing.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/EAbort.h"
#include "core/NumberFormat.h"
#include "core/NoData.h"

using namespace range_detail;

// The smallest span the points can resolve, less half a step: (N - 1) x s - s / 2,
// with s the synthesizer step at the stored stop frequency.
double TMultyRange::MinResolvableSpan() const {
  const double s = GetFrequencyStep(MaxFrequency);
  return (static_cast<double>(NPoints) - 1.0) * s - s / 2;
}

void TMultyRange::StoreFrequencyRange(double start, double stop) {
  if (SameRangeValue(start, MinFrequency) && SameRangeValue(stop, MaxFrequency)) return;
  MinFrequency = start;
  MaxFrequency = stop;
  Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::StorePowerRange(double start, double stop) {
  // An infinite end (only a span of -infinity gives one) takes the device
  // limit it runs into, as the next grid build would.
  if (!IsFinite(start)) start = Clamp(start, GetDeviceMinPower(), GetDeviceMaxPower());
  if (!IsFinite(stop)) stop = Clamp(stop, GetDeviceMinPower(), GetDeviceMaxPower());
  if (SameRangeValue(start, MinPower) && SameRangeValue(stop, MaxPower)) return;
  MinPower = start;
  MaxPower = stop;
  Rebuild(false);
  Fire(OnStimulusChange);
}

// --- Frequency range -------------------------------------------------------

void TMultyRange::SetStartFrequency(double f) {
  if (IsNoData(f)) return;
  FreqCenterPriority = false;
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  double start = Clamp(f, fmin, fmax);
  double stop = MaxFrequency > start ? MaxFrequency : start;
  if (stop > fmax) stop = fmax;
  if (stop - start < MinResolvableSpan()) start = stop;
  StoreFrequencyRange(start, stop);
}

void TMultyRange::SetStopFrequency(double f) {
  if (IsNoData(f)) return;
  FreqCenterPriority = false;
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  double stop = Clamp(f, fmin, fmax);
  double start = MinFrequency < stop ? MinFrequency : stop;
  if (start < fmin) start = fmin;
  if (stop - start < MinResolvableSpan()) stop = start;
  StoreFrequencyRange(start, stop);
}

void TMultyRange::SetCenterFrequency(double f) {
  if (IsNoData(f)) return;
  FreqCenterPriority = true;
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  const double c = Clamp(f, fmin, fmax);
  const double room = 2 * std::min(fmax - c, c - fmin);
  double span = std::min(GetSpan(), room);
  if (span < MinResolvableSpan()) span = 0.0;
  StoreFrequencyRange(c - span / 2, c + span / 2);
}

void TMultyRange::SetSpan(double span) {
  if (IsNoData(span)) return;
  FreqCenterPriority = true;
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  const double least = IsZero(span) ? 0.0 : (static_cast<double>(NPoints) - 1.0) * GetFrequencyStep(MaxFrequency);
  double s = span > least ? span : least;
  if (s > fmax - fmin) s = fmax - fmin;
  double c = GetCenterFrequency();
  if (c < fmin + s / 2) c = fmin + s / 2;
  if (c > fmax - s / 2) c = fmax - s / 2;
  StoreFrequencyRange(c - s / 2, c + s / 2);
}

void TMultyRange::SetFreqCenterPriority(bool priority) {
  if (priority != FreqCenterPriority) FreqCenterPriority = priority;
}

// --- Power range -------------------------------------------------------------

std::string FixedPowerRefusal(TPowerQuantity quantity, double value) {
  // A model the program does not know has no fixed power to speak of:
  // nothing is refused, and its setters clamp the value to its range.
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  const double fixed = GetDeviceMinPower();
  if (IsNoData(value) || kind < 0 || kind > 9 || GetDeviceMaxPower() != fixed) return {};
  const bool difference = quantity == TPowerQuantity::Span || quantity == TPowerQuantity::Slope;
  // Within half the setter's rounding step of what the analyzer has.
  const double step = quantity == TPowerQuantity::Level ? 0.01 : quantity == TPowerQuantity::Span ? 0.1 : 0.05;
  if (std::fabs(value - (difference ? 0.0 : fixed)) < step / 2) return {};
  std::string reason = "the analyzer's output power is fixed at " + FormatFloat("0.##", fixed) + " dBm";
  if (quantity == TPowerQuantity::Span) reason += ": a power span other than 0 cannot be set";
  if (quantity == TPowerQuantity::Slope) reason += ": a power slope other than 0 cannot be set";
  return reason;
}

namespace {

// Raises the refusal of a power setting the analyzer cannot take.
void CheckPower(TPowerQuantity quantity, double value) {
  if (std::string reason = FixedPowerRefusal(quantity, value); !reason.empty()) OVRA_ABORT(reason, 200);
}

}  // namespace

void TMultyRange::SetStartPower(double p) {
  if (IsNoData(p)) return;
  CheckPower(TPowerQuantity::SweepLevel, p);
  PowerCenterPriority = false;
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();
  const double start = Clamp(RoundToStep(p, 0.05), pmin, pmax);
  double stop = MaxPower > start ? MaxPower : start;
  if (stop > pmax) stop = pmax;
  StorePowerRange(start, stop);
}

void TMultyRange::SetStopPower(double p) {
  if (IsNoData(p)) return;
  CheckPower(TPowerQuantity::SweepLevel, p);
  PowerCenterPriority = false;
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();
  const double stop = Clamp(RoundToStep(p, 0.05), pmin, pmax);
  double start = MinPower < stop ? MinPower : stop;
  if (start < pmin) start = pmin;
  StorePowerRange(start, stop);
}

void TMultyRange::SetCenterPower(double p) {
  if (IsNoData(p)) return;
  CheckPower(TPowerQuantity::SweepLevel, p);
  PowerCenterPriority = true;
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();
  const double c = Clamp(RoundToStep(p, 0.05), pmin, pmax);
  const double span = std::min(GetPowerSpan(), 2 * std::min(pmax - c, c - pmin));
  StorePowerRange(c - span / 2, c + span / 2);
}

void TMultyRange::SetPowerSpan(double span) {
  if (IsNoData(span)) return;
  CheckPower(TPowerQuantity::Span, span);
  PowerCenterPriority = true;
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();
  double s = RoundToStep(span, 0.1);
  if (s > pmax - pmin) s = pmax - pmin;  // no lower bound: a negative span is kept
  double c = GetCenterPower();
  if (c < pmin + s / 2) c = pmin + s / 2;
  if (c > pmax - s / 2) c = pmax - s / 2;
  StorePowerRange(c - s / 2, c + s / 2);
}

// --- Points and sweep type ----------------------------------------------------

void TMultyRange::SetPointCount(int32_t n) {
  n = Clamp(n, ChannelServiceCalls::MinPointCount(), ChannelServiceCalls::MaxPointCount());
  const double span = GetSpan();
  const double s = GetFrequencyStep(MaxFrequency);
  if (!IsZero(span) && s > 0.0 && span < (static_cast<double>(n) - 1.0) * s) {
    n = SaturateToInt(std::floor(span / s + 0.5) + 1.0);
    if (n < 2) n = 2;
  }
  if (n == NPoints) return;
  NPoints = n;
  Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::SetSweepMode(int32_t mode) {
  if (mode == SweepMode) return;
  SweepMode = mode;
  Rebuild(false);
  Fire(OnStimulusChange);
}

namespace {

// text begins with prefix, letter case ignored.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::toupper(a) != std::toupper(b)) return false;
  }
  return true;
}

}  // namespace

void TMultyRange::SetSweepModeText(const std::string& text) {
  if (StartsWithNoCase(text, "LIN"))
    SetSweepMode(0);
  else if (StartsWithNoCase(text, "LOG"))
    SetSweepMode(1);
  else if (StartsWithNoCase(text, "SEGM"))
    SetSweepMode(4);
  else
    OVRA_ABORT("Invalid sweep type specifier", 206);
}

std::string TMultyRange::GetSweepModeText() const {
  switch (SweepMode) {
    case 0: return "LIN";
    case 1: return "LOG";
    case 4: return "SEGM";
    default: return "";
  }
}

void TMultyRange::SetSweepReverse(bool reverse) {
  if (reverse == SweepReverse) return;
  SweepReverse = reverse;
  // The grid does not change, only the order in which the points are visited.
  Fire(OnStimulusChange);
  Fire(OnRangeChange);
}

// --- IF bandwidth, delay, power -------------------------------------------------

void TMultyRange::SetIFBandwidth(int32_t ifbw) {
  const int32_t w = NearestIFBandwidth(ifbw);
  if (w == CommonIFBW) return;
  CommonIFBW = w;
  if (SweepMode == 0 || SweepMode == 1 || (SweepMode == 4 && !SegmentListIFBW)) {
    for (TParamPoint& p : Points) p.IFBW = w;
  }
  RestartAverage();
  Fire(OnStimulusChange);
  if (!ChannelServiceCalls::BypassRipple())
    Rebuild(false);
  else
    Fire(OnRangeChange);  // the points keep their frequencies and carry the new IF bandwidth
}

void TMultyRange::SetCommonDelay(double delayMs) {
  if (IsNoData(delayMs)) return;
  const double d = Clamp(RoundToStep(delayMs, 0.005), 0.0, 320.0);
  if (d == CommonDelay) return;
  CommonDelay = d;
  Rebuild(false);
  Fire(OnStimulusChange);
}

void TMultyRange::UpdatePointPowers(bool segmentsToo) {
  if (SweepMode == 0 || SweepMode == 1) {
    for (TParamPoint& p : Points) p.Power = (p.Frequency - MinFrequency) * PowerSlope * 0.001 + OutputPower;
  } else if (segmentsToo && SweepMode == 4 && !SegmentListPower) {
    for (TParamPoint& p : Points) p.Power = OutputPower;  // segments carry no slope
  }
}

void TMultyRange::SetOutputPower(double p) {
  if (IsNoData(p)) return;
  CheckPower(TPowerQuantity::Level, p);
  p = RoundToStep(p, 0.01);
  if (p > GetDeviceMaxPower()) p = GetDeviceMaxPower();
  if (p < GetDeviceMinPower()) p = GetDeviceMinPower();  // the lower limit wins when they cross
  if (SameRangeValue(p, OutputPower)) return;
  OutputPower = p;
  UpdatePointPowers(true);
  RestartAverage();
  Fire(OnStimulusChange);
  Fire(OnRangeChange);
}

void TMultyRange::SetPowerSlope(double slope) {
  if (IsNoData(slope)) return;
  CheckPower(TPowerQuantity::Slope, slope);
  double k = Clamp(RoundToStep(slope, 0.05), 0.0, 2.0);
  // Keep the power at the stop frequency at or below 3 dBm.
  const double span = GetSpan();
  const double cap = IsZero(span) ? 0.0 : (3.0 - OutputPower) * 1000.0 / span;
  if (cap < k) k = cap;
  if (SameRangeValue(k, PowerSlope)) return;
  PowerSlope = k;
  UpdatePointPowers(false);
  RestartAverage();
  Fire(OnStimulusChange);
  Fire(OnRangeChange);
}

void TMultyRange::SetFixedFrequency(double f) {
  if (IsNoData(f)) return;
  f = Clamp(f, GetDeviceMinFrequency(), GetDeviceMaxFrequency());
  if (f == FixedFreq) return;
  FixedFreq = f;
  Rebuild(false);
  Fire(OnStimulusChange);
}

// --- Averaging ------------------------------------------------------------------

void TMultyRange::SetAverageEnabled(bool enabled) {
  if (enabled == AverageEnabled) return;
  AverageEnabled = enabled;
  RestartAverage();
  Fire(OnRangeChange);
}

void TMultyRange::SetAverageFactor(int32_t factor) {
  factor = Clamp(factor, 1, 999);
  if (factor == AverageFactor) return;
  AverageFactor = factor;
  RestartAverage();
  if (AverageEnabled) Fire(OnRangeChange);
}

void TMultyRange::SetAverageCount(int32_t count) {
  // Upper limit first, so that a factor below 0 (only a state file holds
  // one) still leaves a count of at least 0.
  if (count > AverageFactor) count = AverageFactor;
  if (count < 0) count = 0;
  if (count == 0)
    RestartAverage();
  else
    AverageCount = count;
  if (AverageEnabled) Fire(OnRangeChange);
}

void TMultyRange::RestartAverage() {
  AverageCount = 0;
  FAveragedReadings = 0;
  // Every point starts its count again; a list is sized anew by the first
  // reading it takes (the counts serve the averaging alone).
  for (auto& port : Ports)
    if (port) std::vector<uint16_t>().swap(port->ReferenceReadings);
  for (auto& row : SData)
    for (auto& path : row)
      if (path) std::vector<uint16_t>().swap(path->ReceiverReadings);
}

int32_t TMultyRange::GetAveragedReadings() const { return std::min(FAveragedReadings, AverageCount); }
