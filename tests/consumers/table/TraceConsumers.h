#pragma once
// Every consumer of a trace's values, as one table, and the traces they
// are run over.
//
// A trace's value can be a measurement, no data (a point no sweep measured,
// NaN) or an infinity (the impedance of an open, the log of zero). Each row
// of ConsumerRows() is one consumer: a name, the road it is reached by (the
// model, the SCPI text session, the automation bus), how its result for a
// trace holding no data compares with its result without those points, and
// a function that runs it on the trace of a channel and returns what it
// gave in a comparable form (TResult). CheckRow runs a row over an input
// trace and gives the properties it broke:
//   - nothing is taken from a point without data: a point without data
//     gives no data, a search over nothing finds nothing, a figure over
//     nothing is no data or refused (never 0), a test over nothing is no
//     pass, a setting is never taken from it;
//   - the measured points give what they give without the others: the
//     same per point as on the fully measured trace (where the points a
//     point's result reaches are all measured), or the same figures,
//     searches and tests as on a channel holding only the points with data;
//   - a setting taken from a value is always a finite number, and a value
//     carried to a file or a client keeps what it is (an infinity stays
//     infinite, no data stays no data).
// Crashes and undefined behaviour (a NaN turned into an integer) are the
// sanitizer build's to find: the table test runs there, and the fuzz target
// fuzz_trace_consumers drives the same rows with random traces.
//
// A consumer joins with one row in ConsumerRows() (TraceConsumers.cpp):
// its name, road and relation, and the function that runs it. Rows of the
// remote roads run where the bench has them (the running program of the
// table test); the model bench of this file serves the others.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/NoData.h"

class TMeasurement;
class TMeasureList;
class TMultyRange;

namespace trace_consumers {

// What a point of an input trace holds.
enum class TKind : uint8_t {
  Measured,       // the measured value
  NoData,         // no data
  PlusInfinity,   // an infinite value: log magnitude +inf
  MinusInfinity,  // a zero reflection: log magnitude -inf
};

// An input trace: the points of a channel (MHz, ascending) with a measured
// reflection each, and what each point holds.
struct TTrace {
  std::string Name;
  std::vector<double> Frequencies;
  std::vector<TComplex> Measured;
  std::vector<TKind> Kinds;

  size_t Count() const { return Frequencies.size(); }
  // The value point k holds in the channel.
  TComplex Value(size_t k) const;
  std::vector<TComplex> Values() const;
  bool HasData(size_t k) const { return Kinds[k] != TKind::NoData; }
  bool IsMeasured(size_t k) const { return Kinds[k] == TKind::Measured; }
  int32_t DataCount() const;
  bool AnyNoData() const { return DataCount() < static_cast<int32_t>(Count()); }
  // The same trace with every point measured.
  TTrace AllMeasured() const;
  // The trace of the points with data alone (one point is kept twice, at
  // one frequency: a channel has two points at least).
  TTrace WithDataOnly() const;
  // Whether the frequencies step evenly (a linear sweep); else the channel
  // takes them as a segment table, one segment per run of even steps.
  bool EvenSteps() const;
};

// The measured trace every input starts from: the reflection of a series
// resonance (a dip of -12 dB near 203 MHz) at 21 points from 100 to 300 MHz.
TTrace MeasuredTrace();
// The inputs of the table test: all measured; no data, +inf and -inf at
// the first, a middle and the last point and at every point; one measured
// point among no data.
const std::vector<TTrace>& InputTraces();
// An input with the given kinds over MeasuredTrace()'s points.
TTrace InputOf(const std::string& name, const std::vector<TKind>& kinds);

// What a consumer gave.
struct TResult {
  static constexpr int32_t kPass = 1;
  static constexpr int32_t kFail = 0;
  static constexpr int32_t kNoVerdict = -1;

  // Nothing given: a search that found nothing, a refused figure, a
  // setting or file refused; Why says so where the consumer said it.
  bool Nothing = false;
  std::string Why;
  // Figures (statistics, a test's failing stimuli, settings).
  std::vector<double> Figures;
  // Stimuli a search or figure found (MHz or remote units): finite and on
  // the axis wherever the result is not empty.
  std::vector<double> Stimuli;
  // A test's verdict.
  int32_t Verdict = kNoVerdict;
  // Per point of the channel's grid: Keys leading fields that are
  // coordinates (a stimulus), then Values fields that are values, then
  // any other fields (the zero second number of a scalar format).
  std::vector<std::vector<double>> Points;
  int32_t Keys = 0;
  int32_t Values = 2;
  // The reach of each point's result where it depends on the trace (a
  // smoothing window's half-width); -1: the row's.
  int32_t Reach = -1;

  // No result: nothing given, or no figure with data, no stimulus found
  // and no point listed.
  bool Empty() const;
  std::string Describe() const;
};

// How a row's result on an input holding no data compares.
enum class TRelation : uint8_t {
  // One result per point: each point whose reach (the points within Reach
  // of it) is measured gives what it gives on the fully measured trace.
  PerPoint,
  // Figures, searches and tests: the result equals the consumer's on a
  // channel holding only the points with data; over nothing it is empty
  // and no pass.
  Reduced,
};

// What a point without data gives in a per-point result.
enum class THole : uint8_t {
  NoData,   // its value fields are no data
  Data,     // its value fields hold data (a hold or an average keeps earlier sweeps)
  Measured, // it gives what the measured trace gives there (an average of the
            // sweeps that measured it, whose mean is the measured value)
  NotPass,  // its first value field is not 1 (a test's pass)
  Refuses,  // the whole result is refused (Nothing, with a reason)
  Any,      // anything but a crash
};

inline constexpr int32_t kEveryPoint = 1 << 20;

// What a reduced row's mark on a point without data gives.
enum class TMarkHole : uint8_t {
  // A value is read at the mark (a reference, a marker's own value): the
  // result is empty, or refused saying why.
  Empty,
  // The mark starts a search: the result is the one of the points with
  // data alone, searched from the same stimulus.
  Start,
  // The marks are the ends of ranges: an end on a point without data
  // reads nothing, so the result is that of the points with data alone
  // over the range from the nearest measured point inside it; a range
  // holding no measured point gives an empty result.
  Range,
};

// A reduced row's expectation stated on its own: the input, the row's
// result on it and on the fully measured trace; what it broke, one text
// each.
using TRule =
    std::function<std::vector<std::string>(const TTrace& input, const TResult& got, const TResult& measured)>;

enum class TRoad : uint8_t { Model, Scpi, Bus };

class TBench;

// What a row's run sees: the bench, the channel it loaded (0 the channel
// under test, 1 the reference channel of the points with data), the points
// it holds and the trace showing them.
struct TContext {
  TBench& Bench;
  int32_t Channel;
  const TTrace& Input;  // the points the channel holds
  const TTrace& Full;   // the input's full grid (the stimuli rows use)
  TMeasurement* Trace;

  TMeasurement& T() const { return *Trace; }
  TMultyRange& Range() const;
  // The trace's points loaded again into the channel (a fresh trace).
  TMeasurement& Reload();
  // The values of every point of the channel replaced (the trace
  // recalculated).
  void Put(const std::vector<TComplex>& values);
  // One sweep of readings through the channel's reply path, point by
  // point, as the analyzer delivers them.
  void Sweep(const std::vector<TComplex>& readings);
  // Stimulus (MHz) of the point at fraction f of the full grid
  // (f = 0 the first point, 1 the last).
  double At(double f) const;
  int32_t IndexAt(double f) const;
  // A SCPI message to the program; "#" in it is the channel's number. The
  // last reply line, and the errors it left (queue emptied).
  std::string Scpi(const std::string& message, std::vector<std::string>* errors = nullptr) const;
};

struct TRow {
  std::string Name;
  TRoad Road = TRoad::Model;
  TRelation Relation = TRelation::PerPoint;
  // PerPoint: how far a point's result reaches (kEveryPoint: every point
  // depends on all), and what a point without data gives.
  int32_t Reach = 0;
  THole Hole = THole::NoData;
  // PerPoint: compare values modulo this (an expanded phase restarted
  // after a point without data differs by whole turns); 0 for none.
  double Modulo = 0.0;
  // PerPoint: the result is refused as a whole (with a reason) when a
  // point holds an infinite value, as for a point without data (a file
  // format that holds no infinity).
  bool RefusesInfinite = false;
  // PerPoint: a point holding an infinite value gives no data (a setting
  // taken from the value, its level or its angle, is refused there).
  bool RefusesAtInfinity = false;
  // PerPoint: a measured point keeps data whatever its reach holds (a
  // smoothing window smooths over the points with data only).
  bool KeepsData = false;
  // PerPoint: the value is carried unchanged (files, replies, writes): a
  // point holding an infinity gives data, never no data.
  bool Carries = false;
  // The result is a setting taken from a value: every figure and value is
  // finite, or the result is refused (Nothing / no data).
  bool Setting = false;
  // Reduced: the fractions of the full grid the row's markers or ranges
  // stand on, and what a mark standing on a point without data gives
  // (MarkHole; MarkerHoleEmpty: TMarkHole::Empty whatever MarkHole says).
  std::vector<double> Marks;
  TMarkHole MarkHole = TMarkHole::Empty;
  bool MarkerHoleEmpty = false;
  // Reduced: what an RF engineer expects of the row where no channel of the
  // points with data compares: on an input holding an infinite value (an
  // infinite value is a value, and a channel of the finite values alone is
  // another trace), and on one measured point for a row that needs a span.
  // Every reduced row states one (see the rules below).
  TRule Rule;
  // Reduced: the consumer finds something on the measured trace (its
  // result is not empty), so that an empty result over nothing is not
  // one it gives anyway.
  bool FindsOnMeasured = true;
  // Reduced: the consumer needs a stimulus span (a search, a bandwidth): the channel
  // of one point with data alone has none (its two points stand at one
  // frequency), so it is no comparison for that input.
  bool NeedsSpan = false;
  // Reduced: where the consumer finds where the trace crosses a level, the
  // stimuli (MHz) of those crossings in a result. A trace is no line across
  // a point without data (its curve has a gap there), so a crossing the
  // channel of the points with data alone finds in such a stretch is not
  // found on the input, and the search goes on past it; whatever it finds
  // lies outside the gaps. Without a crossing in a gap the results agree.
  std::function<std::vector<double>(const TResult&)> CrossingsOf;
  // The consumer always does its work (a painting): it is never refused.
  bool NeverRefused = false;
  // What the row expects beyond the properties above, where those cannot
  // say it (a difference of two values, a setting against the value it
  // was taken from): the failures of its result on the input, one text
  // each; measured is its result on the fully measured trace.
  std::function<std::vector<std::string>(const TResult& got, const TResult& measured, const TTrace& input)> Expect;
  // The consumer works on a linear sweep alone (the time-domain transform
  // is refused on a segment sweep, and the gate turns the sweep linear, a
  // grid of other points): it is not run over an uneven grid.
  bool NeedsLinearSweep = false;
  // Reduced, TMarkHole::Range: the consumer also reads the trace at each
  // range's ends (a limit line's bounds).
  bool ReadsRangeEnds = false;
  std::function<TResult(TContext&)> Run;
};

// Every consumer.
const std::vector<TRow>& ConsumerRows();

// --- Rules --------------------------------------------------------------------
// Each reads the input's log magnitude (dB; -inf for a zero reflection,
// +inf for an infinite one; inverse: of 1/S, the sign turned) over the
// points from fraction from to fraction to of the grid, and states what a
// user expects by the product's rules for infinity: an infinite value is
// a value (-inf is the minimum, +inf the maximum; -inf is no maximum and
// +inf no minimum); statistics count it (IEEE arithmetic: the mean follows
// it); a level is crossed only between two finite values; a bandwidth
// needs a finite reference; a line through an infinite end has no slope;
// a limit line fails an infinite value beyond it. Stimuli are MHz or Hz
// (remote), figures model or remote values.
struct TSpan {
  double From = 0.0, To = 1.0;
  bool Inverse = false;
};
// A search for the maximum (minimum): the stimulus of a point holding the
// extreme; its value first among the figures where value is set.
TRule MaximumRule(TSpan span = {}, bool value = true);
TRule MinimumRule(TSpan span = {}, bool value = true);
// Statistics: minimum, maximum, mean, deviation (and the stimuli of the
// extremes); of the markers: mean, deviation, peak to peak; one figure
// each of the analysis: "PTP", "STDEV" or "MEAN".
TRule StatisticsRule(TSpan span = {});
TRule MarkerStatisticsRule(TSpan span = {});
TRule FigureRule(const std::string& which, TSpan span = {});
// A search for a level: whatever it finds lies between two finite values
// (at a point holding the level), where the line reads the level.
TRule TargetRule(double level);
// A peak search: nothing where every value is the same; a peak stands on
// a point with data.
TRule PeakRule();
// A bandwidth from a reference (0 the maximum, 1 the value at fraction
// at, 2 the minimum) at level below (above) it: nothing where the
// reference is infinite; its edges lie between finite values.
TRule BandwidthRule(int32_t ref, double at, bool inverse);
// Flatness over the span: no slope and no deviations where an end is
// infinite; figures as the rows give them (marker: slope and deviations
// alone).
TRule FlatnessRule(TSpan span, bool marker);
// RF filter figures: loss and ripple of the passband, rejection of the
// stopband.
TRule FilterRule(TSpan pass, TSpan stop);
// Limit test (an upper line at upper dB and a lower one at lower over the
// span) and ripple test (limit ripple over the span): an infinite value
// beyond a line fails.
TRule LimitRule(TSpan span, double upper, double lower);
TRule RippleRule(TSpan span, double limit);
// A setting fitted to the values (a scale): finite, and left as it is
// where no value is finite.
TRule SettingRule();
// The value read at fraction at (a marker's): the level there.
TRule ValueAtRule(double at);
// A result that stands whatever the values are (a painting): given.
TRule GivenRule();

// The benches the rows run on: the channels, their traces, and the roads.
class TBench {
 public:
  virtual ~TBench() = default;
  // Channel holds trace's points (an even grid as a linear sweep, else a
  // segment table) and values, held (no sweep replaces them), with one
  // fresh S11 log-magnitude trace recalculated from them.
  virtual TMeasurement& Load(int32_t channel, const TTrace& trace) = 0;
  virtual TMultyRange& Range(int32_t channel) = 0;
  virtual TMeasurement& Trace(int32_t channel) = 0;
  // The values replaced and the trace recalculated.
  virtual void Put(int32_t channel, const std::vector<TComplex>& values);
  // A sweep through the channel's reply path (see TContext::Sweep).
  virtual void Sweep(int32_t channel, const std::vector<TComplex>& readings) = 0;
  virtual bool Has(TRoad road) const { return road == TRoad::Model; }
  // A path for a file a row writes, in a folder of the bench's own.
  virtual std::string ScratchFile(const std::string& name) = 0;
  // The remote roads: a SCPI message (see TContext::Scpi).
  virtual std::string Scpi(const std::string& message, std::vector<std::string>* errors);
  // The automation bus: a member of an object given by its path from the
  // root ("CALCulate(1).SELected.DATA"), read, written or called; the
  // values it gave (a number or an array), or false with the error's words.
  enum class TBusKind { Get, Put, Call };
  virtual bool Bus(const std::string& path, const std::string& member, TBusKind kind,
                   const std::vector<double>& values, std::vector<double>& out, std::string& why);
  // A member that takes a text written ("MARKer(1)", "SET_", "RLEV"); false
  // with the error's words.
  virtual bool BusText(const std::string& path, const std::string& member, const std::string& text, std::string& why);
};

// Writes the points of trace into range: the grid (see TBench::Load) and
// the S11 values.
void SetGrid(TMultyRange& range, const TTrace& trace);
void SetValues(TMultyRange& range, const std::vector<TComplex>& values);

// Runs row over input on bench: what it broke, one text each (empty when
// every property holds). findsOnMeasured: hold rows to FindsOnMeasured
// (the table's measured trace has what each row looks for; a random one
// need not).
std::vector<std::string> CheckRow(const TRow& row, TBench& bench, const TTrace& input, bool findsOnMeasured = true);

// The model bench: two channels of the channel model with a trace list
// each and no window, installed as the channel services for its lifetime.
class TModelBench : public TBench {
 public:
  // folder: where rows write their files (a folder of its own, removed
  // with the bench, when empty).
  explicit TModelBench(std::string folder = {});
  ~TModelBench() override;
  TModelBench(const TModelBench&) = delete;
  TModelBench& operator=(const TModelBench&) = delete;
  TMeasurement& Load(int32_t channel, const TTrace& trace) override;
  TMultyRange& Range(int32_t channel) override;
  TMeasurement& Trace(int32_t channel) override;
  void Sweep(int32_t channel, const std::vector<TComplex>& readings) override;
  std::string ScratchFile(const std::string& name) override;

 private:
  struct TState;
  std::unique_ptr<TState> S;
};

}  // namespace trace_consumers
