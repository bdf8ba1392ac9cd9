// Remote steps on a trace's time-domain transform and gate ranges.
#include <cmath>

#include "SCPI/RemoteRefusal.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TraceRemoteSteps.h"
#include "channel/Range.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"
#include "core/NoData.h"

namespace TraceRemote {

double GetTimeRange(const TMeasurement& trace, TTimeRange which) {
  double units = 0.0;
  switch (which) {
    case TTimeRange::TransformStart: units = trace.GetTransformStartInUnits(); break;
    case TTimeRange::TransformStop: units = trace.GetTransformStopInUnits(); break;
    case TTimeRange::TransformCenter: units = trace.GetTransformCenterInUnits(); break;
    case TTimeRange::TransformSpan: units = trace.GetTransformSpanInUnits(); break;
    case TTimeRange::GateStart: units = trace.GetGatingStartInUnits(); break;
    case TTimeRange::GateStop: units = trace.GetGatingStopInUnits(); break;
    case TTimeRange::GateCenter: units = trace.GetGatingCenterInUnits(); break;
    case TTimeRange::GateSpan: units = trace.GetGatingSpanInUnits(); break;
  }
  return trace.TimeToRemote(units);
}

void SetTimeRange(TMeasurement& trace, TTimeRange which, double value) {
  if (IsNoData(value)) return;
  const double units = trace.TimeFromRemote(value);
  switch (which) {
    case TTimeRange::TransformStart: trace.SetTransformStartInUnits(units); break;
    case TTimeRange::TransformStop: trace.SetTransformStopInUnits(units); break;
    case TTimeRange::TransformCenter: trace.SetTransformCenterInUnits(units); break;
    case TTimeRange::TransformSpan: trace.SetTransformSpanInUnits(units); break;
    case TTimeRange::GateStart: trace.SetGatingStartInUnits(units); break;
    case TTimeRange::GateStop: trace.SetGatingStopInUnits(units); break;
    case TTimeRange::GateCenter: trace.SetGatingCenterInUnits(units); break;
    case TTimeRange::GateSpan: trace.SetGatingSpanInUnits(units); break;
  }
}

double TimeRangeSent(const TMeasurement& trace, uint32_t unit, double value) {
  return unit == kUnitS ? trace.TimeToRemote(trace.TimeInUnits(value)) : value;
}

bool StimulusSent(const TMeasurement& trace, uint32_t unit, double value, double& remote) {
  // A bare number, or the unit of the axis shown: a power, a time for the
  // frequency axis or a frequency for the time axis is no stimulus.
  if (unit != kUnitNone && unit != (trace.ShowsTimeAxis() ? kUnitS : kUnitHZ)) return false;
  remote = TimeRangeSent(trace, unit, value);
  return true;
}

// The trace model works in seconds; the remote side in nanoseconds.
double GetImpulseWidthNs(const TMeasurement& trace) { return trace.GetImpulseWidth() * 1e9; }

void SetImpulseWidthNs(TMeasurement& trace, double nanoseconds) {
  if (IsNoData(nanoseconds)) return;
  trace.SetImpulseWidth(nanoseconds * 1e-9);
}

int32_t SwitchTransform(TMeasurement& trace, bool on, std::string& why) {
  return RemoteSteps::Refused(trace.SetEnableTransform(on), &why);
}

int32_t SwitchGate(TMeasurement& trace, bool on, std::string& why) {
  return RemoteSteps::Refused(trace.SetEnableGating(on), &why);
}

int32_t SetTraceFormat(TMeasurement& trace, const std::string& mnemonic, std::string& why) {
  return RemoteSteps::Refused(trace.SetFormatMnemonic(mnemonic), &why);
}

}  // namespace TraceRemote
