#pragma once
// The limit line and the ripple line of a trace.
//
// Each trace owns one of each (its fields LimitLine and RippleLine, made in
// its constructor). The limit line is a table of straight segments over the
// stimulus axis, each an upper or a lower limit for the displayed values,
// shifted as a whole by two offsets; its test keeps the runs of failing
// points and the segment ends at which the interpolated trace fails. The
// ripple line is a table of stimulus ranges with an allowed peak-to-peak
// ripple; its test keeps each range's mean, smallest and largest value and
// fails the points farther from the mean than half the allowed ripple.
//
// Both tests read the stimuli and values TMeasurement::GetStimulus and
// GetValue give, all points at once, and the segment ends through
// InterpolateValue. On an ascending stimulus axis (the usual one) each row
// looks only at its own points, found by binary search; the results are
// those of scanning every point for every row.
//
// Stimulus values are in the trace's axis units, limit values in the display
// units of its current format. Each line keeps a table for the frequency
// axis and one for the time axis (TAxisKept): its fields hold the table of
// the axis the trace shows. Everything runs on the GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FStorage.h"
#include "trace/AxisKept.h"

class TMeasurement;
class TCustomIniFile;

struct LimitSegment {
  double BegArgument = 0.0;
  double EndArgument = 0.0;
  double BegValue = 0.0;
  double EndValue = 0.0;
  int32_t LimitType = 0;  // 0 off, 1 lower limit, 2 upper limit; others kept, never tested
};

// A limit line's table with its offsets, as an axis keeps it.
struct TLimitTable {
  std::vector<LimitSegment> Segments;
  double RelativeArgument = 0.0;
  double RelativeValue = 0.0;
};
void ScaleStimuli(TLimitTable& table, double factor);

// A run of consecutive points failing one segment (both ends included).
struct FailSegment {
  int32_t SegmentIndex = 0;
  int32_t FirstPoint = 0;
  int32_t LastPoint = 0;
};

// A row whose start or end fails.
struct FailBound {
  int32_t SegmentIndex = 0;
  bool BegFail = false;
  bool EndFail = false;
};

// A row of the limit test's report (stimulus in the trace's axis units,
// limits in its display units).
struct LimitReportRow {
  double Stimulus = 0.0;
  double Result = -1.0;  // 1 pass, 0 fail, -1 no limit there, no data where the trace reads none
  double Upper = 0.0;    // the upper limit there, 0 without one
  double Lower = 0.0;    // the lower limit there, 0 without one
};

struct RippleSegment {
  double BegArgument = 0.0;
  double EndArgument = 0.0;
  double MeanValue = 0.0;  // set by the test
  double MinValue = 0.0;   // set by the test
  double MaxValue = 0.0;   // set by the test
  double RippleLimit = 0.0;
  int32_t RippleType = 0;  // 1 tested; 0 and others not
  // Set by the test: 1 where a point or an end of the segment failed, 0
  // where it passed, no data where it held no measured value. The report
  // gives this flag, so it agrees with the verdict. Last, so that a
  // segment written as a list of its fields keeps their meaning.
  double Failed = 0.0;
};

// A ripple line's table, as an axis keeps it.
struct TRippleTable {
  std::vector<RippleSegment> Segments;
};
void ScaleStimuli(TRippleTable& table, double factor);

// The stimulus and displayed value of every point of a trace, as both tests
// read them.
struct TLimitTestPoints {
  std::vector<double> X;
  std::vector<double> Y;
  bool Ascending = false;  // X never falls and holds no NaN
  // Fills X and Y from the trace (N = its DisplayData size).
  void Read(const TMeasurement& trace);
  int32_t Count() const { return static_cast<int32_t>(X.size()); }
  // First and last index whose stimulus lies in [lo, hi], on an ascending
  // axis; first > last when none does.
  void Range(double lo, double hi, int32_t& first, int32_t& last) const;
  // Whether any point has data (a value that is a number).
  bool HasData() const;
};

class TLimitLine : public TFObject {
 public:
  // Rows a file or state section may hold; a larger count marks it damaged.
  static constexpr int32_t kMaxSegments = 10000;

  explicit TLimitLine(TMeasurement* owner);

  TMeasurement* Trace;
  double RelativeArgument = 0.0;  // added to both arguments of every segment
  double RelativeValue = 0.0;     // added to both values of every segment
  std::vector<LimitSegment> Segments;
  std::vector<FailSegment> FailSegments;  // result of the last test
  // Whether the last test compared a point with data (or a segment end
  // where the trace has data) with a limit: a test that compared nothing
  // (a trace without data, no segment over a measured point) neither
  // passes nor fails.
  bool Tested = false;
  std::vector<FailBound> FailBounds;      // result of the last test

  int32_t Count() const { return static_cast<int32_t>(Segments.size()); }

  // Stored fields of segment i (0 for an index outside the table).
  double GetBegArgument(int32_t i) const;
  double GetEndArgument(int32_t i) const;
  double GetBegValue(int32_t i) const;
  double GetEndValue(int32_t i) const;
  int32_t GetLimitType(int32_t i) const;
  // The same with the offsets added.
  double GetBegArgumentOffset(int32_t i) const;
  double GetEndArgumentOffset(int32_t i) const;
  double GetBegValueOffset(int32_t i) const;
  double GetEndValueOffset(int32_t i) const;

  // Each stores into segment i (an index outside the table changes
  // nothing), tests and fires the change. The argument setters keep
  // BegArgument <= EndArgument; the value setters clamp into the current
  // format's Min..Max (NaN gives Min).
  void SetBegArgument(int32_t i, double v);
  void SetEndArgument(int32_t i, double v);
  void SetBegValue(int32_t i, double v);
  void SetEndValue(int32_t i, double v);
  void SetLimitType(int32_t i, int32_t type);
  // Nothing for a value equal to the stored one (within 1e-12 relative);
  // else store, test, change.
  void SetRelativeArgument(double v);
  void SetRelativeValue(double v);

  // Inserts a segment after segment i (i cut to the last one) with its
  // arguments, values 0 and type 0; into an empty table one at the trace's
  // first stimulus. Fires the change; the results keep naming the same
  // segments.
  void AddSegment(int32_t i);
  // Removes segment i (nothing on an empty table or for an index outside
  // it); the results are cleared and the test reruns while LimitTest is on.
  void DeleteSegment(int32_t i);
  // Offsets 0, table and results empty; fires the change.
  void Clear();
  // Offsets 0 and the table replaced by segments as the segment setters
  // would leave them one after the other (start, then stop: a start above
  // its stop ends at the stop; values clamped into the current format's
  // Min..Max), then one test and one change for the whole table.
  void Assign(std::vector<LimitSegment> segments);

  // Recomputes FailSegments and FailBounds; fires nothing.
  void Test();
  // True while the trace's LimitTest is off, else when the last test
  // compared a measured point and nothing failed: a test over nothing is
  // no pass (NoVerdict).
  bool Passed() const;
  // Whether the test is on and its last run compared no measured point
  // with a limit: no verdict, which no report may give as a pass.
  bool NoVerdict() const;

  // "RelativeArgument", "RelativeValue", "SegmentCount" and the five keys of
  // every segment, in that order.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // Replaces the offsets and the table, unclamped. A count of 0 or less
  // gives an empty table, one above kMaxSegments a damaged section: an
  // empty table as well. The old results are cleared and the test reruns
  // while LimitTest is on; no event. A table file holds the table of the
  // axis shown, in the unit it is shown in.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // A state's tables of each axis, after the keys above: the keys of
  // SaveToIni behind "Frequency" (MHz) and "Time" (seconds), each where
  // that axis has a table. Loading takes the table shown from them; a
  // section without them (an older state) keeps the table just read as
  // the one of the axis the trace shows, and the other axis has none.
  void SaveAxesToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadAxesFromIni(TCustomIniFile& ini, const std::string& section);
  // Puts the table of the axis the trace shows into the fields (an axis
  // without a table of its own has an empty one), keeping the one of the
  // axis shown before; the results are cleared and the test reruns while
  // on. No event.
  void FollowAxis();

  // Repaint request and the channel's change event with this line as
  // sender.
  void Changed();

  // The test on points already read.
  void TestPoints(const TLimitTestPoints& p);

  // The report of the test as it would run now on the trace's values,
  // whether the test is on or off: a row for every point and one for
  // every segment end that lies between two points (TMeasurement::PointOn
  // finds none there), in stimulus order on an ascending axis (else after
  // the points). A point inside a segment, or an end, takes the segment's
  // limit (a later segment's over an earlier one's); its result is the
  // test's verdict there: it fails where it lies in a failing run or is a
  // failing end, reads no data where the trace has none, else passes.
  std::vector<LimitReportRow> Report() const;
  // The stimuli where the last test failed, in the report's order, each
  // once: the points of its failing runs and its failing segment ends
  // (an end on a point is that point).
  std::vector<double> FailStimuli() const;

 private:
  // The test into the given results (TestPoints stores them).
  void TestInto(const TLimitTestPoints& p, std::vector<FailSegment>& failSegments, std::vector<FailBound>& failBounds,
                bool& tested) const;
  // The report's rows for points p and a test's results over them.
  std::vector<LimitReportRow> ReportRows(const TLimitTestPoints& p, const std::vector<FailSegment>& failSegments,
                                         const std::vector<FailBound>& failBounds) const;
  friend void TestLimitAndRipple(TMeasurement& trace);
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  void Retest();
  TLimitTable Table() const;
  void Show(TLimitTable table);
  TLimitTestPoints FPoints;
  TAxisKept<TLimitTable> FAxes;
};

class TRippleLine : public TFObject {
 public:
  static constexpr int32_t kMaxSegments = 10000;

  explicit TRippleLine(TMeasurement* owner);

  TMeasurement* Trace;
  std::vector<RippleSegment> Segments;
  std::vector<int32_t> FailPoints;    // failing points of the last test, in the order found
  bool Tested = false;                // the last test had a tested row with data
  std::vector<FailBound> FailBounds;  // rows whose start or end fails

  int32_t Count() const { return static_cast<int32_t>(Segments.size()); }

  // Stored fields of row i (0 for an index outside the table).
  double GetBegArgument(int32_t i) const;
  double GetEndArgument(int32_t i) const;
  double GetRippleLimit(int32_t i) const;
  double GetMeanValue(int32_t i) const;
  double GetMinValue(int32_t i) const;
  double GetMaxValue(int32_t i) const;
  double GetFailed(int32_t i) const;
  int32_t GetRippleType(int32_t i) const;

  // Store into row i (an index outside the table changes nothing), test,
  // change. The argument setters keep BegArgument <= EndArgument; the
  // limit is clamped into the current format's Min..Max (NaN gives Min).
  void SetBegArgument(int32_t i, double v);
  void SetEndArgument(int32_t i, double v);
  void SetRippleLimit(int32_t i, double v);
  void SetRippleType(int32_t i, int32_t type);

  // As for the limit line; a new row has everything but its arguments 0.
  void AddSegment(int32_t i);
  void DeleteSegment(int32_t i);
  void Clear();
  // As for the limit line: arguments ordered and limits clamped as the
  // setters would, the computed fields 0, one test and one change.
  void Assign(std::vector<RippleSegment> segments);

  // Recomputes the computed fields of the tested rows, FailPoints and
  // FailBounds; fires nothing.
  void Test();
  // True while the trace's RippleTest is off, else when the last test had a
  // tested row with a measured value and nothing failed.
  bool Passed() const;
  // Whether the test is on and its last run had no tested row with a
  // measured value: no verdict.
  bool NoVerdict() const;

  // "RippleSegmentCount" and the four keys of every row, in that order.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // As for the limit line; the computed fields of the new rows are 0.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // As for the limit line.
  void SaveAxesToIni(TCustomIniFile& ini, const std::string& section) const;
  void LoadAxesFromIni(TCustomIniFile& ini, const std::string& section);
  void FollowAxis();

  void Changed();

  void TestPoints(const TLimitTestPoints& p);

 private:
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  void Retest();
  void Show(TRippleTable table);
  TLimitTestPoints FPoints;
  TAxisKept<TRippleTable> FAxes;
};

// The limit test and the ripple test of the trace, each while it is on, on
// one reading of its points: what new displayed data runs.
void TestLimitAndRipple(TMeasurement& trace);
