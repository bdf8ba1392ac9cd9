#pragma once
// What the channel display asks of the subsystems around it.
//
// A channel window owns its channel's traces and calibration. Both belong to
// subsystems of their own (the trace model, the calibration engine); the
// window reaches them through the two small interfaces below, made by the
// factories in DisplayServices when the window is built. Without a factory
// the window makes the trace model's TMeasureList and the calibration
// engine's TCalibr (TraceLinks.h); tests install fakes.
//
// The shell (the main window) answers two display questions: whether a state
// is being loaded (no painting meanwhile) and whether the frequency labels
// are switched off. Every call runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRangeView;
class TMeasurement;
class TCalibr;
class QWidget;

// The trace list of one channel: 1..16 traces, numbered by their position.
class IViewTraceList {
 public:
  virtual ~IViewTraceList() = default;
  virtual int Count() const = 0;
  // Trace i; the first trace when i is at or past the count.
  virtual TMeasurement* Item(int i) const = 0;
  // The number (position) of a trace; -1 when the list does not hold it.
  virtual int IndexOf(const TMeasurement* trace) const = 0;
  virtual int ActiveIndex() const = 0;
  // Makes trace i active (clamped to the last); lays the graph areas out,
  // repaints and fires the channel's change event when it changed.
  virtual void SetActive(int i) = 0;
  // 0 data, 1 memory, 2 data and memory, 3 off.
  virtual int TraceDisplay(int i) const = 0;
  virtual int RPort(int i) const = 0;
  virtual int SPort(int i) const = 0;
  virtual bool MarkerCouple() const = 0;
  // Adds a trace and makes it active (nothing with 16 traces).
  virtual void AddMeasurement(int measureMode, int rPort, int sPort, int format) = 0;
  // Per-trace processing the window drives.
  virtual void UpdateRange(int i) = 0;     // buffers follow a new point grid
  virtual void UpdatePoint(int i) = 0;     // the point just measured
  virtual void SweepDone(int i) = 0;       // end-of-data processing
  virtual void UpdateMarkers(int i) = 0;   // the trace's marker list
  virtual void Recalculate(int i) = 0;
  // Decides the driven ports from the traces and the maximize settings.
  virtual void UpdateSourcePorts() = 0;
};

// The calibration of one channel: 16 x 16 port pairs.
class IViewCalibration {
 public:
  virtual ~IViewCalibration() = default;
  // The store the channel's range corrects with; null while there is none.
  virtual TCalibr* Calibr() = 0;
  // The change hook the window attaches (empty function: detached).
  virtual void SetOnChange(std::function<void()> handler) = 0;
  virtual void ClearPair(int i, int j) = 0;
  // The calibrated frequencies (MHz) of pair (r, s); false when the pair
  // holds no error terms.
  virtual bool PairFrequencies(int r, int s, std::vector<double>& mhz) const = 0;
  // The calibration kind of pair (r, s) (0: none).
  virtual int PairKind(int r, int s) const = 0;
  // False when the store holds nothing to save (no file is written then).
  virtual bool SaveToFile(const std::string& fileName) = 0;
  // False when the file holds no usable calibration (the store is then
  // left as it was); raises EAbort naming the file when it is cut short or
  // damaged (nothing is then loaded).
  virtual bool LoadFromFile(const std::string& fileName) = 0;
};

class IViewShell {
 public:
  virtual ~IViewShell() = default;
  virtual bool LoadingState() const = 0;
  virtual bool DisableFrequencyLabel() const = 0;
  // The vertical grid is ten fixed columns.
  virtual bool FixedGrid() const { return false; }
  // Channels shown, and the active one (the channel windows' Tag).
  virtual int ChannelCount() const { return 1; }
  virtual int ActiveViewIndex() const { return 0; }
  // A text in the message panel of the status bar.
  virtual void ShowStatusMessage(const std::string&) {}
  // A warning in the message panel that stays while it holds: still()
  // answers its words as they hold now, empty once nothing of it holds
  // (asked again at each change of a channel's traces or stimulus, until
  // another message takes the panel).
  virtual void ShowStatusWarning(const std::string& text, std::function<std::string()> still) {
    (void)still;
    ShowStatusMessage(text);
  }
  // An error that no command caused and nobody waits for (the sweep
  // recorder switching itself off at a sweep): said in the status bar, and
  // where no window shows, and to the remote clients.
  virtual void ReportSweepError(const std::string& text) { ShowStatusMessage(text); }
  // The main window: the owner of the editors a click on a graph opens.
  virtual QWidget* MainWindow() const { return nullptr; }
};

struct TDisplayServices {
  std::function<std::unique_ptr<IViewTraceList>(TRangeView& owner)> MakeTraceList;
  std::function<std::unique_ptr<IViewCalibration>(TRangeView& owner)> MakeCalibration;
  // The calibrator's user-correction-off flag (empty: the global Calibrator).
  std::function<bool()> CorrectionOff;
  // The calibrator's trigger source/mode are the scanner's; the window
  // reads them from the scanner itself.
  IViewShell* Shell = nullptr;
  // True while paint or timer messages wait (the throttle then leaves the
  // paint to its timer); empty: the widget layer's PaintOrTimerPending.
  std::function<bool()> QueuePending;
  // Writes the finished sweep of a channel whose recorder is due.
  std::function<void(TRangeView& view)> RecordSweep;
  // The names of the files of a folder that match a mask ("?" one
  // character, "*" any run); empty: a plain listing of the folder. The main
  // window installs its browsing file list.
  std::function<std::vector<std::string>(const std::string& folder, const std::string& mask)> ListFiles;
};

inline TDisplayServices DisplayServices;
