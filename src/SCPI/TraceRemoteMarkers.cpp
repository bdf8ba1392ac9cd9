// Remote steps on a trace: markers, the marker functions, the trace
// analysis and the marker statistics.
#include <algorithm>
#include <limits>
#include <string>

#include "SCPI/RemoteRefusal.h"
#include "SCPI/TraceRemoteSteps.h"
#include "core/NoData.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

namespace TraceRemote {

// --- markers -------------------------------------------------------------------

bool IsMarkerOn(const TMarkerList& list, int32_t number) {
  return number >= 0 && number <= TMarker::ReferenceTag && list.IsMarkerOn(number);
}

int32_t AddressMarker(const TMarkerList& list, int32_t number, TMarker*& marker) {
  marker = nullptr;
  if (!IsMarkerOn(list, number)) return kMarkerNotActive;
  TMarker* m = list.FindMarker(number);
  if (!m || m->Tag != number) return kMarkerNotActive;
  marker = m;
  return 0;
}

int32_t AddressActiveMarker(const TMarkerList& list, TMarker*& marker) {
  marker = list.GetActive();
  return marker ? 0 : kMarkerNotActive;
}

void SwitchMarker(TMarkerList& list, int32_t number, bool on) {
  if (number < 0 || number > TMarker::ReferenceTag) return;
  if (number == TMarker::ReferenceTag) {
    list.SetEnableReference(on);
    return;
  }
  if (on) {
    while (list.GetCount() - 1 < number) {
      if (!list.AddMarker()) break;
    }
    return;
  }
  // Off: marker number and every higher one go, whichever is active.
  list.TrimTo(number);
}

namespace {

using namespace RemoteErrors;

}  // namespace

int32_t MarkerToSetting(TMarker& marker, std::string_view text, std::string& why) {
  return RemoteSteps::Refused(marker.ApplyToSetting(std::string(text)), &why);
}

int32_t ExecuteMarkerSearch(TMarker& marker, std::string& why) {
  std::string reason;
  if (marker.ExecuteSearch(&reason)) return 0;
  why = "Execution error: the marker search found nothing: " + reason;
  return kExecutionError;
}

void ActivateMarker(TMarkerList& list, int32_t number) {
  if (number < 0 || number > TMarker::ReferenceTag) return;
  SwitchMarker(list, number, true);
  list.SetActiveMarker(number);
}

void SetMarkerCount(TMarkerList& list, int32_t count) {
  const int32_t n = std::clamp(count, 0, TMarkerList::MaxMarkers);
  const int32_t c = list.GetCount();
  if (c < n) {
    for (int32_t k = 0; k < n - c; ++k)
      if (!list.AddMarker()) break;
    return;
  }
  list.TrimTo(n);
}

std::array<double, 2> MarkerReadout(const TMarker& marker) {
  const TComplex pair = marker.GetValuePair();
  const TComplex r = marker.Measurement ? marker.Measurement->GetReadout(pair) : pair;
  return {r.re, r.im};
}

int32_t MarkerBandwidthData(TMeasurement& trace, int32_t number, std::array<double, 4>& out) {
  // What cannot be computed is no data, never 0 (a bandwidth or a centre
  // of 0 Hz would read as a measurement).
  out = {kNoData, kNoData, kNoData, kNoData};
  const TMarkerList& list = *trace.MarkerList;
  double reference = 0.0;
  if (list.BandwidthRef == 1) {
    if (!IsMarkerOn(list, number)) return kMarkerNotActive;
    // The search starts at the active marker, whichever marker was named.
    TMarker* active = list.GetActive();
    if (!active) return kMarkerNotActive;
    reference = active->Argument;
  } else {
    const int32_t n = static_cast<int32_t>(trace.DisplayData.size());
    double position = 0.0;
    // No maximum (minimum) to measure from: nothing at all.
    if (n <= 0 ||
        !trace.SearchMaxMin(list.BandwidthRef == 0, position, trace.GetStimulus(0), trace.GetStimulus(n - 1))) {
      return 0;
    }
    reference = trace.StimulusAtPosition(position);
  }
  double left = 0.0, right = 0.0, loss = kNoData;
  const bool found = list.BandwidthType == 0
                         ? trace.SearchBandpass(left, right, loss, list.BandwidthValue, reference)
                         : trace.SearchNotch(left, right, loss, list.BandwidthValue, reference, list.BandwidthRef);
  double bandwidth = kNoData, centre = kNoData, q = kNoData;
  if (found) {
    bandwidth = right - left;
    centre = (right + left) * 0.5;
    q = centre / bandwidth;
  }
  // The loss is the reference value the search measured from, as it is.
  out = {trace.StimulusToRemote(bandwidth), trace.StimulusToRemote(centre), q, trace.ValueToRemote(loss)};
  return 0;
}

std::array<double, 3> MarkerStatistics(TMeasurement& trace) {
  TMarkerList& list = *trace.MarkerList;
  list.UpdateStatistics();
  return {trace.ValueToRemote(list.StatMean), trace.ValueToRemote(list.StatDeviation),
          trace.ValueToRemote(list.StatPeakToPeak)};
}

std::vector<double> FunctionResults(const TMeasurement& trace) {
  std::vector<double> out;
  out.reserve(trace.FunctionResult.size() * 2);
  for (const TComplex& r : trace.FunctionResult) {
    out.push_back(r.re);
    out.push_back(r.im);
  }
  return out;
}

int32_t FunctionPointCount(const TMeasurement& trace) {
  return static_cast<int32_t>(std::min<size_t>(trace.FunctionResult.size(), std::numeric_limits<int32_t>::max()));
}

const char* PolarityMnemonic(int32_t code) {
  switch (code) {
    case 1: return "NEG";
    case 2: return "BOTH";
    default: return "POS";
  }
}

int32_t PolarityCode(std::string_view text) {
  const std::string t(text);
  if (trace_math::StartsWithNoCase(t, "POS")) return 0;
  if (trace_math::StartsWithNoCase(t, "NEG")) return 1;
  if (trace_math::StartsWithNoCase(t, "BOTH")) return 2;
  return -1;
}

int32_t StatMarkerFromRemote(int32_t n) { return n == std::numeric_limits<int32_t>::min() ? n : n - 1; }

int32_t StatMarkerToRemote(int32_t stored) {
  return stored == std::numeric_limits<int32_t>::max() ? stored : stored + 1;
}

int32_t SetStatisticsRange(TMarkerList& list, bool on, std::string& why) {
  return RemoteSteps::Refused(list.SetStatRange(on), &why);
}

}  // namespace TraceRemote
