#pragma once
// One trace of a channel.
//
// TMeasurement takes the channel's measured and corrected data point by
// point, picks its measured parameter, rotates it by the phase offset and
// the electrical delay, combines it with the active memory trace, hands it
// to the time-domain gating and transform, converts and formats it, and
// smooths and holds it. Its per-point buffers, in the order they are filled:
//
//   AcquiredData   the acquired value (parameter, offset, delay, data math)
//   ProcessedData  after gating and transform (a copy while both are off),
//                  then cable loss and conversion, in place
//   FormattedData  in the trace's format (scalar formats: real part only)
//   DisplayData    after smoothing (a copy while smoothing is off)
//   HoldData       max / min hold of DisplayData
//
// A trace lives in the TMeasureList of its channel window and is created
// only by it (TFObject::Create with the list as owner). Everything runs on
// the GUI thread.
//
// The time-domain steps (transform, gating, cable loss, time axis) are
// defined in MeasurementTimeDomain.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/FStorage.h"
#include "timedomain/KaiserWindow.h"
#include "trace/AxisKept.h"
#include "trace/TraceServices.h"

class TMultyRange;
struct TParamPoint;
class TMemoRange;
class TMeasureList;
class TFormatList;
class TFormat;
class TLimitLine;
class TRippleLine;
class TMarkerList;
class TMemoryList;
class TCustomIniFile;

using TComplexBuffer = std::vector<TComplex>;

// Screen area of one clickable annotation field of a trace (kept by the
// channel display).
struct TFieldArea {
  TTraceRect Rect;
  bool Hot = false;
};

// The search settings of a marker, as the marker hands them to the trace.
struct TMarkerSearchSettings {
  int32_t MarkerSearch = 0;     // 0 maximum, 1 minimum, 2 nearest peak, 3 highest peak,
                                // 4 / 5 peak left / right, 6 nearest target, 7 / 8 target left / right
  int32_t PeakPolarity = 0;     // 0 positive, 1 negative, 2 both
  double PeakExcursion = 3.0;   // a peak stands out by strictly more than this
  int32_t TargetTrans = 2;      // 0 rising, 1 falling, 2 either
  double TargetValue = 0.0;     // target level
};

// The bandwidth settings of a marker list, and its active marker.
struct TBandwidthSettings {
  bool BandwidthSearch = false;
  int32_t BandwidthType = 0;    // 0 band-pass, any other value notch
  int32_t BandwidthRef = 0;     // 0 maximum, 1 active marker, other minimum
  double BandwidthValue = -3.0; // level offset from the reference
  bool HasActiveMarker = false;
  double ActiveArgument = 0.0;  // the active marker's stimulus
};

class TMeasurement : public TFContainer {
 public:
  // Format codes with a fixed meaning in the chain.
  enum : int32_t {
    FormatLogMag = 0,
    FormatPhase = 1,
    FormatExpandedPhase = 2,
    FormatGroupDelay = 3,
    FormatSWR = 4,
    FormatReal = 5,
    FormatImag = 6,
    FormatLinMag = 7,
    FormatCableLoss = 17,
  };
  static constexpr int32_t FormatCount = 18;

  // Owner list, then the measured quantity, the receive and source port
  // indexes and the format code.
  TMeasurement(TMeasureList* owner, int32_t measMode, int32_t rPort, int32_t sPort, int32_t traceFormat);
  ~TMeasurement() override;

  // --- Fields, in declared order ---------------------------------------------
  int32_t RPort = 0;              // receive port 0..15
  int32_t SPort = 0;              // source port 0..15
  int32_t MeasMode = 0;           // 0 S-parameter, 1 receiver (A), 2 reference (R), 3 power
  double PhaseOffset = 0.0;       // degrees
  double ElectricalDelay = 0.0;   // seconds
  int32_t DataMath = 4;           // 0 divide, 1 multiply, 2 subtract, 3 add, 4 none
  int32_t TraceFormat = 0;        // 0..17, index of the scale record
  int32_t TraceDisplay = 0;       // 0 data, 1 memory, 2 both, 3 none
  bool ConversionOn = false;
  int32_t ConversionType = 0;     // 0 impedance, 1 admittance, 2 inverse, 3 conjugate
  bool Smoothing = false;
  double SmoAperture = 1.0;       // percent of the point count, 0.01..20
  TLimitLine* LimitLine = nullptr;    // owned (child)
  TRippleLine* RippleLine = nullptr;  // owned (child)
  TMarkerList* MarkerList = nullptr;  // owned (child)
  TFormatList* FormatList = nullptr;  // owned (child)
  TMemoryList* MemoryList = nullptr;  // owned (child)
  ITraceRangeView* RangeView = nullptr;  // the channel window; not owned, may be null
  TMultyRange* Range = nullptr;          // the channel's sweep model; not owned, may be null
  int32_t TraceIndex = 0;
  bool LimitTest = false;
  bool ShowLimit = false;
  bool ShowFailSign = false;
  bool RippleTest = false;
  bool ShowRippleLimit = false;
  bool ShowRippleFailSign = false;
  int32_t HoldType = 0;           // 0 none, 1 max hold, 2 min hold
  bool RestartHold = true;        // the hold takes every new value
  // Time domain.
  bool EnableTransform = false;
  double TransformStart = -1e-8;  // seconds
  double TransformStop = 1e-8;
  bool TimeCenterPriority = false;
  int32_t ResponseType = 0;       // 0 band-pass impulse, 1 low-pass impulse, 2 low-pass step
  int32_t WindowShape = 1;        // 0 minimum, 1 normal, 2 maximum
  double Beta = 6.0;
  bool EnableGating = false;
  double GatingStart = -1e-8;     // seconds
  double GatingStop = 1e-8;
  int32_t GatingType = 0;         // 0 band-pass, 1 notch
  int32_t GatingShape = 1;        // 0 minimum, 1 normal, 2 wide, 3 maximum
  bool GatingCenterPriority = false;
  TKaiserWindow TransformWindow;  // window of the transform (WorkData: S, Y, V)
  TTimeGate Gate;                 // response of the gate
  // Per-point buffers, one element per point of the channel's grid.
  TComplexBuffer AcquiredData;
  TComplexBuffer ProcessedData;
  TComplexBuffer FormattedData;
  TComplexBuffer DisplayData;
  TComplexBuffer HoldData;
  // Scratch arrays of the time-domain transform, gating and chirp-z step.
  std::array<TComplexBuffer, 3> WorkData;
  int32_t MetricSystem = 1;       // 0 seconds (ns), 1 metres, 2 feet
  std::array<TFieldArea, 12> FieldAreas{};
  // Analysis settings and results.
  TComplexBuffer FunctionResult;
  // The analysis range on the axis the trace shows (display units); each
  // axis keeps its own (see FollowAxis).
  double FunctionStart = 0.0;
  double FunctionStop = 0.0;
  bool FunctionDomain = false;
  double FunctionPeakExcursion = 3.0;
  int32_t FunctionPeakPolarity = 0;
  double FunctionTarget = 0.0;
  int32_t FunctionTargetTransition = 2;
  std::string FunctionType = "PTP";
  double CableLoss = 0.0;

  // A number no other trace of this run carries, counted from 1 as traces
  // are made: whoever keeps a trace beyond the moment (a dialog left open)
  // tells it from a newer trace made at the same address.
  const uint64_t Serial = NextSerial();
  static uint64_t NextSerial();

  // Shared constants of the chain.
  static constexpr TComplex ImaginaryUnit{0.0, 1.0};
  static constexpr TComplex ComplexZero{0.0, 0.0};
  static constexpr TComplex ComplexOne{1.0, 0.0};

  // --- Remote units ----------------------------------------------------------
  double StimulusToRemote(double x) const;
  double StimulusFromRemote(double x) const;
  double TimeToRemote(double x) const;
  double TimeFromRemote(double x) const;
  double ValueToRemote(double x) const;
  double ValueFromRemote(double x) const;

  // --- Processing chain --------------------------------------------------------
  // Adapts the buffers and the time-domain windows to the channel's current
  // grid, restarts the hold and recalculates.
  void UpdateRange();
  // The whole chain for every point, then the memory traces, the markers,
  // the limit and ripple tests and a repaint request.
  void Recalculate();
  // Fills AcquiredData[i]; nothing for an index outside the buffer.
  void AcquirePoint(int32_t i);
  // ProcessedData from AcquiredData by the gating and transform settings.
  void TransformAndGate();
  // The point the sweep model processed last, through the chain.
  void UpdatePoint();
  bool HasMatchingMemory() const;
  // Whether a memory's stored sweep matches the channel's sweep.
  static bool SweepMatches(const TMemoRange& memory, const TMultyRange& channel);
  int32_t GetDataMath() const;
  // Data math by code (0 DIV, 1 MULT, 2 SUBT, 3 ADD, 4 none). Any math but
  // none computes with a memory of the trace's sweep: without one the
  // trace keeps none, and the reason is returned ("the trace has no
  // memory; data math computes with one", "the trace's memory is of
  // another sweep; ..."), the one every road says; empty when taken.
  std::string SetDataMath(int32_t code);
  // "NORM", "DIV", "MULT", "SUBT", "ADD" as prefixes in any letter case;
  // anything else raises EAbort 210 "Invalid data math specifier". The
  // reason of SetDataMath is returned.
  std::string SetDataMathMnemonic(const std::string& text);
  // The DataMath code of such a text (4 NORM, 0 DIV, 1 MULT, 2 SUBT,
  // 3 ADD); -1 for any other text.
  static int32_t DataMathFromMnemonic(const std::string& text);
  std::string GetDataMathMnemonic() const;
  std::string GetDataMathName() const;

  // --- Conversion and format -------------------------------------------------
  // Cable loss, conversion (both in place in source) and format of point i
  // into FormattedData. Nothing unless i is inside FormattedData and source
  // has its size.
  void ConvertAndFormatPoint(int32_t i, TComplexBuffer& source);
  // Scale limits of the current format (record TraceFormat).
  double GetMax() const;
  double GetMin() const;
  // Smith and polar formats (8..15).
  bool IsPolarFormat() const;
  // Whether the trace's values are known in magnitude alone: a reflection
  // while the channel's frequency offset is on, which the channel keeps as
  // the receiver's uncorrected magnitude without phase. Then the magnitude
  // formats (log and linear magnitude, cable loss), alone or after the
  // inverse or the conjugate, read that magnitude, and every format and
  // conversion that needs a phase (phase, expanded phase, group delay,
  // SWR, real, imaginary, the Smith and polar charts, impedance and
  // admittance) reads no data, as does the unformatted data.
  bool MagnitudeOnly() const;
  // Whether format and conversion read a value from a magnitude alone.
  static bool ReadsMagnitudeAlone(int32_t format, bool conversionOn, int32_t conversionType);

  // --- Smoothing, hold and transfer --------------------------------------------
  // Smoothing of the centres that point i completes, and their hold.
  void SmoothAndHoldPoint(int32_t i, TComplexBuffer& out);
  void ResetHold();
  void SetSmoothing(bool on);
  void SetSmoAperture(double percent);
  void SetHoldType(int32_t code);
  void SetMaxHold();
  bool IsMaxHold() const { return HoldType == 1; }
  TComplex GetDataPoint(int32_t i) const;
  TComplex GetFormattedPoint(int32_t i) const;
  // The buffers those two read (group delay in nanoseconds), for callers
  // that take every point at once.
  const TComplexBuffer& DataPoints() const;
  const TComplexBuffer& FormattedPoints() const;
  // Raise EAbort 220 "Parameter error" (nothing changed) for an array
  // whose count is not the channel's point count.
  //
  // SetData's values stand in for the acquired values (after phase offset,
  // electrical delay and data math), or for the time-domain values while
  // the transform or the gate is on. They stay until the point is measured
  // again: a change of the format, the conversion, the smoothing, the data
  // math, the offset or the delay formats them anew, and only a sweep that
  // measures the point, a new grid or another measured parameter replaces
  // them (written time-domain values: any measured point, or other
  // time-domain settings). A pair with no data in either part is a point
  // without data.
  void SetData(const TComplexBuffer& data);
  // The value SetData wrote at point i, as "CALC1:DATA:SDAT?" answers it,
  // where it stands in for the measured value of the trace's S-parameter
  // (an S-parameter trace, written in the frequency domain, point i not
  // measured since): true with the value; false elsewhere.
  bool GetWrittenValue(int32_t i, TComplex& value) const;
  // The formatted values stand until the trace is processed again.
  void SetFormattedData(const TComplexBuffer& data);

  // Smoothing half-width of the current aperture for n points.
  int32_t SmoothingHalfWidth(int32_t n) const;

  // --- Settings (MeasurementSettings.cpp) -----------------------------------
  // Stores a changed measured quantity (0..3; another code is refused),
  // recalculates, updates the channel's power flag and fires the change
  // event.
  void SetMeasMode(int32_t mode);
  // Each setter returns at once for an unchanged value; otherwise it stores
  // the value, recalculates or repaints, then fires the change event.
  void SetTraceFormat(int32_t code);    // 0..17; another code is refused
  void SetRPort(int32_t port);          // clamped to 0..15
  void SetSPort(int32_t port);          // clamped to 0..15; updates the source ports
  void SetConversionOn(bool on);
  void SetPhaseOffset(double degrees);  // NaN and infinities are ignored
  void SetElectricalDelay(double seconds);  // unchanged within 1e-15 s; clamped to -10..10 s
  // 0 data, 1 memory, 2 both, 3 off. The memory is shown only where there
  // is one: 1 and 2 without a memory trace are refused, and the reason
  // returned ("the trace has no memory to show"); empty when taken.
  std::string SetTraceDisplay(int32_t mode);
  void SetMetricSystem(int32_t system);
  void SetLimitTest(bool on);           // tests at once when switched on
  void SetShowLimit(bool on);
  void SetShowFailSign(bool on);
  void SetRippleTest(bool on);
  void SetShowRippleLimit(bool on);
  void SetShowRippleFailSign(bool on);
  // Remote mnemonics, matched as prefixes without regard to (ASCII) case in
  // a fixed order. The format raises EAbort 209, the conversion 217 and the
  // distance unit 224 for a text that matches none, with nothing changed.
  // "DSWR" and "DRLO" also switch the transform on: where the trace cannot
  // take it (TransformRefusal) nothing changes and its reason is returned;
  // empty when taken.
  std::string SetFormatMnemonic(const std::string& text);
  std::string GetFormatMnemonic() const;
  std::string GetFormatName() const;
  void SetConversionMnemonic(const std::string& text);
  std::string GetConversionMnemonic() const;
  std::string GetConversionName() const;
  void SetMetricSystemMnemonic(const std::string& text);
  std::string GetMetricSystemMnemonic() const;
  // "S21", "A12", "R1", "POW2" (a dot between two numbers from port 10 on).
  std::string GetParameterName() const;
  // Accepts the S-parameter names only ("S21", "s1.10", quoted); any other
  // text changes nothing and raises nothing.
  void SetParameterName(const std::string& text);
  // The receiver and source port numbers (1-based, as written: "S10"
  // names port 0) of such a name; false for a text SetParameterName does
  // not take.
  static bool ParameterPorts(const std::string& text, int64_t& receiver, int64_t& source);
  // Unit texts of the stimulus and the response axis.
  std::string GetStimulusUnit() const;
  std::string GetResponseUnit() const;

  // --- Limit and ripple table files (LimitLine.cpp) --------------------------
  // Save: a bare name goes into the "Limit" folder of the program folder,
  // ".lim" / ".rlm" is added when the name has none; the old file is
  // replaced only once the new one is written. EFileError when the name
  // cannot name a file or the write fails.
  void SaveLimitFile(const std::string& fileName) const;
  void SaveRippleFile(const std::string& fileName) const;
  // Load the file exactly as named: the test and display flags and the
  // table, then a repaint and the change event. False, with nothing
  // changed, when there is no readable file of that name.
  bool LoadLimitFile(const std::string& fileName);
  bool LoadRippleFile(const std::string& fileName);

  // --- Time domain (MeasurementTimeDomain.cpp) -------------------------------
  // The gated / transformed version of source's N points into destination
  // (the transform may work in place).
  void ApplyGating(const TComplexBuffer& source, TComplexBuffer& destination);
  void ApplyTransform(const TComplexBuffer& source, TComplexBuffer& destination);
  // Chirp-z transform: output[k] = sum_n input[n] (B W^-k)^(n + d) for the
  // output's own size, in the scratch arrays WorkData[1] and WorkData[2].
  void ChirpZ(const TComplexBuffer& input, TComplexBuffer& output, const TComplex& W, const TComplex& B, double d);
  // Ends of the time axis, seconds.
  double GetMinTime() const;
  double GetMaxTime() const;
  // Mean cable loss of the channel's frequencies, and the factor of point i.
  double GetCableLoss() const;
  double GetCableLossFactor(int32_t i) const;
  // Reruns gating, transform, format and smoothing while either is on.
  void RecalculateTimeDomain();

  // --- Time-domain settings (MeasurementTimeDomainSettings.cpp) --------------
  // Each setter ignores NaN and an unchanged value, stores, reruns the time
  // domain (gating and types), the whole chain (window, conversion and
  // transform window) or the chain while gating is on (gate window), and
  // fires the change event.
  // Switching the gate on where the channel does not allow the time domain
  // (TransformAllowed) is refused: nothing changes, the sweep stays as it
  // is, and GatingRefusal is returned; empty when taken.
  std::string SetEnableGating(bool on);
  void SetResponseType(int32_t type);
  void SetGatingType(int32_t type);
  void SetGatingShape(int32_t shape);
  void SetConversionType(int32_t type);
  // The harmonic grid f_i = (i + 1) stop / N of the low-pass responses.
  void SetLowPassFrequency();
  void SetBeta(double beta);        // 0..13 in steps of 0.001
  void SetWindowShape(int32_t shape);  // 0 Beta 0, 1 Beta 6, 2 Beta 13
  int32_t GetWindowShape() const;      // 3 for another Beta
  double GetImpulseWidth() const;      // seconds
  void SetImpulseWidth(double width);
  void SetTransformStart(double t);
  void SetTransformStop(double t);
  void SetTransformCenter(double t);
  void SetTransformSpan(double t);
  double GetTransformCenter() const;
  double GetTransformSpan() const;
  void SetTimeCenterPriority(bool on);
  void SetGatingStart(double t);
  void SetGatingStop(double t);
  void SetGatingCenter(double t);
  void SetGatingSpan(double t);
  double GetGatingCenter() const;
  double GetGatingSpan() const;
  // A time (seconds) in the display unit of the time axis (MetricSystem:
  // ns, or one-way metres or feet at the channel's velocity factor).
  double TimeInUnits(double seconds) const;
  // Whether the transform applies to the trace and it shows the time axis:
  // the transform is on and the format is not the group delay. A group
  // delay is the delay of the frequency data at its frequencies whatever
  // the transform: it stands on the frequency axis (between its pair's
  // frequencies) and is taken from the data before the transform (gated,
  // where the gate is on). Every step that transforms the data, corrects
  // the cable loss of time points or reads the time axis asks this.
  bool ShowsTimeAxis() const;
  // Whether the data pass a time-domain stage, the transform or the gate:
  // the chain then runs them at the sweep's end, and values a client
  // writes stand for their output.
  bool TimeDomainOn() const { return ShowsTimeAxis() || EnableGating; }
  // The stimulus axis the trace shows and its unit (TAxisKept).
  TStimulusAxis ShownAxis() const;
  // The stimuli of the first and the last point; nothing without points.
  std::optional<TStimulusRange> WholeAxis() const;
  // Puts every setting of stimuli the trace keeps on the axis it shows:
  // the analysis range, the limit and ripple tables and the markers'
  // search ranges. Each axis keeps its own (the time axis's as times,
  // shown in whichever unit the axis is shown in); an axis where none was
  // set analyses and searches the whole axis and has no limit or ripple
  // table. Runs wherever the axis or its unit changes (the transform, the
  // time unit, a recalculation after the velocity factor, a state read).
  void FollowAxis();
  // The same in the display unit of MetricSystem (ns, metres or feet).
  double GetGatingStartInUnits() const;
  double GetGatingStopInUnits() const;
  double GetGatingCenterInUnits() const;
  double GetGatingSpanInUnits() const;
  double GetTransformStartInUnits() const;
  double GetTransformStopInUnits() const;
  double GetTransformCenterInUnits() const;
  double GetTransformSpanInUnits() const;
  void SetGatingStartInUnits(double x);
  void SetGatingStopInUnits(double x);
  void SetGatingCenterInUnits(double x);
  void SetGatingSpanInUnits(double x);
  void SetTransformStartInUnits(double x);
  void SetTransformStopInUnits(double x);
  void SetTransformCenterInUnits(double x);
  void SetTransformSpanInUnits(double x);
  // Remote keywords, matched as prefixes in any letter case. The gating
  // shape and type raise EAbort 218 / 219 for another text; the others
  // ignore it.
  void SetGatingShapeMnemonic(const std::string& text);
  std::string GetGatingShapeMnemonic() const;
  void SetGatingTypeMnemonic(const std::string& text);
  std::string GetGatingTypeMnemonic() const;
  void SetResponseTypeMnemonic(const std::string& text);
  std::string GetResponseTypeMnemonic() const;
  void SetLowPassStimulusMnemonic(const std::string& text);
  std::string GetLowPassStimulusMnemonic() const;
  void SetWindowShapeMnemonic(const std::string& text);
  std::string GetWindowShapeMnemonic() const;

  // --- Scale (MeasurementScale.cpp), on the current format's record -------
  double GetScaleDiv() const;
  // 0.001 .. (Max - Min) / Divisions (the upper limit wins); NaN gives 0.001.
  void SetScaleDiv(double v);
  double GetRefValue() const;
  void SetRefValue(double v);  // clamped to Min..Max; NaN gives Min
  int32_t GetRefPosition() const;
  void SetRefPosition(int32_t n);  // clamped to 0..Divisions
  // Value at the top grid line, and the full height of the graph.
  double GetTopValue() const;
  double GetScaleSpan() const;
  void SetScaleSpan(double v);
  // The keypad's "Scale": the full height of a Smith or polar chart, the
  // scale per division otherwise; and its "Reference Value".
  double GetScaleValue() const;
  void SetScaleValue(double v);
  double GetRefValueForEdit() const;
  void SetRefValueForEdit(double v);
  // Fits the scale per division and the reference value to the displayed
  // values (nothing for a flat trace); the reference value alone. Neither
  // changes anything where no displayed value is finite.
  void AutoScale();
  void AutoRefValue();

  // --- Stimulus axis and read-out (MeasurementAxis.cpp) ----------------------
  // Stimulus of point i: MHz on the frequency axis (group delay too, with
  // or without the transform: the delay of the pair of point i and its
  // left neighbour stands at point i, point 0 holds the first pair's), the
  // unit of MetricSystem on the time axis (start + (stop - start) / N x i).
  double GetStimulus(int32_t i) const;
  // The channel's grid where GetStimulus reads the stimulus of every point
  // of the trace from it as it stands (GetStimulus(i) is grid[i].Frequency:
  // the frequency axis of a format standing on its points), for the walks
  // over many points; nullptr elsewhere (ask GetStimulus).
  const TParamPoint* FrequencyGrid() const;
  // Displayed value of point i: the first number of its read-out pair, from
  // HoldData while a hold is on (0 outside the trace).
  double GetValue(int32_t i) const;
  // DisplayData[i] as stored (0 outside the trace).
  TComplex GetValuePair(int32_t i) const;
  // GetValue of every point 0..DisplayData.size() - 1, for the walks of
  // the searches and the statistics. Computed on the first read after a
  // change and kept while the displayed data and the settings GetValue
  // reads stay the same (valid until the next change of the trace).
  const double* DisplayedValues() const;
  // Marks DisplayData / HoldData as changed; code that writes them directly
  // (not through the chain, SetData or SetFormattedData) calls it.
  void DisplayChanged() { ++FDisplayVersion; }
  // The point at or before stimulus x: 0 below the axis (and for NaN), the
  // last point above it.
  int32_t GetPointIndex(double x) const;
  // The point x stands on as a reading takes it (within rounding of its
  // stimulus, where InterpolateValue reads that point's value); -1 where x
  // lies between two points or off the axis.
  int32_t PointOn(double x) const;
  // The first and last points whose stimuli lie within [start, stop] (a
  // point within rounding of an end counts); first > last where none does.
  void PointsWithin(double start, double stop, int32_t& first, int32_t& last) const;
  // Displayed value / stored pair interpolated at x (the first interval
  // extended below the axis, the last value above it), as the curve is
  // drawn: a stimulus on a point reads that point; the curve has no line
  // across a point without data, so between two points where either has
  // no data the value is no data, and a trace without points reads no
  // data. Between two finite values the straight line, in the phase
  // format the short way round the circle (CurveBends); beside an
  // infinite value the nearer point's value (the lower stimulus at the
  // middle). The pair of a scalar format (ReadsScalarPair) is the value
  // interpolated so, and a zero; the pair of a Smith or polar chart
  // between two finite points lies on the straight chord between them in
  // the complex plane, where the chart paints the curve. A chart point
  // reads as its format's read-out does: beside a point whose read-out is
  // no data (an infinite reflection has no impedance or admittance) the
  // pair is no data too, beside one that reads infinite the nearer point.
  double InterpolateValue(double x) const;
  TComplex InterpolatePair(double x) const;
  // The value / pair at x between the points (si, vi) and (sj, vj) by the
  // rule above, phase: the values are phases in degrees (a memory trace
  // reads its points by it too).
  static double ValueBetween(double x, double si, double vi, double sj, double vj, bool phase = false);
  static TComplex PairBetween(double x, double si, const TComplex& vi, double sj, const TComplex& vj);
  // PairBetween as this trace's chart reads it (InterpolatePair).
  TComplex ChartPairBetween(double x, double si, const TComplex& vi, double sj, const TComplex& vj) const;
  // The corners of the curve between two neighbouring points with data,
  // (si, vi) and (sj, vj), in order from si to sj, as the graph draws it
  // and ValueBetween reads it; the count (0..2) is returned. A phase that
  // goes the short way round across +-180 degrees runs to the edge it
  // crosses and comes in from the opposite one: (sc, 180) and (sc, -180),
  // or the other way round (two phases half a turn apart, to within a
  // millionth of a degree, are joined by the straight line). Beside an infinite value the curve is a
  // step at the middle sm: (sm, vi) and (sm, vj). Elsewhere a straight
  // line, no corner.
  struct TCurveBend {
    double S = 0.0;
    double V = 0.0;
  };
  static int CurveBends(bool phase, double si, double vi, double sj, double vj, TCurveBend out[2]);
  // Whether the format's pair is a value and an unused zero (every format
  // but the Smith and polar charts and code 16, which keeps the pair).
  bool ReadsScalarPair() const;
  // The two numbers a formatted value reads as in the current format.
  TComplex GetReadout(const TComplex& z) const;
  // The same with the reference impedance of the impedance and admittance
  // read-outs given (ReadoutZ0, read once for a run of points, e.g. before
  // the points are read out on other threads).
  TComplex GetReadout(const TComplex& z, double z0) const;
  // The read-out pairs of DisplayData[first, last) (last within the data)
  // with the first number in remote units, as the remote interface and the
  // CSV files give them: GetReadout(z, z0) of each, the first number
  // through ValueToRemote.
  void GetRemoteReadouts(size_t first, size_t last, double z0, TComplex* out) const;
  // The reference impedance the impedance and admittance read-outs use.
  double ReadoutZ0() const;
  // The texts of a read-out pair r (GetReadout) in a Smith or polar format
  // with digits significant digits: magnitude and angle, or the two parts
  // with their unit. A pair with no angle shows its magnitude alone, one
  // that is no value "no data", an infinite one the infinity sign with its
  // unit. Empty for the other formats.
  std::vector<std::string> ReadoutFields(int digits, const TComplex& r) const;
  // End of the channel's sweep: time domain, hold, markers, tests.
  void SweepDone();
  // Whether the channel allows the time-domain axis (linear sweep of a
  // span, S-parameter, no frequency offset).
  bool TransformAllowed() const;
  // Why it does not: "the time-domain transform needs a linear frequency
  // sweep" (a trace that measures an S-parameter, the frequency offset
  // off, a span); empty where it does. The gate is allowed where the
  // transform is, and its refusal names it: "the time gate needs ...".
  std::string TransformRefusal() const;
  std::string GatingRefusal() const;
  // Switching on where the channel does not allow it is refused (nothing
  // changes) and TransformRefusal returned; empty when taken.
  std::string SetEnableTransform(bool on);

  // --- Searches (MeasurementSearch.cpp) ------------------------------------
  // Stimuli are on the axis of GetStimulus; a position is a relative place
  // 0..1 on it. A search returns true when it found something and writes its
  // outputs only then (the bandwidth searches write their reference value
  // and starting stimuli first).
  // Marker search of marker.MarkerSearch from position; on success position
  // is where the marker goes (unchanged for a code without a search).
  bool SearchTrace(const TMarkerSearchSettings& marker, double& position, double start, double stop) const;
  // Why SearchTrace found nothing over start..stop, in words (lower case,
  // without a full stop), for a search that has just failed. No search
  // takes a result from a point without data; an infinite value may be a
  // maximum (+inf) or a minimum (-inf) and a peak, and a level crossing is
  // found only between two finite values (or on a finite end lying on the
  // level): the trace jumps to and from an infinite value.
  std::string SearchFailure(const TMarkerSearchSettings& marker, double start, double stop) const;
  // Largest / smallest displayed value of the points within start..stop
  // (PointsWithin; leftmost wins); points without data take no part, and
  // -inf is no maximum nor +inf a minimum.
  bool SearchMaxMin(bool maximum, double& position, double start, double stop) const;
  // The point of that walk over the points first..last; -1 for none.
  int32_t ExtremeIndex(bool maximum, int32_t first, int32_t last) const;
  bool SearchPeak(const TMarkerSearchSettings& marker, double& position, double start, double stop) const;
  bool SearchMaxPeak(const TMarkerSearchSettings& marker, double& position, double start, double stop) const;
  // besideX: a peak on the marker's own point is passed over (the left
  // and right peak searches); else it counts on the left (the nearest).
  bool SearchPeakLeft(const TMarkerSearchSettings& marker, double& position, double start, double stop,
                      bool besideX = false) const;
  bool SearchPeakRight(const TMarkerSearchSettings& marker, double& position, double start, double stop,
                       bool besideX = false) const;
  bool SearchTarget(const TMarkerSearchSettings& marker, double& position, double start, double stop) const;
  bool SearchTargetLeft(const TMarkerSearchSettings& marker, double& position, double start, double stop,
                        bool besideX = false) const;
  bool SearchTargetRight(const TMarkerSearchSettings& marker, double& position, double start, double stop,
                         bool besideX = false) const;
  // The next peak (maxima when positive, else minima) standing out by more
  // than excursion, right / left of position within start..stop.
  bool FindPeakLeft(bool positive, double& position, double excursion, double start, double stop) const;
  bool FindPeakRight(bool positive, double& position, double excursion, double start, double stop) const;
  // The peaks of sign (+1 maxima, -1 minima) among the points first..last
  // (the points of a search range, PointsWithin), in order. The candidates
  // are the points with data; the others are passed over. A point is a
  // peak where the values on each of its sides (within the range) fall
  // away from it, by more than excursion, down to the nearest point where
  // they turn back up or to the range's end; a point at the range's end
  // (or a plateau reaching it) has only its inner side, and is a peak when
  // it stands out on that side. A plateau is one peak, at its first point.
  std::vector<int32_t> RangePeaks(int32_t sign, double excursion, int32_t first, int32_t last) const;
  // The peaks of a polarity (0 positive, 1 negative, 2 both; another
  // finds none) in the search range start..stop, in order.
  std::vector<int32_t> PolarityPeaks(int32_t polarity, double excursion, double start, double stop) const;
  // The first crossing of level (transition 0 rising, 1 falling, 2 either)
  // walking from x to the lower / upper bound along the point chain;
  // besideX: the first one beside x, however near (a crossing at x itself,
  // within the rounding of a stimulus, is passed over).
  bool FindCrossingLeft(int32_t transition, double& x, double level, double lower, double upper,
                        bool besideX = false) const;
  bool FindCrossingRight(int32_t transition, double& x, double level, double lower, double upper,
                         bool besideX = false) const;
  // The bandwidth of the marker functions: reference by settings, then the
  // band-pass or notch search; left and right stimuli, reference value. A
  // reference value without data or infinite finds nothing (it is written
  // all the same).
  bool SearchBandwidth(const TBandwidthSettings& settings, double& left, double& right, double& reference) const;
  bool SearchBandpass(double& left, double& right, double& reference, double threshold, double refStimulus) const;
  // bandwidthRef as in TBandwidthSettings (it decides the notch's shape).
  bool SearchNotch(double& left, double& right, double& reference, double threshold, double refStimulus,
                   int32_t bandwidthRef) const;
  // Relative position of a stimulus and back, by the channel's sweep
  // (linear and segments, logarithmic; 0.5 / the first stimulus otherwise).
  double PositionOfStimulus(double x) const;
  double StimulusAtPosition(double p) const;

  // --- Statistics and analysis functions (MeasurementStatistics.cpp) -------
  // All of them read the displayed values (GetValue, InterpolateValue) on
  // the stimulus axis of GetStimulus, and none changes the trace.
  struct TStatistics {
    double Minimum = 0.0;
    double MinStimulus = 0.0;
    double Maximum = 0.0;
    double MaxStimulus = 0.0;
    double Mean = 0.0;
    double Deviation = 0.0;  // population form; 0 unless asked
  };
  struct TFlatness {
    double Stimulus = 0.0;        // where the largest deviation lies
    double Value = 0.0;           // the trace's value there
    double LineStart = 0.0;       // the reference line at its first point
    double LineStop = 0.0;        // ... and at its last point
    double Rise = 0.0;            // LineStop - LineStart
    double DeviationAbove = 0.0;  // largest distance of a point above the line
    double DeviationBelow = 0.0;  // ... below the line
  };
  struct TFilterStatistics {
    double Loss = 0.0;       // smallest value in the passband
    double Ripple = 0.0;     // largest minus smallest value in the passband
    double Rejection = 0.0;  // largest stopband value minus the loss (0 without a stopband)
  };
  // Between two stimuli (clamped to the axis, then ordered): the values
  // interpolated at both ends and every point strictly between them.
  void GetRangeStatistics(double a, double b, bool withDeviation, TStatistics& out) const;
  // Brings a range onto the axis: a bound that is not a number becomes its
  // own end of the axis, then the pair is ordered and clamped to the first
  // and last stimulus, so an end beyond the grid reads the grid's end and
  // no value is extrapolated. False (a and b untouched) without points.
  bool RangeOnAxis(double& a, double& b) const;
  // Over every point; ties of the extremes go to the end point that seeded them.
  void GetStatistics(bool withDeviation, TStatistics& out) const;
  // Deviation from the straight line between the range's ends (start <=
  // stop, brought onto the axis), each read as a marker reads the curve
  // there (InterpolateValue); an end that reads no data gives way to the
  // range's measured point nearest to it. The points strictly between the
  // ends are measured against the line; no point outside the range takes
  // part. Ends on one stimulus draw no line (no rise, no deviation); an
  // infinite end draws none either, and the rise and deviations are no
  // data then, as every figure of a range without data.
  void GetFlatness(double start, double stop, TFlatness& out) const;
  // Passband loss and ripple, and the stopband rejection when stopband is
  // set, each band's ends brought onto the axis (RangeOnAxis) and read as a
  // marker reads them, with every point between them.
  void GetFilterStatistics(double passLow, double passHigh, bool stopband, double stopLow, double stopHigh,
                           TFilterStatistics& out) const;
  // Analysis settings in remote units (Hz, or s / m / ft on the time axis;
  // group delay in s). A setter stores only a change (NaN is ignored) and
  // then couples the analysis range across the list.
  void SetFunctionStart(double x);
  void SetFunctionStop(double x);
  double GetFunctionStart() const;
  double GetFunctionStop() const;
  void SetFunctionDomain(bool on);
  void SetFunctionPeakExcursion(double v);
  void SetFunctionTarget(double v);
  double GetFunctionPeakExcursion() const;
  double GetFunctionTarget() const;
  void SetFunctionPeakPolarity(int32_t polarity);
  void SetFunctionTargetTransition(int32_t transition);
  void SetFunctionType(const std::string& type);
  // FunctionDomain of other, and its range as the range of the axis other
  // shows: this trace's range where it shows an axis of that kind (in its
  // own unit), else kept for when it does.
  void CopyFunctionDomain(const TMeasurement& other);
  // Runs the analysis FunctionType names ("PTP", "STDEV", "MEAN", "MAX",
  // "MIN", "PEAK", "APE", "ATAR" as prefixes in any letter case) into
  // FunctionResult (value, stimulus) in remote units; with no match the
  // previous results stay.
  void ExecuteFunction();

  // --- Persistence (MeasurementPersist.cpp) -----------------------------------
  // Every setting of the trace and its owned objects' keys into / from one
  // section of a state. Loading brings damaged values back into the
  // setters' ranges; it recalculates nothing and fires nothing.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);

  // --- CSV export (MeasurementCsv.cpp) -----------------------------------------
  // Writes the trace's points as CSV (see MeasurementCsv.h for the format
  // and the rules for the file name); EFileError when it cannot be written.
  void SaveToCsv(const std::string& fileName) const;

  // Number of points of the channel's grid (0 without a channel).
  int32_t PointCount() const;
  // The owner list.
  TMeasureList* GetList() const;

 private:
  // A memory trace formats with the trace's conversion.
  friend class TMemoryTrace;
  // AcquirePoint, answering the value it stored.
  TComplex Acquire(int32_t i);
  // AcquirePoint for every point of the channel's grid; the common case (a
  // corrected S-parameter, no data math) in one pass with the same
  // arithmetic. True when that pass also wrote ProcessedData's copy of the
  // values (neither transform nor gate on).
  bool AcquireAll();
  // The rotation by the phase offset (cached per offset).
  const TComplex& OffsetFactor();
  // ConvertAndFormatPoint and SmoothAndHoldPoint for a point inside
  // buffers of one size (checked by the caller).
  void FormatPoint(size_t u, TComplexBuffer& source);
  // The conversion function of a value, and the two formats that read a
  // neighbouring point.
  TComplex ConvertValue(TComplex v) const;
  // ConvertValue of count values in place, the impedances read once.
  void ConvertValues(TComplex* v, size_t count) const;
  // The source and receiver impedances of the conversion.
  void ConversionImpedances(double& z0s, double& z0r) const;
  void FormatExpandedPhasePoint(size_t u, const TComplexBuffer& source);
  void FormatGroupDelayPoint(size_t u, const TComplexBuffer& source);
  // FormatPoint of points 0..n - 1 in a forward sweep without cable loss,
  // one loop per step (the same values); false, nothing done, in the other
  // cases.
  bool FormatForwardAtOnce(TComplexBuffer& source, int32_t n);
  void SmoothAndHoldAt(int32_t i, TComplexBuffer& out);
  // The point's frequency in MHz (0 outside the grid).
  double PointFrequency(int32_t i) const;
  // Formats every point from source in sweep order, then smooths and holds
  // every point into DisplayData.
  void FormatAndSmoothAll(TComplexBuffer& source);
  // Smooths the centres first..last of FormattedData into out (both
  // parts) and holds each, in the sweep's direction.
  void SmoothCentres(int32_t first, int32_t last, int32_t h, TComplexBuffer& out);
  // The smoothed value of centre c by the written-out rule (every window
  // point visited).
  TComplex SmoothDirect(int32_t c, int32_t h) const;
  // Weight sum of centre c's window without its zero points.
  double SmoothWeightSum(int32_t c, int32_t h) const;
  void PrepareSmoothing(int32_t h);
  void HoldPoint(int32_t i, TComplexBuffer& out);
  // Switches the transform and gating off where the channel allows no time
  // domain, else brings the time-domain windows into the channel's time
  // axis (a NaN field stays).
  void FitTimeWindows();
  void Changed();
  // A flag that changes only the drawing: store, repaint, change event.
  void SetDrawingFlag(bool& field, bool on);
  // The scale record of the current format (record 0 for a code outside
  // the table), and the channel's grid divisions (at least 1).
  TFormat& CurrentScale() const;
  int32_t ScaleDivisions() const;
  // Smallest and largest finite displayed value; false where there is none
  // (no data and infinities only), the two left undefined then.
  bool DisplayedExtremes(double& smallest, double& largest) const;
  // Number of displayed points the searches walk.
  int32_t SearchPoints() const;
  // The peak walks by point index (-1: none), and the side peak searches
  // by polarity (position moved to the peak found).
  // besideX: the point position stands on (within rounding) is passed over.
  int32_t FindPeakIndexRight(bool positive, double position, double excursion, double start, double stop,
                             bool besideX = false) const;
  int32_t FindPeakIndexLeft(bool positive, double position, double excursion, double start, double stop,
                            bool besideX = false) const;
  int32_t SidePeak(const TMarkerSearchSettings& marker, double& position, double start, double stop, bool right,
                   bool besideX) const;
  // cos(k pi / (h + 1)) and sin(k pi / (h + 1)) for k = 0..h, and the
  // weight sum of a full window, for the last half-width.
  std::vector<double> FSmoothCos;
  std::vector<double> FSmoothSin;
  double FSmoothFullWeight = 0.0;
  int32_t FSmoothH = -1;
  // The phase (atan2) of the last two source values formatted with a
  // phase-difference format: the neighbour's phase is read again by the
  // next point.
  struct TArgCache {
    const TComplex* Buffer = nullptr;
    size_t Index = 0;
    TComplex Value;
    double Arg = 0.0;
  };
  std::array<TArgCache, 2> FArgCache{};
  int32_t FArgNext = 0;
  double ArgOf(const TComplexBuffer& source, size_t index);
  // atan2 of v, shared with the other traces of the list.
  double PhaseOf(const TComplex& v);
  TMeasureList* FList = nullptr;  // the owner list
  // Bumped by every write of DisplayData or HoldData.
  uint64_t FDisplayVersion = 0;
  // The points whose AcquiredData SetData wrote (1 each), kept out of the
  // acquisition until they are measured again, and how many there are.
  std::vector<uint8_t> FWritten;
  size_t FWrittenCount = 0;
  bool IsWrittenPoint(int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < FWritten.size() && FWritten[static_cast<size_t>(i)] != 0;
  }
  // Time-domain values SetData wrote, and the time-domain settings they
  // were written under: they stand for the transform while those settings
  // hold and no point has been measured since.
  struct TTimeDomainKey {
    bool Transform = false, Gating = false;
    double TransformStart = 0.0, TransformStop = 0.0, Beta = 0.0, GatingStart = 0.0, GatingStop = 0.0;
    int32_t ResponseType = 0, GatingType = 0, GatingShape = 0;
    bool operator==(const TTimeDomainKey&) const = default;
  };
  TTimeDomainKey TimeDomainKey() const;
  // The analysis range of each axis; FollowFunctionAxis puts the one of
  // the axis shown into FunctionStart and FunctionStop.
  TAxisKept<TStimulusRange> FFunctionAxes;
  void FollowFunctionAxis();
  TComplexBuffer FWrittenTimeDomain;
  TTimeDomainKey FWrittenTimeDomainKey;
  // Forgets what SetData wrote (a new grid, another measured parameter).
  void ForgetWrittenData();
  // A measured point i replaces what was written there.
  void PointMeasured(int32_t i);
  // The values DisplayedValues answers, and what they were computed from.
  struct TValueCache {
    std::vector<double> Values;
    bool Valid = false;
    uint64_t Version = 0;
    int32_t Format = 0;
    int32_t HoldType = 0;
    int32_t MeasMode = 0;
    double Z0 = 0.0;
    const TComplex* Display = nullptr;
    size_t DisplaySize = 0;
    const TComplex* Hold = nullptr;
    size_t HoldSize = 0;
  };
  mutable TValueCache FValueCache;
  // The rotation of the last phase offset.
  double FOffsetDegrees = 0.0;
  TComplex FOffsetFactor{1.0, 0.0};
  // The delay rotation of every channel point, kept for the delay and the
  // frequencies it was computed for (a full recalculation uses them all).
  std::vector<TComplex> FDelayPhasors;
  std::vector<double> FDelayFrequencies;
  double FDelaySeconds = 0.0;
  const TComplex* DelayPhasors(const TParamPoint* grid, int32_t n);
};
