#pragma once
// A memory trace: a stored copy of one trace's measurement.
//
// When a trace is memorized, the channel's values of the trace's measured
// parameter are copied with the channel's stimulus grid (a TMemoRange) and
// a part of the trace's settings (phase offset, delay, smoothing, Beta and
// the gate). The memory then runs a pipeline of its own over its N stored
// points, N fixed at that moment:
//
//   AcquireData       stored values with the memory's offset and delay
//   TransformAndGate  the memory's own gate, the trace's transform switch
//   Format            cable loss, conversion (S-parameters only), format
//   Smooth            by the trace's current smoothing switch
//
// Everything the memory does not copy (format, conversion, transform
// switch and window, smoothing, the channel window) is read from the owning
// trace at the moment of use. A memory is owned by its trace's TMemoryList
// and made only by it (TFObject::Create with the list as owner).
// Everything runs on the GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/FStorage.h"
#include "timedomain/KaiserWindow.h"

class TMeasurement;
class TMemoRange;
class TMemoryList;
class TFixtParam;
class TCustomIniFile;

class TMemoryTrace : public TFObject {
 public:
  using TBuffer = std::vector<TComplex>;

  // Largest number of stored points a state section may give a memory;
  // further records of "RawData" are not read.
  static constexpr int32_t MaxLoadedPoints = 1 << 20;

  // Copies the source trace's settings and its channel's current values,
  // then recalculates (while valid).
  TMemoryTrace(TMemoryList* owner, TMeasurement* source);
  // For a state load, which replaces the stored points at once: the
  // settings are copied, but no points and no recalculation (the load's
  // result is the same).
  struct TForLoading {};
  TMemoryTrace(TMemoryList* owner, TMeasurement* source, TForLoading);
  ~TMemoryTrace() override;

  // --- Fields, in declared order ---------------------------------------------
  int32_t Tag = 0;                  // position in the list
  int32_t MeasMode = 0;             // 0 S-parameter, 1 receiver, 2 reference, 3 power
  int32_t RPort = 0;
  int32_t SPort = 0;
  TMeasurement* Measurement = nullptr;  // the owning trace; not owned
  TMemoRange* Range = nullptr;          // stored grid and values; owned (null without a channel)
  double PhaseOffset = 0.0;         // degrees
  double ElectricalDelay = 0.0;     // seconds
  bool Smoothing = false;           // kept and saved; the trace's switch smooths
  double SmoAperture = 1.0;
  TKaiserWindow KaiserWindow;
  TTimeGate TimeGate;
  double Beta = 6.0;
  bool EnableGating = false;
  double GatingStart = -1e-8;       // seconds
  double GatingStop = 1e-8;
  int32_t GatingType = 0;           // 0 band-pass, 1 notch
  int32_t GatingShape = 1;          // 0 MIN, 1 NORM, 2 WIDE, 3 MAX
  double CableLoss = 0.0;
  TBuffer AcquiredData;
  TBuffer DisplayData;
  TBuffer ProcessedData;
  TBuffer FormattedData;
  TBuffer TransformWork;
  TBuffer GatingWork;

  // --- Data ------------------------------------------------------------------
  TMemoRange* GetRange() const { return Range; }
  // Number of stored points.
  int32_t PointCount() const { return static_cast<int32_t>(AcquiredData.size()); }
  // The stored values from a data set interpolated at the stored
  // frequencies (S11 for a reflection, S21 for a transmission, 1e-8 for the
  // other measured quantities), then a recalculation. A set without points
  // changes nothing.
  void LoadFromParam(const TFixtParam& data);
  // ".s1p" (any case, taken from the file name's own extension) reads a
  // one-port file, anything else a two-port file. False, nothing changed,
  // when the file gives fewer than two points.
  bool LoadTouchstone(const std::string& fileName);
  // Unformatted / formatted value of point i (0..N-1, not checked beyond
  // answering 0 outside); group delay in seconds.
  TComplex GetDataPoint(int32_t i) const;
  TComplex GetFormattedPoint(int32_t i) const;
  // Raise EAbort 220 "Parameter error" (nothing changed) unless the count
  // is N.
  void SetData(const TBuffer& values);
  void SetFormattedData(const TBuffer& pairs);
  // The pipeline while valid; nothing otherwise.
  void Recalculate();
  void AcquireData();
  // Valid unless the transform or the memory's gate is on and the stored
  // sweep is not a linear sweep of a span without frequency offset.
  bool IsValid() const;
  // Whether the trace's transform applies to the memory (the trace shows
  // the time axis: a group delay is read from the frequency data), and
  // whether the memory's data pass a time-domain stage (that transform or
  // the memory's own gate).
  bool TransformApplies() const;
  bool TimeDomainOn() const { return TransformApplies() || EnableGating; }
  // A memory of a reflection stored while the channel's frequency offset
  // was on holds magnitudes alone: it reads as such a trace does
  // (TMeasurement::MagnitudeOnly).
  bool MagnitudeOnly() const;

  // --- Processing --------------------------------------------------------------
  void TransformAndGate();
  void ApplyGating(const TBuffer& source, TBuffer& destination);
  void ApplyTransform(const TBuffer& source, TBuffer& destination);
  void Format();
  double GetCableLoss() const;
  double GetCableLossFactor(int32_t i) const;
  void Smooth();
  // Stimulus of point i in the trace's axis units; displayed value and pair.
  double GetStimulus(int32_t i) const;
  double GetValue(int32_t i) const;
  TComplex GetValuePair(int32_t i) const;
  // The left neighbour of stimulus x (0 for fewer than two points).
  int32_t GetPointIndex(double x) const;
  int32_t BisectPointIndex(int32_t lo, int32_t hi, double x) const;
  // The value at stimulus x, extrapolated outside; 0 for an empty memory,
  // the only value of a one-point memory.
  double InterpolateValue(double x) const;
  TComplex InterpolatePair(double x) const;

  // --- Persistence ---------------------------------------------------------------
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);

  // The "RawData" record of version 2 of one stored point (16 bytes).
  static void PackRecord(float stimulus, const TComplex& value, uint8_t* record);

 private:
  // The stored frequency of point k in MHz.
  double Frequency(int32_t k) const;
  // Resizes the four point buffers to n.
  void ResizeBuffers(size_t n);
  // Copies the source trace's own settings; the range of the given kind
  // (outside 0..3: without points).
  void CopyFrom(TMeasurement* source, int32_t kind);
  // The delay rotation of every stored point, kept for the delay and the
  // stored frequencies it was computed for (a memory is recalculated with
  // every recalculation of its trace; its delay and grid rarely change).
  std::vector<TComplex> FDelayPhasors;
  std::vector<double> FDelayFrequencies;
  double FDelay = 0.0;
  const std::vector<TComplex>& DelayPhasors();
  // The phase offset's rotation.
  TComplex Rotation() const;
  // Stores point i's value so that it acquires as value (the memory's
  // phase offset and delay turned back).
  void StoreAcquired(size_t i, const TComplex& value);
  // The stored values of points first..last - 1 with the offset's rotation
  // (above its threshold) and the delay rotations r (null: no delay), also
  // written to copy when it is not null.
  void AcquireRange(size_t first, size_t last, const TComplex& rotation, const TComplex* r, TComplex* copy);
  // Without transform and gate: the pipeline a block of points at a time,
  // each point acquired, converted, formatted and (unless smoothed) shown
  // while it is in the cache, then the smoothing.
  void RecalculateInBlocks();
  // The format of points first..last - 1 (at most kFormatBlock) from
  // ProcessedData into FormattedData; the points before first are
  // formatted, and ProcessedData holds the second point.
  static constexpr size_t kFormatBlock = 512;
  void FormatRange(size_t first, size_t last);
};
