#pragma once
// What the calibration engine asks of the channel windows and the main
// window.
//
// The windows are built above the calibration engine; they implement the
// interface below and install a pointer into the global
// CalibrationServices when they exist (and clear it before they go). The
// pointer may be null: the engine then sees no channel (no store, no
// range) and channel 0 as the active one. All calls run on the GUI thread.
#include <cstdint>
#include <string>

class TCalibr;
class TFixtParam;
class TMultyRange;

// The channel windows and the main window.
class ICalibrationWindows {
 public:
  virtual ~ICalibrationWindows() = default;
  // The calibration store of channel 0..15 (TRangeView::GetCalibr), or
  // null when that channel has no window.
  virtual TCalibr* GetCalibr(int32_t channel) = 0;
  // The channel's range (TRangeView::GetRange), or null.
  virtual TMultyRange* GetRange(int32_t channel) = 0;
  // The active channel, 0..15.
  virtual int32_t ActiveChannel() const = 0;
};

// The wait form: runs the prepared scan list until every active channel
// has reached its averaging. The caller prepares the scan list, saves the
// scanner's sweep-complete handler, calls ExecuteSweep and afterwards stops
// the sweep, restores its handler and rebuilds the scan list, whatever the
// result.
class IWaitSweep {
 public:
  virtual ~IWaitSweep() = default;
  // True when the measurement completed; false when cancelled or aborted.
  virtual bool ExecuteSweep(const std::string& caption, bool hideProgress) = 0;
};

// The active trace's markers, as the automatic port extension uses them.
class IActiveMarkers {
 public:
  virtual ~IActiveMarkers() = default;
  // The active trace has at least one marker.
  virtual bool HasMarker() = 0;
  // Adds a marker to the active trace's marker list.
  virtual void AddMarker() = 0;
  // The stimulus (MHz) of the active trace's active marker; false without one.
  virtual bool ActiveMarkerStimulus(double& mhz) = 0;
};

// The traces of the channels, as the confidence check of the automatic
// calibration module fills them: traces are numbered by their position in
// the channel's trace list.
class ICalibrationTraces {
 public:
  virtual ~ICalibrationTraces() = default;
  // The number of traces of channel 0..15; 0 without a window.
  virtual int32_t TraceCount(int32_t channel) = 0;
  // The receive and source port of a trace; false when there is no such
  // trace.
  virtual bool TracePorts(int32_t channel, int32_t trace, int32_t& rPort, int32_t& sPort) = 0;
  // Deletes every memory trace of the trace (TMemoryList::Clear).
  virtual void ClearMemories(int32_t channel, int32_t trace) = 0;
  // Adds a memory of the channel's sweep filled from the data set
  // (TMemoryList::AddMemoryFromParam); true when it added one.
  virtual bool AddMemoryFromParam(int32_t channel, int32_t trace, const TFixtParam& data) = 0;
  // The trace's data math: 0 divide, 1 multiply, 2 subtract, 3 add, 4 none.
  virtual void SetDataMath(int32_t channel, int32_t trace, int32_t code) = 0;
};

// The reference offset panel of the main window's status bar.
class IRefOffsetPanel {
 public:
  virtual ~IRefOffsetPanel() = default;
  // Shows the text, in the alert colour when error is set and grey
  // otherwise; the panel hides itself 10 seconds later.
  virtual void SetRefOffsetState(bool error, const std::string& text) = 0;
  // Hides the panel now.
  virtual void HideRefOffsetState() = 0;
};

struct TCalibrationServices {
  ICalibrationWindows* Windows = nullptr;
  IWaitSweep* WaitSweep = nullptr;
  IActiveMarkers* Markers = nullptr;
  ICalibrationTraces* Traces = nullptr;
  IRefOffsetPanel* RefOffsetPanel = nullptr;
};

inline TCalibrationServices CalibrationServices;

// The calls the engine makes, null-safe and with the channel bounded.
namespace CalibrationServiceCalls {

inline constexpr int32_t kChannels = 16;

inline TCalibr* ChannelCalibr(int32_t channel) {
  if (!CalibrationServices.Windows || channel < 0 || channel >= kChannels) return nullptr;
  return CalibrationServices.Windows->GetCalibr(channel);
}
inline TMultyRange* ChannelRange(int32_t channel) {
  if (!CalibrationServices.Windows || channel < 0 || channel >= kChannels) return nullptr;
  return CalibrationServices.Windows->GetRange(channel);
}
// The active channel; 0 without windows or for an answer outside 0..15.
inline int32_t ActiveChannel() {
  if (!CalibrationServices.Windows) return 0;
  const int32_t c = CalibrationServices.Windows->ActiveChannel();
  return c >= 0 && c < kChannels ? c : 0;
}
// One measurement through the wait form; false without one.
inline bool ExecuteSweep(const std::string& caption, bool hideProgress) {
  return CalibrationServices.WaitSweep && CalibrationServices.WaitSweep->ExecuteSweep(caption, hideProgress);
}
inline void SetRefOffsetState(bool error, const std::string& text) {
  if (CalibrationServices.RefOffsetPanel) CalibrationServices.RefOffsetPanel->SetRefOffsetState(error, text);
}
inline void HideRefOffsetState() {
  if (CalibrationServices.RefOffsetPanel) CalibrationServices.RefOffsetPanel->HideRefOffsetState();
}
inline TCalibr* ActiveCalibr() { return ChannelCalibr(ActiveChannel()); }
// The traces of a channel; 0 and no trace without the traces service.
inline int32_t TraceCount(int32_t channel) {
  if (!CalibrationServices.Traces || channel < 0 || channel >= kChannels) return 0;
  return CalibrationServices.Traces->TraceCount(channel);
}
inline bool TracePorts(int32_t channel, int32_t trace, int32_t& rPort, int32_t& sPort) {
  if (!CalibrationServices.Traces || channel < 0 || channel >= kChannels) return false;
  return CalibrationServices.Traces->TracePorts(channel, trace, rPort, sPort);
}
inline TMultyRange* ActiveRange() { return ChannelRange(ActiveChannel()); }

}  // namespace CalibrationServiceCalls
