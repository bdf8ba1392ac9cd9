#pragma once
// The time-domain transform of the active trace: on and off, the start,
// stop, centre and span of the time (or distance) axis, the axis unit, the
// velocity factor of the channel, the response type and the Kaiser window;
// and the way to the cable loss correction and to a low-pass frequency grid.
//
// Every value is read from the active trace and channel at each refresh and
// written at once through their setters, which clamp; the dialog shows what
// they hold. The time values are in the display unit of the trace's
// MetricSystem (0 ns, 1 metres, 2 feet), which the gate dialog shares.
#include <functional>
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"

class TMeasurement;

// A time value of the axis, given in the display unit of the metric system,
// as a panel shows it: the caption prefix and the value over the time,
// metric or imperial units. Another metric system, or a value that is not
// finite, gives nothing (the panel keeps its text).
std::optional<std::string> TimeAxisText(int metricSystem, double units);
// The keypad's unit table and initial unit for values of the metric
// system: the time table in ns, the metric table in metres, the imperial
// table in feet; another metric system takes plain numbers.
struct TTimeAxisKeypad {
  int ValueKind = 5;
  int Unit = 0;
};
TTimeAxisKeypad TimeAxisKeypad(int metricSystem);
// The text of one of the active trace's time values, read through one of
// its display-unit getters at each refresh (nothing without a trace).
std::function<std::optional<std::string>()> ActiveTraceTimeText(double (TMeasurement::*get)() const);
// The keypad of one of the active trace's time values in the unit of its
// axis: a value typed in another unit of the table arrives converted to ns,
// metres or feet, and the trace's setter keeps it within its range.
// Nothing without an active trace.
std::optional<TKeypadValue> ActiveTraceTimeKeypad(const char* caption, double (TMeasurement::*get)() const,
                                                  void (TMeasurement::*set)(double));

class TTimeDomainFrm : public TDialogFrame {
 public:
  explicit TTimeDomainFrm(QWidget* owner);

  void LayoutControls() override;

  ovra::platform::TSoftButton* btCableCorrection;
  ovra::platform::TSoftButton* btSetLowPass;

 private:
  // One of Start, Stop, Center, Span on the keypad, then a re-read.
  void OpenTimeKeypad(const char* caption, double (TMeasurement::*get)() const, void (TMeasurement::*set)(double));
  void btCableCorrectionMouseDown();
  void btSetLowPassMouseDown();
};
