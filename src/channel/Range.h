#pragma once
// The sweep model of one measurement channel.
//
// TMultyRange describes what a channel sweeps (point count, sweep type,
// frequency and power ranges, IF bandwidth, averaging, segment table,
// frequency offset, port settings) and holds everything measured for it:
//   - its point grid, one TParamPoint per point (Points);
//   - 16 port ranges TSingleRange, one per analyzer slot, each with one
//     TRawPoint per grid point (the analyzer's hardware settings);
//   - 16 x 16 path ranges TSDataRange, [i][j] = S-parameter received at
//     port i while port j is the source, each with one TSDataPoint per point.
// The point records are kept contiguously (TPointList), index = point number.
//
// Every range is created as a child of the scanner (TFObject::Create with
// the scanner's container as owner) so that the scanner finds it among its
// children. Frequencies are in MHz, powers in dBm, the power slope in dB per
// GHz, delays in ms, IF bandwidths in Hz. Everything runs on the GUI thread.
//
// The subsystems the channel depends on (device, synthesizers, scanner,
// calibration, power meter, cursor) are reached through ChannelServices.h.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/ChannelServices.h"
#include "channel/Segments.h"
#include "core/FPoint.h"
#include "core/FStorage.h"

class TFixtParam;
class TFixtRange;
class TCalRange;
class TCalibr;
class TMultyRange;

// An event closure: called with the sender, and only when assigned.
using TRangeEvent = std::function<void(TFObject* sender)>;

// ---------------------------------------------------------------------------
// Device limits of the connected model kind (0 for every value on a kind
// outside 0..9). Frequencies come from the kind's synthesizer module and are
// asked for on every call, so a changed module setting takes effect at once.

double GetDeviceMinFrequency();
double GetDeviceMaxFrequency();
// The synthesizer's frequency resolution at f (MHz).
double GetFrequencyStep(double f);
double GetDeviceMinPower();
double GetDeviceMaxPower();
double GetDefaultPower();

// The IF bandwidth list (Hz): 0, 1, 3, 10, 30, 100, 300, 1000, 3000, 10000,
// 30000, 100000. The last entry is allowed only for model kinds 4 to 9.
int32_t GetIFBandwidthCount();  // entries allowed for the current model: 11 or 12
int32_t GetIFBandwidth(int32_t index);
// The allowed entry nearest to a request; on a tie the smaller entry.
int32_t NearestIFBandwidth(int32_t request);

// Two values count as equal when they differ by at most
// max(1e-12 x the smaller magnitude, 1e-12).
bool SameRangeValue(double a, double b);

// ---------------------------------------------------------------------------
// One port of a channel: the hardware settings of its analyzer at every grid
// point, and the port's frequency offset, impedance and fixture settings.
// Created by its channel with no owner and destroyed by it.
class TSingleRange : public TFObject {
 public:
  TSingleRange(int32_t index, TMultyRange* range);
  ~TSingleRange() override;

  TMultyRange* Range;  // the channel (a back reference, not an owner)
  int32_t Index;       // port index 0..15 = analyzer slot
  bool SourceEnabled = false;

  // Frequency offset law of the port.
  double FOMOffset = 0.0;
  int32_t FOMMultiplier = 1;
  int32_t FOMDivider = 1;
  double FOMAdjValue = 0.0;

  // Fixture simulation: reference impedance, de-embedded and embedded
  // networks (data sets owned here; the networks at the channel's points are
  // built on first use), port extension delay (s) and losses.
  double ZConvValue = 50.0;
  bool DeembEnabled = false;
  std::string DeembFile;
  std::unique_ptr<TFixtParam> DeembData;
  TFixtRange* DeembRange = nullptr;
  bool EmbEnabled = false;
  std::string EmbFile;
  std::unique_ptr<TFixtParam> EmbData;
  TFixtRange* EmbRange = nullptr;
  double Extension = 0.0;
  bool ExtLoss1Enabled = false;
  double ExtLoss1 = 0.0;
  double ExtFreq1 = 1000.0;
  bool ExtLoss2Enabled = false;
  double ExtLoss2 = 0.0;
  double ExtFreq2 = 1000.0;
  double ExtLossAtDC = 0.0;

  // Grid points whose hardware settings could not be computed.
  std::vector<int32_t> FailedPoints;

  // One raw point per grid point of the channel.
  TPointList<TRawPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }

  // Stores the flag when it differs and fires the channel's OnRangeChange.
  void SetSourceEnabled(bool enabled);

  // Rebuilds the raw points from the channel's grid.
  void BuildPoints();
  // Rebuilds the raw points as copies (settings and frequency) of another
  // port's points, one per grid point of the channel.
  void CopyPoints(const TSingleRange& source);
  // Rebuilds the raw points with a reference offset running linearly from
  // start at the first point to stop at the last.
  void BuildPointsRefSweep(double startOffset, double stopOffset);
  // Removes every raw point.
  void ClearPoints();

  // Copies the settings of point i into settings; an index outside the
  // port's points leaves settings untouched. Returns settings.
  TPointWords& GetRawPointSettings(int32_t i, TPointWords& settings) const;
  // The frequency of raw point i; outside the port's points the device
  // minimum frequency.
  double GetRawPointFrequency(int32_t i) const;

 private:
  // Empties the point list and the failed points before a rebuild.
  void ResetPoints();
  // Settings words and achieved frequency of one grid point. Until the
  // synthesizer register computation is wired in, every point gets all-zero
  // settings and its grid frequency as achieved frequency, and never fails.
  bool PointHardwareSettings(const TParamPoint& point, TPointWords& settings, double& frequency) const;
};

// ---------------------------------------------------------------------------
// The measured data of S-parameter (ReceiverPort, SourcePort) of a channel.
// Created by its channel with no owner and destroyed by it.
class TSDataRange : public TFObject {
 public:
  TSDataRange(int32_t receiverPort, int32_t sourcePort, TMultyRange* range);

  TMultyRange* Range;        // the channel (a back reference)
  int32_t ReceiverPort;      // i
  int32_t SourcePort;        // j
  int32_t MeasuredCount = 0;      // index of the point last run through the correction chain
  int32_t LastUpdatedPoint = -1;  // index of the last point stored in this sweep

  // One point per grid point of the channel.
  TPointList<TSDataPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }

  // Replaces the points by one fresh point per grid point of the channel,
  // with the grid point's frequency. An error while the points are made
  // (memory exhausted) is shown to the user and ends the filling of this
  // path only; the path then holds the points made so far.
  void RebuildPoints();
  // Removes every point and gives the storage back.
  void DeleteAll() { Points.DeleteAll(); }
};

// ---------------------------------------------------------------------------
class TMultyRange : public TFObject {
 public:
  static constexpr int32_t MaxPorts = 16;

  // A default channel: 201 points over the device's frequency range, the
  // device's power range and default power, one default segment; built at
  // once on the analyzers connected now.
  explicit TMultyRange(TFObject* owner);
  // A channel sweeping the same stimulus and segment table as source, with
  // default port settings, no calibration, no event handlers, not active.
  TMultyRange(TFObject* owner, const TMultyRange& source);
  ~TMultyRange() override;

  // Tears the ranges down (ports and paths), then leaves the owner's list.
  void BeforeDestruction() override;

  // --- Stimulus description -------------------------------------------
  int32_t NPoints = 201;          // points of a linear, log, list or power sweep
  double MinFrequency = 0.0;      // start frequency
  double MaxFrequency = 0.0;      // stop frequency
  double CommonDelay = 0.0;       // delay before each point, ms
  int32_t CommonIFBW = 10000;     // IF bandwidth, Hz
  int32_t SweepMode = 0;          // 0 linear, 1 log, 3 fixed list, 4 segment, 5 power
  bool SweepReverse = false;      // the scanner visits the points last to first
  double OutputPower = 0.0;       // source power
  double PowerSlope = 0.0;        // dB per GHz
  double MinPower = 0.0;          // power sweep start
  double MaxPower = 0.0;          // power sweep stop
  double FixedFreq = 0.0;         // fixed (CW) frequency
  bool FOMState = false;          // frequency offset on
  bool FOMAdjust = false;
  int32_t FOMAdjPort = 0;
  bool FOMAutoAdjust = false;
  int32_t FOMAdjPeriod = 2;
  uint32_t RebuildTime = 0;       // millisecond tick of the last rebuild
  bool ZConvEnabled = false;      // port impedance conversion on
  TSegments Segments;             // segment table, never empty
  bool AverageEnabled = false;
  int32_t AverageCount = 0;       // sweeps averaged since the last restart
  int32_t AverageFactor = 10;
  int32_t ExtSelectPort = 0;      // port addressed by port-extension editing
  bool PortExtensionsEnabled = false;

  // Port ranges [slot] and path ranges [receiver][source], owned here; all
  // exist from construction until destruction.
  std::array<std::unique_ptr<TSingleRange>, MaxPorts> Ports;
  std::array<std::array<std::unique_ptr<TSDataRange>, MaxPorts>, MaxPorts> SData;

  TCalibr* Calibration = nullptr;  // the channel's user calibration; not owned

  bool FreqCenterPriority = false;     // frequency range last entered as center/span
  bool PowerCenterPriority = false;    // power range last entered as center/span
  bool SegmentCenterPriority = false;  // segments last edited as center/span
  bool SegmentListIFBW = false;        // segment sweep takes each segment's IF bandwidth
  bool SegmentListPower = false;       // ... each segment's power
  bool SegmentListDelay = false;       // ... each segment's delay
  bool PowerMeasurement = false;       // a trace measures power with the power meter
  int32_t ScanStartPoint = 0;
  bool Active = false;                 // the scanner sweeps the channel
  int32_t UpdateCount = 0;             // BeginUpdate nesting depth
  bool Rebuilding = false;             // point lists being rebuilt: leave the range alone
  bool CorrectionEnabled = true;       // measured points are corrected

  // Events, in this order: stimulus change, range change (point lists
  // rebuilt or a setting the scan list depends on changed), point data, data
  // change, beep (never fired), sweep end (fired by the scanner).
  TRangeEvent OnStimulusChange;
  TRangeEvent OnRangeChange;
  TRangeEvent OnPointData;
  TRangeEvent OnDataChange;
  TRangeEvent OnBeep;
  TRangeEvent OnSweepEnd;

  // --- Point grid -------------------------------------------------------
  TPointList<TParamPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }

  // Frequency of grid point i of a non-segment sweep, within the device.
  double GetGridFrequency(int32_t i) const;
  // Index k of the grid interval [k, k + 1] holding f (0 below the grid,
  // the last interval above it). Always an index of the grid; 0 for a grid
  // of fewer than two points.
  int32_t FindPointIndex(double f) const;

  // --- Rebuilding ---------------------------------------------------------
  // Regenerates the grid (unless portsOnly) and the points of every port and
  // path of the connected analyzers; empties the others. A full rebuild is
  // skipped while an update is open; it fires OnRangeChange.
  void Rebuild(bool portsOnly);
  // Rebuild with a reference offset sweep on every port but the first
  // (offsets indexed by port); fires no event.
  void RebuildWithOffsets(const std::array<double, MaxPorts>& startOffsets,
                          const std::array<double, MaxPorts>& stopOffsets);
  void BeginUpdate();
  // Ends an update; the outermost one rebuilds and fires OnStimulusChange.
  void EndUpdate();

  // --- Flags and small accessors -----------------------------------------
  bool HasPort(int32_t i) const;
  bool HasPath(int32_t i, int32_t j) const;
  void SetActive(bool active);
  void SetCorrectionEnabled(bool enabled);
  void SetPowerMeasurement(bool enabled);
  void SetSourceEnabled(int32_t port, bool enabled);
  bool GetSourceEnabled(int32_t port) const;
  int32_t GetMeasuredCount(int32_t i, int32_t j) const;
  int32_t GetLastUpdatedPoint(int32_t i, int32_t j) const;
  void ResetSourceProgress(int32_t sourcePort);
  // Attaches a calibration store; null keeps the one attached before.
  void SetCalibration(TCalibr* calibration);
  TCalRange* GetCalRange(int32_t i, int32_t j) const;
  TCalRange* GetFactoryCalRange(int32_t port) const;

  // --- Stimulus settings --------------------------------------------------
  // Every setter brings its input into range, stores only a change, then
  // rebuilds and/or fires its events. A NaN input changes nothing.
  void SetStartFrequency(double f);
  void SetStopFrequency(double f);
  void SetCenterFrequency(double f);
  void SetSpan(double span);
  double GetCenterFrequency() const { return (MinFrequency + MaxFrequency) / 2; }
  double GetSpan() const { return MaxFrequency - MinFrequency; }
  void SetFreqCenterPriority(bool priority);

  void SetStartPower(double p);
  void SetStopPower(double p);
  void SetCenterPower(double p);
  void SetPowerSpan(double span);
  double GetCenterPower() const { return (MinPower + MaxPower) / 2; }
  double GetPowerSpan() const { return MaxPower - MinPower; }

  void SetPointCount(int32_t n);
  void SetSweepMode(int32_t mode);
  // "LIN...", "LOG..." or "SEGM..." in any letter case; any other text
  // raises EAbort 206 "Invalid sweep type specifier" and changes nothing.
  void SetSweepModeText(const std::string& text);
  std::string GetSweepModeText() const;
  void SetSweepReverse(bool reverse);
  void SetIFBandwidth(int32_t ifbw);
  void SetCommonDelay(double delayMs);
  void SetOutputPower(double p);
  void SetPowerSlope(double slope);
  void SetFixedFrequency(double f);
  void SetAverageEnabled(bool enabled);
  void SetAverageFactor(int32_t factor);
  void SetAverageCount(int32_t count);

  // --- Segment table (the part the grid needs) ---------------------------
  int32_t GetSegmentCount() const { return static_cast<int32_t>(Segments.Count()); }
  // Copies segment i into segment (i below GetSegmentCount).
  void GetSegment(int32_t i, TSegment& segment) const { segment = Segments[static_cast<size_t>(i)]; }
  // Replaces the table by one default segment; rebuilds in segment sweep.
  void ResetSegments();
  // The default segment: start and stop at the device minimum frequency,
  // 2 points, 10000 Hz, no delay, the default power.
  static TSegment DefaultSegment();

 protected:
  void BuildGrid();

 private:
  void CreatePortsAndPaths();
  void TearDown();
  // Empties port p and every path with source p, for p from n to 15.
  void ClearPortsFrom(int32_t n);
  void Fire(const TRangeEvent& event) { if (event) event(this); }
  // The frequency step s and point count of the collapse and span rules.
  double MinResolvableSpan() const;
  // Stores a new frequency or power range and rebuilds, when it changed.
  void StoreFrequencyRange(double start, double stop);
  void StorePowerRange(double start, double stop);
  // Writes the power of every stimulus point from OutputPower and PowerSlope.
  void UpdatePointPowers(bool segmentsToo);
};
