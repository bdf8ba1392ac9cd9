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
#include "channel/LoadNote.h"
#include "channel/PointSettings.h"
#include "channel/Segments.h"
#include "core/FPoint.h"
#include "core/FStorage.h"

class TFixtParam;
class TFixtRange;
class TCalRange;
class TCalibr;
class TMultyRange;
class TCustomIniFile;
class TMemoryStream;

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
// An analyzer whose power limits meet has one output power and no other.
// What a power setting of the channel (TPowerQuantity) cannot take there:
// a level (the output power, a segment's power, the power sweep's start,
// stop and centre) other than the fixed power, or a span or slope other
// than 0, each within its setter's rounding step. The reason ("the
// analyzer's output power is fixed at 0 dBm", ": a power span other than 0
// cannot be set"); empty where the value can be taken (any value on an
// analyzer whose power can be set; NaN, which the setters ignore).
enum class TPowerQuantity { Level, SegmentLevel, SweepLevel, Span, Slope };
std::string FixedPowerRefusal(TPowerQuantity quantity, double value);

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
  // How many readings each point's averaged Reference holds since
  // averaging last restarted, one count a point: kept by StorePoint while
  // averaging is on (empty while it is off).
  std::vector<uint16_t> ReferenceReadings;

  // Stores the flag when it differs and fires the channel's OnRangeChange.
  void SetSourceEnabled(bool enabled);

  // Rebuilds the raw points from the channel's grid.
  void BuildPoints();
  // Rebuilds the raw points as copies (settings and frequency) of another
  // port's points, one per grid point of the channel.
  void CopyPoints(const TSingleRange& source);
  // Takes the raw points and failed points of another port of the same
  // channel whose points were just built for the same grid with the same
  // frequency-offset law and reference offset (what BuildPoints would give).
  void TakeBuiltPoints(const TSingleRange& built);
  // This port computes the same raw points as other: the same
  // frequency-offset law and the same reference offset of its analyzer.
  bool SamePointLaw(const TSingleRange& other) const;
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

  // --- Frequency offset law (RangeFreqOffset.cpp) ------------------------
  // Port frequency of channel frequency f: multiplier x f / divider +
  // offset (divider 0: the offset), within the device limits; f unchanged
  // while the channel's FOMState is off.
  double GetPortFrequency(double f) const;
  // The frequency the law gives for channel frequency f before the device
  // limits (f itself while FOMState is off).
  double GetLawFrequency(double f) const;
  // Channel frequency of port frequency fp (the inverse law; multiplier 0:
  // the fallback), within the device limits; fp unchanged while FOMState is off.
  double GetChannelFrequency(double fp, double fallback) const;
  // Store a clamped value (see TMultyRange::SetPortOffset ...); no rebuild,
  // no event.
  void SetPortOffsetValue(double offset);
  void SetPortMultiplierValue(int32_t multiplier);
  void SetPortDividerValue(int32_t divider);

  // --- Measured data (RangeStore.cpp) ------------------------------------
  // Reference reading of point i; 1e-9 + 1e-9j for an index outside the
  // port's points. The setter stores only, and nothing outside the points.
  TComplex GetReference(int32_t i) const;
  void SetReference(int32_t i, const TComplex& value);

  // --- Fixture networks and port-level fixture settings (RangeFixture.cpp)
  // Reads a network file into DeembData (EmbData); a file that leaves no
  // points clears the flag and the name (why, when given, then receives the
  // reader's reason), one that holds points takes the name. A name that
  // holds a line end is refused with EAbort 224 before anything changes: a
  // kept name must stay one line in the state file.
  void LoadDeembedFile(const std::string& fileName, std::string* why = nullptr);
  void LoadEmbedFile(const std::string& fileName, std::string* why = nullptr);
  // The network at the channel's points, built on first use; null while the
  // data set holds no points.
  TFixtRange* GetDeembedRange();
  TFixtRange* GetEmbedRange();
  void FreeDeembedRange();
  void FreeEmbedRange();
  // Makes a network range of data at the channel's points and stores it in slot.
  void BuildFixtRange(TFixtRange*& slot, const TFixtParam& data);
  // These store only; the channel's setters rerun and notify.
  void SetPortZ0(double ohm);          // limited to 0.001..10000
  bool SetDeembedEnabled(bool on);     // off without data; returns the previous flag
  bool SetEmbedEnabled(bool on);
  void SetExtensionTime(double seconds);
  void SetLoss1Enabled(bool on);
  void SetLoss1(double dB);
  void SetLoss1Frequency(double mhz);
  void SetLoss2Enabled(bool on);
  void SetLoss2(double dB);
  void SetLoss2Frequency(double mhz);
  void SetLossAtDC(double dB);

  // --- State keys of the port (RangeState.cpp): base name + port index.
  void SaveToIni(TCustomIniFile& ini, const std::string& section, int32_t p) const;
  void LoadFromIni(TCustomIniFile& ini, const std::string& section, int32_t p);

  // --- Per-point hardware settings (RangePointSettings.cpp) --------------
  // Settings block and achieved frequency of grid frequency f (MHz) with
  // an IF bandwidth in Hz, through the model's synthesizer module, with the
  // port's frequency offset and its analyzer's reference offset. False when
  // a synthesizer cannot be tuned (a frequency that is not finite, not above
  // 0 or out of all reach among the causes) or the model kind lies outside
  // 0..9; settings and frequency then keep what they held.
  bool ComputePointSettings(double f, double ifbwHz, TPointSettings& settings, double& frequency) const;
  // The same without frequency offset and with an explicit reference offset.
  bool ComputePointSettingsAtRefOffset(double f, double refOffset, double ifbwHz, TPointSettings& settings,
                                       double& frequency) const;
  // Keeps the signal of model kinds 0..3 at least 1.25 x the IF bandwidth
  // (MHz) away from every multiple of half the reference frequency.
  double AvoidReferenceSpur(double f, double ifbwMHz) const;
  TPointSettings& GetRawPointSettings(int32_t i, TPointSettings& settings) const;

 private:
  // Empties the point list and the failed points before a rebuild.
  void ResetPoints();
  // The computation of one point; portMode applies the frequency offset,
  // the third-harmonic flags and the frequency-offset heterodyne rule.
  bool ComputeSettings(double f, double refOffset, double ifbwHz, bool portMode, TPointSettings& settings,
                       double& frequency) const;
  // Rebuilds the raw points, point i computed by compute(i, settings,
  // frequency); failed points repeat the point before them.
  template <class Compute>
  void BuildPointsWith(Compute&& compute);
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
  // How many readings each point's averaged Receiver holds since averaging
  // last restarted, one count a point: kept by StorePoint while averaging
  // is on (empty while it is off).
  std::vector<uint16_t> ReceiverReadings;

  // Replaces the points by one fresh point per grid point of the channel,
  // with the grid point's frequency. An error while the points are made
  // (memory exhausted) is shown to the user and ends the filling of this
  // path only; the path then holds the points made so far.
  void RebuildPoints();
  // Removes every point and gives the storage back.
  void DeleteAll();

  // Measured data of point i (RangeStore.cpp). A getter answers
  // 1e-9 + 1e-9j for an index outside the path's points; a setter stores
  // only, and nothing outside the points.
  TComplex GetReceiver(int32_t i) const;
  void SetReceiver(int32_t i, const TComplex& value);
  TComplex GetErrorCorrected(int32_t i) const;
  void SetErrorCorrected(int32_t i, const TComplex& value);
  TComplex GetCorrected(int32_t i) const;
  void SetCorrected(int32_t i, const TComplex& value);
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
  // The same copy for a one-sweep measurement of one source port: only the
  // paths with that source port get points (the others stay empty, as they
  // are never swept), which spares the copy most of its storage, and ports
  // with the same point law (SamePointLaw) share the points the first of
  // them computed. A port outside 0..15 makes a plain copy.
  TMultyRange(TFObject* owner, const TMultyRange& source, int32_t measuredSource);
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
  int32_t AverageCount = 0;       // complete sweeps averaged since the last restart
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
  // Source port whose paths alone get points on a rebuild (a one-sweep
  // copy, whose ports also share their points by law); -1: every path.
  int32_t PathSource = -1;

  // Events, in this order: stimulus change, range change (point lists
  // rebuilt or a setting the scan list depends on changed), point data, data
  // change, beep (never fired), sweep end (fired by the scanner).
  TRangeEvent OnStimulusChange;
  TRangeEvent OnRangeChange;
  TRangeEvent OnPointData;
  TRangeEvent OnDataChange;
  TRangeEvent OnBeep;
  TRangeEvent OnSweepEnd;
  // Values a client wrote into a trace stand in for the measured values of
  // the trace's S-parameter until the point is measured again. The trace
  // list installs this (and removes it before it goes): true, with the
  // value, where a trace of S-parameter (i, j) holds a written value at the
  // point. Files of the channel's S-parameters take those values.
  std::function<bool(int32_t i, int32_t j, int32_t point, TComplex& value)> WrittenValue;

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
  // The reference adjustment's offset sweep (indexed by device slot): every
  // slot s from 1 up to the analyzer count runs with its own reference
  // offset plus one running linearly from low[s] at the first point to
  // high[s] at the last; slot 0 gets plain points. Fires no event.
  void BuildRefOffsetSweep(const std::array<double, MaxPorts>& low, const std::array<double, MaxPorts>& high);
  void BeginUpdate();
  // Ends an update; the outermost one rebuilds and fires OnStimulusChange.
  void EndUpdate();

  // --- Per-point hardware settings for the scanner (RangePointSettings.cpp)
  // Settings of point i of a port; for a port that does not exist those of
  // point 0 of port 0. A point the port does not hold leaves settings as
  // they were.
  TPointSettings& GetPointSettings(int32_t port, int32_t i, TPointSettings& settings) const;
  TPointWords& GetPointSettings(int32_t port, int32_t i, TPointWords& settings) const;
  // Achieved frequency of point i of a port; MinFrequency for an index
  // outside the grid or a port that does not exist.
  double GetPortPointFrequency(int32_t port, int32_t i) const;
  // Delay before measuring point i, ms: the delay of the point's segment in
  // a segment sweep with per-segment delay, else CommonDelay.
  double GetPointDelay(int32_t i) const;
  // The point from which the scanner's point-by-point measurement goes on
  // (a negative index counts as 0).
  void SetScanStartPoint(int32_t i);

  // --- Flags and small accessors -----------------------------------------
  // Inline: every accessor of the per-point data and every filed reply asks.
  bool HasPort(int32_t i) const { return i >= 0 && i < MaxPorts && Ports[static_cast<size_t>(i)] != nullptr; }
  bool HasPath(int32_t i, int32_t j) const {
    return i >= 0 && i < MaxPorts && j >= 0 && j < MaxPorts &&
           SData[static_cast<size_t>(i)][static_cast<size_t>(j)] != nullptr;
  }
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

  // The power setters take what the analyzer can produce: where its power
  // is fixed, any other value raises EAbort 200 with FixedPowerRefusal's
  // reason and changes nothing (the output power and the segment powers
  // alike).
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
  // A count of 0 restarts the averaging (RestartAverage).
  void SetAverageCount(int32_t count);
  // Restarts the averaging without an event: the count and every point's
  // readings start again (the points keep their values until measured).
  void RestartAverage();
  // What the averaging text shows before the factor: the fewest readings
  // any point holds in its average (points that hold none are left out),
  // as the last complete sweep left them, and never more than
  // AverageCount. A sweep cut short adds a reading to the points it
  // measured, a reading without data none: the points then differ, and
  // the smallest count is the one every point has at least.
  int32_t GetAveragedReadings() const;

  // --- Segment table (the part the grid needs) ---------------------------
  int32_t GetSegmentCount() const { return static_cast<int32_t>(Segments.Count()); }
  // Copies segment i into segment (i below GetSegmentCount).
  void GetSegment(int32_t i, TSegment& segment) const { segment = Segments[static_cast<size_t>(i)]; }
  // Replaces the table by one default segment; rebuilds in segment sweep.
  void ResetSegments();
  // The default segment: start and stop at the device minimum frequency,
  // 2 points, 10000 Hz, no delay, the default power.
  static TSegment DefaultSegment();

  // --- Segment table editing and files (Segments.cpp) --------------------
  // Indices are not checked: callers pass i below GetSegmentCount. Every
  // edit that changes the table rebuilds the channel while it is in segment
  // sweep (sweep mode 4) and fires nothing of its own.
  double GetSegmentStart(int32_t i) const;
  double GetSegmentStop(int32_t i) const;
  double GetSegmentCenter(int32_t i) const;
  double GetSegmentSpan(int32_t i) const;
  int32_t GetSegmentPoints(int32_t i) const;
  int32_t GetSegmentIFBW(int32_t i) const;
  double GetSegmentDelay(int32_t i) const;
  double GetSegmentPower(int32_t i) const;
  // Neighbour limits: the stop of segment i - 1 (device minimum for the
  // first) and the start of segment i + 1 (device maximum for the last).
  double GetSegmentMinStart(int32_t i) const;
  double GetSegmentMaxStop(int32_t i) const;
  // 2 for the only segment; 1 for a zero-span segment among several, else 2.
  int32_t GetSegmentMinPoints(int32_t i) const;
  // What the point total leaves for segment i (maximum point count 16001).
  int32_t GetSegmentMaxPoints(int32_t i) const;
  int32_t GetSegmentPointTotal() const;
  void SetSegmentStart(int32_t i, double f);
  void SetSegmentStop(int32_t i, double f);
  void SetSegmentCenter(int32_t i, double f);
  void SetSegmentSpan(int32_t i, double span);
  void SetSegmentPoints(int32_t i, int32_t n);
  void SetSegmentIFBW(int32_t i, int32_t ifbw);
  void SetSegmentDelay(int32_t i, double delayMs);
  void SetSegmentPower(int32_t i, double p);
  void SetSegmentListIFBW(bool on);
  void SetSegmentListPower(bool on);
  void SetSegmentListDelay(bool on);
  // Inserts after segment i a zero-span segment at its stop with its points
  // (as far as the point total allows) and its IF bandwidth, delay and
  // power; false, table unchanged, when no point is left.
  bool InsertSegment(int32_t i);
  // Removes segment i unless it is the only one.
  void DeleteSegment(int32_t i);
  // The segment keys (SegmentCount, SegmentStart<i> ... SegmentOutPower<i>)
  // in a section. Reading bounds the count and the points so that the
  // table is never empty and never holds more than the maximum point count
  // in total; every other value is stored as found. Nothing is rebuilt.
  void SaveSegmentsToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadSegmentsFromIni(TCustomIniFile& ini, const std::string& section);
  // Segment file (.seg, section "SegmentSweepData"). A bare name is placed
  // in the folder "Segment" below the program folder and gets ".seg" when it
  // has no extension. Throws EFileError when the file cannot be written; an
  // existing file is then left as it was.
  void SaveSegments(const std::string& fileName) const;
  // Loads the file named exactly; rebuilds and fires OnStimulusChange. A
  // missing or unreadable file, or one without the section, changes nothing
  // and returns false.
  bool LoadSegments(const std::string& fileName);

  // --- Frequency offset (RangeFreqOffset.cpp) ----------------------------
  // Port getters answer the port's value, or 0 for a port outside 0..15
  // (GetPortFrequency: f itself).
  double GetPortFrequency(int32_t port, double f) const;
  double GetPortOffset(int32_t port) const;
  int32_t GetPortMultiplier(int32_t port) const;
  int32_t GetPortDivider(int32_t port) const;
  double GetPortAdjValue(int32_t port) const;
  // Clamp (offset: rounded to 1e-7 MHz, within +- the device maximum;
  // multiplier -1000..1000; divider 1..1000), store a change, rebuild while
  // FOMState is on, fire OnStimulusChange.
  void SetPortOffset(int32_t port, double offset);
  void SetPortMultiplier(int32_t port, int32_t multiplier);
  void SetPortDivider(int32_t port, int32_t divider);
  // Stores a change (full rebuild, OnStimulusChange); switching on also
  // turns off de-embedding and embedding of every connected port and the
  // impedance conversion, each time it is called with true.
  void SetFOMState(bool on);
  // The adjustment settings: none of them moves a point, so a change is
  // stored and announced (OnStimulusChange) without a rebuild. The port is
  // kept within 0..15; the period code within 1..4 (10, 30, 100, 300 s);
  // the adjustment value (MHz) is rounded and bounded as an offset.
  void SetFOMAdjust(bool on);
  void SetFOMAdjPort(int32_t port);
  void SetFOMAutoAdjust(bool on);
  void SetFOMAdjPeriod(int32_t code);
  void SetPortAdjValue(int32_t port, double value);
  // The period of the automatic adjustment in seconds: 30, 100 or 300 for
  // the codes 2, 3 and 4, 10 for 1 and any other code.
  int32_t GetFOMAdjPeriodSeconds() const;
  // Where a port's law leaves the analyzer's frequency range: the port is
  // then tuned to the nearest edge of the range at those points. A law
  // that gives no frequency at a point (a value without data) leaves the
  // port nothing to run at there.
  enum class TLawReach { Below, Above, NoData };
  struct TPortLawReach {
    int32_t Port = -1;                   // 0-based
    TLawReach Reach = TLawReach::Above;  // where the law takes those points
    int32_t Outside = 0;                 // how many grid points it takes there
    double ChannelFrequency = 0.0;       // the point farthest outside, the first without data (MHz)
    double LawFrequency = 0.0;           // what the law asks there (MHz; no data for NoData)
  };
  // Every way the ports 0..ports-1 leave the device's frequency range on
  // the grid (beyond the rounding of the frequency step), in port order
  // and for each port below, above, without data; empty while every port
  // runs where its law says or FOMState is off.
  std::vector<TPortLawReach> FindPortsOutsideDevice(int32_t ports) const;

  // --- Measured data storage and averaging (RangeStore.cpp) ---------------
  // Files one reply of the analyzer at port p while port s is the source:
  // averages the readings into the point, corrects every S-parameter value
  // the reply completes (factory, then user calibration) and finishes it.
  // Replies for a point outside the grid (or outside the lists of the
  // ports and paths concerned), for a port outside 0..15, or while the
  // scanner holds, are dropped.
  void StorePoint(int32_t p, int32_t s, int32_t point, const TComplex& receiver, const TComplex& reference);
  // Averaging: a point's value is the mean of the readings it holds since
  // averaging last restarted, up to AverageFactor of them; from then on
  // each reading enters with the weight 1 / (AverageFactor + 1). Each
  // point counts its own readings, so a sweep cut short leaves the points
  // it measured with one reading more than the others, and the next sweep
  // weighs every point by its own count; every restart (RestartAverage)
  // restarts every point. A reading without data adds nothing to a
  // point's average: the point keeps its value and its count (right after
  // a restart, with nothing held, the point has no data). A reading or a
  // stored value below 1e-10 in magnitude, or a stored value that is not
  // finite, restarts the point's average at the reading.
  //
  // End of the channel's sweep: fires OnDataChange, then advances the
  // averaging count (up to AverageFactor) while averaging is on and takes
  // the fewest readings of the points (GetAveragedReadings).
  void SweepDone();
  // Reads the power meter for point ScanStartPoint and advances it; done is
  // set after the last point. A failed reading repeats the point; a reading
  // that returns after the sweep restarted, the point's stimulus changed or
  // the meter started closing is discarded.
  void MeasurePowerPoint(int32_t port, bool& done);
  // Calls the calibration module's periodic hook when the frequency-offset
  // adjustment period has elapsed; always false (the scanner carries on).
  bool PeriodicCheck();
  // Runs point k of S-parameter (i, j) from ErrorCorrected through the
  // fixture chain into Corrected and fires OnPointData (not while
  // Rebuilding).
  void FinishPoint(int32_t i, int32_t j, int32_t point);
  // The error correction steps.
  TComplex FactoryCorrectReflection(int32_t port, int32_t point) const;
  TComplex UserCorrectReflection(int32_t port, int32_t point, const TComplex& m) const;
  TComplex FactoryCorrectTransmission(int32_t i, int32_t j, int32_t point) const;
  TComplex UserCorrectTransmission(int32_t i, int32_t j, int32_t point, const TComplex& sjj,
                                   const TComplex& sii, const TComplex& t) const;
  static TComplex ApplyFactoryTerms(const TComplex& m, const TComplex& term1, const TComplex& term2,
                                    const TComplex& term3);
  static TComplex ApplyFactoryTransmission(const TComplex& t, const TComplex& g, const TComplex& term3,
                                           const TComplex& term1);
  // Per-point data. Getters answer 1e-9 + 1e-9j (the measured power -80)
  // for a port, pair or point that does not exist; setters store only.
  TComplex GetReceiverData(int32_t i, int32_t j, int32_t point) const;
  void SetReceiverData(int32_t i, int32_t j, int32_t point, const TComplex& value);
  TComplex GetErrorCorrectedData(int32_t i, int32_t j, int32_t point) const;
  void SetErrorCorrectedData(int32_t i, int32_t j, int32_t point, const TComplex& value);
  TComplex GetCorrectedData(int32_t i, int32_t j, int32_t point) const;
  void SetCorrectedData(int32_t i, int32_t j, int32_t point, const TComplex& value);
  TComplex GetReferenceData(int32_t port, int32_t point) const;
  void SetReferenceData(int32_t port, int32_t point, const TComplex& value);
  // The port argument selects nothing: the channel keeps one reading per point.
  double GetMeasuredPower(int32_t port, int32_t point) const;
  void SetMeasuredPower(int32_t port, int32_t point, double dBm);
  // The error terms of each source port's reflection pair at its points, as
  // the source's own reply looked them up: the other analyzers' replies for
  // the same point reuse them instead of interpolating again. An entry holds
  // only while its key (frequency, calibration ranges, switches, the
  // calibration module's TermsVersion) still matches. Sized on first use.
  struct TSourceTermsEntry {
    TComplex Factory1, Factory2, Factory3;  // factory terms of (s, s)
    TComplex User3;                         // user source match of (s, s)
    // The factory-corrected reflection of s and the readings it came from.
    TComplex ReflReceiver, ReflReference, Reflection;
    double Frequency = 0.0;
    const TCalRange* FactoryRange = nullptr;
    const TCalRange* UserRange = nullptr;
    uint32_t Version = 0;
    bool Valid = false;
    bool SystemOff = false;
    bool UserOn = false;
    bool HasUser = false;
    bool HasReflection = false;
  };
  std::array<std::vector<TSourceTermsEntry>, MaxPorts> SourceTerms;
  // The error terms of the calibration ranges a source port's replies use,
  // interpolated once at every point of the port (at the port's achieved
  // frequencies) and reused by every reply and sweep: the factory range of
  // (s, s) and the user ranges of (i, s). An array is made again when its
  // range, the calibration module's TermsVersion or the port's frequencies
  // change; with a TermsVersion of 0 (no versioning) nothing is kept and
  // every reply interpolates. The results are the same either way, bit for
  // bit: the arrays hold exactly what the range answers at those frequencies.
  struct TTermsPoint {
    TComplex T1, T2, T3;
  };
  struct TTermsArray {
    const TCalRange* Range = nullptr;
    uint32_t Version = 0;
    std::vector<TTermsPoint> Points;
  };
  struct TPortTerms {
    std::vector<double> Frequencies;  // the port's frequencies the arrays were made at
    TTermsArray Factory;
    std::array<TTermsArray, MaxPorts> User;  // [i]: the user range of pair (i, port)
  };
  mutable std::array<TPortTerms, MaxPorts> TermsCache;
  // The terms of range at point of port (for a factory range of (port,
  // port) or a user range of (i, port)) from the arrays; null when they are
  // not kept (version 0, no range, a point or frequency the port does not
  // have), and the caller interpolates itself.
  const TTermsPoint* CachedTerms(int32_t port, int32_t receiver, bool factory, const TCalRange* range,
                                 uint32_t version, int32_t point, double x) const;
  // Gives the arrays' storage back.
  void ClearTermsCache() const;

  // --- Fixture simulation chain (RangeFixture.cpp) -----------------------
  // Every step reads the final (Corrected) value of (i, j) at point k and
  // writes its result back. FinishPoint runs ApplyPortExtension,
  // ApplyZConversion and ApplyFixtureNetworks in this order.
  // Recomputes Corrected of (i, j) from ErrorCorrected at every point, fires
  // OnPointData per point, then OnDataChange and OnSweepEnd. A rerun works
  // the values out first (on the task threads when there are many), then
  // fires the events; each point's value is in place before its OnPointData.
  void RecalcFixtureChain(int32_t i, int32_t j);
  // The per-port factors of the chain (rotation, loss, impedance conversion,
  // network magnitudes) at every point, worked out once for a rerun of the
  // ports whose bits are set; the rerun of a pair with them gives the same
  // values as the per-point steps. The factors also hold the rerun's list
  // of S-parameters, hence the non-const reference.
  struct TFixtureFactors;
  void PrepareFixtureFactors(TFixtureFactors& factors, uint32_t ports);
  void RecalcFixtureChain(int32_t i, int32_t j, TFixtureFactors& factors);
  // Counts the changes of what the chain reads: the grid, the paths' point
  // lists and error-corrected values, the correction switch, the networks
  // at the channel's points; every rerun counts as one too (the settings it
  // follows may have changed). A rerun whose handler moves it works the
  // rest of its points out one by one with the per-point steps.
  uint64_t ChainInputsVersion = 0;
  // The networks of reflections being applied on the task threads while a
  // rerun fires its events (null when none are); HaltFixtureWork stops that
  // work and waits until no thread reads a network range any more, which
  // is done before one is freed.
  class TFixtureWork;
  TFixtureWork* FixtureWork = nullptr;
  void HaltFixtureWork();
  void ApplyPortExtension(int32_t i, int32_t j, int32_t k);
  void ApplyZConversion(int32_t i, int32_t j, int32_t k);
  void ApplyFixtureNetworks(int32_t i, int32_t j, int32_t k);
  void DeembedReflection(int32_t p, int32_t k);
  void EmbedReflection(int32_t p, int32_t k);
  void DeembedTransmission(int32_t i, int32_t j, int32_t k);
  void EmbedTransmission(int32_t i, int32_t j, int32_t k);
  // Linear loss-compensation factor of port p at point k; false without loss.
  bool GetExtensionLossFactor(int32_t p, int32_t k, double& factor) const;
  bool HasExtensionLoss(int32_t p) const;
  bool IsPortExtensionActive(int32_t p) const;
  bool IsZConversionActive(int32_t p) const;
  bool IsDeembedActive(int32_t p) const;
  bool IsEmbedActive(int32_t p) const;
  bool IsDeembedAndEmbedActive(int32_t p) const;

  // --- Fixture and port extension settings (RangeFixture.cpp) ------------
  // Setters rerun the S-parameters concerned and fire OnStimulusChange (the
  // port impedance fires nothing). A port outside 0..15 is ignored; getters
  // then answer 0, false or "".
  void SetZConversionEnabled(bool on);
  void SetPortExtensionEnabled(bool on);
  void SetExtensionPort(int32_t port);  // limited to 0..16
  double GetPortZ0(int32_t port) const;
  void SetPortZ0(int32_t port, double ohm);
  bool GetDeembedEnabled(int32_t port) const;
  // A network switched on needs one loaded on the port: without, the
  // switch stays off and the reason is returned ("port 1 has no
  // de-embedding network loaded"); empty when taken (off always is).
  std::string SetDeembedEnabled(int32_t port, bool on);
  std::string GetDeembedFile(int32_t port) const;
  void SetDeembedFile(int32_t port, const std::string& fileName);
  bool GetEmbedEnabled(int32_t port) const;
  // As SetDeembedEnabled ("port 1 has no port matching network loaded").
  std::string SetEmbedEnabled(int32_t port, bool on);
  std::string GetEmbedFile(int32_t port) const;
  void SetEmbedFile(int32_t port, const std::string& fileName);
  double GetExtensionTime(int32_t port) const;
  void SetExtensionTime(int32_t port, double seconds);
  bool GetLoss1Enabled(int32_t port) const;
  void SetLoss1Enabled(int32_t port, bool on);
  double GetLoss1(int32_t port) const;
  void SetLoss1(int32_t port, double dB);
  double GetLoss1Frequency(int32_t port) const;
  void SetLoss1Frequency(int32_t port, double mhz);
  bool GetLoss2Enabled(int32_t port) const;
  void SetLoss2Enabled(int32_t port, bool on);
  double GetLoss2(int32_t port) const;
  void SetLoss2(int32_t port, double dB);
  double GetLoss2Frequency(int32_t port) const;
  void SetLoss2Frequency(int32_t port, double mhz);
  double GetLossAtDC(int32_t port) const;
  void SetLossAtDC(int32_t port, double dB);
  // Rerun of port p: every S-parameter with p as receiver or source, in the
  // order (0, p), (p, 0), (1, p), (p, 1), ...; rerun of the channel: all
  // n x n S-parameters, source port outer.
  void RerunPort(int32_t p);
  void RerunChannel();

  // --- State section (RangeState.cpp) -------------------------------------
  // Writes the range keys, the segment table keys and the keys of every port.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // Reads them back (defaults for missing or unusable values), reloads the
  // fixture files, rebuilds once and fires OnStimulusChange. A fixture file
  // that a port names and that gives no network (missing, unreadable, no
  // network in it) is dropped with its flag and noted in LoadNotes.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // What the last LoadFromIni could not use, one note a fixture file, for
  // the caller to tell whoever asked for the load (and nobody else).
  TLoadNotes LoadNotes;

  // --- Touchstone export and import, data blocks (RangeTouchstone.cpp) ---
  // Writes the final values of one port (fileType != 1) or two ports as a
  // Touchstone file, a value a client wrote into a trace (WrittenValue) in
  // place of the final value at its point. A point without data or with an
  // infinite value is refused, naming the pair and the count. unit: 0 HZ,
  // 1 KHZ, 2 MHZ, 3 GHZ; format: 0 RI, 1 MA, 2 DB. False, with the reason
  // in why when given, when the file could not be written (an existing
  // file is then left as it was), an index is out of range, a port is not
  // one of the channel's, a two-port file names one port twice, or the
  // name's .s<n>p extension is not the file's kind.
  bool WriteTouchstone(const std::string& fileName, int32_t fileType, int32_t unit, int32_t format,
                       int32_t port1, int32_t port2, std::string* why = nullptr);
  // The checks of WriteTouchstone that do not depend on the file's name:
  // false, with the reason in why when given, where the writer would refuse
  // (a caller that makes folders for the file asks first).
  bool CanWriteTouchstone(int32_t fileType, int32_t unit, int32_t format, int32_t port1, int32_t port2,
                          std::string* why = nullptr) const;
  // A name of a Touchstone file: its extension is ".s<ports>p" (".s1p",
  // ".s2p", ".s16p") in any letter case.
  static bool IsTouchstoneName(const std::string& fileName);
  // A one-port Touchstone file: a name whose extension is ".s1p" in any
  // letter case. Every other name is read as a two-port file.
  static bool IsOnePortTouchstone(const std::string& fileName);
  // The receiver port that the data of a Touchstone file go to, with the
  // receiver port r and the source port s chosen: a one-port file has only
  // its port's reflection, which goes to the source port; a two-port
  // file's port 2 goes to r.
  static int32_t TouchstoneReceiverPort(const std::string& fileName, int32_t r, int32_t s);
  // Reads a Touchstone file into data by its extension (IsOnePortTouchstone),
  // without questions; false, with the reason naming the file in why when
  // given, when it gives fewer than two usable points; EConvertError for a
  // malformed data line.
  static bool LoadTouchstoneFile(const std::string& fileName, TFixtParam& data, std::string* why = nullptr);
  // Reads a file into data, asks the bounds / grid question through the
  // question service and adapts the stimulus; true when the caller may store
  // the data (LoadFromParam).
  bool ReadTouchstone(const std::string& fileName, TFixtParam& data);
  // Stores a data set into the pairs of ports p1 (file port 1) and p2 (file
  // port 2), interpolated at the channel's points, and reruns the chain.
  void LoadFromParam(int32_t p2, int32_t p1, const TFixtParam& data);
  // LoadFromParam with file port 1 at source port s and file port 2 at
  // receiver port r, then announces the new data (OnDataChange, OnSweepEnd).
  void LoadSParameters(int32_t r, int32_t s, const TFixtParam& data);
  // Data block of pair (i, j) kept in a state file: 20 bytes per point.
  void WriteDataBlock(int32_t i, int32_t j, TMemoryStream& stream) const;
  // False (nothing changed) for a block of the wrong size or a missing pair.
  bool ReadDataBlock(int32_t i, int32_t j, TMemoryStream& stream);
  static std::string GetTouchFormatMnemonic(int32_t format);
  static std::string GetTouchFormatCaption(int32_t format);

 protected:
  void BuildGrid();

 private:
  void CreatePortsAndPaths();
  void TearDown();
  // Empties port p and every path with source p, for p from n to 15.
  void ClearPortsFrom(int32_t n);
  // Parts of a rerun (RangeFixture.cpp): adds (i, j) to the rerun's list
  // (false when the path is missing or the factors are for another grid;
  // `late`: a reflection whose networks may wait until the events of the
  // paths before it are fired); works the values of the listed paths out;
  // answers the values of a late reflection once they are done (null when
  // something the chain reads changed meanwhile); fires the events of
  // (i, j), with the values worked out ahead (in place, or in `values`)
  // while `ready` and nothing the chain reads has changed since `version`,
  // point by point through the steps otherwise.
  bool AddFixturePath(TFixtureFactors& factors, int32_t i, int32_t j, bool late);
  void ComputeFixturePaths(TFixtureFactors& factors);
  // The arrays of port p's factors at points [from, to).
  void FillFixtureFactors(TFixtureFactors& factors, int32_t p, size_t from, size_t to) const;
  const TComplex* AwaitLateReflection(TFixtureFactors& factors, TFixtureWork& work, size_t slot, uint64_t version,
                                      bool correction);
  void AnnounceFixturePath(int32_t i, int32_t j, bool ready, uint64_t version, bool correction,
                           const TComplex* values = nullptr);
  // OnPointData for every point of the path, the values in place or put
  // there from `values` point by point; answers the point after the one
  // whose handler changed what the chain reads, or the point count.
  int32_t FirePointEvents(TSDataRange& path, uint64_t version, bool correction, const TComplex* values);
  void Fire(const TRangeEvent& event) { if (event) event(this); }
  // The frequency step s and point count of the collapse and span rules.
  double MinResolvableSpan() const;
  // Stores a new frequency or power range and rebuilds, when it changed.
  void StoreFrequencyRange(double start, double stop);
  void StorePowerRange(double start, double stop);
  // Writes the power of every stimulus point from OutputPower and PowerSlope.
  void UpdatePointPowers(bool segmentsToo);
  // The fewest readings a point held at the end of the last complete sweep
  // since the averaging restarted (GetAveragedReadings).
  int32_t FAveragedReadings = 0;
};
