#pragma once
// The steps that both remote roads take on the active trace of a channel
// (found by RemoteSteps::ActiveTrace, RemoteChannelSteps.h): the SCPI text
// handlers and the automation members call these and differ only in how
// they parse, check indexes, report errors and reply.
//
// None of them needs a text session. Each that can fail returns 0 or the
// internal error number the caller reports (204 marker not active, 214
// invalid limit data) and then has changed nothing. Stimuli and values cross
// in remote units: Hz (or s, m, ft on the time-domain axis) and the trace's
// value unit with group delay in seconds, through the trace's own
// conversions. GUI thread only, like the model.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TMarker;
class TMarkerList;
class TMeasurement;

namespace TraceRemote {

inline constexpr int32_t kMarkerNotActive = 204;
inline constexpr int32_t kInvalidLimitData = 214;

// --- markers -------------------------------------------------------------------
// Marker numbers are 0-based: 0..14 ordinary, 15 the reference marker.
//
// The marker with that number when it is on, else 204 (also for a number
// outside 0..15, and on a list without markers). Never the stand-in that the
// list's own lookup gives for a missing number.
int32_t AddressMarker(const TMarkerList& list, int32_t number, TMarker*& marker);
// The active marker (the last marker when the active number names none),
// else 204 on a list without markers.
int32_t AddressActiveMarker(const TMarkerList& list, TMarker*& marker);
// Marker state: on adds ordinary markers up to the number (the reference
// marker for 15); off deletes that marker and every higher-numbered one,
// whichever is active (the reference marker is switched off for 15).
void SwitchMarker(TMarkerList& list, int32_t number, bool on);
bool IsMarkerOn(const TMarkerList& list, int32_t number);
// Switches the marker on and makes it active.
void ActivateMarker(TMarkerList& list, int32_t number);
// Adds markers, or deletes the highest-numbered ones, until count ordinary
// markers remain; the request is first clamped to 0..15. The reference
// marker is not counted and stays.
void SetMarkerCount(TMarkerList& list, int32_t count);
// The read-out of a marker: its value pair (relative to the reference
// marker while that is on) as the two numbers of the trace's format, in
// display units.
std::array<double, 2> MarkerReadout(const TMarker& marker);
// Marker to setting (TMarker::ApplyToSetting) by the text's prefix in any
// letter case: "STAR", "STOP", "CENT", "RLEV", "DEL"; another text changes
// nothing. 0, or 200 with the marker's reason in why where it gives no such
// setting (TMarker::SettingRefusal); the setting then stays.
int32_t MarkerToSetting(TMarker& marker, std::string_view text, std::string& why);
// The marker's search (TMarker::ExecuteSearch): 0 when it found something
// (the marker has moved there), else 200 with why naming what it did not
// find and why, the marker where it was.
int32_t ExecuteMarkerSearch(TMarker& marker, std::string& why);
// The bandwidth search of the trace's marker list for marker number:
// bandwidth, centre (stimuli in remote units), Q and the loss (remote value
// unit). With the active-marker reference, 204 when the marker is not on;
// the search then starts at the active marker. A search that finds no two
// crossings gives no data (NaN) for bandwidth, centre and Q, and the loss
// it measured from (no data where there was no reference value).
int32_t MarkerBandwidthData(TMeasurement& trace, int32_t number, std::array<double, 4>& out);
// Mean, standard deviation and peak-to-peak of the marker statistics (in
// remote value units), recomputed first while the statistics are on.
std::array<double, 3> MarkerStatistics(TMeasurement& trace);
// The results of the last trace analysis, value and stimulus per pair.
std::vector<double> FunctionResults(const TMeasurement& trace);
int32_t FunctionPointCount(const TMeasurement& trace);
// "POS", "NEG", "BOTH" for 0, 1, 2 ("POS" for any other code), and the code
// of a text starting with one of them in any letter case (-1 for none).
const char* PolarityMnemonic(int32_t code);
int32_t PolarityCode(std::string_view text);
// A remote marker number 1..16 as the statistics range stores it (n - 1)
// and back, without overflow.
int32_t StatMarkerFromRemote(int32_t n);
int32_t StatMarkerToRemote(int32_t stored);
// The statistics range between two markers: on needs the start and stop
// markers to be two markers that are on; otherwise 200 with why naming
// them, and the range stays off.
int32_t SetStatisticsRange(TMarkerList& list, bool on, std::string& why);

// --- limit and ripple tables ---------------------------------------------------
// Limit array: n, then per segment type (0 off, 1 upper, 2 lower), start
// and stop stimulus, start and stop value. Ripple array: n, then per
// segment type (0 or 1), start and stop stimulus, ripple limit.
std::vector<double> LimitTableToArray(const TMeasurement& trace);
std::vector<double> RippleTableToArray(const TMeasurement& trace);
// Replace the table with the array. Every count, length and type code is
// checked first: on 214 the table, its offsets and results stay as they
// were. A loaded table keeps its offsets at 0.
int32_t LimitTableFromArray(TMeasurement& trace, std::span<const double> values);
int32_t RippleTableFromArray(TMeasurement& trace, std::span<const double> values);
// The amplitude offset of the limit table becomes the value of the active
// marker; 204 on a trace without markers, 200 with why where the marker
// gives no offset (TMarker::SettingRefusal; the offset stays).
int32_t MarkerToLimitOffset(TMeasurement& trace, std::string& why);
// The verdict of the limit or ripple test: failed is what FAIL answers
// (false while the test is off). 403 with why ("Query ignored: ...") when
// the test is on and its last run compared no measured value: a test over
// nothing is no pass.
int32_t LimitVerdict(const TMeasurement& trace, bool& failed, std::string& why);
int32_t RippleVerdict(const TMeasurement& trace, bool& failed, std::string& why);
// Limit report of every point and of every segment end between two
// points (TLimitLine::Report): stimulus, result (1 pass, 0 fail, -1 no
// limit, no data (NaN) where the trace reads none under a limit), upper
// limit, lower limit, computed now from the table and the displayed values.
std::vector<double> LimitReportAll(const TMeasurement& trace);
// The stimuli where the last limit test failed, a segment end between
// points included (TLimitLine::FailStimuli), and their number.
std::vector<double> LimitFailStimuli(const TMeasurement& trace);
int32_t LimitFailCount(const TMeasurement& trace);
// m, then per tested ripple segment its 1-based number, its ripple and 1
// when the ripple exceeds the segment's limit (both no data for a segment
// without a measured value).
std::vector<double> RippleReport(const TMeasurement& trace);

// --- time domain ---------------------------------------------------------------
enum class TTimeRange : uint8_t {
  TransformStart, TransformStop, TransformCenter, TransformSpan,
  GateStart, GateStop, GateCenter, GateSpan
};
// A transform or gate range value in remote units: seconds, or one-way
// metres or feet through the channel's velocity factor, by the trace's
// distance unit. The setter leaves NaN alone; the model keeps the range on
// the time axis.
double GetTimeRange(const TMeasurement& trace, TTimeRange which);
void SetTimeRange(TMeasurement& trace, TTimeRange which, double value);
// Impulse width (step rise time for the step response) in nanoseconds.
double GetImpulseWidthNs(const TMeasurement& trace);
void SetImpulseWidthNs(TMeasurement& trace, double nanoseconds);
// A value a client sent with a time suffix (unit kind S) is a time in
// seconds whatever the trace's distance unit; a bare number is in the unit
// of its command. These give the value in that unit: the remote unit of a
// transform or gate range (seconds, metres or feet), and the remote
// stimulus of the axis the trace shows. A stimulus in another unit than
// its axis's (a time on the frequency axis, a frequency on the time axis, a
// power) is the wrong unit: false, and nothing is given.
double TimeRangeSent(const TMeasurement& trace, uint32_t unit, double value);
bool StimulusSent(const TMeasurement& trace, uint32_t unit, double value, double& remote);
// The transform switch: on needs a trace the transform can take
// (TMeasurement::TransformAllowed); otherwise 200 with why naming what the
// channel or trace lacks, and the transform stays off.
int32_t SwitchTransform(TMeasurement& trace, bool on, std::string& why);
// The gate switch, by the same rule: on where the transform is refused is
// 200 with why naming what is lacking (TMeasurement::GatingRefusal); the
// gate and the channel's sweep stay as they are.
int32_t SwitchGate(TMeasurement& trace, bool on, std::string& why);
// The trace format by its mnemonic (TMeasurement::SetFormatMnemonic; 209
// raised there for a text none of the formats begins). DSWR and DRLO also
// switch the transform on: where it cannot be, 200 with why as above, and
// the format stays.
int32_t SetTraceFormat(TMeasurement& trace, const std::string& mnemonic, std::string& why);

}  // namespace TraceRemote
