#pragma once
// The traces of one channel window: 1 to 16 of them, one active.
//
// The list adds and deletes traces and keeps their numbering, and tells the
// channel's sweep model which ports to drive as sources and whether a trace
// measures power. Everything runs on the GUI thread.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/FStorage.h"
#include "trace/TraceServices.h"
#include "core/NoData.h"

class TMeasurement;
class TMultyRange;
class TCustomIniFile;

class TMeasureList : public TFContainer {
 public:
  static constexpr int32_t MaxTraces = 16;

  // The channel window (may be null) and an optional owner in the object
  // tree. Starts without traces; the window adds the first one.
  explicit TMeasureList(ITraceRangeView* view, TFObject* owner = nullptr);

  int32_t ActiveMeasurement = 0;
  bool MarkerCouple = false;
  bool FunctionDomainCouple = false;
  ITraceRangeView* RangeView;  // not owned

  int32_t Count() const { return static_cast<int32_t>(Children.size()); }
  // The trace at index, or the first trace for an index at or past the
  // count (and for a negative one); null only while the list is empty.
  TMeasurement* GetItem(int32_t index) const;
  TMeasurement* GetActive() const { return GetItem(ActiveMeasurement); }
  // The channel's sweep model (null without a window).
  TMultyRange* GetRange() const;

  // Adds a trace and makes it active; does nothing at all with 16 traces.
  // The new trace reads the channel's data for its parameter at once.
  void AddMeasurement(int32_t measMode, int32_t rPort, int32_t sPort, int32_t traceFormat);
  // The next trace of the port walk that the trace-list dialog and the
  // add-trace command use: with n traces and P ports, S-parameter
  // (n mod P, (n div P) mod P) in log magnitude, so that successive traces
  // of a two-port instrument measure S11, S21, S12, S22.
  void AddNextMeasurement(int32_t portCount);
  // Deletes the active trace unless it is the only one.
  void DeleteActive();
  // Deletes the highest-numbered traces until count remain (one at least);
  // the others stay as they were. The active trace stays active where it
  // remains, else the highest remaining one becomes active.
  void TrimTo(int32_t count);
  void SetActive(int32_t index);
  bool HasPowerMeasurement() const;
  // Enables exactly the source ports the considered traces need and
  // rebuilds the sweep when one changed.
  void UpdateSourcePorts();
  // Stores a changed marker coupling and couples at once; switching it off
  // turns a horizontal marker alignment into none. Repaint, change event.
  void SetMarkerCouple(bool on);
  // While coupled: every trace copies the active trace's markers, the
  // active trace copies every trace's, and every trace copies the active
  // trace's again (only between traces with the same transform state).
  void CoupleMarkers();
  // While coupled, every trace but source deletes its marker n.
  void DeleteCoupledMarker(const TMeasurement* source, int32_t n);

  // "ActiveMeasurement", "CountMeasurement", "MarkerCouple" and
  // "FunctionDomainCouple" in the section, each trace in the section named
  // after it followed by "Measurement" and the trace's index. Loading
  // rebuilds 1..16 traces and keeps the active index inside the list; no
  // layout, repaint or event (the channel window does those).
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // Stores a changed analysis-range coupling and couples at once; no event.
  void SetFunctionDomainCouple(bool on);
  // While coupled, every trace takes the active trace's analysis range
  // (start, stop and whether it is used).
  void CoupleFunctionDomain();

  // The last point acquired during a sweep for each of a few S-parameters,
  // with everything its value depends on: traces that show the same
  // parameter with the same phase offset and delay take the value instead
  // of computing it again (the same arithmetic on the same inputs).
  struct TAcquiredPoint {
    const void* Path = nullptr;
    int32_t Index = -1;
    TComplex Source;
    double Offset = 0.0, Delay = 0.0, Frequency = 0.0;
    TComplex Value;
  };
  std::array<TAcquiredPoint, 8> AcquiredPoints{};
  // The electrical delay's rotation at the last point's frequency: every
  // parameter of the point turns by the same phasor.
  struct TDelayPhasor {
    double Delay = kNoData, Frequency = 0.0;
    TComplex Value;
  };
  TDelayPhasor DelayPhasor;
  // The last phases (atan2) computed by the traces, by their value: the
  // phase formats of one parameter read the same values.
  struct TPhase {
    TComplex Value{kNoData, 0.0};
    double Arg = kNoData;  // atan2 of Value
  };
  std::array<TPhase, 4> Phases{};
  int32_t NextPhase = 0;
  // The phases the whole-trace formats of the traces and of their memories
  // computed last at each point, the two most recently used values per
  // point: the phase formats of one parameter read the same values point
  // for point, and so do their memories. An entry only ever holds a value
  // with its own phase, so whatever it holds is right.
  struct TPointPhases {
    TPhase Recent, Older;
  };
  std::vector<TPointPhases> PointPhases;
  // Room for points 0..n - 1 (kept at the largest count asked for).
  void PreparePointPhases(size_t n) {
    if (PointPhases.size() < n) PointPhases.resize(n);
  }
  // atan2 of v, the value of point i (below the prepared count).
  double PointPhase(size_t i, const TComplex& v);

 private:
  void Renumber();
  // Set while CoupleMarkers runs: the moves it makes re-couple nothing.
  bool FCoupling = false;
  // Layout, repaint, power flag, source ports and change event after an
  // addition or deletion.
  void AfterListChange(bool coupleMarkers);
};
