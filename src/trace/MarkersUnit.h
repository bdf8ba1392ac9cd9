#pragma once
// The markers of a trace.
//
// A marker (TMarker) sits at a stimulus of its trace, reads the trace's
// value and the active memory's value there, can search for a maximum,
// minimum, peak or level crossing and follow it after every sweep, and can
// hand its stimulus or value to the channel's settings. Every trace owns one
// marker list (TMarkerList): up to fifteen ordinary markers numbered 0..14
// and a reference marker numbered 15, the active marker, the place of the
// read-out box and the marker functions (statistics, flatness, bandwidth
// search, RF filter statistics).
//
// Stimuli are in the trace's display unit (MHz, or ns / m / ft on the
// time-domain axis), values in the unit of the trace's format. A marker's
// place is held twice: as its relative axis position RelativeX (0..1) and
// as its stimulus Argument; every move keeps the two in step.
//
// Everything runs on the GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/FStorage.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

class TCustomIniFile;
class TMarkerList;
class TMeasureList;

// The equivalent element of a Smith read-out at the angular frequency w
// (rad/s): from a reactance X (impedance) an inductance X / w for X >= 0,
// else a capacitance -1 / (w X); from a susceptance B (admittance) an
// inductance -1 / (w B) for B < 0, else a capacitance B / w. In henry or
// farad; inductance tells which. Infinite at w = 0.
double EquivalentElement(double reactive, double w, bool admittance, bool& inductance);

// The settings a marker gives: the channel's start, stop or centre (or the
// transform's, on the time axis) from its stimulus, the trace's reference
// level and the limit line's amplitude offset from its value, the trace's
// electrical delay from the group delay at it.
enum class TMarkerSetting : uint8_t { None, Start, Stop, Center, RefLevel, Delay, LimitOffset };

class TMarker : public TFObject {
 public:
  static constexpr int32_t ReferenceTag = 15;

  // A new marker at relative position 0.5, evaluated, with a search range
  // over the whole trace. Made by its list (TFObject::Create), which it
  // joins at the end.
  TMarker(TMarkerList* owner, int32_t tag);

  // A number no other marker of this run carries, counted from 1 as markers
  // are made: whoever keeps a marker beyond the moment (a keypad left open)
  // tells it from a newer marker made at the same address.
  const uint64_t Serial = NextSerial();
  static uint64_t NextSerial();

  // --- Fields, in declared order ---------------------------------------------
  int32_t Tag = 0;                 // 0..14 ordinary, 15 the reference marker
  bool DataLabelBelow = false;     // display state (written by the display)
  bool MemoryLabelBelow = false;
  TTraceRect DataLabelRect{};
  TTraceRect MemoryLabelRect{};
  TTraceRect AxisTabRect{};
  double RelativeX = 0.5;          // 0 first point .. 1 last point
  double SavedRelativeX = 0.0;     // kept by TMarkerList::SavePositions
  TTraceRect ReadoutLineRect{};
  // Display state: the rows its line takes in the read-out box (a line
  // too wide for the box wraps onto more rows); empty while it shows none.
  TTraceRect ReadoutRowsRect{};
  bool Hovered = false;
  double Argument = 0.0;           // stimulus, display units
  double Value = 0.0;              // displayed value at Argument
  double MemoryValue = 0.0;        // active memory's value at Argument
  TComplex ValuePair{0.0, 0.0};    // formatted pair at Argument
  TComplex MemoryValuePair{0.0, 0.0};
  TMarkerList* MarkerList = nullptr;
  TMeasurement* Measurement = nullptr;
  bool SearchRangeOn = false;
  bool Tracking = false;
  // The search range on the axis the trace shows (display units). Each
  // axis keeps its own range: the frequency axis in MHz, the time axis as
  // times (shown in its unit of ns, m or ft), and a switch of the axis
  // shows that axis's range (the whole axis where none was set on it);
  // see FollowSearchAxis.
  double SearchStart = 0.0;
  double SearchStop = 0.0;
  int32_t MarkerSearch = 0;        // 0..8, see TMarkerSearchSettings
  int32_t PeakPolarity = 0;        // 0 positive, 1 negative, 2 both
  double PeakExcursion = 1.0;
  double TargetValue = 0.0;
  int32_t TargetTrans = 2;         // 0 positive, 1 negative, 2 both

  // --- Operations ----------------------------------------------------------
  // Clamps the stimulus to the trace (the stimulus stays, not the relative
  // place), re-reads the values and reruns a tracking search; true only
  // when that search ran and found something. No change event of its own.
  bool Update();
  // The marker's search over its search range; true when something was
  // found (the marker has then moved there). Otherwise the marker stays and
  // why, when given, receives the reason in words
  // (TMeasurement::SearchFailure).
  bool ExecuteSearch(std::string* why = nullptr);
  bool SetSearchAndExecute(int32_t kind, std::string* why = nullptr);
  // Absolute stimulus, clamped to the trace (NaN: the first point);
  // unchanged within 1e-15.
  void SetStimulus(double x);
  // Relative position, clamped to 0..1 (NaN: 0); unchanged when nearly
  // equal.
  void SetPosition(double p);
  void CopyPositionFrom(const TMarker& other);
  // Stimulus relative to the reference marker while the list's reference
  // is on (the reference marker itself is always absolute).
  double GetRelativeStimulus() const;
  void SetRelativeStimulus(double x);
  // The same in remote units (Hz or seconds).
  double GetRemoteStimulus() const;
  void SetRemoteStimulus(double x);
  TComplex GetValuePair() const;
  // Read-out texts.
  std::string GetStimulusText() const;
  std::string GetValueText() const;
  std::string GetMemoryValueText() const;
  // The value texts in their parts, in reading order: the one value with
  // its unit, or the two parts of a pair (a complex value's real and
  // imaginary parts, magnitude and angle) and the equivalent element of a
  // Smith chart. The texts above are these joined by blanks.
  std::vector<std::string> GetValueFields() const;
  std::vector<std::string> GetMemoryValueFields() const;
  // "STAR", "STOP", "CENT", "RLEV" or "DEL" as a prefix in any letter case;
  // None for any other text.
  static TMarkerSetting SettingOfText(const std::string& text);
  // Why the marker gives no such setting, in words ("no measured data at
  // the marker to take the level from"); empty where it gives one. The one
  // rule of every road, judged on what the marker reads (after data math,
  // gate and conversion):
  //   - start, stop and centre take the absolute stimulus, always on the
  //     axis;
  //   - the reference level and the limit offset take the absolute value:
  //     refused where the marker reads no data or an infinite value;
  //   - the delay takes the group delay of the values the trace's formats
  //     read, between the two grid points around the marker: refused on
  //     the time axis, on a channel of fewer than two points, on a level
  //     without phase, where the marker reads no data, and where either
  //     point holds no data, zero or an infinite value (no phase).
  std::string SettingRefusal(TMarkerSetting setting) const;
  // Performs the setting (the delay found is added to the delay in force),
  // or changes nothing and returns SettingRefusal's reason. The text form
  // takes SettingOfText's setting; any other text does nothing.
  std::string ApplyToSetting(TMarkerSetting setting);
  std::string ApplyToSetting(const std::string& text);
  void SetSearchRangeOn(bool on);
  void SetTracking(bool on);
  void SetSearchStart(double x);   // clamped to the trace's axis
  void SetSearchStop(double x);
  // Puts the search range of the axis the trace now shows (frequency, or
  // time in the unit it is shown in) into SearchStart and SearchStop,
  // keeping the range of the axis shown before (TAxisKept). Update and the
  // search run it first, and so does the trace's FollowAxis.
  void FollowSearchAxis();
  void SetMarkerSearch(int32_t kind);
  void SetPeakPolarity(int32_t polarity);
  void SetTargetTransition(int32_t transition);
  void SetPeakExcursion(double excursion);  // clamped to the format's Min..Max
  void SetTargetValue(double target);
  // Remote mnemonics ("MAX", "MIN", "PEAK", "LPE", "RPE", "TARG", "LTAR",
  // "RTAR"; "POS", "NEG", "BOTH"), parsed as prefixes in any letter case; a
  // text matching none changes nothing.
  std::string GetSearchMnemonic() const;
  void SetSearchMnemonic(const std::string& text);
  std::string GetPeakPolarityMnemonic() const;
  void SetPeakPolarityMnemonic(const std::string& text);
  std::string GetTargetTransitionMnemonic() const;
  void SetTargetTransitionMnemonic(const std::string& text);
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // Stores the keys as they are; the next Update refreshes the values.
  // The search range is kept per axis ("SearchFrequencyStart" and
  // "SearchFrequencyStop" in MHz, "SearchTimeStart" and "SearchTimeStop"
  // in seconds, each pair where that axis has a range) beside the range
  // on the axis shown ("SearchStart", "SearchStop"); a section without
  // the pairs (an older file) holds the range of the axis the trace shows.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // Hover over ReadoutLineRect (half-open); true when Hovered changed.
  bool UpdateHover(int32_t x, int32_t y);
  bool ClearHover();

  // The search settings handed to the trace.
  TMarkerSearchSettings SearchSettings() const;
  // Whether this marker reads relative to the reference marker.
  bool IsRelative() const;

 private:
  // Number of points of the trace and the stimuli of its ends; false for
  // a trace without points.
  bool Axis(double& first, double& last) const;
  // Reads the trace's and the active memory's values at Argument.
  void Evaluate();
  // The group delay (s) at the marker for the delay setting, or why there
  // is none.
  std::string GroupDelay(double& seconds) const;
  // The reference marker while this one reads relative to it, else null.
  const TMarker* RelativeTo() const;
  std::vector<std::string> ValueFields(double v, TComplex pair) const;
  void SettingsChanged();
  // The axis the trace shows (the frequency axis without a trace).
  TStimulusAxis ShownAxis() const;
  // The search range of each axis.
  TAxisKept<TStimulusRange> FSearchAxes;
};

class TMarkerList : public TFContainer {
 public:
  static constexpr int32_t MaxMarkers = 15;

  explicit TMarkerList(TMeasurement* owner);
  TMeasurement* Trace;

  // --- Fields, in declared order ---------------------------------------------
  int32_t ActiveMarker = 0;        // 0..14, or 15 for the reference marker
  bool EnableReference = false;
  bool EnableMemoryValue = true;
  double XPosition = 50.0;         // read-out box, percent of the free width
  double YPosition = 0.0;          // and of the free height
  TTraceRect ReadoutBoxRect{};     // display state
  bool Statistics = false;
  bool StatRange = false;
  int32_t StatStart = 0;
  int32_t StatStop = 1;
  double StatMean = 0.0;
  double StatDeviation = 0.0;
  double StatPeakToPeak = 0.0;
  bool Flatness = false;
  int32_t FlatnessStart = 0;
  int32_t FlatnessStop = 1;
  double FlatnessGain = 0.0;
  double FlatnessSlope = 0.0;
  double FlatnessDevPlus = 0.0;
  double FlatnessDevMinus = 0.0;
  bool BandwidthSearch = false;
  int32_t BandwidthType = 0;       // 0 band-pass, other notch
  int32_t BandwidthRef = 0;        // 0 maximum, 1 active marker, 2 minimum
  double BandwidthValue = -3.0;
  bool RFFilterStats = false;
  int32_t PassbandStart = 0;
  int32_t PassbandStop = 1;
  int32_t StopbandStart = 2;
  int32_t StopbandStop = 3;

  // --- Lookups ---------------------------------------------------------------
  // Ordinary marker count (the reference does not count).
  int32_t GetCount() const;
  bool IsMarkerOn(int32_t n) const;
  // The marker with that number, else the last marker of the list; null
  // only for a list without markers.
  TMarker* GetActive() const;
  TMarker* FindMarker(int32_t n) const;
  TMarker* GetReference() const;
  // ActiveMarker when it names an existing marker, else 0.
  int32_t GetActiveIndex() const;
  bool StatRangeValid() const;
  bool FlatnessRangeValid() const;
  bool RFFilterStatsValid() const;
  bool StopbandValid() const;
  std::string GetBandwidthTypeMnemonic() const;
  std::string GetBandwidthRefMnemonic() const;
  // The bandwidth settings and the active marker's stimulus, as the
  // trace's bandwidth search takes them.
  TBandwidthSettings GetBandwidthSettings() const;
  // The marker at child position i (no check).
  TMarker* Item(size_t i) const { return static_cast<TMarker*>(Children[i]); }

  // --- Changes ---------------------------------------------------------------
  // Adds the next ordinary marker and makes it active; false at fifteen.
  bool AddMarker();
  void DeleteActive();
  // Deletes the highest-numbered ordinary markers until count remain (none
  // below 0); the others and the reference marker stay as they were. The
  // active marker stays active where it remains, else the highest
  // remaining ordinary marker (the reference marker where none is left)
  // becomes active. While coupled, the other traces lose the same markers.
  void TrimTo(int32_t count);
  // Deletes marker n on behalf of the coupled trace source (no event).
  void DeleteMarker(const TMeasurement* source, int32_t n);
  void SetActiveMarker(int32_t n);
  void SetEnableReference(bool on);
  void SetEnableMemoryValue(bool on);
  // Gives this list the other list's markers and positions.
  void CopyMarkersFrom(const TMarkerList& other);
  void SavePositions();
  void RestorePositions();
  // End of sweep: the reference first, then markers 0..count-1, then the
  // statistics and the flatness. No change event of its own.
  void Update();
  void SweepDone() { Update(); }
  void UpdateStatistics();
  void UpdateFlatness();
  void SetXPosition(double x);
  void SetYPosition(double y);
  void StoreReadoutPosition();
  double GetDragXPosition() const;
  double GetDragYPosition() const;
  void SetStatistics(bool on);
  // The statistics range runs between its start and stop markers: on needs
  // them to be two markers that are on; otherwise the range stays off and
  // the reason is returned, naming them ("... markers 1 and 2 are not
  // on"); empty when taken.
  std::string SetStatRange(bool on);
  void SetStatStart(int32_t n);
  void SetStatStop(int32_t n);
  void SetFlatness(bool on);
  void SetFlatnessStart(int32_t n);
  void SetFlatnessStop(int32_t n);
  void SetBandwidthSearch(bool on);
  void SetBandwidthType(int32_t type);
  void SetBandwidthRef(int32_t ref);
  void SetBandwidthValue(double value);
  void SetRFFilterStats(bool on);
  void SetPassbandStart(int32_t n);
  void SetPassbandStop(int32_t n);
  void SetStopbandStart(int32_t n);
  void SetStopbandStop(int32_t n);
  void SetBandwidthTypeMnemonic(const std::string& text);
  void SetBandwidthRefMnemonic(const std::string& text);
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // Couples the channel's markers, then Changed.
  void SettingsChanged();
  // Repaint request and change event of the channel window.
  void Changed();

 private:
  ITraceRangeView* View() const;
  TMeasureList* TraceList() const;
  // Deletes one marker (it leaves the children itself).
  static void DeleteOne(TMarker* marker);
  void Renumber();
  // The range and filter checks after a deletion.
  void AfterDelete();
  // The graph rectangle the read-out box lies in.
  TTraceRect Area() const;
};
