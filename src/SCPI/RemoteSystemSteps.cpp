/*
 * Carries out the remote commands that concern the instrument as a whole: clock, colours, channel
 * layout, device chain and Touchstone ports. Client numbers are brought into range or refused,
 * shifted from 1-based to 0-based where the model counts from 0, and handed to the main window,
 * the view properties, the scanner or the calibrator. Refusals by the model pass through Refused
 * or RunRefusable, while port errors get their text from RefusePort. The Touchstone setters leave
 * the ports and the type in MainFrm, where the Touchstone file steps read them.
 */
#include "SCPI/RemoteSystemSteps.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteRefusal.h"
#include "SCPI/ScpiParameters.h"
#include "app/EndSession.h"
#include "app/MainForm.h"
#include "app/ShellServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "core/ConvertHelpers.h"
#include "core/NumberFormat.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/LocalClock.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceMath.h"

namespace RemoteSteps {

namespace {

using namespace RemoteErrors;

// Three numbers truncated toward zero, saturating; false unless exactly
// three.
bool ThreeIntegers(std::span<const double> values, std::array<int32_t, 3>& out) {
  if (values.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) out[i] = TruncateToInt32(values[i]);
  return true;
}

int32_t SetClock(const ovra::platform::TLocalDateTime& t) {
  // The check comes first, so a refused date or time never reaches the clock. Set answers 0 for
  // success; any other result becomes the execution error.
  if (!ovra::platform::IsValidLocalDateTime(t)) return kDataOutOfRange;
  return ovra::platform::CurrentLocalClock().Set(t) == 0 ? 0 : kExecutionError;
}

}  // namespace

// --- Date and time -------------------------------------------------------------------

std::array<int32_t, 3> LocalDate() {
  // One reading supplies all three fields, so they belong to the same moment even around midnight.
  // LocalDate and LocalTime read the clock separately, so a pair of queries across midnight can
  // span two days.
  const auto now = ovra::platform::CurrentLocalClock().Now();
  return {now.Year, now.Month, now.Day};
}

std::array<int32_t, 3> LocalTime() {
  const auto now = ovra::platform::CurrentLocalClock().Now();
  return {now.Hour, now.Minute, now.Second};
}

int32_t SetLocalDate(std::span<const double> values) {
  std::array<int32_t, 3> v{};
  if (!ThreeIntegers(values, v)) return kParameterError;
  // The date is laid over a fresh reading so that the time of day carries on from that moment;
  // SetLocalTime keeps the date in the same way.
  auto t = ovra::platform::CurrentLocalClock().Now();
  t.Year = v[0];
  t.Month = v[1];
  t.Day = v[2];
  return SetClock(t);
}

int32_t SetLocalTime(std::span<const double> values) {
  std::array<int32_t, 3> v{};
  if (!ThreeIntegers(values, v)) return kParameterError;
  auto t = ovra::platform::CurrentLocalClock().Now();
  t.Hour = v[0];
  t.Minute = v[1];
  t.Second = v[2];
  return SetClock(t);
}

// --- Colours ------------------------------------------------------------------------------

int32_t ColorFromRemote(std::span<const double> values, uint32_t& color) {
  std::array<int32_t, 3> v{};
  if (!ThreeIntegers(values, v)) return kParameterError;
  // Only the low eight bits of a component count, without clamping: 256 becomes 0, 300 becomes 44
  // and -1 becomes 255.
  color = MakeColor(static_cast<uint8_t>(v[0] & 0xFF), static_cast<uint8_t>(v[1] & 0xFF),
                    static_cast<uint8_t>(v[2] & 0xFF));
  return 0;
}

std::array<double, 3> ColorToRemote(uint32_t color) {
  return {static_cast<double>(GetRed(color)), static_cast<double>(GetGreen(color)),
          static_cast<double>(GetBlue(color))};
}

std::array<double, 3> GetDisplayColor(TDisplayColor which, int32_t trace) {
  const TViewProperties* vp = ViewProperties;
  // Missing view properties and a trace number out of range both read as black, with no error, so
  // the answer cannot be told from a colour really set to black.
  if (!vp) return {0, 0, 0};
  const bool traceValid = trace >= 0 && trace < TViewProperties::TraceColors;
  switch (which) {
    case TDisplayColor::Background: return ColorToRemote(vp->GetBackgroundColor());
    case TDisplayColor::Grid: return ColorToRemote(vp->GetGridColor());
    case TDisplayColor::TraceData: return traceValid ? ColorToRemote(vp->GetMainColor(trace)) : std::array<double, 3>{};
    case TDisplayColor::TraceMemory: return traceValid ? ColorToRemote(vp->GetAuxColor(trace)) : std::array<double, 3>{};
  }
  return {0, 0, 0};
}

int32_t SetDisplayColor(TDisplayColor which, int32_t trace, std::span<const double> values) {
  uint32_t color = 0;
  // The values are checked before anything else, so a wrong count is an error even without view
  // properties. A trace number out of range, by contrast, is ignored and answers 0.
  if (const int32_t err = ColorFromRemote(values, color)) return err;
  TViewProperties* vp = ViewProperties;
  if (!vp) return 0;
  const bool traceValid = trace >= 0 && trace < TViewProperties::TraceColors;
  switch (which) {
    case TDisplayColor::Background:
      // Shown at the next repaint; no change notice.
      vp->UndegroundColor = color;
      break;
    case TDisplayColor::Grid: vp->SetGridColor(color); break;
    case TDisplayColor::TraceData:
      if (traceValid) vp->SetMainColor(trace, color);
      break;
    case TDisplayColor::TraceMemory:
      if (traceValid) vp->SetAuxColor(trace, color);
      break;
  }
  return 0;
}

// --- Display -----------------------------------------------------------------------------

int32_t LayoutFromRemote(int64_t n) {
  // Converts a layout number counted from 1 into the 0-based one, saturating at both ends: 3 gives
  // 2. The lower end must be caught before the subtraction, since n - 1 would overflow for the
  // smallest 64-bit number. The upper end is limited while still in 64 bits.
  if (n <= INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(std::min<int64_t>(n - 1, INT32_MAX));
}

void SetChannelLayout(int64_t n) {
  if (MainFrm) MainFrm->SetChannelLayout(LayoutFromRemote(n));
}

int32_t SetChannelMaximized(bool on, std::string* why) {
  if (!MainFrm) return kExecutionError;
  // The lambda needs no capture for MainFrm because it is a global. Only an EAbort from the setter
  // becomes a number and text; other exceptions pass on.
  return RunRefusable([on] { MainFrm->SetViewMaximized(on); }, why);
}

int32_t ChannelLayoutNumber() { return MainFrm ? MainFrm->ChannelLayout + 1 : 1; }

// Works out the display code after one of the two curves is switched: 0 shows data, 1 memory, 2
// both, 3 neither. The curve not named keeps its state. Example: code 0 with memory switched on
// gives 2, and switching data off then gives 1. A code outside 0..2 counts as neither.
int32_t TraceDisplayAfter(int32_t display, bool memory, bool on) {
  const bool data = display == 0 || display == 2;
  const bool mem = display == 1 || display == 2;
  const bool showData = memory ? data : on;
  const bool showMemory = memory ? on : mem;
  if (showData && showMemory) return 2;
  if (showData) return 0;
  if (showMemory) return 1;
  return 3;
}

int32_t SetTraceShown(TMeasurement& trace, bool memory, bool on, std::string* why) {
  return Refused(trace.SetTraceDisplay(TraceDisplayAfter(trace.TraceDisplay, memory, on)), why);
}

int32_t SetMarkerAlign(TRangeView& view, const std::string& mnemonic, std::string* why) {
  return Refused(view.SetMarkerAlignMnemonic(mnemonic), why);
}

bool IsTraceShown(const TMeasurement& trace, bool memory) {
  return memory ? trace.TraceDisplay == 1 || trace.TraceDisplay == 2
                : trace.TraceDisplay == 0 || trace.TraceDisplay == 2;
}

void SetFailSigns(bool on) {
  for (int32_t channel = 0; channel < 16; ++channel) {
    TMeasureList* traces = ChannelTraces(channel);
    // A channel without a trace list is skipped rather than ending the loop, so gaps between
    // channels do no harm.
    if (!traces) continue;
    for (int32_t i = 0; i < traces->Count(); ++i) {
      TMeasurement* t = traces->GetItem(i);
      t->SetShowFailSign(on);
      t->SetShowRippleFailSign(on);
    }
  }
}

void UpdateDisplay() {
  // Without a shell the count is 0 and nothing happens; the clamp keeps the loop within 16
  // channels whatever the shell answers.
  const int32_t count = ShellServices.Shell ? std::clamp(ShellServices.Shell->ChannelCount(), 0, 16) : 0;
  for (int32_t channel = 0; channel < count; ++channel)
    if (TRangeView* v = ChannelView(channel)) v->InvalidateGraph();
}

// --- Device chain --------------------------------------------------------------------------

int32_t ReferenceAdjustCode(double seconds) {
  // Picks the nearest period and returns its index less one, so period 0 gives -1 and 3 s gives 0.
  // Example: 5 is 2 away from 3 and 5 away from 10, so the code is 0.
  static constexpr double kPeriods[6] = {0, 3, 10, 30, 100, 300};
  int32_t best = 0;
  // A period must lie closer than 300 to be picked, so 600 and above, or NaN, keep index 0 and
  // give -1. The strict comparison lets the earlier period win a tie: 20 is 10 away from both 10
  // and 30 and takes 10, code 1.
  double bestDistance = 300.0;
  for (int32_t i = 0; i < 6; ++i) {
    const double d = std::fabs(seconds - kPeriods[i]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best - 1;
}

uint32_t ReferenceAdjustSeconds(int32_t code) {
  // The periods of ReferenceAdjustCode without the leading 0, so the two tables must stay in step.
  // Code 2 gives 30; -1 and other codes outside 0..4 give 0.
  static constexpr uint32_t kSeconds[5] = {3, 10, 30, 100, 300};
  return code >= 0 && code <= 4 ? kSeconds[code] : 0;
}

int32_t ExecuteReferenceAdjust(std::string* why) {
  if (!Calibrator || !GetScanner()) return kExecutionError;
  return Refused(Calibrator->AdjustReferenceNow(), why);
}

int32_t AddDevice(std::string* why) {
  TScanner* scanner = GetScanner();
  if (!scanner || !Device) return kExecutionError;
  return Refused(scanner->AddDevice(), why);
}

int32_t SetSyncMethod(const std::string& text, std::string* why) {
  TScanner* scanner = GetScanner();
  if (!scanner) return kExecutionError;
  return Refused(scanner->SetSyncSourceText(text), why);
}

int32_t MoveDevice(int64_t number, bool up) {
  TScanner* scanner = GetScanner();
  // The range is tested on the 64-bit number before the cast below. A missing scanner, a bad
  // number and a move the scanner declines share one error number.
  if (!scanner || number < 1 || number > 16) return kParameterError;
  const int32_t slot = static_cast<int32_t>(number - 1);
  return (up ? scanner->MoveDeviceUp(slot) : scanner->MoveDeviceDown(slot)) ? 0 : kParameterError;
}

int32_t DeviceTemperature(int64_t slot, double& celsius) {
  // Set first so that the caller never reads an old value: a bad slot gives 0 with an error, and a
  // missing scanner gives 0 with success. The slot counts from 0 here, whereas MoveDevice counts
  // from 1.
  celsius = 0.0;
  if (slot < 0 || slot > 15) return kParameterError;
  if (TScanner* scanner = GetScanner()) celsius = scanner->GetTemperature(static_cast<int32_t>(slot));
  return 0;
}

void SetStandby(bool on) {
  TScanner* scanner = GetScanner();
  if (!scanner) return;
  // The sweep is stopped before the mode changes, and the wait comes last, once the switch has
  // been requested. The order is the same for entering and leaving standby.
  scanner->StopSweep();
  scanner->SetStandby(on);
  scanner->WaitDevice(700, 0);
}

// --- The program's ports and Touchstone ports -------------------------------------------------

namespace {

int32_t RefusePort(const std::string& reason, std::string* why) {
  // TouchstoneTwoPortPair strips exactly this prefix from the text; if the wording changes here,
  // it must change there too.
  if (why) *why = "Data out of range: " + reason;
  return kDataOutOfRange;
}

// A port of a Touchstone file as a client gives it (1-based): 0 when it
// lies in 1..16, else 222 with the reason in why.
int32_t TouchstonePortInRange(double port, std::string* why) {
  // Compared as a double, so NaN and values too large for an int are refused before any cast.
  // Fractions pass within the limits: 1.9 is accepted and later cut to 1, while 16.5 is refused.
  if (port >= 1 && port <= 16) return 0;
  return RefusePort(FormatPrintf("a Touchstone port is one of 1 to 16 (%g given)", port), why);
}

// The pair's refusal (222 with the reason), or 0.
int32_t TouchstonePairFault(double a, double b, std::string* why) {
  // Both ranges are settled first because the comparison below casts to int, which is undefined
  // for a value that does not fit. It compares the cut values, so 1.2 and 1.9 count as the same
  // port.
  if (const int32_t err = TouchstonePortInRange(a, why)) return err;
  if (const int32_t err = TouchstonePortInRange(b, why)) return err;
  // A two-port file of one port twice would show its reflection as the
  // transmission: refused, and nothing changes.
  if (static_cast<int>(a) == static_cast<int>(b))
    return RefusePort("the two ports of a two-port Touchstone file must differ (port " +
                          std::to_string(static_cast<int>(a)) + " given twice)",
                      why);
  if (const int32_t err = ProgramPortPresent(a, why)) return err;
  return ProgramPortPresent(b, why);
}

}  // namespace

// The leading :: reaches the global function of the same name; without it this one would call
// itself without end.
int32_t ProgramPortCount() { return ::ProgramPortCount(); }

int32_t ProgramPortPresent(double port, std::string* why) {
  // Truncated toward zero, with saturation (NaN names port 0).
  const int32_t p = TruncateToInt32(port), ports = ProgramPortCount();
  if (p >= 1 && p <= ports) return 0;
  return RefusePort(FormatPrintf("the program has no port %d (", p) +
                        (ports == 1 ? std::string("it has port 1 only)")
                                    : FormatPrintf("it has ports 1 to %d)", ports)),
                    why);
}

int32_t SetTouchstoneOnePort(double port, std::string* why) {
  if (const int32_t err = TouchstonePortInRange(port, why)) return err;
  if (const int32_t err = ProgramPortPresent(port, why)) return err;
  if (MainFrm) {
    // Stored from 0, so port 2 becomes 1. RPort keeps its value, and type 0 makes
    // SaveTouchstoneFile add ".s1p". Without a main window a valid port answers 0 and nothing is
    // stored.
    MainFrm->SPort = static_cast<int>(port) - 1;
    MainFrm->SetTouchType(0);
  }
  return 0;
}

int32_t SetTouchstoneTwoPort(double a, double b, std::string* why) {
  if (const int32_t err = TouchstonePairFault(a, b, why)) return err;
  if (MainFrm) {
    // The first port becomes the source and the second the receiver, the pair LoadTouchstonePair
    // starts from. Nothing is written until the whole pair has passed.
    MainFrm->SPort = static_cast<int>(a) - 1;
    MainFrm->RPort = static_cast<int>(b) - 1;
    MainFrm->SetTouchType(1);
  }
  return 0;
}

int32_t TouchstoneTwoPortPair(int32_t& a, int32_t& b, std::string* why) {
  // As doubles: a state file may have left any number.
  const double s = (MainFrm ? MainFrm->SPort : 0) + 1.0, r = (MainFrm ? MainFrm->RPort : 1) + 1.0;
  std::string fault;
  const int32_t err = TouchstonePairFault(s, r, &fault);
  // Converted only after the check has passed, so the values fit; on a fault both ports are 0.
  a = err == 0 ? static_cast<int32_t>(s) : 0;
  b = err == 0 ? static_cast<int32_t>(r) : 0;
  // What cannot be done with the pair, then the setter's reason.
  if (err != 0 && why) {
    // The fault's own prefix is cut so that it appears once. Ports 1 and 1 give "Data out of
    // range: a two-port file of ports 1,1 cannot be saved: the two ports of a two-port Touchstone
    // file must differ (port 1 given twice)".
    const std::string prefix = "Data out of range: ";
    *why = prefix + FormatPrintf("a two-port file of ports %g,%g cannot be saved: ", s, r) +
           fault.substr(fault.starts_with(prefix) ? prefix.size() : 0);
  }
  return err;
}

const char* TouchstoneFormatText(int32_t format) {
  switch (format) {
    case 1: return "MA";
    case 2: return "DB";
    // Code 0 and any unknown code read as "RI", so the answer is always a valid format text.
    default: return "RI";
  }
}

int32_t TouchstoneFormatCode(const std::string& text) {
  // Case is ignored but blanks are not trimmed: "ma" gives 1, " MA" gives -1. The codes mirror
  // TouchstoneFormatText, and a caller must test for -1 before storing the result.
  std::string upper;
  for (char c : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (upper == "RI") return 0;
  if (upper == "MA") return 1;
  if (upper == "DB") return 2;
  return -1;
}

// --- The program ---------------------------------------------------------------------------

void RequestTerminate() {
  // A client waiting inside a command (a sweep wait, a standard's
  // acquisition) is told as on every road to the end: its wait ends with
  // the error that names why, and the lines its connection has received
  // run after it as after any failed command.
  EndInOrder();
}

bool ShutdownBegun() { return MainFrm && MainFrm->FShuttingDown; }

}  // namespace RemoteSteps
