#pragma once
// The steps of remote control on the whole instrument that the SCPI text
// handlers and the automation members both take: the computer's date and
// time, the device chain, the display settings and colours, the Touchstone
// ports and the end of the program. Written once, without a session: each
// answers 0 or the internal error number of the text road (the automation
// road maps it to its own), and a step that fails changes nothing.
//
// Every step finds the main window, the scanner and the display settings
// anew and does nothing (or answers their initial values) while one is
// absent. GUI thread only, like the model.
#include <array>
#include <cstdint>
#include <span>
#include <string>

class TMeasurement;
class TRangeView;

namespace RemoteSteps {

// --- Date and time -------------------------------------------------------------------
// The local date (year, month, day) and time (hour, minute, second) of the
// computer, through the platform's local clock.
std::array<int32_t, 3> LocalDate();
std::array<int32_t, 3> LocalTime();
// Sets the local date keeping the time of day, or the time keeping the
// date, from three numbers each truncated toward zero. 220 unless there are
// exactly three; 222 when a field is outside its range (year 1601..30827,
// month 1..12, day 1..the days of that month, hour 0..23, minute and second
// 0..59); 200 when the system refuses (no privilege). The clock is set
// whole or not at all.
int32_t SetLocalDate(std::span<const double> values);
int32_t SetLocalTime(std::span<const double> values);

// --- Colours ------------------------------------------------------------------------------
enum class TDisplayColor : uint8_t { Background, Grid, TraceData, TraceMemory };
// A colour (red + green x 256 + blue x 65536) from three numbers red, green,
// blue: each truncated toward zero with saturation (NaN gives 0), then only
// its low eight bits kept (300 gives 44, -1 gives 255). 220 unless there are
// exactly three numbers.
int32_t ColorFromRemote(std::span<const double> values, uint32_t& color);
// Red, green and blue of a colour.
std::array<double, 3> ColorToRemote(uint32_t color);
// The colour as the display shows it (inverted while the inverse image is
// on) and its setter (stored unchanged). The trace colours take a trace
// index 0..15 (others do nothing and read black). The background is
// written without a change notice, the others with one.
std::array<double, 3> GetDisplayColor(TDisplayColor which, int32_t trace);
int32_t SetDisplayColor(TDisplayColor which, int32_t trace, std::span<const double> values);

// --- Display -----------------------------------------------------------------------------
// The internal layout code of a remote layout number n (n - 1, computed
// signed and saturated; the model clamps it to 0..11).
int32_t LayoutFromRemote(int64_t n);
// The channel layout and the active channel's maximize switch.
void SetChannelLayout(int64_t n);
// Maximizes the active channel window or shows the whole layout again
// (TMainFrm::SetViewMaximized). Maximizing needs a layout of more than one
// channel: with one, 200 with why saying so, and the switch stays.
int32_t SetChannelMaximized(bool on, std::string* why = nullptr);
int32_t ChannelLayoutNumber();
// TraceDisplay after switching the data (memory false) or the memory trace
// on or off, the other half left as it was: 0 data, 1 memory, 2 both, 3 off.
int32_t TraceDisplayAfter(int32_t display, bool memory, bool on);
// Switching the memory trace on needs a memory: without one 200 with why
// saying so, and the display stays.
int32_t SetTraceShown(TMeasurement& trace, bool memory, bool on, std::string* why = nullptr);
// The marker read-out alignment of a window by its mnemonic ("VERT",
// "HOR", "NONE"; TRangeView::SetMarkerAlignMnemonic). The read-outs line
// up horizontally only while the markers are coupled: "HOR" without is 200
// with why saying so, and the alignment stays.
int32_t SetMarkerAlign(TRangeView& view, const std::string& mnemonic, std::string* why = nullptr);
bool IsTraceShown(const TMeasurement& trace, bool memory);
// The limit and ripple fail signs of every trace of all sixteen channel
// windows, shown or not.
void SetFailSigns(bool on);
// The graph of every shown channel window of the layout is invalidated,
// whether repaints are enabled or not; nothing while a preset or a state
// load rebuilds the windows.
void UpdateDisplay();

// --- Device chain --------------------------------------------------------------------------
// The automatic reference adjustment: the code (-1 off, 0..4) nearest to a
// period in seconds among 0, 3, 10, 30, 100, 300 (differences of 300 and
// more do not count, the first entry wins a tie, none near enough is off),
// and the period of a code (0 for off and unknown codes).
int32_t ReferenceAdjustCode(double seconds);
uint32_t ReferenceAdjustSeconds(int32_t code);
// Stops the sweep, measures and corrects the reference offsets, then
// starts the sweep at the first channel; while another measurement runs,
// "Execution error" (200) and the sweep untouched. The offsets are those of
// the analyzers after the first: with fewer than two, or while one is not
// connected, 200 with why saying so, and nothing is measured.
int32_t ExecuteReferenceAdjust(std::string* why = nullptr);
// Adds an analyzer slot at the end of the chain (TScanner::AddDevice); 200
// with why when the chain already holds the 16 it takes.
int32_t AddDevice(std::string* why = nullptr);
// The synchronization of the analyzers by its text (TScanner::
// SetSyncSourceText: "FREE", "USB", "TRIG"; 224 raised there for another
// text). The first model's analyzers have no trigger link: "TRIG" there is
// 200 with why saying so, and the method stays.
int32_t SetSyncMethod(const std::string& text, std::string* why = nullptr);
// Moves analyzer number n (1-based) up or down the chain; 220 when the
// scanner refuses (the first slot up, the last down, a number outside the
// chain).
int32_t MoveDevice(int64_t number, bool up);
// Temperature of device slot 0..15 in degrees Celsius (0 while it is not
// connected); 220 for any other slot.
int32_t DeviceTemperature(int64_t slot, double& celsius);
// Standby of every analyzer: stops the sweep, switches, waits 700 ms; the
// sweep stays stopped.
void SetStandby(bool on);

// --- The program's ports ---------------------------------------------------------------------
// The program has one port for each configured analyzer, connected yet or
// not (the analyzers connect one after the other, and one may be unplugged
// for a while), and one for each analyzer connected beyond them: 1..16.
int32_t ProgramPortCount();
// The one check of a port a command or a member names against the
// instrument: 0 when the port (1-based, truncated toward zero) is one of
// the program's, else 222 with the reason in why, the same words for
// every command and member ("Data out of range: the program has no port 9
// (it has port 1 only)"). Nothing is changed either way.
int32_t ProgramPortPresent(double port, std::string* why = nullptr);

// --- Touchstone ports ------------------------------------------------------------------------
// One-port files for port n, or two-port files for the ports a and b
// (truncated toward zero). Each port must lie in 1..16 (the first tested
// first), the two ports must differ, and each must be one of the program's
// ports: one a configured analyzer, whether connected yet or not, and one
// for each analyzer connected beyond them. A port the program gets later
// is taken from then on; one it loses later stays chosen, and the save
// refuses it. Every refusal is 222 with the reason in why when given, and
// changes nothing.
int32_t SetTouchstoneOnePort(double port, std::string* why = nullptr);
int32_t SetTouchstoneTwoPort(double a, double b, std::string* why = nullptr);
// The two ports (1-based) a two-port file is saved with, as TYPE:S2P?
// answers them: 0 when SetTouchstoneTwoPort would take them. A pair it
// would refuse (one port twice after a one-port choice of the receiver's
// port, a port the program lacks on a program of one analyzer or after an
// analyzer was removed) cannot be saved: 222 with the reason in why.
int32_t TouchstoneTwoPortPair(int32_t& a, int32_t& b, std::string* why = nullptr);
// "RI", "MA", "DB" of the Touchstone number format (0, 1, 2; "RI" for any
// other), and the format of such a text in any letter case (-1 for none).
const char* TouchstoneFormatText(int32_t format);
int32_t TouchstoneFormatCode(const std::string& text);

// --- The program ---------------------------------------------------------------------------
// Ends the program as a signal does, from whatever state it is in (a box
// of the start-up included): every wait returns, every loop ends, and
// after them the lines the remote clients sent are answered and the
// shutdown routine runs (EndInOrder, app/EndSession.h), never inside a
// remote command. A client waiting inside a command then is told why its
// wait ended, as on every road to the end (RaiseEndedWait,
// SCPI/TriggerOperations.h).
void RequestTerminate();
// The shutdown routine has begun (a close of the main window runs it at
// once; every other road after the loops).
bool ShutdownBegun();

}  // namespace RemoteSteps
