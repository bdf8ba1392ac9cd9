#pragma once
// What the marker dialogs share: the active trace, its marker list and
// active marker fetched again at every step (any of them may be gone: no
// channel windows yet, the last marker deleted remotely, another trace made
// active), the texts of marker numbers and of stimulus and response
// values, and a checked handle on one marker for a keypad that moves it.
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"

class TMarker;
class TMarkerList;
class TMeasureList;
class TMeasurement;
class TRangeView;

namespace marker_dialogs {

TRangeView* ActiveView();
TMeasureList* ActiveTraceList();
TMeasurement* ActiveTrace();
TMarkerList* ActiveMarkerList();
// The active marker of the active trace; null when the trace has none.
TMarker* ActiveMarker();
// Whether the list holds any marker (the reference included).
bool HasMarkers(const TMarkerList* list);
// The search of that kind with the active marker (nothing without one); a
// search that finds nothing leaves the marker and says why in a message.
// True when the marker moved to what it found.
bool SearchActiveMarker(int kind);

// A marker number as the function dialogs show it: " Reference Marker" for
// a number above 14, " Marker n+1" below (so a negative number from a state
// file shows as stored).
std::string MarkerNumberText(int n);
// A stimulus value of the active trace (ArgumentDigits digits, the trace's
// stimulus unit) and a response value (ValueDigits, the response unit),
// after the caption prefix.
std::string StimulusValueText(const TMeasurement& trace, double value);
std::string ResponseValueText(const TMeasurement& trace, double value);
// A peak polarity or target transition: " Positive", " Negative", " Both"
// for 0..2, the prefix alone for another value.
std::string DirectionText(int value);
// The value text of a field of the active marker, or the prefix alone while
// the trace has no marker.
template <class F>
std::optional<std::string> MarkerText(F&& text) {
  TMarker* m = ActiveMarker();
  TMeasurement* t = ActiveTrace();
  if (!m || !t) return std::optional<std::string>(CaptionPrefix());
  return std::optional<std::string>(text(*m, *t));
}

// Rows on a field of the active marker, doing nothing while there is none:
// a toggle (the negated state, then a re-read), and a value on the keypad
// (unit table 5, the number as typed; the dialog stays visible and re-reads
// afterwards) shown in the stimulus or the response format.
TValueRow& AddMarkerToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                           bool TMarker::*field, void (TMarker::*set)(bool));
TValueRow& AddMarkerKeypadRow(TDialogFrame& d, const std::string& name, const std::string& label,
                              double TMarker::*field, void (TMarker::*set)(double), bool stimulus);

// Rows on a field of the active trace's marker list (the function
// dialogs), doing nothing while there is no trace: a toggle, and a marker
// number chosen on the marker number picker (the dialog stays visible and
// re-reads afterwards; the picker's number is truncated towards zero).
TValueRow& AddListToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                         bool TMarkerList::*field, void (TMarkerList::*set)(bool));
// The same for a switch the list may refuse (its setter returns the
// reason): the reason is shown and the switch stays.
TValueRow& AddListToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                         bool TMarkerList::*field, std::string (TMarkerList::*set)(bool));
TValueRow& AddMarkerNumberRow(TDialogFrame& d, const std::string& name, const std::string& label,
                              int32_t TMarkerList::*field, void (TMarkerList::*set)(int32_t));
// A field of the active marker list after the prefix, or the prefix alone
// while there is no trace.
template <class F>
std::optional<std::string> ListText(F&& text) {
  TMarkerList* l = ActiveMarkerList();
  TMeasurement* t = ActiveTrace();
  if (!l || !t) return std::optional<std::string>(CaptionPrefix());
  return std::optional<std::string>(text(*l, *t));
}

// One marker of one trace of one channel window, for as long as the window
// holds the trace and the trace the marker. Serial numbers tell them from a
// newer trace or marker made at a freed address.
class TMarkerHandle {
 public:
  TMarkerHandle() = default;
  // The active marker of the active trace (an empty handle when none).
  static TMarkerHandle Active();
  // The marker, or null once it is gone.
  TMarker* Get() const;

 private:
  QPointer<TRangeView> FView;
  const TMeasurement* FTrace = nullptr;
  uint64_t FTraceSerial = 0;
  const TMarker* FMarker = nullptr;
  uint64_t FMarkerSerial = 0;
};

}  // namespace marker_dialogs
