#pragma once
// The channels' trace lists as the calibration engine sees them
// (CalibrationServices.Traces): the confidence check of the automatic
// calibration module puts memories into them and sets their data math.
//
// Each call finds the channel's list through the function given, so the
// channel windows may come and go. GUI thread only.
#include <cstdint>
#include <functional>

#include "calibration/CalibrationServices.h"

class TMeasureList;
class TMeasurement;

class TTraceCalibrationLink : public ICalibrationTraces {
 public:
  // The trace list of channel 0..15, or null without one.
  using TListOf = std::function<TMeasureList*(int32_t channel)>;
  explicit TTraceCalibrationLink(TListOf lists) : FLists(std::move(lists)) {}

  int32_t TraceCount(int32_t channel) override;
  bool TracePorts(int32_t channel, int32_t trace, int32_t& rPort, int32_t& sPort) override;
  void ClearMemories(int32_t channel, int32_t trace) override;
  bool AddMemoryFromParam(int32_t channel, int32_t trace, const TFixtParam& data) override;
  void SetDataMath(int32_t channel, int32_t trace, int32_t code) override;

 private:
  // Trace i of the channel; null for an index outside the list.
  TMeasurement* Trace(int32_t channel, int32_t trace) const;
  TListOf FLists;
};
