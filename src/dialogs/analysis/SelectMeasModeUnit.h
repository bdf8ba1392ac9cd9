#pragma once
// The Measurement dialog: what one trace measures. Its source port is
// picked in the port picker (Source Port row), its receive port from a
// list of parameter names built for the trace's measure mode and source
// port, one for each port the program has. The dialog works on the trace it was made for, whichever
// trace is active later.
//
// It keeps that trace through a checked handle: once the trace is gone
// (deleted, a state recalled, a preset) nothing is applied or re-read any
// more and the dialog closes itself (modal result 2, or released when
// modeless); a watch on the program's timers notices it within 100 ms.
// Modeless (from a trace's parameter name in the legend) it stays open
// when another window is activated.
#include <string>

#include "dialogs/DialogFrame.h"
#include "dialogs/ListPicker.h"
#include "dialogs/analysis/TraceHandle.h"
#include "platform/qt/Timers.h"

class TMeasurement;

class TMeasModeFrm : public TDialogFrame {
 public:
  // The trace to edit; null takes the active trace.
  TMeasModeFrm(QWidget* owner, TMeasurement* trace);
  TMeasModeFrm(QWidget* owner, const TDialogRequest& request) : TMeasModeFrm(owner, request.Trace) {}

  void RefreshValues() override;
  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;
  // The selected row becomes the receive port (measure modes 0, 1 and 7
  // to 9; nothing for the others).
  void ApplyChoice() override;

  // The parameter name of row r (0..15) for measure mode m and source
  // port index s (0-based), as the list shows it.
  static std::string RowText(int mode, int row, int sourcePort);
  // The selected row, 0-based.
  int GetSelectedRow() const;
  // The edited trace while it exists.
  TMeasurement* Trace() const { return FTrace.Get(); }

  // Apply: the choice, then the dialog closes; once the trace is gone it
  // only closes (modal result 2).
  void btApplyMouseDown();
  // Double-click on the list: as Apply for those modes; nothing for modes
  // 2 to 6; closes without a change for any other mode.
  void sgListDblClick();

  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  TListScroller* Scroller;
  // Checks every 100 ms that the trace still exists.
  ovra::platform::TTimer TraceWatch;

 private:
  // The trace is gone: close without applying. True when it is.
  bool CloseIfTraceGone();
  TTraceHandle FTrace;
};
