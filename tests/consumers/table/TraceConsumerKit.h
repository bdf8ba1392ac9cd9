#pragma once
// What the files of the consumer table's rows share: the builders of a
// row's result, the settings the rows make (markers, limit and ripple
// tables), the row shapes, the remote roads' helpers, and the families of
// rows ConsumerRows() gathers (one function per family, each in the file
// that holds its rows).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "TraceConsumers.h"
#include "trace/Measurement.h"

class TMarker;

namespace trace_consumers {

using TKindOfArray = RemoteSteps::TTraceArray;

// --- Result builders ---------------------------------------------------------

TResult Refused(std::string why);
// The read-out of every point as it shows: the value of a scalar format,
// both numbers of a Smith or polar read-out.
TResult Readouts(const TMeasurement& t);
// Both parts of every value of a buffer.
TResult Pairs(const TComplexBuffer& b);
// An array of pairs per point (the remote arrays); values: how many of the
// two are values (1 for the formatted array of a scalar format).
TResult PairArray(const std::vector<double>& a, int32_t values);
int32_t FormattedValues(const TMeasurement& t);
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
std::vector<TComplex> Scaled(const TTrace& in, TComplex factor);
// The data lines of a Touchstone file: frequency and the numbers after it.
TResult TouchstoneLines(const std::string& path);
// The lines of a CSV text: stimulus, then values read-out numbers a trace.
TResult CsvPoints(const std::string& text, int32_t values);

// --- Shared settings of the rows ----------------------------------------------

// Where the rows' markers and ranges stand (fractions of the full grid:
// points 3, 7, 13 and 16 of 21).
constexpr double kA = 0.15, kB = 0.35, kC = 0.65, kD = 0.8;

TMarker& NewMarker(TMeasurement& t, double stimulus);
// An upper line at -1 dB and a lower one at -10 dB between beg and end
// (MHz); without them, between points 3 and 16.
void LimitTable(TContext& c, double beg, double end);
void LimitTable(TContext& c);
void RippleTable(TContext& c);
TResult LimitResult(const TMeasurement& t);
TResult RippleResult(const TMeasurement& t);
void AddStatistics(TResult& r, const TMeasurement::TStatistics& s);
// The trace's formatted values (the remote array), for a write.
std::vector<double> FormattedArray(const TMeasurement& t);

// The settings a marker gives: the text of marker to setting ("LIM" the
// limit offset from the marker), its name, the SCPI query that answers it,
// what a marker on a point without data gives (the axis settings take its
// stimulus, always on the axis) and how far the points it reads reach (the
// delay reads the group delay of two points).
struct TMarkerSettingKind {
  const char* Text;
  const char* Name;
  const char* Query;
  THole Hole;
  int32_t Reach;
};
inline constexpr TMarkerSettingKind kMarkerSettings[] = {
    {"STAR", "start", "SENS#:FREQ:STAR?", THole::Data, 0},
    {"STOP", "stop", "SENS#:FREQ:STOP?", THole::Data, 0},
    {"CENT", "centre", "SENS#:FREQ:CENT?", THole::Data, 0},
    {"RLEV", "reference level", "DISP:WIND#:TRAC1:Y:RLEV?", THole::NoData, 0},
    {"DEL", "electrical delay", "CALC#:CORR:EDEL:TIME?", THole::NoData, 1},
    {"LIM", "limit offset", "CALC#:LIM:OFFS:AMPL?", THole::NoData, 0}};

// What is done to the trace before a setting is taken from its marker:
// nothing, data less a memory of the measured trace (scaled by
// 0.6 - 0.3j), or the time gate (-3 to 3 ns).
enum class TProcessing : uint8_t { None, Math, Gate };
void Process(TContext& c, TProcessing p);
// The setting kind (its Text) a marker on stimulus f (MHz) gives on a fresh
// trace processed by p: by the model, or by a SCPI client (read back with
// the kind's query). No data where it is refused with a reason; +inf (which
// no setting may be) where it is refused without one or not read back.
double ModelSetting(TContext& c, TProcessing p, const std::string& kind, double f);
double ScpiSetting(TContext& c, TProcessing p, const std::string& kind, double f);

// An averaging row's expectation over an infinite reading (the sweeps of
// "averaging, ...": measured, the input, measured again; after the input
// or after the third): an analyzer's receivers read finite voltages, so an
// infinite reading is no reading a mean can take in (it would hold the
// point at infinity for good) and, like a reading without data, adds
// nothing: the point keeps the average of the sweeps that measured it, a
// finite value, and after the third sweep reads the mean of the first and
// third, as the measured trace's mean of all three does.
std::function<std::vector<std::string>(const TResult&, const TResult&, const TTrace&)> InfiniteReadingAveraged(
    bool third);

// --- Row shapes ----------------------------------------------------------------

TRow PerPoint(std::string name, std::function<TResult(TContext&)> run, int32_t reach = 0,
              THole hole = THole::NoData);
TRow Reduced(std::string name, std::function<TResult(TContext&)> run, std::vector<double> marks = {});
TRow Carrier(std::string name, std::function<TResult(TContext&)> run, THole hole = THole::NoData);
TRow SpanNeeded(TRow row);
// The crossings of a level search, in MHz as the input's grid: the stimuli
// it found (in MHz, or in Hz as the remote roads and the analysis give them).
std::vector<double> FoundMHz(const TResult& r);
std::vector<double> FoundHz(const TResult& r);
// The crossings of a bandwidth: its edges, the centre -+ half the width
// (figure 0 the width, stimulus 0 the centre, both in Hz); none where it
// has no width.
std::vector<double> BandEdges(const TResult& r);
TRow Crossing(TRow row, std::vector<double> (*crossings)(const TResult&));
TRow OnRoad(TRoad road, TRow row);
// The row with its rule and what a mark on no data gives.
TRow WithRule(TRow row, TRule rule, TMarkHole hole = TMarkHole::Empty);
// A limit test's row: its rule, its marks the ends of its lines (a bound
// reads the trace there).
TRow LimitTestRow(TRow row, TRule rule);
// The rule of a marker search of the remote roads ("MAX", "MIN", a
// target, "PEAK").
TRule SearchRule(const std::string& type);
// A setting taken from a marker on every point of the input (take: what a
// marker on stimulus f gives, see ModelSetting), a row of the kind's hole
// and reach: every value finite or refused, a level or a delay refused at
// an infinite value.
TRow MarkerSettingRow(std::string name, const TMarkerSettingKind& kind, std::function<double(TContext&, double f)> take);

// --- The remote roads ----------------------------------------------------------

std::string Hz(double mhz);
TResult ScpiArray(TContext& c, const std::string& query, int32_t values, bool single = false);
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

// --- The families of rows --------------------------------------------------------

void FormatRows(std::vector<TRow>& rows);
void ProcessingRows(std::vector<TRow>& rows);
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
// Relative and coupled markers, memory traces, files and settings a user
// reaches beside the rows above (TraceConsumerMoreRows.cpp).
void MoreConsumerRows(std::vector<TRow>& rows);
// What the window paints and prints of a trace (TraceConsumerPaintingRows.cpp).
void PaintingRows(std::vector<TRow>& rows);

}  // namespace trace_consumers
