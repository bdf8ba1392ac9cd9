#pragma once
// A trace kept by a dialog that may outlive it.
//
// A dialog that edits one particular trace (not whichever trace is active)
// may stay open while the trace goes: Delete Trace, a remote command, a
// state recall or a preset free it. The handle keeps the channel window
// that holds the trace (a guarded pointer) and the trace's serial number;
// Get() answers the trace only while that window still lists it under the
// same serial, so a newer trace made at the freed address is never taken
// for it. Everything on the GUI thread.
#include <QPointer>
#include <QWidget>

#include <cstdint>

class TMeasurement;
class TMeasureList;
class TRangeView;

// What the trace dialogs act on, read afresh at each action: the active
// channel window, its trace list and its active trace (null while the
// main window or its channels do not exist).
TRangeView* ActiveChannel();
TMeasureList* ActiveTraceList();
TMeasurement* ActiveTrace();

class TTraceHandle {
 public:
  TTraceHandle() = default;
  // The trace as one of the main window's channel windows holds it; an
  // empty handle when none does.
  explicit TTraceHandle(TMeasurement* trace);
  // The trace in a known window.
  TTraceHandle(TRangeView* view, TMeasurement* trace);

  // The trace while it exists, else null.
  TMeasurement* Get() const;
  bool Alive() const { return Get() != nullptr; }
  TRangeView* View() const;

 private:
  QPointer<QWidget> FView;  // the channel window
  TMeasurement* FTrace = nullptr;
  uint64_t FSerial = 0;
};
