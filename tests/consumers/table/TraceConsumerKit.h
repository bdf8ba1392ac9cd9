#pragma once
// What the files of the consumer table's rows share: the kinds of consumer
// and what each must give (TraceConsumerKinds.cpp, from the reference
// model), the builders of a row's result, the settings the rows make
// (markers, limit and ripple tables), the remote roads' helpers, and the
// families of rows ConsumerRows() gathers (one function per family, each
// in the file that holds its rows).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "TraceConsumers.h"
#include "TraceReference.h"
#include "trace/Measurement.h"

class TMarker;

namespace trace_consumers {

using TKindOfArray = RemoteSteps::TTraceArray;

// --- What the trace shows ------------------------------------------------------

// The values a trace of an input shows: the input's values (or those a
// row makes of them: data math, a memory), converted (-1 none) and in a
// format (the program's codes, see TraceReference.h).
struct TView {
  int32_t Format = 0;
  int32_t Conversion = -1;
  std::function<std::vector<TComplex>(const TTrace&)> Values;
  // A max (1) or min (2) hold over HoldSweeps (see HeldView); 0 none.
  int32_t Hold = 0;
};
TView LogMagnitude();
// The log magnitude of a sweep whose readings are the input's: an analyzer
// reads finite voltages, so an infinite reading is no reading (no data).
TView Swept();
TView InFormat(int32_t format, int32_t conversion = -1);
// The log magnitude a max (1) or min (2) hold shows after the two sweeps of
// HoldSweeps: a reading enters the hold where it has data and stands above
// (below) what the hold kept. The first sweep stands above the input at
// odd points and below it at even ones, so the hold keeps each sweep's
// readings at some points.
TView HeldView(int32_t hold);
// The readings of the hold's two sweeps: the measured values scaled by 0.8
// at even points and by 1.25 at odd ones, then the input.
std::vector<std::vector<TComplex>> HoldSweeps(const TTrace& in);
// The holds of both kinds, each with the suffix of the names of the rows
// crossed with it.
struct TShown {
  TView View;
  std::string Suffix;
};
std::vector<TShown> HoldViews();
std::vector<TComplex> ViewValues(const TView& view, const TTrace& input);
trace_reference::TCurve CurveOf(const TView& view, const TTrace& input);
// The read-out pair a marker reads at x: a scalar format's value and 0; a
// Smith or polar chart's pair of the straight line between the two points'
// values in the chart (rule of the curve beside no data and infinities).
TComplex PairAt(const TView& view, const TTrace& input, double x);
bool IsPairFormat(int32_t format);

// --- Kinds of consumer ------------------------------------------------------------
// Each gives the kind's name and what a row of it must give on an input
// (the shape its rows give: stimuli in MHz, values in the model's units).

// Per point the read-out of a format: {value} for a scalar format, {first,
// second} for a Smith or polar one; pairs: {re, im} of the converted value
// (the raw formatted pair of a polar re/im trace).
TKindOf FormatValues(const TView& view);
TKindOf ValuePairs(std::function<std::vector<TComplex>(const TTrace&)> values);
// Per marker place (points, or between them at fractions) the marker's
// read-out pair; where lists the places from the input.
TKindOf MarkerReadings(const TView& view, std::function<std::vector<double>(const TTrace&)> where);
std::vector<double> AtPoints(const TTrace& in);
// Between every two neighbours at a tenth and half of the way, and the last
// point.
std::vector<double> BetweenPoints(const TTrace& in);

// A marker search (its kind 0..8 as the marker's MarkerSearch) from the
// marker at mark from, over [A, D] with range: {stimulus}, and its value
// among the figures where value.
struct TSearch {
  int32_t Type = 0;
  TMark From = kC;
  bool Range = false;
  int32_t Polarity = 0;
  double Excursion = 3.0;
  double Level = -6.0;
  int32_t Transition = 2;
  bool Value = true;
};
TKindOf MarkerSearch(const TView& view, const TSearch& search);
// The analysis (FunctionType; PTP, STDEV, MEAN, MAX, MIN, PEAK, APE, ATAR)
// over the whole trace or from A to D (the figures, maximum and minimum
// whichever end comes first; the peaks and targets in that order): peaks
// of both polarities above 3 dB, the target -6 dB either way. Figures: each
// result's value; stimuli: each located result's.
TKindOf Analysis(const TView& view, const std::string& type, bool domain);
// The bandwidth (type 0 band-pass, 1 notch; ref 0 maximum, 1 the marker at
// B, 2 minimum) at level: figures {width, Q, loss}, stimuli {centre}; the
// width and Q no data where it finds no band.
TKindOf Bandwidth(const TView& view, int32_t type, int32_t ref, double level);
// Statistics over the whole trace or [A, D]: figures {min, max, mean,
// deviation}, stimuli {min's, max's} where they have data.
TKindOf Statistics(const TView& view, bool range);
// The marker statistics over the whole trace or between markers at A and D:
// {mean, deviation, peak to peak}.
TKindOf MarkerStatistics(const TView& view, bool range);
// Flatness over [A, D]: figures {value, line start, line stop, rise, above,
// below}, stimuli {the largest deviation's} where it has one; of the
// markers at A and D: {rise, above, below}; its gain: {the value at the
// lower one}.
TKindOf Flatness(const TView& view);
TKindOf MarkerFlatness(const TView& view, bool gain);
// RF filter figures, the passband between B and C, the stopband between A
// and D: {loss, ripple, rejection}.
TKindOf FilterFigures(const TView& view);

// A limit test of segments: verdict, and where it has one figures {every
// failing stimulus in stimulus order..., their count}; the report of every
// point and every segment end between points: {stimulus, result, upper,
// lower}.
using TSegments = std::function<std::vector<trace_reference::TLimitSegment>(const TTrace&)>;
TKindOf LimitTest(const TView& view, TSegments segments);
TKindOf LimitReport(const TView& view, TSegments segments);
// The rows' limit table: an upper line at -1 dB and a lower one at -10 dB
// over [A, D], shifted by the offsets.
TSegments LimitLines(double argumentOffset = 0.0, double valueOffset = 0.0);
// A ripple test of segments: verdict, figures {ripple, fails} per segment.
using TRippleSegments = std::function<std::vector<trace_reference::TRippleSegment>(const TTrace&)>;
TKindOf RippleTest(const TView& view, TRippleSegments segments);
// The rows' ripple table: 5 dB over [A, D], 3 dB over [B, C].
TRippleSegments RippleLines();

// A setting taken from a marker at each of the places ("STAR", "STOP",
// "CENT", "RLEV", "DEL", "LIM"): {the setting}, no data where it is refused
// with a reason (at no data, at an infinite level or offset, a delay
// without a phase at one of its points). The places: the first, middle and
// last point, the marks B and C, and half a step either side of the middle
// point within the axis.
std::vector<double> SettingPlaces(const TTrace& in);
TKindOf MarkerSettings(const TView& view, const std::string& setting);

// Averaging (factor) over sweeps of readings made from the input: per point
// {re, im} of the mean of the readings it took (an infinite reading is no
// reading).
TKindOf Averaging(std::function<std::vector<std::vector<TComplex>>(const TTrace&)> sweeps, int32_t factor);
// Max (hold 1) or min (2) hold of a sweep of the measured values scaled by
// factor and one of the input (an infinite reading no reading), in log
// magnitude: {value} per point.
TKindOf Held(int32_t hold, double factor);
// Smoothing over 20 % of the points (a raised-cosine window over the
// values with data, infinite and zero ones left out; a point without data
// stays so, an infinite one infinite): per point as FormatValues.
TKindOf Smoothed(const TView& view);

// What a Touchstone file of S11 holds (format 0 RI, 1 MA, 2 DB): per point
// the frequency (Hz; read back: as the reader gives it) and two numbers;
// none, refused saying why, where a value has no data or is infinite (a
// zero magnitude: -400 dB).
TKindOf TouchstoneFile(int32_t format, bool readBack);
// Per point the formatted pair as the remote arrays and the CSV files carry
// it: the read-out pair (a scalar's value and 0), group delay in seconds.
TKindOf RemoteFormatted(const TView& view);

// Where the group delay stands: per point {stimulus (MHz), delay (ns)},
// each pair's delay from the unwrapped phase at the middle of its pair
// (point 0, the first pair's, at the first frequency).
TKindOf GroupDelays();

// A kind whose expectation is a check of the result itself (a fitted scale,
// a painting, the time domain): the failures, one text each.
TKindOf Checked(std::string name,
                std::function<std::vector<std::string>(const TTrace& input, const TResult& got)> check);

// --- Result builders ---------------------------------------------------------

// The read-out of every point as it shows: the value of a scalar format,
// both numbers of a Smith or polar read-out.
TResult Readouts(const TMeasurement& t);
// Both parts of every value of a buffer.
TResult Pairs(const TComplexBuffer& b);
// An array of pairs per point (the remote arrays).
TResult PairArray(const std::vector<double>& a);
// Every value of a bus or remote text reply back into the model's terms.
std::vector<double> FromRemote(std::vector<double> v);
// Numbers separated by commas (SCPI text replies), read without the locale.
std::vector<double> ParseNumbers(const std::string& text);
// A definite-length block of little-endian doubles (or singles), or the
// text's numbers.
std::vector<double> ParseReply(const std::string& reply, bool single = false);
std::string Text(double v);
// The values as a client writes them: the remote numbers, separated by
// commas.
std::string RemoteList(const std::vector<double>& values);
std::vector<double> Interleaved(const std::vector<TComplex>& v);
std::vector<TComplex> Scaled(const std::vector<TComplex>& v, TComplex factor);
// The data lines of a Touchstone file: frequency and the numbers after it.
TResult TouchstoneLines(const std::string& path);
// The lines of a CSV text: its numbers per line.
TResult CsvPoints(const std::string& text);

// --- Texts a user reads ------------------------------------------------------------

// A read-out's value as a user reads it: a number, "no data", or the
// infinity sign with its sign; false for anything else (a "nan", an "inf",
// an empty field). decimals: the digits after the point.
bool ReadShownValue(const std::string& text, double& v, int& decimals);
// Whether a text holds "nan" or "inf" (garbage, whatever else it holds).
bool Garbage(const std::string& text);
// Whether a shown value is the wanted one to its last digit (cut or
// rounded).
bool ShowsValue(double shown, int decimals, double want);

// --- Shared settings of the rows ----------------------------------------------

TMarker& NewMarker(TMeasurement& t, double stimulus);
// The trace shows what view shows: its format, and under a hold the hold's
// sweeps (after them a setting that recalculates the trace starts the hold
// again).
void Show(TContext& c, const TView& view);
// The search settings the rows give a marker and run its search kind.
TResult RunMarkerSearch(TMarker& m, const TSearch& s, double start, double stop);
void LimitTable(TContext& c, double argumentOffset = 0.0, double valueOffset = 0.0);
void RippleTable(TContext& c);
TResult LimitResult(const TMeasurement& t);
TResult RippleResult(const TMeasurement& t);
void AddStatistics(TResult& r, const TMeasurement::TStatistics& s);
// The analysis (FunctionType type) of the trace as the Analysis kind runs
// it, over [A, D] with domain: each result's value in the trace's unit and
// each located result's stimulus.
TResult RunAnalysis(TContext& c, const char* type, bool domain);
// The trace's formatted values (the remote array), for a write.
std::vector<double> FormattedArray(const TMeasurement& t);
// The limit array of the rows' table for SCPI and the bus.
std::string LimitData(const TContext& c);
std::string RippleData(const TContext& c);
// Figures of a ripple report (segment number, ripple, flag per segment):
// ripple and flag per segment.
std::vector<double> RippleFigures(const std::vector<double>& report);

// The settings a marker gives: the text of marker to setting ("LIM" the
// limit offset from the marker), its name and the SCPI query that answers it.
struct TMarkerSettingKind {
  const char* Text;
  const char* Name;
  const char* Query;
};
inline constexpr TMarkerSettingKind kMarkerSettings[] = {
    {"STAR", "start", "SENS#:FREQ:STAR?"},
    {"STOP", "stop", "SENS#:FREQ:STOP?"},
    {"CENT", "centre", "SENS#:FREQ:CENT?"},
    {"RLEV", "reference level", "DISP:WIND#:TRAC1:Y:RLEV?"},
    {"DEL", "electrical delay", "CALC#:CORR:EDEL:TIME?"},
    {"LIM", "limit offset", "CALC#:LIM:OFFS:AMPL?"}};

// What is done to the trace before a setting is taken from its marker:
// nothing, data less a memory of the measured trace (scaled by
// 0.6 - 0.3j), or the time gate (-3 to 3 ns).
enum class TProcessing : uint8_t { None, Math, Gate };
// A memory of the input beside data of the measured values scaled by
// 0.6 - 0.3j: the data's values, and the trace set so (the memory stored
// from the channel, then the data measured again).
std::vector<TComplex> DataBesideMemory(const TTrace& in);
void StoreMemoryOfInput(TContext& c);
void Process(TContext& c, TProcessing p);
// The values a trace shows under data math (see Process).
std::vector<TComplex> LessMemory(const TTrace& in);
// The setting kind (its Text) a marker on stimulus f (MHz) gives on a fresh
// trace processed by p: by the model, or by a SCPI client (read back with
// the kind's query; Hz and seconds into MHz). No data where it is refused
// with a reason; +inf (which no setting may be) where it is refused without
// one or not read back.
double ModelSetting(TContext& c, TProcessing p, const std::string& kind, double f);
double ScpiSetting(TContext& c, TProcessing p, const std::string& kind, double f);
// A row of a setting taken from a marker at each of the setting places.
TRow MarkerSettingRow(std::string name, TKindOf kind, std::function<double(TContext&, double f)> take);

// --- Row shapes -------------------------------------------------------------------

TRow Row(std::string name, TKindOf kind, std::function<TResult(TContext&)> run);
TRow OnRoad(TRoad road, TRow row);

// --- The remote roads ----------------------------------------------------------

std::string Hz(double mhz);
TResult ScpiArray(TContext& c, const std::string& query, bool single = false);
// A query's numbers, or Nothing with the error it left.
bool ScpiNumbers(TContext& c, const std::string& query, std::vector<double>& out, TResult& r);
// The selected trace of the channel's CALCulate object on the bus.
std::string Calc(const TContext& c);
bool BusDo(TContext& c, const std::string& path, const std::string& member, TBench::TBusKind kind,
           const std::vector<double>& values, std::vector<double>& out, TResult& r);
bool BusGet(TContext& c, const std::string& path, const std::string& member, std::vector<double>& out, TResult& r);
bool BusPut(TContext& c, const std::string& path, const std::string& member, std::vector<double> values,
            TResult& r);
bool BusCall(TContext& c, const std::string& path, const std::string& member, TResult& r);
// The numbers of a remote reply in MHz (from Hz).
std::vector<double> MHz(std::vector<double> hz);

// --- The families of rows --------------------------------------------------------

void FormatRows(std::vector<TRow>& rows);
void ProcessingRows(std::vector<TRow>& rows);
// Averaging with a factor of 2 past it, across a sweep cut short and
// across a restart.
void AveragingRows(std::vector<TRow>& rows);
void FigureRows(std::vector<TRow>& rows);
void MarkerRows(std::vector<TRow>& rows);
void TestRows(std::vector<TRow>& rows);
void ScaleRows(std::vector<TRow>& rows);
void TimeDomainRows(std::vector<TRow>& rows);
void WriterRows(std::vector<TRow>& rows);
void RemoteStepRows(std::vector<TRow>& rows);
// The SCPI text road (TraceConsumerScpiRows.cpp): the arrays, a marker's
// read-out and settings, the searches and figures, the tests, the files.
void ScpiArrayRows(std::vector<TRow>& rows);
void ScpiMarkerRows(std::vector<TRow>& rows);
void ScpiSearchRows(std::vector<TRow>& rows);
void ScpiLimitRows(std::vector<TRow>& rows);
void ScpiFileRows(std::vector<TRow>& rows);
void BusRows(std::vector<TRow>& rows);
// Relative and coupled markers, memory traces, files, settings and the
// states a trace can be in (just added, its parameter changed, a sweep cut
// short) a user reaches beside the rows above (TraceConsumerMoreRows.cpp).
void MoreConsumerRows(std::vector<TRow>& rows);
// What the window paints and prints of a trace (TraceConsumerPaintingRows.cpp).
void PaintingRows(std::vector<TRow>& rows);
// Where a group delay stands, for every consumer that places it
// (TraceConsumerGroupDelayRows.cpp).
void GroupDelayRows(std::vector<TRow>& rows);
// The figures, searches and read-outs of a trace under a max and a min
// hold (TraceConsumerRows.cpp), and its painting (TraceConsumerPaintingRows.cpp).
void HoldRows(std::vector<TRow>& rows);
void HeldPaintingRows(std::vector<TRow>& rows);
// The texts a user reads of a marker's value beside a memory's: the marker's
// texts (TraceConsumerMoreRows.cpp), and the painted read-out
// (TraceConsumerPaintingRows.cpp).
void MemoryReadoutRows(std::vector<TRow>& rows);
void MemoryPaintingRows(std::vector<TRow>& rows);

}  // namespace trace_consumers
